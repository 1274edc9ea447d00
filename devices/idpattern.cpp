// Id patterns: parsing and case-insensitive wildcard matching of device ids. Pure text logic.
#include "devices.h"

#include <wchar.h>

static wchar_t upperCase(wchar_t c)
{
    // CharUpperW treats an argument whose high-order word is zero as one character and returns the
    // converted character in the low word, so the casts pass in and get back a single wchar_t
    // rather than a string.
    return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)))));
}

static wchar_t lowerCase(wchar_t c)
{
    return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)))));
}

static bool sameLetter(wchar_t a, wchar_t b)
{
    // Comparing both the upper-case and the lower-case forms makes two characters equal when
    // either mapping brings them together, not only the upper-case one.
    return a == b || upperCase(a) == upperCase(b) || lowerCase(a) == lowerCase(b);
}

// The first count characters of a equal those of b, ignoring case; b holds no NUL among them,
// so a shorter a fails at its terminator.
static bool sameText(const wchar_t* a, const wchar_t* b, size_t count)
{
    for (size_t n = 0; n < count; ++n) {
        if (!sameLetter(a[n], b[n])) return false;
    }
    return true;
}

// A leading '@' is stepped over before the quote test, so "@'A*B" gives text "A*B", isInstanceId 1
// and no wildcard. After a quote every '*' is plain text; otherwise wildcard points at the first
// '*' or stays null.
IdPattern parseIdPattern(const wchar_t* argument)
{
    IdPattern pattern{argument, nullptr, 0};
    if (*pattern.text == L'@') {
        pattern.isInstanceId = 1;
        pattern.text = CharNextW(pattern.text);
    }
    if (*pattern.text == L'\'') {
        pattern.text = CharNextW(pattern.text);
    } else {
        pattern.wildcard = wcschr(pattern.text, L'*');
    }
    return pattern;
}

// With a wildcard, the text before the first '*' must start the id, each segment between stars is
// taken at its leftmost match after the previous one, and the segment after the last star must end
// the id. Example: "*DESC_COMPAT" against "KWCON\DESC_COMPAT" has prefix 0, skips the star, finds
// no further star, and compares the last 11 characters.
bool matchIdPattern(const wchar_t* id, const IdPattern& pattern)
{
    const wchar_t* text = pattern.text;
    if (!pattern.wildcard) {
        size_t length = wcslen(text);
        return wcslen(id) == length && sameText(id, text, length);
    }

    size_t prefix = static_cast<size_t>(pattern.wildcard - text);
    if (!sameText(id, text, prefix)) return false;
    const wchar_t* idPos = id + prefix;
    const wchar_t* patternPos = pattern.wildcard;

    while (*patternPos) {
        if (*patternPos == L'*') {
            ++patternPos;
            continue;
        }
        const wchar_t* nextStar = wcschr(patternPos, L'*');
        if (!nextStar) {
            // The tail must end the id, after everything matched so far.
            size_t tail = wcslen(patternPos);
            size_t rest = wcslen(idPos);
            // Checking rest first keeps idPos + rest - tail from pointing before idPos, so the
            // tail cannot reuse characters already matched.
            if (rest < tail) return false;
            return sameText(idPos + rest - tail, patternPos, tail);
        }
        size_t segment = static_cast<size_t>(nextStar - patternPos);
        for (;;) {
            while (*idPos && !sameLetter(*idPos, *patternPos)) ++idPos;
            if (!*idPos) return false;
            if (sameText(idPos, patternPos, segment)) {
                idPos += segment;
                patternPos = nextStar;
                break;
            }
            ++idPos;
        }
    }
    return true;
}

bool matchAnyIdPattern(wchar_t* const* ids, const IdPattern& pattern)
{
    // A null list is treated as holding no ids.
    if (!ids) return false;
    for (; *ids; ++ids) {
        if (matchIdPattern(*ids, pattern)) return true;
    }
    return false;
}
