// Stand-in for the system's netsh.exe in a test prefix: appends its command line to
// netsh-standin.log beside itself, waits while a file netsh-standin.hold lies beside itself (so a
// test can keep its caller inside the step for as long as it needs), and ends with the exit code
// written in netsh-standin.exit beside itself (0 when that file is missing).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string ownFolder()
{
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, n);
    size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

int main()
{
    std::string folder = ownFolder();
    if (FILE* log = std::fopen((folder + "netsh-standin.log").c_str(), "ab")) {
        std::fprintf(log, "%s\n", GetCommandLineA());
        std::fclose(log);
    }
    while (GetFileAttributesA((folder + "netsh-standin.hold").c_str()) != INVALID_FILE_ATTRIBUTES)
        Sleep(20);
    int code = 0;
    if (FILE* exitFile = std::fopen((folder + "netsh-standin.exit").c_str(), "rb")) {
        if (std::fscanf(exitFile, "%d", &code) != 1)
            code = 0;
        std::fclose(exitFile);
    }
    return code;
}
