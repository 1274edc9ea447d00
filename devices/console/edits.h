// The edit languages of the device console over ordered name lists (the filter drivers of a
// setup class, the hardware ids of a device). Lists are index arrays over multi-strings (see
// devices.h); every edit replaces the whole list.
#pragma once

#include <windows.h>

#include <functional>

// A new index array with a buffer of its own holding copies of the entries of array, in order;
// a null array gives an empty list. The input stays the caller's. Null only when it cannot be built.
wchar_t** cloneIndexArray(wchar_t* const* array);

// Size in bytes of the multi-string behind an index array: every entry with its NUL, and the NUL
// of the closing empty string.
DWORD multiStringBytes(wchar_t* const* array);

// Number of entries of an index array (0 for null).
int indexArrayCount(wchar_t* const* array);

// Equality of two names or ids, ignoring the case of letters.
bool sameName(const wchar_t* left, const wchar_t* right);

// Looks for the first argument ":=" (ignoring case). Found at index i: *editCount becomes
// *argumentCount - i - 1, *edits points at the argument after it, *argumentCount becomes i, and
// the result is true. Not found: *editCount is 0, *edits points past the last argument and
// *argumentCount is unchanged; false.
bool splitAtAssign(int* argumentCount, const wchar_t* const* arguments, int* editCount,
                   const wchar_t* const** edits);

// Applies class-filter edits, in order, to *list (which must not be null; it is replaced as the
// edits go and stays the caller's to free). Edits: "@name" finds, "!name" deletes, "+name" adds
// after and "-name" adds before the current position; a leading "=" starts again from no position.
// isInstalledService tells whether a name to add is a service of the computer.
// Returns 0 (with *changed set when the list changed), 2 when a name to find or delete is missing
// or a name to add is no installed service, 3 for an empty name or an unknown operator.
int applyClassFilterEdits(wchar_t*** list, int editCount, const wchar_t* const* edits,
                          const std::function<bool(const wchar_t*)>& isInstalledService, bool* changed);

// Applies hardware-id edits, in order, to *list (which must not be null; replaced as the edits go,
// the caller's to free). "=id" starts a new list with id, "+id" puts id first, "-id" puts it last,
// "!id" removes it, and a bare id goes after the id placed before it (at the end to begin with).
// An id that is already in the list moves instead of standing twice. Returns 0, or 3 for an
// empty id.
int applyHardwareIdEdits(wchar_t*** list, int editCount, const wchar_t* const* edits);
