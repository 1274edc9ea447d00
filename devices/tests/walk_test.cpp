// The device walk, device lines and state changes over devices registered in the prefix,
// and the string table of a program that links it.
#include "classinstaller.h"
#include "devices.h"
#include "testdevices.h"
#include "testsupport.h"

#include <cfgmgr32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

::testing::Environment* const g_testDevices =
    ::testing::AddGlobalTestEnvironment(new RegisteredDevices(registerTestDevices, removeTestDevices));

// Records the instance id of every device the walk hands to collect, in visit order, so a test can
// check both which devices came and how often each came.
struct Visit {
    std::vector<std::string> ids;
    int stopAfter = 0;  // non-zero: return 5 from that visit on
};

// Walk callback that reads the visited element's instance id, narrows it and appends it to the
// Visit passed as context. It returns 5 once the number of recorded ids reaches stopAfter. With
// stopAfter 1 the very first visit returns 5, which NonZeroCallbackResultEndsTheWalk expects back
// from the walk. With stopAfter 0 it always returns 0.
int collect(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context)
{
    Visit* visit = static_cast<Visit*>(context);
    wchar_t id[MAX_DEVICE_ID_LEN] = L"";
    // The result is not checked. Because id starts as an empty string, a read that writes nothing
    // records "" rather than stale text.
    SetupDiGetDeviceInstanceIdW(set, element, id, MAX_DEVICE_ID_LEN, nullptr);
    visit->ids.push_back(narrow(id));
    return visit->stopAfter != 0 && static_cast<int>(visit->ids.size()) >= visit->stopAfter ? 5 : 0;
}

// Walks present devices on the local computer (null machine name) with the given patterns as an
// argument list. The count comes from the vector, so an empty vector passes zero patterns.
int walk(std::vector<const wchar_t*> arguments, Visit* visit)
{
    return forEachMatchingDevice(nullptr, DIGCF_PRESENT, static_cast<int>(arguments.size()), arguments.data(), collect,
                                 visit);
}

// The walk's visiting order is not part of what is tested, so lists are compared sorted.
// Duplicates survive the sort, so a device visited twice still makes the comparison fail.
std::vector<std::string> sorted(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Narrows id with the same conversion collect applies, so wide test constants compare equal to
// recorded ids.
bool contains(const std::vector<std::string>& list, const wchar_t* id)
{
    return std::find(list.begin(), list.end(), narrow(id)) != list.end();
}

// ---- The walk ----

struct WalkCase {
    const char* name;
    std::vector<const wchar_t*> arguments;
    std::vector<const wchar_t*> expected;  // exactly these devices, each once
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DeviceWalk, VisitsExactlyTheSelectedDevices)
{
    const WalkCase& c = GetParam();
    Visit visit;
    // The walk returns 0 here because collect never asks it to stop.
    EXPECT_EQ(walk(c.arguments, &visit), 0);
    std::vector<std::string> expected;
    for (const wchar_t* id : c.expected) expected.push_back(narrow(id));
    EXPECT_EQ(sorted(visit.ids), sorted(expected));
}

// These cases pin down the pattern rules. A trailing "*" is a wildcard. A whole id matches in any
// letter case. Compatible ids are searched as well as hardware ids. A leading apostrophe makes the
// rest literal, so its "*" is an ordinary character. "@" selects by instance id. "=" selects a
// setup class whose members the following patterns filter. A device matched through two patterns
// is still visited once. A "*" right after a class keeps every member, devices without ids
// included. An unknown class selects nothing, even with "*". "=" alone and an empty pattern match
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DeviceWalk,
    ::testing::Values(
        WalkCase{"HardwareIdPrefix", {L"USB\\VID_0525*"}, {kUsbNetDevice}},
        WalkCase{"WholeHardwareIdAnyCase", {L"usb\\vid_0525&pid_a4a2"}, {kUsbNetDevice}},
        WalkCase{"CompatibleId", {L"USB\\Class_02"}, {kUsbNetDevice}},
        WalkCase{"CompatibleIdOnly", {L"*COMPATIBLE_ONLY"}, {kCompatibleDevice}},
        WalkCase{"StarAsWildcard", {L"KWTEST\\STAR*"}, {kCompatibleDevice}},
        WalkCase{"ApostropheLiteral", {L"'KWTEST\\STAR*LITERAL"}, {kCompatibleDevice}},
        WalkCase{"ApostropheStarIsNoWildcard", {L"'KWTEST\\STAR*"}, {}},
        WalkCase{"InstanceId", {L"@ROOT\\KWTEST_USBNET\\0000"}, {kUsbNetDevice}},
        WalkCase{"InstanceIdWithoutIds", {L"@ROOT\\KWTEST_NOIDS\\0000"}, {kNoIdsDevice}},
        WalkCase{"AbsentInstanceId", {L"@ROOT\\KWTEST_ABSENT\\0000"}, {}},
        WalkCase{"InstanceIdWildcard", {L"@ROOT\\KWTEST_*"}, {kUsbNetDevice, kCompatibleDevice, kNoIdsDevice, kLongIdDevice, kManyIdsDevice}},
        WalkCase{"InstanceIdBesideSearch", {L"USB\\VID_0525*", L"@ROOT\\KWTEST_NOIDS\\0000"}, {kUsbNetDevice, kNoIdsDevice}},
        WalkCase{"TwoPatternsOneDevice", {L"USB\\VID_0525*", L"@ROOT\\KWTEST_USBNET\\0000"}, {kUsbNetDevice}},
        WalkCase{"WholeClass", {L"=KeelwatchTestDevices"}, {kUsbNetDevice, kCompatibleDevice, kNoIdsDevice, kLongIdDevice, kManyIdsDevice}},
        WalkCase{"ClassAndPattern", {L"=KeelwatchTestDevices", L"KWTEST\\*"}, {kCompatibleDevice, kLongIdDevice, kManyIdsDevice}},
        WalkCase{"LastOfManyHardwareIds", {L"kwtest\\many_399"}, {kManyIdsDevice}},
        WalkCase{"ClassAndStar", {L"=KeelwatchTestDevices", L"*"}, {kUsbNetDevice, kCompatibleDevice, kNoIdsDevice, kLongIdDevice, kManyIdsDevice}},
        WalkCase{"ClassThatDoesNotExist", {L"=NoSuchSetupClass"}, {}},
        WalkCase{"ClassThatDoesNotExistAndStar", {L"=NoSuchSetupClass", L"*"}, {}},
        WalkCase{"EqualsAloneIsAPattern", {L"="}, {}},
        WalkCase{"EmptyPattern", {L""}, {}},
        WalkCase{"NoMatch", {L"KWTEST\\NO_SUCH_ID"}, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// A lone "*" selects every present device, the test devices included, even the one with neither
// hardware nor compatible ids.
TEST(DeviceWalkAll, LoneStarSelectsEveryDeviceEvenWithoutIds)
{
    Visit visit;
    ASSERT_EQ(walk({L"*"}, &visit), 0);
    for (const wchar_t* id : {kUsbNetDevice, kCompatibleDevice, kNoIdsDevice, kLongIdDevice, kManyIdsDevice}) {
        // Each test device must appear exactly once, not merely at least once.
        EXPECT_EQ(std::count(visit.ids.begin(), visit.ids.end(), narrow(id)), 1) << narrow(id);
    }
    EXPECT_GT(visit.ids.size(), 5u);  // the platform's own devices too

    // Patterns after a leading "*" are not matched.
    Visit after;
    // Comparing with the lone-star result rather than a fixed list keeps this independent of which
    // platform devices happen to be present.
    ASSERT_EQ(walk({L"*", L"USB\\VID_0525*"}, &after), 0);
    EXPECT_EQ(sorted(after.ids), sorted(visit.ids));

    Visit none;
    // No patterns at all behaves like a lone "*".
    ASSERT_EQ(walk({}, &none), 0);
    EXPECT_EQ(sorted(none.ids), sorted(visit.ids));
}

// A "*" behind another pattern still matches every device that has some id. The device without ids
// is left out, because only a leading "*" selects it.
TEST(DeviceWalkAll, StarInALaterPositionNeverMatchesADeviceWithoutIds)
{
    Visit visit;
    ASSERT_EQ(walk({L"KWTEST\\NO_SUCH_ID", L"*"}, &visit), 0);
    EXPECT_TRUE(contains(visit.ids, kUsbNetDevice));
    EXPECT_TRUE(contains(visit.ids, kCompatibleDevice));
    EXPECT_TRUE(contains(visit.ids, kLongIdDevice));
    EXPECT_FALSE(contains(visit.ids, kNoIdsDevice));
}

TEST(DeviceWalkAll, NonZeroCallbackResultEndsTheWalk)
{
    Visit visit;
    visit.stopAfter = 1;
    // The walk hands back the callback's non-zero value unchanged and visits nothing after it, so
    // exactly one id is recorded.
    EXPECT_EQ(walk({L"=KeelwatchTestDevices"}, &visit), 5);
    EXPECT_EQ(visit.ids.size(), 1u);
}

TEST(DeviceWalkAll, SetThatCannotBeBuiltGivesTwoWithoutACallback)
{
    // This platform builds no device set for another computer: the class lookup, the search
    // and the empty set for instance ids all fail there.
    std::vector<std::vector<const wchar_t*>> argumentLists = {
        {L"=KeelwatchTestDevices"}, {L"USB\\VID_0525*"}, {L"@ROOT\\KWTEST_USBNET\\0000"}};
    for (auto& arguments : argumentLists) {
        Visit visit;
        // The walk returns 2 for each kind of argument (class, search or instance id), and collect
        // never runs, so nothing is visited before the failure.
        EXPECT_EQ(forEachMatchingDevice(L"\\\\KWTEST-NO-SUCH-HOST", DIGCF_PRESENT, static_cast<int>(arguments.size()),
                                        arguments.data(), collect, &visit),
                  2);
        EXPECT_TRUE(visit.ids.empty());
    }
}

TEST(DeviceIdList, ReadsHardwareAndCompatibleIds)
{
    struct Lists {
        std::vector<std::wstring> hardware, compatible;
        bool hardwareNull = false, compatibleNull = false;
    };
    // The callback is a captureless lambda so that it converts to the plain function pointer the
    // walk takes. Results therefore go to this static list instead of the context, which stays
    // null. Clearing first matters because a static outlives one run of the test, for example
    // under repeated runs.
    static std::vector<std::pair<std::string, Lists>> seen;
    seen.clear();
    auto read = [](HDEVINFO set, PSP_DEVINFO_DATA element, DWORD, void*) -> int {
        wchar_t id[MAX_DEVICE_ID_LEN] = L"";
        SetupDiGetDeviceInstanceIdW(set, element, id, MAX_DEVICE_ID_LEN, nullptr);
        Lists lists;
        // Each call gives a null-terminated array of strings, or null when the device lacks that
        // property. The loops below stop at either end.
        wchar_t** hardware = readDeviceIdList(set, element, SPDRP_HARDWAREID);
        wchar_t** compatible = readDeviceIdList(set, element, SPDRP_COMPATIBLEIDS);
        lists.hardwareNull = !hardware;
        lists.compatibleNull = !compatible;
        for (wchar_t** p = hardware; p && *p; ++p) lists.hardware.push_back(*p);
        for (wchar_t** p = compatible; p && *p; ++p) lists.compatible.push_back(*p);
        freeIndexArray(hardware);
        freeIndexArray(compatible);
        seen.emplace_back(narrow(id), lists);
        return 0;
    };
    const wchar_t* arguments[] = {L"=KeelwatchTestDevices"};
    ASSERT_EQ(forEachMatchingDevice(nullptr, DIGCF_PRESENT, 1, arguments, read, nullptr), 0);
    // Exactly five test devices are in the class, so each branch below is reached once.
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& [id, lists] : seen) {
        if (id == narrow(kUsbNetDevice)) {
            // Lists are compared in order, so the order the property holds is part of the
            // expectation.
            EXPECT_EQ(lists.hardware, (std::vector<std::wstring>{L"USB\\VID_0525&PID_A4A2&REV_0100", L"USB\\VID_0525&PID_A4A2"}));
            EXPECT_EQ(lists.compatible, (std::vector<std::wstring>{L"USB\\Class_02&SubClass_06&Prot_00", L"USB\\Class_02"}));
        } else if (id == narrow(kCompatibleDevice)) {
            EXPECT_EQ(lists.compatible,
                      (std::vector<std::wstring>{L"KWTEST\\STAR*LITERAL", L"KWTEST\\COMPATIBLE_ONLY", L"KWTEST\\CAF\u00C9"}));
        } else if (id == narrow(kNoIdsDevice)) {
            // Both properties are absent on this device, so both reads give null rather than an
            // empty array.
            EXPECT_TRUE(lists.hardwareNull);
            EXPECT_TRUE(lists.compatibleNull);
        } else if (id == narrow(kLongIdDevice)) {
            EXPECT_EQ(lists.hardware, (std::vector<std::wstring>{L"KWTEST\\LONG"}));
            EXPECT_TRUE(lists.compatibleNull);
        } else {
            // More than the first read's 8 KiB: read again at the size the platform asks for.
            ASSERT_EQ(lists.hardware.size(), 400u) << id;
            // The first and last entries show that nothing was dropped or reordered at either end
            // of the longer read.
            EXPECT_EQ(lists.hardware.front(), L"KWTEST\\MANY_000");
            EXPECT_EQ(lists.hardware.back(), L"KWTEST\\MANY_399");
        }
    }
}

// ---- Device lines ----

int printWith(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD, void* context)
{
    // Each visited device must print exactly one line, which printDeviceLine reports by returning
    // 1. The context carries the text, which may be null.
    EXPECT_EQ(printDeviceLine(set, element, static_cast<const wchar_t*>(context)), 1);
    return 0;
}

// Captures the output of a walk over one pattern. The cast only drops const to fit the void*
// context, and printWith reads the text back as const.
std::string printLines(const wchar_t* pattern, const wchar_t* text)
{
    return captureOutput([&] {
        const wchar_t* arguments[] = {pattern};
        forEachMatchingDevice(nullptr, DIGCF_PRESENT, 1, arguments, printWith, const_cast<wchar_t*>(text));
    });
}

TEST(DeviceLine, IdPaddedToSixtyThenText)
{
    std::string line = printLines(L"@ROOT\\KWTEST_USBNET\\0000", L"Enabled");
    // The 23-character instance id is padded with spaces so that the colon lands at index 60,
    // followed by the text and CRLF.
    EXPECT_EQ(line, "ROOT\\KWTEST_USBNET\\0000                                     : Enabled\r\n");
    EXPECT_EQ(line.find(':'), 60u);
}

TEST(DeviceLine, LongIdIsNotCut)
{
    // Guards the premise: the id must exceed the 60-character field for this case to mean
    // anything.
    ASSERT_GT(lstrlenW(kLongIdDevice), 60);
    // A longer id is printed whole and directly followed by ": ", with no padding.
    EXPECT_EQ(printLines(L"@ROOT\\KWTEST_DEVICE_WITH_AN_INSTANCE_ID_LONGER_THAN_SIXTY\\0000", L"Disabled"),
              narrow(kLongIdDevice) + ": Disabled\r\n");
}

TEST(DeviceLine, WithoutTextOnlyTheId)
{
    // Null text prints no colon at all, only the id and CRLF.
    EXPECT_EQ(printLines(L"@ROOT\\KWTEST_USBNET\\0000", nullptr), narrow(kUsbNetDevice) + "\r\n");
}

// ---- State changes through a stand-in class installer ----

struct InstallerCall {
    std::string function;  // "set", "call", "get"
    // These are filled only for "set" calls; the other calls leave them zero.
    DWORD state = 0, scope = 0, profile = 0;
};

struct FakeInstaller {
    std::vector<InstallerCall> calls;
    bool failSetGlobal = false;
    bool failCall = false;
    bool failGet = false;
    DWORD flags = 0;
    bool headerOk = true;
};

FakeInstaller* g_fake = nullptr;

BOOL WINAPI fakeSetParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER header, DWORD size)
{
    auto* params = reinterpret_cast<SP_PROPCHANGE_PARAMS*>(header);
    // The header's cbSize must be the header's own size, while size must cover the whole
    // property-change struct. An earlier false is never reset.
    g_fake->headerOk = g_fake->headerOk && header->cbSize == sizeof(SP_CLASSINSTALL_HEADER) &&
                       header->InstallFunction == DIF_PROPERTYCHANGE && size == sizeof(SP_PROPCHANGE_PARAMS);
    g_fake->calls.push_back({"set", params->StateChange, params->Scope, params->HwProfile});
    // Refusal depends on scope, so an enable's global try can fail while its profile try succeeds.
    return !(g_fake->failSetGlobal && params->Scope == DICS_FLAG_GLOBAL);
}

BOOL WINAPI fakeCall(DI_FUNCTION function, HDEVINFO, PSP_DEVINFO_DATA)
{
    g_fake->headerOk = g_fake->headerOk && function == DIF_PROPERTYCHANGE;
    g_fake->calls.push_back({"call"});
    return !g_fake->failCall;
}

BOOL WINAPI fakeGetParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W params)
{
    g_fake->headerOk = g_fake->headerOk && params->cbSize == sizeof(SP_DEVINSTALL_PARAMS_W);
    g_fake->calls.push_back({"get"});
    // On failure Flags is left untouched, so the caller gets no flags from this call.
    if (g_fake->failGet) return FALSE;
    params->Flags = g_fake->flags;
    return TRUE;
}

class FakeInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real table is saved here and restored in TearDown, so later tests such as
        // DeviceStateChangeReal see the platform installer again.
        saved_ = g_classInstaller;
        g_fake = &fake_;
        g_classInstaller = {fakeSetParams, fakeCall, fakeGetParams};
    }
    void TearDown() override
    {
        g_classInstaller = saved_;
        g_fake = nullptr;
    }
    // Renders the recorded calls for comparison, with a space after each one; for example, an
    // enable renders as "set(1,1,0) call set(1,2,0) call get ".
    std::string calls() const
    {
        std::string out;
        for (const InstallerCall& c : fake_.calls) {
            out += c.function;
            if (c.function == "set") {
                out += "(" + std::to_string(c.state) + "," + std::to_string(c.scope) + "," + std::to_string(c.profile) + ")";
            }
            out += " ";
        }
        return out;
    }
    FakeInstaller fake_;
    ClassInstallerCalls saved_;
};

// expectedCalls uses the calls() format. count and rebootNeeded are the values the
// StateChangeContext must hold when the walk ends.
struct ChangeCase {
    const char* name;
    DWORD state;
    bool failSetGlobal, failCall, failGet;
    DWORD flags;
    const char* expectedCalls;
    const char* expectedText;
    int count, rebootNeeded;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceStateChange : public FakeInstallerTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(DeviceStateChange, CallsTheClassInstallerAndPrintsTheOutcome)
{
    const ChangeCase& c = GetParam();
    fake_.failSetGlobal = c.failSetGlobal;
    fake_.failCall = c.failCall;
    fake_.failGet = c.failGet;
    fake_.flags = c.flags;
    // Starts with zero counters and the three outcome texts, one of which appears in the printed
    // line.
    StateChangeContext change{0, c.state, 0, L"Done", L"Done on reboot", L"Not done", 0};
    // This pattern matches only the USB device, so one line is printed and count plus failedCount
    // is 1.
    const wchar_t* arguments[] = {L"USB\\VID_0525*"};
    std::string output = captureOutput(
        [&] { EXPECT_EQ(forEachMatchingDevice(nullptr, DIGCF_PRESENT, 1, arguments, applyStateChange, &change), 0); });
    EXPECT_EQ(calls(), c.expectedCalls);
    EXPECT_TRUE(fake_.headerOk);
    EXPECT_EQ(output, deviceLine(kUsbNetDevice, c.expectedText));
    EXPECT_EQ(change.count, c.count);
    EXPECT_EQ(change.failedCount, 1 - c.count);
    EXPECT_EQ(change.rebootNeeded, c.rebootNeeded);
}

// The numbers in expectedCalls are the setup API values: state 1 is enable, 2 is disable and 3 is
// property change; scope 1 is global and 2 is config-specific; profile is 0. DI_NEEDREBOOT and
// DI_NEEDRESTART both give the reboot text and set rebootNeeded. A failed read of install params
// counts as done without reboot, even though flags names one. A failing installer call ends the
// change before the read, prints the failure text and counts nothing.
INSTANTIATE_TEST_SUITE_P(
    Seam, DeviceStateChange,
    ::testing::Values(
        // Enabling: global scope first, then the current profile; disabling and restarting once.
        ChangeCase{"Enable", DICS_ENABLE, false, false, false, 0, "set(1,1,0) call set(1,2,0) call get ", "Done", 1, 0},
        ChangeCase{"Disable", DICS_DISABLE, false, false, false, 0, "set(2,2,0) call get ", "Done", 1, 0},
        ChangeCase{"Restart", DICS_PROPCHANGE, false, false, false, 0, "set(3,2,0) call get ", "Done", 1, 0},
        ChangeCase{"DisableNeedsReboot", DICS_DISABLE, false, false, false, DI_NEEDREBOOT, "set(2,2,0) call get ",
                   "Done on reboot", 1, 1},
        ChangeCase{"EnableNeedsRestart", DICS_ENABLE, false, false, false, DI_NEEDRESTART,
                   "set(1,1,0) call set(1,2,0) call get ", "Done on reboot", 1, 1},
        ChangeCase{"UnreadableInstallParamsCountAsDone", DICS_PROPCHANGE, false, false, true, DI_NEEDREBOOT,
                   "set(3,2,0) call get ", "Done", 1, 0},
        // The global enable is only a first try: its failure skips its installer call, no more.
        ChangeCase{"GlobalEnableRefused", DICS_ENABLE, true, false, false, 0, "set(1,1,0) set(1,2,0) call get ", "Done", 1, 0},
        ChangeCase{"InstallerFails", DICS_DISABLE, false, true, false, 0, "set(2,2,0) call ", "Not done", 0, 0}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(FakeInstallerTest, EveryMatchedDeviceIsChangedAndCounted)
{
    fake_.flags = DI_NEEDREBOOT;
    StateChangeContext change{0, DICS_DISABLE, 0, L"Done", L"Done on reboot", L"Not done", 0};
    const wchar_t* arguments[] = {L"=KeelwatchTestDevices"};
    std::string output = captureOutput(
        [&] { EXPECT_EQ(forEachMatchingDevice(nullptr, DIGCF_PRESENT, 1, arguments, applyStateChange, &change), 0); });
    // All five class members are changed and counted.
    EXPECT_EQ(change.count, 5);
    // Every device asked for a reboot, yet rebootNeeded is 1, not 5: it is a flag, not a tally.
    EXPECT_EQ(change.rebootNeeded, 1);
    EXPECT_NE(output.find(deviceLine(kNoIdsDevice, "Done on reboot")), std::string::npos);
    EXPECT_NE(output.find(deviceLine(kLongIdDevice, "Done on reboot")), std::string::npos);
}

TEST_F(FakeInstallerTest, PatternIsReadAsUtf8)
{
    std::string output = captureOutput([] {
        // The pattern's last bytes form one multi-byte UTF-8 sequence. Only a UTF-8 conversion
        // turns them into the text of the compatible device's last compatible id (letter case
        // aside), so that device alone is changed.
        EXPECT_EQ(changeDeviceStateById(L"Done", L"Done on reboot", L"Not done", DICS_DISABLE, "kwtest\\caf\xC3\xA9"), 0);
    });
    EXPECT_EQ(output, deviceLine(kCompatibleDevice, "Done"));
}

TEST_F(FakeInstallerTest, InvalidUtf8IsABadConversionAndTouchesNothing)
{
    // Every entry must throw before any device is touched.
    const char* invalid[] = {
        "USB\\VID_0525\x80*",        // lone continuation byte
        "USB\\VID_0525\xC3",         // cut two-byte sequence
        "USB\\VID_\xE2\x82*",        // cut three-byte sequence
        "USB\\\xC0\xAF*",            // overlong '/'
        "USB\\\xED\xA0\x80*",        // encoded surrogate
        "USB\\\xF4\x90\x80\x80*",    // past U+10FFFF
        "\xFF",
    };
    for (const char* pattern : invalid) {
        std::string output = captureOutput([&] {
            try {
                changeDeviceStateById(L"Done", L"Done on reboot", L"Not done", DICS_DISABLE, pattern);
                ADD_FAILURE() << "no exception for " << pattern;
            } catch (const std::range_error& e) {
                EXPECT_STREQ(e.what(), "bad conversion");
            }
        });
        // Nothing is printed, so the conversion fails before the walk starts.
        EXPECT_EQ(output, "");
    }
    // Checked once after all seven patterns: none of them reached the installer.
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(FakeInstallerTest, EnableAndDisableUseTheStringTable)
{
    // Each entry point is tried with three outcomes: done, done on reboot, and a failing installer
    // call.
    struct Case {
        int (*entry)(const char*);
        bool failCall;
        DWORD flags;
        const char* text;
    } cases[] = {
        {enableDevicesById, false, 0, "Enabled"},          {enableDevicesById, false, DI_NEEDREBOOT, "Enabled on reboot"},
        {enableDevicesById, true, 0, "Enable failed"},     {disableDevicesById, false, 0, "Disabled"},
        {disableDevicesById, false, DI_NEEDREBOOT, "Disabled on reboot"}, {disableDevicesById, true, 0, "Disable failed"},
    };
    for (const Case& c : cases) {
        fake_.failCall = c.failCall;
        fake_.flags = c.flags;
        // Both entry points return 0 whether or not the installer call succeeded; only the printed
        // text differs.
        std::string output = captureOutput([&] { EXPECT_EQ(c.entry("USB\\VID_0525*"), 0); });
        EXPECT_EQ(output, deviceLine(kUsbNetDevice, c.text));
    }
}

// ---- State changes on the real class installer of the platform ----

TEST(DeviceStateChangeReal, RefusedChangePrintsTheFailureText)
{
    ASSERT_EQ(g_classInstaller.setClassInstallParams, systemClassInstaller.setClassInstallParams);
    // This platform does not carry out property changes: every device reports a failure,
    // and the walk still completes.
    std::string output = captureOutput([] {
        EXPECT_EQ(changeDeviceStateById(L"Enabled", L"Enabled on reboot", L"Enable failed", DICS_ENABLE, "USB\\VID_0525*"), 0);
        // The apostrophe makes the whole hardware id literal. It still matches the USB device,
        // which prints the second failure line.
        EXPECT_EQ(disableDevicesById("'USB\\VID_0525&PID_A4A2"), 0);
    });
    // One line per call, in call order.
    EXPECT_EQ(output, deviceLine(kUsbNetDevice, "Enable failed") + deviceLine(kUsbNetDevice, "Disable failed"));
}

TEST(DeviceStateChangeReal, NothingMatchedOrNoSuchClassIsSuccess)
{
    // An unmatched pattern, an unknown class and an empty pattern all return 0 and print nothing.
    std::string output = captureOutput([] {
        EXPECT_EQ(enableDevicesById("KWTEST\\NO_SUCH_ID"), 0);
        EXPECT_EQ(enableDevicesById("=NoSuchSetupClass"), 0);
        EXPECT_EQ(enableDevicesById(""), 0);
    });
    EXPECT_EQ(output, "");
}

// ---- The string table ----

const std::pair<UINT, const wchar_t*> kStrings[] = {
    {IDS_ENABLED, L"Enabled"},
    {IDS_ENABLED_ON_REBOOT, L"Enabled on reboot"},
    {IDS_ENABLE_FAILED, L"Enable failed"},
    {IDS_DISABLED, L"Disabled"},
    {IDS_DISABLED_ON_REBOOT, L"Disabled on reboot"},
    {IDS_DISABLE_FAILED, L"Disable failed"},
    {IDS_RESTARTED, L"Restarted"},
    {IDS_REQUIRES_REBOOT, L"Requires reboot"},
    {IDS_RESTART_FAILED, L"Restart failed"},
    {IDS_REMOVED, L"Removed"},
    {IDS_REMOVED_ON_REBOOT, L"Removed on reboot"},
    {IDS_REMOVE_FAILED, L"Remove failed"},
};

// Loads each of the twelve strings by id into an 80-character buffer. LoadStringW returns the
// copied length, so 0 means the id is missing.
void expectStringTable(HMODULE module)
{
    for (const auto& [id, text] : kStrings) {
        wchar_t buffer[80] = L"";
        EXPECT_GT(LoadStringW(module, id, buffer, 80), 0) << id;
        EXPECT_STREQ(buffer, text) << id;
    }
    // Both string blocks that hold 3000-3011 are English (United States).
    for (UINT block : {3000u / 16 + 1, 3011u / 16 + 1}) {
        // String resources are stored sixteen to a block, and a block is named id / 16 + 1. So
        // 3000 gives block 188 and 3011 gives block 189, and both must exist in US English.
        EXPECT_NE(FindResourceExW(module, MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(block), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
                  nullptr)
            << block;
    }
}

TEST(DeviceStringTable, ProgramLinkingTheStringsCarriesThem)
{
    // Null gives the running test program, which links the strings itself.
    expectStringTable(GetModuleHandleW(nullptr));
}

TEST(DeviceStringTable, ServiceProgramCarriesThem)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::wstring service(path, length);
    // Keelwatch.exe is looked for beside the test program. If the path had no backslash, npos + 1
    // wraps to 0 and the bare name is used.
    service = service.substr(0, service.find_last_of(L'\\') + 1) + L"Keelwatch.exe";
    if (GetFileAttributesW(service.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "Keelwatch.exe not built";
    // Loaded as a data file so its resources can be read without running its code.
    HMODULE module = LoadLibraryExW(service.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    expectStringTable(module);
    FreeLibrary(module);
}

} // namespace
