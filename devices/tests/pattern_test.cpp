// Id patterns as text: parsing, matching, index arrays.
#include "classinstaller.h"
#include "devices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    const wchar_t* argument;
    const wchar_t* text;
    int wildcardOffset;  // -1: none
    int isInstanceId;
};

class DevicePatternParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DevicePatternParse, SplitsMarkersAndFindsTheFirstStar)
{
    const ParseCase& c = GetParam();
    IdPattern pattern = parseIdPattern(c.argument);
    EXPECT_STREQ(pattern.text, c.text);
    EXPECT_GE(pattern.text, c.argument);  // points into the argument, not a copy
    EXPECT_LE(pattern.text, c.argument + 2);
    if (c.wildcardOffset < 0) {
        EXPECT_EQ(pattern.wildcard, nullptr);
    } else {
        EXPECT_EQ(pattern.wildcard, pattern.text + c.wildcardOffset);
    }
    EXPECT_EQ(pattern.isInstanceId, c.isInstanceId);
}

INSTANTIATE_TEST_SUITE_P(Table, DevicePatternParse,
                         ::testing::Values(ParseCase{L"USB\\VID_0525*", L"USB\\VID_0525*", 12, 0},
                                           ParseCase{L"A*B*", L"A*B*", 1, 0},
                                           ParseCase{L"*", L"*", 0, 0},
                                           ParseCase{L"@ROOT\\NET\\0000", L"ROOT\\NET\\0000", -1, 1},
                                           ParseCase{L"@ROOT\\*", L"ROOT\\*", 5, 1},
                                           ParseCase{L"'USB\\*", L"USB\\*", -1, 0},
                                           ParseCase{L"@'ROOT\\*", L"ROOT\\*", -1, 1},
                                           ParseCase{L"'@ROOT", L"@ROOT", -1, 0},
                                           ParseCase{L"@", L"", -1, 1},
                                           ParseCase{L"", L"", -1, 0}));

struct MatchCase {
    const wchar_t* pattern;
    const wchar_t* id;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    std::wstring p(c.pattern), i(c.id);
    *os << "pattern '" << std::string(p.begin(), p.end()) << "' id '" << std::string(i.begin(), i.end()) << "'";
}

class DevicePatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DevicePatternMatch, Table)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(matchIdPattern(c.id, parseIdPattern(c.pattern)), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DevicePatternMatch,
    ::testing::Values(
        // The service's default pattern: the prefix in any case, anything after it.
        MatchCase{L"USB\\VID_0525*", L"USB\\VID_0525&PID_A4A2", true},
        MatchCase{L"USB\\VID_0525*", L"usb\\vid_0525&pid_a4a2&rev_0100", true},
        MatchCase{L"usb\\vid_0525*", L"USB\\VID_0525", true},
        MatchCase{L"USB\\VID_0525*", L"USB\\VID_052", false},
        MatchCase{L"USB\\VID_0525*", L"HID\\USB\\VID_0525", false},
        // Without a star the whole id must be equal.
        MatchCase{L"USB\\VID_0525&PID_A4A2", L"usb\\vid_0525&pid_a4a2", true},
        MatchCase{L"USB\\VID_0525", L"USB\\VID_0525&PID_A4A2", false},
        MatchCase{L"USB\\VID_0525&PID_A4A2", L"USB\\VID_0525", false},
        // Stars at both ends: the text between them anywhere.
        MatchCase{L"*PID_A4A2*", L"USB\\VID_0525&pid_a4a2&REV_0100", true},
        MatchCase{L"*PID_A4A2*", L"PID_A4A2", true},
        MatchCase{L"*PID_A4A2*", L"USB\\VID_0525&PID_A4A3", false},
        // One star inside: begins with the head and ends with the tail.
        MatchCase{L"USB*A4A2", L"USB\\VID_0525&PID_A4A2", true},
        MatchCase{L"USB*A4A2", L"USB\\VID_0525&PID_A4A2&REV_0100", false},
        MatchCase{L"USB*A4A2", L"HID\\A4A2", false},
        // The tail needs room after what the middle segments took.
        MatchCase{L"*A*A", L"A", false},
        MatchCase{L"*A*A", L"BA", false},
        MatchCase{L"*A*A", L"AA", true},
        MatchCase{L"AB*B", L"AB", false},
        // Middle segments in order, each at its first occurrence; a failed try moves on.
        MatchCase{L"A*B*C", L"AxxBxxC", true},
        MatchCase{L"A*B*C", L"AxxCxxB", false},
        MatchCase{L"*ABC*", L"ABABC", true},
        MatchCase{L"*ABC*", L"ABAB", false},
        MatchCase{L"*B*", L"xyz", false},
        MatchCase{L"**", L"anything", true},
        MatchCase{L"*", L"", true},
        // A leading apostrophe makes stars ordinary characters.
        MatchCase{L"'USB\\*", L"USB\\*", true},
        MatchCase{L"'usb\\*", L"USB\\*", true},
        MatchCase{L"'USB\\*", L"USB\\X", false},
        MatchCase{L"'*A*", L"xAx", false},
        // Only '*' is special.
        MatchCase{L"USB?", L"USBX", false},
        MatchCase{L"USB?", L"usb?", true},
        // Letters outside ASCII ignore case as well.
        MatchCase{L"*CAF\u00C9", L"kwtest\\caf\u00E9", true},
        // An empty pattern matches no id.
        MatchCase{L"", L"USB\\VID_0525", false},
        // Instance-id patterns match the same way.
        MatchCase{L"@ROOT\\*\\0000", L"root\\net\\0000", true},
        MatchCase{L"@ROOT\\NET\\0000", L"ROOT\\NET\\0001", false}));

// A multi-string in a buffer of the kind index arrays own.
wchar_t* multiString(const wchar_t* text, size_t length)
{
    wchar_t* buffer = new wchar_t[length];
    std::copy(text, text + length, buffer);
    return buffer;
}

TEST(DeviceIndexArray, HoldsEveryStringAndTheBufferBeforeThem)
{
    wchar_t* buffer = multiString(L"USB\\VID_0525\0USB\\Class_02\0X\0\0", 30);
    wchar_t** list = makeIndexArray(buffer);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[-1], buffer);
    EXPECT_STREQ(list[0], L"USB\\VID_0525");
    EXPECT_STREQ(list[1], L"USB\\Class_02");
    EXPECT_STREQ(list[2], L"X");
    EXPECT_EQ(list[3], nullptr);

    EXPECT_TRUE(matchAnyIdPattern(list, parseIdPattern(L"usb\\class*")));
    EXPECT_TRUE(matchAnyIdPattern(list, parseIdPattern(L"x")));
    EXPECT_FALSE(matchAnyIdPattern(list, parseIdPattern(L"USB\\VID_0526*")));
    freeIndexArray(list);
}

TEST(DeviceIndexArray, EmptyAndNull)
{
    wchar_t** empty = makeIndexArray(multiString(L"\0\0", 2));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    EXPECT_FALSE(matchAnyIdPattern(empty, parseIdPattern(L"*")));
    freeIndexArray(empty);

    EXPECT_EQ(makeIndexArray(nullptr), nullptr);
    EXPECT_FALSE(matchAnyIdPattern(nullptr, parseIdPattern(L"*")));
    freeIndexArray(nullptr);
}

int g_installerCalls = 0;

BOOL WINAPI countSetParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD)
{
    ++g_installerCalls;
    return TRUE;
}
BOOL WINAPI countCall(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA)
{
    ++g_installerCalls;
    return TRUE;
}
BOOL WINAPI countGetParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W)
{
    ++g_installerCalls;
    return FALSE;
}

// This program carries no string table: the entries give up before any device is touched.
TEST(DeviceStringTableMissing, EnableAndDisableFailWithoutTouchingADevice)
{
    ClassInstallerCalls saved = g_classInstaller;
    g_classInstaller = {countSetParams, countCall, countGetParams};
    testing::internal::CaptureStdout();
    EXPECT_EQ(enableDevicesById("*"), DEVICE_FAIL);
    EXPECT_EQ(disableDevicesById("*"), DEVICE_FAIL);
    std::string output = testing::internal::GetCapturedStdout();
    g_classInstaller = saved;
    EXPECT_EQ(g_installerCalls, 0);
    EXPECT_EQ(output, "");
}

} // namespace
