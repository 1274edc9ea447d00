// Console output: messages from the program's message table, indentation, usage texts.
#include "console.h"

#include <stdarg.h>
#include <wchar.h>

#include <string>

// Formats a message from this program's own message table, since a null module with
// FORMAT_MESSAGE_FROM_HMODULE means the running executable. The variadic insertions fill it, the
// result goes to stream and the buffer is freed. Nothing is written when formatting fails.
void printMessageText(FILE* stream, DWORD messageId, ...)
{
    va_list insertions;
    va_start(insertions, messageId);
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, messageId, 0,
                                  reinterpret_cast<wchar_t*>(&text), 0, &insertions);
    va_end(insertions);
    if (!text) return;

    // Whatever line ends the text carries become exactly one line feed.
    if (length > 0 && text[0] != L'\0') {
        // Scans back from the end over CR and LF: "Done.\r\n\r\n" becomes "Done.\n", while text
        // with no line end is written without one.
        wchar_t* end = text + lstrlenW(text);
        wchar_t* scan = end;
        while (scan > text) {
            wchar_t* previous = CharPrevW(text, scan);
            if (*previous != L'\r' && *previous != L'\n') break;
            scan = previous;
        }
        bool trimmed = scan != end;
        *scan = L'\0';
        std::wstring line(text);
        if (trimmed) line += L'\n';
        writeConsoleText(stream, line);
    }
    LocalFree(text);
}

void writeIndent(int level)
{
    // Four spaces per level, e.g. level 2 gives 8; zero or negative levels write nothing.
    if (level > 0) writeConsoleText(stdout, std::wstring(static_cast<size_t>(level) * 4, L' '));
}

void printProgramUsage(const wchar_t* baseName)
{
    printMessageText(stderr, MSG_USAGE, baseName);
}

void printFailureMessage(const wchar_t* baseName, const wchar_t* command)
{
    printMessageText(stderr, MSG_FAILURE, baseName, command);
}

void printCommandSyntaxHint(const wchar_t* baseName, const wchar_t* command)
{
    printMessageText(stderr, MSG_COMMAND_SYNTAX, baseName, command);
}
