// Test program for the device console: console_runner [/m:NAME] COMMAND [ARGS...] runs the
// command's handler from the table with base name "keelwatch" and exits with its result.
#include "console.h"

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* machine = nullptr;
    int next = 1;
    if (next < argc && (argv[next][0] == L'/' || argv[next][0] == L'-') &&
        (argv[next][1] == L'm' || argv[next][1] == L'M') && argv[next][2] == L':') {
        machine = argv[next] + 3;
        ++next;
    }
    if (next >= argc) {
        printProgramUsage(L"keelwatch");
        return DEVICE_USAGE;
    }
    for (const CommandEntry* row = commandTable; row->command; ++row) {
        if (lstrcmpiW(row->command, argv[next]) == 0) {
            int result = row->handler(L"keelwatch", machine, 0, argc - next - 1, argv + next + 1);
            fflush(stdout);
            fflush(stderr);
            return result;
        }
    }
    printProgramUsage(L"keelwatch");
    return DEVICE_USAGE;
}
