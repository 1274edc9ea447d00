/*
 * Writes three setup class keys under the machine's class registry root and registers four
 * root-enumerated devices through SetupAPI, so the console tests have known classes, names, ids
 * and filters to list; removeConsoleDevices undoes both. registerConsoleDevices writes every class
 * key first, then builds one device info list per class GUID and passes each device with its
 * properties to registerDevice. Each list is destroyed whether or not registration succeeded. The
 * first failing step stops the rest and leaves a short reason in the error string.
 */
#include "console_devices.h"
#include "testsupport.h"

#include <windows.h>
#include <setupapi.h>

#include <vector>

// {9C3E5A10-6B2D-4E8F-A1C4-3F7B2D9E8A51}
static const GUID kConsoleClass = {0x9c3e5a10, 0x6b2d, 0x4e8f, {0xa1, 0xc4, 0x3f, 0x7b, 0x2d, 0x9e, 0x8a, 0x51}};
// {9C3E5A11-6B2D-4E8F-A1C4-3F7B2D9E8A51}
static const GUID kEmptyClass = {0x9c3e5a11, 0x6b2d, 0x4e8f, {0xa1, 0xc4, 0x3f, 0x7b, 0x2d, 0x9e, 0x8a, 0x51}};
// {9C3E5A12-6B2D-4E8F-A1C4-3F7B2D9E8A51}
static const GUID kAccentClass = {0x9c3e5a12, 0x6b2d, 0x4e8f, {0xa1, 0xc4, 0x3f, 0x7b, 0x2d, 0x9e, 0x8a, 0x51}};
// Class keys are named by appending the braced GUID text to this root. The text constants below
// must spell the same GUIDs as the structures above, because class keys are written by text while
// devices are created by structure.
static const wchar_t kClassKeyRoot[] = L"System\\CurrentControlSet\\Control\\Class\\";

const wchar_t* const kConsoleClassName = L"KeelwatchConsoleTest";
const wchar_t* const kConsoleClassDescription = L"Keelwatch console test devices";
const wchar_t* const kConsoleClassGuidText = L"{9C3E5A10-6B2D-4E8F-A1C4-3F7B2D9E8A51}";
const wchar_t* const kEmptyClassName = L"KeelwatchConsoleEmpty";
const wchar_t* const kEmptyClassDescription = L"Keelwatch console empty class";
static const wchar_t* const kEmptyClassGuidText = L"{9C3E5A11-6B2D-4E8F-A1C4-3F7B2D9E8A51}";

static const wchar_t* const kAccentClassGuidText = L"{9C3E5A12-6B2D-4E8F-A1C4-3F7B2D9E8A51}";
const wchar_t* const kAccentClassName = L"KwInspe\u00e7\u00e3o\u2122\u03a9fim";
const wchar_t* const kAccentClassDescription = L"C\u00e2meras de inspe\u00e7\u00e3o \u2122 \u03a9 fim";
const wchar_t* const kAccentDevice = L"ROOT\\KWCON_ACCENT\\0000";
const wchar_t* const kAccentDeviceName = L"C\u00e2mera de inspe\u00e7\u00e3o \u2122 \u03a9 fim";

const wchar_t* const kFullDevice = L"ROOT\\KWCON_FULL\\0000";
const wchar_t* const kDescribedDevice = L"ROOT\\KWCON_DESC\\0000";
const wchar_t* const kBareDevice = L"ROOT\\KWCON_BARE\\0000";

namespace {

// Appends one L'\0' so the byte count setValue passes includes the terminator that REG_SZ data
// carries; "ab" becomes 3 wchar_t, 6 bytes.
std::wstring text(const wchar_t* s)
{
    return std::wstring(s) + L'\0';
}

// One device to register: its instance id, the description handed to registerDevice, and the
// property code and data pairs set on it.
struct ConsoleDevice {
    const wchar_t* instanceId;
    const wchar_t* description;  // null: none
    std::vector<DeviceProperty> properties;
};

bool setValue(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value)
{
    // The size comes from value.size() rather than from the first null, so embedded nulls are
    // written too, which multi-string data needs.
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool writeClassKey(const wchar_t* guidText, const wchar_t* name, const wchar_t* description, bool filters)
{
    HKEY key;
    // Class key path, e.g. the root followed by the console class's braced GUID.
    std::wstring path = std::wstring(kClassKeyRoot) + guidText;
    // Creates the key, or opens it when it already exists, so registering again over an earlier
    // run overwrites the values instead of failing.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The unnamed default value holds the description and "Class" holds the name; && stops at the
    // first failed write.
    bool ok = setValue(key, nullptr, REG_SZ, text(description)) && setValue(key, L"Class", REG_SZ, text(name));
    // Only the console class gets class-level upper and lower filters; the stack test expects them
    // around each device's service.
    if (ok && filters) {
        ok = setValue(key, L"UpperFilters", REG_MULTI_SZ, multiString({L"kwclassup"})) &&
             setValue(key, L"LowerFilters", REG_MULTI_SZ, multiString({L"kwclasslow1", L"kwclasslow2"}));
    }
    // Reached on success and on a failed value write alike, so the created key is always closed.
    RegCloseKey(key);
    return ok;
}

} // namespace

bool registerConsoleDevices(std::wstring* error)
{
    // Every class key must exist before any device is created; the || chain stops at the first
    // class that fails and writes none after it.
    if (!writeClassKey(kConsoleClassGuidText, kConsoleClassName, kConsoleClassDescription, true) ||
        !writeClassKey(kEmptyClassGuidText, kEmptyClassName, kEmptyClassDescription, false) ||
        !writeClassKey(kAccentClassGuidText, kAccentClassName, kAccentClassDescription, false)) {
        *error = L"class keys";
        return false;
    }

    // Three devices of decreasing detail: full with every property, described with only a
    // description and compatible ids, bare with neither; the listing tests expect exactly these
    // values.
    const ConsoleDevice devices[] = {
        {kFullDevice,
         L"Console test device",
         {{SPDRP_FRIENDLYNAME, text(L"Console friendly name")},
          {SPDRP_HARDWAREID, multiString({L"KWCON\\FULL_1", L"KWCON\\FULL"})},
          {SPDRP_COMPATIBLEIDS, multiString({L"KWCON\\COMPAT"})},
          {SPDRP_SERVICE, text(L"kwconsvc")},
          {SPDRP_UPPERFILTERS, multiString({L"kwdevup"})},
          {SPDRP_LOWERFILTERS, multiString({L"kwdevlow1", L"kwdevlow2"})}}},
        {kDescribedDevice, L"Described only", {{SPDRP_COMPATIBLEIDS, multiString({L"KWCON\\DESC_COMPAT"})}}},
        {kBareDevice, nullptr, {}},
    };

    // A device info list bound to the console class, under which each device in the array is
    // created.
    HDEVINFO set = SetupDiCreateDeviceInfoList(&kConsoleClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        *error = L"device list";
        return false;
    }
    bool ok = true;
    for (const ConsoleDevice& device : devices) {
        // Stops at the first device that fails; devices registered before it are left in place.
        ok = registerDevice(set, kConsoleClass, device.instanceId, device.description, device.properties, error);
        if (!ok) break;
    }
    // Destroyed before the early return so a failure leaves no open list.
    SetupDiDestroyDeviceInfoList(set);
    if (!ok) return false;

    // The accent device needs its own list because it belongs to a different class GUID.
    set = SetupDiCreateDeviceInfoList(&kAccentClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        *error = L"device list";
        return false;
    }
    ok = registerDevice(set, kAccentClass, kAccentDevice, L"Accent device",
                        {{SPDRP_FRIENDLYNAME, text(kAccentDeviceName)},
                         {SPDRP_HARDWAREID, multiString({L"KWCON\\ACCENT"})}},
                        error);
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

void removeConsoleDevices()
{
    // Devices are removed before their class keys, each listed under the class it was registered
    // in.
    removeDevices(kConsoleClass, {kFullDevice, kDescribedDevice, kBareDevice});
    removeDevices(kAccentClass, {kAccentDevice});
    // RegDeleteTreeW removes each class key with its subkeys; results are ignored, so a key that
    // is already gone does not stop the others.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKeyRoot) + kAccentClassGuidText).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKeyRoot) + kConsoleClassGuidText).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKeyRoot) + kEmptyClassGuidText).c_str());
}
