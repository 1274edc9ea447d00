// Test program for the device console: console_runner [/m:NAME] COMMAND [ARGS...] runs the
// command's handler from the table with base name "keelwatch" and exits with its result. A usage
// error (3) adds the command's syntax hint on standard error; the handler itself prints nothing then.
//
// Wine ends a process that calls a function it does not implement (the logical-configuration and
// resource-descriptor calls, SetupDiGetDriverInstallParamsW, SetupDiSetSelectedDriverW). With
// KEELWATCH_CONSOLE_UNIMPLEMENTED=absent in the environment, those calls answer as a system that
// has nothing to report; every other call stays the platform's.
#include "console.h"

namespace {

CONFIGRET WINAPI noLogConf(PLOG_CONF, DEVINST, ULONG, HMACHINE)
{
    return CR_NO_MORE_LOG_CONF;
}

CONFIGRET WINAPI noResDes(PRES_DES, RES_DES, RESOURCEID, PRESOURCEID, ULONG, HMACHINE)
{
    return CR_NO_MORE_RES_DES;
}

CONFIGRET WINAPI freeNothing(DWORD_PTR)
{
    return CR_SUCCESS;
}

CONFIGRET WINAPI noResDesDataSize(PULONG, RES_DES, ULONG, HMACHINE)
{
    return CR_FAILURE;
}

CONFIGRET WINAPI noResDesData(RES_DES, PVOID, ULONG, ULONG, HMACHINE)
{
    return CR_FAILURE;
}

BOOL WINAPI noDriverInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W, PSP_DRVINSTALL_PARAMS)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL WINAPI noSelectedDriver(HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_W)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

void replaceUnimplementedCalls()
{
    wchar_t mode[16] = L"";
    GetEnvironmentVariableW(L"KEELWATCH_CONSOLE_UNIMPLEMENTED", mode, 16);
    if (lstrcmpiW(mode, L"absent") != 0) return;
    g_consoleCalls.getFirstLogConf = noLogConf;
    g_consoleCalls.freeLogConfHandle = freeNothing;
    g_consoleCalls.getNextResDes = noResDes;
    g_consoleCalls.freeResDesHandle = freeNothing;
    g_consoleCalls.getResDesDataSize = noResDesDataSize;
    g_consoleCalls.getResDesData = noResDesData;
    g_consoleCalls.getDriverInstallParams = noDriverInstallParams;
    g_consoleCalls.setSelectedDriver = noSelectedDriver;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    replaceUnimplementedCalls();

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
            // As a console's dispatcher does: a usage error names the command and where its syntax is.
            if (result == DEVICE_USAGE) printCommandSyntaxHint(L"keelwatch", row->command);
            fflush(stdout);
            fflush(stderr);
            return result;
        }
    }
    printProgramUsage(L"keelwatch");
    return DEVICE_USAGE;
}
