/*
 * Helpers for the device tests. Two ways of catching standard output, through a temporary file or
 * through a pipe drained by a thread, both rely on runWithStandardOutputOn to point descriptor 1
 * elsewhere while the code runs. The line builders produce the exact text the device commands
 * print, CR LF included, and lines splits captured output back into those lines. registerDevice
 * and removeDevices wrap SetupAPI calls, and RegisteredDevices calls a test program's own register
 * and remove functions around its tests.
 */
#include "testsupport.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

std::string narrow(const std::wstring& text)
{
    std::string out;
    // The cutoff is 0x80, so any character outside ASCII becomes '?'.
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

namespace {

// Runs code with standard output on the descriptor out, which stays the caller's to close; false,
// without running code, when standard output cannot be moved there.
bool runWithStandardOutputOn(int out, const std::function<void()>& code)
{
    // Buffered output is flushed first so it reaches the old target. The flush after the code runs
    // sends the code's own output to out before descriptor 1 is restored.
    fflush(stdout);
    int saved = _dup(1);
    // _dup2 returns 0 on success. When it fails, the saved copy is closed and the code does not
    // run.
    if (saved < 0 || _dup2(out, 1) != 0) {
        if (saved >= 0) _close(saved);
        return false;
    }
    code();
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    return true;
}

struct PipeReader {
    HANDLE pipe;
    std::string bytes;
};

DWORD WINAPI readWholePipe(void* context)
{
    PipeReader* reader = static_cast<PipeReader*>(context);
    char chunk[4096];
    DWORD count = 0;
    // The loop ends when ReadFile fails, which happens once every write end of the pipe is closed,
    // or when it reads nothing.
    while (ReadFile(reader->pipe, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        reader->bytes.append(chunk, count);
    }
    return 0;
}

} // namespace

std::string captureOutput(const std::function<void()>& code)
{
    // Standard output goes to a file of its own while the code runs; the file is read back in
    // binary, so that nothing translates its line ends.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wchar_t path[MAX_PATH];
    GetTempFileNameW(folder, L"out", 0, path);
    // GetTempFileNameW with 0 as its unique number creates the file, so it can be opened here
    // without _O_CREAT.
    int file = _wopen(path, _O_RDWR | _O_BINARY | _O_TRUNC);
    if (file < 0 || !runWithStandardOutputOn(file, code)) {
        if (file >= 0) _close(file);
        DeleteFileW(path);
        ADD_FAILURE() << "standard output cannot be caught";
        code();
        return std::string();
    }

    std::string output;
    // Descriptor 1 was a duplicate of file and shares its position, which the writes left at the
    // end. Rewinding lets the output be read from the start.
    _lseek(file, 0, SEEK_SET);
    char chunk[4096];
    for (int read; (read = _read(file, chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<size_t>(read));
    _close(file);
    DeleteFileW(path);
    return output;
}

std::string captureOutputThroughPipe(const std::function<void()>& code)
{
    // Standard output is a write end of the pipe while the code runs (which starts no program that
    // could inherit it), and a thread drains the pipe meanwhile; once standard output is what it
    // was and the descriptor is closed, no write end is left and the reader comes to its end.
    PipeReader reader{nullptr, std::string()};
    HANDLE write = nullptr;
    if (!CreatePipe(&reader.pipe, &write, nullptr, 0)) {
        ADD_FAILURE() << "no pipe: error " << GetLastError();
        code();
        return std::string();
    }
    int file = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
    // If _open_osfhandle fails, the handle was never taken over, so it is closed directly. On
    // success, _close below closes it.
    if (file < 0) CloseHandle(write);
    HANDLE thread = file >= 0 ? CreateThread(nullptr, 0, readWholePipe, &reader, 0, nullptr) : nullptr;
    bool ran = thread && runWithStandardOutputOn(file, code);
    // This closes the last write end, which lets the reader thread's ReadFile end. Waiting on the
    // thread before this call would block forever.
    if (file >= 0) _close(file);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(reader.pipe);
    if (!ran) {
        ADD_FAILURE() << "standard output cannot be read through a pipe";
        code();
        return std::string();
    }
    return reader.bytes;
}

std::string padded(const std::wstring& instanceId)
{
    std::string text = narrow(instanceId);
    // Ids shorter than 60 characters are padded with spaces, and longer ones stay whole. For
    // example, "ROOT\NET\0000" has 13 characters and gets 47 spaces before ": ".
    if (text.size() < 60) text.resize(60, ' ');
    return text + ": ";
}

std::string deviceLine(const wchar_t* instanceId, const char* text)
{
    return padded(instanceId) + text + "\r\n";
}

std::string idLine(const wchar_t* instanceId)
{
    return narrow(instanceId) + "\r\n";
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    // "a\r\nb" gives "a" and "b", and "a\r\n" gives only "a", with no trailing empty line. "a\nb"
    // stays one line that keeps its LF.
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return result;
}

std::wstring multiString(const std::vector<std::wstring>& entries)
{
    std::wstring value;
    for (const std::wstring& entry : entries) {
        value += entry;
        value.push_back(L'\0');
    }
    value.push_back(L'\0');
    return value;
}

bool registerDevice(HDEVINFO set, const GUID& setupClass, const wchar_t* instanceId, const wchar_t* description,
                    const std::vector<DeviceProperty>& properties, std::wstring* error)
{
    auto failed = [&](const std::wstring& what) {
        *error = what + L" failed for " + instanceId + L", error " + std::to_wstring(GetLastError());
        return false;
    };
    SP_DEVINFO_DATA element{};
    element.cbSize = sizeof element;
    // When creation fails, for example because the device already exists, it is opened instead.
    // The created flag records which of the two happened.
    bool created = SetupDiCreateDeviceInfoW(set, instanceId, &setupClass, description, nullptr, 0, &element);
    if (!created && !SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, &element)) return failed(L"create");
    for (const DeviceProperty& property : properties) {
        if (!SetupDiSetDeviceRegistryPropertyW(set, &element, property.id,
                                               reinterpret_cast<const BYTE*>(property.value.data()),
                                               static_cast<DWORD>(property.value.size() * sizeof(wchar_t)))) {
            return failed(L"property " + std::to_wstring(property.id));
        }
    }
    // Only a new element is registered. An element that was opened is already registered.
    if (created && !SetupDiRegisterDeviceInfo(set, &element, 0, nullptr, nullptr, nullptr)) return failed(L"register");
    return true;
}

void removeDevices(const GUID& setupClass, const std::vector<const wchar_t*>& instanceIds)
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(&setupClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) return;
    for (const wchar_t* id : instanceIds) {
        SP_DEVINFO_DATA element{};
        element.cbSize = sizeof element;
        // Instance ids that cannot be opened are skipped without any error.
        if (SetupDiOpenDeviceInfoW(set, id, nullptr, 0, &element)) SetupDiRemoveDevice(set, &element);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void RegisteredDevices::SetUp()
{
    std::wstring error;
    bool registered = registerDevices_(&error);
    // The error text is narrowed by converting each wide character to a char.
    ASSERT_TRUE(registered) << std::string(error.begin(), error.end());
}
