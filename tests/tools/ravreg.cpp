// Test-side registration of "Ravelink.dll.object": the registry entries of the automation class under
// HKLM\Software\Classes and the type library beside the library.
//   ravreg <path of Ravelink.dll>     register
//   ravreg /u                         remove
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "ravelink_ids.h"

// Registers or removes a COM class under HKLM. main formats CLSID_Ravelink as text with guidText,
// then either deletes the ProgID and CLSID trees and the type library entry, or writes six
// registry values through setValue in a fixed order and registers the type library that sits in
// the DLL's folder.
static const char description[] = "Ravelink comunica com o SAT VARMO";

// Yields the braced uppercase form, 38 characters plus the terminator, which fits the 40-byte
// buffer.
static std::string guidText(REFGUID g)
{
    char buffer[40];
    snprintf(buffer, sizeof buffer, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
             g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

// Creates the key if absent; a null name writes the key's default value, and the size includes the
// terminating null.
static bool setValue(const std::string& key, const char* name, const std::string& value)
{
    HKEY h;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ravreg <path of Ravelink.dll> | /u\n");
        return 2;
    }
    const std::string clsid = guidText(CLSID_Ravelink);
    const std::string classes = "Software\\Classes\\";

    if (strcmp(argv[1], "/u") == 0) {
        // Results are ignored, so removal returns 0 even when nothing was registered.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (classes + RAVELINK_PROGID).c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (classes + "CLSID\\" + clsid).c_str());
        // Only version 1.0, locale 0, 64-bit entries are removed.
        UnRegisterTypeLib(LIBID_Ravelink, 1, 0, 0, SYS_WIN64);
        return 0;
    }

    char full[MAX_PATH];
    // A relative argument is resolved against the current directory, so InprocServer32 gets an
    // absolute path; 0 means failure.
    if (!GetFullPathNameA(argv[1], MAX_PATH, full, nullptr)) return 1;
    std::string dll = full;
    // The chain stops at the first failed write, leaving earlier entries in place.
    bool ok = setValue(classes + RAVELINK_PROGID, nullptr, description)
              && setValue(classes + RAVELINK_PROGID + "\\CLSID", nullptr, clsid)
              && setValue(classes + "CLSID\\" + clsid, nullptr, description)
              && setValue(classes + "CLSID\\" + clsid + "\\InprocServer32", nullptr, dll)
              && setValue(classes + "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel", "both")
              && setValue(classes + "CLSID\\" + clsid + "\\ProgID", nullptr, RAVELINK_PROGID);
    if (!ok) {
        fprintf(stderr, "ravreg: registry entries not written\n");
        return 1;
    }

    std::string tlb = dll.substr(0, dll.find_last_of('\\') + 1) + "Ravelink.tlb";
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, tlb.c_str(), -1, wide, MAX_PATH);
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(wide, &lib);
    if (SUCCEEDED(hr)) {
        hr = RegisterTypeLib(lib, wide, nullptr);
        lib->Release();
    }
    // hr holds the failure of whichever call ran last, LoadTypeLib or RegisterTypeLib.
    if (FAILED(hr)) {
        fprintf(stderr, "ravreg: type library %s not registered (0x%08lX)\n", tlb.c_str(), static_cast<unsigned long>(hr));
        return 1;
    }
    printf("registered %s\n", dll.c_str());
    return 0;
}
