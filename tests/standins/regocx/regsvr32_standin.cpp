// Stand-in for the system's 32-bit regsvr32.exe, which the registrar runs for a 32-bit
// REGRAVELINK2.OCX. A test copies it, as regsvr32.exe, into the 32-bit system folder of its own Wine
// prefix. It appends its whole command line, as UTF-8, as one line to "regsvr32-journal.txt" beside
// itself and exits with the number in the environment variable REGSVR32_STANDIN_EXIT (default 0).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = n && n < MAX_PATH ? wcsrchr(path, L'\\') : nullptr;
    static const wchar_t journalName[] = L"regsvr32-journal.txt";
    if (slash && (slash - path) + 1 + wcslen(journalName) < MAX_PATH) {
        wcscpy(slash + 1, journalName);
        const wchar_t* commandLine = GetCommandLineW();
        int size = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, nullptr, 0, nullptr, nullptr);
        char* line = size > 0 ? static_cast<char*>(malloc(static_cast<size_t>(size))) : nullptr;
        FILE* f = line ? _wfopen(path, L"ab") : nullptr;
        if (f) {
            WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, line, size, nullptr, nullptr);
            fprintf(f, "%s\n", line);
            fclose(f);
        }
        free(line);
    }
    char value[32];
    DWORD length = GetEnvironmentVariableA("REGSVR32_STANDIN_EXIT", value, sizeof value);
    if (length == 0 || length >= sizeof value) return 0;
    return static_cast<int>(strtoul(value, nullptr, 0));
}
