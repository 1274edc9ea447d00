// The console's commands and detail sections in this process, over the test devices, with the
// platform calls that Wine stubs or leaves out replaced by fakes: class installer results, node
// status, logical configurations and resource descriptors, driver lists and file queues.
#include "classinstaller.h"
#include "console.h"
#include "console_devices.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment* const g_consoleDevices =
    ::testing::AddGlobalTestEnvironment(new RegisteredDevices(registerConsoleDevices, removeConsoleDevices));

// Fake entries are keyed by this narrowed id. The buffer starts empty, so a failed lookup yields
// an empty key, which the map then creates like any other.
std::string instanceIdOf(DEVINST device)
{
    wchar_t id[MAX_DEVICE_ID_LEN] = L"";
    CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0);
    return narrow(id);
}

// The same key for calls that name a device by info set and element instead of by devnode.
std::string instanceIdOf(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    wchar_t id[MAX_DEVICE_ID_LEN] = L"";
    SetupDiGetDeviceInstanceIdW(set, element, id, MAX_DEVICE_ID_LEN, nullptr);
    return narrow(id);
}

// The shape of every command handler: base name, machine name, a DWORD passed as 0 here, argument
// count and arguments.
typedef int (*Handler)(const wchar_t*, const wchar_t*, DWORD, int, const wchar_t* const*);

struct Result {
    int code;
    std::string out;
};

// Runs a handler in this process with the same base name as console_runner and a null machine,
// returning its result together with what captureOutput collected while it ran.
Result run(Handler handler, std::vector<const wchar_t*> arguments)
{
    Result result{};
    result.out = captureOutput([&] {
        result.code = handler(L"keelwatch", nullptr, 0, static_cast<int>(arguments.size()), arguments.data());
    });
    return result;
}

// The full device's first two output lines: its id line and the friendly name that
// registerConsoleDevices gives it.
const std::string kFullHeader = idLine(kFullDevice) + "    Name: Console friendly name\n";

// ---- Message printer ----

template <typename... Insertions> std::string printToFile(DWORD id, Insertions... insertions)
{
    // Writes through a text-mode stream and reads the file back in binary, so line-end translation
    // shows in the result as \r\n; either open failing gives "(no file)".
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    lstrcatW(path, L"console_message.txt");
    FILE* file = _wfopen(path, L"w");
    if (!file) return "(no file)";
    printMessageText(file, id, insertions...);
    fclose(file);
    file = _wfopen(path, L"rb");
    if (!file) return "(no file)";
    std::string text;
    for (int c; (c = fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    fclose(file);
    DeleteFileW(path);
    return text;
}

TEST(ConsoleMessages, LineEndsBecomeOneLineFeedAndNoneIsAdded)
{
    // A text-mode stream, read back byte for byte: a message ending in a line end ends in one line
    // end; a one-line help text (ending in %0) gets none.
    EXPECT_EQ(printToFile(MSG_FIND_TAIL_LOCAL, DWORD{7}), "7 matching device(s) found.\r\n");
    EXPECT_EQ(printToFile(MSG_DUMP_DRIVERNODE_HEADER, DWORD{12}), "Driver node #12:\r\n");
    // Inner line ends are written once each.
    EXPECT_EQ(printToFile(MSG_LISTCLASS_LONG, L"base", L"word"),
              "base [/m:\\\\computer] word class [class...]\r\nLists the present devices of each named setup class.\r\n");
    std::string shortHelp = printToFile(MSG_HELP_SHORT, L"word");
    EXPECT_EQ(shortHelp.find('\n'), std::string::npos) << shortHelp;
    EXPECT_EQ(shortHelp.find('\r'), std::string::npos) << shortHelp;
    EXPECT_EQ(printToFile(59999, L"word"), "");
}

TEST(ConsoleMessages, IndentUnitIsFourBlanks)
{
    // Zero and negative levels write nothing and level 2 writes two units, so eight blanks come
    // before the bar.
    EXPECT_EQ(captureOutput([] {
                  writeIndent(0);
                  writeIndent(-2);
                  writeIndent(2);
                  fputws(L"|", stdout);
              }),
              "        |");
}

// ---- Registry list reader ----

class RegistryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Under the current user's hive; TearDown deletes the key with its subtree, so each test
        // starts without values.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KeelwatchConsoleTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KeelwatchConsoleTest");
    }
    void set(const wchar_t* name, DWORD type, const std::wstring& value)
    {
        // Data size is characters times two, with whatever terminators value holds. The result is
        // not checked, so a failed write shows up only as a wrong read.
        RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                       static_cast<DWORD>(value.size() * sizeof(wchar_t)));
    }
    std::vector<std::string> read(const wchar_t* name)
    {
        std::vector<std::string> entries;
        // A null list becomes one "(null)" entry, so a refused or missing value differs from an
        // empty list; entries are copied before freeIndexArray releases them.
        wchar_t** list = readRegistryTextList(key_, name);
        if (!list) return {"(null)"};
        for (wchar_t** entry = list; *entry; ++entry) entries.push_back(narrow(*entry));
        freeIndexArray(list);
        return entries;
    }
    HKEY key_ = nullptr;
};

TEST_F(RegistryListTest, ReadsListsWholeAndRefusesOtherValues)
{
    // 600 entries of 16 to 18 characters with their NULs, plus the final NUL, make 10,691
    // characters or 21,382 bytes, more than the 8192 bytes the assertion checks.
    std::wstring big;
    std::vector<std::string> expected;
    for (int n = 0; n < 600; ++n) {
        std::wstring entry = L"filter_driver_" + std::to_wstring(n);
        big += entry + L'\0';
        expected.push_back(narrow(entry));
    }
    big += L'\0';
    ASSERT_GT(big.size() * sizeof(wchar_t), 8192u);
    set(L"Big", REG_MULTI_SZ, big);
    EXPECT_EQ(read(L"Big"), expected);

    set(L"Unterminated", REG_MULTI_SZ, std::wstring(L"one\0two", 7));
    EXPECT_EQ(read(L"Unterminated"), (std::vector<std::string>{"one", "two"}));
    set(L"Text", REG_SZ, std::wstring(L"single") + L'\0');
    EXPECT_EQ(read(L"Text"), std::vector<std::string>{"single"});
    set(L"Empty", REG_MULTI_SZ, std::wstring(1, L'\0'));
    EXPECT_EQ(read(L"Empty"), std::vector<std::string>{});
    EXPECT_EQ(read(L"Missing"), std::vector<std::string>{"(null)"});

    // A text too long for one try is only retried for a list.
    set(L"LongText", REG_SZ, std::wstring(5000, L'x') + L'\0');
    EXPECT_EQ(read(L"LongText"), std::vector<std::string>{"(null)"});
}

// ---- State commands with the class installer's results faked ----

std::map<std::string, DWORD> g_installFlags;  // device install flags by instance id
// Counts callClassInstaller calls, so a test can tell how many property changes each device got.
int g_installerCalls = 0;

// Accepts any parameters, so the installer call that follows always runs.
BOOL WINAPI fakeSetClassInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD)
{
    return TRUE;
}

BOOL WINAPI fakeCallClassInstaller(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA)
{
    ++g_installerCalls;
    return TRUE;
}

BOOL WINAPI fakeGetInstallFlags(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_DEVINSTALL_PARAMS_W params)
{
    // operator[] gives 0, no restart flags, for any device a test did not list.
    params->Flags = g_installFlags[instanceIdOf(set, element)];
    return TRUE;
}

class StateCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real table is saved before the fakes go in and copied back in TearDown, so later
        // tests reach SetupAPI again.
        saved_ = g_classInstaller;
        g_classInstaller = {fakeSetClassInstallParams, fakeCallClassInstaller, fakeGetInstallFlags};
        g_installFlags.clear();
        g_installerCalls = 0;
    }
    void TearDown() override { g_classInstaller = saved_; }
    ClassInstallerCalls saved_{};
};

TEST_F(StateCommandTest, DeviceNeedingARebootMakesTheResultOne)
{
    // Only the full device reports a reboot. Its hardware id KWCON\FULL matches the first pattern,
    // and the described device matches the second through its compatible id, so both are disabled
    // and the result is 1.
    g_installFlags[narrow(kFullDevice)] = DI_NEEDREBOOT;
    Result result = run(disableCommand, {L"KWCON\\FULL", L"*DESC_COMPAT"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, deviceLine(kDescribedDevice, "Disabled") + deviceLine(kFullDevice, "Disabled on reboot") +
                              "2 device(s) disabled. Restart the computer to complete the change.\n");
}

TEST_F(StateCommandTest, SummaryByCommandAndInstallerCallsPerDevice)
{
    struct Case {
        Handler handler;
        int callsPerDevice;
        const char* text;
        const char* summary;
    };
    const Case cases[] = {
        {enableCommand, 2, "Enabled", "2 device(s) enabled.\n"},
        {disableCommand, 1, "Disabled", "2 device(s) disabled.\n"},
        {restartCommand, 1, "Restarted", "2 device(s) restarted.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_installerCalls = 0;
        // The class argument and the two id patterns select the bare and full devices; the
        // described device is in the same class but matches neither pattern, as the expected
        // output shows.
        Result result = run(c.handler, {L"=KeelwatchConsoleTest", L"@ROOT\\KWCON_BARE\\0000", L"KWCON\\FULL"});
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.out, deviceLine(kBareDevice, c.text) + deviceLine(kFullDevice, c.text) + c.summary);
        // Two devices per run: enabling takes two installer calls each, the global and the
        // configuration-specific one; the other commands take one.
        EXPECT_EQ(g_installerCalls, 2 * c.callsPerDevice);
    }
    // DI_NEEDRESTART alone is enough for the reboot text and result 1.
    g_installFlags[narrow(kBareDevice)] = DI_NEEDRESTART;
    Result result = run(restartCommand, {L"@ROOT\\KWCON_BARE\\0000"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, deviceLine(kBareDevice, "Requires reboot") +
                              "1 device(s) restarted. Restart the computer to complete the change.\n");
}

// ---- Faked node status, configurations, descriptors, driver lists and file queues ----

struct FakeDescriptor {
    // Resource type the fake reports for this descriptor; data holds the bytes fakeResDesData
    // copies out, and unreadable makes that copy fail.
    RESOURCEID type;
    std::vector<BYTE> data;
    bool unreadable;
};

FakeDescriptor memory(DWORDLONG base, DWORDLONG end)
{
    // Only the allocated range is set and the rest of the structure stays zero; the builders below
    // follow the same pattern.
    MEM_DES des{};
    des.MD_Alloc_Base = base;
    des.MD_Alloc_End = end;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&des);
    return {ResType_Mem, std::vector<BYTE>(bytes, bytes + sizeof des), false};
}

FakeDescriptor port(DWORDLONG base, DWORDLONG end)
{
    IO_DES des{};
    des.IOD_Alloc_Base = base;
    des.IOD_Alloc_End = end;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&des);
    return {ResType_IO, std::vector<BYTE>(bytes, bytes + sizeof des), false};
}

FakeDescriptor dma(ULONG channel)
{
    DMA_DES des{};
    des.DD_Alloc_Chan = channel;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&des);
    return {ResType_DMA, std::vector<BYTE>(bytes, bytes + sizeof des), false};
}

FakeDescriptor irq(ULONG number, bool unreadable = false)
{
    IRQ_DES des{};
    des.IRQD_Alloc_Num = number;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&des);
    return {ResType_IRQ, std::vector<BYTE>(bytes, bytes + sizeof des), unreadable};
}

// One driver node: its fields fill the driver info data, the detail record and the install
// parameters; hasInstallParams false makes the install parameters unreadable.
struct FakeNode {
    std::wstring description, manufacturer, provider;
    FILETIME date;
    DWORDLONG version;
    std::wstring infFile, section;  // empty file: the detail record cannot be read
    bool hasInstallParams;
    DWORD rank, flags;
};

struct FakeDevice {
    CONFIGRET statusResult = CR_SUCCESS;
    ULONG status = 0;
    ULONG problem = 0;
    // Keyed by configuration type; fakeFirstLogConf reports CR_NO_MORE_LOG_CONF for any type not
    // present.
    std::map<ULONG, std::vector<FakeDescriptor>> configurations;  // by configuration type
    // False makes building the compatible driver list fail.
    bool compatibleListBuilds = true;
    std::vector<FakeNode> compatibleNodes;
    bool classListBuilds = true;
    std::vector<FakeNode> classNodes;  // the installed driver first when the platform takes the flags
    // False makes the class installer refuse to queue files.
    bool classInstallerQueues = true;
    std::vector<std::wstring> queuedFiles;
};

// All fake state for one test. The free fake functions reach it through g_platform, which
// FakePlatformTest points at its own member.
struct FakePlatform {
    std::map<std::string, FakeDevice> devices;  // by instance id
    bool refuseInstalledDriverFlag = false;
    // Handles: a configuration is 0x1000 + its index in configurations; a descriptor
    // 0x100000 + its index in descriptors.
    std::vector<std::pair<const std::vector<FakeDescriptor>*, size_t>> descriptors;
    std::vector<const std::vector<FakeDescriptor>*> configurations;
    int descriptorsFreed = 0;
    int configurationsFreed = 0;
    int classListsDestroyed = 0;
    int compatibleListsDestroyed = 0;
    // Written by fakeSetInstallParams and returned by fakeGetInstallParams, so a get after a set
    // sees what was set.
    DWORD lastFlags = 0, lastFlagsEx = 0;
    std::wstring lastDriverPath;
    HSPFILEQ lastQueue = nullptr;
    // Configuration reads, driver selections and installer calls, in call order.
    std::vector<std::string> log;
};

FakePlatform* g_platform = nullptr;

FakeDevice& fakeDevice(DEVINST device)
{
    // operator[] adds a default FakeDevice for an id no test set: status reads succeed with status
    // 0 and no problem, there are no configurations, and driver lists build empty.
    return g_platform->devices[instanceIdOf(device)];
}

FakeDevice& fakeDevice(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    return g_platform->devices[instanceIdOf(set, element)];
}

CONFIGRET WINAPI fakeStatus(PULONG status, PULONG problem, DEVINST device, ULONG, HMACHINE)
{
    FakeDevice& fake = fakeDevice(device);
    // Status and problem are written only when the result is success.
    if (fake.statusResult == CR_SUCCESS) {
        *status = fake.status;
        *problem = fake.problem;
    }
    return fake.statusResult;
}

CONFIGRET WINAPI fakeFirstLogConf(PLOG_CONF configuration, DEVINST device, ULONG type, HMACHINE)
{
    FakeDevice& fake = fakeDevice(device);
    g_platform->log.push_back("conf " + std::to_string(type));
    auto found = fake.configurations.find(type);
    if (found == fake.configurations.end()) return CR_NO_MORE_LOG_CONF;
    g_platform->configurations.push_back(&found->second);
    *configuration = 0x1000 + g_platform->configurations.size() - 1;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeFreeLogConf(LOG_CONF)
{
    ++g_platform->configurationsFreed;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeNextResDes(PRES_DES next, RES_DES current, RESOURCEID, PRESOURCEID type, ULONG, HMACHINE)
{
    const std::vector<FakeDescriptor>* list;
    size_t index;
    // A handle from 0x100000 up is a descriptor, so the next one is the following index in its
    // list; a lower handle is a configuration, whose first descriptor is index 0. The requested
    // resource type is unused, so every descriptor comes back in order, each under a new handle.
    if (current >= 0x100000) {
        list = g_platform->descriptors[current - 0x100000].first;
        index = g_platform->descriptors[current - 0x100000].second + 1;
    } else {
        list = g_platform->configurations[current - 0x1000];
        index = 0;
    }
    if (index >= list->size()) return CR_NO_MORE_RES_DES;
    g_platform->descriptors.push_back({list, index});
    *next = 0x100000 + g_platform->descriptors.size() - 1;
    *type = (*list)[index].type;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeFreeResDes(RES_DES descriptor)
{
    // Only descriptor handles are counted; a configuration handle passed here is not.
    if (descriptor >= 0x100000) ++g_platform->descriptorsFreed;
    return CR_SUCCESS;
}

// Valid only for descriptor handles, from 0x100000 up.
const FakeDescriptor& descriptorOf(RES_DES handle)
{
    auto& entry = g_platform->descriptors[handle - 0x100000];
    return (*entry.first)[entry.second];
}

CONFIGRET WINAPI fakeResDesDataSize(PULONG size, RES_DES descriptor, ULONG, HMACHINE)
{
    *size = static_cast<ULONG>(descriptorOf(descriptor).data.size());
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeResDesData(RES_DES descriptor, PVOID buffer, ULONG size, ULONG, HMACHINE)
{
    const FakeDescriptor& fake = descriptorOf(descriptor);
    // A buffer smaller than the data also fails; the size from fakeResDesDataSize is exactly
    // enough.
    if (fake.unreadable || size < fake.data.size()) return CR_FAILURE;
    memcpy(buffer, fake.data.data(), fake.data.size());
    return CR_SUCCESS;
}

BOOL WINAPI fakeGetInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W params)
{
    // A wrong cbSize is refused.
    if (params->cbSize != sizeof *params) return FALSE;
    params->Flags = g_platform->lastFlags;
    params->FlagsEx = g_platform->lastFlagsEx;
    return TRUE;
}

BOOL WINAPI fakeSetInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W params)
{
    // Refusing DI_FLAGSEX_INSTALLEDDRIVER on request lets DriverKeyTest reach the driver-key
    // search; nothing is recorded for a refused call.
    if (g_platform->refuseInstalledDriverFlag && (params->FlagsEx & DI_FLAGSEX_INSTALLEDDRIVER)) return FALSE;
    g_platform->lastFlags = params->Flags;
    g_platform->lastFlagsEx = params->FlagsEx;
    g_platform->lastDriverPath = params->DriverPath;
    g_platform->lastQueue = params->FileQueue;
    return TRUE;
}

BOOL WINAPI fakeBuildDriverList(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD type)
{
    FakeDevice& fake = fakeDevice(set, element);
    // Only success or failure is decided here; the nodes come from nodesOf when enumerated.
    return type == SPDIT_CLASSDRIVER ? fake.classListBuilds : fake.compatibleListBuilds;
}

const std::vector<FakeNode>& nodesOf(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD type)
{
    FakeDevice& fake = fakeDevice(set, element);
    return type == SPDIT_CLASSDRIVER ? fake.classNodes : fake.compatibleNodes;
}

BOOL WINAPI fakeEnumDriver(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD type, DWORD index, PSP_DRVINFO_DATA_W node)
{
    const std::vector<FakeNode>& nodes = nodesOf(set, element, type);
    // An index past the end returns FALSE, which ends enumeration; a wrong cbSize fails too.
    if (index >= nodes.size() || node->cbSize != sizeof *node) return FALSE;
    const FakeNode& fake = nodes[index];
    node->DriverType = type;
    node->Reserved = index;  // tells the node apart in the other fakes
    lstrcpynW(node->Description, fake.description.c_str(), LINE_LEN);
    lstrcpynW(node->MfgName, fake.manufacturer.c_str(), LINE_LEN);
    lstrcpynW(node->ProviderName, fake.provider.c_str(), LINE_LEN);
    node->DriverDate = fake.date;
    node->DriverVersion = fake.version;
    return TRUE;
}

BOOL WINAPI fakeDriverDetail(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_DRVINFO_DATA_W node,
                             PSP_DRVINFO_DETAIL_DATA_W detail, DWORD size, PDWORD)
{
    // Reserved holds the node's index, set by fakeEnumDriver.
    const FakeNode& fake = nodesOf(set, element, node->DriverType)[node->Reserved];
    // With an INF file the call still fails with ERROR_INSUFFICIENT_BUFFER after filling the fixed
    // part. The driver nodes test still expects the INF lines, so those fixed fields must be read
    // despite that error.
    if (fake.infFile.empty() || size < sizeof *detail) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lstrcpynW(detail->InfFileName, fake.infFile.c_str(), MAX_PATH);
    lstrcpynW(detail->SectionName, fake.section.c_str(), LINE_LEN);
    lstrcpynW(detail->DrvDescription, fake.description.c_str(), LINE_LEN);
    // The hardware ids behind the fixed part did not fit.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
}

BOOL WINAPI fakeDriverInstallParams(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_DRVINFO_DATA_W node,
                                    PSP_DRVINSTALL_PARAMS params)
{
    const FakeNode& fake = nodesOf(set, element, node->DriverType)[node->Reserved];
    // Without install parameters the node's Rank and Flags lines are left out, as node #1 in the
    // driver nodes test shows.
    if (!fake.hasInstallParams || params->cbSize != sizeof *params) return FALSE;
    params->Rank = fake.rank;
    params->Flags = fake.flags;
    return TRUE;
}

BOOL WINAPI fakeDestroyDriverList(HDEVINFO, PSP_DEVINFO_DATA, DWORD type)
{
    // Counted per list type, so a test can check that only the built list was destroyed.
    ++(type == SPDIT_CLASSDRIVER ? g_platform->classListsDestroyed : g_platform->compatibleListsDestroyed);
    return TRUE;
}

BOOL WINAPI fakeSelectDriver(HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W node)
{
    // The log records which node was selected, by its description.
    g_platform->log.push_back("select " + narrow(node->Description));
    return TRUE;
}

// Files the class installer queued, set by fakeCallInstaller and read by fakeScanQueue; null, as
// SetUp leaves it, makes the scan fail.
std::vector<std::wstring>* g_queuedFiles = nullptr;

BOOL WINAPI fakeCallInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA element)
{
    // Every installer function is logged, so a test can check the last one called.
    g_platform->log.push_back("installer " + std::to_string(function));
    FakeDevice& fake = fakeDevice(set, element);
    // Files are queued only into a queue of the caller's, announced through DI_NOVCP.
    if (!fake.classInstallerQueues || !(g_platform->lastFlags & DI_NOVCP) || !g_platform->lastQueue) return FALSE;
    // Points into the device's entry in the platform map rather than copying the list.
    g_queuedFiles = &fake.queuedFiles;
    return TRUE;
}

BOOL WINAPI fakeScanQueue(HSPFILEQ queue, DWORD flags, HWND, PSP_FILE_CALLBACK_W callback, PVOID context,
                          PDWORD result)
{
    // Only the queue passed in the install parameters, and only callback mode, are accepted.
    if (queue != g_platform->lastQueue || flags != SPQ_SCAN_USE_CALLBACK || !g_queuedFiles) return FALSE;
    for (const std::wstring& file : *g_queuedFiles) {
        // Each queued path goes to the callback as a queue-scan notification, in list order.
        callback(context, SPFILENOTIFY_QUEUESCAN, reinterpret_cast<UINT_PTR>(file.c_str()), 0);
    }
    *result = 0;
    return TRUE;
}

class FakePlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_platform = &platform_;
        g_queuedFiles = nullptr;
        // Assignment from a braced list fills members in declaration order, so the fakes must
        // follow the order of g_consoleCalls's members.
        g_consoleCalls = {fakeStatus,           fakeFirstLogConf,     fakeFreeLogConf,      fakeNextResDes,
                          fakeFreeResDes,       fakeResDesDataSize,   fakeResDesData,       fakeGetInstallParams,
                          fakeSetInstallParams, fakeBuildDriverList,  fakeEnumDriver,       fakeDriverDetail,
                          fakeDriverInstallParams, fakeDestroyDriverList, fakeSelectDriver, fakeCallInstaller,
                          fakeScanQueue};
    }
    void TearDown() override
    {
        // Restored before g_platform is cleared, so no later call reaches a fake with a null
        // platform.
        g_consoleCalls = systemConsoleCalls;
        g_platform = nullptr;
    }
    // Creates the full device's fake on first use, with the FakeDevice defaults.
    FakeDevice& full() { return platform_.devices[narrow(kFullDevice)]; }
    FakePlatform platform_;
};

// ---- Status section ----

TEST_F(FakePlatformTest, StatusSectionByNodeStatus)
{
    struct Case {
        const char* name;
        CONFIGRET result;
        ULONG status, problem;
        std::string lines;
    };
    // A started device with a private problem and CM_PROB_DISABLED prints only the disabled line,
    // and a problem on a started device prints both lines. Two different missing-device results
    // print the same line.
    const Case cases[] = {
        {"Started", CR_SUCCESS, DN_STARTED, 0, "    The driver is running.\n"},
        {"Stopped", CR_SUCCESS, 0, 0, "    The device is stopped.\n"},
        {"DisabledOnly", CR_SUCCESS, DN_HAS_PROBLEM | DN_PRIVATE_PROBLEM | DN_STARTED, CM_PROB_DISABLED,
         "    The device is disabled.\n"},
        {"ProblemWhileStarted", CR_SUCCESS, DN_HAS_PROBLEM | DN_STARTED, 10,
         "    The device has problem code 10.\n    The driver is running.\n"},
        {"ProblemStopped", CR_SUCCESS, DN_HAS_PROBLEM, 28, "    The device has problem code 28.\n"},
        {"PrivateProblem", CR_SUCCESS, DN_PRIVATE_PROBLEM, 0,
         "    The device's driver reports a problem of its own.\n"},
        {"NoSuchDevice", CR_NO_SUCH_DEVINST, 0, 0, "    The device is not present.\n"},
        {"NoSuchValue", CR_NO_SUCH_VALUE, 0, 0, "    The device is not present.\n"},
        {"Unreadable", CR_FAILURE, 0, 0, "    The state of the device cannot be read.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        full().statusResult = c.result;
        full().status = c.status;
        full().problem = c.problem;
        Result result = run(statusCommand, {L"KWCON\\FULL"});
        // The command returns 0 even when the state cannot be read.
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.out, kFullHeader + c.lines + "1 matching device(s) found.\n");
    }
}

// ---- Resources section ----

TEST_F(FakePlatformTest, ResourceLinesOfTheAllocatedConfiguration)
{
    full().status = DN_STARTED;
    // Started, so the allocated configuration is read and the boot one with IRQ 5 is not. Lines
    // follow descriptor order in lower-case hex, IO with four digits and MEM above 32 bits in
    // full. 0x2000-0x1FFF is empty, the bus number has no line, and for the last port end - base +
    // 1 wraps to 0.
    full().configurations[ALLOC_LOG_CONF] = {
        memory(0xFEB00000, 0xFEB00FFF),
        port(0x3F8, 0x3FF),
        memory(0x2000, 0x1FFF),  // empty range: no line
        dma(3),
        {ResType_BusNumber, std::vector<BYTE>(64, 0), false},
        irq(9, true),  // data unreadable: skipped
        irq(11),
        memory(0x100000000ULL, 0x1000FFFFFULL),
        port(0, 0xFFFFFFFFFFFFFFFFULL),  // the whole range wraps to 0: no line
    };
    full().configurations[BOOT_LOG_CONF] = {irq(5)};
    Result result = run(resourcesCommand, {L"KWCON\\FULL"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, kFullHeader +
                              "    The device uses these resources:\n"
                              "        MEM : feb00000-feb00fff\n"
                              "        IO  : 03f8-03ff\n"
                              "        DMA : 3\n"
                              "        IRQ : 11\n"
                              "        MEM : 100000000-1000fffff\n"
                              "1 matching device(s) found.\n");
    // Every descriptor handle and the configuration handle released, once each.
    EXPECT_EQ(platform_.descriptorsFreed, static_cast<int>(platform_.descriptors.size()));
    // One configuration handle was taken and freed.
    EXPECT_EQ(platform_.configurationsFreed, 1);
}

TEST_F(FakePlatformTest, ConfigurationChosenByStatusAndProblem)
{
    struct Case {
        const char* name;
        ULONG status, problem;
        std::vector<ULONG> types;  // configurations the device has, each with one IRQ of its type number
        std::string lines;
    };
    // The IRQ number is the type constant, so the printed IRQ names the configuration read: 2 for
    // ALLOC_LOG_CONF, 3 for BOOT_LOG_CONF, 4 for FORCED_LOG_CONF. A device with a problem prefers
    // forced over boot, and with CM_PROB_HARDWARE_DISABLED even its boot configuration is ignored.
    const Case cases[] = {
        {"StartedUsesAllocated", DN_STARTED, 0, {ALLOC_LOG_CONF, FORCED_LOG_CONF, BOOT_LOG_CONF},
         "    The device uses these resources:\n        IRQ : 2\n"},
        {"ProblemUsesForced", DN_HAS_PROBLEM, 10, {ALLOC_LOG_CONF, FORCED_LOG_CONF, BOOT_LOG_CONF},
         "    These resources are reserved for the device:\n        IRQ : 4\n"},
        {"ProblemFallsBackToBoot", DN_HAS_PROBLEM, 10, {ALLOC_LOG_CONF, BOOT_LOG_CONF},
         "    These resources are reserved for the device:\n        IRQ : 3\n"},
        {"HardwareDisabledIgnoresBoot", DN_HAS_PROBLEM, CM_PROB_HARDWARE_DISABLED, {BOOT_LOG_CONF},
         "    No resources are reserved for the device.\n"},
        {"StartedWithout", DN_STARTED, 0, {}, "    The device uses no resources.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case, so configurations from the previous case do not carry over.
        full() = FakeDevice{};
        full().status = c.status;
        full().problem = c.problem;
        for (ULONG type : c.types) full().configurations[type] = {irq(type)};
        Result result = run(resourcesCommand, {L"KWCON\\FULL"});
        EXPECT_EQ(result.out, kFullHeader + c.lines + "1 matching device(s) found.\n");
    }
    // When the status cannot be read, no resource lines at all are printed.
    full().statusResult = CR_FAILURE;
    EXPECT_EQ(run(resourcesCommand, {L"KWCON\\FULL"}).out, kFullHeader + "1 matching device(s) found.\n");
}

// ---- Driver nodes section ----

FILETIME fileTime(WORD year, WORD month, WORD day)
{
    // Midnight of the given date; SystemTimeToFileTime does no time-zone conversion.
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return file;
}

std::string shortDate(WORD year, WORD month, WORD day)
{
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    wchar_t text[260];
    // Formatted with the user's default locale, so the expectation follows the machine's short
    // date format.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, 260);
    return narrow(text);
}

TEST_F(FakePlatformTest, DriverNodesWithDetailsDateVersionRankAndFlags)
{
    FILETIME noDate{0xFFFFFFFF, 0xFFFFFFFF};  // cannot be converted: no date line
    full().compatibleNodes = {
        {L"Console test driver", L"Varmo", L"Varmo Ltda", fileTime(2024, 3, 15), 0x0001000200030004ULL,
         L"C:\\windows\\inf\\kwcon.inf", L"KwconInstall", true, 0x00FF0001, DNF_INF_IS_SIGNED | DNF_BASIC_DRIVER},
        {L"Older driver", L"Varmo", L"Varmo", noDate, 0xFFFF000A0000FFFFULL, L"", L"", false, 0, 0},
    };
    Result result = run(drivernodesCommand, {L"KWCON\\FULL"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, kFullHeader +
                              "Driver node #0:\n"
                              "    INF file:           C:\\windows\\inf\\kwcon.inf\n"
                              "    INF section:        KwconInstall\n"
                              "    Description:        Console test driver\n"
                              "    Manufacturer:       Varmo\n"
                              "    Provider:           Varmo Ltda\n"
                              "    Driver date:        " + shortDate(2024, 3, 15) + "\n"
                              "    Driver version:     1.2.3.4\n"
                              "    Rank:               0x00ff0001\n"
                              "    Flags:              0x00012000\n"
                              "        INF file is digitally signed\n"
                              "        Basic driver\n"
                              "Driver node #1:\n"
                              "    Description:        Older driver\n"
                              "    Manufacturer:       Varmo\n"
                              "    Provider:           Varmo\n"
                              "    Driver version:     65535.10.0.65535\n"
                              "1 matching device(s) found.\n");
    // The section asks for excluded drivers too, through the extended flags.
    EXPECT_TRUE(platform_.lastFlagsEx & DI_FLAGSEX_ALLOWEXCLUDEDDRVS);
    EXPECT_EQ(platform_.compatibleListsDestroyed, 1);
}

TEST_F(FakePlatformTest, DriverNodesEveryFlagInOrder)
{
    // Every known flag is set at once; the flag lines come out in the fixed order below, whatever
    // order the OR is written in.
    full().compatibleNodes = {{L"d", L"m", L"p", FILETIME{0xFFFFFFFF, 0xFFFFFFFF}, 0, L"", L"", true, 0,
                               DNF_BASIC_DRIVER | DNF_OEM_F6_INF | DNF_INF_IS_SIGNED | DNF_BAD_DRIVER |
                                   DNF_OLD_INET_DRIVER}};
    std::string out = run(drivernodesCommand, {L"KWCON\\FULL"}).out;
    EXPECT_NE(out.find("    Flags:              0x00016c00\n"
                       "        Old Internet driver\n"
                       "        Marked as a bad driver\n"
                       "        INF file is digitally signed\n"
                       "        INF file came from a boot-time driver disk (F6)\n"
                       "        Basic driver\n"),
              std::string::npos)
        << out;
}

TEST_F(FakePlatformTest, NoDriverNodes)
{
    // A list that builds empty and one that does not build print the same line.
    for (bool builds : {true, false}) {
        full().compatibleListBuilds = builds;
        Result result = run(drivernodesCommand, {L"KWCON\\FULL"});
        EXPECT_EQ(result.out, kFullHeader + "    No driver nodes were found for the device.\n1 matching device(s) found.\n");
    }
    EXPECT_EQ(platform_.compatibleListsDestroyed, 1);  // only the list that was built
}

// ---- Driver files section ----

FakeNode installedNode(const wchar_t* provider)
{
    // Only the provider varies, so DriverKeyTest can build nodes that differ just in that field.
    return {L"Console test driver", L"Varmo", provider, fileTime(2024, 3, 15), 0, L"C:\\windows\\inf\\kwcon.inf",
            L"KwconInstall", true, 0, 0};
}

TEST_F(FakePlatformTest, DriverFilesOfTheInstalledDriver)
{
    // The single class node is taken as the installed driver, since this fake accepts the
    // installed-driver flag.
    full().classNodes = {installedNode(L"Varmo Ltda")};
    full().queuedFiles = {L"C:\\windows\\system32\\drivers\\kwcon.sys", L"C:\\windows\\system32\\kwconco.dll"};
    Result result = run(driverfilesCommand, {L"KWCON\\FULL"});
    EXPECT_EQ(result.code, 0);
    // Files are listed in queue order under the INF file and section of the selected node.
    EXPECT_EQ(result.out, kFullHeader +
                              "    2 driver file(s) installed from C:\\windows\\inf\\kwcon.inf [KwconInstall]:\n"
                              "        C:\\windows\\system32\\drivers\\kwcon.sys\n"
                              "        C:\\windows\\system32\\kwconco.dll\n"
                              "1 matching device(s) found.\n");
    EXPECT_TRUE(platform_.lastFlagsEx & DI_FLAGSEX_INSTALLEDDRIVER);
    // DIF_INSTALLDEVICEFILES is the last installer call, the one that queues the files.
    EXPECT_EQ(platform_.log.back(), "installer " + std::to_string(DIF_INSTALLDEVICEFILES));
    EXPECT_EQ(platform_.classListsDestroyed, 1);
}

TEST_F(FakePlatformTest, DriverFilesWhenNothingIsQueuedOrNoDriverIsFound)
{
    full().classNodes = {installedNode(L"Varmo Ltda")};
    Result none = run(driverfilesCommand, {L"KWCON\\FULL"});
    EXPECT_EQ(none.out, kFullHeader +
                            "    The driver installed from C:\\windows\\inf\\kwcon.inf [KwconInstall] has no files.\n"
                            "1 matching device(s) found.\n");

    const std::string unavailable =
        kFullHeader + "    The driver files of the device cannot be listed.\n1 matching device(s) found.\n";
    // Three different failures give the same line: the installer does not queue, no class node is
    // found, and the class list does not build.
    full().classInstallerQueues = false;
    EXPECT_EQ(run(driverfilesCommand, {L"KWCON\\FULL"}).out, unavailable);
    full().classNodes.clear();
    EXPECT_EQ(run(driverfilesCommand, {L"KWCON\\FULL"}).out, unavailable);
    full().classListBuilds = false;
    EXPECT_EQ(run(driverfilesCommand, {L"KWCON\\FULL"}).out, unavailable);
}

// When the platform refuses the installed-driver flag, the installed driver is the node of the
// INF named in the driver key whose manufacturer, provider, section and description all match it
// exactly.
class DriverKeyTest : public FakePlatformTest {
protected:
    void SetUp() override
    {
        FakePlatformTest::SetUp();
        // Set before anything runs, so every selection in these tests takes the driver-key path.
        platform_.refuseInstalledDriverFlag = true;
        set_ = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        element_.cbSize = sizeof element_;
        ASSERT_TRUE(SetupDiOpenDeviceInfoW(set_, kFullDevice, nullptr, 0, &element_));
        // The driver key and the manufacturer property are written for the real device that the
        // test environment registered; only the driver list calls are faked.
        HKEY key = SetupDiCreateDevRegKeyW(set_, &element_, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr);
        ASSERT_NE(key, INVALID_HANDLE_VALUE);
        for (auto value : {std::make_pair(L"InfPath", L"kwcon.inf"), std::make_pair(L"ProviderName", L"Varmo Ltda"),
                           std::make_pair(L"InfSection", L"KwconInstall"),
                           std::make_pair(L"DriverDesc", L"Console test driver")}) {
            RegSetValueExW(key, value.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.second),
                           static_cast<DWORD>((lstrlenW(value.second) + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
        const wchar_t manufacturer[] = L"Varmo";
        // sizeof includes the terminating NUL, which is written as part of the property.
        ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(set_, &element_, SPDRP_MFG,
                                                      reinterpret_cast<const BYTE*>(manufacturer), sizeof manufacturer));
    }
    void TearDown() override
    {
        // Deletes the driver key written in SetUp before the base class restores the real calls.
        SetupDiDeleteDevRegKey(set_, &element_, DICS_FLAG_GLOBAL, 0, DIREG_DRV);
        SetupDiDestroyDeviceInfoList(set_);
        FakePlatformTest::TearDown();
    }
    std::string selectedDescription()
    {
        SP_DRVINFO_DATA_W node{};
        node.cbSize = sizeof node;
        // Gives "(none)" when no node matches, otherwise the selected node's description and
        // provider.
        if (!selectInstalledDriver(set_, &element_, &node)) return "(none)";
        return narrow(node.Description) + " / " + narrow(node.ProviderName);
    }
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA element_{};
};

TEST_F(DriverKeyTest, FindsTheNodeThatMatchesExactly)
{
    // The two nodes differ only in the provider's case, so the exact match picks the second.
    full().classNodes = {installedNode(L"VARMO LTDA"), installedNode(L"Varmo Ltda")};
    full().classNodes[1].description = L"Console test driver";
    EXPECT_EQ(selectedDescription(), "Console test driver / Varmo Ltda");
    // The INF path from the driver key becomes DriverPath, with DI_ENUMSINGLEINF limiting the list
    // to that INF, and the refused installed-driver flag is left out.
    EXPECT_EQ(narrow(platform_.lastDriverPath), "kwcon.inf");
    EXPECT_TRUE(platform_.lastFlags & DI_ENUMSINGLEINF);
    EXPECT_FALSE(platform_.lastFlagsEx & DI_FLAGSEX_INSTALLEDDRIVER);
    EXPECT_EQ(platform_.classListsDestroyed, 0);  // the caller's to destroy

    // With only the case-differing node nothing matches, and the list built for the search is
    // destroyed.
    full().classNodes = {installedNode(L"VARMO LTDA")};
    EXPECT_EQ(selectedDescription(), "(none)");
    EXPECT_EQ(platform_.classListsDestroyed, 1);
}

} // namespace
