// Stand-in for the maker's "REGRAVELINK2.OCX", loaded by the registrar at start.
//
// Each call appends its function's name as one line to "regocx-journal.txt" beside the library.
// DllRegisterServer and DllUnregisterServer return the number in the environment variable
// REGOCX_REGISTER_RESULT or REGOCX_UNREGISTER_RESULT (default 0). Built without one of the two functions when
// REGOCX_WITHOUT_REGISTER or REGOCX_WITHOUT_UNREGISTER is defined. Also built as a 32-bit library,
// like the maker's own, which the registrar only reads.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HMODULE self;

static void journal(const char* line)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    char* slash = strrchr(path, '\\');
    size_t keep = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (keep + sizeof "regocx-journal.txt" > sizeof path) return;
    strcpy(path + keep, "regocx-journal.txt");
    FILE* f = fopen(path, "ab");
    if (!f) return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

static HRESULT chosenResult(const char* variable)
{
    char value[32];
    DWORD n = GetEnvironmentVariableA(variable, value, sizeof value);
    if (n == 0 || n >= sizeof value) return S_OK;
    return static_cast<HRESULT>(strtoul(value, nullptr, 0));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

#ifndef REGOCX_WITHOUT_REGISTER
extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer(void)
{
    journal("DllRegisterServer");
    return chosenResult("REGOCX_REGISTER_RESULT");
}
#endif

#ifndef REGOCX_WITHOUT_UNREGISTER
extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void)
{
    journal("DllUnregisterServer");
    return chosenResult("REGOCX_UNREGISTER_RESULT");
}
#endif
