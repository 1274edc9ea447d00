// Registry entries of "Ravelink.dll.object" under HKEY_LOCAL_MACHINE\Software\Classes, the type
// library beside the library, and the maker's library's own registration.
#include "registrar.h"

#include <ole2.h>
#include <oleauto.h>

#include <stdarg.h>
#include <string.h>

#include "ravelink_ids.h"

// Every key is written beneath this path of HKEY_LOCAL_MACHINE; both registration and removal open
// it first.
static const char classesKey[] = "Software\\Classes";
static const char progId[] = RAVELINK_PROGID;
static const char description[] = "Ravelink comunica com o SAT VARMO";
static const char libraryName[] = "Ravelink.dll";
static const char typeLibName[] = "Ravelink.tlb";

// A type library registers itself for the platform its file declares: a 64-bit one under "win64",
// where 64-bit clients look for it, a 32-bit one under "win32". Removal takes away both.
static const SYSKIND typeLibSysKinds[] = {SYS_WIN64, SYS_WIN32};

// Writes the GUID in registry form, braces and hyphens included: 38 characters plus the
// terminator, which the callers' 40-character buffers hold; returns the count wsprintfA gives.
int formatGuid(char* destination, REFGUID guid)
{
    return wsprintfA(destination, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                     static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                     guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

// Example: "C:\App\Ravelink.dll" keeps its first 7 characters "C:\App\" and becomes
// "C:\App\Ravelink.tlb", needing 7 + 12 + 1 = 20 bytes of size.
bool replaceFileName(char* path, size_t size, const char* name)
{
    char* slash = strrchr(path, '\\');
    size_t keep = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (keep + strlen(name) + 1 > size) return false;
    strcpy(path + keep, name);
    return true;
}

// A line made from a format with wsprintfA (which writes at most 1024 characters).
static int logLine(const char* format, ...)
{
    // Larger than the 1024 characters wsprintfA can write, so any formatted line fits.
    char line[1100];
    va_list args;
    va_start(args, format);
    wvsprintfA(line, format, args);
    va_end(args);
    return addLogLine(line);
}

static LONG createKey(HKEY parent, const char* name, HKEY* key)
{
    return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key, nullptr);
}

// Text values are stored with their terminator.
static LONG setText(HKEY key, const char* name, const char* text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(strlen(text) + 1));
}

// The failure box, then the same text as a line.
static void reportFailure()
{
    char text[256];
    wsprintfA(text, "REGISTRO DE %s FALHOU COMO UM  <C O M>  COMPONENTE.", libraryName);
    showBox(text, registrarCaption, MB_TOPMOST | MB_ICONWARNING);
    addLogLine(text);
}

// A registration that wrote something and failed: whatever it wrote is removed again.
static int failureEnd(int result)
{
    unregisterComponent();
    reportFailure();
    return result;
}

// Releases the loaded type library on every way out of a registration.
struct TypeLibHolder {
    ITypeLib* typeLib = nullptr;
    ~TypeLibHolder()
    {
        if (typeLib) typeLib->Release();
    }
};

// Writes the ProgID key, then the class key with InprocServer32 set to path, then registers the
// type library and calls the maker's entry point. Returns 0 on success, 1 when a registry step
// fails, or the HRESULT when the type library fails. Both when the type library fails to load and
// once the class keys are written, path is rewritten in place to name Ravelink.tlb.
int registerComponent(char* path, size_t size)
{
    int result = 1;
    char guid[40];
    HKEY classes, progKey, clsidKey, classKey, inproc, progIdKey;

    addLogLine("REGISTRANDO  DLL   OU   ACESSANDO OS SEUS REGISTROS");

    // The type library beside the library must load before anything is written: one that does not
    // fails the registration with nothing written and nothing removed, so an earlier registration
    // that worked stays as it was.
    char typeLibPath[PATH_BUFFER];
    wchar_t widePath[MAX_PATH];
    TypeLibHolder loaded;
    HRESULT hr = E_FAIL;
    // The copy is checked against its buffer first; a path that does not fit leaves hr at E_FAIL.
    if (strlen(path) < sizeof typeLibPath) {
        strcpy(typeLibPath, path);
        if (replaceFileName(typeLibPath, sizeof typeLibPath, typeLibName)) {
            // REGKIND_NONE below loads the library only, so this check writes nothing; a wide path
            // longer than MAX_PATH makes the conversion fail.
            if (MultiByteToWideChar(CP_ACP, 0, typeLibPath, -1, widePath, MAX_PATH) == 0)
                hr = HRESULT_FROM_WIN32(GetLastError());
            else
                hr = LoadTypeLibEx(widePath, REGKIND_NONE, &loaded.typeLib);
        }
    }
    if (FAILED(hr)) {
        replaceFileName(path, size, typeLibName);
        logLine("Register type lib %s", typeLibName);
        addLogLine("ERROR");
        reportFailure();
        return static_cast<int>(hr);
    }

    logLine("OPEN \\HKEY_LOCAL_MACHINE\\%s", classesKey);
    // From here on every failure goes through failureEnd, which runs unregisterComponent to undo
    // what was written so far.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, classesKey, 0, KEY_WRITE, &classes) != ERROR_SUCCESS) {
        logLine("ERROR OPEN %s", classesKey);
        return failureEnd(result);
    }

    logLine("OPEN/CREATE ..\\%s", progId);
    if (createKey(classes, progId, &progKey) != ERROR_SUCCESS) {
        logLine("ERROR OPEN/CREATE ..\\%s)", progId);
        RegCloseKey(classes);
        return failureEnd(result);
    }
    logLine("SET DESCRIÇÃO =  %s", description);
    setText(progKey, nullptr, description);

    logLine("OPEN/CREATE ..\\%s", "CLSID");
    HKEY progClsid;
    // status carries whichever step failed, key creation or the value, so progKey is closed before
    // the single check below; with the key created but the value failing, the check still fails
    // the registration.
    LONG status = createKey(progKey, "CLSID", &progClsid);
    if (status == ERROR_SUCCESS) {
        formatGuid(guid, CLSID_Ravelink);
        status = setText(progClsid, nullptr, guid);
        RegCloseKey(progClsid);
        logLine("SET CLSID = %s", guid);
    } else {
        logLine("ERROR OPEN/CREATE ..\\%s", "CLSID");
    }
    RegCloseKey(progKey);
    if (status != ERROR_SUCCESS) {
        logLine("ERROR SET VALUE CLSID = %s", "CLSID");
        RegCloseKey(classes);
        return failureEnd(result);
    }

    logLine("OPEN \\HKEY_LOCAL_MACHINE\\%s\\%s", classesKey, "CLSID");
    if (RegOpenKeyExA(classes, "CLSID", 0, KEY_ALL_ACCESS, &clsidKey) != ERROR_SUCCESS) {
        addLogLine("ERROR OPEN \\Software\\Classes\\CLSID)");
        addLogLine("ERROR");
        RegCloseKey(classes);
        return failureEnd(result);
    }

    formatGuid(guid, CLSID_Ravelink);
    logLine("OPEN/CREATE ..\\%s)", guid);
    // result stays 1 unless every step in this nested chain succeeds, down to the ProgID value; a
    // failed key creation only logs and falls through to the shared check after clsidKey is
    // closed.
    if (createKey(clsidKey, guid, &classKey) != ERROR_SUCCESS) {
        logLine("ERROR OPEN/CREATE ..\\%s)", guid);
    } else {
        setText(classKey, nullptr, description);
        logLine("OPEN/CREATE ..\\%s)", "InprocServer32");
        if (createKey(classKey, "InprocServer32", &inproc) != ERROR_SUCCESS) {
            logLine("ERROR OPEN/CREATE ..\\%s\\%s)", guid, "InprocServer32");
            RegCloseKey(classKey);
        } else {
            // Preset to a failure so that when the default path value cannot be written, the
            // ProgID step below is skipped: ERROR_SUCCESS is 0.
            status = 1;
            logLine("SET PATH ..\\%s = %s", "InprocServer32", path);
            if (setText(inproc, nullptr, path) != ERROR_SUCCESS) {
                addLogLine("ERROR SET PATH");
            } else {
                status = setText(inproc, "ThreadingModel", "both");
                logLine("SET THREAD MODEL %s = %s", "ThreadingModel", "both");
            }
            RegCloseKey(inproc);

            logLine("OPEN/CREATE KEY ..\\%s", "ProgID");
            // Short-circuit: the ProgID key is not created when the path or threading model value
            // failed.
            if (status != ERROR_SUCCESS || createKey(classKey, "ProgID", &progIdKey) != ERROR_SUCCESS) {
                addLogLine("ERROR CREATE");
            } else {
                status = setText(progIdKey, nullptr, progId);
                RegCloseKey(progIdKey);
                logLine("SET ..\\%s = %s", "ProgID", progId);
                if (status == ERROR_SUCCESS) result = 0;
            }
            RegCloseKey(classKey);
        }
    }
    RegCloseKey(clsidKey);
    if (result != 0) {
        addLogLine("ERROR");
        RegCloseKey(classes);
        return failureEnd(result);
    }

    // The type library loaded at the start; the caller's buffer now names it.
    replaceFileName(path, size, typeLibName);
    logLine("Register type lib %s", typeLibName);
    // widePath still holds the type library's path converted at the start, and the library object
    // is the one loaded there.
    hr = RegisterTypeLib(loaded.typeLib, widePath, nullptr);
    result = FAILED(hr) ? static_cast<int>(hr) : 0;

    // The maker's library's result only shows a box; it does not change result, so registration
    // can still succeed.
    if (ocxRegisterServer() != 0) showBox("ERRO", "ERRO na instalação DllRegisterServer", MB_TOPMOST);

    // A type library that failed to register also removes the class keys written above, through
    // failureEnd.
    if (result != 0) {
        addLogLine("ERROR");
        RegCloseKey(classes);
        return failureEnd(result);
    }

    char text[256];
    wsprintfA(text, "REGISTRADO %s COM SUCESSO COMO UM   <C O M>  COMPONENTE.", libraryName);
    addLogLine(text);
    showBox(text, registrarCaption, MB_TOPMOST);
    RegCloseKey(classes);
    return 0;
}

// Runs the maker's unregister entry point first, then deletes the keys registerComponent wrote and
// unregisters the type library. Returns 1 when Software\Classes or the ProgID key cannot be
// opened, otherwise 0 even if the class keys were absent.
int unregisterComponent()
{
    ocxUnregisterServer();

    addLogLine("ZERANDO REGISTRO...");
    char guid[40];
    formatGuid(guid, CLSID_Ravelink);

    HKEY classes;
    // When Classes cannot be opened, the function returns 1 at once, skipping the type library
    // removal at the end, though the completion line is still logged.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, classesKey, 0, KEY_WRITE, &classes) != ERROR_SUCCESS) {
        addLogLine("ZERAMENTO COMPLETADO!");
        return 1;
    }

    int result = 1;
    HKEY progKey;
    if (RegOpenKeyExA(classes, progId, 0, KEY_ALL_ACCESS, &progKey) == ERROR_SUCCESS) {
        logLine("DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\%s", progId, "CLSID");
        // RegDeleteKeyA removes only keys with no subkeys, so each child is deleted before its
        // parent: CLSID before the ProgID key, InprocServer32 and ProgID before the GUID key.
        RegDeleteKeyA(progKey, "CLSID");
        RegCloseKey(progKey);

        logLine("DELETANDO %s", progId);
        RegDeleteKeyA(classes, progId);

        HKEY clsidKey, classKey;
        if (RegOpenKeyExA(classes, "CLSID", 0, KEY_ALL_ACCESS, &clsidKey) == ERROR_SUCCESS) {
            if (RegOpenKeyExA(clsidKey, guid, 0, KEY_ALL_ACCESS, &classKey) == ERROR_SUCCESS) {
                logLine("DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\%s\\%s", "CLSID", guid,
                        "InprocServer32");
                RegDeleteKeyA(classKey, "InprocServer32");
                logLine("DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\%s\\%s", "CLSID", guid, "ProgID");
                RegDeleteKeyA(classKey, "ProgID");
                RegCloseKey(classKey);
                logLine("DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\%s", "CLSID", guid);
                RegDeleteKeyA(clsidKey, guid);
            }
            RegCloseKey(clsidKey);
        }
        result = 0;
    }
    RegCloseKey(classes);
    if (result == 0) addLogLine("DELETANDO type library");

    // Version 1.0, locale 0, for each platform kind in turn; results are ignored, so a kind that
    // was never registered does not stop the other.
    for (SYSKIND kind : typeLibSysKinds) UnRegisterTypeLib(LIBID_Ravelink, 1, 0, 0, kind);

    addLogLine("ZERAMENTO COMPLETADO!");
    return result;
}
