// The one writer of device control's text output.
#include "console_output.h"

#include <io.h>
#include <wchar.h>


const ConsoleOutputCalls systemConsoleOutputCalls = {
    GetConsoleMode,
    WriteConsoleW,
    GetConsoleOutputCP,
};

ConsoleOutputCalls g_consoleOutputCalls = systemConsoleOutputCalls;

namespace {

// The handle behind a C runtime stream, or null when there is none.
HANDLE streamHandle(FILE* stream)
{
    int descriptor = _fileno(stream);
    if (descriptor < 0) return nullptr;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    // The runtime reports -2 for a standard stream that has no handle.
    if (handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2)) return nullptr;
    return handle;
}

// Every line feed that no carriage return precedes becomes CR LF.
std::wstring withCrLf(const wchar_t* text, size_t length)
{
    std::wstring out;
    out.reserve(length + length / 16 + 2);
    for (size_t n = 0; n < length; ++n) {
        if (text[n] == L'\n' && (n == 0 || text[n - 1] != L'\r')) out.push_back(L'\r');
        out.push_back(text[n]);
    }
    return out;
}

void writeToConsole(HANDLE console, const std::wstring& text)
{
    const size_t kChunk = 8192;
    size_t done = 0;
    while (done < text.size()) {
        size_t count = text.size() - done;
        if (count > kChunk) {
            count = kChunk;
            // A surrogate pair is written in one piece.
            if (IS_HIGH_SURROGATE(text[done + count - 1])) --count;
        }
        DWORD written = 0;
        if (!g_consoleOutputCalls.writeConsole(console, text.data() + done, static_cast<DWORD>(count), &written,
                                                nullptr) ||
            written == 0) {
            return;
        }
        done += written;
    }
}

// The text in the code page; characters that it lacks become its default character (no
// look-alike letters). Code pages that take no flags (UTF-8 among them) convert without them.
std::string convert(const std::wstring& text, UINT codePage)
{
    if (text.empty()) return std::string();
    int length = static_cast<int>(text.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    }
    if (size <= 0) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    size = WideCharToMultiByte(codePage, flags, text.data(), length, &bytes[0], size, nullptr, nullptr);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return bytes;
}

void writeToFile(HANDLE file, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        DWORD count = static_cast<DWORD>(bytes.size() - done > 0x10000 ? 0x10000 : bytes.size() - done);
        if (!WriteFile(file, bytes.data() + done, count, &written, nullptr) || written == 0) return;
        done += written;
    }
}

// The code page of text written to a file or a pipe: the console's output code page, or the OEM
// code page when the process has no console.
UINT consoleTextCodePage()
{
    UINT codePage = g_consoleOutputCalls.getConsoleOutputCP();
    return codePage ? codePage : GetOEMCP();
}

} // namespace

void writeConsoleText(FILE* stream, const wchar_t* text, size_t length)
{
    if (!text || length == 0) return;
    // What the runtime holds for the stream goes first, so that the order is kept.
    fflush(stream);
    HANDLE handle = streamHandle(stream);
    if (!handle) return;

    std::wstring lines = withCrLf(text, length);
    DWORD mode = 0;
    if (g_consoleOutputCalls.getConsoleMode(handle, &mode)) {
        writeToConsole(handle, lines);
        return;
    }
    std::string bytes = convert(lines, consoleTextCodePage());
    if (bytes.empty()) bytes = convert(lines, GetOEMCP());
    writeToFile(handle, bytes);
}

void writeConsoleText(FILE* stream, const wchar_t* text)
{
    if (text) writeConsoleText(stream, text, wcslen(text));
}

void writeConsoleText(FILE* stream, const std::wstring& text)
{
    writeConsoleText(stream, text.data(), text.size());
}

std::wstring padToWidth(const wchar_t* text, size_t width)
{
    std::wstring padded(text ? text : L"");
    if (padded.size() < width) padded.append(width - padded.size(), L' ');
    return padded;
}
