// Commands that edit ordered name lists: the filter drivers of a setup class (classfilter) and the
// hardware ids of root-enumerated devices (sethwid).
#include "changes.h"
#include "edits.h"

#include <wchar.h>

namespace {

// Whether a service of that name is installed on the computer (null: this computer).
bool isInstalledService(const wchar_t* machine, const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(machine, nullptr, GENERIC_READ);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, name, GENERIC_READ);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
}

int showFilters(wchar_t* const* list)
{
    printMessageText(stdout, MSG_CLASSFILTER_UNCHANGED);
    printIndentedList(1, list);
    return DEVICE_OK;
}

// Writes a changed filter list back; an empty list deletes the value.
int writeFilters(HKEY classKey, const wchar_t* valueName, wchar_t* const* list)
{
    if (!list[0]) {
        LONG deleted = RegDeleteValueW(classKey, valueName);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return DEVICE_FAIL;
        printMessageText(stdout, MSG_CLASSFILTER_CHANGED);
        return DEVICE_REBOOT;
    }
    const wchar_t* multiString = list[-1];
    if (RegSetValueExW(classKey, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multiString),
                       multiStringBytes(list)) != ERROR_SUCCESS) {
        return DEVICE_FAIL;
    }
    printMessageText(stdout, MSG_CLASSFILTER_CHANGED);
    printIndentedList(1, list);
    return DEVICE_REBOOT;
}

} // namespace

int classfilterCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                       const wchar_t* const* arguments)
{
    if (argumentCount < 2 || arguments[0][0] == L'\0') return DEVICE_USAGE;

    GUID classGuid;
    DWORD required = 0;
    if (!SetupDiClassGuidsFromNameExW(arguments[0], &classGuid, 1, &required, machine, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return DEVICE_FAIL;
    }
    if (required == 0) return DEVICE_FAIL;

    const wchar_t* valueName;
    if (sameName(arguments[1], L"upper")) {
        valueName = L"UpperFilters";
    } else if (sameName(arguments[1], L"lower")) {
        valueName = L"LowerFilters";
    } else {
        return DEVICE_USAGE;
    }

    bool editing = argumentCount > 2;
    HKEY classKey = g_consoleChangeCalls.openClassRegKey(&classGuid, editing ? KEY_READ | KEY_WRITE : KEY_READ,
                                                         DIOCR_INSTALLER, machine, nullptr);
    if (classKey == INVALID_HANDLE_VALUE) return DEVICE_FAIL;

    // A value that is there but is no list, or cannot be read whole, shows as no list and is
    // never replaced: an edit of a list nobody could read would lose it.
    bool absent = false;
    wchar_t** list = readRegistryTextList(classKey, valueName, &absent);
    int result;
    if (!editing) {
        result = showFilters(list);
    } else if (!list && !absent) {
        result = DEVICE_FAIL;
    } else {
        if (!list) list = cloneIndexArray(nullptr);
        bool changed = false;
        result = applyClassFilterEdits(
            &list, argumentCount - 2, arguments + 2,
            [machine](const wchar_t* name) { return isInstalledService(machine, name); }, &changed);
        // Nothing reaches the registry unless every edit went through.
        if (result == 0) result = changed ? writeFilters(classKey, valueName, list) : showFilters(list);
    }
    freeIndexArray(list);
    RegCloseKey(classKey);
    return result;
}

int editHardwareIds(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context)
{
    HardwareIdEditContext* edit = static_cast<HardwareIdEditContext*>(context);

    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    wchar_t id[MAX_DEVICE_ID_LEN];
    if (!SetupDiGetDeviceInfoListDetailW(set, &detail) || !readElementInstanceId(set, element, id)) return 0;
    ULONG status = 0;
    ULONG problem = 0;
    if (g_consoleCalls.getDevNodeStatus(&status, &problem, element->DevInst, 0, detail.RemoteMachineHandle) !=
        CR_SUCCESS) {
        return 0;
    }
    // Only the ids of devices that the system enumerates from the registry are ours to change.
    if (!(status & DN_ROOT_ENUMERATED)) {
        writeConsoleText(stdout, padToWidth(id, 60) + L": ");
        printMessageText(stdout, MSG_SETHWID_NOTROOT);
        ++edit->skippedCount;
        return 0;
    }

    // Ids stored as anything but a list, or too long to be read whole, are left alone.
    bool absent = false;
    wchar_t** list = readDeviceIdList(set, element, edit->property, &absent);
    if (!list && !absent) return DEVICE_FAIL;
    if (!list) list = cloneIndexArray(nullptr);
    int result = applyHardwareIdEdits(&list, edit->editCount, edit->edits);
    if (result != 0) {
        freeIndexArray(list);
        return result;
    }

    // An empty list deletes the property.
    BOOL written = list[0] ? g_consoleChangeCalls.setDeviceRegistryProperty(set, element, edit->property,
                                                                            reinterpret_cast<const BYTE*>(list[-1]),
                                                                            multiStringBytes(list))
                           : g_consoleChangeCalls.setDeviceRegistryProperty(set, element, edit->property, nullptr, 0);
    if (!written) {
        freeIndexArray(list);
        return DEVICE_FAIL;
    }
    ++edit->modifiedCount;
    std::wstring line = padToWidth(id, 60) + L": ";
    for (int n = 0; list[n]; ++n) {
        if (n > 0) line += L',';
        line += list[n];
    }
    writeConsoleText(stdout, line + L"\n");
    freeIndexArray(list);
    return 0;
}

int sethwidCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments)
{
    int patternCount = argumentCount;
    int editCount = 0;
    const wchar_t* const* edits = nullptr;
    if (!splitAtAssign(&patternCount, arguments, &editCount, &edits)) return DEVICE_USAGE;
    if (patternCount == 0 || editCount == 0) return DEVICE_USAGE;

    HardwareIdEditContext edit{editCount, edits, SPDRP_HARDWAREID, 0, 0};
    int result = forEachMatchingDevice(machine, DIGCF_PRESENT, patternCount, arguments, editHardwareIds, &edit);
    if (result != 0) return result;

    if (edit.skippedCount > 0) {
        printMessageText(stdout, MSG_SETHWID_TAIL_SKIPPED, static_cast<DWORD>(edit.skippedCount),
                         static_cast<DWORD>(edit.modifiedCount));
    } else if (edit.modifiedCount > 0) {
        printMessageText(stdout, MSG_SETHWID_TAIL_MODIFIED, static_cast<DWORD>(edit.modifiedCount));
    } else {
        printMessageText(stdout, MSG_SETHWID_NONE);
    }
    return DEVICE_OK;
}
