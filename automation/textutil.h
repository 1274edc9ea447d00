// Text conversions shared by the automation methods: BSTR and ANSI, ANSI and UTF-8,
// base64, GUID texts, version strings and small text helpers.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <string>

// BSTR (or null) to the ANSI code page; capacity counts the terminator. E_FAIL when it does not fit.
HRESULT UnicodeToAnsi(BSTR source, char* buffer, int capacity);
// Most bytes one UTF-16 unit can take in the ANSI code page (1 for Windows-1252).
int ansiBytesPerUnit();
// ANSI text to a new BSTR, or null.
BSTR AnsiToUnicode(const char* text);

// The method result: the first length bytes of text (up to a NUL) as a new BSTR in *result.
HRESULT setBstrResult(BSTR* result, const char* text, size_t length);
HRESULT setVariantResult(VARIANT* result, const char* text, size_t length);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into a buffer of at least 39 bytes.
int formatGuid(char* buffer, REFGUID guid);

// ProductName (512-byte buffer) and ProductVersion (at least 32 bytes) of the "041604b0" table
// of fileName, or of module when fileName is null or empty.
void readVersionStrings(HMODULE module, const char* fileName, char* productName, char* productVersion);
// ProductVersion without its blanks, at most 20 characters; out holds at least 21 bytes.
void makeVersionText(const char* productVersion, char* out);

// First position, within the first window positions of text, where pattern starts; or null.
const char* findWithin(const char* text, const char* pattern, int window);

enum { TRIM_LEADING = 1, TRIM_TRAILING = 2 };
size_t trimBlanks(char* text, size_t length, int flags);
char* trimBothEnds(char* text);
size_t trimBothEnds(char* text, int flags);

// The library works in the system's ANSI code page (Windows-1252 on Brazilian Windows); the SAT
// library speaks UTF-8. Both conversions follow the code page as the platform defines it.
bool isValidUtf8(const std::string& bytes);
bool isValidUtf8(const char* bytes, size_t length);
// UTF-8 form of an ANSI text; a text that already is valid UTF-8 comes back unchanged.
std::string latin1ToUtf8(const std::string& bytes);
// The same into *out; false (out untouched) when the text already is valid UTF-8 and goes as it is.
bool latin1ToUtf8(const char* bytes, size_t length, std::string* out);
// ANSI form of a UTF-8 text: each character the code page holds becomes its byte, any other the code
// page's default character; a broken C2 xx or C3 xx pair gives 0x80 | x or 0xC0 | x (low six bits of
// x), other stray bytes pass through.
std::string utf8ToLatin1(const char* text);
std::string utf8ToLatin1(const char* text, size_t length);

// Low byte of each UTF-16 unit, at most max of them; destination holds max + 1 bytes.
char* narrowLowBytes(char* destination, const wchar_t* source, size_t max);

bool base64DecodedSize(size_t* size, const char* text, size_t length);
bool base64Decode(unsigned char* output, size_t* capacity, const char* text, size_t length);
bool base64Encode(char* output, size_t* capacity, const unsigned char* data, size_t length);
