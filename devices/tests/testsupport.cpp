#include "testsupport.h"

#include <stdio.h>

#include <algorithm>
#include <sstream>

std::string narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::string captureOutput(const std::function<void()>& code)
{
    testing::internal::CaptureStdout();
    code();
    fflush(stdout);
    std::string output = testing::internal::GetCapturedStdout();
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    return output;
}

std::string padded(const std::wstring& instanceId)
{
    std::string text = narrow(instanceId);
    if (text.size() < 60) text.resize(60, ' ');
    return text + ": ";
}

std::string deviceLine(const wchar_t* instanceId, const char* text)
{
    return padded(instanceId) + text + "\n";
}

std::string idLine(const wchar_t* instanceId)
{
    return narrow(instanceId) + "\n";
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::wstring multiString(const std::vector<std::wstring>& entries)
{
    std::wstring value;
    for (const std::wstring& entry : entries) {
        value += entry;
        value.push_back(L'\0');
    }
    value.push_back(L'\0');
    return value;
}

bool registerDevice(HDEVINFO set, const GUID& setupClass, const wchar_t* instanceId, const wchar_t* description,
                    const std::vector<DeviceProperty>& properties, std::wstring* error)
{
    auto failed = [&](const std::wstring& what) {
        *error = what + L" failed for " + instanceId + L", error " + std::to_wstring(GetLastError());
        return false;
    };
    SP_DEVINFO_DATA element{};
    element.cbSize = sizeof element;
    bool created = SetupDiCreateDeviceInfoW(set, instanceId, &setupClass, description, nullptr, 0, &element);
    if (!created && !SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, &element)) return failed(L"create");
    for (const DeviceProperty& property : properties) {
        if (!SetupDiSetDeviceRegistryPropertyW(set, &element, property.id,
                                               reinterpret_cast<const BYTE*>(property.value.data()),
                                               static_cast<DWORD>(property.value.size() * sizeof(wchar_t)))) {
            return failed(L"property " + std::to_wstring(property.id));
        }
    }
    if (created && !SetupDiRegisterDeviceInfo(set, &element, 0, nullptr, nullptr, nullptr)) return failed(L"register");
    return true;
}

void removeDevices(const GUID& setupClass, const std::vector<const wchar_t*>& instanceIds)
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(&setupClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) return;
    for (const wchar_t* id : instanceIds) {
        SP_DEVINFO_DATA element{};
        element.cbSize = sizeof element;
        if (SetupDiOpenDeviceInfoW(set, id, nullptr, 0, &element)) SetupDiRemoveDevice(set, &element);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void RegisteredDevices::SetUp()
{
    std::wstring error;
    bool registered = registerDevices_(&error);
    ASSERT_TRUE(registered) << std::string(error.begin(), error.end());
}
