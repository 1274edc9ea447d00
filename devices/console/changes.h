// The device-console commands that change the system: install, update, removal, rescan, reboot,
// class filters, hardware ids and driver packages. Their handlers are declared in console.h; this
// header holds what they share and the record of platform calls that tests can replace.
#pragma once

#include "console.h"

// Platform calls of these commands that Wine stubs or leaves out, that must never run for real in a
// test (the shutdown), or whose answers or arguments a test cannot bring about or see otherwise (a
// refused property write, the access asked for the class key, an INF class told for a path that
// is no file). Under Wine CM_Locate_DevNode_ExW and CM_Connect_MachineW fail, SetupDiGetINFClassW
// fails for a folder, CON or NUL (so that install's own refusal of them shows only with it
// answering), SetupUninstallOEMInfW succeeds without removing anything and setupapi.dll has no
// SetupVerifyInfFileW. Functions that the commands look up by name when they run
// (UpdateDriverForPlugAndPlayDevicesW, SetupSetNonInteractiveMode, SetupUninstallOEMInfW,
// SetupVerifyInfFileW) are found through getProcAddress.
struct ConsoleChangeCalls {
    CONFIGRET (WINAPI* connectMachine)(PCWSTR machineName, PHMACHINE machine);
    CONFIGRET (WINAPI* disconnectMachine)(HMACHINE machine);
    CONFIGRET (WINAPI* locateDevNode)(PDEVINST device, DEVINSTID_W deviceId, ULONG flags, HMACHINE machine);
    CONFIGRET (WINAPI* reenumerateDevNode)(DEVINST device, ULONG flags, HMACHINE machine);
    BOOL (WINAPI* openProcessToken)(HANDLE process, DWORD access, PHANDLE token);
    BOOL (WINAPI* lookupPrivilegeValue)(LPCWSTR system, LPCWSTR name, PLUID luid);
    BOOL (WINAPI* adjustTokenPrivileges)(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                                         PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
    BOOL (WINAPI* initiateShutdown)(LPWSTR machine, LPWSTR message, DWORD timeout, BOOL forceAppsClosed,
                                    BOOL rebootAfterShutdown, DWORD reason);
    FARPROC (WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
    HKEY (WINAPI* openClassRegKey)(const GUID* classGuid, REGSAM access, DWORD flags, PCWSTR machine, PVOID reserved);
    BOOL (WINAPI* setDeviceRegistryProperty)(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD property,
                                             const BYTE* buffer, DWORD size);
    BOOL (WINAPI* getInfClass)(PCWSTR infName, LPGUID classGuid, PWSTR className, DWORD classNameSize,
                               PDWORD requiredSize);
};

// The platform's functions.
extern const ConsoleChangeCalls systemConsoleChangeCalls;
// The calls the commands make; systemConsoleChangeCalls unless replaced.
extern ConsoleChangeCalls g_consoleChangeCalls;

// The functions looked up by name.
typedef BOOL (WINAPI* UpdateDriverFunction)(HWND parent, LPCWSTR hardwareId, LPCWSTR infPath, DWORD flags,
                                            PBOOL rebootRequired);
typedef BOOL (WINAPI* SetNonInteractiveModeFunction)(BOOL nonInteractive);
typedef BOOL (WINAPI* UninstallOemInfFunction)(PCWSTR infFileName, DWORD flags, PVOID reserved);
typedef BOOL (WINAPI* VerifyInfFileFunction)(PCWSTR infName, PSP_ALTPLATFORM_INFO platform,
                                             PSP_INF_SIGNER_INFO_W signerInfo);

// A library loaded for one command, freed on every way out; functions are found by name through
// g_consoleChangeCalls.getProcAddress.
class CommandLibrary {
public:
    explicit CommandLibrary(const wchar_t* name) : handle_(LoadLibraryW(name)) {}
    ~CommandLibrary()
    {
        if (handle_) FreeLibrary(handle_);
    }
    CommandLibrary(const CommandLibrary&) = delete;
    CommandLibrary& operator=(const CommandLibrary&) = delete;

    // Null when the library did not load or has no such function.
    template <typename Function> Function find(const char* name) const
    {
        if (!handle_) return nullptr;
        FARPROC found = g_consoleChangeCalls.getProcAddress(handle_, name);
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
    }

private:
    HMODULE handle_;
};

// The full path (MAX_PATH characters) of a file argument, and where its file name starts when
// filePart is given (null when the path ends in a folder separator); false when the path cannot
// be made or is too long.
bool fullPathOf(const wchar_t* argument, wchar_t* path, wchar_t** filePart = nullptr);

// Reads the device's instance id (MAX_DEVICE_ID_LEN characters) through the set's machine
// handle; false when the set's detail or the id cannot be read.
bool readElementInstanceId(HDEVINFO set, PSP_DEVINFO_DATA element, wchar_t* id);

// DeviceCallback of remove: removes one device through its class installer and prints its line
// with the context's success, reboot or failure text. Always returns 0.
int removeMatchedDevice(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context);

// Asks for a restart of this computer for a hardware installation; true when the request was
// accepted.
bool rebootSystem();

// Context of editHardwareIds.
struct HardwareIdEditContext {
    int editCount;
    const wchar_t* const* edits;  // borrowed from the caller
    DWORD property;               // SPDRP_HARDWAREID for sethwid
    int skippedCount;             // matched devices that are not root-enumerated
    int modifiedCount;            // devices whose property was written
};

// DeviceCallback of sethwid: applies the edits to one root-enumerated device's id list and writes
// it back. Returns 0, 3 for an empty id or 2 when the property cannot be written.
int editHardwareIds(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context);

// Prints provider, class, signer, date and version of one package in the system's INF folder;
// false (nothing printed) when the INF file cannot be opened.
bool printDriverPackage(const wchar_t* infFileName);
