/*
 * Creates a setup class of the tests' own, by writing its registry key under a fixed GUID, and
 * five root devices whose hardware and compatible ids cover the cases the walk tests need.
 * registerTestDevices writes the class key first, then creates or opens each device through
 * registerDevice in one device info list. removeTestDevices removes the same devices by instance
 * id and then deletes the class key. Both functions take their devices from testDevices, so they
 * always act on the same list.
 */
#include "testdevices.h"
#include "testsupport.h"

// {5E0B2C71-3A94-4F6D-8C21-7D4B9E6A1F03}
static const GUID kTestClass = {0x5e0b2c71, 0x3a94, 0x4f6d, {0x8c, 0x21, 0x7d, 0x4b, 0x9e, 0x6a, 0x1f, 0x03}};
static const wchar_t kTestClassKey[] =
    L"System\\CurrentControlSet\\Control\\Class\\{5E0B2C71-3A94-4F6D-8C21-7D4B9E6A1F03}";

const wchar_t* const kTestClassName = L"KeelwatchTestDevices";
const wchar_t* const kUsbNetDevice = L"ROOT\\KWTEST_USBNET\\0000";
const wchar_t* const kCompatibleDevice = L"ROOT\\KWTEST_COMPAT\\0000";
const wchar_t* const kNoIdsDevice = L"ROOT\\KWTEST_NOIDS\\0000";
const wchar_t* const kLongIdDevice = L"ROOT\\KWTEST_DEVICE_WITH_AN_INSTANCE_ID_LONGER_THAN_SIXTY\\0000";
const wchar_t* const kManyIdsDevice = L"ROOT\\KWTEST_MANYIDS\\0000";

namespace {

struct TestDevice {
    const wchar_t* instanceId;
    std::wstring hardwareIds;  // empty: none
    std::wstring compatibleIds;
};

// Builds 400 entries from "KWTEST\MANY_000" to "KWTEST\MANY_399". Each entry has 15 characters
// plus a terminator, so the value is 400 × 16 + 1 = 6401 wide characters, or 12802 bytes.
std::wstring manyIds()
{
    std::wstring value;
    for (int n = 0; n < 400; ++n) {
        wchar_t id[32];
        // With n below 400, %03d always gives three digits, so every entry is 15 characters and
        // fits in the 32-character buffer.
        wsprintfW(id, L"KWTEST\\MANY_%03d", n);
        value += id;
        value.push_back(L'\0');
    }
    // This is the closing empty string that ends the multi-string.
    value.push_back(L'\0');
    return value;
}

std::vector<TestDevice> testDevices()
{
    return {
        {kUsbNetDevice, multiString({L"USB\\VID_0525&PID_A4A2&REV_0100", L"USB\\VID_0525&PID_A4A2"}),
         multiString({L"USB\\Class_02&SubClass_06&Prot_00", L"USB\\Class_02"})},
        {kCompatibleDevice, multiString({L"KWTEST\\MODEL_7"}),
         multiString({L"KWTEST\\STAR*LITERAL", L"KWTEST\\COMPATIBLE_ONLY", L"KWTEST\\CAF\u00C9"})},
        {kNoIdsDevice, L"", L""},
        {kLongIdDevice, multiString({L"KWTEST\\LONG"}), L""},
        {kManyIdsDevice, manyIds(), L""},
    };
}

// The ids that the device has: none set for an empty list.
std::vector<DeviceProperty> idProperties(const TestDevice& device)
{
    std::vector<DeviceProperty> properties;
    // An empty list sets no property at all, so a device such as kNoIdsDevice lacks the property
    // rather than holding an empty value.
    if (!device.hardwareIds.empty()) properties.push_back({SPDRP_HARDWAREID, device.hardwareIds});
    if (!device.compatibleIds.empty()) properties.push_back({SPDRP_COMPATIBLEIDS, device.compatibleIds});
    return properties;
}

} // namespace

bool registerTestDevices(std::wstring* error)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        *error = L"class key";
        return false;
    }
    // The size counts the terminator: (length + 1) wide characters, in bytes.
    RegSetValueExW(key, L"Class", 0, REG_SZ, reinterpret_cast<const BYTE*>(kTestClassName),
                   static_cast<DWORD>((lstrlenW(kTestClassName) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    HDEVINFO set = SetupDiCreateDeviceInfoList(&kTestClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        *error = L"device list";
        return false;
    }
    bool ok = true;
    // Registration stops at the first device that fails, and registerDevice has already filled
    // error. Devices registered before it stay until removeTestDevices runs.
    for (const TestDevice& device : testDevices()) {
        ok = registerDevice(set, kTestClass, device.instanceId, L"Keelwatch test device", idProperties(device), error);
        if (!ok) break;
    }
    // The list is destroyed on the success path and the failure path alike.
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

void removeTestDevices()
{
    std::vector<const wchar_t*> ids;
    for (const TestDevice& device : testDevices()) ids.push_back(device.instanceId);
    removeDevices(kTestClass, ids);
    // The class key is deleted only after its devices have been removed.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestClassKey);
}
