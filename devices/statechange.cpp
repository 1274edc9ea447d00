// Enabling, disabling and restarting devices through their class installer.
#include "classinstaller.h"
#include "devices.h"

#include <stdexcept>
#include <string>

// The real SetupAPI entry points. Code calls through g_classInstaller, which starts as a copy of
// this table, so a test can put fakes in it and copy this table back afterwards.
const ClassInstallerCalls systemClassInstaller = {
    SetupDiSetClassInstallParamsW,
    SetupDiCallClassInstaller,
    SetupDiGetDeviceInstallParamsW,
};

ClassInstallerCalls g_classInstaller = systemClassInstaller;

// Sets the property-change parameters and, when that works, runs the class installer on them.
static bool changeState(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD state, DWORD scope)
{
    // The header's InstallFunction must name DIF_PROPERTYCHANGE, the same function later passed to
    // the installer; HwProfile 0 selects the current hardware profile. The installer is not called
    // when the parameters are refused.
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = state;
    params.Scope = scope;
    params.HwProfile = 0;
    return g_classInstaller.setClassInstallParams(set, element, &params.ClassInstallHeader, sizeof params) &&
           g_classInstaller.callClassInstaller(DIF_PROPERTYCHANGE, set, element);
}

bool deviceNeedsRestart(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    SP_DEVINSTALL_PARAMS_W installParams{};
    installParams.cbSize = sizeof installParams;
    // The flags are read after the installer has run; failing to read them counts as no restart
    // needed.
    return g_classInstaller.getDeviceInstallParams(set, element, &installParams) &&
           (installParams.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT));
}

// Called once per matching device with a StateChangeContext and always returns 0. Results go into
// the context: count for changed devices, failedCount for failures, and rebootNeeded, which once
// set stays set for later devices.
int applyStateChange(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context)
{
    StateChangeContext* change = static_cast<StateChangeContext*>(context);

    // Enabling also clears a global disable; whether that works is told by the second change.
    if (change->state == DICS_ENABLE) changeState(set, element, DICS_ENABLE, DICS_FLAG_GLOBAL);

    // Only this configuration-specific change decides success; on failure the device gets the
    // failure text and is not added to count.
    if (!changeState(set, element, change->state, DICS_FLAG_CONFIGSPECIFIC)) {
        printDeviceLine(set, element, change->failureText);
        ++change->failedCount;
        return 0;
    }

    if (deviceNeedsRestart(set, element)) {
        printDeviceLine(set, element, change->rebootText);
        change->rebootNeeded = 1;
    } else {
        printDeviceLine(set, element, change->successText);
    }
    ++change->count;
    return 0;
}

// Strict UTF-8 to UTF-16: overlong forms, surrogates, values past U+10FFFF and cut sequences
// are refused with the standard converter's "bad conversion".
static std::wstring decodeUtf8(const char* text)
{
    std::wstring decoded;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned lead = *p++;
        unsigned value;
        int more;
        unsigned minimum;
        if (lead < 0x80) {
            decoded.push_back(static_cast<wchar_t>(lead));
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            value = lead & 0x1F, more = 1, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // Example: E2 82 AC starts with value 2 and two more bytes, then (2<<6)|0x02 = 0x82
            // and (0x82<<6)|0x2C = 0x20AC, which passes the 0x800 minimum.
            value = lead & 0x0F, more = 2, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            value = lead & 0x07, more = 3, minimum = 0x10000;
        } else {
            throw std::range_error("bad conversion");
        }
        for (; more > 0; --more) {
            // The terminating NUL fails this continuation test, so a sequence cut at the end
            // throws instead of reading past it.
            if ((*p & 0xC0) != 0x80) throw std::range_error("bad conversion");
            value = (value << 6) | (*p++ & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            throw std::range_error("bad conversion");
        }
        // Values above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            decoded.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
            decoded.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
        } else {
            decoded.push_back(static_cast<wchar_t>(value));
        }
    }
    return decoded;
}

int changeDeviceStateById(const wchar_t* successText, const wchar_t* rebootText, const wchar_t* failureText,
                          DWORD state, const char* pattern)
{
    // A null pattern is decoded as the empty string; a malformed one throws std::range_error out
    // of this function before any device is touched.
    std::wstring decoded = decodeUtf8(pattern ? pattern : "");
    StateChangeContext change{0, state, 0, successText, rebootText, failureText, 0};
    const wchar_t* arguments[] = {decoded.c_str()};
    // One pattern, present devices only, each passed to applyStateChange with the same context;
    // the result is whatever forEachMatchingDevice returns.
    return forEachMatchingDevice(nullptr, DIGCF_PRESENT, 1, arguments, applyStateChange, &change);
}

bool loadChangeTexts(UINT successId, UINT rebootId, UINT failureId, ChangeTexts* texts)
{
    HINSTANCE program = GetModuleHandleW(nullptr);
    // LoadStringW returns 0 for a missing string, so any missing text makes the whole load fail;
    // each text is cut to fit the 80-character buffer, terminator included.
    return LoadStringW(program, successId, texts->success, 80) && LoadStringW(program, rebootId, texts->reboot, 80) &&
           LoadStringW(program, failureId, texts->failure, 80);
}

// Loads the three result texts from the program's string table and changes the devices' state.
static int changeWithStringTable(UINT successId, UINT rebootId, UINT failureId, DWORD state, const char* pattern)
{
    ChangeTexts texts;
    // Texts are loaded before any device is changed, so a missing string leaves every device as it
    // was.
    if (!loadChangeTexts(successId, rebootId, failureId, &texts)) return DEVICE_FAIL;
    return changeDeviceStateById(texts.success, texts.reboot, texts.failure, state, pattern);
}

int enableDevicesById(const char* pattern)
{
    // Enabling also goes through the extra global enable in applyStateChange; disabling uses only
    // the configuration-specific change.
    return changeWithStringTable(IDS_ENABLED, IDS_ENABLED_ON_REBOOT, IDS_ENABLE_FAILED, DICS_ENABLE, pattern);
}

int disableDevicesById(const char* pattern)
{
    return changeWithStringTable(IDS_DISABLED, IDS_DISABLED_ON_REBOOT, IDS_DISABLE_FAILED, DICS_DISABLE, pattern);
}
