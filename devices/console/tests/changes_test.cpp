// The console commands that change the system: install, update, updateni, remove, rescan, reboot,
// classfilter, sethwid, dp_add, dp_delete and dp_enum. Each runs in this process over a setup class,
// devices, services and INF files of the test prefix, with the platform calls that Wine stubs (or
// that must never run for real, like the shutdown) replaced through the commands' call records.
// The last group drives the same commands through console_runner.exe with the real calls.
#include "classinstaller.h"
#include "changes.h"
#include "run.h"
#include "devices.h"
#include "testsupport.h"

#include <cfgmgr32.h>
#include <gtest/gtest.h>
#include <newdev.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// {D3A5F0C2-6E1B-4B7A-9C84-2F6E1D0B7A95}
const GUID kClass = {0xd3a5f0c2, 0x6e1b, 0x4b7a, {0x9c, 0x84, 0x2f, 0x6e, 0x1d, 0x0b, 0x7a, 0x95}};
// The text form of kClass. It is used only to build the class key path below.
const wchar_t kClassGuidText[] = L"{D3A5F0C2-6E1B-4B7A-9C84-2F6E1D0B7A95}";
const wchar_t kClassName[] = L"KeelwatchChangeTests";
const wchar_t kClassDescription[] = L"Keelwatch change tests";
// This key under HKEY_LOCAL_MACHINE is created by ChangeClass and deleted at its teardown. The
// classfilter tests read and write its UpperFilters and LowerFilters values directly.
const std::wstring kClassKey = std::wstring(L"System\\CurrentControlSet\\Control\\Class\\") + kClassGuidText;

// Services that every new prefix has.
const wchar_t kServiceA[] = L"PlugPlay";
const wchar_t kServiceB[] = L"RpcSs";
const wchar_t kServiceC[] = L"Eventlog";

// Widens byte by byte, so only plain ASCII comes out right. It is used for package file names read
// back from command output.
std::wstring widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// ---- The test class, its devices and INF files ----

std::wstring testFolder()
{
    // CreateDirectoryW fails harmlessly when the folder exists already, so every call returns the
    // same path and the folder survives between tests.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"kwchanges\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// The system INF folder is where install, update and dp_add place their copies, and where
// removeTestPackages deletes them.
std::wstring windowsInf(const std::wstring& name)
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\inf\\" + name;
}

bool writeText(const std::wstring& path, const std::string& text)
{
    // Binary mode keeps the CRLF line ends of the INF text exactly as written, so readText can
    // compare byte for byte with driverInf.
    std::ofstream out(narrow(path), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string readText(const std::wstring& path)
{
    std::ifstream in(narrow(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With details, the INF names the test class's GUID, a provider and a DriverVer date and version,
// which the dp_enum tests expect to see. Without details, it names another class GUID and has no
// provider, which gives the "unknown" lines.
std::string driverInf(bool withVersionDetails)
{
    std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=KeelwatchChangeTests\r\n";
    if (withVersionDetails) {
        text += "ClassGUID={D3A5F0C2-6E1B-4B7A-9C84-2F6E1D0B7A95}\r\nProvider=%Maker%\r\n"
                "DriverVer=05/12/2024,1.2.3.4\r\n";
    } else {
        text += "ClassGUID={00000000-1111-2222-3333-444444444444}\r\n";
    }
    // Both hardware ids that install and the runner test use are listed under one install section.
    // The service line leaves the service name empty.
    text += "\r\n[Manufacturer]\r\n%Maker%=Models,NTamd64\r\n\r\n[Models.NTamd64]\r\n"
            "%Desc%=ChangeInstall,KWCHG\\INSTALLED\r\n%Desc%=ChangeInstall,KWCHG\\RUNNER\r\n\r\n"
            "[ChangeInstall]\r\n\r\n[ChangeInstall.Services]\r\nAddService=,2\r\n\r\n"
            "[Strings]\r\nMaker=\"Keelwatch Tests\"\r\nDesc=\"Keelwatch change test device\"\r\n";
    return text;
}

// Registers a device of the test class (again when it exists) with these hardware ids.
bool addDevice(const wchar_t* instanceId, const std::vector<std::wstring>& hardwareIds)
{
    // The set is built for kClass only to register the device and is destroyed on both outcomes.
    // registerDevice's error text is not used.
    HDEVINFO set = SetupDiCreateDeviceInfoList(&kClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) return false;
    std::wstring error;
    bool ok = registerDevice(set, kClass, instanceId, L"Keelwatch change test",
                             {{SPDRP_HARDWAREID, multiString(hardwareIds)}}, &error);
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

// Every device of the test class: instance id and its hardware ids (null list: none stored).
struct DeviceState {
    std::string instanceId;
    std::vector<std::string> hardwareIds;
};

std::vector<DeviceState> classDevices()
{
    std::vector<DeviceState> devices;
    // Flags 0 includes devices that are not present, so devices that are only registered, like the
    // ones addDevice creates, are listed too.
    HDEVINFO set = SetupDiGetClassDevsW(&kClass, nullptr, nullptr, 0);
    if (set == INVALID_HANDLE_VALUE) return devices;
    SP_DEVINFO_DATA element{};
    element.cbSize = sizeof element;
    for (DWORD n = 0; SetupDiEnumDeviceInfo(set, n, &element); ++n) {
        wchar_t id[MAX_DEVICE_ID_LEN] = L"";
        SetupDiGetDeviceInstanceIdW(set, &element, id, MAX_DEVICE_ID_LEN, nullptr);
        DeviceState device{narrow(id), {}};
        wchar_t** ids = readDeviceIdList(set, &element, SPDRP_HARDWAREID);
        // readDeviceIdList gives null when the property is missing, and the loop's null test turns
        // that into an empty hardwareIds vector.
        for (wchar_t** entry = ids; entry && *entry; ++entry) device.hardwareIds.push_back(narrow(*entry));
        freeIndexArray(ids);
        devices.push_back(device);
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

const DeviceState* findDevice(const std::vector<DeviceState>& devices, const std::wstring& instanceId)
{
    for (const DeviceState& device : devices) {
        // The comparison is case-insensitive. The returned pointer points into the caller's vector
        // and is valid only while that vector lives.
        if (_stricmp(device.instanceId.c_str(), narrow(instanceId).c_str()) == 0) return &device;
    }
    return nullptr;
}

void removeClassDevices()
{
    HDEVINFO set = SetupDiGetClassDevsW(&kClass, nullptr, nullptr, 0);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA element{};
    element.cbSize = sizeof element;
    // Removal failures are ignored, so a device that cannot be removed stays for the next test to
    // see.
    for (DWORD n = 0; SetupDiEnumDeviceInfo(set, n, &element); ++n) SetupDiRemoveDevice(set, &element);
    SetupDiDestroyDeviceInfoList(set);
}

// Runs once for the whole test program. The Class value and the default value are what the
// commands look the class up by ("=KeelwatchChangeTests", classfilter) and what dp_enum shows as
// the class.
class ChangeClass : public ::testing::Environment {
public:
    void SetUp() override
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClassKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // sizeof on the arrays includes the terminating null, which a REG_SZ value stores.
        RegSetValueExW(key, L"Class", 0, REG_SZ, reinterpret_cast<const BYTE*>(kClassName), sizeof kClassName);
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kClassDescription), sizeof kClassDescription);
        RegCloseKey(key);
        // Clears devices left by an earlier run that ended before its teardown.
        removeClassDevices();
    }
    void TearDown() override
    {
        // Devices are removed before the class key tree, while their class still resolves.
        removeClassDevices();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey.c_str());
    }
};

::testing::Environment* const g_changeClass = ::testing::AddGlobalTestEnvironment(new ChangeClass);

// Removes the packages that these tests place in the system's INF folder, directly or through
// install and update (which copy their INF there).
void removeTestPackages()
{
    // oemkw1 and oemkw2 come from the dp_enum tests, oemkwrun from the runner tests, kwchgpkg from
    // dp_add, and kwchange from install and update. Each also has its .pnf file.
    for (const wchar_t* name : {L"oemkw1.inf", L"oemkw2.inf", L"oemkwrun.inf", L"oemkwrun.pnf", L"kwchgpkg.inf",
                                L"kwchgpkg.pnf", L"kwchange.inf", L"kwchange.pnf"}) {
        DeleteFileW(windowsInf(name).c_str());
    }
    // oemkw3.inf is a folder made by the dp_enum test, so it is removed with RemoveDirectoryW.
    RemoveDirectoryW(windowsInf(L"oemkw3.inf").c_str());
}

// Every test starts and ends with the platform's calls, no device of the test class and no test
// package in the INF folder, whatever order the tests run in.
class ConsoleChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        removeClassDevices();
        removeTestPackages();
        // The call tables are reset at the start as well as the end, so a fake left by a test that
        // stopped on a failed ASSERT cannot reach the next test.
        g_consoleChangeCalls = systemConsoleChangeCalls;
        g_consoleCalls = systemConsoleCalls;
        g_classInstaller = systemClassInstaller;
    }
    void TearDown() override
    {
        g_consoleChangeCalls = systemConsoleChangeCalls;
        g_consoleCalls = systemConsoleCalls;
        g_classInstaller = systemClassInstaller;
        removeClassDevices();
        removeTestPackages();
    }
};

// Runs a handler in this process; its output lands in *output.
template <typename Handler>
int run(Handler handler, std::vector<std::wstring> arguments, std::string* output, const wchar_t* machine = nullptr,
        DWORD flags = 0)
{
    // The pointers point into arguments, which is taken by value and lives until the handler
    // returns.
    std::vector<const wchar_t*> texts;
    for (const std::wstring& argument : arguments) texts.push_back(argument.c_str());
    // It stays -1 if captureOutput never runs the lambda.
    int result = -1;
    *output = captureOutput([&] {
        result = handler(L"keelwatch", machine, flags, static_cast<int>(texts.size()), texts.data());
    });
    return result;
}

// ---- reboot ----

struct RebootRecord {
    std::vector<std::string> calls;  // the platform calls in the order they were made
    int shutdownCalls = 0;
    // tokenOpens and accepted steer the fakes, and every other field records what they were called
    // with.
    bool tokenOpens = true;
    bool accepted = true;
    DWORD tokenAccess = 0;
    std::wstring privilege;
    int adjustCalls = 0;
    // The defaults are the opposite of what AsksForAPlannedRestartForAHardwareInstallation expects
    // (disableAll, timeout 99, force, reboot), so a call that never happens, or that passes wrong
    // values, fails the checks.
    BOOL disableAll = TRUE;
    TOKEN_PRIVILEGES privileges{};
    bool machineNull = false, messageNull = false;
    DWORD timeout = 99;
    BOOL force = TRUE, reboot = FALSE;
    DWORD reason = 0;
} g_reboot;

// When tokenOpens is false, it fails without opening anything and leaves *token unwritten.
// Otherwise a real token is opened, but the adjustment below is faked, so the process's privileges
// never change.
BOOL WINAPI fakeOpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    g_reboot.calls.push_back("open token");
    g_reboot.tokenAccess = access;
    if (!g_reboot.tokenOpens) return FALSE;
    return OpenProcessToken(process, access, token);
}

BOOL WINAPI fakeLookupPrivilegeValue(LPCWSTR system, LPCWSTR name, PLUID luid)
{
    g_reboot.calls.push_back("look up privilege");
    g_reboot.privilege = name;
    return LookupPrivilegeValueW(system, name, luid);
}

// Never touches the token. It keeps a copy of the TOKEN_PRIVILEGES structure, which holds one
// privilege entry, and always reports success.
BOOL WINAPI fakeAdjustTokenPrivileges(HANDLE, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD, PTOKEN_PRIVILEGES,
                                      PDWORD)
{
    g_reboot.calls.push_back("adjust privileges");
    ++g_reboot.adjustCalls;
    g_reboot.disableAll = disableAll;
    g_reboot.privileges = *newState;
    return TRUE;
}

// Records the arguments and returns accepted without shutting anything down.
BOOL WINAPI fakeShutdown(LPWSTR machine, LPWSTR message, DWORD timeout, BOOL force, BOOL reboot, DWORD reason)
{
    g_reboot.calls.push_back("shut down");
    ++g_reboot.shutdownCalls;
    g_reboot.machineNull = machine == nullptr;
    g_reboot.messageNull = message == nullptr;
    g_reboot.timeout = timeout;
    g_reboot.force = force;
    g_reboot.reboot = reboot;
    g_reboot.reason = reason;
    return g_reboot.accepted;
}

class Reboot : public ConsoleChanges {
protected:
    void SetUp() override
    {
        ConsoleChanges::SetUp();
        g_reboot = RebootRecord{};
        // All four calls are replaced after the base SetUp has restored the system tables, so none
        // of the real privilege or shutdown calls of the command can run.
        g_consoleChangeCalls.openProcessToken = fakeOpenProcessToken;
        g_consoleChangeCalls.lookupPrivilegeValue = fakeLookupPrivilegeValue;
        g_consoleChangeCalls.adjustTokenPrivileges = fakeAdjustTokenPrivileges;
        g_consoleChangeCalls.initiateShutdown = fakeShutdown;
    }
};

TEST_F(Reboot, AsksForAPlannedRestartForAHardwareInstallation)
{
    std::string output;
    EXPECT_EQ(run(rebootCommand, {}, &output), 0);
    EXPECT_EQ(output, "Restarting the computer.\r\n");

    // The shutdown privilege alone is enabled, the others kept, before the shutdown is asked for.
    EXPECT_EQ(g_reboot.calls,
              (std::vector<std::string>{"open token", "look up privilege", "adjust privileges", "shut down"}));
    EXPECT_EQ(g_reboot.tokenAccess, static_cast<DWORD>(TOKEN_ADJUST_PRIVILEGES));
    EXPECT_EQ(g_reboot.privilege, L"SeShutdownPrivilege");
    ASSERT_EQ(g_reboot.adjustCalls, 1);
    EXPECT_FALSE(g_reboot.disableAll);
    EXPECT_EQ(g_reboot.privileges.PrivilegeCount, 1u);
    LUID shutdown{};
    // The expected LUID comes from the real lookup. LUID has no operator==, so its two halves are
    // compared one by one.
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &shutdown));
    EXPECT_EQ(g_reboot.privileges.Privileges[0].Luid.LowPart, shutdown.LowPart);
    EXPECT_EQ(g_reboot.privileges.Privileges[0].Luid.HighPart, shutdown.HighPart);
    EXPECT_EQ(g_reboot.privileges.Privileges[0].Attributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));

    ASSERT_EQ(g_reboot.shutdownCalls, 1);
    EXPECT_TRUE(g_reboot.machineNull);
    EXPECT_TRUE(g_reboot.messageNull);
    EXPECT_EQ(g_reboot.timeout, 0u);
    EXPECT_FALSE(g_reboot.force);
    EXPECT_TRUE(g_reboot.reboot);
    EXPECT_EQ(g_reboot.reason, 0x80010002u);
}

TEST_F(Reboot, ResultIsTheShutdownRequestsEvenWithoutThePrivilege)
{
    struct Case {
        bool tokenOpens, accepted;
        int result, adjustCalls;
    };
    // Each row is {tokenOpens, accepted, result, adjustCalls}. The shutdown is asked for even when
    // the token cannot be opened, and the result is 2 only when the shutdown is refused. For
    // example, {false, true, 0, 0} has no adjustment but an accepted shutdown, so it gives 0.
    for (Case c : {Case{true, false, 2, 1}, Case{false, true, 0, 0}, Case{false, false, 2, 0}}) {
        // The record is reset at each row, because the counters are checked as absolute values.
        g_reboot = RebootRecord{};
        g_reboot.tokenOpens = c.tokenOpens;
        g_reboot.accepted = c.accepted;
        std::string output;
        EXPECT_EQ(run(rebootCommand, {}, &output), c.result) << c.tokenOpens << c.accepted;
        EXPECT_EQ(output, "Restarting the computer.\r\n");
        EXPECT_EQ(g_reboot.shutdownCalls, 1);
        EXPECT_EQ(g_reboot.adjustCalls, c.adjustCalls);
    }
}

TEST_F(Reboot, AMachineNameIsAUsageErrorAndRequestsNothing)
{
    std::string output;
    // A machine name gives a usage error (3) before any output and before any platform call.
    EXPECT_EQ(run(rebootCommand, {}, &output, L"\\\\far"), 3);
    EXPECT_EQ(output, "");
    EXPECT_EQ(g_reboot.shutdownCalls, 0);
}

// ---- rescan ----

struct RescanRecord {
    // The three flags make the matching fakes fail. The other fields record handles and arguments
    // so the test can check which machine each call was aimed at.
    bool connects = true, locates = true, reenumerates = true;
    std::wstring connectedTo;
    int disconnects = 0;
    HMACHINE locateMachine = nullptr, reenumerateMachine = nullptr, disconnected = nullptr;
    bool rootAsked = false;
    DEVINST reenumerated = 0;
} g_rescan;

// The fakes hand out these values, and the test only compares them against what later calls
// receive. Neither is ever used as a real handle or node.
HMACHINE const kFarMachine = reinterpret_cast<HMACHINE>(0x5150);
const DEVINST kRoot = 0x77;

CONFIGRET WINAPI fakeConnect(PCWSTR name, PHMACHINE machine)
{
    g_rescan.connectedTo = name;
    // On failure *machine is left unwritten, and the command must then neither locate nor
    // disconnect.
    if (!g_rescan.connects) return CR_MACHINE_UNAVAILABLE;
    *machine = kFarMachine;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeDisconnect(HMACHINE machine)
{
    ++g_rescan.disconnects;
    g_rescan.disconnected = machine;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeLocate(PDEVINST device, DEVINSTID_W id, ULONG flags, HMACHINE machine)
{
    // True only for a null device id with normal flags. This is how the root of the device tree is
    // located.
    g_rescan.rootAsked = id == nullptr && flags == CM_LOCATE_DEVNODE_NORMAL;
    g_rescan.locateMachine = machine;
    if (!g_rescan.locates) return CR_NO_SUCH_DEVNODE;
    *device = kRoot;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeReenumerate(DEVINST device, ULONG, HMACHINE machine)
{
    g_rescan.reenumerated = device;
    g_rescan.reenumerateMachine = machine;
    return g_rescan.reenumerates ? CR_SUCCESS : CR_FAILURE;
}

struct RescanCase {
    const char* name;
    const wchar_t* machine;
    bool connects, locates, reenumerates;
    int result;
    const char* output;
};

// Lets gtest print a failing row by its name rather than as raw bytes.
void PrintTo(const RescanCase& c, std::ostream* os)
{
    *os << c.name;
}

class Rescan : public ConsoleChanges, public ::testing::WithParamInterface<RescanCase> {};

TEST_P(Rescan, ReenumeratesTheRootOfTheDeviceTree)
{
    const RescanCase& c = GetParam();
    g_rescan = RescanRecord{};
    g_rescan.connects = c.connects;
    g_rescan.locates = c.locates;
    g_rescan.reenumerates = c.reenumerates;
    g_consoleChangeCalls.connectMachine = fakeConnect;
    g_consoleChangeCalls.disconnectMachine = fakeDisconnect;
    g_consoleChangeCalls.locateDevNode = fakeLocate;
    g_consoleChangeCalls.reenumerateDevNode = fakeReenumerate;

    std::string output;
    EXPECT_EQ(run(rescanCommand, {}, &output, c.machine), c.result);
    EXPECT_EQ(output, c.output);

    // Remote rows must pass the connected handle to locate and reenumerate. Local rows must pass
    // null.
    HMACHINE expected = c.machine ? kFarMachine : nullptr;
    if (c.machine) {
        EXPECT_EQ(g_rescan.connectedTo, c.machine);
        // Disconnect happens exactly once whenever a connection was made, also when locating or
        // reenumerating fails afterwards.
        EXPECT_EQ(g_rescan.disconnects, c.connects ? 1 : 0);
        if (c.connects) {
            EXPECT_EQ(g_rescan.disconnected, kFarMachine);
        }
    } else {
        EXPECT_EQ(g_rescan.connectedTo, L"");
        EXPECT_EQ(g_rescan.disconnects, 0);
    }
    // Locating is tried whenever the connection succeeded, and reenumeration only after the root
    // was found.
    if (c.connects) {
        EXPECT_TRUE(g_rescan.rootAsked);
        EXPECT_EQ(g_rescan.locateMachine, expected);
    }
    if (c.connects && c.locates) {
        EXPECT_EQ(g_rescan.reenumerated, kRoot);
        EXPECT_EQ(g_rescan.reenumerateMachine, expected);
    }
}

// For example, ReenumerationFails prints the scanning line but not the completion line and gives
// 2, while the rows that fail earlier print nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rescan,
    ::testing::Values(
        RescanCase{"Local", nullptr, true, true, true, 0, "Scanning for new hardware.\r\nScanning completed.\r\n"},
        RescanCase{"Remote", L"\\\\far", true, true, true, 0,
                   "Scanning for new hardware on the remote computer.\r\nScanning completed.\r\n"},
        RescanCase{"NoConnection", L"\\\\far", false, true, true, 2, ""},
        RescanCase{"RootNotFound", nullptr, true, false, true, 2, ""},
        RescanCase{"RootNotFoundRemote", L"\\\\far", true, false, true, 2, ""},
        RescanCase{"ReenumerationFails", nullptr, true, true, false, 2, "Scanning for new hardware.\r\n"}),
    [](const ::testing::TestParamInfo<RescanCase>& info) { return std::string(info.param.name); });

// ---- remove ----

const wchar_t kRemoveA[] = L"ROOT\\KWCHG_REMOVE\\0000";
// Both devices carry KWCHG\REMOVE, but only kRemoveB carries KWCHG\SECOND, so that id matches
// kRemoveB alone.
const wchar_t kRemoveB[] = L"ROOT\\KWCHG_REMOVE\\0001";

struct RemoveRecord {
    int calls = 0;
    // profile starts at 99 so that a HwProfile never written stays visible. The other fields keep
    // the values of the last call.
    DWORD headerSize = 0, installFunction = 0, scope = 0, profile = 99, recordSize = 0;
    std::wstring current;       // the device whose removal parameters were set last
    std::wstring rebootDevice;  // reports DI_NEEDREBOOT after its removal
    std::wstring refusedDevice; // its removal parameters are refused
} g_remove;

// Wine refuses every class-install parameter; the class installer itself removes the device.
BOOL WINAPI acceptRemovalParams(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_CLASSINSTALL_HEADER header, DWORD size)
{
    ++g_remove.calls;
    wchar_t id[MAX_DEVICE_ID_LEN] = L"";
    SetupDiGetDeviceInstanceIdW(set, element, id, MAX_DEVICE_ID_LEN, nullptr);
    g_remove.current = id;
    // The header is the first member of SP_REMOVEDEVICE_PARAMS, so the same pointer reaches Scope
    // and HwProfile.
    const SP_REMOVEDEVICE_PARAMS* params = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(header);
    g_remove.headerSize = header->cbSize;
    g_remove.installFunction = header->InstallFunction;
    g_remove.scope = params->Scope;
    g_remove.profile = params->HwProfile;
    g_remove.recordSize = size;
    // Accepts the parameters of every device except refusedDevice. When refusedDevice is empty, no
    // device id matches and every device is accepted.
    return lstrcmpiW(id, g_remove.refusedDevice.c_str()) != 0;
}

// The install parameters after a removal; the device named by rebootDevice asks for a reboot.
BOOL WINAPI installParamsWithReboot(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W params)
{
    // Depends on the command asking for install parameters right after setting the removal
    // parameters of the same device, since current holds the device set last.
    params->Flags = lstrcmpiW(g_remove.current.c_str(), g_remove.rebootDevice.c_str()) == 0 ? DI_NEEDREBOOT : 0;
    return TRUE;
}

// The output of a command over several devices: their lines in any order, then the summary.
void expectDeviceLinesThenSummary(const std::string& output, const std::set<std::string>& deviceLines,
                                  const std::string& summary)
{
    // The device lines are compared as a set because the enumeration order is not fixed. The
    // summary must be the single last line, and the size check rules out extra or missing lines.
    std::vector<std::string> got = lines(output);
    ASSERT_EQ(got.size(), deviceLines.size() + 1) << output;
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end() - 1), deviceLines);
    EXPECT_EQ(got.back(), summary);
}

class Remove : public ConsoleChanges {
protected:
    void SetUp() override
    {
        ConsoleChanges::SetUp();
        g_remove = RemoveRecord{};
        ASSERT_TRUE(addDevice(kRemoveA, {L"KWCHG\\REMOVE"}));
        ASSERT_TRUE(addDevice(kRemoveB, {L"KWCHG\\REMOVE", L"KWCHG\\SECOND"}));
    }
};

TEST_F(Remove, RemovesEveryMatchedDeviceThroughTheClassInstaller)
{
    g_classInstaller.setClassInstallParams = acceptRemovalParams;
    std::string output;
    // The "=" argument names the class and the lowercase id still matches, so both devices are
    // removed. g_remove then holds the parameters of whichever device came second.
    EXPECT_EQ(run(removeCommand, {L"=KeelwatchChangeTests", L"kwchg\\remove"}, &output), 0);
    expectDeviceLinesThenSummary(output, {padded(kRemoveA) + "Removed", padded(kRemoveB) + "Removed"},
                                 "2 device(s) removed.");

    EXPECT_EQ(g_remove.calls, 2);
    EXPECT_EQ(g_remove.headerSize, sizeof(SP_CLASSINSTALL_HEADER));
    EXPECT_EQ(g_remove.installFunction, static_cast<DWORD>(DIF_REMOVE));
    EXPECT_EQ(g_remove.scope, static_cast<DWORD>(DI_REMOVEDEVICE_GLOBAL));
    EXPECT_EQ(g_remove.profile, 0u);
    EXPECT_EQ(g_remove.recordSize, sizeof(SP_REMOVEDEVICE_PARAMS));
    EXPECT_TRUE(classDevices().empty());
}

TEST_F(Remove, ADeviceThatNeedsARebootMakesTheResultOne)
{
    g_classInstaller.setClassInstallParams = acceptRemovalParams;
    g_classInstaller.getDeviceInstallParams = installParamsWithReboot;
    g_remove.rebootDevice = kRemoveB;
    std::string output;
    // One device needing a reboot makes the whole command return 1 and switches the summary to the
    // restart text.
    EXPECT_EQ(run(removeCommand, {L"@ROOT\\KWCHG_REMOVE\\0000", L"@ROOT\\KWCHG_REMOVE\\0001"}, &output), 1);
    expectDeviceLinesThenSummary(output, {padded(kRemoveA) + "Removed", padded(kRemoveB) + "Removed on reboot"},
                                 "2 device(s) removed. Restart the computer to complete the removal.");
}

// A device whose removal fails is shown and not counted. Beside a removed device the summary
// counts that one; alone, it leaves no summary and the command fails.
TEST_F(Remove, AFailedRemovalIsShownAndNotCounted)
{
    // The platform's own parameter call, which Wine refuses.
    std::string output;
    // Without the fake, the platform refuses the parameters. The only matched device fails, so the
    // result is 2 with no summary and the device remains.
    EXPECT_EQ(run(removeCommand, {L"KWCHG\\SECOND"}, &output), 2);
    EXPECT_EQ(output, padded(kRemoveB) + "Remove failed\r\n");
    EXPECT_NE(findDevice(classDevices(), kRemoveB), nullptr);

    g_classInstaller.setClassInstallParams = acceptRemovalParams;
    g_remove.refusedDevice = kRemoveB;
    // With kRemoveB refused, kRemoveA is still removed. The summary counts 1 and the result is 0,
    // as shown by the output's device lines.
    EXPECT_EQ(run(removeCommand, {L"@ROOT\\KWCHG_REMOVE\\0000", L"@ROOT\\KWCHG_REMOVE\\0001"}, &output), 0);
    expectDeviceLinesThenSummary(output, {padded(kRemoveA) + "Removed", padded(kRemoveB) + "Remove failed"},
                                 "1 device(s) removed.");
    EXPECT_EQ(output.substr(output.size() - 2), "\r\n");
    EXPECT_EQ(findDevice(classDevices(), kRemoveA), nullptr);
    EXPECT_NE(findDevice(classDevices(), kRemoveB), nullptr);
}

TEST_F(Remove, UsageErrorsAndNoMatch)
{
    std::string output;
    // An empty argument list and a machine name are usage errors with no output. A pattern that
    // matches nothing is not an error: it gives 0 and the none message, and both devices remain.
    EXPECT_EQ(run(removeCommand, {}, &output), 3);
    EXPECT_EQ(output, "");
    EXPECT_EQ(run(removeCommand, {L"KWCHG\\REMOVE"}, &output, L"\\\\far"), 3);
    EXPECT_EQ(output, "");
    EXPECT_EQ(run(removeCommand, {L"KWCHG\\NO_SUCH_DEVICE"}, &output), 0);
    EXPECT_EQ(output, "No devices were removed.\r\n");
    EXPECT_EQ(classDevices().size(), 2u);
}

// ---- sethwid ----

const wchar_t kRootA[] = L"ROOT\\KWCHG_ROOT\\0000";
const wchar_t kRootB[] = L"ROOT\\KWCHG_ROOT\\0001";
// This one sits under a different enumerator path, so statusByInstanceId leaves DN_ROOT_ENUMERATED
// off for it.
const wchar_t kNotRoot[] = L"ROOT\\KWCHG_BUS\\0000";

// The node status that Wine leaves unwritten: devices under ROOT\KWCHG_ROOT are root-enumerated.
CONFIGRET WINAPI statusByInstanceId(PULONG status, PULONG problem, DEVINST device, ULONG, HMACHINE)
{
    // A node whose id cannot be read counts as missing. The 16 characters compared are exactly the
    // length of "ROOT\KWCHG_ROOT\", and every node is reported as started with no problem.
    wchar_t id[MAX_DEVICE_ID_LEN] = L"";
    if (CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return CR_NO_SUCH_DEVINST;
    *status = DN_STARTED | (_wcsnicmp(id, L"ROOT\\KWCHG_ROOT\\", 16) == 0 ? DN_ROOT_ENUMERATED : 0);
    *problem = 0;
    return CR_SUCCESS;
}

class SetHardwareIds : public ConsoleChanges {
protected:
    void SetUp() override
    {
        ConsoleChanges::SetUp();
        // The status call is replaced before the devices are added. kRootA and kRootB are
        // root-enumerated, and kNotRoot shares the KWCHG\A id with them.
        g_consoleCalls.getDevNodeStatus = statusByInstanceId;
        ASSERT_TRUE(addDevice(kRootA, {L"KWCHG\\A", L"KWCHG\\B"}));
        ASSERT_TRUE(addDevice(kRootB, {L"KWCHG\\A"}));
        ASSERT_TRUE(addDevice(kNotRoot, {L"KWCHG\\A", L"KWCHG\\C"}));
    }

    static std::vector<std::string> idsOf(const wchar_t* instanceId)
    {
        std::vector<DeviceState> devices = classDevices();
        const DeviceState* device = findDevice(devices, instanceId);
        // "(device gone)" keeps a removed device apart from one with an empty id list. The vector
        // is copied before devices ends.
        return device ? device->hardwareIds : std::vector<std::string>{"(device gone)"};
    }
};

TEST_F(SetHardwareIds, WritesTheEditedListOfEachRootEnumeratedDevice)
{
    std::string output;
    // ":=" ends the device arguments and starts the edits. Starting from {KWCHG\A, KWCHG\B}, the
    // expectations show X and Y placed first and kwchg\a moved to the end with its new case, which
    // replaces the old KWCHG\A.
    EXPECT_EQ(run(sethwidCommand, {L"@ROOT\\KWCHG_ROOT\\0000", L":=", L"+KWCHG\\X", L"KWCHG\\Y", L"-kwchg\\a"}, &output),
              0);
    EXPECT_EQ(output, padded(kRootA) + "KWCHG\\X,KWCHG\\Y,KWCHG\\B,kwchg\\a\r\nHardware ids of 1 device(s) changed.\r\n");
    EXPECT_EQ(idsOf(kRootA), (std::vector<std::string>{"KWCHG\\X", "KWCHG\\Y", "KWCHG\\B", "kwchg\\a"}));
    EXPECT_EQ(idsOf(kRootB), (std::vector<std::string>{"KWCHG\\A"}));
}

TEST_F(SetHardwareIds, DevicesThatAreNotRootEnumeratedAreSkippedAndCounted)
{
    std::string output;
    // "=" replaces the whole list. All three devices match KWCHG\A, but the one that is not
    // root-enumerated gets a skip line, is counted separately in the summary, and keeps its ids.
    EXPECT_EQ(run(sethwidCommand, {L"KWCHG\\A", L":=", L"=KWCHG\\NEW"}, &output), 0);
    expectDeviceLinesThenSummary(output,
                                 {padded(kRootA) + "KWCHG\\NEW", padded(kRootB) + "KWCHG\\NEW",
                                  padded(kNotRoot) + "not root-enumerated, hardware ids left as they were"},
                                 "1 device(s) skipped (not root-enumerated); hardware ids of 2 device(s) changed.");
    EXPECT_EQ(idsOf(kNotRoot), (std::vector<std::string>{"KWCHG\\A", "KWCHG\\C"}));
}

TEST_F(SetHardwareIds, AnEmptyIdStopsBeforeAnythingIsWritten)
{
    std::string output;
    // "!" with no id is a usage error even after a valid edit. The whole edit list is checked
    // before any device is written, so kRootA keeps its ids.
    EXPECT_EQ(run(sethwidCommand, {L"@ROOT\\KWCHG_ROOT\\0000", L":=", L"+KWCHG\\X", L"!"}, &output), 3);
    EXPECT_EQ(output, "");
    EXPECT_EQ(idsOf(kRootA), (std::vector<std::string>{"KWCHG\\A", "KWCHG\\B"}));
}

TEST_F(SetHardwareIds, RemovingTheLastIdDeletesTheProperty)
{
    std::string output;
    EXPECT_EQ(run(sethwidCommand, {L"@ROOT\\KWCHG_ROOT\\0001", L":=", L"!KWCHG\\A"}, &output), 0);
    // The device line shows the empty list as nothing after the padded id. The property is gone
    // afterwards, so the next run starts from an empty list.
    EXPECT_EQ(output, padded(kRootB) + "\r\nHardware ids of 1 device(s) changed.\r\n");
    EXPECT_EQ(idsOf(kRootB), std::vector<std::string>{});

    // A device without the property starts from an empty list.
    EXPECT_EQ(run(sethwidCommand, {L"@ROOT\\KWCHG_ROOT\\0001", L":=", L"KWCHG\\Z"}, &output), 0);
    EXPECT_EQ(output, padded(kRootB) + "KWCHG\\Z\r\nHardware ids of 1 device(s) changed.\r\n");
    EXPECT_EQ(idsOf(kRootB), std::vector<std::string>{"KWCHG\\Z"});
}

int g_propertyWrites = 0;

// Counts every write attempt and refuses each one with ERROR_ACCESS_DENIED.
BOOL WINAPI refusePropertyWrite(HDEVINFO, PSP_DEVINFO_DATA, DWORD, const BYTE*, DWORD)
{
    ++g_propertyWrites;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// A refused write ends the command with 2 at the first device: no line, no summary.
TEST_F(SetHardwareIds, ARefusedWriteFailsTheCommand)
{
    g_propertyWrites = 0;
    g_consoleChangeCalls.setDeviceRegistryProperty = refusePropertyWrite;
    std::string output;
    // The wildcard matches both root devices. The first refused write ends the command, so exactly
    // one write is attempted and neither device changes.
    EXPECT_EQ(run(sethwidCommand, {L"@ROOT\\KWCHG_ROOT\\*", L":=", L"+KWCHG\\X"}, &output), 2);
    EXPECT_EQ(output, "");
    EXPECT_EQ(g_propertyWrites, 1);
    EXPECT_EQ(idsOf(kRootA), (std::vector<std::string>{"KWCHG\\A", "KWCHG\\B"}));
    EXPECT_EQ(idsOf(kRootB), (std::vector<std::string>{"KWCHG\\A"}));
}

// Hardware ids stored as anything but a list are not read as one, and are never replaced.
TEST_F(SetHardwareIds, IdsThatAreNoListAreLeftAlone)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(L"System\\CurrentControlSet\\Enum\\") + kRootA).c_str(), 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    DWORD number = 0x00410042;
    // The explicit terminator makes the stored REG_SZ size include it.
    const std::wstring text = std::wstring(L"KWCHG\\A") + L'\0';
    struct Case {
        DWORD type;
        const BYTE* data;
        DWORD size;
    };
    for (Case c : {Case{REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number},
                   Case{REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(wchar_t))}}) {
        ASSERT_EQ(RegSetValueExW(key, L"HardwareID", 0, c.type, c.data, c.size), ERROR_SUCCESS);
        std::string output;
        EXPECT_EQ(run(sethwidCommand, {L"@ROOT\\KWCHG_ROOT\\0000", L":=", L"+KWCHG\\X"}, &output), 2) << c.type;
        EXPECT_EQ(output, "");
        DWORD type = 0;
        // 64 bytes holds both cases, and the comparison below checks the stored type, size and
        // bytes unchanged.
        BYTE stored[64];
        DWORD size = sizeof stored;
        ASSERT_EQ(RegQueryValueExW(key, L"HardwareID", nullptr, &type, stored, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), size),
                  std::string(reinterpret_cast<const char*>(c.data), c.size));
        // The listings show no hardware ids for it.
        EXPECT_EQ(idsOf(kRootA), std::vector<std::string>{});
    }
    RegCloseKey(key);
}

TEST_F(SetHardwareIds, UsageErrorsAndNoMatch)
{
    std::string output;
    // The rows are: no device before ":=", no edits after it, no ":=" at all, and no arguments.
    // Each is a usage error with no output.
    for (std::vector<std::wstring> arguments : std::vector<std::vector<std::wstring>>{
             {L":=", L"x"}, {L"KWCHG\\A", L":="}, {L"KWCHG\\A", L"x"}, {}}) {
        EXPECT_EQ(run(sethwidCommand, arguments, &output), 3) << arguments.size();
        EXPECT_EQ(output, "");
    }
    // A device pattern that matches nothing gives 0 and the none message.
    EXPECT_EQ(run(sethwidCommand, {L"KWCHG\\NO_SUCH_ID", L":=", L"x"}, &output), 0);
    EXPECT_EQ(output, "No hardware ids were changed.\r\n");
}

// ---- classfilter ----

// The class key's filter value as its entries; "(none)" when the value does not exist.
std::vector<std::string> classValue(const wchar_t* valueName)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {"(no key)"};
    wchar_t data[1024];
    DWORD type = 0;
    // At most 2044 bytes of the 2048-byte buffer are asked for. A longer value fails the query and
    // shows as "(none)".
    DWORD size = sizeof data - 2 * sizeof(wchar_t);
    LONG result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return {"(none)"};
    std::vector<std::string> entries{type == REG_MULTI_SZ ? "" : "(not a multi-string)"};
    entries.clear();
    // Takes every stored character, including the NULs between entries.
    std::wstring all(data, size / sizeof(wchar_t));
    // Stored as entries with their NULs and one more NUL at the end.
    if (all.empty() || all.back() != L'\0') return {"(badly ended)"};
    // Reading stops at the first empty entry, so anything stored after an empty string is not
    // returned.
    for (size_t start = 0; start < all.size() && all[start] != L'\0';) {
        size_t end = all.find(L'\0', start);
        entries.push_back(narrow(all.substr(start, end - start)));
        start = end + 1;
    }
    // A well-ended list has NULs in its last two characters. For example, "A\0\0" passes, while
    // "A\0" reads as {"A"} and gets the marker appended.
    if (all.size() < 2 || all[all.size() - 2] != L'\0') entries.push_back("(no closing empty string)");
    return entries;
}

void deleteClassValues()
{
    HKEY key;
    // Missing values are not an error here. It runs before and after each classfilter test.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassKey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"UpperFilters");
        RegDeleteValueW(key, L"LowerFilters");
        RegCloseKey(key);
    }
}

struct FilterStep {
    std::vector<std::wstring> arguments;  // after the class name
    int result;
    std::string output;
    std::vector<std::string> upper;  // the value after the step
};

class ClassFilter : public ConsoleChanges {
protected:
    void SetUp() override
    {
        ConsoleChanges::SetUp();
        deleteClassValues();
    }
    void TearDown() override
    {
        deleteClassValues();
        ConsoleChanges::TearDown();
    }

    void runSteps(const std::vector<FilterStep>& steps)
    {
        // Each step runs with the class name put first and with the state left by the step before,
        // so a failing step can also break the steps that follow.
        for (size_t n = 0; n < steps.size(); ++n) {
            std::vector<std::wstring> arguments{kClassName};
            arguments.insert(arguments.end(), steps[n].arguments.begin(), steps[n].arguments.end());
            std::string output;
            EXPECT_EQ(run(classfilterCommand, arguments, &output), steps[n].result) << "step " << n;
            EXPECT_EQ(output, steps[n].output) << "step " << n;
            EXPECT_EQ(classValue(L"UpperFilters"), steps[n].upper) << "step " << n;
        }
    }
};

const char kChanged[] = "Class filters changed. Restart the devices of the class for the change to take effect.\r\n";

TEST_F(ClassFilter, ShowsAddsFindsAndDeletesThroughTheClassKey)
{
    // A step that only shows the list or finds an entry gives 0 and "Class filters:" with the
    // entries. A step that changes the list gives 1 and kChanged. Names keep the case they were
    // given, and RpcSs and rpcss end up as separate entries. Removing the last entry deletes the
    // value, which reads as "(none)".
    runSteps({
        {{L"upper"}, 0, "Class filters:\r\n", {"(none)"}},
        {{L"upper", L"+PlugPlay", L"+rpcss"}, 1, std::string(kChanged) + "    PlugPlay\r\n    rpcss\r\n", {"PlugPlay", "rpcss"}},
        {{L"UPPER"}, 0, "Class filters:\r\n    PlugPlay\r\n    rpcss\r\n", {"PlugPlay", "rpcss"}},
        // Finding only: the list is shown as it is.
        {{L"upper", L"@RPCSS"}, 0, "Class filters:\r\n    PlugPlay\r\n    rpcss\r\n", {"PlugPlay", "rpcss"}},
        {{L"upper", L"@plugplay", L"+Eventlog"}, 1, std::string(kChanged) + "    PlugPlay\r\n    Eventlog\r\n    rpcss\r\n",
         {"PlugPlay", "Eventlog", "rpcss"}},
        {{L"upper", L"!Eventlog", L"-RpcSs"}, 1, std::string(kChanged) + "    PlugPlay\r\n    RpcSs\r\n    rpcss\r\n",
         {"PlugPlay", "RpcSs", "rpcss"}},
        {{L"upper", L"!rpcss", L"=!rpcss", L"=!plugplay"}, 1, kChanged, {"(none)"}},
    });
    EXPECT_EQ(classValue(L"LowerFilters"), std::vector<std::string>{"(none)"});
}

TEST_F(ClassFilter, AFailingEditLeavesTheValueAsItWas)
{
    // After the first step, each edit fails as a whole and UpperFilters stays {PlugPlay}. An
    // unknown service and the removal of an absent name give 2, while an empty name, the unknown
    // "*" operator and the "middle" type give 3.
    runSteps({
        {{L"upper", L"+PlugPlay"}, 1, std::string(kChanged) + "    PlugPlay\r\n", {"PlugPlay"}},
        {{L"upper", L"+RpcSs", L"+KeelwatchNoSuchService"}, 2, "", {"PlugPlay"}},
        {{L"upper", L"!PlugPlay", L"@RpcSs"}, 2, "", {"PlugPlay"}},
        {{L"upper", L"!RpcSs"}, 2, "", {"PlugPlay"}},
        {{L"upper", L"!PlugPlay", L"+"}, 3, "", {"PlugPlay"}},
        {{L"upper", L"!PlugPlay", L"*RpcSs"}, 3, "", {"PlugPlay"}},
        {{L"middle", L"+RpcSs"}, 3, "", {"PlugPlay"}},
    });
}

TEST_F(ClassFilter, LowerFiltersAreTheirOwnValue)
{
    std::string output;
    EXPECT_EQ(run(classfilterCommand, {kClassName, L"Lower", L"-Eventlog"}, &output), 1);
    EXPECT_EQ(output, std::string(kChanged) + "    Eventlog\r\n");
    EXPECT_EQ(classValue(L"LowerFilters"), std::vector<std::string>{"Eventlog"});
    EXPECT_EQ(classValue(L"UpperFilters"), std::vector<std::string>{"(none)"});
}

std::vector<REGSAM> g_classKeyAccess;

HKEY WINAPI recordClassKeyAccess(const GUID* guid, REGSAM access, DWORD flags, PCWSTR machine, PVOID reserved)
{
    // Keeps the requested access in call order and then opens the key for real, so the command
    // works as usual.
    g_classKeyAccess.push_back(access);
    return SetupDiOpenClassRegKeyExW(guid, access, flags, machine, reserved);
}

// The class key is opened for writing only by a command that has edits.
TEST_F(ClassFilter, TheKeyIsOpenedForWritingOnlyToEdit)
{
    g_classKeyAccess.clear();
    g_consoleChangeCalls.openClassRegKey = recordClassKeyAccess;
    runSteps({
        {{L"upper"}, 0, "Class filters:\r\n", {"(none)"}},
        {{L"upper", L"+PlugPlay"}, 1, std::string(kChanged) + "    PlugPlay\r\n", {"PlugPlay"}},
        {{L"upper"}, 0, "Class filters:\r\n    PlugPlay\r\n", {"PlugPlay"}},
        {{L"upper", L"@PlugPlay"}, 0, "Class filters:\r\n    PlugPlay\r\n", {"PlugPlay"}},
    });
    // The "@PlugPlay" step only finds an entry, yet it opens the key for reading and writing like
    // the "+PlugPlay" step. Only the steps without edit arguments open it read-only.
    EXPECT_EQ(g_classKeyAccess, (std::vector<REGSAM>{KEY_READ, KEY_READ | KEY_WRITE, KEY_READ, KEY_READ | KEY_WRITE}));
}

// A filter value that is no list (a number that would read as "BA", a text too long for the
// reader) shows as no list and is never replaced by an edit.
TEST_F(ClassFilter, AValueThatIsNoListIsShownAsNoneAndNotReplaced)
{
    DWORD number = 0x00410042;
    // 5000 characters is more than readRegistryTextList's first 8192-byte buffer, so this case
    // also takes the buffer-regrowing path before the type is rejected.
    const std::wstring longText = std::wstring(5000, L'x') + L'\0';
    const std::wstring shortText = std::wstring(L"PlugPlay") + L'\0';
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)},
        {"long text", REG_SZ, std::string(reinterpret_cast<const char*>(longText.data()), longText.size() * 2)},
        {"text", REG_SZ, std::string(reinterpret_cast<const char*>(shortText.data()), shortText.size() * 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassKey.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        RegSetValueExW(key, L"UpperFilters", 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                       static_cast<DWORD>(c.bytes.size()));

        std::string output;
        EXPECT_EQ(run(classfilterCommand, {kClassName, L"upper"}, &output), 0);
        EXPECT_EQ(output, "Class filters:\r\n");
        // Every kind of edit, including the find-only "@BA", fails with 2 and no output when the
        // value is not a list.
        for (std::vector<std::wstring> edit : {std::vector<std::wstring>{L"+PlugPlay"}, {L"!PlugPlay"}, {L"@BA"}}) {
            edit.insert(edit.begin(), {kClassName, L"upper"});
            EXPECT_EQ(run(classfilterCommand, edit, &output), 2) << narrow(edit[2]);
            EXPECT_EQ(output, "");
        }

        // The buffer is 16 bytes larger than what was stored, so a value grown by an edit would
        // show as a size difference.
        std::string stored(c.bytes.size() + 16, '\0');
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(stored.size());
        EXPECT_EQ(RegQueryValueExW(key, L"UpperFilters", nullptr, &type, reinterpret_cast<BYTE*>(&stored[0]), &size),
                  ERROR_SUCCESS);
        stored.resize(size);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(stored, c.bytes);
        RegCloseKey(key);
    }
}

TEST_F(ClassFilter, UsageErrorsAndUnknownClasses)
{
    struct Case {
        std::vector<std::wstring> arguments;
        int result;
    };
    // An empty class name is a usage error, and so is a known class with a bad filter type. An
    // unknown class gives 2 even with a bad type, so the class is looked up before the type is
    // checked.
    for (const Case& c : std::vector<Case>{{{}, 3},
                                           {{kClassName}, 3},
                                           {{L"", L"upper"}, 3},
                                           {{kClassName, L"sideways"}, 3},
                                           {{L"KeelwatchNoSuchClass", L"upper"}, 2},
                                           {{L"KeelwatchNoSuchClass", L"sideways"}, 2}}) {
        std::string output;
        EXPECT_EQ(run(classfilterCommand, c.arguments, &output), c.result) << c.arguments.size();
        EXPECT_EQ(output, "");
    }
}

// ---- install, update, updateni ----

struct UpdateRecord {
    int calls = 0;
    std::wstring hardwareId, infPath;
    DWORD flags = 0;
    bool parentNull = false;
    // succeed and askReboot steer fakeUpdateDriver. hideNewdev and hideMode make updateFunctions
    // return null for the matching function name.
    bool succeed = true, askReboot = false;
    std::vector<BOOL> modeCalls;  // arguments of SetupSetNonInteractiveMode
    BOOL mode = FALSE;            // the mode that the fake keeps
    std::vector<BOOL> modeDuringUpdate;
    bool hideNewdev = false, hideMode = false;
} g_update;

BOOL WINAPI fakeUpdateDriver(HWND parent, LPCWSTR hardwareId, LPCWSTR infPath, DWORD flags, PBOOL reboot)
{
    ++g_update.calls;
    g_update.parentNull = parent == nullptr;
    g_update.hardwareId = hardwareId;
    g_update.infPath = infPath;
    g_update.flags = flags;
    // Records the non-interactive mode in force at each update, so the test can see that updateni
    // sets it before the update and not after.
    g_update.modeDuringUpdate.push_back(g_update.mode);
    if (reboot) *reboot = g_update.askReboot;
    return g_update.succeed;
}

BOOL WINAPI fakeSetNonInteractiveMode(BOOL nonInteractive)
{
    g_update.modeCalls.push_back(nonInteractive);
    BOOL previous = g_update.mode;
    g_update.mode = nonInteractive;
    // Returns the mode before the change, the way the replaced function reports it.
    return previous;
}

template <typename Function> FARPROC asProc(Function function)
{
    // The cast through void(*)() turns a function pointer of any signature into the FARPROC that
    // GetProcAddress returns.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

FARPROC WINAPI updateFunctions(HMODULE module, LPCSTR name)
{
    // Only these two names are replaced. Every other lookup reaches the real GetProcAddress.
    if (strcmp(name, "UpdateDriverForPlugAndPlayDevicesW") == 0) {
        return g_update.hideNewdev ? nullptr : asProc(fakeUpdateDriver);
    }
    if (strcmp(name, "SetupSetNonInteractiveMode") == 0) {
        return g_update.hideMode ? nullptr : asProc(fakeSetNonInteractiveMode);
    }
    return GetProcAddress(module, name);
}

// The INF class as a platform might tell it for any path, a folder or a device too (Wine tells
// none for them): the test class. The paths asked about, in order.
std::vector<std::wstring> g_infClassPaths;

BOOL WINAPI everyPathHasTheTestClass(PCWSTR infName, LPGUID classGuid, PWSTR className, DWORD classNameSize,
                                     PDWORD requiredSize)
{
    // Records each path asked about and answers with the test class for every path. lstrcpynW cuts
    // the name to classNameSize characters, including the null.
    g_infClassPaths.push_back(infName);
    *classGuid = kClass;
    lstrcpynW(className, kClassName, static_cast<int>(classNameSize));
    if (requiredSize) *requiredSize = static_cast<DWORD>(lstrlenW(kClassName) + 1);
    return TRUE;
}

class Install : public ConsoleChanges {
protected:
    void SetUp() override
    {
        ConsoleChanges::SetUp();
        g_update = UpdateRecord{};
        folder_ = testFolder();
        ASSERT_TRUE(writeText(folder_ + L"kwchange.inf", driverInf(true)));
        // Every install test uses the full path of this file. updating builds the line the
        // commands print for it.
        infPath_ = folder_ + L"kwchange.inf";
    }

    std::string updating(const char* hardwareId) const
    {
        return std::string("Updating the driver of \"") + hardwareId + "\" from " + narrow(infPath_) + ".\r\n";
    }

    std::wstring folder_;
    std::wstring infPath_;
};

TEST_F(Install, CreatesARootDeviceAndInstallsItsDriver)
{
    std::string output;
    // No call is replaced here, so the device is created and the driver update goes through the
    // platform's own functions.
    EXPECT_EQ(run(installCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 0);
    EXPECT_EQ(output, "Device created. Installing its driver.\r\n" + updating("KWCHG\\INSTALLED") +
                          "The driver was installed.\r\n");

    std::vector<DeviceState> devices = classDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].instanceId.rfind("ROOT\\KEELWATCHCHANGETESTS\\", 0), 0u) << devices[0].instanceId;
    EXPECT_EQ(devices[0].hardwareIds, std::vector<std::string>{"KWCHG\\INSTALLED"});
}

TEST_F(Install, TheHardwareIdMustFitTwoHundredFiftyFiveCharacters)
{
    // 6 + 249 gives exactly 255 characters. Adding one more 'L' makes 256, which is refused with 2
    // before any device is created.
    std::wstring longest = L"KWCHG\\" + std::wstring(249, L'L');
    g_consoleChangeCalls.getProcAddress = updateFunctions;
    std::string output;
    EXPECT_EQ(run(installCommand, {infPath_, longest + L"L"}, &output), 2);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(classDevices().empty());

    EXPECT_EQ(run(installCommand, {infPath_, longest}, &output), 0);
    EXPECT_EQ(g_update.hardwareId, longest);
    std::vector<DeviceState> devices = classDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].hardwareIds, std::vector<std::string>{narrow(longest)});
}

TEST_F(Install, TheResultIsTheUpdatesAndTheDeviceStays)
{
    g_consoleChangeCalls.getProcAddress = updateFunctions;
    g_update.succeed = false;
    std::string output;
    // A failed update still leaves the created device, and there is no "installed" line. A missing
    // INF fails before creation, so the count stays 1.
    EXPECT_EQ(run(installCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 2);
    EXPECT_EQ(output, "Device created. Installing its driver.\r\n" + updating("KWCHG\\INSTALLED"));
    EXPECT_EQ(classDevices().size(), 1u);

    std::string missing;
    EXPECT_EQ(run(installCommand, {folder_ + L"missing.inf", L"KWCHG\\INSTALLED"}, &missing), 2);
    EXPECT_EQ(missing, "");
    EXPECT_EQ(classDevices().size(), 1u);
}

TEST_F(Install, UpdateHandsTheFullPathToTheDriverUpdate)
{
    g_consoleChangeCalls.getProcAddress = updateFunctions;
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
    std::string output;
    // The relative name is resolved against the current folder, and the update receives the full
    // path, a null parent window and INSTALLFLAG_FORCE.
    EXPECT_EQ(run(updateCommand, {L"kwchange.inf", L"KWCHG\\INSTALLED"}, &output), 0);
    EXPECT_EQ(output, updating("KWCHG\\INSTALLED") + "The driver was installed.\r\n");
    EXPECT_EQ(g_update.calls, 1);
    EXPECT_TRUE(g_update.parentNull);
    EXPECT_EQ(g_update.infPath, infPath_);
    EXPECT_EQ(g_update.flags, static_cast<DWORD>(INSTALLFLAG_FORCE));

    g_update.askReboot = true;
    // A requested reboot changes only the result, to 1. The output stays the same.
    EXPECT_EQ(run(updateCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 1);
    EXPECT_EQ(output, updating("KWCHG\\INSTALLED") + "The driver was installed.\r\n");

    g_update.succeed = false;
    EXPECT_EQ(run(updateCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 2);
    EXPECT_EQ(output, updating("KWCHG\\INSTALLED"));

    g_update.hideNewdev = true;
    // Without the update function, the command fails with 2 before printing anything.
    EXPECT_EQ(run(updateCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 2);
    EXPECT_EQ(output, "");
}

TEST_F(Install, UsageErrorsAndMissingFiles)
{
    g_consoleChangeCalls.getProcAddress = updateFunctions;
    struct Case {
        std::vector<std::wstring> arguments;
        const wchar_t* machine;
        int result;
    };
    // The cases are: a missing or empty hardware id or INF path, or a machine name, which give 3;
    // and a missing file, a 300-character path, a folder or a device name, which give 2. All of
    // them give no output.
    std::vector<Case> cases{{{infPath_}, nullptr, 3},
                            {{infPath_, L""}, nullptr, 3},
                            {{L"", L"KWCHG\\INSTALLED"}, nullptr, 3},
                            {{infPath_, L"KWCHG\\INSTALLED"}, L"\\\\far", 3},
                            {{folder_ + L"missing.inf", L"KWCHG\\INSTALLED"}, nullptr, 2},
                            {{L"C:\\" + std::wstring(300, L'p') + L".inf", L"KWCHG\\INSTALLED"}, nullptr, 2},
                            // A folder or a device is no INF file.
                            {{folder_, L"KWCHG\\INSTALLED"}, nullptr, 2},
                            {{L"C:\\windows", L"KWCHG\\INSTALLED"}, nullptr, 2},
                            {{L"CON", L"KWCHG\\INSTALLED"}, nullptr, 2},
                            {{L"NUL", L"KWCHG\\INSTALLED"}, nullptr, 2},
                            {{L"\\\\.\\CON", L"KWCHG\\INSTALLED"}, nullptr, 2}};
    // Each case goes through all three commands, and none of them reaches the update or creates a
    // device.
    for (auto handler : {updateCommand, updateniCommand, installCommand}) {
        for (const Case& c : cases) {
            std::string output;
            EXPECT_EQ(run(handler, c.arguments, &output, c.machine), c.result) << c.arguments.size();
            EXPECT_EQ(output, "");
        }
    }
    EXPECT_EQ(g_update.calls, 0);
    EXPECT_TRUE(classDevices().empty());
}

// install refuses a folder or a device as its INF file by itself, before it changes anything,
// also where the platform would tell an INF class for the path: no device is created and no
// driver update is asked for. An ordinary file goes on with the class told for it.
TEST_F(Install, AFolderOrADeviceIsRefusedEvenWhenItsClassIsTold)
{
    g_consoleChangeCalls.getProcAddress = updateFunctions;
    g_consoleChangeCalls.getInfClass = everyPathHasTheTestClass;
    g_infClassPaths.clear();
    const std::wstring paths[] = {folder_, L"C:\\windows", L"CON", L"NUL", L"\\\\.\\CON", L"\\\\.\\NUL"};
    for (const std::wstring& path : paths) {
        std::string output;
        EXPECT_EQ(run(installCommand, {path, L"KWCHG\\INSTALLED"}, &output), 2) << narrow(path);
        EXPECT_EQ(output, "") << narrow(path);
        EXPECT_TRUE(classDevices().empty()) << narrow(path);
        EXPECT_EQ(g_update.calls, 0) << narrow(path);
        // Removing devices between paths keeps one path's stray device from hiding the next path's
        // check.
        removeClassDevices();
    }

    std::string output;
    EXPECT_EQ(run(installCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 0);
    EXPECT_EQ(output, "Device created. Installing its driver.\r\n" + updating("KWCHG\\INSTALLED") +
                          "The driver was installed.\r\n");
    ASSERT_FALSE(g_infClassPaths.empty());
    // The ordinary file's class is still asked for, and its full path is the last one asked about.
    EXPECT_EQ(g_infClassPaths.back(), infPath_);
    EXPECT_EQ(g_update.calls, 1);
    EXPECT_EQ(classDevices().size(), 1u);
}

TEST_F(Install, UpdateniUpdatesInNonInteractiveModeAndSetsItBack)
{
    g_consoleChangeCalls.getProcAddress = updateFunctions;
    std::string output;
    EXPECT_EQ(run(updateniCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 0);
    EXPECT_EQ(output, updating("KWCHG\\INSTALLED") + "The driver was installed.\r\n");
    // The mode is switched on before the update and switched back to FALSE after it.
    EXPECT_EQ(g_update.modeCalls, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_EQ(g_update.modeDuringUpdate, std::vector<BOOL>{TRUE});

    // The mode goes back also when the update fails or is refused.
    g_update.modeCalls.clear();
    g_update.succeed = false;
    EXPECT_EQ(run(updateniCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 2);
    // The usage error on the one-argument call still produces a TRUE and FALSE pair, so the mode
    // is set before the arguments are checked and restored afterwards.
    EXPECT_EQ(run(updateniCommand, {infPath_}, &output), 3);
    EXPECT_EQ(g_update.modeCalls, (std::vector<BOOL>{TRUE, FALSE, TRUE, FALSE}));
    EXPECT_FALSE(g_update.mode);
}

TEST_F(Install, UpdateniWithoutTheModeFunctionIsUpdate)
{
    g_consoleChangeCalls.getProcAddress = updateFunctions;
    g_update.hideMode = true;
    g_update.askReboot = true;
    std::string output;
    // Without the mode function, updateni behaves like update: one update call, no mode calls, and
    // 1 when a reboot is asked for.
    EXPECT_EQ(run(updateniCommand, {infPath_, L"KWCHG\\INSTALLED"}, &output), 1);
    EXPECT_EQ(output, updating("KWCHG\\INSTALLED") + "The driver was installed.\r\n");
    EXPECT_EQ(g_update.calls, 1);
    EXPECT_TRUE(g_update.modeCalls.empty());
}

// ---- dp_add, dp_delete, dp_enum ----

struct PackageRecord {
    // The hide flags make packageFunctions return null. The vectors record each call's name and
    // flags, and the succeed and error fields steer the result and the last error.
    bool hideUninstall = false, hideVerify = false;
    std::vector<std::wstring> uninstalled;
    std::vector<DWORD> uninstallFlags;
    bool uninstallSucceeds = true;
    DWORD uninstallError = 0;
    std::vector<std::wstring> verified;
    bool verifySucceeds = true;
    DWORD verifyError = 0;
} g_packages;

BOOL WINAPI fakeUninstall(PCWSTR name, DWORD flags, PVOID)
{
    g_packages.uninstalled.push_back(name);
    g_packages.uninstallFlags.push_back(flags);
    // The last error is set just before returning, so the command reads it after the failure.
    SetLastError(g_packages.uninstallError);
    return g_packages.uninstallSucceeds;
}

BOOL WINAPI fakeVerify(PCWSTR name, PSP_ALTPLATFORM_INFO, PSP_INF_SIGNER_INFO_W signer)
{
    g_packages.verified.push_back(name);
    // A wrong cbSize fails without recording a signer. Otherwise the signer name is always
    // written, also when verifySucceeds is false.
    if (signer->cbSize != sizeof(SP_INF_SIGNER_INFO_W)) return FALSE;
    lstrcpyW(signer->DigitalSigner, L"Keelwatch Test Signer");
    SetLastError(g_packages.verifyError);
    return g_packages.verifySucceeds;
}

FARPROC WINAPI packageFunctions(HMODULE module, LPCSTR name)
{
    if (strcmp(name, "SetupUninstallOEMInfW") == 0) {
        return g_packages.hideUninstall ? nullptr : asProc(fakeUninstall);
    }
    if (strcmp(name, "SetupVerifyInfFileW") == 0) {
        return g_packages.hideVerify ? nullptr : asProc(fakeVerify);
    }
    return GetProcAddress(module, name);
}

class Packages : public ConsoleChanges {
protected:
    void SetUp() override
    {
        ConsoleChanges::SetUp();
        g_packages = PackageRecord{};
        folder_ = testFolder();
    }

    std::wstring folder_;
};

// The provider comes from the INF's Strings section, and the class is the description stored as
// the class key's default value by ChangeClass.
const char kPackageWithDetails[] =
    "    Provider:  Keelwatch Tests\r\n"
    "    Class:     Keelwatch change tests\r\n";
const char kSignedDetails[] =
    "    Signed by: Keelwatch Test Signer\r\n"
    "    Date:      05/12/2024\r\n"
    "    Version:   1.2.3.4\r\n";

TEST_F(Packages, EnumListsEachPackageWithItsDetails)
{
    std::string output;
    EXPECT_EQ(run(dpEnumCommand, {}, &output), 0);
    // Before any test package exists, the command prints only the none line.
    EXPECT_EQ(output, "No driver packages have been added.\r\n");

    ASSERT_TRUE(writeText(windowsInf(L"oemkw1.inf"), driverInf(true)));
    ASSERT_TRUE(writeText(windowsInf(L"oemkw2.inf"), driverInf(false)));
    ASSERT_TRUE(CreateDirectoryW(windowsInf(L"oemkw3.inf").c_str(), nullptr));  // cannot be opened as an INF

    g_consoleChangeCalls.getProcAddress = packageFunctions;
    EXPECT_EQ(run(dpEnumCommand, {}, &output), 0);
    // The platform returns the files in an order of its own.
    std::string first = std::string("oemkw1.inf\r\n") + kPackageWithDetails + kSignedDetails;
    // The INF without details has no provider and a foreign class GUID, so provider, class, date
    // and version read "unknown". The signer still comes from fakeVerify.
    std::string second = "oemkw2.inf\r\n    Provider:  unknown\r\n    Class:     unknown\r\n"
                         "    Signed by: Keelwatch Test Signer\r\n    Date:      unknown\r\n    Version:   unknown\r\n";
    std::string third = "oemkw3.inf\r\n";
    ASSERT_EQ(output.rfind("Added driver packages:\r\n", 0), 0u) << output;
    std::string body = output.substr(strlen("Added driver packages:\r\n"));
    // The equal total size, together with each block being found, means that the body is exactly
    // the three blocks in some order.
    EXPECT_EQ(body.size(), first.size() + second.size() + third.size()) << output;
    for (const std::string& block : {first, second, third}) EXPECT_NE(body.find(block), std::string::npos) << block;
    // Only the two files were verified. The folder named oemkw3.inf gets a name line and nothing
    // else.
    EXPECT_EQ(g_packages.verified.size(), 2u);

    EXPECT_EQ(run(dpEnumCommand, {L"extra"}, &output), 3);
    EXPECT_EQ(output, "");
}

TEST_F(Packages, TheSignerLinesFollowTheVerification)
{
    ASSERT_TRUE(writeText(windowsInf(L"oemkw1.inf"), driverInf(true)));
    g_consoleChangeCalls.getProcAddress = packageFunctions;
    struct Case {
        bool succeeds;
        DWORD error;
        const char* signer;
    };
    // A failed verification with either authenticode trust error still names the signer.
    // TRUST_E_NOSIGNATURE prints "not signed". The date and version lines stay in every case.
    for (Case c : {Case{false, ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED, "    Signed by: Keelwatch Test Signer\r\n"},
                   Case{false, ERROR_AUTHENTICODE_TRUSTED_PUBLISHER, "    Signed by: Keelwatch Test Signer\r\n"},
                   Case{false, static_cast<DWORD>(TRUST_E_NOSIGNATURE), "    Signed by: not signed\r\n"}}) {
        g_packages.verifySucceeds = c.succeeds;
        g_packages.verifyError = c.error;
        std::string output;
        EXPECT_EQ(run(dpEnumCommand, {}, &output), 0);
        EXPECT_EQ(output, std::string("Added driver packages:\r\noemkw1.inf\r\n") + kPackageWithDetails + c.signer +
                              "    Date:      05/12/2024\r\n    Version:   1.2.3.4\r\n")
            << std::hex << c.error;
    }
    EXPECT_EQ(g_packages.verified.back(), L"oemkw1.inf");

    // Where the platform cannot verify packages, signer, date and version are left out.
    g_packages.hideVerify = true;
    std::string output;
    EXPECT_EQ(run(dpEnumCommand, {}, &output), 0);
    // Without the verify function, the signer, date and version lines are left out and the
    // provider and class lines remain.
    EXPECT_EQ(output, std::string("Added driver packages:\r\noemkw1.inf\r\n") + kPackageWithDetails);
}

TEST_F(Packages, AddCopiesTheFileThatARelativePathNames)
{
    ASSERT_TRUE(writeText(folder_ + L"kwchgpkg.inf", driverInf(true)));
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
    std::string output;
    EXPECT_EQ(run(dpAddCommand, {L"kwchgpkg.inf"}, &output), 0);
    const std::string prefix = "Driver package added as ";
    ASSERT_EQ(output.rfind(prefix, 0), 0u) << output;
    ASSERT_GT(output.size(), prefix.size() + 3);
    // The stored name lies between the prefix and the final ".\r\n", which is 3 characters.
    std::string stored = output.substr(prefix.size(), output.size() - prefix.size() - 3);
    EXPECT_EQ(output.substr(output.size() - 3), ".\r\n");
    EXPECT_EQ(readText(windowsInf(widen(stored))), driverInf(true));
    // A copy stored under another name is deleted here, because removeTestPackages only knows
    // kwchgpkg.inf.
    if (_stricmp(stored.c_str(), "kwchgpkg.inf") != 0) DeleteFileW(windowsInf(widen(stored)).c_str());
}

TEST_F(Packages, AddFailures)
{
    std::string output;
    EXPECT_EQ(run(dpAddCommand, {}, &output), 3);
    EXPECT_EQ(output, "");
    EXPECT_EQ(run(dpAddCommand, {folder_ + L"missing.inf"}, &output), 2);
    EXPECT_EQ(output, "The driver package could not be added.\r\n");
    EXPECT_EQ(run(dpAddCommand, {L"C:\\" + std::wstring(300, L'p') + L".inf"}, &output), 2);
    EXPECT_EQ(output, "The path given is not a usable file path.\r\n");
}

TEST_F(Packages, DeleteTakesTheFileNameAndTellsWhyItFailed)
{
    g_consoleChangeCalls.getProcAddress = packageFunctions;
    std::string output;
    // Only the file name part of the path reaches the uninstall call. A machine name is accepted,
    // and DP_DELETE_FORCE becomes SUOI_FORCEDELETE.
    EXPECT_EQ(run(dpDeleteCommand, {L"C:\\somewhere\\else\\oemkw1.inf"}, &output), 0);
    EXPECT_EQ(output, "Driver package oemkw1.inf removed.\r\n");
    EXPECT_EQ(run(dpDeleteCommand, {L"oemkw2.inf"}, &output, L"\\\\far", DP_DELETE_FORCE), 0);
    EXPECT_EQ(output, "Driver package oemkw2.inf removed.\r\n");
    EXPECT_EQ(g_packages.uninstalled, (std::vector<std::wstring>{L"oemkw1.inf", L"oemkw2.inf"}));
    EXPECT_EQ(g_packages.uninstallFlags, (std::vector<DWORD>{0, SUOI_FORCEDELETE}));

    g_packages.uninstallSucceeds = false;
    struct Case {
        DWORD error;
        const char* output;
    };
    // Each error code picks its own message, and an error without a message of its own gets the
    // general one. Every failure gives 2.
    for (Case c : {Case{ERROR_INF_IN_USE_BY_DEVICES, "The driver package was not removed: devices are using it.\r\n"},
                   Case{ERROR_NOT_AN_INSTALLED_OEM_INF,
                        "The driver package was not removed: the file is not an added driver package.\r\n"},
                   Case{ERROR_ACCESS_DENIED, "The driver package could not be removed.\r\n"}}) {
        g_packages.uninstallError = c.error;
        EXPECT_EQ(run(dpDeleteCommand, {L"oemkw1.inf"}, &output), 2);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(Packages, DeleteFailuresBeforeTheRemoval)
{
    g_consoleChangeCalls.getProcAddress = packageFunctions;
    std::string output;
    EXPECT_EQ(run(dpDeleteCommand, {}, &output), 3);
    EXPECT_EQ(output, "");
    // A path that ends in a backslash names no file. It is refused with 2 and a message, as is a
    // 300-character path.
    EXPECT_EQ(run(dpDeleteCommand, {L"C:\\windows\\"}, &output), 2);
    EXPECT_EQ(output, "The path given is not a usable file path.\r\n");
    EXPECT_EQ(run(dpDeleteCommand, {L"C:\\" + std::wstring(300, L'p') + L".inf"}, &output), 2);
    EXPECT_EQ(output, "The path given is not a usable file path.\r\n");
    g_packages.hideUninstall = true;
    // Without the uninstall function, the command fails with 2, prints nothing and makes no call.
    EXPECT_EQ(run(dpDeleteCommand, {L"oemkw1.inf"}, &output), 2);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(g_packages.uninstalled.empty());
}

// ---- Every command through console_runner.exe, with the platform's own calls ----

// Named like an added package: Wine stores a package under its own name, so dp_enum finds it.
std::wstring runnerInf()
{
    // Rewritten on each call, so each test starts from the same INF content.
    std::wstring path = testFolder() + L"oemkwrun.inf";
    writeText(path, driverInf(true));
    return path;
}

TEST_F(ConsoleChanges, CommandsRunThroughTheConsoleRunner)
{
    ASSERT_TRUE(addDevice(kRootA, {L"KWCHG\\A"}));
    const std::wstring inf = runnerInf();
    std::string updating = "Updating the driver of \"KWCHG\\RUNNER\" from " + narrow(inf) + ".\r\n";
    struct Step {
        std::vector<std::wstring> arguments;
        int exitCode;
        std::string out;
    };
    // The steps run in order against the same device, INF and class state. The install step leaves
    // a second device of the class behind.
    std::vector<Step> steps{
        {{L"install", inf, L"KWCHG\\RUNNER"}, 0,
         "Device created. Installing its driver.\r\n" + updating + "The driver was installed.\r\n"},
        {{L"update", inf, L"KWCHG\\RUNNER"}, 0, updating + "The driver was installed.\r\n"},
        {{L"updateni", inf, L"KWCHG\\RUNNER"}, 0, updating + "The driver was installed.\r\n"},
        {{L"update", inf}, 3, ""},
        // Wine refuses the removal parameters and leaves the node status unwritten.
        {{L"remove", L"@ROOT\\KWCHG_ROOT\\0000"}, 2, padded(kRootA) + "Remove failed\r\n"},
        {{L"remove", L"KWCHG\\NO_SUCH_ID"}, 0, "No devices were removed.\r\n"},
        {{L"sethwid", L"@ROOT\\KWCHG_ROOT\\0000", L":=", L"+KWCHG\\X"}, 0,
         padded(kRootA) + "not root-enumerated, hardware ids left as they were\r\n"
                          "1 device(s) skipped (not root-enumerated); hardware ids of 0 device(s) changed.\r\n"},
        {{L"sethwid", L"KWCHG\\A", L":="}, 3, ""},
        {{L"classfilter", kClassName, L"lower"}, 0, "Class filters:\r\n"},
        {{L"classfilter", kClassName, L"lower", L"+KeelwatchNoSuchService"}, 2, ""},
        // Wine cannot locate the root of the device tree.
        {{L"rescan"}, 2, ""},
        {{L"/m:far", L"reboot"}, 3, ""},
        {{L"/m:far", L"remove", L"*"}, 3, ""},
        {{L"dp_enum", L"extra"}, 3, ""},
        {{L"dp_add"}, 3, ""},
        {{L"dp_delete"}, 3, ""},
        {{L"dp_delete", L"C:\\windows\\"}, 2, "The path given is not a usable file path.\r\n"},
    };
    for (const Step& step : steps) {
        // Each step is a separate console_runner.exe process with the platform's own calls, and
        // its exit code, stdout and stderr are captured.
        ConsoleRun run = runConsole(step.arguments);
        EXPECT_EQ(run.exitCode, step.exitCode) << narrow(step.arguments[0]);
        EXPECT_EQ(run.out, step.out) << narrow(step.arguments[0]);
        // stderr holds the syntax hint only for usage errors (exit code 3) and must be empty
        // otherwise.
        EXPECT_EQ(run.err, step.exitCode == 3 ? syntaxHint(step.arguments) : "") << narrow(step.arguments[0]);
    }
    std::vector<DeviceState> devices = classDevices();
    EXPECT_EQ(devices.size(), 2u);  // the device of the test and the one that install created
    EXPECT_EQ(classValue(L"LowerFilters"), std::vector<std::string>{"(none)"});
}

TEST_F(ConsoleChanges, DriverPackagesThroughTheConsoleRunner)
{
    // Leftovers of an earlier run are deleted first, so dp_add stores a fresh copy.
    for (const wchar_t* name : {L"oemkwrun.inf", L"oemkwrun.pnf"}) DeleteFileW(windowsInf(name).c_str());
    const std::wstring inf = runnerInf();

    ConsoleRun add = runConsole({L"dp_add", inf});
    EXPECT_EQ(add.exitCode, 0);
    const std::string prefix = "Driver package added as ";
    ASSERT_EQ(add.out.rfind(prefix, 0), 0u) << add.out;
    std::string stored = add.out.substr(prefix.size(), add.out.size() - prefix.size() - 3);
    EXPECT_EQ(readText(windowsInf(widen(stored))), driverInf(true));

    // Without SetupVerifyInfFileW (Wine has none) no signer, date or version line follows.
    ConsoleRun list = runConsole({L"dp_enum"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.out.find("Added driver packages:\r\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(stored + "\r\n" + kPackageWithDetails), std::string::npos) << list.out;
    EXPECT_EQ(list.err, "");

    // A different folder in front of the stored name must not matter, since only the file name is
    // used.
    ConsoleRun remove = runConsole({L"dp_delete", L"C:\\elsewhere\\" + widen(stored)});
    EXPECT_EQ(remove.exitCode, 0);
    EXPECT_EQ(remove.out, "Driver package " + stored + " removed.\r\n");

    // Deletes the stored copy whatever name the platform gave it, and then the runner files.
    DeleteFileW(windowsInf(widen(stored)).c_str());
    for (const wchar_t* name : {L"oemkwrun.inf", L"oemkwrun.pnf"}) DeleteFileW(windowsInf(name).c_str());
}

} // namespace
