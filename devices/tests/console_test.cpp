// The device console through console_runner.exe: help, usage errors, state commands and the
// listings over setup classes and devices that the tests register in the prefix.
#include "console.h"
#include "console_devices.h"
#include "console_run.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

::testing::Environment* const g_consoleDevices =
    ::testing::AddGlobalTestEnvironment(new RegisteredDevices(registerConsoleDevices, removeConsoleDevices));

// Appending the class name to "=" gives the argument that limits the patterns after it to that
// setup class. In the find cases, this argument alone also selects every device of the class.
const std::wstring kClassArgument = std::wstring(L"=") + kConsoleClassName;

// ---- help ----

TEST(ConsoleHelp, ListsEveryCommandOnceInTableOrderAfterTheGeneralText)
{
    // The empty word stands for "help" with no argument. Each form, including the "?" and capital
    // spellings, must print the same full listing.
    for (const wchar_t* word : {L"", L"help", L"?", L"HELP"}) {
        std::vector<std::wstring> arguments{L"help"};
        // Only a non-empty word is passed as a second argument, so the empty string runs plain
        // "help".
        if (*word) arguments.push_back(word);
        ConsoleRun run = runConsole(arguments);
        // Failures are labelled with the word, so the form that broke can be told apart from the
        // other three.
        SCOPED_TRACE(narrow(word));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");

        std::vector<std::string> out = lines(run.out);
        // Three lines of general text come first, with the usage line at index 1. Then there are
        // 25 command lines, so the command lines occupy indexes 3 to 27.
        ASSERT_EQ(out.size(), 3u + 25u) << run.out;
        EXPECT_EQ(out[1], "keelwatch [/m:\\\\computer] command [arguments...]");
        std::vector<std::string> expected;
        // The table ends at the first row whose command is null. Rows without a short help id are
        // left out of the listing, so expected holds only the listed commands, in table order.
        for (const CommandEntry* row = commandTable; row->command; ++row) {
            if (row->shortHelpId) expected.push_back(narrow(row->command));
        }
        ASSERT_EQ(expected.size(), 25u);
        for (size_t n = 0; n < 25; ++n) {
            const std::string& line = out[3 + n];
            // Only the first word of the line is compared with the command name. If the line has
            // no space, find returns npos and substr keeps the whole line.
            EXPECT_EQ(line.substr(0, line.find(' ')), expected[n]) << line;
            // Each command line must run past 14 characters, so a line carrying the name and
            // little else fails.
            EXPECT_GT(line.size(), 14u) << line;
        }
    }
}

TEST(ConsoleHelp, LongHelpOfACommandWrittenInCapitals)
{
    // The command word is matched regardless of case. The long help is the command's usage line
    // followed by one line of description.
    ConsoleRun run = runConsole({L"help", L"LISTCLASS"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "keelwatch [/m:\\\\computer] listclass class [class...]\n"
              "Lists the present devices of each named setup class.\n");
    EXPECT_EQ(run.err, "");
}

TEST(ConsoleHelp, UnknownWordIsNamedBeforeTheList)
{
    ConsoleRun run = runConsole({L"help", L"frobnicate"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> out = lines(run.out);
    // There are 26 lines: the line naming the unknown word, then the 25 command lines, with no
    // general text in between. The first listed command in table order is classfilter.
    ASSERT_EQ(out.size(), 26u) << run.out;
    EXPECT_EQ(out[0], "keelwatch: there is no command named \"frobnicate\". The commands are:");
    EXPECT_EQ(out[1].substr(0, 12), "classfilter ");
}

TEST(ConsoleRunner, UnknownCommandPrintsTheUsageOnStandardError)
{
    // An unknown command and an empty argument list are both usage errors. The result is 3,
    // standard output stays empty, and the two-line usage goes to standard error.
    for (std::vector<std::wstring> arguments : {std::vector<std::wstring>{L"frobnicate"}, std::vector<std::wstring>{}}) {
        ConsoleRun run = runConsole(arguments);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "Usage: keelwatch [/m:\\\\computer] command [arguments...]\n"
                  "Type \"keelwatch help\" for the list of commands.\n");
    }
}

// ---- Usage errors: result 3 before any output ----

class ConsoleUsage : public ::testing::TestWithParam<std::vector<std::wstring>> {};

// Each parameter is a command missing its required arguments, or a command given the remote /m
// option, which it refuses. Either way the run ends with result 3 and writes nothing to either
// stream.
TEST_P(ConsoleUsage, ReturnsThreeAndPrintsNothing)
{
    // The argument vector is passed unchanged; the suite instantiation below supplies one vector
    // per case.
    ConsoleRun run = runConsole(GetParam());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// The remote computer is this one's loopback name; the commands refuse it before any call.
INSTANTIATE_TEST_SUITE_P(
    Commands, ConsoleUsage,
    ::testing::Values(std::vector<std::wstring>{L"enable"}, std::vector<std::wstring>{L"disable"},
                      std::vector<std::wstring>{L"restart"},
                      std::vector<std::wstring>{L"/m:\\\\127.0.0.1", L"enable", L"*"},
                      std::vector<std::wstring>{L"/m:\\\\127.0.0.1", L"disable", L"*"},
                      std::vector<std::wstring>{L"/m:\\\\127.0.0.1", L"restart", L"*"},
                      std::vector<std::wstring>{L"listclass"}, std::vector<std::wstring>{L"find"},
                      std::vector<std::wstring>{L"findall"}, std::vector<std::wstring>{L"status"},
                      std::vector<std::wstring>{L"resources"}, std::vector<std::wstring>{L"driverfiles"},
                      std::vector<std::wstring>{L"drivernodes"}, std::vector<std::wstring>{L"hwids"},
                      std::vector<std::wstring>{L"stack"},
                      std::vector<std::wstring>{L"/m:\\\\127.0.0.1", L"driverfiles", L"*"},
                      std::vector<std::wstring>{L"/m:\\\\127.0.0.1", L"drivernodes", L"*"}));

// ---- State commands on this computer ----

TEST(ConsoleState, NoMatchingDevicePrintsOnlyTheNoMatchMessage)
{
    // A pattern that matches nothing is not an error for any of the three state commands. The
    // result stays 0 and only the summary line is printed.
    for (const wchar_t* command : {L"enable", L"disable", L"restart"}) {
        ConsoleRun run = runConsole({command, L"KWCON\\NO_SUCH_DEVICE"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "No matching devices found.\n");
    }
}

// Wine's class installer carries out no property change, so every matched device fails: its
// failure line, then the no-match summary since nothing was changed, and result 0.
TEST(ConsoleState, DevicesWhoseChangeFailsAreListedAndNotCounted)
{
    // The devices appear in enumeration order, bare before full, not in the order of the patterns.
    // The described device is in the class but matches neither pattern, so it is not listed.
    ConsoleRun run = runConsole({L"disable", kClassArgument, L"KWCON\\FULL", L"@ROOT\\KWCON_BARE\\0000"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, deviceLine(kBareDevice, "Disable failed") + deviceLine(kFullDevice, "Disable failed") +
                           "No matching devices found.\n");
}

// ---- Listings ----

// One line per device in the one-line form: the display name after the id, or the id alone.
std::string nameLine(const wchar_t* device)
{
    // Devices are compared by pointer, not by text. Only the shared constants themselves get a
    // name line, which is why the cases below pass those constants.
    if (device == kFullDevice) return deviceLine(device, "Console friendly name");
    if (device == kDescribedDevice) return deviceLine(device, "Described only");
    return idLine(device);
}

std::string summary(size_t count)
{
    // A count of 0 gives the no-match message. A count of 3 gives "3 matching device(s) found.".
    return count ? std::to_string(count) + " matching device(s) found.\n" : "No matching devices found.\n";
}

// Every pattern form selects the same devices for find, findall and hwids: find and findall
// show them in the one-line form, hwids as instance-id lines followed by indented sections.
TEST(ConsoleFind, PatternFormsForFindFindallAndHwids)
{
    // Each case pairs the command-line patterns with the devices expected, listed in enumeration
    // order: bare, described, full.
    struct Case {
        std::vector<std::wstring> patterns;
        std::vector<const wchar_t*> devices;
    };
    // Some cases overlap, such as the whole class plus KWCON\FULL. In those, a device matched
    // twice is still expected once. A class that has no devices, or is unknown, selects nothing.
    const Case cases[] = {
        {{kClassArgument, L"*"}, {kBareDevice, kDescribedDevice, kFullDevice}},
        {{kClassArgument}, {kBareDevice, kDescribedDevice, kFullDevice}},
        {{L"kwcon\\full"}, {kFullDevice}},                       // hardware id, any case
        {{L"KWCON\\FULL_*"}, {kFullDevice}},                     // trailing star
        {{L"*DESC_COMPAT"}, {kDescribedDevice}},                  // compatible id, leading star
        {{L"KWCON\\*_COMPAT"}, {kDescribedDevice}},              // star inside
        {{L"@ROOT\\KWCON_B*"}, {kBareDevice}},                   // instance id with a star
        {{L"@root\\kwcon_bare\\0000", L"KWCON\\COMPAT"}, {kBareDevice, kFullDevice}},
        {{kClassArgument, L"*", L"KWCON\\FULL"}, {kBareDevice, kDescribedDevice, kFullDevice}},
        {{L"'KWCON\\FULL*"}, {}},                                // literal: the star is no wildcard
        {{L"KWCON\\FUL"}, {}},                                  // no star: the whole id
        {{L"="}, {}},                                            // "=" alone is an ordinary pattern
        {{std::wstring(L"=") + kEmptyClassName, L"*"}, {}},
        {{L"=NoSuchClassAtAll", L"*"}, {}},
    };
    for (const Case& c : cases) {
        std::string expectedFind;
        std::string expectedIds;
        // The same device list yields two expectations: name lines for find and findall, and bare
        // instance-id lines for hwids.
        for (const wchar_t* device : c.devices) {
            expectedFind += nameLine(device);
            expectedIds += idLine(device);
        }
        expectedFind += summary(c.devices.size());
        expectedIds += summary(c.devices.size());

        // Every case is run once per command, so the three commands must agree on which devices
        // are selected.
        for (const wchar_t* command : {L"find", L"findall", L"hwids"}) {
            std::vector<std::wstring> arguments{command};
            arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
            // The trace names the command and the first pattern, and adds "..." when more patterns
            // follow.
            SCOPED_TRACE(narrow(command) + " " + narrow(c.patterns[0]) + (c.patterns.size() > 1 ? " ..." : ""));
            ConsoleRun run = runConsole(arguments);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
            // The commands starting with 'f' print exactly the one-line form. For hwids only the
            // top-level lines are compared, since its id sections are indented.
            if (command[0] != L'h') {
                EXPECT_EQ(run.out, expectedFind);
            } else {
                std::string idLines;
                for (const std::string& line : lines(run.out)) {
                    // Blank lines and lines starting with a space are dropped. What remains is the
                    // instance-id lines and the summary.
                    if (!line.empty() && line[0] != ' ') idLines += line + "\n";
                }
                EXPECT_EQ(idLines, expectedIds);
            }
        }
    }
}

TEST(ConsoleFind, DeviceSetThatCannotBeBuiltReturnsTwoWithoutSummary)
{
    // The remote loopback name makes the device set impossible to build. The result is 2 and
    // nothing at all reaches standard output, not even the summary.
    ConsoleRun run = runConsole({L"/m:\\\\127.0.0.1", L"find", L"*"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
}

TEST(ConsoleHwids, HardwareAndCompatibleIdBlocks)
{
    // A device with no ids gets a single message line instead of the sections. The name line
    // appears only for named devices, and hardware ids come before compatible ids.
    ConsoleRun run = runConsole({L"hwids", kClassArgument, L"*"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, idLine(kBareDevice) +
                           "    The device has no hardware or compatible ids.\n" +
                           idLine(kDescribedDevice) +
                           "    Name: Described only\n"
                           "    Compatible ids:\n"
                           "        KWCON\\DESC_COMPAT\n" +
                           idLine(kFullDevice) +
                           "    Name: Console friendly name\n"
                           "    Hardware ids:\n"
                           "        KWCON\\FULL_1\n"
                           "        KWCON\\FULL\n"
                           "    Compatible ids:\n"
                           "        KWCON\\COMPAT\n"
                           "3 matching device(s) found.\n");
}

TEST(ConsoleStack, ClassAndDeviceFiltersAroundTheService)
{
    // Both patterns are given, yet the described device is listed first, following enumeration
    // order. Device filter sections appear only for the device that has them, and a missing
    // service prints "(no service)".
    ConsoleRun run = runConsole({L"stack", L"KWCON\\FULL", L"*DESC_COMPAT"});
    EXPECT_EQ(run.exitCode, 0);
    // Both devices share one class, so the same setup-class line, with the class GUID text and
    // then the name, is expected in each block.
    std::string classLine = "    Setup class: " + narrow(kConsoleClassGuidText) + " " + narrow(kConsoleClassName) + "\n";
    EXPECT_EQ(run.out, idLine(kDescribedDevice) +
                           "    Name: Described only\n" + classLine +
                           "    Class upper filters:\n"
                           "        kwclassup\n"
                           "    Service:\n"
                           "        (no service)\n"
                           "    Class lower filters:\n"
                           "        kwclasslow1\n"
                           "        kwclasslow2\n" +
                           idLine(kFullDevice) +
                           "    Name: Console friendly name\n" + classLine +
                           "    Class upper filters:\n"
                           "        kwclassup\n"
                           "    Device upper filters:\n"
                           "        kwdevup\n"
                           "    Service:\n"
                           "        kwconsvc\n"
                           "    Class lower filters:\n"
                           "        kwclasslow1\n"
                           "        kwclasslow2\n"
                           "    Device lower filters:\n"
                           "        kwdevlow1\n"
                           "        kwdevlow2\n"
                           "2 matching device(s) found.\n");
}

// Wine's node status call reports success and writes nothing: a stopped device without problem.
TEST(ConsoleStatus, InstanceIdAloneThenNameThenStatus)
{
    // The bare device has no display name, so its instance-id line is followed directly by the
    // status line.
    ConsoleRun run = runConsole({L"status", L"KWCON\\FULL", L"@ROOT\\KWCON_BARE\\0000"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, idLine(kBareDevice) + "    The device is stopped.\n" + idLine(kFullDevice) +
                           "    Name: Console friendly name\n"
                           "    The device is stopped.\n"
                           "2 matching device(s) found.\n");
}

TEST(ConsoleListclass, PresentDevicesEmptyClassesAndUnknownNames)
{
    // The empty argument contributes no line to the expected output. Each remaining name yields,
    // in order, a device listing, the no-present-devices line, or the no-such-class line.
    ConsoleRun run = runConsole({L"listclass", kConsoleClassName, L"", kEmptyClassName, L"NoSuchClassAtAll"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "3 present device(s) of class " + narrow(kConsoleClassName) + " (" +
                           narrow(kConsoleClassDescription) + "):\n" + idLine(kBareDevice) +
                           deviceLine(kDescribedDevice, "Described only") +
                           deviceLine(kFullDevice, "Console friendly name") + "Class " + narrow(kEmptyClassName) +
                           " (" + narrow(kEmptyClassDescription) + ") has no present devices.\n" +
                           "There is no setup class named \"NoSuchClassAtAll\".\n");
}

TEST(ConsoleClasses, HeaderCountsTheClassLines)
{
    // The header's count must equal the number of class lines after it. This holds whatever
    // classes the system already has.
    ConsoleRun run = runConsole({L"classes"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> out = lines(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], std::to_string(out.size() - 1) + " setup class(es):");
    for (size_t n = 1; n < out.size(); ++n) {
        // Names shorter than 20 characters are padded; longer ones push the colon out.
        size_t colon = out[n].find(": ");
        ASSERT_NE(colon, std::string::npos) << out[n];
        // The colon sits at index 20 or later, so every name occupies at least 20 columns.
        EXPECT_GE(colon, 20u) << out[n];
    }
    // "System" has 6 characters and is padded with 14 spaces to reach the 20 columns.
    EXPECT_NE(run.out.find("System              : System devices\n"), std::string::npos) << run.out;
    // Exactly 20 characters, and one more that pushes the colon out.
    EXPECT_NE(run.out.find("\nKeelwatchConsoleTest: Keelwatch console test devices\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nKeelwatchConsoleEmpty: Keelwatch console empty class\n"), std::string::npos) << run.out;
}

// ---- Sections that reach functions Wine leaves unimplemented ----

// The runner answers those calls as a system with nothing to report; the rest is Wine's SetupAPI.
class UnimplementedCallsAbsent : public ::testing::Test {
protected:
    // An INF that names KWCON\FULL is written into the Windows inf folder, so that the driver node
    // search has something to find for the full device.
    void SetUp() override
    {
        // The variable is set only for this fixture's tests and removed again in TearDown.
        SetEnvironmentVariableW(L"KEELWATCH_CONSOLE_UNIMPLEMENTED", L"absent");
        wchar_t folder[MAX_PATH];
        GetWindowsDirectoryW(folder, MAX_PATH);
        inf_ = std::wstring(folder) + L"\\inf\\kwcontest.inf";
        // The INF text uses CRLF line ends. It installs section KwconInstall for hardware id
        // KWCON\FULL, and the provider and description come from its Strings section.
        const char text[] =
            "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=KeelwatchConsoleTest\r\n"
            "ClassGUID={9C3E5A10-6B2D-4E8F-A1C4-3F7B2D9E8A51}\r\nProvider=%Varmo%\r\nDriverVer=03/15/2024,1.2.3.4\r\n"
            "\r\n[Manufacturer]\r\n%Varmo%=VarmoModels,NTamd64\r\n\r\n[VarmoModels.NTamd64]\r\n"
            "%DeviceName%=KwconInstall,KWCON\\FULL\r\n\r\n[KwconInstall]\r\n\r\n[Strings]\r\n"
            "Varmo=\"Varmo Ltda\"\r\nDeviceName=\"Console test driver\"\r\n";
        // CREATE_ALWAYS replaces any file left by an earlier run. A failed open stops the test
        // through the ASSERT in SetUp.
        HANDLE file = CreateFileW(inf_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // One is subtracted from the size so the terminating NUL of the literal is not written to
        // the file.
        WriteFile(file, text, sizeof text - 1, &written, nullptr);
        CloseHandle(file);
    }
    void TearDown() override
    {
        // Passing a null value to SetEnvironmentVariableW deletes the variable, so later tests see
        // it unset.
        DeleteFileW(inf_.c_str());
        SetEnvironmentVariableW(L"KEELWATCH_CONSOLE_UNIMPLEMENTED", nullptr);
    }
    std::wstring inf_;
};

TEST_F(UnimplementedCallsAbsent, DriverNodesFromTheInfFolder)
{
    ConsoleRun run = runConsole({L"drivernodes", L"KWCON\\FULL", L"@ROOT\\KWCON_BARE\\0000"});
    EXPECT_EQ(run.exitCode, 0);
    std::string bare = idLine(kBareDevice) + "    No driver nodes were found for the device.\n";
    // The bare device has no hardware id the INF lists, so its block holds only the
    // no-driver-nodes line, and it comes first in enumeration order.
    EXPECT_EQ(run.out.substr(0, bare.size()), bare);
    // Wine gives the node no date or version of its own; the lines that come from the INF:
    std::string node = "    INF section:        KwconInstall\n"
                       "    Description:        Console test driver\n"
                       "    Manufacturer:       Varmo Ltda\n"
                       "    Provider:           Varmo Ltda\n";
    // The INF path depends on the Windows folder, so the search stops at "INF file:". The file
    // name is then checked from that position on.
    size_t header = run.out.find(idLine(kFullDevice) + "    Name: Console friendly name\nDriver node #0:\n    INF file:");
    ASSERT_NE(header, std::string::npos) << run.out;
    // Searching from the header keeps a match elsewhere in the output from satisfying this check.
    EXPECT_NE(run.out.find("kwcontest.inf\n" + node, header), std::string::npos) << run.out;
    // The INF lists the device once, so exactly one driver node, numbered 0, is expected.
    EXPECT_EQ(run.out.find("Driver node #1:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Rank:"), std::string::npos) << run.out;  // install parameters unavailable
    // The final summary is 28 characters: the digit, " matching device(s) found." and the newline.
    EXPECT_EQ(run.out.substr(run.out.size() - 28), "2 matching device(s) found.\n");
}

TEST_F(UnimplementedCallsAbsent, ResourcesAndDriverFiles)
{
    // Wine's node status reports a stopped device without problem; the device has no driver.
    ConsoleRun run = runConsole({L"resources", L"KWCON\\FULL"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, idLine(kFullDevice) +
                           "    Name: Console friendly name\n"
                           "    No resources are reserved for the device.\n"
                           "1 matching device(s) found.\n");
    // The same device under driverfiles gets a message saying its files cannot be listed, rather
    // than an empty file list.
    run = runConsole({L"driverfiles", L"KWCON\\FULL"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, idLine(kFullDevice) +
                           "    Name: Console friendly name\n"
                           "    The driver files of the device cannot be listed.\n"
                           "1 matching device(s) found.\n");
}

// More classes than the first array holds: the list grows once and lists them all. The classes
// have no description, so their name stands in for it.
TEST(ConsoleClasses, MoreThan128Classes)
{
    // Each class is a key under the Class root, named by its GUID and carrying a Class value.
    const wchar_t* root = L"System\\CurrentControlSet\\Control\\Class\\";
    std::vector<std::wstring> keys;
    for (int n = 0; n < 130; ++n) {
        wchar_t guid[64];
        // The number fills the last 12 digits, zero-padded. For n = 7 the GUID ends in
        // 000000000007.
        wsprintfW(guid, L"{5A7E0000-0000-4000-8000-%012d}", n);
        keys.push_back(std::wstring(root) + guid);
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keys.back().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        wchar_t name[32];
        // The name also carries the number, zero-padded to three digits, as in KwMany007.
        wsprintfW(name, L"KwMany%03d", n);
        // The byte count includes the terminating NUL. For KwMany007 that is 9 characters plus 1,
        // times 2, which is 20 bytes.
        RegSetValueExW(key, L"Class", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                       static_cast<DWORD>((lstrlenW(name) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // The keys are deleted right after the run and before the checks, so a failing EXPECT does not
    // leave the 130 classes behind.
    ConsoleRun run = runConsole({L"classes"});
    for (const std::wstring& key : keys) RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());

    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> out = lines(run.out);
    // The 130 added classes, the header and the classes already present give more than 131 lines.
    ASSERT_GT(out.size(), 131u);
    EXPECT_EQ(out[0], std::to_string(out.size() - 1) + " setup class(es):");
    // Samples n = 0, 43, 86 and 129, which covers the first, two middle and the last of the added
    // classes.
    for (int n = 0; n < 130; n += 43) {
        char line[64];
        // Each 9-character name is padded with 11 spaces to 20 columns, and the description shown
        // is the name itself.
        snprintf(line, sizeof line, "\nKwMany%03d           : KwMany%03d\n", n, n);
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
    EXPECT_NE(run.out.find("\nKwMany129           : KwMany129\n"), std::string::npos);
}

TEST(ConsoleClasses, RemoteClassListThatCannotBeBuiltReturnsTwo)
{
    // Listing classes on the remote loopback name fails with result 2 and writes nothing to
    // standard output.
    ConsoleRun run = runConsole({L"/m:\\\\127.0.0.1", L"classes"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
}

} // namespace
