// The device walk: building a device information set from id patterns, matching its devices,
// and the id lists and device lines that go with it.
#include "console_output.h"
#include "devices.h"

#include <cfgmgr32.h>
#include <stdio.h>
#include <wchar.h>

#include <memory>
#include <new>
#include <vector>

// The device's instance id (MAX_DEVICE_ID_LEN characters); the local form of the call when the
// set belongs to this computer (the same call on Windows, and the one that Wine implements).
static bool readInstanceId(DEVINST device, HMACHINE machine, wchar_t* id)
{
    id[0] = L'\0';
    CONFIGRET result = machine ? CM_Get_Device_ID_ExW(device, id, MAX_DEVICE_ID_LEN, 0, machine)
                               : CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0);
    return result == CR_SUCCESS;
}

wchar_t** makeIndexArray(wchar_t* buffer)
{
    if (!buffer) return nullptr;
    size_t count = 0;
    for (const wchar_t* scan = buffer; *scan; scan += lstrlenW(scan) + 1) ++count;

    wchar_t** slots = new wchar_t*[count + 2];
    slots[0] = buffer;
    wchar_t* scan = buffer;
    for (size_t n = 0; n < count; ++n) {
        slots[n + 1] = scan;
        scan += lstrlenW(scan) + 1;
    }
    slots[count + 1] = nullptr;
    return slots + 1;
}

void freeIndexArray(wchar_t** array)
{
    if (!array) return;
    wchar_t** slots = array - 1;
    delete[] slots[0];
    delete[] slots;
}

// Whether a value of type found may be read as the type wanted: a text may also be an expandable
// text; a list must be a list.
static bool readableAs(DWORD wanted, DWORD found)
{
    return found == wanted || (wanted == REG_SZ && found == REG_EXPAND_SZ);
}

wchar_t* readDevicePropertyText(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD property, DWORD type, DWORD firstGuess,
                                bool* absent)
{
    if (absent) *absent = false;
    // The buffer always holds two characters more than announced: a text's terminator, or the
    // closing empty string of a list.
    DWORD announced = firstGuess;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[announced / sizeof(wchar_t) + 2]);
    DWORD foundType = 0;
    DWORD size = 0;
    while (!SetupDiGetDeviceRegistryPropertyW(set, element, property, &foundType,
                                              reinterpret_cast<BYTE*>(buffer.get()), announced, &size)) {
        DWORD error = GetLastError();
        if (error == ERROR_INVALID_DATA && absent) *absent = true;
        if (error != ERROR_INSUFFICIENT_BUFFER || !readableAs(type, foundType)) return nullptr;
        buffer.reset();
        announced = size;
        buffer.reset(new wchar_t[announced / sizeof(wchar_t) + 2]);
    }
    // A value of another type is no text or list, whatever its bytes would read as.
    if (!readableAs(type, foundType)) return nullptr;
    DWORD end = size / sizeof(wchar_t);
    buffer[end] = L'\0';
    buffer[end + 1] = L'\0';
    return buffer.release();
}

wchar_t** readDeviceIdList(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD property, bool* absent)
{
    return makeIndexArray(readDevicePropertyText(set, element, property, REG_MULTI_SZ, 8192, absent));
}

namespace {

// Destroys the device information set on every way out of the walk.
struct DeviceSet {
    HDEVINFO handle = INVALID_HANDLE_VALUE;
    ~DeviceSet()
    {
        if (handle != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(handle);
    }
};

struct IdList {
    wchar_t** ids = nullptr;
    ~IdList() { freeIndexArray(ids); }
};

// The ids of one device, read when a pattern first needs them.
class DeviceIds {
public:
    DeviceIds(HDEVINFO set, PSP_DEVINFO_DATA element, HMACHINE machine) : set_(set), element_(element), machine_(machine) {}

    const wchar_t* instanceId()
    {
        if (!instanceRead_) {
            instanceRead_ = true;
            if (!readInstanceId(element_->DevInst, machine_, instanceId_)) instanceId_[0] = L'\0';
        }
        return instanceId_;
    }

    bool matchesHardwareOrCompatible(const IdPattern& pattern)
    {
        if (!listsRead_) {
            listsRead_ = true;
            hardware_.ids = readDeviceIdList(set_, element_, SPDRP_HARDWAREID);
            compatible_.ids = readDeviceIdList(set_, element_, SPDRP_COMPATIBLEIDS);
        }
        return matchAnyIdPattern(hardware_.ids, pattern) || matchAnyIdPattern(compatible_.ids, pattern);
    }

private:
    HDEVINFO set_;
    PSP_DEVINFO_DATA element_;
    HMACHINE machine_;
    bool instanceRead_ = false;
    wchar_t instanceId_[MAX_DEVICE_ID_LEN] = {};
    bool listsRead_ = false;
    IdList hardware_;
    IdList compatible_;
};

} // namespace

int forEachMatchingDevice(const wchar_t* machine, DWORD flags, int argumentCount, const wchar_t* const* arguments,
                          DeviceCallback callback, void* context)
{
    if (argumentCount < 0) argumentCount = 0;
    std::vector<IdPattern> patterns(static_cast<size_t>(argumentCount));

    // An optional first argument "=Class" narrows the set to one setup class.
    GUID classGuid{};
    const GUID* setClass = nullptr;
    int firstPattern = 0;
    if (argumentCount > 0 && arguments[0][0] == L'=' && arguments[0][1] != L'\0') {
        DWORD required = 0;
        if (!SetupDiClassGuidsFromNameExW(arguments[0] + 1, &classGuid, 1, &required, machine, nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return 2;
        }
        if (required == 0) return 0;
        setClass = &classGuid;
        firstPattern = 1;
    }

    // No pattern, or "*" as the first one, selects every device; patterns after that "*" are
    // still opened by instance id but never matched.
    bool everyDevice = firstPattern >= argumentCount;
    if (!everyDevice && wcscmp(arguments[firstPattern], L"*") == 0) {
        everyDevice = true;
        ++firstPattern;
    }
    bool searchNeeded = false;
    for (int n = firstPattern; n < argumentCount; ++n) {
        patterns[n] = parseIdPattern(arguments[n]);
        if (patterns[n].wildcard || !patterns[n].isInstanceId) searchNeeded = true;
    }

    DeviceSet set;
    if (searchNeeded || everyDevice) {
        set.handle = SetupDiGetClassDevsExW(setClass, nullptr, nullptr, setClass ? flags : flags | DIGCF_ALLCLASSES,
                                            nullptr, machine, nullptr);
    } else {
        set.handle = SetupDiCreateDeviceInfoListExW(setClass, nullptr, machine, nullptr);
    }
    if (set.handle == INVALID_HANDLE_VALUE) return 2;

    // Devices named by instance id join the set even when absent.
    for (int n = firstPattern; n < argumentCount; ++n) {
        if (patterns[n].isInstanceId) SetupDiOpenDeviceInfoW(set.handle, patterns[n].text, nullptr, 0, nullptr);
    }

    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    if (!SetupDiGetDeviceInfoListDetailW(set.handle, &detail)) return 2;

    bool matching = searchNeeded && !everyDevice;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA element{};
        element.cbSize = sizeof element;
        if (!SetupDiEnumDeviceInfo(set.handle, index, &element)) break;

        if (matching) {
            DeviceIds ids(set.handle, &element, detail.RemoteMachineHandle);
            bool matched = false;
            for (int n = firstPattern; n < argumentCount && !matched; ++n) {
                matched = patterns[n].isInstanceId ? matchIdPattern(ids.instanceId(), patterns[n])
                                                   : ids.matchesHardwareOrCompatible(patterns[n]);
            }
            if (!matched) continue;
        }

        int result = callback(set.handle, &element, index, context);
        if (result != 0) return result;
    }
    return 0;
}

int printDeviceLine(HDEVINFO set, PSP_DEVINFO_DATA element, const wchar_t* text)
{
    wchar_t id[MAX_DEVICE_ID_LEN];
    int found = 0;
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    if (SetupDiGetDeviceInfoListDetailW(set, &detail) &&
        readInstanceId(element->DevInst, detail.RemoteMachineHandle, id)) {
        found = 1;
    } else {
        lstrcpyW(id, L"?");
    }
    if (text) {
        writeConsoleText(stdout, padToWidth(id, 60) + L": " + text + L"\n");
    } else {
        writeConsoleText(stdout, std::wstring(id) + L"\n");
    }
    return found;
}
