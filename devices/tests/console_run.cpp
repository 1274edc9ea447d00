/*
 * Runs console_runner.exe from the test program's own folder and collects its exit code and
 * output. The command line quotes the program path and any empty or blank-holding argument.
 * Standard output and standard error go to two inheritable temporary files named after this
 * process's id. These are read back once the child ends or the one-minute wait runs out, then
 * closed and deleted.
 */
#include "console_run.h"

#include <windows.h>

#include <algorithm>

namespace {

std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the trailing separator; with none, find_last_of gives npos, npos + 1 wraps to 0 and
    // the folder is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

HANDLE inheritableFile(const std::wstring& path)
{
    // bInheritHandle TRUE, together with the TRUE passed to CreateProcessW, lets the child write
    // straight into these files.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string readBack(HANDLE file)
{
    std::string text;
    // The inherited handle shares its file position with the child, which left it at the end, so
    // reading starts by rewinding.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read);
    // Carriage returns are dropped so expected texts can use plain \n.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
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
        if (argument.empty() || argument.find_first_of(L" \t") != std::wstring::npos) {
            commandLine += L"\"" + argument + L"\"";
        } else {
            commandLine += argument;
        }
    }

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring tag = std::to_wstring(GetCurrentProcessId());
    std::wstring outPath = std::wstring(temp) + L"console_out_" + tag + L".txt";
    std::wstring errPath = std::wstring(temp) + L"console_err_" + tag + L".txt";
    HANDLE out = inheritableFile(outPath);
    HANDLE err = inheritableFile(errPath);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // If the process cannot be started exitCode stays -1; if it outlives the wait,
        // GetExitCodeProcess reports STILL_ACTIVE.
        run.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.out = readBack(out);
    run.err = readBack(err);
    CloseHandle(out);
    CloseHandle(err);
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
    return run;
}
