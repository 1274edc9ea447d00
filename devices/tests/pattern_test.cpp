// Id patterns as text: parsing, matching, index arrays.
#include "classinstaller.h"
#include "devices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A pattern or id for a failure message (characters above 0xFF as '?').
std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text) out += *text < 0x100 ? static_cast<char>(*text) : '?';
    return out;
}

// Each case has a name of its own, which PrintTo prints: ctest names the cases by it.
struct ParseCase {
    const char* name;
    const wchar_t* argument;
    const wchar_t* text;
    int wildcardOffset;  // -1: none
    int isInstanceId;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class DevicePatternParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DevicePatternParse, SplitsMarkersAndFindsTheFirstStar)
{
    const ParseCase& c = GetParam();
    SCOPED_TRACE("argument '" + narrow(c.argument) + "'");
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
                         ::testing::Values(ParseCase{"service_default", L"USB\\VID_0525*", L"USB\\VID_0525*", 12, 0},
                                           ParseCase{"first_of_two_stars", L"A*B*", L"A*B*", 1, 0},
                                           ParseCase{"lone_star", L"*", L"*", 0, 0},
                                           ParseCase{"instance_id", L"@ROOT\\NET\\0000", L"ROOT\\NET\\0000", -1, 1},
                                           ParseCase{"instance_id_with_star", L"@ROOT\\*", L"ROOT\\*", 5, 1},
                                           ParseCase{"apostrophe_makes_star_plain", L"'USB\\*", L"USB\\*", -1, 0},
                                           ParseCase{"instance_id_then_apostrophe", L"@'ROOT\\*", L"ROOT\\*", -1, 1},
                                           ParseCase{"apostrophe_keeps_at", L"'@ROOT", L"@ROOT", -1, 0},
                                           ParseCase{"at_alone", L"@", L"", -1, 1},
                                           ParseCase{"empty", L"", L"", -1, 0}));

struct MatchCase {
    const char* name;
    const wchar_t* pattern;
    const wchar_t* id;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class DevicePatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DevicePatternMatch, Table)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(matchIdPattern(c.id, parseIdPattern(c.pattern)), c.matches)
        << "pattern '" << narrow(c.pattern) << "' id '" << narrow(c.id) << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DevicePatternMatch,
    ::testing::Values(
        // The service's default pattern: the prefix in any case, anything after it.
        MatchCase{"default_pattern_matches_device", L"USB\\VID_0525*", L"USB\\VID_0525&PID_A4A2", true},
        MatchCase{"default_pattern_any_case_and_rest", L"USB\\VID_0525*", L"usb\\vid_0525&pid_a4a2&rev_0100", true},
        MatchCase{"lower_case_pattern_exact_length", L"usb\\vid_0525*", L"USB\\VID_0525", true},
        MatchCase{"default_pattern_id_too_short", L"USB\\VID_0525*", L"USB\\VID_052", false},
        MatchCase{"default_pattern_not_at_start", L"USB\\VID_0525*", L"HID\\USB\\VID_0525", false},
        // Without a star the whole id must be equal.
        MatchCase{"no_star_whole_id_any_case", L"USB\\VID_0525&PID_A4A2", L"usb\\vid_0525&pid_a4a2", true},
        MatchCase{"no_star_id_longer", L"USB\\VID_0525", L"USB\\VID_0525&PID_A4A2", false},
        MatchCase{"no_star_id_shorter", L"USB\\VID_0525&PID_A4A2", L"USB\\VID_0525", false},
        // Stars at both ends: the text between them anywhere.
        MatchCase{"stars_both_ends_middle", L"*PID_A4A2*", L"USB\\VID_0525&pid_a4a2&REV_0100", true},
        MatchCase{"stars_both_ends_whole_id", L"*PID_A4A2*", L"PID_A4A2", true},
        MatchCase{"stars_both_ends_absent", L"*PID_A4A2*", L"USB\\VID_0525&PID_A4A3", false},
        // One star inside: begins with the head and ends with the tail.
        MatchCase{"inner_star_head_and_tail", L"USB*A4A2", L"USB\\VID_0525&PID_A4A2", true},
        MatchCase{"inner_star_tail_not_at_end", L"USB*A4A2", L"USB\\VID_0525&PID_A4A2&REV_0100", false},
        MatchCase{"inner_star_head_differs", L"USB*A4A2", L"HID\\A4A2", false},
        // The tail needs room after what the middle segments took.
        MatchCase{"middle_takes_the_only_char", L"*A*A", L"A", false},
        MatchCase{"middle_takes_the_last_char", L"*A*A", L"BA", false},
        MatchCase{"tail_after_middle", L"*A*A", L"AA", true},
        MatchCase{"tail_overlaps_head", L"AB*B", L"AB", false},
        // Middle segments in order, each at its first occurrence; a failed try moves on.
        MatchCase{"segments_in_order", L"A*B*C", L"AxxBxxC", true},
        MatchCase{"segments_out_of_order", L"A*B*C", L"AxxCxxB", false},
        MatchCase{"segment_after_failed_try", L"*ABC*", L"ABABC", true},
        MatchCase{"segment_never_complete", L"*ABC*", L"ABAB", false},
        MatchCase{"segment_absent", L"*B*", L"xyz", false},
        MatchCase{"two_stars_anything", L"**", L"anything", true},
        MatchCase{"lone_star_empty_id", L"*", L"", true},
        // A leading apostrophe makes stars ordinary characters.
        MatchCase{"apostrophe_literal_star", L"'USB\\*", L"USB\\*", true},
        MatchCase{"apostrophe_literal_star_any_case", L"'usb\\*", L"USB\\*", true},
        MatchCase{"apostrophe_star_not_wildcard", L"'USB\\*", L"USB\\X", false},
        MatchCase{"apostrophe_leading_star_plain", L"'*A*", L"xAx", false},
        // Only '*' is special.
        MatchCase{"question_mark_plain_no_match", L"USB?", L"USBX", false},
        MatchCase{"question_mark_plain_match", L"USB?", L"usb?", true},
        // Letters outside ASCII ignore case as well.
        MatchCase{"accented_letter_any_case", L"*CAF\u00C9", L"kwtest\\caf\u00E9", true},
        // An empty pattern matches no id.
        MatchCase{"empty_pattern", L"", L"USB\\VID_0525", false},
        // Instance-id patterns match the same way.
        MatchCase{"instance_id_star_inside", L"@ROOT\\*\\0000", L"root\\net\\0000", true},
        MatchCase{"instance_id_differs", L"@ROOT\\NET\\0000", L"ROOT\\NET\\0001", false}));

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
