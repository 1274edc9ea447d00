// The device console through console_runner.exe: help, usage errors, state commands and the
// listings over setup classes and devices that the tests register in the prefix.
#include "console.h"
#include "console_devices.h"
#include "run.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

::testing::Environment* const g_consoleDevices =
    ::testing::AddGlobalTestEnvironment(new RegisteredDevices(registerConsoleDevices, removeConsoleDevices));

// A leading '=' marks a class name for the pattern listings, e.g. "=KeelwatchConsoleTest"; "="
// alone is an ordinary pattern.
const std::wstring kClassArgument = std::wstring(L"=") + kConsoleClassName;

std::wstring widen(const char* text)
{
    // Widens char by char, each byte becoming one wchar_t; right only for ASCII such as the
    // command names passed here.
    return std::wstring(text, text + strlen(text));
}

// ---- help ----

TEST(ConsoleHelp, ListsEveryCommandOnceInTableOrderAfterTheGeneralText)
{
    // The empty word runs help with no argument; "help", "?" and "HELP" as its argument must give
    // that same output.
    for (const wchar_t* word : {L"", L"help", L"?", L"HELP"}) {
        std::vector<std::wstring> arguments{L"help"};
        if (*word) arguments.push_back(word);
        ConsoleRun run = runConsole(arguments);
        SCOPED_TRACE(narrow(word));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");

        std::vector<std::string> out = lines(run.out);
        // Three lines of general text come before the list, then one line per command with short
        // help.
        ASSERT_EQ(out.size(), 3u + 25u) << run.out;
        EXPECT_EQ(out[1], "keelwatch [/m:\\\\computer] command [arguments...]");
        std::vector<std::string> expected;
        // The expected order is taken from commandTable itself, which ends at a row with a null
        // command; rows without a shortHelpId are left out of the list.
        for (const CommandEntry* row = commandTable; row->command; ++row) {
            if (row->shortHelpId) expected.push_back(narrow(row->command));
        }
        ASSERT_EQ(expected.size(), 25u);
        for (size_t n = 0; n < 25; ++n) {
            const std::string& line = out[3 + n];
            // The first word of each line, up to its first space, must be the command in table
            // order.
            EXPECT_EQ(line.substr(0, line.find(' ')), expected[n]) << line;
            EXPECT_GT(line.size(), 14u) << line;
        }
    }
}

TEST(ConsoleHelp, LongHelpOfACommandWrittenInCapitals)
{
    // The command is given in capitals while the printed syntax is in lower case, so long help
    // finds commands regardless of case.
    ConsoleRun run = runConsole({L"help", L"LISTCLASS"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "keelwatch [/m:\\\\computer] listclass class [class...]\r\n"
              "Lists the present devices of each named setup class.\r\n");
    EXPECT_EQ(run.err, "");
}

// The pattern listings refuse an empty pattern list (result 3), and their help says so.
TEST(ConsoleHelp, PatternListingsShowAPatternAsRequired)
{
    // These six print the remote-computer option in their syntax line; the two driver listings
    // below do not, matching the usage cases that refuse them with /m:.
    for (const char* command : {"find", "findall", "status", "resources", "hwids", "stack"}) {
        ConsoleRun run = runConsole({L"help", widen(command)});
        EXPECT_EQ(lines(run.out).at(0), std::string("keelwatch [/m:\\\\computer] ") + command +
                                            " [=class] pattern [pattern...]");
    }
    for (const char* command : {"driverfiles", "drivernodes"}) {
        ConsoleRun run = runConsole({L"help", widen(command)});
        EXPECT_EQ(lines(run.out).at(0), std::string("keelwatch ") + command + " [=class] pattern [pattern...]");
    }
}

TEST(ConsoleHelp, UnknownWordIsNamedBeforeTheList)
{
    ConsoleRun run = runConsole({L"help", L"frobnicate"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> out = lines(run.out);
    // One line naming the unknown word, then the 25 commands, so out[1] is the first command in
    // table order.
    ASSERT_EQ(out.size(), 26u) << run.out;
    EXPECT_EQ(out[0], "keelwatch: there is no command named \"frobnicate\". The commands are:");
    EXPECT_EQ(out[1].substr(0, 12), "classfilter ");
}

TEST(ConsoleRunner, UnknownCommandPrintsTheUsageOnStandardError)
{
    // Both an unknown command and no arguments at all give result 3, nothing on standard output
    // and the usage text on standard error.
    for (std::vector<std::wstring> arguments : {std::vector<std::wstring>{L"frobnicate"}, std::vector<std::wstring>{}}) {
        ConsoleRun run = runConsole(arguments);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "Usage: keelwatch [/m:\\\\computer] command [arguments...]\r\n"
                  "Type \"keelwatch help\" for the list of commands.\r\n");
    }
}

// ---- Usage errors: result 3 before any output of the command; the runner adds the syntax hint ----

class ConsoleUsage : public ::testing::TestWithParam<std::vector<std::wstring>> {};

TEST_P(ConsoleUsage, ReturnsThreeAndOnlyTheSyntaxHintIsPrinted)
{
    // syntaxHint takes the same arguments, so each parameter is checked against the hint for its
    // own command.
    ConsoleRun run = runConsole(GetParam());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, syntaxHint(GetParam()));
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
    // A pattern no registered id matches: the command succeeds with result 0 and prints only the
    // no-match summary.
    for (const wchar_t* command : {L"enable", L"disable", L"restart"}) {
        ConsoleRun run = runConsole({command, L"KWCON\\NO_SUCH_DEVICE"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "No matching devices found.\r\n");
    }
}

// Wine's class installer carries out no property change, so every matched device fails: its
// failure line and nothing more, and the command fails.
TEST(ConsoleState, EveryMatchedDeviceFailingMakesTheCommandFail)
{
    for (const char* command : {"enable", "disable", "restart"}) {
        // Selects the full device by class plus hardware id and the bare device by instance id;
        // their failure lines come bare before full, the order the listings use.
        ConsoleRun run = runConsole({widen(command), kClassArgument, L"KWCON\\FULL", L"@ROOT\\KWCON_BARE\\0000"});
        SCOPED_TRACE(command);
        // Capitalizes the command for the failure text: "enable" gives "Enable failed", "restart"
        // gives "Restart failed".
        std::string failed = std::string(1, static_cast<char>(toupper(command[0]))) + (command + 1) + " failed";
        // Result 2 because every matched device failed.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, deviceLine(kBareDevice, failed.c_str()) + deviceLine(kFullDevice, failed.c_str()));
        EXPECT_EQ(run.err, "");
    }
}

// ---- Listings ----

// One line per device in the one-line form: the display name after the id, or the id alone.
std::string nameLine(const wchar_t* device)
{
    // Compared by pointer: callers pass these same constants, so no string comparison is needed.
    if (device == kFullDevice) return deviceLine(device, "Console friendly name");
    if (device == kDescribedDevice) return deviceLine(device, "Described only");
    // The bare device has no friendly name or description, so only its id is printed.
    return idLine(device);
}

std::string summary(size_t count)
{
    // Zero gives the no-match sentence; 3 gives "3 matching device(s) found.".
    return count ? std::to_string(count) + " matching device(s) found.\r\n" : "No matching devices found.\r\n";
}

// Every pattern form selects the same devices for find, findall and hwids: find and findall
// show them in the one-line form, hwids as instance-id lines followed by indented sections.
TEST(ConsoleFind, PatternFormsForFindFindallAndHwids)
{
    struct Case {
        std::vector<std::wstring> patterns;
        std::vector<const wchar_t*> devices;
    };
    // Each case pairs the pattern arguments with the devices expected, already in output order. A
    // class with a star and a class alone both select the whole class, and a further pattern after
    // them adds nothing. An empty class or an unknown class name selects nothing and still
    // succeeds.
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
        // Both expected texts list the devices in the same order, and each ends with the count
        // summary.
        for (const wchar_t* device : c.devices) {
            expectedFind += nameLine(device);
            expectedIds += idLine(device);
        }
        expectedFind += summary(c.devices.size());
        expectedIds += summary(c.devices.size());

        for (const wchar_t* command : {L"find", L"findall", L"hwids"}) {
            std::vector<std::wstring> arguments{command};
            arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
            // The trace shows the command and the first pattern, with "..." when more follow, so a
            // failing case can be identified.
            SCOPED_TRACE(narrow(command) + " " + narrow(c.patterns[0]) + (c.patterns.size() > 1 ? " ..." : ""));
            ConsoleRun run = runConsole(arguments);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
            // find and findall compare the whole output.
            if (command[0] != L'h') {
                EXPECT_EQ(run.out, expectedFind);
            } else {
                std::string idLines;
                for (const std::string& line : lines(run.out)) {
                    // hwids sections are indented, so keeping only lines that do not start with a
                    // space leaves the id lines and the summary to compare with expectedIds.
                    if (!line.empty() && line[0] != ' ') idLines += line + "\r\n";
                }
                EXPECT_EQ(idLines, expectedIds);
            }
        }
    }
}

TEST(ConsoleFind, DeviceSetThatCannotBeBuiltReturnsTwoWithoutSummary)
{
    // With the loopback name as remote computer the device set cannot be built: result 2 and no
    // summary line, unlike a listing that merely matches nothing.
    ConsoleRun run = runConsole({L"/m:\\\\127.0.0.1", L"find", L"*"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
}

TEST(ConsoleHwids, HardwareAndCompatibleIdBlocks)
{
    ConsoleRun run = runConsole({L"hwids", kClassArgument, L"*"});
    EXPECT_EQ(run.exitCode, 0);
    // Bare device: one line saying it has no ids. Described device: name and compatible ids only.
    // Full device: hardware ids in registered order, then compatible ids.
    EXPECT_EQ(run.out, idLine(kBareDevice) +
                           "    The device has no hardware or compatible ids.\r\n" +
                           idLine(kDescribedDevice) +
                           "    Name: Described only\r\n"
                           "    Compatible ids:\r\n"
                           "        KWCON\\DESC_COMPAT\r\n" +
                           idLine(kFullDevice) +
                           "    Name: Console friendly name\r\n"
                           "    Hardware ids:\r\n"
                           "        KWCON\\FULL_1\r\n"
                           "        KWCON\\FULL\r\n"
                           "    Compatible ids:\r\n"
                           "        KWCON\\COMPAT\r\n"
                           "3 matching device(s) found.\r\n");
}

TEST(ConsoleStack, ClassAndDeviceFiltersAroundTheService)
{
    // Two patterns select the described and full devices. Class filters come from the class key
    // and wrap the service, and device filters sit between the class filters and the service.
    ConsoleRun run = runConsole({L"stack", L"KWCON\\FULL", L"*DESC_COMPAT"});
    EXPECT_EQ(run.exitCode, 0);
    // The setup class line gives the GUID text, then the class name.
    std::string classLine = "    Setup class: " + narrow(kConsoleClassGuidText) + " " + narrow(kConsoleClassName) + "\r\n";
    EXPECT_EQ(run.out, idLine(kDescribedDevice) +
                           "    Name: Described only\r\n" + classLine +
                           "    Class upper filters:\r\n"
                           "        kwclassup\r\n"
                           "    Service:\r\n"
                           "        (no service)\r\n"
                           "    Class lower filters:\r\n"
                           "        kwclasslow1\r\n"
                           "        kwclasslow2\r\n" +
                           idLine(kFullDevice) +
                           "    Name: Console friendly name\r\n" + classLine +
                           "    Class upper filters:\r\n"
                           "        kwclassup\r\n"
                           "    Device upper filters:\r\n"
                           "        kwdevup\r\n"
                           "    Service:\r\n"
                           "        kwconsvc\r\n"
                           "    Class lower filters:\r\n"
                           "        kwclasslow1\r\n"
                           "        kwclasslow2\r\n"
                           "    Device lower filters:\r\n"
                           "        kwdevlow1\r\n"
                           "        kwdevlow2\r\n"
                           "2 matching device(s) found.\r\n");
}

// Wine's node status call reports success and writes nothing: a stopped device without problem.
TEST(ConsoleStatus, InstanceIdAloneThenNameThenStatus)
{
    ConsoleRun run = runConsole({L"status", L"KWCON\\FULL", L"@ROOT\\KWCON_BARE\\0000"});
    EXPECT_EQ(run.exitCode, 0);
    // The bare device gets no Name line because it has no name; both report stopped.
    EXPECT_EQ(run.out, idLine(kBareDevice) + "    The device is stopped.\r\n" + idLine(kFullDevice) +
                           "    Name: Console friendly name\r\n"
                           "    The device is stopped.\r\n"
                           "2 matching device(s) found.\r\n");
}

TEST(ConsoleListclass, PresentDevicesEmptyClassesAndUnknownNames)
{
    // The empty argument adds no output; the populated class, the empty class and the unknown name
    // each get their own form, in argument order.
    ConsoleRun run = runConsole({L"listclass", kConsoleClassName, L"", kEmptyClassName, L"NoSuchClassAtAll"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "3 present device(s) of class " + narrow(kConsoleClassName) + " (" +
                           narrow(kConsoleClassDescription) + "):\r\n" + idLine(kBareDevice) +
                           deviceLine(kDescribedDevice, "Described only") +
                           deviceLine(kFullDevice, "Console friendly name") + "Class " + narrow(kEmptyClassName) +
                           " (" + narrow(kEmptyClassDescription) + ") has no present devices.\r\n" +
                           "There is no setup class named \"NoSuchClassAtAll\".\r\n");
}

TEST(ConsoleClasses, HeaderCountsTheClassLines)
{
    ConsoleRun run = runConsole({L"classes"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> out = lines(run.out);
    ASSERT_FALSE(out.empty());
    // The header count must equal the number of lines after it, so each class takes exactly one
    // line.
    EXPECT_EQ(out[0], std::to_string(out.size() - 1) + " setup class(es):");
    for (size_t n = 1; n < out.size(); ++n) {
        // Names shorter than 20 characters are padded; longer ones push the colon out.
        size_t colon = out[n].find(": ");
        ASSERT_NE(colon, std::string::npos) << out[n];
        // The colon is at column 20 or later, because names are padded to at least 20 characters.
        EXPECT_GE(colon, 20u) << out[n];
    }
    // A name shorter than 20 characters, padded with spaces.
    EXPECT_NE(run.out.find("System              : System devices\r\n"), std::string::npos) << run.out;
    // Exactly 20 characters, and one more that pushes the colon out.
    EXPECT_NE(run.out.find("\r\nKeelwatchConsoleTest: Keelwatch console test devices\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\r\nKeelwatchConsoleEmpty: Keelwatch console empty class\r\n"), std::string::npos) << run.out;
}

// ---- Text beyond ASCII ----

// Through a pipe there is no console: the text comes in the OEM code page. The test runs pin the
// locale (LC_ALL=C.UTF-8), for which Wine's OEM code page is 437: there a circumflex is 83,
// c cedilla 87 and omega EA; a tilde and the trade mark sign are not in it and come out as its
// default character '?'. What follows them is never lost.
const std::string kAccentName = "C\x83mera de inspe\x87?o ? \xEA fim";
const std::string kAccentClass = std::string("KwInspe\x87?o?\xEA") + "fim";
const std::string kAccentDescription = "C\x83meras de inspe\x87?o ? \xEA fim";

TEST(ConsoleText, BeyondAsciiReachesAPipeWholeInTheOemCodePage)
{
    // The expected bytes below hold only in this code page, so the test stops here instead of
    // reporting mismatches.
    ASSERT_EQ(GetOEMCP(), 437u) << "the test runs pin LC_ALL=C.UTF-8, whose OEM code page under Wine is 437";
    struct Step {
        std::vector<std::wstring> arguments;
        std::string out;
    };
    // Each step runs one command whose output holds the accented name, the description, or the
    // argument echoed back.
    const Step steps[] = {
        {{L"listclass", kAccentClassName},
         "1 present device(s) of class " + kAccentClass + " (" + kAccentDescription + "):\r\n" +
             deviceLine(kAccentDevice, kAccentName.c_str())},
        {{L"find", L"KWCON\\ACCENT"}, deviceLine(kAccentDevice, kAccentName.c_str()) + "1 matching device(s) found.\r\n"},
        {{L"status", L"KWCON\\ACCENT"},
         idLine(kAccentDevice) + "    Name: " + kAccentName + "\r\n    The device is stopped.\r\n" +
             "1 matching device(s) found.\r\n"},
        {{L"listclass", L"\u03a9mega"}, "There is no setup class named \"\xEA" "mega\".\r\n"},
    };
    for (const Step& step : steps) {
        ConsoleRun run = runConsole(step.arguments);
        SCOPED_TRACE(narrow(step.arguments[0]) + " " + narrow(step.arguments[1]));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, step.out);
        EXPECT_EQ(run.err, "");
    }

    ConsoleRun classes = runConsole({L"classes"});
    // The converted class name is 15 characters, so five spaces pad it to the 20-character column.
    EXPECT_NE(classes.out.find("\r\n" + kAccentClass + "     : " + kAccentDescription + "\r\n"), std::string::npos)
        << classes.out;
}

// ---- Sections that reach functions Wine leaves unimplemented ----

// The runner answers those calls as a system with nothing to report; the rest is Wine's SetupAPI.
class UnimplementedCallsAbsent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the runner answer the unimplemented calls as absent; TearDown clears the variable
        // so later tests see the platform's own behavior.
        SetEnvironmentVariableW(L"KEELWATCH_CONSOLE_UNIMPLEMENTED", L"absent");
        wchar_t folder[MAX_PATH];
        GetWindowsDirectoryW(folder, MAX_PATH);
        // Placed in the Windows inf folder, where the drivernodes listing is expected to find it.
        inf_ = std::wstring(folder) + L"\\inf\\kwcontest.inf";
        // A minimal INF for the console class GUID: one model matching hardware id KWCON\FULL, an
        // empty install section, and strings for the description, manufacturer and provider the
        // drivernodes test expects.
        const char text[] =
            "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=KeelwatchConsoleTest\r\n"
            "ClassGUID={9C3E5A10-6B2D-4E8F-A1C4-3F7B2D9E8A51}\r\nProvider=%Varmo%\r\nDriverVer=03/15/2024,1.2.3.4\r\n"
            "\r\n[Manufacturer]\r\n%Varmo%=VarmoModels,NTamd64\r\n\r\n[VarmoModels.NTamd64]\r\n"
            "%DeviceName%=KwconInstall,KWCON\\FULL\r\n\r\n[KwconInstall]\r\n\r\n[Strings]\r\n"
            "Varmo=\"Varmo Ltda\"\r\nDeviceName=\"Console test driver\"\r\n";
        // CREATE_ALWAYS replaces a file left behind by an earlier run.
        HANDLE file = CreateFileW(inf_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // sizeof text - 1 leaves out the literal's terminating null.
        WriteFile(file, text, sizeof text - 1, &written, nullptr);
        CloseHandle(file);
    }
    void TearDown() override
    {
        // Undoes SetUp: removes the INF, then clears the variable.
        DeleteFileW(inf_.c_str());
        SetEnvironmentVariableW(L"KEELWATCH_CONSOLE_UNIMPLEMENTED", nullptr);
    }
    std::wstring inf_;
};

TEST_F(UnimplementedCallsAbsent, DriverNodesFromTheInfFolder)
{
    ConsoleRun run = runConsole({L"drivernodes", L"KWCON\\FULL", L"@ROOT\\KWCON_BARE\\0000"});
    EXPECT_EQ(run.exitCode, 0);
    // The bare device matches no model of the INF, and its block comes first.
    std::string bare = idLine(kBareDevice) + "    No driver nodes were found for the device.\r\n";
    EXPECT_EQ(run.out.substr(0, bare.size()), bare);
    // Wine gives the node no date or version of its own; the lines that come from the INF:
    std::string node = "    INF section:        KwconInstall\r\n"
                       "    Description:        Console test driver\r\n"
                       "    Manufacturer:       Varmo Ltda\r\n"
                       "    Provider:           Varmo Ltda\r\n";
    // Only the INF's file name is checked below, since the folder part depends on the Windows
    // directory.
    size_t header = run.out.find(idLine(kFullDevice) + "    Name: Console friendly name\r\nDriver node #0:\r\n    INF file:");
    ASSERT_NE(header, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kwcontest.inf\r\n" + node, header), std::string::npos) << run.out;
    // Exactly one node is listed for the full device.
    EXPECT_EQ(run.out.find("Driver node #1:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Rank:"), std::string::npos) << run.out;  // install parameters unavailable
    // The summary line is 29 bytes with its CRLF, and the output must end with it.
    EXPECT_EQ(run.out.substr(run.out.size() - 29), "2 matching device(s) found.\r\n");
}

TEST_F(UnimplementedCallsAbsent, ResourcesAndDriverFiles)
{
    // Wine's node status reports a stopped device without problem; the device has no driver.
    ConsoleRun run = runConsole({L"resources", L"KWCON\\FULL"});
    EXPECT_EQ(run.exitCode, 0);
    // With no resources reported, the device gets one line saying none are reserved.
    EXPECT_EQ(run.out, idLine(kFullDevice) +
                           "    Name: Console friendly name\r\n"
                           "    No resources are reserved for the device.\r\n"
                           "1 matching device(s) found.\r\n");
    run = runConsole({L"driverfiles", L"KWCON\\FULL"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, idLine(kFullDevice) +
                           "    Name: Console friendly name\r\n"
                           "    The driver files of the device cannot be listed.\r\n"
                           "1 matching device(s) found.\r\n");
}

// More classes than the first array holds: the list grows once and lists them all. The classes
// have no description, so their name stands in for it.
TEST(ConsoleClasses, MoreThan128Classes)
{
    const wchar_t* root = L"System\\CurrentControlSet\\Control\\Class\\";
    std::vector<std::wstring> keys;
    // 130 classes, more than 128. Each GUID ends in the number padded to 12 digits, e.g. n = 7
    // ends in 000000000007}, so every key is distinct.
    for (int n = 0; n < 130; ++n) {
        wchar_t guid[64];
        wsprintfW(guid, L"{5A7E0000-0000-4000-8000-%012d}", n);
        keys.push_back(std::wstring(root) + guid);
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keys.back().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        wchar_t name[32];
        // Names run from KwMany000 to KwMany129; only a Class value is written, with no default
        // value, so the class has no description.
        wsprintfW(name, L"KwMany%03d", n);
        // The size counts the terminating null.
        RegSetValueExW(key, L"Class", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                       static_cast<DWORD>((lstrlenW(name) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ConsoleRun run = runConsole({L"classes"});
    // The keys are deleted before any expectation is checked, so a failing expectation leaves no
    // class behind.
    for (const std::wstring& key : keys) RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());

    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> out = lines(run.out);
    // At least the header plus the 130 added classes.
    ASSERT_GT(out.size(), 131u);
    EXPECT_EQ(out[0], std::to_string(out.size() - 1) + " setup class(es):");
    // Samples n = 0, 43, 86 and 129. Each nine-character name is padded to 20 and repeated as its
    // own description.
    for (int n = 0; n < 130; n += 43) {
        char line[64];
        snprintf(line, sizeof line, "\r\nKwMany%03d           : KwMany%03d\r\n", n, n);
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
    EXPECT_NE(run.out.find("\r\nKwMany129           : KwMany129\r\n"), std::string::npos);
}

TEST(ConsoleClasses, RemoteClassListThatCannotBeBuiltReturnsTwo)
{
    // As with find, the loopback remote name means the class list cannot be built: result 2 and
    // nothing on standard output.
    ConsoleRun run = runConsole({L"/m:\\\\127.0.0.1", L"classes"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
}

} // namespace
