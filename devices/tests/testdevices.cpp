#include "testdevices.h"

#include <initializer_list>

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

std::wstring multiString(std::initializer_list<const wchar_t*> strings)
{
    std::wstring value;
    for (const wchar_t* s : strings) {
        value += s;
        value.push_back(L'\0');
    }
    value.push_back(L'\0');
    return value;
}

struct TestDevice {
    const wchar_t* instanceId;
    std::wstring hardwareIds;  // empty: none
    std::wstring compatibleIds;
};

std::wstring manyIds()
{
    std::wstring value;
    for (int n = 0; n < 400; ++n) {
        wchar_t id[32];
        wsprintfW(id, L"KWTEST\\MANY_%03d", n);
        value += id;
        value.push_back(L'\0');
    }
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

std::wstring failure(const wchar_t* what, const wchar_t* device)
{
    return std::wstring(what) + L" failed for " + device + L", error " + std::to_wstring(GetLastError());
}

bool setIds(HDEVINFO set, SP_DEVINFO_DATA* element, DWORD property, const std::wstring& ids)
{
    if (ids.empty()) return true;
    return SetupDiSetDeviceRegistryPropertyW(set, element, property, reinterpret_cast<const BYTE*>(ids.data()),
                                             static_cast<DWORD>(ids.size() * sizeof(wchar_t)));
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
    RegSetValueExW(key, L"Class", 0, REG_SZ, reinterpret_cast<const BYTE*>(kTestClassName),
                   static_cast<DWORD>((lstrlenW(kTestClassName) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    HDEVINFO set = SetupDiCreateDeviceInfoList(&kTestClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        *error = L"device list";
        return false;
    }
    bool ok = true;
    for (const TestDevice& device : testDevices()) {
        SP_DEVINFO_DATA element{};
        element.cbSize = sizeof element;
        bool created = SetupDiCreateDeviceInfoW(set, device.instanceId, &kTestClass, L"Keelwatch test device", nullptr,
                                                0, &element);
        if (!created && !SetupDiOpenDeviceInfoW(set, device.instanceId, nullptr, 0, &element)) {
            *error = failure(L"create", device.instanceId);
            ok = false;
            break;
        }
        if (!setIds(set, &element, SPDRP_HARDWAREID, device.hardwareIds) ||
            !setIds(set, &element, SPDRP_COMPATIBLEIDS, device.compatibleIds)) {
            *error = failure(L"ids", device.instanceId);
            ok = false;
            break;
        }
        if (created && !SetupDiRegisterDeviceInfo(set, &element, 0, nullptr, nullptr, nullptr)) {
            *error = failure(L"register", device.instanceId);
            ok = false;
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

void removeTestDevices()
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(&kTestClass, nullptr);
    if (set != INVALID_HANDLE_VALUE) {
        for (const TestDevice& device : testDevices()) {
            SP_DEVINFO_DATA element{};
            element.cbSize = sizeof element;
            if (SetupDiOpenDeviceInfoW(set, device.instanceId, nullptr, 0, &element)) {
                SetupDiRemoveDevice(set, &element);
            }
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestClassKey);
}
