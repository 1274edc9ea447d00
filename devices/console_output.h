// The one writer of device control's text output: message texts, device lines, listings and
// detail sections all reach standard output (or standard error) through writeConsoleText.
//
// Written to a console, the text goes out as UTF-16 (WriteConsoleW), so every character shows as
// itself. Written to a file or a pipe, it is converted to the console's output code page (the OEM
// code page when the process has no console), each character that code page lacks becoming the
// code page's default character. A line feed goes out as CR LF; a CR LF already in the text stays
// as it is. Nothing is ever cut.
#pragma once

#include <windows.h>
#include <stdio.h>

#include <string>

// The platform calls of the writer that tell and drive a console. Under Wine a program started
// without a terminal has no working console, so tests reach the console path through this record.
struct ConsoleOutputCalls {
    BOOL (WINAPI* getConsoleMode)(HANDLE handle, LPDWORD mode);
    BOOL (WINAPI* writeConsole)(HANDLE handle, const VOID* text, DWORD length, LPDWORD written, LPVOID reserved);
    UINT (WINAPI* getConsoleOutputCP)();
};

// The platform's functions.
extern const ConsoleOutputCalls systemConsoleOutputCalls;
// The calls the writer makes; systemConsoleOutputCalls unless replaced.
extern ConsoleOutputCalls g_consoleOutputCalls;

// Writes length characters of text on stream (stdout or stderr), after whatever the C runtime
// still holds for that stream. Nothing is written when the stream has no handle behind it.
void writeConsoleText(FILE* stream, const wchar_t* text, size_t length);
void writeConsoleText(FILE* stream, const wchar_t* text);
void writeConsoleText(FILE* stream, const std::wstring& text);

// The text followed by blanks up to width characters; a longer text is kept whole.
std::wstring padToWidth(const wchar_t* text, size_t width);
