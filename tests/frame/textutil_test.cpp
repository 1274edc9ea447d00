// Text conversions of the automation library: BSTR and ANSI, UTF-8 and Latin-1, base64, GUID texts,
// version strings and the small text helpers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "textutil.h"

namespace {

using Bytes = std::string;

// Formats each byte as two upper-case hex digits with single blanks between them, so a failed
// comparison prints byte values instead of unreadable text. For example "a\xE7" gives "61 E7", and
// an empty input gives an empty result. A char array passed in is first turned into a std::string,
// so only the bytes before its first NUL are shown.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Binding each byte to unsigned char keeps c >> 4 within 0..15 for bytes above 0x7F. A signed
    // 0xE7 would be negative and index outside digits.
    for (unsigned char c : bytes) {
        // The blank goes before every byte but the first, so the result has no leading or trailing
        // blank.
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Folder of the running test program, with its final backslash.
std::string programFolder()
{
    // The buffer starts empty for the case where GetModuleFileNameA fails. Then find_last_of
    // returns npos, npos + 1 wraps to 0, and the folder comes back empty.
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    // Keeping everything up to and including the last backslash lets callers append a bare file
    // name: a program at C:\t\run.exe gives C:\t\.
    return p.substr(0, p.find_last_of('\\') + 1);
}

// Frees its BSTR when the scope ends, including when an ASSERT leaves the test early. b starts
// null, so a holder whose conversion returned null frees nothing.
struct BstrHolder {
    BSTR b = nullptr;
    ~BstrHolder() { SysFreeString(b); }
};

// ---------------------------------------------------------------------------------------------
// UnicodeToAnsi, AnsiToUnicode

TEST(FrameUnicodeToAnsi, CapacityCountsTheTerminator)
{
    // The capacity passed to UnicodeToAnsi includes the terminator. 15 characters fit in 16 bytes,
    // while 16 characters need 17 and fail with E_FAIL at 16.
    char buffer[32];
    BSTR fits = SysAllocString(L"123456789012345");      // 15 characters
    BSTR tooLong = SysAllocString(L"1234567890123456");  // 16 characters
    // Filling with 'x' means the EXPECT_STREQ after it can only pass if the conversion wrote its
    // own terminator.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(S_OK, UnicodeToAnsi(fits, buffer, 16));
    EXPECT_STREQ("123456789012345", buffer);
    EXPECT_EQ(E_FAIL, UnicodeToAnsi(tooLong, buffer, 16));
    EXPECT_EQ(S_OK, UnicodeToAnsi(tooLong, buffer, 17));
    EXPECT_STREQ("1234567890123456", buffer);
    SysFreeString(fits);
    SysFreeString(tooLong);
}

// A null BSTR converts as the empty text rather than failing, and its terminator replaces the 'x'
// fill.
TEST(FrameUnicodeToAnsi, NullIsTheEmptyText)
{
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(S_OK, UnicodeToAnsi(nullptr, buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);
}

TEST(FrameUnicodeToAnsi, ConvertsToWindows1252AndStopsAtTheFirstNul)
{
    char buffer[16];
    // In code page 1252 the two accented letters each map to a single byte, E7 and E3, so four
    // characters give four bytes.
    BSTR accented = SysAllocString(L"a\u00e7\u00e3o");
    EXPECT_EQ(S_OK, UnicodeToAnsi(accented, buffer, sizeof buffer));
    EXPECT_EQ("61 E7 E3 6F", hex(buffer));
    // The BSTR holds five characters with a NUL in the middle. The conversion ends at that NUL, so
    // only "AB" arrives although SysStringLen is 5.
    BSTR inner = SysAllocStringLen(L"AB\0CD", 5);
    EXPECT_EQ(S_OK, UnicodeToAnsi(inner, buffer, sizeof buffer));
    EXPECT_STREQ("AB", buffer);
    SysFreeString(accented);
    SysFreeString(inner);
}

TEST(FrameUnicodeToAnsi, GivesTheBytesOfTheCompositionCheckWhereverAMarkStands)
{
    // The conversion leaves the composition check out only for text with nothing to compose; whatever
    // the text and wherever a mark or a terminator stands, the bytes are those of the checked conversion.
    const std::wstring fillers[] = {L"abcdefghijklmnopqrstu", L"\u00e7\u00e3\u00e9 \u2013\u20ac\u2122\u201c\u201d\u0152xyz",
                                    L"\u0100\u4e2dabcdefghijkl"};
    // Seven inserts at each of positions 0 to 9 of three fillers give 3 × 7 × 10 = 210 texts. The
    // empty insert checks the filler alone; the others put base-plus-mark pairs, a lone mark or a
    // surrogate pair at every offset.
    const std::wstring inserts[] = {L"", L"c\u0327", L"a\u0303", L"q\u0301", L"\u0301", L"\U0001F600", L"\u3099"};
    for (const std::wstring& filler : fillers)
        for (const std::wstring& insert : inserts)
            for (size_t at = 0; at <= 9; ++at) {
                // Every filler has at least 13 characters, so substr(0, at) and substr(at) never
                // pass its end for at up to 9.
                const std::wstring text = filler.substr(0, at) + insert + filler.substr(at);
                BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                // Both buffers start zeroed, so a conversion that writes nothing still compares as
                // the empty text.
                char expected[128] = "", got[128] = "";
                // A length of -1 makes WideCharToMultiByte convert through the terminator. The
                // expected bytes therefore stop at the first NUL, as UnicodeToAnsi does.
                WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, b, -1, expected, sizeof expected, nullptr, nullptr);
                EXPECT_EQ(S_OK, UnicodeToAnsi(b, got, sizeof got));
                EXPECT_EQ(hex(expected), hex(got)) << "mark at " << at;
                SysFreeString(b);
            }
}

// The six ANSI bytes of "Vers", E3, "o" give a BSTR with SysStringLen 6, so the length counts
// characters without the terminator. The empty text still yields a non-null BSTR of length 0.
TEST(FrameAnsiToUnicode, LengthLeavesOutTheTerminator)
{
    BstrHolder h;
    h.b = AnsiToUnicode("Vers\xE3o");
    ASSERT_NE(nullptr, h.b);
    EXPECT_EQ(6u, SysStringLen(h.b));
    EXPECT_EQ(std::wstring(L"Vers\u00e3o"), std::wstring(h.b, SysStringLen(h.b)));
    BstrHolder empty;
    empty.b = AnsiToUnicode("");
    ASSERT_NE(nullptr, empty.b);
    EXPECT_EQ(0u, SysStringLen(empty.b));
}

// ---------------------------------------------------------------------------------------------
// setBstrResult, setVariantResult

struct BstrCase {
    const char* text;
    // Passed as the length argument of setBstrResult. It may exceed the text, and the copy then
    // ends at the text's NUL.
    size_t length;
    const wchar_t* expected;
};

TEST(FrameSetBstrResult, TakesTheFirstLengthBytesUpToANul)
{
    const BstrCase cases[] = {
        {"OK", 2, L"OK"},
        {"ABCDEF", 3, L"ABC"},
        {"AB", 10, L"AB"},             // length beyond the text: ends at its NUL
        {"AB\0CD", 5, L"AB"},
        {"", 0, L""},
        {"Vers\xE3o", 6, L"Vers\u00e3o"},  // from the ANSI code page
    };
    for (const BstrCase& c : cases) {
        // SCOPED_TRACE prints c.text only up to its first NUL, so the "AB\0CD" case shows as "AB".
        SCOPED_TRACE(c.text);
        BstrHolder h;
        // ASSERT stops at the first failing case, so later cases never run against a missing
        // result.
        ASSERT_EQ(S_OK, setBstrResult(&h.b, c.text, c.length));
        ASSERT_NE(nullptr, h.b);
        // Comparing SysStringLen with wcslen shows nothing past the NUL or past length was copied:
        // "ABCDEF" with length 3 gives exactly 3 characters.
        EXPECT_EQ(wcslen(c.expected), SysStringLen(h.b));
        EXPECT_EQ(std::wstring(c.expected), std::wstring(h.b, SysStringLen(h.b)));
    }
    // A null destination is refused with E_POINTER.
    EXPECT_EQ(E_POINTER, setBstrResult(nullptr, "OK", 2));
}

TEST(FrameSetVariantResult, ReplacesAStringVariantAndFillsAnEmptyOne)
{
    VARIANT v;
    // VariantInit leaves the variant VT_EMPTY. The first call therefore fills an empty variant,
    // and the second replaces the BSTR the first put there.
    VariantInit(&v);
    ASSERT_EQ(S_OK, setVariantResult(&v, "first", 5));
    ASSERT_EQ(VT_BSTR, V_VT(&v));
    EXPECT_EQ(std::wstring(L"first"), std::wstring(V_BSTR(&v)));
    // The length 6 cuts "second!" to "second", so the length limits the copy here just as in
    // setBstrResult.
    ASSERT_EQ(S_OK, setVariantResult(&v, "second!", 6));
    ASSERT_EQ(VT_BSTR, V_VT(&v));
    EXPECT_EQ(std::wstring(L"second"), std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))));
    // VariantClear frees the BSTR left in the variant by the second call.
    VariantClear(&v);
    EXPECT_EQ(E_POINTER, setVariantResult(nullptr, "x", 1));
}

// ---------------------------------------------------------------------------------------------
// formatGuid

TEST(FrameFormatGuid, UpperCaseWithBracesAndLeadingZeros)
{
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    // The 38 characters are 32 hex digits, 4 dashes and 2 braces. The return value is that count,
    // without the terminator.
    EXPECT_EQ(38, formatGuid(buffer, IID_IDispatch));
    EXPECT_STREQ("{00020400-0000-0000-C000-000000000046}", buffer);
    // Each field is padded to its full width with leading zeros: 0x0000abcd prints as 0000ABCD and
    // 0x0e0f as 0E0F.
    const GUID g = {0x0000abcd, 0x0e0f, 0x00a1, {0xb2, 0x03, 0xc4, 0x05, 0xd6, 0x07, 0xe8, 0xf9}};
    EXPECT_EQ(38, formatGuid(buffer, g));
    EXPECT_STREQ("{0000ABCD-0E0F-00A1-B203-C405D607E8F9}", buffer);
    // The buffer was filled with 'x', so a NUL at index 38 proves formatGuid writes the terminator
    // right after the closing brace.
    EXPECT_EQ('\0', buffer[38]);
}

// ---------------------------------------------------------------------------------------------
// readVersionStrings and the VersionText

TEST(FrameReadVersionStrings, ReadsTheLibrarysOwnBlockByFileName)
{
    char name[512];
    char version[32];
    // The library is read from the test program's own folder, so Ravelink.dll must be built there.
    // The block is looked up by the file name, with nullptr as the first argument.
    const std::string dll = programFolder() + "Ravelink.dll";
    readVersionStrings(nullptr, dll.c_str(), name, version);
    EXPECT_STREQ("Ravelink  (6 4  bits)", name);
    EXPECT_STREQ("2, 1, 0, 0", version);
    // Twenty characters plus the terminator, since makeVersionText keeps at most twenty
    // characters.
    char text[21];
    // makeVersionText drops the blanks of the product version, turning "2, 1, 0, 0" into
    // "2,1,0,0".
    makeVersionText(version, text);
    EXPECT_STREQ("2,1,0,0", text);
}

TEST(FrameReadVersionStrings, NoBlockLeavesBothEmpty)
{
    char name[512];
    char version[32];
    // Both outputs are filled with 'x', so the checks show that readVersionStrings writes empty
    // texts rather than leaving the buffers as they were.
    memset(name, 'x', sizeof name);
    memset(version, 'x', sizeof version);
    // The test program has no version block; an empty file name means the module's own file.
    readVersionStrings(nullptr, "", name, version);
    EXPECT_STREQ("", name);
    EXPECT_STREQ("", version);
    memset(version, 'x', sizeof version);
    // A file that does not exist gives the same result as a module without a version block: both
    // texts empty.
    readVersionStrings(nullptr, (programFolder() + "no such file.dll").c_str(), name, version);
    EXPECT_STREQ("", name);
    EXPECT_STREQ("", version);
}

TEST(FrameVersionText, DropsBlanksOnlyAndKeepsTwentyCharacters)
{
    // Only the blank ' ' is dropped. The result is then cut after twenty characters: the last case
    // has 22 digits once its blanks go, and keeps the first 20.
    const struct {
        const char* productVersion;
        const char* expected;
    } cases[] = {
        {"2, 1, 0, 0", "2,1,0,0"},
        {"", ""},
        {"   ", ""},
        {"1\t2 3", "1\t23"},                                   // other white space is kept
        {"123456789012345678901234", "12345678901234567890"},  // twenty characters at most
        {"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2", "12345678901234567890"},
    };
    for (const auto& c : cases) {
        char out[32];
        // Each case starts from an 'x' fill, so an expected empty result proves that a terminator
        // was written.
        memset(out, 'x', sizeof out);
        makeVersionText(c.productVersion, out);
        EXPECT_STREQ(c.expected, out) << "from '" << c.productVersion << "'";
    }
}

// ---------------------------------------------------------------------------------------------
// findWithin

TEST(FrameFindWithin, SearchesOnlyTheStartPositionsOfTheWindow)
{
    // findWithin accepts a match only when the whole pattern lies inside the first window bytes,
    // i.e. start + pattern length <= window. For example, "de" in "abcde" starts at 3 and ends at
    // 5, so it is found with window 5 but not with 4. A text ending before the window just has
    // fewer starts, an empty pattern matches at the text itself, and the first match wins.
    const struct {
        const char* text;
        const char* pattern;
        int window;
        int expected;  // position, or -1 for null
    } cases[] = {
        {"abcde|x", "|", 10, 5},
        {"abcdefghi|", "|", 10, 9},
        {"abcdefghij|", "|", 10, -1},  // '|' at position 10: outside the window
        {"ab", "|", 10, -1},           // text shorter than the window
        {"", "|", 10, -1},
        {"|", "|", 10, 0},
        {"abc", "", 10, 0},            // empty pattern: the text itself
        {"abcde", "de", 4, -1},        // starts 0..2 only
        {"abcde", "de", 5, 3},
        {"abcde", "abcdef", 10, -1},
        {"ab", "ab", 1, -1},           // window shorter than the pattern
        {"a|b|c", "|", 10, 1},         // the first match
    };
    for (const auto& c : cases) {
        const char* found = findWithin(c.text, c.pattern, c.window);
        // A null result becomes -1 and a hit becomes its offset from the start of the text, so
        // both outcomes compare as one int.
        int position = found ? static_cast<int>(found - c.text) : -1;
        EXPECT_EQ(c.expected, position) << "'" << c.pattern << "' in '" << c.text << "' window " << c.window;
    }
}

// ---------------------------------------------------------------------------------------------
// trimBlanks and trimBothEnds

TEST(FrameTrimBlanks, BlanksOnlyAtTheChosenEnds)
{
    // trimBlanks works in place. Bit 1 of flags trims leading blanks, bit 2 trailing ones; 3 trims
    // both and 0 neither. A length of 0 means the whole string; otherwise only the first length
    // bytes count and the text is cut there. It returns the bytes that remain, and a leading trim
    // moves the rest to the start of the buffer. Only ' ' counts as a blank.
    const struct {
        const char* text;
        size_t length;
        int flags;
        const char* expected;
        size_t remaining;
    } cases[] = {
        {"  ab  ", 0, 3, "ab", 2},
        {"   ", 0, 3, "", 0},
        {"a\tb", 0, 3, "a\tb", 3},
        {"\t a \t", 0, 3, "\t a \t", 5},  // tabs are not blanks
        {"  ab  ", 0, 1, "ab  ", 4},
        {"  ab  ", 0, 2, "  ab", 4},
        {"  ab  ", 0, 0, "  ab  ", 6},
        {"  ab  cd", 6, 3, "ab", 2},      // only the first length bytes count
        {"", 0, 3, "", 0},
        {"a b", 0, 3, "a b", 3},
    };
    for (const auto& c : cases) {
        char text[32];
        // Each case is copied into a writable 32-byte buffer, since trimBlanks changes its text.
        // All texts here are far shorter.
        strcpy(text, c.text);
        EXPECT_EQ(c.remaining, trimBlanks(text, c.length, c.flags)) << "'" << c.text << "' flags " << c.flags;
        EXPECT_STREQ(c.expected, text) << "'" << c.text << "' flags " << c.flags;
    }
}

TEST(FrameTrimBothEnds, BothFormsTrimBothEnds)
{
    char text[16] = "  ab  ";
    // The one-argument form returns the buffer it was given, trimmed in place.
    EXPECT_EQ(text, trimBothEnds(text));
    EXPECT_STREQ("ab", text);
    char other[16] = "  cd  ";
    // The two-argument form returns the remaining length instead of the pointer. It trims both
    // ends even with 0, where trimBlanks with flags 0 trims nothing.
    EXPECT_EQ(2u, trimBothEnds(other, 0));  // the flags are ignored
    EXPECT_STREQ("cd", other);
}

// ---------------------------------------------------------------------------------------------
// isValidUtf8, latin1ToUtf8, utf8ToLatin1, narrowLowBytes

TEST(FrameIsValidUtf8, Table)
{
    // isValidUtf8 checks the whole std::string, so an embedded NUL counts as an ordinary ASCII
    // byte. Only the structure is checked: overlong leads such as C0 and leads F5 to F7 pass when
    // enough continuation bytes follow. ED followed by A0 to BF, leads F8 and above, stray
    // continuation bytes and cut sequences fail.
    const struct {
        Bytes bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {Bytes("a\0b", 3), true},
        {"\xC3\xA3", true},
        {"\xA3", false},                // stray continuation byte
        {"\xE4\xB8", false},            // cut off by the end
        {"\xC3", false},
        {"\xED\xA0\x80", false},        // surrogate range
        {"\xED\xBF\xBF", false},
        {"\xED\x9F\xBF", true},
        {"\xED", false},
        {"\xC0\x80", true},             // overlong forms pass
        {"\xF5\x80\x80\x80", true},     // leads above F4 pass
        {"\xF0\x9F\x98\x80", true},
        {"\xE2\x82\xAC", true},
        {"\xF8\x80\x80\x80\x80", false},
        {"\xFF", false},
        {"\xC3\x41", false},            // continuation byte missing
        {"\xE2\x82\x41", false},
        {"ok\xC3\xA7\xC3\xA3o!", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.valid, isValidUtf8(c.bytes)) << hex(c.bytes);
}

// latin1ToUtf8 returns valid UTF-8 unchanged and otherwise converts every byte by Windows-1252.
// ASCII stays, A0 to FF become two bytes (E9 gives C3 A9), and 0x80 becomes E2 82 AC. NUL bytes in
// the middle survive because the std::string length is used.
TEST(FrameLatin1ToUtf8, Table)
{
    // Literals such as "\x93" "especial" are split because a hex escape takes every hex digit
    // after it. Unsplit, "\x93e" would be one escape with the value 0x93E, too large for a char.
    const struct {
        Bytes in;
        Bytes out;
    } cases[] = {
        {"\xE3", "\xC3\xA3"},
        {"\xC3\xA3", "\xC3\xA3"},                   // already valid UTF-8
        {"ABC", "ABC"},
        {"", ""},
        {"A\xE9\x41\x80", "A\xC3\xA9\x41\xE2\x82\xAC"},
        {Bytes("a\0\xE3", 3), Bytes("a\0\xC3\xA3", 4)},
        {"\xFF", "\xC3\xBF"},
        {"\xA0\xA9\xB0\xBF\xC0", "\xC2\xA0\xC2\xA9\xC2\xB0\xC2\xBF\xC3\x80"},
        // Text copied from an office program: en dash, curly quotes, euro sign.
        {"Caf\xE9 \x96 \x93" "especial\x94 \x80", "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x80\x9C" "especial\xE2\x80\x9D \xE2\x82\xAC"},
        // Long runs of ASCII around the converted bytes.
        {std::string(37, 'x') + "\x80" + std::string(19, 'y'), std::string(37, 'x') + "\xE2\x82\xAC" + std::string(19, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.out), hex(latin1ToUtf8(c.in))) << hex(c.in);

    // The three-argument form reports whether it converted. For text that is already valid UTF-8
    // it returns false and leaves the output as it was; for text it converts it returns true and
    // writes the result.
    std::string out = "untouched";
    EXPECT_FALSE(latin1ToUtf8("\xC3\xA3", 2, &out)) << "valid UTF-8 goes as it is";
    EXPECT_EQ("untouched", out);
    EXPECT_TRUE(latin1ToUtf8("\xE3", 1, &out));
    EXPECT_EQ("\xC3\xA3", out);
}

// Windows-1252 puts 27 characters in 0x80-0x9F; the other five bytes there are undefined.
const struct {
    // The byte in 0x80 to 0x9F and the Unicode character Windows-1252 gives it. utf8Of turns that
    // character into the bytes both converters must produce.
    unsigned char byte;
    unsigned character;
} kWindows1252High[] = {
    {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
    {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152},
    {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022},
    {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
    {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178},
};

// Encodes one code point as UTF-8 in one to four bytes, chosen by its range. For 0x20AC: E0|2 =
// E2, then 80|((0x20AC >> 6) & 3F) = 82, then 80|(0x20AC & 3F) = AC. Callers pass only table
// characters and byte values, all below 0x10000.
std::string utf8Of(unsigned c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(FrameCodePage, EveryByteOfWindows1252GoesToUtf8AndBack)
{
    // Both converters are compared with fixed Windows-1252 bytes, so the test depends on the
    // system ANSI code page. ASSERT stops it at once on any other code page.
    ASSERT_EQ(1252u, GetACP()) << "the tests pin the Brazilian ANSI code page";
    // Of the 32 bytes from 0x80 to 0x9F, five are undefined, which leaves 27 entries; the count
    // catches a lost or added line.
    EXPECT_EQ(27u, sizeof kWindows1252High / sizeof kWindows1252High[0]);
    for (const auto& c : kWindows1252High) {
        const Bytes byte(1, static_cast<char>(c.byte));
        // The leading 'a' converts unchanged and substr(1) removes it, leaving only the bytes of
        // the tested character.
        EXPECT_EQ(hex(utf8Of(c.character)), hex(latin1ToUtf8("a" + byte).substr(1))) << hex(byte);
        // utf8ToLatin1 reads a NUL-terminated text here, so the reverse direction must give back
        // "a" followed by the original byte.
        EXPECT_EQ(hex("a" + byte), hex(utf8ToLatin1(("a" + utf8Of(c.character)).c_str()))) << hex(byte);
    }
    // The five undefined bytes keep the control characters of the same number, both ways.
    for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) {
        const Bytes byte(1, static_cast<char>(b));
        // utf8Of(0x81) is C2 81: an undefined byte becomes the control character of the same
        // number and comes back as that byte.
        EXPECT_EQ(hex(utf8Of(b)), hex(latin1ToUtf8(byte))) << hex(byte);
        EXPECT_EQ(hex(byte), hex(utf8ToLatin1(utf8Of(b).c_str()))) << hex(byte);
    }
    // Latin-1 letters and ASCII are the same in both: every byte from A0 to FF and below 80.
    for (unsigned b = 1; b < 256; ++b) {
        // Starting at 1 leaves out NUL, which would end the c_str() input of utf8ToLatin1. The
        // bytes 0x80 to 0x9F are skipped because the loops above cover them.
        if (b >= 0x80 && b < 0xA0) continue;
        const Bytes byte(1, static_cast<char>(b));
        // The prefix FF is never valid UTF-8, so the whole input takes the Latin-1 path even when
        // the tested byte is ASCII. substr(2) then removes the prefix's output, C3 BF.
        EXPECT_EQ(hex(utf8Of(b)), hex(latin1ToUtf8("\xFF" + byte).substr(2))) << hex(byte);
        EXPECT_EQ(hex(byte), hex(utf8ToLatin1(utf8Of(b).c_str()))) << hex(byte);
    }
}

TEST(FrameUtf8ToLatin1, Table)
{
    // A well-formed sequence for a character in the code page gives its byte, any other character
    // gives one '?', and bytes that start no well-formed sequence pass unchanged. A C2 or C3 lead
    // always takes the byte after it, even a non-continuation or the terminator: C2 41 gives 81,
    // and C3 followed by NUL gives C0.
    const struct {
        const char* in;
        Bytes out;
    } cases[] = {
        {"\xC3\xA3", "\xE3"},
        {"\xC2\x41", "\x81"},                       // broken pairs keep their old reading
        {"\xE2\x82\xAC", "\x80"},                   // euro sign
        {"\xE2\x80\x93 \xE2\x80\x9C" "a\xE2\x80\x9D", "\x96 \x93" "a\x94"},
        {"ab\xC3", "ab\xC0"},                       // a last C3 takes the terminator
        {"\xC2", "\x80"},
        {"", ""},
        {"a\xC3\xA7\xC3\xA3o", "a\xE7\xE3o"},
        {"\xC3\xC3\xA3", "\xC3\xA3"},               // the byte after C3 is consumed whatever it is
        {"\xA3x", "\xA3x"},                         // stray bytes pass through
        {"\xE2\x82", "\xE2\x82"},                   // a cut sequence passes through
        {"\xED\xA0\x80", "\xED\xA0\x80"},           // a surrogate is no character
        {"\xC0\x80", "\xC0\x80"},                   // nor an overlong form
        // Characters outside the code page: its default character, one per character.
        {"\xC4\x80", "?"},                          // U+0100
        {"x\xE4\xB8\xAD" "y", "x?y"},               // U+4E2D
        {"\xF0\x9F\x98\x80!", "?!"},                // U+1F600
        {"\xC2\x80", "?"},                          // U+0080, a control that 1252 does not hold
        {"\xE2\x80\x94\xE2\x82\xAC\xE2\x84\xA2", "\x97\x80\x99"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.out), hex(utf8ToLatin1(c.in))) << hex(c.in);
    // The two-argument form stops after the given byte count. "a" C3 A7 is three bytes and gives
    // "a" E7; the "zzz" after it is never read.
    EXPECT_EQ("a\xE7", utf8ToLatin1("a\xC3\xA7zzz", 3)) << "only the given length";
}

// narrowLowBytes keeps the low eight bits of each wide unit, so U+0141 becomes 41. It reads at
// most the given count of units, stops earlier at the wide terminator, writes a terminator and
// returns the output buffer.
TEST(FrameNarrowLowBytes, KeepsTheLowByteOfAtMostMaxUnits)
{
    char out[16];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(out, narrowLowBytes(out, L"abc", 2));
    EXPECT_STREQ("ab", out);
    narrowLowBytes(out, L"", 5);
    EXPECT_STREQ("", out);
    narrowLowBytes(out, L"\u0141\u00e3z", 10);
    EXPECT_EQ("41 E3 7A", hex(out));
}

// ---------------------------------------------------------------------------------------------
// base64

struct DecodeCase {
    Bytes text;
    // Output capacity in bytes given to base64Decode; it is compared with out[capacity]
    // afterwards.
    size_t capacity;
    bool ok;
    size_t count;   // capacity after the call
    Bytes stored;   // the first bytes of the output
};

TEST(FrameBase64Decode, Table)
{
    // LF and CR LF are skipped. A CR without an LF after it, a byte outside the alphabet, a blank,
    // a third '=' or data after '=' fail. On such a failure the capacity stays as given (64), but
    // bytes decoded before the fault remain, so "QU\rJD" leaves "A". When the output does not fit,
    // the call returns false, sets the capacity to the bytes needed (3 for "QUJD") and writes only
    // what fits.
    const DecodeCase cases[] = {
        {"QUJD", 64, true, 3, "ABC"},
        {"QU\r\nJD", 64, true, 3, "ABC"},
        {"QU\nJD\n", 64, true, 3, "ABC"},
        {"QU\rJD", 64, false, 64, "A"},    // a CR not followed by LF
        {"QUJD\r", 64, false, 64, "ABC"},  // a CR at the end
        {"QQ===", 64, false, 64, "A"},
        {"QQ=A", 64, false, 64, "A"},
        {"QQ", 64, true, 1, "A"},          // padding is not required
        {"QQ==", 64, true, 1, "A"},
        {"QUJD", 2, false, 3, "AB"},       // bytes beyond the capacity are counted, not written
        {"QUJD", 3, true, 3, "ABC"},
        {"", 64, true, 0, ""},
        {"QU!D", 64, false, 64, ""},
        {"QU JD", 64, false, 64, ""},
        {"////", 64, true, 3, "\xFF\xFF\xFF"},
        {"+/+/", 64, true, 3, "\xFB\xFF\xBF"},
        {"Q", 64, true, 0, ""},            // fewer than 8 waiting bits are dropped
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[64];
        // The buffer is zeroed so the check below can see a write one byte past the capacity.
        memset(out, 0, sizeof out);
        size_t capacity = c.capacity;
        EXPECT_EQ(c.ok, base64Decode(out, &capacity, c.text.data(), c.text.size()));
        EXPECT_EQ(c.count, capacity);
        EXPECT_EQ(hex(c.stored), hex(Bytes(reinterpret_cast<char*>(out), c.stored.size())));
        // With a capacity of 64 the whole buffer is in use, so there is no byte beyond it to
        // check.
        if (c.capacity < sizeof out) {
            EXPECT_EQ(0, out[c.capacity]) << "wrote beyond the capacity";
        }
    }
}

// A null output or a null text fails before anything is decoded and leaves the capacity at 8.
TEST(FrameBase64Decode, NullBuffersFailWithTheCapacityUntouched)
{
    unsigned char out[8];
    size_t capacity = 8;
    EXPECT_FALSE(base64Decode(nullptr, &capacity, "QUJD", 4));
    EXPECT_EQ(8u, capacity);
    EXPECT_FALSE(base64Decode(out, &capacity, nullptr, 4));
    EXPECT_EQ(8u, capacity);
}

TEST(FrameBase64DecodedSize, Table)
{
    // base64DecodedSize gives an upper bound for the output buffer. It counts every byte except LF
    // and a CR directly before an LF, turns count × 6 bits into whole bytes and rounds up to a
    // multiple of 4. For example, "QQ" counts 2: 12 bits make 2 bytes, rounded up to 4. A lone CR
    // is counted, so "QUJ\rD" counts 5: 30 bits make 4 bytes. Bytes above 0x7F, a third '=' and
    // texts with nothing to count fail.
    const struct {
        Bytes text;
        bool ok;
        size_t size;
    } cases[] = {
        {"QUJD", true, 4},
        {"QUJDRA==", true, 8},
        {"QQ==", true, 4},
        {"QQ", true, 4},
        {"QUJD\r\nQUJD", true, 8},  // CR LF is not counted
        {"QUJ\rD", true, 4},        // a lone CR is
        {"", false, 0},
        {"QU\x80J", false, 0},
        {"QQ===", false, 0},
        {"\r\n\n", false, 0},       // nothing left to count
        {"QUJDQUJDQUJD", true, 12},
    };
    for (const auto& c : cases) {
        // The size starts at an odd value and is checked only when the call succeeds.
        size_t size = 12345;
        EXPECT_EQ(c.ok, base64DecodedSize(&size, c.text.data(), c.text.size())) << hex(c.text);
        if (c.ok) {
            EXPECT_EQ(c.size, size) << hex(c.text);
        }
    }
}

TEST(FrameBase64, LongTextsFollowTheByteRulesWhereverASpecialByteStands)
{
    // The size estimate and the decoder take plain runs in bulk; a line end, '=' or a byte above 0x7F
    // at any position must count as the byte rules say.
    const std::string plain = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY";  // 32 characters, 24 bytes
    // Models base64DecodedSize byte by byte. For plain (32 characters) plus a lone "\r" the count
    // is 33: 198 bits give (198 + 7) / 8 = 25 bytes, rounded up to 28.
    auto referenceSize = [](const std::string& t, size_t* size) {
        size_t count = 0;
        int padding = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(t[i]);
            if (c == '\n' || (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) continue;
            // Because && stops early, padding counts only '=' bytes, wherever they stand. A third
            // '=' or any byte of 0x80 and above fails, while bytes such as '!' are counted rather
            // than refused.
            if ((c == '=' && ++padding > 2) || c >= 0x80) return false;
            ++count;
        }
        if (count == 0) return false;
        *size = (count * 6 + 7) / 8;
        if (*size % 4) *size += 4 - *size % 4;
        return true;
    };
    // Seven special texts at each of the 33 positions 0 to 32 give 231 texts, reaching every
    // alignment within the groups of four.
    for (const std::string special : {"\n", "\r\n", "\r", "=", "==", "\x80", "!"}) {
        for (size_t at = 0; at <= plain.size(); ++at) {
            const std::string text = plain.substr(0, at) + special + plain.substr(at);
            SCOPED_TRACE(hex(special) + " at " + std::to_string(at));
            size_t expected = 0, got = 0;
            const bool ok = referenceSize(text, &expected);
            EXPECT_EQ(ok, base64DecodedSize(&got, text.data(), text.size()));
            if (ok) {
                EXPECT_EQ(expected, got);
            }
            unsigned char out[64] = {};
            size_t capacity = sizeof out;
            // Only line ends anywhere, or padding after all 32 characters, still decode. '=' in
            // the middle, a lone CR, 0x80 and '!' fail wherever they stand.
            const bool decodes = special == "\n" || special == "\r\n" || ((special == "=" || special == "==") &&
                                                                          at == plain.size());
            EXPECT_EQ(decodes, base64Decode(out, &capacity, text.data(), text.size()));
            if (decodes) {
                // On success the capacity becomes the 24 decoded bytes, so the string built from
                // it must be the whole decoded text.
                EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWX", std::string(reinterpret_cast<char*>(out), capacity));
            }
        }
    }
}

TEST(FrameBase64Encode, CapacityMustHoldTheTerminator)
{
    // base64Encode takes a capacity that includes the terminator and, on success, sets it to the
    // text length without the terminator: "abc" needs 5 bytes and reports 4.
    char out[16];
    size_t capacity = 5;
    ASSERT_TRUE(base64Encode(out, &capacity, reinterpret_cast<const unsigned char*>("abc"), 3));
    EXPECT_STREQ("YWJj", out);
    EXPECT_EQ(4u, capacity);

    memset(out, 'x', sizeof out);
    capacity = 4;
    EXPECT_FALSE(base64Encode(out, &capacity, reinterpret_cast<const unsigned char*>("abc"), 3));
    // When the text does not fit, the call fails, reports the capacity it needs (5) and writes
    // nothing, so the 'x' fill stays.
    EXPECT_EQ(5u, capacity);
    EXPECT_EQ('x', out[0]) << "nothing is written when it does not fit";

    capacity = 16;
    // Null data and zero length both fail, yet each still writes an empty text over what the
    // output held.
    EXPECT_FALSE(base64Encode(out, &capacity, nullptr, 3));
    EXPECT_STREQ("", out);
    strcpy(out, "x");
    EXPECT_FALSE(base64Encode(out, &capacity, reinterpret_cast<const unsigned char*>("abc"), 0));
    EXPECT_STREQ("", out);
    EXPECT_FALSE(base64Encode(nullptr, &capacity, reinterpret_cast<const unsigned char*>("abc"), 3));
}

TEST(FrameBase64Encode, PaddingAndRoundTripThroughTheDecoder)
{
    // Each 3 input bytes give 4 characters. One leftover byte gives two characters and "==", two
    // give three and "=", so four zero bytes encode as "AAAA" plus "AA==".
    const struct {
        Bytes data;
        const char* text;
    } cases[] = {
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"\xFF\xFE\xFD", "//79"},
        {Bytes("\0\0\0\0", 4), "AAAAAA=="},
    };
    for (const auto& c : cases) {
        char out[32];
        size_t capacity = sizeof out;
        ASSERT_TRUE(base64Encode(out, &capacity, reinterpret_cast<const unsigned char*>(c.data.data()),
                                 c.data.size()));
        EXPECT_STREQ(c.text, out);
    }

    // Every byte value, at every length from 1 to 40, survives encoding and decoding.
    Bytes all;
    // all holds the 256 byte values from 255 down to 0.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(255 - i);
    for (size_t length = 1; length <= 40; ++length) {
        // The start, length × 5 % 200, moves with the length: 5 for length 1, 0 for length 40.
        // Start plus length stays within 256.
        const Bytes data = all.substr(length * 5 % 200, length);
        // Four characters for each started group of three bytes, plus the terminator: length 40
        // gives 4 × 14 + 1 = 57.
        std::vector<char> text(4 * ((length + 2) / 3) + 1);
        size_t capacity = text.size();
        ASSERT_TRUE(base64Encode(text.data(), &capacity, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size()));
        size_t size = 0;
        // After encoding, capacity holds the text length without the terminator, and it is passed
        // on as the text size.
        ASSERT_TRUE(base64DecodedSize(&size, text.data(), capacity));
        // GE rather than EQ, since the estimate rounds up to a multiple of 4.
        EXPECT_GE(size, length);
        // Sixteen bytes beyond the estimate. The exact decoded count is then checked against the
        // input length.
        std::vector<unsigned char> decoded(size + 16, 0);
        size_t decodedSize = decoded.size();
        ASSERT_TRUE(base64Decode(decoded.data(), &decodedSize, text.data(), capacity));
        ASSERT_EQ(length, decodedSize);
        EXPECT_EQ(hex(data), hex(Bytes(reinterpret_cast<char*>(decoded.data()), decodedSize)));
    }
}

}  // namespace
