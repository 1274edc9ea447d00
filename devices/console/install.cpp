// Commands that install, update and remove devices, rescan the device tree and restart the computer.
#include "classinstaller.h"
#include "changes.h"

#include <newdev.h>
#include <wchar.h>

// Positional table of the system functions behind the console's change calls. Each entry must sit
// at the place of its field in ConsoleChangeCalls, because aggregate initialization matches by
// order, not by name.
const ConsoleChangeCalls systemConsoleChangeCalls = {
    CM_Connect_MachineW,
    CM_Disconnect_Machine,
    CM_Locate_DevNode_ExW,
    CM_Reenumerate_DevNode_Ex,
    OpenProcessToken,
    LookupPrivilegeValueW,
    AdjustTokenPrivileges,
    InitiateSystemShutdownExW,
    GetProcAddress,
    SetupDiOpenClassRegKeyExW,
    SetupDiSetDeviceRegistryPropertyW,
    SetupDiGetINFClassW,
};

// The table the commands actually call through. It is a modifiable copy of the system table, so
// any entry can be reassigned at run time without changing the commands.
ConsoleChangeCalls g_consoleChangeCalls = systemConsoleChangeCalls;

// Fills id, which needs room for MAX_DEVICE_ID_LEN characters, with the instance id of element.
// Returns false when the set's machine cannot be read or the id lookup fails, and the callers then
// skip the device.
bool readElementInstanceId(HDEVINFO set, PSP_DEVINFO_DATA element, wchar_t* id)
{
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    if (!SetupDiGetDeviceInfoListDetailW(set, &detail)) return false;
    id[0] = L'\0';
    // The local form for this computer's sets (the same call on Windows, and the one Wine carries out).
    CONFIGRET result = detail.RemoteMachineHandle
                           ? CM_Get_Device_ID_ExW(element->DevInst, id, MAX_DEVICE_ID_LEN, 0, detail.RemoteMachineHandle)
                           : CM_Get_Device_IDW(element->DevInst, id, MAX_DEVICE_ID_LEN, 0);
    return result == CR_SUCCESS;
}

// Expands argument against the current folder into path, which must hold MAX_PATH characters. When
// filePart is given, it points at the last component inside path.
bool fullPathOf(const wchar_t* argument, wchar_t* path, wchar_t** filePart)
{
    // GetFullPathNameW returns 0 on failure. When the buffer is too small it returns the size
    // needed including the NUL, so any length of MAX_PATH or more means path holds nothing usable.
    DWORD length = GetFullPathNameW(argument, MAX_PATH, path, filePart);
    return length != 0 && length < MAX_PATH;
}

namespace {

// Whether the full path names an ordinary file: not a folder, and not a device such as CON, NUL
// or COM1, whose full path lies in the device namespace "\\.\". A driver update is given files only.
bool isOrdinaryFile(const wchar_t* fullPath)
{
    // Compares the first four characters only, so any full path in the device namespace is
    // rejected, e.g. "NUL" expanding to "\\.\NUL".
    if (wcsncmp(fullPath, L"\\\\.\\", 4) == 0) return false;
    DWORD attributes = GetFileAttributesW(fullPath);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// True for any remote machine, for fewer than two arguments, and for an empty INF path or hardware
// id, the two arguments that install and update need.
bool wrongInstallArguments(const wchar_t* machine, int argumentCount, const wchar_t* const* arguments)
{
    return machine || argumentCount < 2 || arguments[0][0] == L'\0' || arguments[1][0] == L'\0';
}

} // namespace

// Installs the drivers of an INF on this computer's devices that carry the hardware id in
// arguments[1]. Returns DEVICE_REBOOT when the update reports that a restart is needed.
int updateCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments)
{
    if (wrongInstallArguments(machine, argumentCount, arguments)) return DEVICE_USAGE;

    wchar_t infPath[MAX_PATH];
    if (!fullPathOf(arguments[0], infPath) || !isOrdinaryFile(infPath)) return DEVICE_FAIL;

    // newdev.dll is loaded only for this call, and a missing export fails the command rather than
    // the program.
    CommandLibrary newdev(L"newdev.dll");
    UpdateDriverFunction update = newdev.find<UpdateDriverFunction>("UpdateDriverForPlugAndPlayDevicesW");
    if (!update) return DEVICE_FAIL;

    const wchar_t* hardwareId = arguments[1];
    printMessageText(stdout, MSG_UPDATE_INF, hardwareId, infPath);
    BOOL rebootRequired = FALSE;
    // INSTALLFLAG_FORCE installs the INF's driver even when the installed one ranks better. The
    // null window gives any dialog no parent.
    if (!update(nullptr, hardwareId, infPath, INSTALLFLAG_FORCE, &rebootRequired)) return DEVICE_FAIL;
    printMessageText(stdout, MSG_UPDATE_OK);
    return rebootRequired ? DEVICE_REBOOT : DEVICE_OK;
}

// Runs the same update with the process in non-interactive setup mode where setupapi.dll exports
// the switch; without it, the update runs as is.
int updateniCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                    const wchar_t* const* arguments)
{
    CommandLibrary setupapi(L"setupapi.dll");
    SetNonInteractiveModeFunction setMode = setupapi.find<SetNonInteractiveModeFunction>("SetupSetNonInteractiveMode");
    if (!setMode) return updateCommand(baseName, machine, flags, argumentCount, arguments);

    // The mode is process-wide: it goes back to what it was however the update ends.
    struct RestoreMode {
        SetNonInteractiveModeFunction setMode;
        BOOL previous;
        ~RestoreMode() { setMode(previous); }
    } restore{setMode, setMode(TRUE)};
    // restore already holds the previous mode here, and its destructor resets it after this call
    // returns.
    return updateCommand(baseName, machine, flags, argumentCount, arguments);
}

// Creates a new root-enumerated device of the INF's class with the given hardware id, registers
// it, then runs the update so the INF's driver is installed on it.
int installCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments)
{
    if (wrongInstallArguments(machine, argumentCount, arguments)) return DEVICE_USAGE;

    wchar_t infPath[MAX_PATH];
    if (!fullPathOf(arguments[0], infPath) || !isOrdinaryFile(infPath)) return DEVICE_FAIL;

    // The id as a multi-string of one entry: the zeroed buffer ends it with two NULs.
    wchar_t hardwareIds[MAX_PATH] = {};
    size_t idLength = wcslen(arguments[1]);
    // 255 characters plus the two closing NULs fit in the MAX_PATH buffer. For example, a
    // 10-character id is written as 12 wide characters, 24 bytes.
    if (idLength > 255) return DEVICE_FAIL;
    wmemcpy(hardwareIds, arguments[1], idLength);

    GUID classGuid;
    wchar_t className[32];
    // Class name and GUID come from the INF, and the new device is created in that class.
    if (!g_consoleChangeCalls.getInfClass(infPath, &classGuid, className, 32, nullptr)) return DEVICE_FAIL;

    HDEVINFO set = SetupDiCreateDeviceInfoList(&classGuid, nullptr);
    if (set == INVALID_HANDLE_VALUE) return DEVICE_FAIL;

    // A new root-enumerated device with a generated instance id.
    SP_DEVINFO_DATA element{};
    element.cbSize = sizeof element;
    // Three steps in order: create the element, give it its hardware-id list, register it with the
    // system. Any failure destroys the set and fails the command.
    if (!SetupDiCreateDeviceInfoW(set, className, &classGuid, nullptr, nullptr, DICD_GENERATE_ID, &element) ||
        !SetupDiSetDeviceRegistryPropertyW(set, &element, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(hardwareIds),
                                           static_cast<DWORD>((idLength + 2) * sizeof(wchar_t))) ||
        !SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &element)) {
        SetupDiDestroyDeviceInfoList(set);
        return DEVICE_FAIL;
    }

    printMessageText(stdout, MSG_INSTALL_UPDATE);
    // machine is passed as null, the only value updateCommand accepts. The set stays open until
    // the update has run.
    int result = updateCommand(baseName, nullptr, flags, argumentCount, arguments);
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

// Callback for each matched device: removes it globally with DIF_REMOVE, counts success or failure
// in the context and prints one line per device. It returns 0 in every case, so matching goes on.
int removeMatchedDevice(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context)
{
    StateChangeContext* removal = static_cast<StateChangeContext*>(context);
    wchar_t id[MAX_DEVICE_ID_LEN];
    if (!readElementInstanceId(set, element, id)) return 0;

    SP_REMOVEDEVICE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    // DI_REMOVEDEVICE_GLOBAL removes the device from every hardware profile, so HwProfile is not
    // used.
    params.Scope = DI_REMOVEDEVICE_GLOBAL;
    params.HwProfile = 0;

    const wchar_t* text = removal->failureText;
    if (g_classInstaller.setClassInstallParams(set, element, &params.ClassInstallHeader, sizeof params) &&
        g_classInstaller.callClassInstaller(DIF_REMOVE, set, element)) {
        // A removal that needs a restart still counts as removed, but it sets rebootNeeded and
        // shows the reboot text instead.
        if (deviceNeedsRestart(set, element)) {
            text = removal->rebootText;
            removal->rebootNeeded = 1;
        } else {
            text = removal->successText;
        }
        ++removal->count;
    } else {
        ++removal->failedCount;
    }
    writeConsoleText(stdout, padToWidth(id, 60) + L": " + text + L"\n");
    return 0;
}

int removeCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments)
{
    // Built once and shared: the removal callback together with the per-device texts and summary
    // messages handed to runDeviceChange.
    static const DeviceChangeCommand remove{removeMatchedDevice, 0,
                                            IDS_REMOVED, IDS_REMOVED_ON_REBOOT, IDS_REMOVE_FAILED,
                                            MSG_REMOVE_NONE, MSG_REMOVE_TAIL, MSG_REMOVE_TAIL_REBOOT};
    return runDeviceChange(remove, machine, argumentCount, arguments);
}

// Re-enumerates the whole device tree, on the named machine after connecting to it when one is
// given. handle stays null for this computer.
int rescanCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments)
{
    HMACHINE handle = nullptr;
    if (machine && g_consoleChangeCalls.connectMachine(machine, &handle) != CR_SUCCESS) return DEVICE_FAIL;

    int result = DEVICE_FAIL;
    DEVINST root;
    // No device id names the root of the device tree.
    if (g_consoleChangeCalls.locateDevNode(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, handle) == CR_SUCCESS) {
        printMessageText(stdout, machine ? MSG_RESCAN_REMOTE : MSG_RESCAN_LOCAL);
        // The result becomes DEVICE_OK only when the root was found and its re-enumeration
        // succeeded.
        if (g_consoleChangeCalls.reenumerateDevNode(root, 0, handle) == CR_SUCCESS) {
            printMessageText(stdout, MSG_RESCAN_OK);
            result = DEVICE_OK;
        }
    }
    // Disconnects only when a connection was made above; for this computer nothing was opened.
    if (machine) g_consoleChangeCalls.disconnectMachine(handle);
    return result;
}

bool rebootSystem()
{
    // The shutdown privilege is enabled when it can be; the shutdown call itself decides.
    HANDLE token;
    // Failure to open the token, or to look up or enable the privilege, is ignored; the shutdown
    // call alone reports whether the restart was allowed.
    if (g_consoleChangeCalls.openProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        LUID shutdown;
        if (g_consoleChangeCalls.lookupPrivilegeValue(nullptr, L"SeShutdownPrivilege", &shutdown)) {
            TOKEN_PRIVILEGES privileges{};
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Luid = shutdown;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            g_consoleChangeCalls.adjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    // Restarts this computer at once (zero timeout, no message) without forcing applications
    // closed, with a planned hardware-installation reason. Returns true when the restart was
    // started.
    return g_consoleChangeCalls.initiateShutdown(nullptr, nullptr, 0, FALSE, TRUE,
                                                 SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_HARDWARE |
                                                     SHTDN_REASON_MINOR_INSTALLATION) != FALSE;
}

int rebootCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments)
{
    // This command restarts only the local computer, so any machine name is a usage error.
    if (machine) return DEVICE_USAGE;
    printMessageText(stdout, MSG_REBOOT);
    return rebootSystem() ? DEVICE_OK : DEVICE_FAIL;
}
