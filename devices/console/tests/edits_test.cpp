// The edit languages of the class filters and hardware ids, as list logic apart from the registry;
// and remove in a program without the string table.
#include "classinstaller.h"
#include "changes.h"
#include "edits.h"
#include "devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::wstring>;

// An index array holding the names, built the way the console builds its lists.
wchar_t** makeList(const Names& names)
{
    // The entries point into the caller's strings only for this call; CloneIndexArray's first test
    // shows that the clone keeps texts of its own. The closing nullptr is needed because index
    // arrays here are read up to their first null entry.
    std::vector<wchar_t*> entries;
    for (const std::wstring& name : names) entries.push_back(const_cast<wchar_t*>(name.c_str()));
    entries.push_back(nullptr);
    return cloneIndexArray(entries.data());
}

Names namesOf(wchar_t* const* list)
{
    Names names;
    // A null list and a list whose first entry is null both give no names; reading stops at the
    // first null entry.
    for (wchar_t* const* entry = list; entry && *entry; ++entry) names.push_back(*entry);
    return names;
}

std::string narrow(const std::wstring& text)
{
    // Each wide character is cut to a char, so only ASCII texts, as in these expectations and ids,
    // come out as written.
    return std::string(text.begin(), text.end());
}

std::string show(const Names& names)
{
    std::string out;
    // Joins the names with commas inside brackets: {a, b} gives "[a,b]" and no names give "[]".
    // Comparing these strings lets a failing check print both lists whole.
    for (const std::wstring& name : names) out += (out.empty() ? "" : ",") + narrow(name);
    return "[" + out + "]";
}

TEST(CloneIndexArray, CopiesEntriesIntoABufferOfItsOwn)
{
    std::wstring a = L"first", b = L"second";
    wchar_t* source[] = {&a[0], &b[0], nullptr};
    wchar_t** clone = cloneIndexArray(source);
    ASSERT_NE(clone, nullptr);
    a[0] = L'X';  // the clone does not share the caller's texts
    EXPECT_EQ(namesOf(clone), (Names{L"first", L"second"}));

    // The multi-string behind it: entries with their NULs, then the closing empty string.
    const wchar_t* buffer = clone[0];
    // 14 characters: "first" (5) and its NUL, "second" (6) and its NUL, then the closing NUL, so 5
    // + 1 + 6 + 1 + 1.
    EXPECT_EQ(std::wstring(buffer, 14), std::wstring(L"first\0second\0\0", 14));
    // multiStringBytes counts bytes and includes the closing empty string, so 14 characters give
    // 28 bytes with the platform's two-byte wchar_t.
    EXPECT_EQ(multiStringBytes(clone), 14u * sizeof(wchar_t));
    freeIndexArray(clone);
}

TEST(CloneIndexArray, NullGivesAnEmptyList)
{
    // A null source is no error. The result is a list with no entries, whose buffer still holds
    // the closing empty string of one character.
    wchar_t** clone = cloneIndexArray(nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone[0], nullptr);
    EXPECT_EQ(multiStringBytes(clone), sizeof(wchar_t));
    freeIndexArray(clone);
}

// ---- ":=" between patterns and edits ----

struct SplitCase {
    // Each case holds the arguments, whether a ":=" is found, how many patterns are left before
    // it, and the edits after it.
    const char* name;
    std::vector<const wchar_t*> arguments;
    bool found;
    int patterns;
    Names edits;
};

// gtest prints a parameter through this overload, so a failing case shows by its name.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitAtAssign : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtAssign, SeparatesPatternsFromEdits)
{
    const SplitCase& c = GetParam();
    int count = static_cast<int>(c.arguments.size());
    // Seeded with values no case expects, so the checks prove that splitAtAssign writes both
    // outputs, also where no ":=" is found.
    int editCount = -1;
    const wchar_t* const* edits = nullptr;
    EXPECT_EQ(splitAtAssign(&count, c.arguments.data(), &editCount, &edits), c.found);
    EXPECT_EQ(count, c.patterns);
    ASSERT_EQ(editCount, static_cast<int>(c.edits.size()));
    // The edits are no copy: they point into the caller's array at its last edits.size() entries.
    // For example, five arguments with two edits give data() + 3.
    EXPECT_EQ(edits, c.arguments.data() + c.arguments.size() - c.edits.size());
    for (int n = 0; n < editCount; ++n) EXPECT_EQ(std::wstring(edits[n]), c.edits[n]);
}

// Only the first ":=" splits, and any later one is an edit. A lone "=" is no separator. Without a
// separator every argument stays a pattern and there are zero edits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitAtAssign,
    ::testing::Values(SplitCase{"PatternsThenEdits", {L"a*", L"@b", L":=", L"+x", L"y"}, true, 2, {L"+x", L"y"}},
                      SplitCase{"AssignFirst", {L":=", L"x"}, true, 0, {L"x"}},
                      SplitCase{"AssignLast", {L"a", L":="}, true, 1, {}},
                      SplitCase{"FirstAssignSplits", {L"a", L":=", L":=", L"x"}, true, 1, {L":=", L"x"}},
                      SplitCase{"NoAssign", {L"a", L"=", L"x"}, false, 3, {}},
                      SplitCase{"NoArguments", {}, false, 0, {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// ---- Class filters ----

struct FilterCase {
    // result is what applyClassFilterEdits returns. In these cases it is 0 on success, 2 where the
    // named entry or service is missing, and 3 where an edit is malformed. The list is compared
    // only on 0.
    const char* name;
    Names start;
    std::vector<const wchar_t*> edits;
    int result;
    bool changed;   // when the result is 0
    Names expected; // when the result is 0
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClassFilterEdits : public ::testing::TestWithParam<FilterCase> {};

// "x" and "y" are installed services; "nosvc" is none.
bool installed(const wchar_t* name)
{
    // sameName matches without regard to case, as "+X" and "@A" in the cases show.
    return sameName(name, L"x") || sameName(name, L"y");
}

TEST_P(ClassFilterEdits, GiveTheListOrTheResult)
{
    const FilterCase& c = GetParam();
    wchar_t** list = makeList(c.start);
    // Seeded with the opposite of the expected value, so a call that never writes changed fails
    // the check.
    bool changed = !c.changed;
    int result = applyClassFilterEdits(&list, static_cast<int>(c.edits.size()), c.edits.data(), installed, &changed);
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(show(namesOf(list)), show(c.expected));
    }
    freeIndexArray(list);
}

const Names abc{L"a", L"b", L"c"};

// A found or deleted name becomes the position: "+" adds after it and "-" before it, and after a
// deletion "+" fills the gap. Without a position, "+" appends and "-" prepends. The search only
// moves forward, so finding an earlier name, or the same one twice, fails. "=" starts the search
// again from the top, alone or before an edit. Each added name becomes the next position. Finds
// alone leave changed false.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassFilterEdits,
    ::testing::Values(
        FilterCase{"FindThenAddAfter", abc, {L"@b", L"+x"}, 0, true, {L"a", L"b", L"x", L"c"}},
        FilterCase{"FindThenAddBefore", abc, {L"@b", L"-x"}, 0, true, {L"a", L"x", L"b", L"c"}},
        FilterCase{"DeleteThenAddAfter", abc, {L"!b", L"+x"}, 0, true, {L"a", L"x", L"c"}},
        FilterCase{"AddAfterWithoutPosition", abc, {L"+x"}, 0, true, {L"a", L"b", L"c", L"x"}},
        FilterCase{"AddBeforeWithoutPosition", abc, {L"-x"}, 0, true, {L"x", L"a", L"b", L"c"}},
        FilterCase{"EqualsStartsTheSearchAgain", abc, {L"@c", L"=@a", L"+x"}, 0, true, {L"a", L"x", L"b", L"c"}},
        FilterCase{"SearchGoesOnlyForward", abc, {L"@c", L"@a"}, 2, false, {}},
        FilterCase{"FindTheSameNameTwice", abc, {L"@a", L"@a"}, 2, false, {}},
        FilterCase{"EqualsAloneResetsOnly", abc, {L"@c", L"=", L"@a", L"+x"}, 0, true, {L"a", L"x", L"b", L"c"}},
        FilterCase{"OnlyFindsLeaveItUnchanged", abc, {L"@A", L"@C"}, 0, false, {L"a", L"b", L"c"}},
        FilterCase{"DeleteAllOneAfterAnother", abc, {L"!a", L"!b", L"!c"}, 0, true, {}},
        FilterCase{"DeleteTheLastThenAddAfter", abc, {L"!c", L"+y"}, 0, true, {L"a", L"b", L"y"}},
        FilterCase{"AddedNamesFollowEachOther", abc, {L"@a", L"+x", L"+y"}, 0, true, {L"a", L"x", L"y", L"b", L"c"}},
        FilterCase{"AddToAnEmptyList", {}, {L"+X"}, 0, true, {L"X"}},
        FilterCase{"DeleteAMissingName", abc, {L"!nosuch"}, 2, false, {}},
        FilterCase{"FindAMissingName", abc, {L"@nosuch"}, 2, false, {}},
        FilterCase{"AddANameThatIsNoService", abc, {L"+nosvc"}, 2, false, {}},
        FilterCase{"OperatorWithoutName", abc, {L"@"}, 3, false, {}},
        FilterCase{"EqualsThenOperatorWithoutName", abc, {L"=+"}, 3, false, {}},
        FilterCase{"UnknownOperator", abc, {L"*x"}, 3, false, {}},
        FilterCase{"EqualsAsOperator", abc, {L"==x"}, 3, false, {}},
        FilterCase{"BadEditAfterGoodOnes", abc, {L"+x", L"?y"}, 3, false, {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// ---- Hardware ids ----

struct HardwareIdCase {
    const char* name;
    Names start;
    std::vector<const wchar_t*> edits;
    int result;
    Names expected;  // when the result is 0
};

void PrintTo(const HardwareIdCase& c, std::ostream* os)
{
    *os << c.name;
}

class HardwareIdEdits : public ::testing::TestWithParam<HardwareIdCase> {};

TEST_P(HardwareIdEdits, GiveTheListOrTheResult)
{
    const HardwareIdCase& c = GetParam();
    wchar_t** list = makeList(c.start);
    // Hardware id edits take no service check and report no change flag, unlike the class filters.
    EXPECT_EQ(applyHardwareIdEdits(&list, static_cast<int>(c.edits.size()), c.edits.data()), c.result);
    if (c.result == 0) {
        EXPECT_EQ(show(namesOf(list)), show(c.expected));
    }
    freeIndexArray(list);
}

const Names ab{L"a", L"b"};

// "+" puts an id first and "-" puts it last; a bare id appends, or follows the id the previous
// edit added. "=" drops the list before its id. "!" removes an id, and a missing id is no error.
// An id already present, in any case, is moved and takes the new spelling. An empty id, an
// operator without an id, or a lone "=" gives 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareIdEdits,
    ::testing::Values(HardwareIdCase{"PlusPutsFirst", ab, {L"+x"}, 0, {L"x", L"a", L"b"}},
                      HardwareIdCase{"MinusPutsLast", ab, {L"-x"}, 0, {L"a", L"b", L"x"}},
                      HardwareIdCase{"BareAppends", ab, {L"x"}, 0, {L"a", L"b", L"x"}},
                      HardwareIdCase{"EqualsStartsANewList", ab, {L"=x", L"y"}, 0, {L"x", L"y"}},
                      HardwareIdCase{"BangRemoves", ab, {L"!a"}, 0, {L"b"}},
                      HardwareIdCase{"BareFollowsThePrevious", ab, {L"+x", L"y"}, 0, {L"x", L"y", L"a", L"b"}},
                      HardwareIdCase{"BareAfterRemovalAppends", ab, {L"!a", L"y"}, 0, {L"b", L"y"}},
                      HardwareIdCase{"DuplicateMovesToTheEnd", ab, {L"-a"}, 0, {L"b", L"a"}},
                      HardwareIdCase{"DuplicateMovesToTheFront", ab, {L"+b"}, 0, {L"b", L"a"}},
                      HardwareIdCase{"DuplicateInOtherCaseIsReplaced", ab, {L"+B"}, 0, {L"B", L"a"}},
                      HardwareIdCase{"SameBareIdTwiceStandsOnce", ab, {L"x", L"x"}, 0, {L"a", L"b", L"x"}},
                      HardwareIdCase{"RemoveEveryId", ab, {L"!a", L"!B"}, 0, {}},
                      HardwareIdCase{"RemoveAMissingId", ab, {L"!zz"}, 0, {L"a", L"b"}},
                      HardwareIdCase{"EmptyStart", {}, {L"x"}, 0, {L"x"}},
                      HardwareIdCase{"EmptyId", ab, {L""}, 3, {}},
                      HardwareIdCase{"OperatorWithoutId", ab, {L"+x", L"!"}, 3, {}},
                      HardwareIdCase{"EqualsAlone", ab, {L"="}, 3, {}}),
    [](const ::testing::TestParamInfo<HardwareIdCase>& info) { return std::string(info.param.name); });

// ---- remove without its texts ----

int g_removalCalls = 0;

// Stands in for the call that sets the removal parameters. It counts and fails, so any device that
// remove reached would show in g_removalCalls.
BOOL WINAPI countRemovalParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD)
{
    ++g_removalCalls;
    return FALSE;
}

// This program carries no string table: remove gives up before any device is touched.
TEST(RemoveWithoutStringTable, FailsBeforeTheWalk)
{
    // The real calls are saved, and put back before the checks so later tests use them.
    ClassInstallerCalls saved = g_classInstaller;
    g_classInstaller.setClassInstallParams = countRemovalParams;
    const wchar_t* every[] = {L"*"};
    testing::internal::CaptureStdout();
    // One pattern "*", this computer (null machine) and no flags.
    int result = removeCommand(L"keelwatch", nullptr, 0, 1, every);
    // Flushed so any buffered text reaches the capture before it ends.
    fflush(stdout);
    std::string output = testing::internal::GetCapturedStdout();
    g_classInstaller = saved;
    // Result 2, with nothing printed and no device call: the failure comes before the device walk.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(output, "");
    EXPECT_EQ(g_removalCalls, 0);
}

} // namespace
