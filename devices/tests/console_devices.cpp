/*
 * Creates and removes the setup classes and device nodes that the console tests run against, in
 * the machine-wide registry and device list. registerConsoleDevices first writes two class keys
 * under the Control\Class root, only the first with class-level filter lists. It then creates or
 * reopens three root devices in the first class, writes each one's registry properties and
 * registers those it newly created; the second class gets no devices. removeConsoleDevices removes
 * the devices named in kDeviceIds and then deletes both class keys, skipping whatever is missing.
 */
#include "console_devices.h"

#include <windows.h>
#include <setupapi.h>

#include <initializer_list>

// {9C3E5A10-6B2D-4E8F-A1C4-3F7B2D9E8A51}
static const GUID kConsoleClass = {0x9c3e5a10, 0x6b2d, 0x4e8f, {0xa1, 0xc4, 0x3f, 0x7b, 0x2d, 0x9e, 0x8a, 0x51}};
// {9C3E5A11-6B2D-4E8F-A1C4-3F7B2D9E8A51}
static const GUID kEmptyClass = {0x9c3e5a11, 0x6b2d, 0x4e8f, {0xa1, 0xc4, 0x3f, 0x7b, 0x2d, 0x9e, 0x8a, 0x51}};
static const wchar_t kClassKeyRoot[] = L"System\\CurrentControlSet\\Control\\Class\\";

const wchar_t* const kConsoleClassName = L"KeelwatchConsoleTest";
const wchar_t* const kConsoleClassDescription = L"Keelwatch console test devices";
const wchar_t* const kConsoleClassGuidText = L"{9C3E5A10-6B2D-4E8F-A1C4-3F7B2D9E8A51}";
const wchar_t* const kEmptyClassName = L"KeelwatchConsoleEmpty";
const wchar_t* const kEmptyClassDescription = L"Keelwatch console empty class";
static const wchar_t* const kEmptyClassGuidText = L"{9C3E5A11-6B2D-4E8F-A1C4-3F7B2D9E8A51}";

const wchar_t* const kFullDevice = L"ROOT\\KWCON_FULL\\0000";
const wchar_t* const kDescribedDevice = L"ROOT\\KWCON_DESC\\0000";
const wchar_t* const kBareDevice = L"ROOT\\KWCON_BARE\\0000";

namespace {

// Builds REG_MULTI_SZ data: each string followed by a NUL, then one more NUL; {"a", "bc"} gives
// a\0bc\0\0, six characters.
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

std::wstring text(const wchar_t* s)
{
    // The explicit NUL is counted by size(), so it is written with the value.
    return std::wstring(s) + L'\0';
}

struct Property {
    DWORD id;
    std::wstring value;  // with its terminators
};

struct ConsoleDevice {
    const wchar_t* instanceId;
    const wchar_t* description;  // null: none
    std::initializer_list<Property> properties;
};

bool setValue(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value)
{
    // The byte count covers every character of value, including the terminators placed in it by
    // text and multiString.
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Creates or opens the class key; the unnamed default value gets the description and Class gets
// the name. The key is closed whether or not the writes succeed, and the result tells whether they
// all did.
bool writeClassKey(const wchar_t* guidText, const wchar_t* name, const wchar_t* description, bool filters)
{
    HKEY key;
    std::wstring path = std::wstring(kClassKeyRoot) + guidText;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    bool ok = setValue(key, nullptr, REG_SZ, text(description)) && setValue(key, L"Class", REG_SZ, text(name));
    if (ok && filters) {
        ok = setValue(key, L"UpperFilters", REG_MULTI_SZ, multiString({L"kwclassup"})) &&
             setValue(key, L"LowerFilters", REG_MULTI_SZ, multiString({L"kwclasslow1", L"kwclasslow2"}));
    }
    RegCloseKey(key);
    return ok;
}

// The same three ids as kFullDevice, kDescribedDevice and kBareDevice; removal walks only this
// list, so a device added to registerConsoleDevices must also be added here to be removed.
const std::initializer_list<const wchar_t*> kDeviceIds = {L"ROOT\\KWCON_FULL\\0000", L"ROOT\\KWCON_DESC\\0000",
                                                          L"ROOT\\KWCON_BARE\\0000"};

} // namespace

bool registerConsoleDevices(std::wstring* error)
{
    // A failure on the second key leaves the first one written; devices are not touched either
    // way.
    if (!writeClassKey(kConsoleClassGuidText, kConsoleClassName, kConsoleClassDescription, true) ||
        !writeClassKey(kEmptyClassGuidText, kEmptyClassName, kEmptyClassDescription, false)) {
        *error = L"class keys";
        return false;
    }

    // The three devices range from every property set, through a description and compatible ids
    // only, to neither.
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

    HDEVINFO set = SetupDiCreateDeviceInfoList(&kConsoleClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        *error = L"device list";
        return false;
    }
    bool ok = true;
    for (const ConsoleDevice& device : devices) {
        SP_DEVINFO_DATA element{};
        element.cbSize = sizeof element;
        bool created = SetupDiCreateDeviceInfoW(set, device.instanceId, &kConsoleClass, device.description, nullptr,
                                                0, &element);
        // When creation fails the id is opened instead, so the properties are rewritten on an
        // existing node.
        if (!created && !SetupDiOpenDeviceInfoW(set, device.instanceId, nullptr, 0, &element)) {
            *error = std::wstring(L"create ") + device.instanceId;
            ok = false;
            break;
        }
        for (const Property& property : device.properties) {
            if (!SetupDiSetDeviceRegistryPropertyW(set, &element, property.id,
                                                   reinterpret_cast<const BYTE*>(property.value.data()),
                                                   static_cast<DWORD>(property.value.size() * sizeof(wchar_t)))) {
                *error = std::wstring(L"property ") + std::to_wstring(property.id) + L" of " + device.instanceId +
                         L", error " + std::to_wstring(GetLastError());
                ok = false;
                break;
            }
        }
        // The break inside the property loop only leaves that loop; this one stops the device loop
        // too.
        if (!ok) break;
        // Only elements created in this call are registered; an element reached by opening is not
        // registered again.
        if (created && !SetupDiRegisterDeviceInfo(set, &element, 0, nullptr, nullptr, nullptr)) {
            *error = std::wstring(L"register ") + device.instanceId;
            ok = false;
            break;
        }
    }
    // The list is destroyed on every path once it exists, failures included.
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

void removeConsoleDevices()
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(&kConsoleClass, nullptr);
    if (set != INVALID_HANDLE_VALUE) {
        for (const wchar_t* id : kDeviceIds) {
            SP_DEVINFO_DATA element{};
            element.cbSize = sizeof element;
            // Ids that cannot be opened are skipped, so removal also works after a partial
            // registration.
            if (SetupDiOpenDeviceInfoW(set, id, nullptr, 0, &element)) SetupDiRemoveDevice(set, &element);
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    // The class keys are deleted with their subkeys even when the device list could not be
    // created.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKeyRoot) + kConsoleClassGuidText).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKeyRoot) + kEmptyClassGuidText).c_str());
}
