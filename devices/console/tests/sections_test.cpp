// The console's commands and detail sections in this process, over the test devices, with the
// platform calls that Wine stubs or leaves out replaced by fakes: class installer results, node
// status, logical configurations and resource descriptors, driver lists and file queues.
#include "classinstaller.h"
#include "console.h"
#include "console_devices.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment* const g_consoleDevices =
    ::testing::AddGlobalTestEnvironment(new RegisteredDevices(registerConsoleDevices, removeConsoleDevices));

// Empty when the platform call fails; narrowed for use as the key of the fakes' maps.
std::string instanceIdOf(DEVINST device)
{
    wchar_t id[MAX_DEVICE_ID_LEN] = L"";
    CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0);
    return narrow(id);
}

std::string instanceIdOf(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    wchar_t id[MAX_DEVICE_ID_LEN] = L"";
    SetupDiGetDeviceInstanceIdW(set, element, id, MAX_DEVICE_ID_LEN, nullptr);
    return narrow(id);
}

// The command handlers' signature: base name, machine (null for this computer), flags, then the
// argument count and array, as run passes them.
typedef int (*Handler)(const wchar_t*, const wchar_t*, DWORD, int, const wchar_t* const*);

struct Result {
    int code;
    std::string out;
};

// Calls the handler for this computer with flags 0, and returns its result with everything it
// printed to standard output.
Result run(Handler handler, std::vector<const wchar_t*> arguments)
{
    Result result{};
    result.out = captureOutput([&] {
        result.code = handler(L"keelwatch", nullptr, 0, static_cast<int>(arguments.size()), arguments.data());
    });
    return result;
}

// The lines the commands print for the full device before its section: its id line and its name
// line.
const std::string kFullHeader = idLine(kFullDevice) + "    Name: Console friendly name\r\n";

// ---- Message printer ----

template <typename... Insertions> std::string printToFile(DWORD id, Insertions... insertions)
{
    // Written through a text-mode stream ("w") and read back in binary ("rb"), so the check sees
    // the bytes after the stream's line-end translation. The file has a fixed name in the
    // temporary folder and is deleted afterwards.
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    lstrcatW(path, L"console_message.txt");
    FILE* file = _wfopen(path, L"w");
    // "(no file)" is no text a message makes, so a check on it fails visibly.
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
    // A one-line help text must hold neither CR nor LF anywhere.
    std::string shortHelp = printToFile(MSG_HELP_SHORT, L"word");
    EXPECT_EQ(shortHelp.find('\n'), std::string::npos) << shortHelp;
    EXPECT_EQ(shortHelp.find('\r'), std::string::npos) << shortHelp;
    // An id with no message prints nothing.
    EXPECT_EQ(printToFile(59999, L"word"), "");
}

TEST(ConsoleMessages, IndentUnitIsFourBlanks)
{
    EXPECT_EQ(captureOutput([] {
                  // Four blanks per level. Level 0 and a negative level print nothing, so only
                  // writeIndent(2) shows, as eight blanks.
                  writeIndent(0);
                  writeIndent(-2);
                  writeIndent(2);
                  fputs("|", stdout);
              }),
              "        |");
}

// The listing messages for another computer name it where the local forms say nothing.
TEST(ConsoleMessages, RemoteFormsOfTheListingMessagesNameTheComputer)
{
    // The computer is named as given, backslashes and all, in each remote form.
    const wchar_t* machine = L"\\\\caixa01";
    std::string out = captureOutput([&] {
        printMessageText(stdout, MSG_CLASSES_HEADER, DWORD{3}, machine);
        printMessageText(stdout, MSG_LISTCLASS_HEADER, DWORD{2}, L"Ports", L"Portas (COM e LPT)", machine);
        printMessageText(stdout, MSG_LISTCLASS_NOCLASS, L"Nada", machine);
        printMessageText(stdout, MSG_LISTCLASS_NODEVICES, L"Ports", L"Portas (COM e LPT)", machine);
        printMessageText(stdout, MSG_FIND_NOMATCH, machine);
        printMessageText(stdout, MSG_FIND_TAIL, DWORD{5}, machine);
    });
    EXPECT_EQ(out,
              "3 setup class(es) on \\\\caixa01:\r\n"
              "2 present device(s) of class Ports (Portas (COM e LPT)) on \\\\caixa01:\r\n"
              "There is no setup class named \"Nada\" on \\\\caixa01.\r\n"
              "Class Ports (Portas (COM e LPT)) has no present devices on \\\\caixa01.\r\n"
              "No matching devices found on \\\\caixa01.\r\n"
              "5 matching device(s) found on \\\\caixa01.\r\n");
}

// ---- The writer, with the console calls replaced ----

// Under Wine a program without a terminal has no working console (its console calls fail), so the
// console path and the console's code page are driven through the writer's call record.
struct FakeConsole {
    // isConsole is the mode call's answer and so picks the console path over the byte path.
    // codePage is returned as the console's output code page, with 0 standing for no console.
    // written and writes record each console write.
    bool isConsole = false;
    UINT codePage = 0;
    std::wstring written;
    std::vector<DWORD> writes;  // the length of each write
} g_console;

BOOL WINAPI fakeConsoleMode(HANDLE, LPDWORD mode)
{
    *mode = ENABLE_PROCESSED_OUTPUT;
    // The mode is set either way; only the result tells a console from a file or pipe.
    return g_console.isConsole;
}

BOOL WINAPI fakeWriteConsole(HANDLE, const VOID* text, DWORD length, LPDWORD written, LPVOID)
{
    // Exactly length units are kept, so the test can see where each piece ends.
    g_console.written.append(static_cast<const wchar_t*>(text), length);
    g_console.writes.push_back(length);
    *written = length;
    return TRUE;
}

UINT WINAPI fakeOutputCodePage()
{
    return g_console.codePage;
}

class ConsoleWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_console = FakeConsole{};
        // In the order of the record's fields: mode, write, output code page.
        g_consoleOutputCalls = {fakeConsoleMode, fakeWriteConsole, fakeOutputCodePage};
    }
    // The real calls come back after every test of this fixture.
    void TearDown() override { g_consoleOutputCalls = systemConsoleOutputCalls; }
};

const wchar_t kAccented[] = L"C\u00e2mera de inspe\u00e7\u00e3o \u2122 \u03a9 fim";

TEST_F(ConsoleWriter, AConsoleGetsEveryCharacterAsItself)
{
    g_console.isConsole = true;
    std::string bytes = captureOutput([] {
        writeIndent(1);
        printMessageText(stdout, MSG_DUMP_DESCRIPTION, kAccented);
        // printIndentedList reads up to a null entry; the vector lives to the end of the
        // statement.
        printIndentedList(2, std::vector<wchar_t*>{const_cast<wchar_t*>(kAccented), nullptr}.data());
    });
    EXPECT_EQ(bytes, "");  // nothing reached the stream as bytes
    // Level 1 gives four blanks and level 2 eight; the line end reaches the console as CR LF too.
    EXPECT_EQ(g_console.written, std::wstring(L"    Name: ") + kAccented + L"\r\n        " + kAccented + L"\r\n");

    // A long text in pieces, a surrogate pair never split between two of them.
    g_console.written.clear();
    g_console.writes.clear();
    // 8191 units of 'a' put the surrogate pair at units 8191 and 8192, so a piece ending between
    // them would cut it. The first write stops at 8191, before the pair, and the rest goes in the
    // second.
    std::wstring longText = std::wstring(8191, L'a') + L"\U0001F600" + kAccented + L"\n";
    captureOutput([&] { writeConsoleText(stdout, longText); });
    // The text's final line feed is written as CR LF on the console too.
    EXPECT_EQ(g_console.written, longText.substr(0, longText.size() - 1) + L"\r\n");
    ASSERT_EQ(g_console.writes.size(), 2u);
    EXPECT_EQ(g_console.writes[0], 8191u);
}

// Not a console: the console's output code page, or the OEM code page without a console; a
// character that the code page lacks becomes its default character, never a look-alike letter.
TEST_F(ConsoleWriter, AFileOrPipeGetsTheConsoleCodePage)
{
    ASSERT_EQ(GetOEMCP(), 437u) << "the test runs pin LC_ALL=C.UTF-8, whose OEM code page under Wine is 437";
    struct Case {
        UINT codePage;
        std::string bytes;
    };
    // Each code page gets the same message in its own bytes. 65001 is UTF-8, and 0 means no
    // console, so the OEM code page asserted above applies.
    const Case cases[] = {
        {850, "    Name: C\x83mera de inspe\x87\xC6o ? ? fim\r\n"},
        {0, "    Name: C\x83mera de inspe\x87?o ? \xEA fim\r\n"},  // no console: OEM 437
        {1252, "    Name: C\xE2mera de inspe\xE7\xE3o \x99 ? fim\r\n"},
        {65001, "    Name: C\xC3\xA2mera de inspe\xC3\xA7\xC3\xA3o \xE2\x84\xA2 \xCE\xA9 fim\r\n"},
    };
    for (const Case& c : cases) {
        g_console.codePage = c.codePage;
        std::string bytes = captureOutput([] {
            writeIndent(1);
            printMessageText(stdout, MSG_DUMP_DESCRIPTION, kAccented);
        });
        EXPECT_EQ(bytes, c.bytes) << c.codePage;
    }
    // With isConsole false, the console write is never called.
    EXPECT_EQ(g_console.written, L"");
}

// A text of a few hundred KiB, far more than one write of the writer (64 KiB) and than a pipe's
// buffer, reaches a pipe whole while a thread reads it: every line, in order, in the code page,
// each line feed as CR LF and a CR LF of the text as it was.
TEST_F(ConsoleWriter, AFileOrPipeGetsATextLongerThanOneWriteWhole)
{
    ASSERT_EQ(GetOEMCP(), 437u) << "the test runs pin LC_ALL=C.UTF-8, whose OEM code page under Wine is 437";
    struct Case {
        UINT codePage;
        std::string accented;  // "Camera de inspecao" with its three accented letters in the code page
    };
    const Case cases[] = {
        {1252, "C\xE2mera de inspe\xE7\xE3o"},
        {65001, "C\xC3\xA2mera de inspe\xC3\xA7\xC3\xA3o"},
        {0, "C\x83mera de inspe\x87?o"},  // no console: OEM 437, which has no a tilde
    };
    // Each line is "line " plus five digits and ": " (12), the 18-character text and CR LF. That
    // makes 32 bytes in code pages 1252 and 437 and 35 in UTF-8, so 12000 lines give 384000 or
    // 420000 bytes, above 4 × 65536 = 262144.
    const int kLines = 12000;
    for (const Case& c : cases) {
        std::wstring text;
        std::string expected;
        for (int n = 0; n < kLines; ++n) {
            wchar_t number[16];
            swprintf(number, 16, L"%05d", n);
            // Every tenth line already ends in CR LF.
            text += std::wstring(L"line ") + number + L": C\u00e2mera de inspe\u00e7\u00e3o";
            text += n % 10 ? L"\n" : L"\r\n";
            expected += "line " + narrow(number) + ": " + c.accented + "\r\n";
        }
        ASSERT_GT(expected.size(), 4u * 0x10000);

        g_console.codePage = c.codePage;
        std::string bytes = captureOutputThroughPipe([&] { writeConsoleText(stdout, text); });
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(bytes.size(), expected.size());
        // Where the first difference is, rather than two texts of some hundred KiB.
        size_t same = 0;
        while (same < bytes.size() && same < expected.size() && bytes[same] == expected[same]) ++same;
        EXPECT_TRUE(bytes == expected) << "from byte " << same << " on: \"" << bytes.substr(same, 40)
                                       << "\" where \"" << expected.substr(same, 40) << "\" was expected";
    }
    EXPECT_EQ(g_console.written, L"");
}

// ---- Registry list reader ----

class RegistryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A key of its own under the current user, made fresh for each test and removed with all
        // its values in TearDown.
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
        // The byte count is the string's own size and no terminator is added, so each case writes
        // its NULs itself, and "Unterminated" ends without one.
        RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                       static_cast<DWORD>(value.size() * sizeof(wchar_t)));
    }
    std::vector<std::string> read(const wchar_t* name)
    {
        std::vector<std::string> entries;
        wchar_t** list = readRegistryTextList(key_, name);
        // A null list shows as "(null)", which tells it apart from an empty one.
        if (!list) return {"(null)"};
        for (wchar_t** entry = list; *entry; ++entry) entries.push_back(narrow(*entry));
        freeIndexArray(list);
        return entries;
    }
    bool absent(const wchar_t* name)
    {
        bool absent = false;
        freeIndexArray(readRegistryTextList(key_, name, &absent));
        return absent;
    }
    HKEY key_ = nullptr;
};

TEST_F(RegistryListTest, ReadsListsWholeAndRefusesOtherValues)
{
    std::wstring big;
    std::vector<std::string> expected;
    // 600 entries: "filter_driver_" (14 characters each), 1690 digits in all, 600 NULs and the
    // closing one make 10691 characters, or 21382 bytes, well past 8192.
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
    set(L"Empty", REG_MULTI_SZ, std::wstring(1, L'\0'));
    EXPECT_EQ(read(L"Empty"), std::vector<std::string>{});
    // A missing value gives null, and it is the only case here reported absent.
    EXPECT_EQ(read(L"Missing"), std::vector<std::string>{"(null)"});
    EXPECT_TRUE(absent(L"Missing"));
    EXPECT_FALSE(absent(L"Empty"));

    // A value of another type is no list, short or long, and is not absent either.
    DWORD number = 0x00410042;  // would read as "BA"
    RegSetValueExW(key_, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    set(L"Text", REG_SZ, std::wstring(L"single") + L'\0');
    set(L"Expandable", REG_EXPAND_SZ, std::wstring(L"%SystemRoot%") + L'\0');
    set(L"LongText", REG_SZ, std::wstring(5000, L'x') + L'\0');
    // A value of any other type gives null, short or as long as LongText's 10002 bytes, and is not
    // reported absent.
    for (const wchar_t* name : {L"Number", L"Text", L"Expandable", L"LongText"}) {
        EXPECT_EQ(read(name), std::vector<std::string>{"(null)"}) << narrow(name);
        EXPECT_FALSE(absent(name)) << narrow(name);
    }
}

// ---- Device text properties ----

// Stores a value of the device's key under Enum, where the platform keeps the device's registry
// properties, as the type given; false when the key or the value cannot be written.
bool setDeviceValue(const wchar_t* instanceId, const wchar_t* name, DWORD type, const std::wstring& text)
{
    HKEY key;
    // The device's key under HKEY_LOCAL_MACHINE; the byte count includes the terminator.
    std::wstring path = std::wstring(L"System\\CurrentControlSet\\Enum\\") + instanceId;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    LONG status = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The type in which the platform reports the device's registry property.
DWORD devicePropertyType(const wchar_t* instanceId, DWORD property)
{
    // REG_NONE stays when the device cannot be opened.
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVINFO_DATA element{};
    element.cbSize = sizeof element;
    DWORD type = REG_NONE;
    BYTE buffer[1024];
    if (SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, &element)) {
        SetupDiGetDeviceRegistryPropertyW(set, &element, property, &type, buffer, sizeof buffer, nullptr);
    }
    SetupDiDestroyDeviceInfoList(set);
    return type;
}

// A text property stored as an expandable text (REG_EXPAND_SZ) shows as the text it holds, as
// when it is stored as REG_SZ: the display name after the id and on the name line, the service.
TEST(DeviceTextProperty, AnExpandableTextIsShownAsAText)
{
    // Each case names the device, the property and its value name, the text stored, a command with
    // its patterns, and a piece of output that must hold the text.
    struct Case {
        const wchar_t* device;
        DWORD property;
        const wchar_t* valueName;
        const wchar_t* text;
        Handler command;
        std::vector<const wchar_t*> arguments;
        std::string shown;  // what shows the text in the output
    };
    const Case cases[] = {
        {kFullDevice, SPDRP_FRIENDLYNAME, L"FriendlyName", L"Console friendly name", findCommand, {L"KWCON\\FULL"},
         deviceLine(kFullDevice, "Console friendly name")},
        {kDescribedDevice, SPDRP_DEVICEDESC, L"DeviceDesc", L"Described only", statusCommand, {L"*DESC_COMPAT"},
         idLine(kDescribedDevice) + "    Name: Described only\r\n"},
        {kFullDevice, SPDRP_SERVICE, L"Service", L"kwconsvc", stackCommand, {L"KWCON\\FULL"},
         "    Service:\r\n        kwconsvc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.valueName));
        // The value goes back to REG_SZ however the case ends.
        struct Restore {
            const Case& c;
            ~Restore() { EXPECT_TRUE(setDeviceValue(c.device, c.valueName, REG_SZ, c.text)); }
        } restore{c};
        std::string asText;
        for (DWORD type : {DWORD{REG_SZ}, DWORD{REG_EXPAND_SZ}}) {
            ASSERT_TRUE(setDeviceValue(c.device, c.valueName, type, c.text));
            // Confirms the platform reports the type just stored, so the second pass does read an
            // expandable text.
            ASSERT_EQ(devicePropertyType(c.device, c.property), type);
            Result result = run(c.command, c.arguments);
            EXPECT_EQ(result.code, 0);
            EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
            // REG_SZ runs first, so its whole output is the reference that the REG_EXPAND_SZ
            // output must equal.
            if (type == REG_SZ) {
                asText = result.out;
            } else {
                EXPECT_EQ(result.out, asText);
            }
        }
    }
}

// ---- State commands with the class installer's results faked ----

std::map<std::string, DWORD> g_installFlags;  // device install flags by instance id
std::set<std::string> g_refusingDevices;      // devices whose class installer call fails
int g_installerCalls = 0;

// Always succeeds, so each device reaches the installer call.
BOOL WINAPI fakeSetClassInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD)
{
    return TRUE;
}

BOOL WINAPI fakeCallClassInstaller(DI_FUNCTION, HDEVINFO set, PSP_DEVINFO_DATA element)
{
    ++g_installerCalls;
    // g_refusingDevices chooses which devices fail.
    return g_refusingDevices.count(instanceIdOf(set, element)) == 0;
}

BOOL WINAPI fakeGetInstallFlags(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_DEVINSTALL_PARAMS_W params)
{
    // operator[] gives 0 for a device with no entry, so only the devices a test sets report a
    // flag.
    params->Flags = g_installFlags[instanceIdOf(set, element)];
    return TRUE;
}

class StateCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = g_classInstaller;
        // In the order of ClassInstallerCalls: set the parameters, call the installer, read the
        // install flags.
        g_classInstaller = {fakeSetClassInstallParams, fakeCallClassInstaller, fakeGetInstallFlags};
        g_installFlags.clear();
        g_refusingDevices.clear();
        g_installerCalls = 0;
    }
    void TearDown() override { g_classInstaller = saved_; }
    ClassInstallerCalls saved_{};
};

TEST_F(StateCommandTest, DeviceNeedingARebootMakesTheResultOne)
{
    g_installFlags[narrow(kFullDevice)] = DI_NEEDREBOOT;
    Result result = run(disableCommand, {L"KWCON\\FULL", L"*DESC_COMPAT"});
    // DI_NEEDREBOOT on one device makes the whole result 1, turns that device's line into
    // "Disabled on reboot" and adds the restart sentence to the summary.
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, deviceLine(kDescribedDevice, "Disabled") + deviceLine(kFullDevice, "Disabled on reboot") +
                              "2 device(s) disabled. Restart the computer to complete the change.\r\n");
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
        {enableCommand, 2, "Enabled", "2 device(s) enabled.\r\n"},
        {disableCommand, 1, "Disabled", "2 device(s) disabled.\r\n"},
        {restartCommand, 1, "Restarted", "2 device(s) restarted.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_installerCalls = 0;
        // Three patterns that select the bare and the full device once each, as the two output
        // lines show.
        Result result = run(c.handler, {L"=KeelwatchConsoleTest", L"@ROOT\\KWCON_BARE\\0000", L"KWCON\\FULL"});
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.out, deviceLine(kBareDevice, c.text) + deviceLine(kFullDevice, c.text) + c.summary);
        // Enable calls the class installer twice per device, disable and restart once each, so two
        // devices give 4 or 2 calls.
        EXPECT_EQ(g_installerCalls, 2 * c.callsPerDevice);
    }
    // For restart, DI_NEEDRESTART is enough: the line reads "Requires reboot" and the result is 1.
    g_installFlags[narrow(kBareDevice)] = DI_NEEDRESTART;
    Result result = run(restartCommand, {L"@ROOT\\KWCON_BARE\\0000"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, deviceLine(kBareDevice, "Requires reboot") +
                              "1 device(s) restarted. Restart the computer to complete the change.\r\n");
}

// Devices whose change fails are shown and not counted: with others changed, the summary counts
// those; with none changed, there is no summary and the command fails.
TEST_F(StateCommandTest, FailedChangesBesideChangedOnesAndAlone)
{
    const std::vector<const wchar_t*> devices{L"=KeelwatchConsoleTest", L"@ROOT\\KWCON_BARE\\0000", L"KWCON\\FULL"};
    g_refusingDevices = {narrow(kFullDevice)};
    Result some = run(disableCommand, devices);
    // One failure beside a success gives result 0; the failed device is shown, and the summary
    // counts only the other.
    EXPECT_EQ(some.code, 0);
    EXPECT_EQ(some.out, deviceLine(kBareDevice, "Disabled") + deviceLine(kFullDevice, "Disable failed") +
                            "1 device(s) disabled.\r\n");
    g_installFlags[narrow(kBareDevice)] = DI_NEEDREBOOT;
    some = run(disableCommand, devices);
    // The reboot flag of the changed device still makes the result 1, with the failure beside it.
    EXPECT_EQ(some.code, 1);
    EXPECT_EQ(some.out, deviceLine(kBareDevice, "Disabled on reboot") + deviceLine(kFullDevice, "Disable failed") +
                            "1 device(s) disabled. Restart the computer to complete the change.\r\n");

    g_refusingDevices = {narrow(kFullDevice), narrow(kBareDevice)};
    struct Case {
        Handler handler;
        const char* failure;
    };
    for (const Case& c : {Case{enableCommand, "Enable failed"}, Case{disableCommand, "Disable failed"},
                          Case{restartCommand, "Restart failed"}}) {
        Result none = run(c.handler, devices);
        // With every device failing, the result is 2 and no summary line is printed.
        EXPECT_EQ(none.code, 2) << c.failure;
        EXPECT_EQ(none.out, deviceLine(kBareDevice, c.failure) + deviceLine(kFullDevice, c.failure));
    }
}

// ---- Faked node status, configurations, descriptors, driver lists and file queues ----

struct FakeDescriptor {
    // type is what the descriptor walk reports, and data the bytes the data calls hand out.
    // unreadable makes the data call fail while its size is still reported.
    RESOURCEID type;
    std::vector<BYTE> data;
    bool unreadable;
};

// Builds the platform's memory descriptor with only the allocated range set; the helpers below do
// the same for ports, DMA and IRQ.
FakeDescriptor memory(DWORDLONG base, DWORDLONG end)
{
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

struct FakeNode {
    std::wstring description, manufacturer, provider;
    FILETIME date;
    DWORDLONG version;
    std::wstring infFile, section;  // empty file: the detail record cannot be read
    // false makes the driver install parameters call fail, so no rank or flags line is printed for
    // the node.
    bool hasInstallParams;
    DWORD rank, flags;
};

struct FakeDevice {
    CONFIGRET statusResult = CR_SUCCESS;
    ULONG status = 0;
    ULONG problem = 0;
    // Keyed by configuration type; a type that is not present answers CR_NO_MORE_LOG_CONF. The
    // Builds flags make a driver list build fail, and classInstallerQueues false makes the
    // installer call fail.
    std::map<ULONG, std::vector<FakeDescriptor>> configurations;  // by configuration type
    bool compatibleListBuilds = true;
    std::vector<FakeNode> compatibleNodes;
    bool classListBuilds = true;
    std::vector<FakeNode> classNodes;  // the installed driver first when the platform takes the flags
    bool classInstallerQueues = true;
    std::vector<std::wstring> queuedFiles;
};

struct FakePlatform {
    std::map<std::string, FakeDevice> devices;  // by instance id
    // Makes setting DI_FLAGSEX_INSTALLEDDRIVER fail.
    bool refuseInstalledDriverFlag = false;
    // Handles: a configuration is 0x1000 + its index in configurations; a descriptor
    // 0x100000 + its index in descriptors.
    std::vector<std::pair<const std::vector<FakeDescriptor>*, size_t>> descriptors;
    // Entries are only appended, so every handle stays valid for the whole test.
    std::vector<const std::vector<FakeDescriptor>*> configurations;
    // Counters that the release and destroy fakes raise; the tests compare them to what was handed
    // out.
    int descriptorsFreed = 0;
    int configurationsFreed = 0;
    int classListsDestroyed = 0;
    int compatibleListsDestroyed = 0;
    // The last install parameters set. The get call returns these flags, so a get after a set
    // reads what was set.
    DWORD lastFlags = 0, lastFlagsEx = 0;
    std::wstring lastDriverPath;
    HSPFILEQ lastQueue = nullptr;
    // In call order: configuration requests by type, driver selections by description, installer
    // calls by function.
    std::vector<std::string> log;
};

FakePlatform* g_platform = nullptr;

FakeDevice& fakeDevice(DEVINST device)
{
    // operator[] makes an entry with the defaults for a device the test did not set: status 0, no
    // problem, no configurations, and lists that build empty.
    return g_platform->devices[instanceIdOf(device)];
}

FakeDevice& fakeDevice(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    return g_platform->devices[instanceIdOf(set, element)];
}

CONFIGRET WINAPI fakeStatus(PULONG status, PULONG problem, DEVINST device, ULONG, HMACHINE)
{
    FakeDevice& fake = fakeDevice(device);
    // Status and problem are written only with CR_SUCCESS.
    if (fake.statusResult == CR_SUCCESS) {
        *status = fake.status;
        *problem = fake.problem;
    }
    return fake.statusResult;
}

CONFIGRET WINAPI fakeFirstLogConf(PLOG_CONF configuration, DEVINST device, ULONG type, HMACHINE)
{
    FakeDevice& fake = fakeDevice(device);
    // Logged before the lookup, so a type asked for but missing shows in the log too.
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
    // A handle of 0x100000 or more is a descriptor, and the walk goes on in its list at the next
    // index. A smaller one is a configuration, and the walk starts at 0. For example, 0x1000 gives
    // 0x100000 for index 0, and asking from 0x100000 gives 0x100001 for index 1.
    if (current >= 0x100000) {
        list = g_platform->descriptors[current - 0x100000].first;
        index = g_platform->descriptors[current - 0x100000].second + 1;
    } else {
        list = g_platform->configurations[current - 0x1000];
        index = 0;
    }
    if (index >= list->size()) return CR_NO_MORE_RES_DES;
    // Each step makes a new handle, so descriptors.size() counts the handles handed out, which the
    // resource test compares with descriptorsFreed.
    g_platform->descriptors.push_back({list, index});
    *next = 0x100000 + g_platform->descriptors.size() - 1;
    *type = (*list)[index].type;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeFreeResDes(RES_DES descriptor)
{
    // Only descriptor handles are counted.
    if (descriptor >= 0x100000) ++g_platform->descriptorsFreed;
    return CR_SUCCESS;
}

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
    if (fake.unreadable || size < fake.data.size()) return CR_FAILURE;
    memcpy(buffer, fake.data.data(), fake.data.size());
    return CR_SUCCESS;
}

BOOL WINAPI fakeGetInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W params)
{
    // A caller that did not set cbSize to the structure's size gets a failure.
    if (params->cbSize != sizeof *params) return FALSE;
    params->Flags = g_platform->lastFlags;
    params->FlagsEx = g_platform->lastFlagsEx;
    return TRUE;
}

BOOL WINAPI fakeSetInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W params)
{
    if (g_platform->refuseInstalledDriverFlag && (params->FlagsEx & DI_FLAGSEX_INSTALLEDDRIVER)) return FALSE;
    g_platform->lastFlags = params->Flags;
    g_platform->lastFlagsEx = params->FlagsEx;
    // The driver path and the file queue are kept for the checks and for the installer and scan
    // fakes.
    g_platform->lastDriverPath = params->DriverPath;
    g_platform->lastQueue = params->FileQueue;
    return TRUE;
}

BOOL WINAPI fakeBuildDriverList(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD type)
{
    FakeDevice& fake = fakeDevice(set, element);
    // Any type other than SPDIT_CLASSDRIVER is taken as the compatible list.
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
    if (index >= nodes.size() || node->cbSize != sizeof *node) return FALSE;
    const FakeNode& fake = nodes[index];
    node->DriverType = type;
    // The detail and install-parameter fakes find the node again by this index, so it must come
    // back unchanged.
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
    const FakeNode& fake = nodesOf(set, element, node->DriverType)[node->Reserved];
    // An empty INF file gives ERROR_INVALID_PARAMETER. Otherwise the fixed part is filled and the
    // call still fails with ERROR_INSUFFICIENT_BUFFER, so node #0's INF lines show that the
    // console reads the fixed part in that case.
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
    if (!fake.hasInstallParams || params->cbSize != sizeof *params) return FALSE;
    params->Rank = fake.rank;
    params->Flags = fake.flags;
    return TRUE;
}

BOOL WINAPI fakeDestroyDriverList(HDEVINFO, PSP_DEVINFO_DATA, DWORD type)
{
    ++(type == SPDIT_CLASSDRIVER ? g_platform->classListsDestroyed : g_platform->compatibleListsDestroyed);
    return TRUE;
}

BOOL WINAPI fakeSelectDriver(HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W node)
{
    // Logged by description, the fake's only record of the choice.
    g_platform->log.push_back("select " + narrow(node->Description));
    return TRUE;
}

// The queued files of the device whose installer call succeeded. fakeCallInstaller sets it,
// fakeScanQueue reads it, and SetUp clears it.
std::vector<std::wstring>* g_queuedFiles = nullptr;

BOOL WINAPI fakeCallInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA element)
{
    g_platform->log.push_back("installer " + std::to_string(function));
    FakeDevice& fake = fakeDevice(set, element);
    // Files are queued only into a queue of the caller's, announced through DI_NOVCP.
    if (!fake.classInstallerQueues || !(g_platform->lastFlags & DI_NOVCP) || !g_platform->lastQueue) return FALSE;
    g_queuedFiles = &fake.queuedFiles;
    return TRUE;
}

BOOL WINAPI fakeScanQueue(HSPFILEQ queue, DWORD flags, HWND, PSP_FILE_CALLBACK_W callback, PVOID context,
                          PDWORD result)
{
    // Scans only the queue last set in the install parameters, only with a callback, and only
    // after an installer call queued files.
    if (queue != g_platform->lastQueue || flags != SPQ_SCAN_USE_CALLBACK || !g_queuedFiles) return FALSE;
    for (const std::wstring& file : *g_queuedFiles) {
        // Each file goes to the callback as its first parameter, with SPFILENOTIFY_QUEUESCAN.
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
        // The aggregate initialization follows the order of the record's fields.
        g_consoleCalls = {fakeStatus,           fakeFirstLogConf,     fakeFreeLogConf,      fakeNextResDes,
                          fakeFreeResDes,       fakeResDesDataSize,   fakeResDesData,       fakeGetInstallParams,
                          fakeSetInstallParams, fakeBuildDriverList,  fakeEnumDriver,       fakeDriverDetail,
                          fakeDriverInstallParams, fakeDestroyDriverList, fakeSelectDriver, fakeCallInstaller,
                          fakeScanQueue};
    }
    void TearDown() override
    {
        g_consoleCalls = systemConsoleCalls;
        g_platform = nullptr;
    }
    // The full device's entry, made with the defaults on first use.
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
    // There is one status line per state, and a problem code line comes before the running line
    // when both hold. CM_PROB_DISABLED prints only the disabled line, whatever other flags are
    // set. CR_NO_SUCH_DEVINST and CR_NO_SUCH_VALUE both read as not present. The command succeeds
    // in each case.
    const Case cases[] = {
        {"Started", CR_SUCCESS, DN_STARTED, 0, "    The driver is running.\r\n"},
        {"Stopped", CR_SUCCESS, 0, 0, "    The device is stopped.\r\n"},
        {"DisabledOnly", CR_SUCCESS, DN_HAS_PROBLEM | DN_PRIVATE_PROBLEM | DN_STARTED, CM_PROB_DISABLED,
         "    The device is disabled.\r\n"},
        {"ProblemWhileStarted", CR_SUCCESS, DN_HAS_PROBLEM | DN_STARTED, 10,
         "    The device has problem code 10.\r\n    The driver is running.\r\n"},
        {"ProblemStopped", CR_SUCCESS, DN_HAS_PROBLEM, 28, "    The device has problem code 28.\r\n"},
        {"PrivateProblem", CR_SUCCESS, DN_PRIVATE_PROBLEM, 0,
         "    The device's driver reports a problem of its own.\r\n"},
        {"NoSuchDevice", CR_NO_SUCH_DEVINST, 0, 0, "    The device is not present.\r\n"},
        {"NoSuchValue", CR_NO_SUCH_VALUE, 0, 0, "    The device is not present.\r\n"},
        {"Unreadable", CR_FAILURE, 0, 0, "    The state of the device cannot be read.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        full().statusResult = c.result;
        full().status = c.status;
        full().problem = c.problem;
        Result result = run(statusCommand, {L"KWCON\\FULL"});
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.out, kFullHeader + c.lines + "1 matching device(s) found.\r\n");
    }
}

// ---- Resources section ----

TEST_F(FakePlatformTest, ResourceLinesOfTheAllocatedConfiguration)
{
    full().status = DN_STARTED;
    // Only the allocated configuration of a started device is shown, so BOOT_LOG_CONF's IRQ 5
    // never appears. Ports print four hex digits and memory eight or more. A range ending before
    // its base, the bus number and the unreadable IRQ give no line.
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
                              "    The device uses these resources:\r\n"
                              "        MEM : feb00000-feb00fff\r\n"
                              "        IO  : 03f8-03ff\r\n"
                              "        DMA : 3\r\n"
                              "        IRQ : 11\r\n"
                              "        MEM : 100000000-1000fffff\r\n"
                              "1 matching device(s) found.\r\n");
    // Every descriptor handle and the configuration handle released, once each.
    EXPECT_EQ(platform_.descriptorsFreed, static_cast<int>(platform_.descriptors.size()));
    // Only one configuration was opened and released.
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
    // A started device shows its allocated configuration. With a problem it shows the forced one,
    // else the boot one, under the reserved header; CM_PROB_HARDWARE_DISABLED ignores even the
    // boot one. Each configuration's IRQ carries its own type number, so the line shows which one
    // was chosen.
    const Case cases[] = {
        {"StartedUsesAllocated", DN_STARTED, 0, {ALLOC_LOG_CONF, FORCED_LOG_CONF, BOOT_LOG_CONF},
         "    The device uses these resources:\r\n        IRQ : 2\r\n"},
        {"ProblemUsesForced", DN_HAS_PROBLEM, 10, {ALLOC_LOG_CONF, FORCED_LOG_CONF, BOOT_LOG_CONF},
         "    These resources are reserved for the device:\r\n        IRQ : 4\r\n"},
        {"ProblemFallsBackToBoot", DN_HAS_PROBLEM, 10, {ALLOC_LOG_CONF, BOOT_LOG_CONF},
         "    These resources are reserved for the device:\r\n        IRQ : 3\r\n"},
        {"HardwareDisabledIgnoresBoot", DN_HAS_PROBLEM, CM_PROB_HARDWARE_DISABLED, {BOOT_LOG_CONF},
         "    No resources are reserved for the device.\r\n"},
        {"StartedWithout", DN_STARTED, 0, {}, "    The device uses no resources.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh device, so no configuration of an earlier case is left.
        full() = FakeDevice{};
        full().status = c.status;
        full().problem = c.problem;
        for (ULONG type : c.types) full().configurations[type] = {irq(type)};
        Result result = run(resourcesCommand, {L"KWCON\\FULL"});
        EXPECT_EQ(result.out, kFullHeader + c.lines + "1 matching device(s) found.\r\n");
    }
    // When the status cannot be read, the section is left out and prints no line at all.
    full().statusResult = CR_FAILURE;
    EXPECT_EQ(run(resourcesCommand, {L"KWCON\\FULL"}).out, kFullHeader + "1 matching device(s) found.\r\n");
}

// ---- Driver nodes section ----

FILETIME fileTime(WORD year, WORD month, WORD day)
{
    // Midnight of that day, as a FILETIME.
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
    // The short date of the user's locale, so the expectation follows the machine the test runs
    // on.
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
        {L"Undated driver", L"Varmo", L"Varmo", FILETIME{0, 0}, 0, L"", L"", false, 0, 0},  // zero: no date line
    };
    Result result = run(drivernodesCommand, {L"KWCON\\FULL"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, kFullHeader +
                              "Driver node #0:\r\n"
                              "    INF file:           C:\\windows\\inf\\kwcon.inf\r\n"
                              "    INF section:        KwconInstall\r\n"
                              "    Description:        Console test driver\r\n"
                              "    Manufacturer:       Varmo\r\n"
                              "    Provider:           Varmo Ltda\r\n"
                              "    Driver date:        " + shortDate(2024, 3, 15) + "\r\n"
                              "    Driver version:     1.2.3.4\r\n"
                              "    Rank:               0x00ff0001\r\n"
                              "    Flags:              0x00012000\r\n"
                              "        INF file is digitally signed\r\n"
                              "        Basic driver\r\n"
                              "Driver node #1:\r\n"
                              "    Description:        Older driver\r\n"
                              "    Manufacturer:       Varmo\r\n"
                              "    Provider:           Varmo\r\n"
                              "    Driver version:     65535.10.0.65535\r\n"
                              "Driver node #2:\r\n"
                              "    Description:        Undated driver\r\n"
                              "    Manufacturer:       Varmo\r\n"
                              "    Provider:           Varmo\r\n"
                              "    Driver version:     0.0.0.0\r\n"
                              "1 matching device(s) found.\r\n");
    // The list is built with DI_FLAGSEX_ALLOWEXCLUDEDDRVS set, and destroyed once.
    EXPECT_TRUE(platform_.lastFlagsEx & DI_FLAGSEX_ALLOWEXCLUDEDDRVS);
    EXPECT_EQ(platform_.compatibleListsDestroyed, 1);
}

TEST_F(FakePlatformTest, DriverNodesEveryFlagInOrder)
{
    full().compatibleNodes = {{L"d", L"m", L"p", FILETIME{0xFFFFFFFF, 0xFFFFFFFF}, 0, L"", L"", true, 0,
                               DNF_BASIC_DRIVER | DNF_OEM_F6_INF | DNF_INF_IS_SIGNED | DNF_BAD_DRIVER |
                                   DNF_OLD_INET_DRIVER}};
    std::string out = run(drivernodesCommand, {L"KWCON\\FULL"}).out;
    // The flag lines keep the console's own order, not the order in which the flags were joined.
    EXPECT_NE(out.find("    Flags:              0x00016c00\r\n"
                       "        Old Internet driver\r\n"
                       "        Marked as a bad driver\r\n"
                       "        INF file is digitally signed\r\n"
                       "        INF file came from a boot-time driver disk (F6)\r\n"
                       "        Basic driver\r\n"),
              std::string::npos)
        << out;
}

TEST_F(FakePlatformTest, NoDriverNodes)
{
    // A list that builds empty and one that fails to build print the same line.
    for (bool builds : {true, false}) {
        full().compatibleListBuilds = builds;
        Result result = run(drivernodesCommand, {L"KWCON\\FULL"});
        EXPECT_EQ(result.out, kFullHeader + "    No driver nodes were found for the device.\r\n1 matching device(s) found.\r\n");
    }
    EXPECT_EQ(platform_.compatibleListsDestroyed, 1);  // only the list that was built
}

// ---- Driver files section ----

FakeNode installedNode(const wchar_t* provider)
{
    // A node whose manufacturer, section and description match the values DriverKeyTest writes;
    // the provider is the caller's.
    return {L"Console test driver", L"Varmo", provider, fileTime(2024, 3, 15), 0, L"C:\\windows\\inf\\kwcon.inf",
            L"KwconInstall", true, 0, 0};
}

TEST_F(FakePlatformTest, DriverFilesOfTheInstalledDriver)
{
    full().classNodes = {installedNode(L"Varmo Ltda")};
    full().queuedFiles = {L"C:\\windows\\system32\\drivers\\kwcon.sys", L"C:\\windows\\system32\\kwconco.dll"};
    Result result = run(driverfilesCommand, {L"KWCON\\FULL"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, kFullHeader +
                              "    2 driver file(s) installed from C:\\windows\\inf\\kwcon.inf [KwconInstall]:\r\n"
                              "        C:\\windows\\system32\\drivers\\kwcon.sys\r\n"
                              "        C:\\windows\\system32\\kwconco.dll\r\n"
                              "1 matching device(s) found.\r\n");
    // The installed driver is asked for through the flag, and the files come from
    // DIF_INSTALLDEVICEFILES, the last installer call.
    EXPECT_TRUE(platform_.lastFlagsEx & DI_FLAGSEX_INSTALLEDDRIVER);
    EXPECT_EQ(platform_.log.back(), "installer " + std::to_string(DIF_INSTALLDEVICEFILES));
    EXPECT_EQ(platform_.classListsDestroyed, 1);
}

TEST_F(FakePlatformTest, DriverFilesWhenNothingIsQueuedOrNoDriverIsFound)
{
    full().classNodes = {installedNode(L"Varmo Ltda")};
    // When nothing is queued, a line names the INF and its section; this is no failure.
    Result none = run(driverfilesCommand, {L"KWCON\\FULL"});
    EXPECT_EQ(none.out, kFullHeader +
                            "    The driver installed from C:\\windows\\inf\\kwcon.inf [KwconInstall] has no files.\r\n"
                            "1 matching device(s) found.\r\n");

    const std::string unavailable =
        kFullHeader + "    The driver files of the device cannot be listed.\r\n1 matching device(s) found.\r\n";
    // An installer that queues nothing, no driver node, and a list that fails to build all give
    // the same line.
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
        // The flag is refused, so selectInstalledDriver must find the node through the driver key.
        platform_.refuseInstalledDriverFlag = true;
        set_ = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        element_.cbSize = sizeof element_;
        ASSERT_TRUE(SetupDiOpenDeviceInfoW(set_, kFullDevice, nullptr, 0, &element_));
        // The driver key gets the four values the search compares; the manufacturer is set as the
        // device's SPDRP_MFG property.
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
        ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(set_, &element_, SPDRP_MFG,
                                                      reinterpret_cast<const BYTE*>(manufacturer), sizeof manufacturer));
    }
    void TearDown() override
    {
        // The driver key is removed so that other tests do not find these values.
        SetupDiDeleteDevRegKey(set_, &element_, DICS_FLAG_GLOBAL, 0, DIREG_DRV);
        SetupDiDestroyDeviceInfoList(set_);
        FakePlatformTest::TearDown();
    }
    void setDriverValue(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
    {
        HKEY key = SetupDiOpenDevRegKey(set_, &element_, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
        ASSERT_NE(key, INVALID_HANDLE_VALUE);
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::string selectedDescription()
    {
        SP_DRVINFO_DATA_W node{};
        node.cbSize = sizeof node;
        // Gives "(none)" when no node was selected.
        if (!selectInstalledDriver(set_, &element_, &node)) return "(none)";
        return narrow(node.Description) + " / " + narrow(node.ProviderName);
    }
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA element_{};
};

TEST_F(DriverKeyTest, FindsTheNodeThatMatchesExactly)
{
    // The first node's provider differs only in case, so only the second node matches.
    full().classNodes = {installedNode(L"VARMO LTDA"), installedNode(L"Varmo Ltda")};
    full().classNodes[1].description = L"Console test driver";
    EXPECT_EQ(selectedDescription(), "Console test driver / Varmo Ltda");
    // Only the driver key's INF is listed, through DI_ENUMSINGLEINF, and without the
    // installed-driver flag.
    EXPECT_EQ(narrow(platform_.lastDriverPath), "kwcon.inf");
    EXPECT_TRUE(platform_.lastFlags & DI_ENUMSINGLEINF);
    EXPECT_FALSE(platform_.lastFlagsEx & DI_FLAGSEX_INSTALLEDDRIVER);
    EXPECT_EQ(platform_.classListsDestroyed, 0);  // the caller's to destroy

    full().classNodes = {installedNode(L"VARMO LTDA")};
    // With no exact match, nothing is selected and the class list is destroyed.
    EXPECT_EQ(selectedDescription(), "(none)");
    EXPECT_EQ(platform_.classListsDestroyed, 1);
}

// The driver key's values and the manufacturer at the largest length each may have: a path of
// MAX_PATH - 1 characters, texts of LINE_LEN - 1, each with its terminator. One more character
// in the path no longer fits.
TEST_F(DriverKeyTest, ValuesOfTheLargestLengthAreRead)
{
    // 19 is "C:\windows\inf\" (15) plus ".inf" (4), so the path is MAX_PATH - 1 = 259 characters.
    std::wstring infPath = L"C:\\windows\\inf\\" + std::wstring(MAX_PATH - 1 - 19, L'p') + L".inf";
    ASSERT_EQ(infPath.size(), static_cast<size_t>(MAX_PATH - 1));
    std::wstring provider(LINE_LEN - 1, L'P');
    std::wstring section(LINE_LEN - 1, L'S');
    std::wstring description(LINE_LEN - 1, L'D');
    std::wstring manufacturer(LINE_LEN - 1, L'M');
    setDriverValue(L"InfPath", infPath);
    setDriverValue(L"ProviderName", provider);
    setDriverValue(L"InfSection", section);
    setDriverValue(L"DriverDesc", description);
    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(
        set_, &element_, SPDRP_MFG, reinterpret_cast<const BYTE*>(manufacturer.c_str()),
        static_cast<DWORD>((manufacturer.size() + 1) * sizeof(wchar_t))));
    FakeNode node = installedNode(provider.c_str());
    node.manufacturer = manufacturer;
    node.section = section;
    node.description = description;
    full().classNodes = {node};

    EXPECT_EQ(selectedDescription(), narrow(description) + " / " + narrow(provider));
    EXPECT_EQ(platform_.lastDriverPath, infPath);

    // 260 characters, so with its terminator the path no longer fits in MAX_PATH, and no node is
    // selected.
    setDriverValue(L"InfPath", infPath + L"x");
    EXPECT_EQ(selectedDescription(), "(none)");
}

// Each text of the driver key, and the manufacturer, is read as the text it holds when it is
// stored as an expandable text (REG_EXPAND_SZ), as when it is REG_SZ; the same characters in a
// value of another type are no text, and no node is taken for the installed driver.
TEST_F(DriverKeyTest, ExpandableTextsAreReadAsTexts)
{
    full().classNodes = {installedNode(L"Varmo Ltda")};
    const std::string found = "Console test driver / Varmo Ltda";
    ASSERT_EQ(selectedDescription(), found);
    struct Value {
        const wchar_t* name;
        const wchar_t* text;
        bool driverKey;  // false: the device's manufacturer property
    };
    const Value values[] = {{L"InfPath", L"kwcon.inf", true},
                            {L"ProviderName", L"Varmo Ltda", true},
                            {L"InfSection", L"KwconInstall", true},
                            {L"DriverDesc", L"Console test driver", true},
                            {L"Mfg", L"Varmo", false}};
    struct Stored {
        DWORD type;
        const char* typeName;
        std::string selected;
    };
    // REG_EXPAND_SZ must select the node as REG_SZ does; the same bytes stored as REG_BINARY must
    // select none.
    const Stored types[] = {{REG_EXPAND_SZ, "REG_EXPAND_SZ", found}, {REG_BINARY, "REG_BINARY", "(none)"}};
    for (const Value& value : values) {
        for (const Stored& stored : types) {
            SCOPED_TRACE(narrow(value.name) + " as " + stored.typeName);
            if (value.driverKey) {
                setDriverValue(value.name, value.text, stored.type);
            } else {
                ASSERT_TRUE(setDeviceValue(kFullDevice, value.name, stored.type, value.text));
                ASSERT_EQ(devicePropertyType(kFullDevice, SPDRP_MFG), stored.type);
            }
            // Cleared so that a path left from an earlier pass cannot make the check pass.
            platform_.lastDriverPath.clear();
            EXPECT_EQ(selectedDescription(), stored.selected);
            if (stored.selected == found) {
                EXPECT_EQ(narrow(platform_.lastDriverPath), "kwcon.inf");
            }
        }
        // The value goes back to REG_SZ, and the check after it shows that the next value starts
        // from a working state.
        if (value.driverKey) {
            setDriverValue(value.name, value.text);
        } else {
            ASSERT_TRUE(setDeviceValue(kFullDevice, value.name, REG_SZ, value.text));
        }
        EXPECT_EQ(selectedDescription(), found) << narrow(value.name);
    }
}

} // namespace
