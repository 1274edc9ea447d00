/*
 * Converts text between UTF-16, the ANSI code page and UTF-8, fills COM result strings, formats
 * GUIDs, reads a module's version strings, trims and searches byte strings, and encodes and
 * decodes base64. The UTF-8 and ANSI converters share one code-page table, built on first use and
 * only read afterwards. Many loops test eight bytes at a time through memcpy loads and drop to
 * byte-by-byte work at the first byte that needs it. Text returned to automation clients is built
 * as ANSI bytes and widened through AnsiToUnicode.
 */
#include "textutil.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

// True when no unit of the text can be the second element of a composition (a combining mark, a
// Hangul jamo, a vowel sign, a kana sound mark...): then WC_COMPOSITECHECK has nothing to compose and
// the conversion without it gives the same bytes, far faster. The blocks taken as safe hold no such
// character: Latin, Greek and the rest below U+0300, general punctuation, super- and subscripts,
// currency symbols, letterlike symbols and number forms.
static bool nothingToCompose(const wchar_t* text)
{
    // The loop ends only at the terminator (true) or at the first unit outside the listed blocks
    // (false).
    const wchar_t* p = text;
    for (;;) {
        // Four units at a time (an aligned read never crosses into another page) while all are
        // Latin-1 and none is the terminator.
        if ((reinterpret_cast<uintptr_t>(p) & 7) == 0) {
            for (;;) {
                uint64_t v;
                memcpy(&v, p, sizeof v);
                // Subtracting one from each 16-bit lane borrows through the high bit of a zero
                // lane while ~v keeps that bit, so any high bit left set marks a NUL unit.
                const bool zeroUnit = ((v - 0x0001000100010001ULL) & ~v & 0x8000800080008000ULL) != 0;
                if (zeroUnit || (v & 0xFF00FF00FF00FF00ULL) != 0) break;
                p += 4;
            }
        }
        // After a break, the group is checked unit by unit here. The fast path comes back only
        // when p is again on an 8-byte boundary, which from an aligned start takes four single
        // steps.
        unsigned u = static_cast<unsigned>(*p);
        if (u == 0) return true;
        // For example, U+00E9 passes and the scan goes on, while U+0301 returns false at once.
        if (!(u < 0x300 || (u >= 0x2000 && u <= 0x20CF) || (u >= 0x2100 && u <= 0x218F))) return false;
        ++p;
    }
}

// A null source gives an empty string and S_OK. The length of -1 includes the terminator, so
// capacity must have room for it. A failed conversion returns E_FAIL.
HRESULT UnicodeToAnsi(BSTR source, char* buffer, int capacity)
{
    if (capacity > 0) buffer[0] = '\0';
    if (!source) return S_OK;
    DWORD flags = nothingToCompose(source) ? 0 : WC_COMPOSITECHECK;
    int written = WideCharToMultiByte(CP_ACP, flags, source, -1, buffer, capacity, nullptr, nullptr);
    return written == 0 ? E_FAIL : S_OK;
}

int ansiBytesPerUnit()
{
    CPINFO info = {};
    // Falls back to 2 when GetCPInfo fails or reports a size below 1.
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize >= 1 ? static_cast<int>(info.MaxCharSize) : 2;
}

BSTR AnsiToUnicode(const char* text)
{
    // The first call measures the text with its terminator included. The BSTR is sized one unit
    // less because SysAllocStringLen adds its own terminator. The second call writes all units,
    // NUL included, into that space. Failure of either step gives null.
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units == 0) return nullptr;
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units - 1));
    if (!result) return nullptr;
    MultiByteToWideChar(CP_ACP, 0, text, -1, result, units);
    return result;
}

// Copies at most length bytes of text, stopping at a NUL, into a zeroed temporary.
static char* copyResultText(const char* text, size_t length)
{
    // The `()` zeroes all bytes, and the 16 extra bytes make sure a NUL follows the copied text.
    char* temporary = new (std::nothrow) char[length + 16]();
    if (!temporary) return nullptr;
    for (size_t n = 0; n < length && text[n]; ++n) temporary[n] = text[n];
    return temporary;
}

// The copy stops at length or at a NUL, so text "1.2.3" with length 3 becomes "1.2". When
// AnsiToUnicode fails, *result is null and the call reports E_OUTOFMEMORY.
HRESULT setBstrResult(BSTR* result, const char* text, size_t length)
{
    if (!result) return E_POINTER;
    char* temporary = copyResultText(text, length);
    if (!temporary) return E_OUTOFMEMORY;
    *result = AnsiToUnicode(temporary);
    delete[] temporary;
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT setVariantResult(VARIANT* result, const char* text, size_t length)
{
    if (!result) return E_POINTER;
    char* temporary = copyResultText(text, length);
    if (!temporary) return E_OUTOFMEMORY;
    // Only a VT_BSTR value is freed before the new string goes in. If the conversion then fails,
    // the variant still reads VT_BSTR with a null string.
    if (V_VT(result) == VT_BSTR) {
        SysFreeString(V_BSTR(result));
        V_BSTR(result) = nullptr;
    }
    BSTR made = AnsiToUnicode(temporary);
    delete[] temporary;
    if (!made) return E_OUTOFMEMORY;
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = made;
    return S_OK;
}

int formatGuid(char* buffer, REFGUID guid)
{
    // Writes 38 characters plus a NUL, so the buffer needs at least 39 bytes.
    return sprintf(buffer, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                   static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3,
                   guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                   guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

// A non-empty fileName, cut to 260 characters, takes the place of the module's own path. Both
// outputs are emptied first, so any failure leaves empty strings. productName needs 512 bytes and
// productVersion 32. The version is copied only when its reported length is 1 to 31.
void readVersionStrings(HMODULE module, const char* fileName, char* productName, char* productVersion)
{
    productName[0] = '\0';
    productVersion[0] = '\0';

    char path[520] = "";
    if (fileName && fileName[0]) snprintf(path, sizeof path, "%.260s", fileName);
    else GetModuleFileNameA(module, path, 512);

    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return;

    // The block is unlocked and freed on every path after a successful allocation.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return;
    void* data = GlobalLock(block);
    if (data && GetFileVersionInfoA(path, 0, size, data)) {
        void* value = nullptr;
        UINT valueLength = 0;
        if (VerQueryValueA(data, "\\StringFileInfo\\041604b0\\ProductName", &value, &valueLength) && value)
            snprintf(productName, 512, "%s", static_cast<const char*>(value));
        value = nullptr;
        valueLength = 0;
        if (VerQueryValueA(data, "\\StringFileInfo\\041604b0\\ProductVersion", &value, &valueLength)
            && valueLength >= 1 && valueLength <= 31 && value)
            snprintf(productVersion, 32, "%s", static_cast<const char*>(value));
    }
    GlobalUnlock(block);
    GlobalFree(block);
}

// Drops spaces and keeps at most 20 characters, so out needs 21 bytes. For example, "1, 0, 3, 7"
// becomes "1,0,3,7".
void makeVersionText(const char* productVersion, char* out)
{
    size_t n = 0;
    for (const char* p = productVersion; *p && n < 20; ++p)
        if (*p != ' ') out[n++] = *p;
    out[n] = '\0';
}

// Finds pattern only where it lies wholly inside the first window bytes of text. An empty pattern
// matches at text.
const char* findWithin(const char* text, const char* pattern, int window)
{
    size_t patternLength = strlen(pattern);
    if (patternLength == 0) return text;
    if (window < static_cast<long>(patternLength)) return nullptr;
    // Only the window and the pattern's length after it can matter: the text is not measured whole.
    size_t textLength = strnlen(text, static_cast<size_t>(window) + patternLength);
    // With window 5 and pattern "abc", the tried starts are 0, 1 and 2.
    for (long i = 0; i <= static_cast<long>(window) - static_cast<long>(patternLength); ++i) {
        // A text shorter than the window ends the search here, and no byte past its NUL is
        // compared.
        if (static_cast<size_t>(i) + patternLength > textLength) break;
        if (text[i] == pattern[0] && memcmp(text + i, pattern, patternLength) == 0) return text + i;
    }
    return nullptr;
}

// A length of 0 means the text is measured with strlen. Only spaces count as blanks. The kept part
// is moved to the front and its new length returned. For example, "  ab " with both flags becomes
// "ab" and returns 2. The terminator is written only when a trim flag is set.
size_t trimBlanks(char* text, size_t length, int flags)
{
    if (length == 0) length = strlen(text);
    if (length == 0) return 0;
    size_t start = 0;
    if (flags & TRIM_LEADING)
        while (start < length && text[start] == ' ') ++start;
    size_t end = length;
    if (flags & TRIM_TRAILING)
        while (end > start && text[end - 1] == ' ') --end;
    size_t remaining = end - start;
    memmove(text, text + start, remaining);
    if (flags & (TRIM_LEADING | TRIM_TRAILING)) text[remaining] = '\0';
    return remaining;
}

char* trimBothEnds(char* text)
{
    // Both ends are trimmed whatever flags a caller passes. This overload returns the text, and
    // the one below returns the new length.
    trimBlanks(text, 0, TRIM_LEADING | TRIM_TRAILING);
    return text;
}

size_t trimBothEnds(char* text, int flags)
{
    return trimBlanks(text, 0, flags | TRIM_LEADING | TRIM_TRAILING);
}

// Eight bytes at p, for the ASCII fast paths.
static inline uint64_t load8(const char* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// A load with none of these bits set is eight ASCII bytes.
static const uint64_t kHighBits = 0x8080808080808080ULL;

// Each lead byte sets how many continuation bytes must follow (10xxxxxx) within n. Any other lead
// fails.
bool isValidUtf8(const char* bytes, size_t n)
{
    size_t i = 0;
    while (i < n) {
        while (i + 8 <= n && (load8(bytes + i) & kHighBits) == 0) i += 8;
        if (i >= n) break;
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        size_t needed;
        if (b <= 0x7F) {
            ++i;
            continue;
        } else if (b >= 0xC0 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // ED followed by A0 to BF would encode U+D800 to U+DFFF, the surrogates, so it is
            // rejected.
            if (b == 0xED && i + 1 < n && (static_cast<unsigned char>(bytes[i + 1]) & 0xA0) == 0xA0) return false;
            needed = 2;
        } else if (b >= 0xF0 && b <= 0xF7) {
            needed = 3;
        } else {
            return false;
        }
        for (size_t k = 1; k <= needed; ++k) {
            // A sequence cut off by the end of the input fails here.
            if (i + k >= n) return false;
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += needed + 1;
    }
    return true;
}

bool isValidUtf8(const std::string& bytes)
{
    return isValidUtf8(bytes.data(), bytes.size());
}

namespace {

// The ANSI code page as the platform defines it, byte by byte: the UTF-8 form of every byte, and the
// byte of every character of the Basic Multilingual Plane that the code page holds (0: not held).
struct AnsiCodePage {
    // UTF-8 length of each byte's character, from 1 to 3, as encoded in utf8.
    unsigned char utf8Length[256];
    char utf8[256][4];
    // Code page byte for each BMP code, or 0 when none. utf8ToLatin1 writes defaultChar for a 0.
    unsigned char fromUnicode[65536];
    char defaultChar;

    AnsiCodePage()
    {
        memset(fromUnicode, 0, sizeof fromUnicode);
        CPINFO info = {};
        defaultChar = GetCPInfo(CP_ACP, &info) && info.DefaultChar[0] ? static_cast<char>(info.DefaultChar[0]) : '?';
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            wchar_t unit = 0;
            unsigned code = static_cast<unsigned>(b);
            // Bytes below 0x80 are taken as themselves without asking the platform. A high byte
            // the platform cannot convert also keeps its own value as its code. Where the code
            // page maps 0x80 to U+20AC, that byte's UTF-8 form is E2 82 AC, length 3.
            if (b >= 0x80 && MultiByteToWideChar(CP_ACP, 0, &byte, 1, &unit, 1) == 1) code = unit;
            char* out = utf8[b];
            if (code < 0x80) {
                out[0] = static_cast<char>(code);
                utf8Length[b] = 1;
            } else if (code < 0x800) {
                out[0] = static_cast<char>(0xC0 | (code >> 6));
                out[1] = static_cast<char>(0x80 | (code & 0x3F));
                utf8Length[b] = 2;
            } else {
                out[0] = static_cast<char>(0xE0 | (code >> 12));
                out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (code & 0x3F));
                utf8Length[b] = 3;
            }
            // The first byte that gives a character holds it; a byte the code page leaves undefined
            // and maps to its default character holds nothing.
            if (b > 0 && !fromUnicode[code] && !(code == 0xFFFD || (code < 0x80 && code != static_cast<unsigned>(b))))
                fromUnicode[code] = static_cast<unsigned char>(b);
        }
    }
};

const AnsiCodePage& ansiCodePage()
{
    // Built once on first call. The C++ language makes that first construction thread-safe.
    static const AnsiCodePage table;
    return table;
}

}  // namespace

// Returns false and leaves out untouched when the input is already valid UTF-8, empty input
// included. The first pass works out the exact output length, so the second pass writes into a
// string that is already the right size. Where the code page maps 0xE9 to U+00E9, "caf\xE9"
// becomes six bytes... no: becomes 5 bytes, ending in C3 A9.
bool latin1ToUtf8(const char* bytes, size_t n, std::string* out)
{
    if (isValidUtf8(bytes, n)) return false;
    const AnsiCodePage& cp = ansiCodePage();
    size_t length = 0;
    for (size_t i = 0; i < n;) {
        if (i + 8 <= n && (load8(bytes + i) & kHighBits) == 0) {
            length += 8;
            i += 8;
        } else {
            length += cp.utf8Length[static_cast<unsigned char>(bytes[i++])];
        }
    }
    out->resize(length);
    char* o = &(*out)[0];
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII are copied in bulk.
        size_t run = i;
        while (run + 8 <= n && (load8(bytes + run) & kHighBits) == 0) run += 8;
        while (run < n && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
        if (run > i) {
            memcpy(o, bytes + i, run - i);
            o += run - i;
            i = run;
            if (i >= n) break;
        }
        unsigned char b = static_cast<unsigned char>(bytes[i++]);
        unsigned char k = cp.utf8Length[b];
        memcpy(o, cp.utf8[b], k);
        o += k;
    }
    return true;
}

// Input that is already UTF-8 comes back unchanged.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string out;
    if (!latin1ToUtf8(bytes.data(), bytes.size(), &out)) return bytes;
    return out;
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes) and its character; 0 when malformed
// (bad continuation, cut off, overlong, surrogate, beyond U+10FFFF).
static size_t decodeUtf8(const unsigned char* p, size_t n, unsigned* character)
{
    unsigned b = p[0];
    size_t length;
    unsigned code;
    // Starting two-byte leads at C2 leaves out the overlong C0 and C1. Stopping at F4 bounds the
    // four-byte range. For example, E2 82 AC decodes to 0x20AC with length 3.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07;
    } else {
        return 0;
    }
    if (n < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[k] & 0x3F);
    }
    // Overlong three- and four-byte forms and surrogates fail here. Overlong two-byte forms were
    // already excluded by the C2 lower bound.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    *character = code;
    return length;
}

// Each input sequence gives at most one output byte, so n bytes are always enough. The string is
// cut to the written length at the end.
std::string utf8ToLatin1(const char* text, size_t n)
{
    const AnsiCodePage& cp = ansiCodePage();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.resize(n);
    char* o = &out[0];
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run + 8 <= n && (load8(text + run) & kHighBits) == 0) run += 8;
        while (run < n && p[run] < 0x80) ++run;
        if (run > i) {
            memcpy(o, text + i, run - i);
            o += run - i;
            i = run;
            if (i >= n) break;
        }
        unsigned character = 0;
        size_t length = decodeUtf8(p + i, n - i, &character);
        if (length) {
            // A character of the code page comes back as itself, any other as the default character.
            unsigned char byte = character < 0x10000 ? cp.fromUnicode[character] : 0;
            *o++ = byte ? static_cast<char>(byte) : cp.defaultChar;
            i += length;
        } else if (p[i] == 0xC2 || p[i] == 0xC3) {
            // A broken two-byte sequence: the following byte (the terminator, for a trailing lead) is
            // consumed whatever it is.
            unsigned char x = i + 1 < n ? p[i + 1] : 0;
            *o++ = static_cast<char>((p[i] == 0xC2 ? 0x80 : 0xC0) | (x & 0x3F));
            // For example, C3 followed by 'A' (0x41) gives 0xC0 | 0x01 = 0xC1, and both bytes are
            // consumed.
            i += i + 1 < n ? 2 : 1;
        } else {
            *o++ = static_cast<char>(p[i++]);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string utf8ToLatin1(const char* text)
{
    return utf8ToLatin1(text, strlen(text));
}

// Keeps only the low 8 bits of each unit, up to max units, so destination needs max + 1 bytes. A
// null source gives an empty string.
char* narrowLowBytes(char* destination, const wchar_t* source, size_t max)
{
    size_t n = 0;
    if (source)
        for (; n < max && source[n]; ++n) destination[n] = static_cast<char>(source[n] & 0xFF);
    destination[n] = '\0';
    return destination;
}

namespace {

// Value of each byte in the base64 alphabet; the other bytes are marked.
enum : signed char { B64_LF = -1, B64_CR = -2, B64_PAD = -3, B64_OTHER = -4 };

struct Base64Table {
    signed char value[256];
    Base64Table()
    {
        // memset fills every byte with B64_OTHER. Only the 64 alphabet bytes, LF, CR and '=' are
        // overwritten after that.
        memset(value, B64_OTHER, sizeof value);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        value[static_cast<unsigned char>('\n')] = B64_LF;
        value[static_cast<unsigned char>('\r')] = B64_CR;
        value[static_cast<unsigned char>('=')] = B64_PAD;
    }
};

// Built during static initialization, before any decode can run.
const Base64Table base64Table;

}  // namespace

// On entry *capacity is the room in output. On return it is the full decoded count, even when that
// count exceeds the room; then the result is false and only the bytes that fit are written. LF and
// CRLF are skipped. A lone CR, a third '=', any other byte, or data after padding all fail. For
// example, "QQ==" decodes to the single byte 0x41.
bool base64Decode(unsigned char* output, size_t* capacity, const char* text, size_t length)
{
    if (!output || !text) return false;
    const signed char* value = base64Table.value;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const size_t room = *capacity;
    unsigned long bits = 0;
    int waiting = 0;
    int padding = 0;
    size_t count = 0;
    size_t i = 0;
    while (i < length) {
        // Four alphabet characters at a time while nothing is waiting and the output has room.
        if (waiting == 0 && padding == 0) {
            while (i + 4 <= length && count + 3 <= room) {
                int a = value[in[i]], b = value[in[i + 1]], c = value[in[i + 2]], d = value[in[i + 3]];
                // A negative marker in any of the four values makes the OR negative and hands the
                // group to the slow path.
                if ((a | b | c | d) < 0) break;
                unsigned long group = (static_cast<unsigned long>(a) << 18) | (static_cast<unsigned long>(b) << 12) |
                                      (static_cast<unsigned long>(c) << 6) | static_cast<unsigned long>(d);
                output[count] = static_cast<unsigned char>(group >> 16);
                output[count + 1] = static_cast<unsigned char>(group >> 8);
                output[count + 2] = static_cast<unsigned char>(group);
                count += 3;
                i += 4;
            }
            if (i >= length) break;
        }
        int v = value[in[i]];
        if (v == B64_LF) {
            ++i;
            continue;
        }
        if (v == B64_CR) {
            if (i + 1 < length && text[i + 1] == '\n') {
                i += 2;
                continue;
            }
            return false;
        }
        if (v == B64_PAD) {
            if (++padding > 2) return false;
            ++i;
            continue;
        }
        if (v < 0 || padding > 0) return false;
        // Only 24 bits are kept, and waiting counts the ones not yet emitted. After two characters
        // waiting is 12, so one byte is emitted and 4 bits stay. Bits still waiting at the end are
        // dropped.
        bits = ((bits << 6) | static_cast<unsigned long>(v)) & 0xFFFFFF;
        waiting += 6;
        if (waiting >= 8) {
            waiting -= 8;
            ++count;
            // Past the room, count keeps growing without writing, so the caller learns the full
            // size.
            if (count <= room) output[count - 1] = static_cast<unsigned char>((bits >> waiting) & 0xFF);
        }
        ++i;
    }
    bool fits = room >= count;
    *capacity = count;
    return fits;
}

// True when none of the eight bytes is LF, CR, '=' or above 0x7F.
static inline bool plainBase64Bytes(uint64_t v)
{
    const uint64_t ones = 0x0101010101010101ULL;
    // XOR with the repeated byte turns each matching byte to zero, and the borrow test then finds
    // any zero byte.
    auto hasZeroByte = [&](uint64_t x) { return ((x - ones) & ~x & kHighBits) != 0; };
    return (v & kHighBits) == 0 && !hasZeroByte(v ^ (ones * '\n')) && !hasZeroByte(v ^ (ones * '\r')) &&
           !hasZeroByte(v ^ (ones * '='));
}

// Gives an upper bound on the decoded size, not the exact size. Every byte except LF and the CR of
// a CRLF counts, '=' included. The bits are rounded up to bytes and then to a multiple of 4. For
// example, "QQ==" counts 4, which is 24 bits, 3 bytes, and 4 after rounding. Empty input, a byte
// above 0x7F or a third '=' gives false.
bool base64DecodedSize(size_t* size, const char* text, size_t length)
{
    if (length == 0) return false;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    int padding = 0;
    size_t i = 0;
    while (i < length) {
        // Runs of alphabet characters and other plain ASCII bytes count one each; eight at a time while
        // none is a line end, '=' or above 0x7F.
        size_t run = i;
        while (run + 8 <= length && plainBase64Bytes(load8(text + run))) run += 8;
        while (run < length && in[run] < 0x80 && in[run] != '\n' && in[run] != '\r' && in[run] != '=') ++run;
        count += run - i;
        i = run;
        if (i >= length) break;
        unsigned char c = in[i];
        // For CRLF only the CR is skipped here, and the LF is skipped on the next pass.
        if (c == '\n' || (c == '\r' && i + 1 < length && in[i + 1] == '\n')) {
            ++i;
            continue;
        }
        if (c == '=' && ++padding > 2) return false;
        if (c >= 0x80) return false;
        ++count;
        ++i;
    }
    if (count == 0) return false;
    size_t bytes = (count * 6 + 7) / 8;
    if (bytes % 4) bytes += 4 - bytes % 4;
    *size = bytes;
    return true;
}

// Needs 4 * ceil(length / 3) characters plus a NUL, so capacity must be larger than that count.
// Otherwise *capacity is set to the count plus one and the call returns false. On success
// *capacity is the count without the NUL. For example, the bytes "AB" give "QUI=", with capacity
// at least 5. Null or empty data writes an empty string and returns false.
bool base64Encode(char* output, size_t* capacity, const unsigned char* data, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!output) return false;
    if (!data || length == 0) {
        output[0] = '\0';
        return false;
    }
    size_t needed = 4 * ((length + 2) / 3);
    if (*capacity <= needed) {
        *capacity = needed + 1;
        return false;
    }
    *capacity = needed;
    char* out = output;
    for (size_t i = 0; i < length; i += 3) {
        unsigned long group = static_cast<unsigned long>(data[i]) << 16;
        if (i + 1 < length) group |= static_cast<unsigned long>(data[i + 1]) << 8;
        if (i + 2 < length) group |= data[i + 2];
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = i + 1 < length ? alphabet[(group >> 6) & 63] : '=';
        *out++ = i + 2 < length ? alphabet[group & 63] : '=';
    }
    *out = '\0';
    return true;
}
