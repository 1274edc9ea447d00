/*
 * Starts console_runner.exe from this test program's folder with a quoted command line, and
 * returns its exit code and both of its outputs. Standard output goes to an OutputPipe, whose
 * calls must come in order: open makes the pipe with only the write end inheritable; startReading
 * runs once the process exists, closing our write end and starting a reader thread; finish waits
 * for that thread and closes the handles. Standard error goes to a temporary file named after the
 * process id, which is read back after the runner ends. syntaxHint builds the standard-error text
 * the runner prints for a usage error.
 */
#include "run.h"

#include <windows.h>

namespace {

// The folder keeps its closing separator. With no separator in the path, npos + 1 wraps to 0 and
// the folder is empty.
std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The pipe of standard output: the runner writes to its inheritable end; a thread of ours reads
// the other end until the runner, the only other holder of the write end, is gone.
struct OutputPipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    HANDLE reader = nullptr;
    std::string bytes;

    bool open()
    {
        SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
        if (!CreatePipe(&read, &write, &security, 0)) return false;
        // Only the write end is inherited, so the runner gets just the end it writes to.
        return SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != FALSE;
    }

    static DWORD WINAPI readAll(void* self)
    {
        OutputPipe* pipe = static_cast<OutputPipe*>(self);
        char chunk[4096];
        DWORD count = 0;
        while (ReadFile(pipe->read, chunk, sizeof chunk, &count, nullptr) && count > 0) pipe->bytes.append(chunk, count);
        return 0;
    }

    // Once the runner started: our write end goes, the reading begins.
    void startReading()
    {
        // Our copy of the write end must go first: while it stays open, the reader never sees the
        // end of the pipe.
        CloseHandle(write);
        write = nullptr;
        reader = CreateThread(nullptr, 0, readAll, this, 0, nullptr);
    }

    std::string finish()
    {
        // write is still set only when the runner never started, and then no reader thread exists.
        if (write) CloseHandle(write);
        if (reader) {
            // Waits at most a minute, like the wait for the runner.
            WaitForSingleObject(reader, 60000);
            CloseHandle(reader);
        }
        if (read) CloseHandle(read);
        return bytes;
    }
};

HANDLE inheritableFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string readBack(HANDLE file)
{
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read);
    return text;
}

} // namespace

ConsoleRun runConsole(const std::vector<std::wstring>& arguments)
{
    ConsoleRun run;
    std::wstring program = programFolder() + L"console_runner.exe";
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        commandLine += L' ';
        // An empty argument, or one holding a blank or a tab, is quoted: a b becomes "a b", and an
        // empty one becomes "".
        if (argument.empty() || argument.find_first_of(L" \t") != std::wstring::npos) {
            commandLine += L"\"" + argument + L"\"";
        } else {
            commandLine += argument;
        }
    }

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps this file apart from that of another test program running at the same
    // time.
    std::wstring errPath = std::wstring(temp) + L"console_err_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    OutputPipe out;
    HANDLE err = inheritableFile(errPath);
    if (!out.open() || err == INVALID_HANDLE_VALUE) {
        run.err = "cannot make the runner's output pipe or error file: error " + std::to_string(GetLastError());
        return run;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.write;
    startup.hStdError = err;
    // A runner that could not be started is started again (under Wine a process start now and then
    // fails on a busy machine); one that ran is never run twice. A failure says why.
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        // Handles are inherited (TRUE) so the runner gets the pipe's write end and the error file.
        // The command line is passed writable, as CreateProcessW requires.
        started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process);
    }
    if (started) {
        out.startReading();
        // A runner still running after a minute is not ended here; GetExitCodeProcess then reports
        // STILL_ACTIVE.
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        run.err = "cannot start the runner: error " + std::to_string(GetLastError());
    }
    run.out = out.finish();
    // The error file's text follows any start failure message.
    run.err += readBack(err);
    CloseHandle(err);
    DeleteFileW(errPath.c_str());
    return run;
}

std::string syntaxHint(const std::vector<std::wstring>& arguments)
{
    // rfind at 0 tests for the prefix. For example, {"/m:\\\\pc", "find"} gives word 1 and command
    // "find"; without the prefix, word is 0.
    size_t word = !arguments.empty() && arguments[0].rfind(L"/m:", 0) == 0 ? 1 : 0;
    std::string command;
    if (word < arguments.size()) {
        for (wchar_t c : arguments[word]) command += static_cast<char>(c);
    }
    return "keelwatch: " + command + " was given the wrong arguments. Type \"keelwatch help " + command +
           "\" for its syntax.\r\n";
}
