// The device console: a table of commands that list, change, install and remove Plug-and-Play
// devices and driver packages, with the message printer and the readers and detail sections the
// commands share. The service never dispatches these commands; the table is the entry.
#pragma once

#include "console_output.h"
#include "devices.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <stdio.h>

// ---- Command table ----

// Every command: (base name for help and usage texts, computer name or null for this computer,
// option bits, the command's own arguments after its word). Returns a DeviceOpResult.
typedef int (*CommandHandler)(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                              const wchar_t* const* arguments);

struct CommandEntry {
    const wchar_t* command;  // the command word, lower case
    CommandHandler handler;
    DWORD shortHelpId;       // one-line help, 0 for none
    DWORD longHelpId;        // full help, 0 for none
};

// 26 rows, then a row of nulls. Lookups stop at the first row whose command is null.
extern const CommandEntry commandTable[];

// Option bit of dp_delete: remove the package even when devices use it.
enum { DP_DELETE_FORCE = 0x1 };

// ---- Message ids of the program's message table (messages.mc) ----

enum ConsoleMessage : DWORD {
    MSG_USAGE = 60000,                 // stderr: base name
    MSG_FAILURE = 60001,               // stderr: base name, command
    MSG_COMMAND_SYNTAX = 60002,        // stderr: base name, command
    MSG_HELP_LONG = 60100,             // base name, command (null without argument)
    MSG_HELP_SHORT = 60101,            // command
    MSG_HELP_OTHER = 60102,            // base name, the word given
    MSG_CLASSES_LONG = 60200,
    MSG_CLASSES_SHORT = 60201,
    MSG_CLASSES_HEADER = 60202,        // class count, machine
    MSG_CLASSES_HEADER_LOCAL = 60203,  // class count, machine (null)
    MSG_LISTCLASS_LONG = 60300,
    MSG_LISTCLASS_SHORT = 60301,
    MSG_LISTCLASS_HEADER = 60302,             // device count, class name, description, machine
    MSG_LISTCLASS_HEADER_LOCAL = 60303,
    MSG_LISTCLASS_NOCLASS = 60304,            // the argument, machine
    MSG_LISTCLASS_NOCLASS_LOCAL = 60305,
    MSG_LISTCLASS_NODEVICES = 60306,          // class name, description, machine
    MSG_LISTCLASS_NODEVICES_LOCAL = 60307,
    MSG_FIND_LONG = 60400,
    MSG_FIND_SHORT = 60401,
    MSG_FIND_NOMATCH = 60402,          // machine
    MSG_FIND_NOMATCH_LOCAL = 60403,    // (no insertion used)
    MSG_FIND_TAIL = 60404,             // device count, machine
    MSG_FIND_TAIL_LOCAL = 60405,
    MSG_FINDALL_LONG = 60406,
    MSG_FINDALL_SHORT = 60407,
    MSG_STATUS_LONG = 60408,
    MSG_STATUS_SHORT = 60409,
    MSG_DRIVERFILES_LONG = 60410,
    MSG_DRIVERFILES_SHORT = 60411,
    MSG_RESOURCES_LONG = 60412,
    MSG_RESOURCES_SHORT = 60413,
    MSG_HWIDS_LONG = 60414,
    MSG_HWIDS_SHORT = 60415,
    MSG_STACK_LONG = 60416,
    MSG_STACK_SHORT = 60417,
    MSG_ENABLE_LONG = 60500,
    MSG_ENABLE_SHORT = 60501,
    MSG_ENABLE_TAIL_REBOOT = 60503,    // device count
    MSG_ENABLE_TAIL = 60504,           // device count
    MSG_DISABLE_LONG = 60600,
    MSG_DISABLE_SHORT = 60601,
    MSG_DISABLE_TAIL_REBOOT = 60603,
    MSG_DISABLE_TAIL = 60604,
    MSG_RESTART_LONG = 60700,
    MSG_RESTART_SHORT = 60701,
    MSG_RESTART_TAIL_REBOOT = 60703,
    MSG_RESTART_TAIL = 60704,
    MSG_REBOOT_LONG = 60800,
    MSG_REBOOT_SHORT = 60801,
    MSG_REBOOT = 60802,
    MSG_DUMP_PROBLEM = 60904,          // problem number
    MSG_DUMP_PRIVATE_PROBLEM = 60905,
    MSG_DUMP_STARTED = 60906,
    MSG_DUMP_DISABLED = 60907,
    MSG_DUMP_NOTSTARTED = 60908,
    MSG_DUMP_NO_RESOURCES = 60909,
    MSG_DUMP_NO_RESERVED_RESOURCES = 60910,
    MSG_DUMP_RESOURCES = 60911,
    MSG_DUMP_RESERVED_RESOURCES = 60912,
    MSG_DUMP_DRIVER_FILES = 60913,     // file count, INF file, INF section
    MSG_DUMP_NO_DRIVER_FILES = 60914,  // file count (0), INF file, INF section
    MSG_DUMP_NO_DRIVER = 60915,
    MSG_DUMP_HWIDS = 60916,
    MSG_DUMP_COMPATIDS = 60917,
    MSG_DUMP_NO_HWIDS = 60918,
    MSG_DUMP_NO_DRIVERNODES = 60919,
    MSG_DUMP_DRIVERNODE_HEADER = 60920,      // node index
    MSG_DUMP_DRIVERNODE_INF = 60921,         // INF file
    MSG_DUMP_DRIVERNODE_SECTION = 60922,     // INF section
    MSG_DUMP_DRIVERNODE_DESCRIPTION = 60923, // description
    MSG_DUMP_DRIVERNODE_MFG = 60924,         // manufacturer
    MSG_DUMP_DRIVERNODE_PROVIDER = 60925,    // provider
    MSG_DUMP_DRIVERNODE_DATE = 60926,        // date text
    MSG_DUMP_DRIVERNODE_VERSION = 60927,     // major, minor, build, revision
    MSG_DUMP_DRIVERNODE_RANK = 60928,        // rank
    MSG_DUMP_DRIVERNODE_FLAGS = 60929,       // flags
    MSG_DUMP_DRIVERNODE_OLD_INET = 60930,
    MSG_DUMP_DRIVERNODE_BAD = 60931,
    MSG_DUMP_DRIVERNODE_SIGNED = 60932,
    MSG_DUMP_DRIVERNODE_OEM_F6 = 60933,
    MSG_DUMP_DRIVERNODE_BASIC = 60934,
    MSG_DUMP_CLASS_UPPERFILTERS = 60935,
    MSG_DUMP_DEVICE_UPPERFILTERS = 60936,
    MSG_DUMP_SERVICE = 60937,
    MSG_DUMP_NO_SERVICE = 60938,
    MSG_DUMP_CLASS_LOWERFILTERS = 60939,
    MSG_DUMP_DEVICE_LOWERFILTERS = 60940,
    MSG_DUMP_SETUPCLASS = 60941,             // class GUID text, class name
    MSG_DUMP_NOSETUPCLASS = 60942,
    MSG_DUMP_DESCRIPTION = 60943,            // display name
    MSG_DUMP_NOTPRESENT = 60944,
    MSG_DUMP_STATUS_ERROR = 60945,
    MSG_INSTALL_LONG = 61000,
    MSG_INSTALL_SHORT = 61001,
    MSG_INSTALL_UPDATE = 61002,
    MSG_UPDATE_LONG = 61100,
    MSG_UPDATE_SHORT = 61101,
    MSG_UPDATE_INF = 61102,            // hardware id, full INF path
    MSG_UPDATENI_LONG = 61104,
    MSG_UPDATENI_SHORT = 61105,
    MSG_UPDATE_OK = 61106,
    MSG_DP_ADD_LONG = 61107,
    MSG_DP_ADD_SHORT = 61108,
    MSG_DP_DELETE_LONG = 61109,
    MSG_DP_DELETE_SHORT = 61110,
    MSG_DP_ENUM_LONG = 61111,
    MSG_DP_ENUM_SHORT = 61112,
    MSG_DP_PATH_INVALID = 61113,
    MSG_DP_ADD_FAILED = 61114,
    MSG_DP_ADD_SUCCESS = 61115,        // stored file name
    MSG_DP_DELETE_FAILED = 61116,
    MSG_DP_DELETE_IN_USE = 61117,
    MSG_DP_DELETE_NOT_OEM = 61118,
    MSG_DP_DELETE_SUCCESS = 61119,     // file name
    MSG_DP_ENUM_NONE = 61120,
    MSG_DP_ENUM_HEADER = 61121,
    MSG_DP_ENUM_PACKAGE = 61122,       // file name
    MSG_DP_ENUM_PROVIDER = 61123,      // provider
    MSG_DP_ENUM_NO_PROVIDER = 61124,
    MSG_DP_ENUM_CLASS = 61125,         // class description
    MSG_DP_ENUM_NO_CLASS = 61126,
    MSG_DP_ENUM_VERSION = 61127,       // version text
    MSG_DP_ENUM_NO_VERSION = 61128,
    MSG_DP_ENUM_DATE = 61129,          // date text
    MSG_DP_ENUM_NO_DATE = 61130,
    MSG_DP_ENUM_SIGNER = 61131,        // signer name
    MSG_DP_ENUM_NOT_SIGNED = 61132,
    MSG_REMOVE_LONG = 61200,
    MSG_REMOVE_SHORT = 61201,
    MSG_REMOVE_NONE = 61202,
    MSG_REMOVE_TAIL_REBOOT = 61203,    // device count
    MSG_REMOVE_TAIL = 61204,           // device count
    MSG_RESCAN_LONG = 61300,
    MSG_RESCAN_SHORT = 61301,
    MSG_RESCAN_LOCAL = 61302,
    MSG_RESCAN_REMOTE = 61303,
    MSG_RESCAN_OK = 61304,
    MSG_DRIVERNODES_LONG = 61400,
    MSG_DRIVERNODES_SHORT = 61401,
    MSG_CLASSFILTER_LONG = 61500,
    MSG_CLASSFILTER_SHORT = 61501,
    MSG_CLASSFILTER_CHANGED = 61502,
    MSG_CLASSFILTER_UNCHANGED = 61503,
    MSG_SETHWID_LONG = 61600,
    MSG_SETHWID_SHORT = 61601,
    MSG_SETHWID_NONE = 61602,
    MSG_SETHWID_TAIL_SKIPPED = 61603,  // skipped count, modified count
    MSG_SETHWID_TAIL_MODIFIED = 61604, // modified count
    MSG_SETHWID_NOTROOT = 61605,
};

// ---- Console output ----

// Prints message id from the program's message table on stream (stdout or stderr), with the
// insertions the message declares: const wchar_t* texts and 32-bit numbers (DWORD, unsigned,
// int), in the message's order. Trailing line ends of the text become one line end; a text
// without one gets none. Prints nothing when the message cannot be formatted. Like every text of
// the console it goes out through writeConsoleText (console_output.h).
void printMessageText(FILE* stream, DWORD messageId, ...);

// Four blanks per level on standard output; nothing for a level of 0 or less.
void writeIndent(int level);

// Messages 60000, 60001 and 60002 on standard error.
void printProgramUsage(const wchar_t* baseName);
void printFailureMessage(const wchar_t* baseName, const wchar_t* command);
void printCommandSyntaxHint(const wchar_t* baseName, const wchar_t* command);

// ---- Command handlers ----

// A command that runs a device change over the devices its arguments select, on this computer
// only: the callback (applyStateChange, removeMatchedDevice) gets a StateChangeContext with the
// state and the string table's texts, and the totals are told by the three messages (device count).
// When devices matched and every one of their changes failed, no total is printed and the result
// is 2.
struct DeviceChangeCommand {
    DeviceCallback callback;
    DWORD state;
    UINT successId, rebootId, failureId;
    DWORD noneMessage, doneMessage, rebootMessage;
};
int runDeviceChange(const DeviceChangeCommand& command, const wchar_t* machine, int argumentCount,
                    const wchar_t* const* arguments);

// Help, state commands.
int helpCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                const wchar_t* const* arguments);
int enableCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments);
int disableCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments);
int restartCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments);

// Listings.
int classesCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments);
int listclassCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                     const wchar_t* const* arguments);
int findCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                const wchar_t* const* arguments);
int findallCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments);
int statusCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments);
int resourcesCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                     const wchar_t* const* arguments);
int driverfilesCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                       const wchar_t* const* arguments);
int drivernodesCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                       const wchar_t* const* arguments);
int hwidsCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                 const wchar_t* const* arguments);
int stackCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                 const wchar_t* const* arguments);

// Install, update, removal, rescan, reboot.
int installCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments);
int updateCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments);
int updateniCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                    const wchar_t* const* arguments);
int removeCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments);
int rescanCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments);
int rebootCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments);

// Class filters and hardware ids.
int classfilterCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                       const wchar_t* const* arguments);
int sethwidCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                   const wchar_t* const* arguments);

// Driver packages.
int dpAddCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                 const wchar_t* const* arguments);
int dpDeleteCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                    const wchar_t* const* arguments);
int dpEnumCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments);

// ---- Property readers and the indented list printer ----

// A REG_SZ-style device registry property as a NUL-terminated heap text (new wchar_t[], free with
// delete[]), or null when it cannot be read.
wchar_t* readDeviceTextProperty(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD property);
// Friendly name, else device description (free with delete[]); null when there is neither.
wchar_t* deviceDisplayName(HDEVINFO set, PSP_DEVINFO_DATA element);
// printDeviceLine with the display name; returns printDeviceLine's result.
int printDeviceAndName(HDEVINFO set, PSP_DEVINFO_DATA element);
// Every entry on a line of its own, indented by level; 0 when the array is null or empty.
int printIndentedList(int level, wchar_t* const* array);
// A REG_MULTI_SZ value of an open key as an index array (free with freeIndexArray), or null when
// the value is absent, is of another type or cannot be read whole; *absent (when given) tells
// whether the value does not exist at all.
wchar_t** readRegistryTextList(HKEY key, const wchar_t* valueName, bool* absent = nullptr);

// ---- Detail sections (each prints under a device line; 0 when it could not be produced) ----

int showDeviceName(HDEVINFO set, PSP_DEVINFO_DATA element);     // 0x01
int showDeviceStatus(HDEVINFO set, PSP_DEVINFO_DATA element);   // 0x02
int printResourceConfig(HDEVINFO set, PSP_DEVINFO_DATA element);  // 0x04
bool printDriverFiles(HDEVINFO set, PSP_DEVINFO_DATA element);  // 0x08
int printIdLists(HDEVINFO set, PSP_DEVINFO_DATA element);       // 0x10
int printDriverNodes(HDEVINFO set, PSP_DEVINFO_DATA element);   // 0x20
int showDeviceClass(HDEVINFO set, PSP_DEVINFO_DATA element);    // 0x40
int printDriverStack(HDEVINFO set, PSP_DEVINFO_DATA element);   // 0x80

bool printResourceSection(HMACHINE machine, LOG_CONF configuration);
// The device's installed driver in node; on success the element's class-driver list stays built
// and the caller destroys it.
bool selectInstalledDriver(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_DRVINFO_DATA_W node);
// File-queue scan callback: counts into *(DWORD*)context, or prints the target path without one.
UINT CALLBACK countOrPrintQueuedFile(PVOID context, UINT notification, UINT_PTR targetPath, UINT_PTR sourcePath);

// ---- Listing walk ----

enum DetailFlags : DWORD {
    DETAIL_NAME = 0x01,
    DETAIL_STATUS = 0x02,
    DETAIL_RESOURCES = 0x04,
    DETAIL_DRIVER_FILES = 0x08,
    DETAIL_IDS = 0x10,
    DETAIL_DRIVER_NODES = 0x20,
    DETAIL_CLASS = 0x40,
    DETAIL_STACK = 0x80,
};

struct ListingContext {
    int count;          // devices listed so far
    DWORD detailFlags;  // sections under each device line; 0 for the one-line form
};

// DeviceCallback of the pattern listings; always returns 0.
int printMatchedDevice(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context);

// ---- Platform calls that Wine stubs or leaves out, reached through one record ----

// Under Wine CM_Get_DevNode_Status_Ex succeeds without writing its outputs, the logical
// configuration and resource descriptor calls, SetupDiGetDriverInstallParamsW and
// SetupDiSetSelectedDriverW end the process, and the class installer does not queue driver files.
// The console makes these calls through g_consoleCalls; systemConsoleCalls holds the platform's.
struct ConsoleCalls {
    CONFIGRET (WINAPI* getDevNodeStatus)(PULONG status, PULONG problem, DEVINST device, ULONG flags, HMACHINE machine);
    CONFIGRET (WINAPI* getFirstLogConf)(PLOG_CONF configuration, DEVINST device, ULONG type, HMACHINE machine);
    CONFIGRET (WINAPI* freeLogConfHandle)(LOG_CONF configuration);
    CONFIGRET (WINAPI* getNextResDes)(PRES_DES next, RES_DES current, RESOURCEID type, PRESOURCEID nextType,
                                      ULONG flags, HMACHINE machine);
    CONFIGRET (WINAPI* freeResDesHandle)(RES_DES descriptor);
    CONFIGRET (WINAPI* getResDesDataSize)(PULONG size, RES_DES descriptor, ULONG flags, HMACHINE machine);
    CONFIGRET (WINAPI* getResDesData)(RES_DES descriptor, PVOID buffer, ULONG size, ULONG flags, HMACHINE machine);
    BOOL (WINAPI* getDeviceInstallParams)(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W);
    BOOL (WINAPI* setDeviceInstallParams)(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W);
    BOOL (WINAPI* buildDriverInfoList)(HDEVINFO, PSP_DEVINFO_DATA, DWORD type);
    BOOL (WINAPI* enumDriverInfo)(HDEVINFO, PSP_DEVINFO_DATA, DWORD type, DWORD index, PSP_DRVINFO_DATA_W);
    BOOL (WINAPI* getDriverInfoDetail)(HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W, PSP_DRVINFO_DETAIL_DATA_W,
                                       DWORD size, PDWORD required);
    BOOL (WINAPI* getDriverInstallParams)(HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W, PSP_DRVINSTALL_PARAMS);
    BOOL (WINAPI* destroyDriverInfoList)(HDEVINFO, PSP_DEVINFO_DATA, DWORD type);
    BOOL (WINAPI* setSelectedDriver)(HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W);
    BOOL (WINAPI* callClassInstaller)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA);
    BOOL (WINAPI* scanFileQueue)(HSPFILEQ, DWORD flags, HWND, PSP_FILE_CALLBACK_W, PVOID context, PDWORD result);
};

extern const ConsoleCalls systemConsoleCalls;
extern ConsoleCalls g_consoleCalls;
