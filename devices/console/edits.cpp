// Editing ordered name lists held as index arrays.
#include "edits.h"

#include "devices.h"

#include <string.h>

#include <vector>

// Copies an index array's strings into one new multi-string and builds an index array over it. For
// {"ab", "c"} the buffer is 6 characters, "ab\0c\0\0". A null array yields just the closing empty
// string.
wchar_t** cloneIndexArray(wchar_t* const* array)
{
    size_t characters = 1;  // the closing empty string
    if (array) {
        for (wchar_t* const* entry = array; *entry; ++entry) characters += wcslen(*entry) + 1;
    }
    wchar_t* buffer = new wchar_t[characters];
    wchar_t* out = buffer;
    if (array) {
        for (wchar_t* const* entry = array; *entry; ++entry) {
            size_t length = wcslen(*entry) + 1;
            memcpy(out, *entry, length * sizeof(wchar_t));
            out += length;
        }
    }
    *out = L'\0';

    wchar_t** clone = makeIndexArray(buffer);
    // The buffer is deleted here only when makeIndexArray returns null.
    if (!clone) delete[] buffer;
    return clone;
}

// Counts the same way as cloneIndexArray, in bytes. {"ab", "c"} gives 6 characters, which is 12
// bytes; a null array gives 2 bytes.
DWORD multiStringBytes(wchar_t* const* array)
{
    size_t characters = 1;
    if (array) {
        for (wchar_t* const* entry = array; *entry; ++entry) characters += wcslen(*entry) + 1;
    }
    return static_cast<DWORD>(characters * sizeof(wchar_t));
}

int indexArrayCount(wchar_t* const* array)
{
    int count = 0;
    if (array) {
        while (array[count]) ++count;
    }
    return count;
}

bool sameName(const wchar_t* left, const wchar_t* right)
{
    // The comparison is ordinal and ignores case. A length of -1 means each string runs to its
    // terminator.
    return CompareStringOrdinal(left, -1, right, -1, TRUE) == CSTR_EQUAL;
}

// Splits at the first ":=" argument. For {a, :=, x, y} with a count of 4, the count becomes 1 and
// the edits are {x, y}. Without ":=", there are no edits and the pointer sits just past the
// arguments.
bool splitAtAssign(int* argumentCount, const wchar_t* const* arguments, int* editCount,
                   const wchar_t* const** edits)
{
    for (int n = 0; n < *argumentCount; ++n) {
        if (sameName(arguments[n], L":=")) {
            *editCount = *argumentCount - n - 1;
            *edits = arguments + n + 1;
            *argumentCount = n;
            return true;
        }
    }
    *editCount = 0;
    *edits = arguments + (*argumentCount > 0 ? *argumentCount : 0);
    return false;
}

namespace {

// Replaces *list with a rebuilt copy of entries.
void replaceList(wchar_t*** list, std::vector<wchar_t*>& entries)
{
    entries.push_back(nullptr);
    // The clone is made before the old list is freed, because the entries point into the old
    // list's strings. The clone also copies any inserted edit strings, so the list never refers to
    // the caller's arguments.
    wchar_t** rebuilt = cloneIndexArray(entries.data());
    freeIndexArray(*list);
    *list = rebuilt;
}

} // namespace

// Returns 0 on success, 2 for a name not found or a service that is not installed, and 3 for a
// malformed edit. Edits that came before a failing one stay applied, and *changed reports them. A
// leading "=" resets the position to none.
int applyClassFilterEdits(wchar_t*** list, int editCount, const wchar_t* const* edits,
                          const std::function<bool(const wchar_t*)>& isInstalledService, bool* changed)
{
    const int none = -1;
    int position = none;
    int step = 1;
    *changed = false;

    for (int e = 0; e < editCount; ++e) {
        const wchar_t* edit = edits[e];
        if (edit[0] == L'=') {
            position = none;
            step = 1;
            if (edit[1] == L'\0') continue;
            ++edit;
        }
        wchar_t op = edit[0];
        const wchar_t* name = op ? edit + 1 : edit;
        // Only '@', '!', '+' and '-' are accepted as operations. An empty edit, or one starting
        // with any other character, returns 3.
        if (*name == L'\0') return 3;

        int count = indexArrayCount(*list);
        if (op == L'@' || op == L'!') {
            int found = none;
            // The search starts after the current position. After a deletion step is 0, so the
            // entry that moved into the freed slot is searched too: {a,b,c} with "!b" then "@c"
            // finds c at index 1.
            for (int n = position == none ? 0 : position + step; n < count; ++n) {
                if (sameName((*list)[n], name)) {
                    found = n;
                    break;
                }
            }
            if (found == none) return 2;
            position = found;
            if (op == L'@') {
                step = 1;
            } else {
                std::vector<wchar_t*> entries((*list), (*list) + count);
                entries.erase(entries.begin() + found);
                replaceList(list, entries);
                step = 0;  // the position now names the entry after the deleted one
                *changed = true;
            }
        } else if (op == L'+' || op == L'-') {
            int insertAt;
            if (op == L'+') {
                // '+' appends when there is no position and otherwise inserts after it. '-'
                // prepends when there is no position and otherwise inserts before it.
                insertAt = position == none ? count : position + step;
            } else {
                insertAt = position == none ? 0 : position;
            }
            if (insertAt > count) insertAt = count;
            // Only insertions are checked against installed services; '@' and '!' only search the
            // list.
            if (!isInstalledService(name)) return 2;

            std::vector<wchar_t*> entries((*list), (*list) + count);
            entries.insert(entries.begin() + insertAt, const_cast<wchar_t*>(name));
            replaceList(list, entries);
            // The inserted entry becomes the position, so "+x +y" after a yields a, x, y.
            position = insertAt;
            step = 1;
            *changed = true;
        } else {
            return 3;
        }
    }
    return 0;
}

// Each id removes all of its case-insensitive copies and then stands once at the position. '='
// clears the list and starts at the front, '+' starts at the front, '-' at the end, and '!' only
// removes. Without a prefix the previous position continues, and it starts at the end.
int applyHardwareIdEdits(wchar_t*** list, int editCount, const wchar_t* const* edits)
{
    const int atEnd = -1;
    const int removeOnly = -2;
    int position = atEnd;

    for (int e = 0; e < editCount; ++e) {
        const wchar_t* id = edits[e];
        switch (id[0]) {
        case L'=': {
            std::vector<wchar_t*> empty;
            // The list is cleared before the id is checked, so "=" with an empty id leaves the
            // list empty and returns 3.
            replaceList(list, empty);
            position = 0;
            ++id;
            break;
        }
        case L'+':
            position = 0;
            ++id;
            break;
        case L'-':
            position = atEnd;
            ++id;
            break;
        case L'!':
            position = removeOnly;
            ++id;
            break;
        default:
            break;
        }
        if (*id == L'\0') return 3;

        int count = indexArrayCount(*list);
        // A position beyond the list, such as after removals shortened it, is clamped to the end.
        if (position == atEnd || position > count) position = count;

        // Every earlier copy of the id goes; the id itself stands once at the position.
        std::vector<wchar_t*> entries;
        for (int n = 0; n < position; ++n) {
            if (!sameName((*list)[n], id)) entries.push_back((*list)[n]);
        }
        if (position != removeOnly) entries.push_back(const_cast<wchar_t*>(id));
        for (int n = position < 0 ? 0 : position; n < count; ++n) {
            if (!sameName((*list)[n], id)) entries.push_back((*list)[n]);
        }
        replaceList(list, entries);
        // The next unprefixed id follows this one: {A,B} with "+C", "D" gives {C,D,A,B}. After
        // '!', -2 becomes -1, which is atEnd, so the next unprefixed id is appended.
        ++position;
    }
    return 0;
}
