// The maker's library REGRAVELINK2.OCX. The maker ships it as a 32-bit library, which this 64-bit
// program cannot load: such a library passes the start check when its export table names both
// entry points, and each call then runs the system's 32-bit regsvr32.exe on it, whose exit code
// stands for the call's result. A 64-bit library is loaded and called directly.
#include "registrar.h"

#include <stddef.h>
#include <string.h>

ServerEntry ocxRegisterServer;
ServerEntry ocxUnregisterServer;

static HMODULE ocxModule;
static wchar_t ocxPath[MAX_PATH];  // the 32-bit library's full path

// A file mapped for reading; at() gives its bytes from offset on when count of them lie inside it.
struct FileView {
    const BYTE* data;
    size_t size;

    const void* at(size_t offset, size_t count) const
    {
        if (offset > size || count > size - offset) return nullptr;
        return data + offset;
    }
};

// The file offset of a relative virtual address of the image, or 0 when no section holds it.
static size_t fileOffset(const FileView& file, const IMAGE_SECTION_HEADER* sections, unsigned count, DWORD rva)
{
    for (unsigned k = 0; k < count; ++k) {
        const IMAGE_SECTION_HEADER& s = sections[k];
        DWORD extent = s.Misc.VirtualSize > s.SizeOfRawData ? s.Misc.VirtualSize : s.SizeOfRawData;
        if (rva < s.VirtualAddress || rva - s.VirtualAddress >= extent) continue;
        DWORD inside = rva - s.VirtualAddress;
        if (inside >= s.SizeOfRawData) return 0;
        return static_cast<size_t>(s.PointerToRawData) + inside;
    }
    return 0;
}

// Whether the NUL-terminated text at offset equals name.
static bool textAt(const FileView& file, size_t offset, const char* name)
{
    size_t length = strlen(name) + 1;
    const void* text = file.at(offset, length);
    return text && memcmp(text, name, length) == 0;
}

// Reads a 32-bit (i386) library's export names from the file's bytes without loading it. False when
// the file is no such library.
bool read32BitExports(const BYTE* data, size_t size, bool* hasRegister, bool* hasUnregister)
{
    *hasRegister = *hasUnregister = false;
    const FileView file = {data, size};
    const IMAGE_DOS_HEADER* dos = static_cast<const IMAGE_DOS_HEADER*>(file.at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return false;
    size_t ntOffset = static_cast<size_t>(dos->e_lfanew);
    const IMAGE_NT_HEADERS32* nt = static_cast<const IMAGE_NT_HEADERS32*>(
        file.at(ntOffset, offsetof(IMAGE_NT_HEADERS32, OptionalHeader)));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE || nt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386) return false;

    size_t optionalOffset = ntOffset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
    size_t optionalSize = nt->FileHeader.SizeOfOptionalHeader;
    const size_t exportEntryEnd = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + sizeof(IMAGE_DATA_DIRECTORY);
    const IMAGE_OPTIONAL_HEADER32* optional =
        static_cast<const IMAGE_OPTIONAL_HEADER32*>(file.at(optionalOffset, exportEntryEnd));
    if (!optional || optionalSize < exportEntryEnd || optional->Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return false;

    unsigned sectionCount = nt->FileHeader.NumberOfSections;
    const IMAGE_SECTION_HEADER* sections = static_cast<const IMAGE_SECTION_HEADER*>(
        file.at(optionalOffset + optionalSize, sectionCount * sizeof(IMAGE_SECTION_HEADER)));
    if (!sections) return false;

    // A library without an export table exports nothing: it is still a 32-bit library.
    if (optional->NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return true;
    const IMAGE_DATA_DIRECTORY& entry = optional->DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size == 0) return true;
    size_t exportOffset = fileOffset(file, sections, sectionCount, entry.VirtualAddress);
    const IMAGE_EXPORT_DIRECTORY* exports =
        static_cast<const IMAGE_EXPORT_DIRECTORY*>(file.at(exportOffset, sizeof(IMAGE_EXPORT_DIRECTORY)));
    if (!exportOffset || !exports) return true;

    size_t namesOffset = fileOffset(file, sections, sectionCount, exports->AddressOfNames);
    const DWORD* names = static_cast<const DWORD*>(file.at(namesOffset, exports->NumberOfNames * sizeof(DWORD)));
    if (!namesOffset || !names) return true;
    for (DWORD k = 0; k < exports->NumberOfNames; ++k) {
        size_t nameOffset = fileOffset(file, sections, sectionCount, names[k]);
        if (!nameOffset) continue;
        if (textAt(file, nameOffset, "DllRegisterServer")) *hasRegister = true;
        if (textAt(file, nameOffset, "DllUnregisterServer")) *hasUnregister = true;
    }
    return true;
}

// Maps the file at path and reads it as a 32-bit library.
static bool readLibraryFile(const wchar_t* path, bool* hasRegister, bool* hasUnregister)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool result = false;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping) {
            const BYTE* view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
            if (view) {
                result = read32BitExports(view, static_cast<size_t>(size.QuadPart), hasRegister, hasUnregister);
                UnmapViewOfFile(view);
            }
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
    return result;
}

// Runs "<32-bit system folder>\regsvr32.exe" with options and the library's full path, and waits for
// it: its exit code is the result (0 success).
static HRESULT run32BitServer(const wchar_t* options)
{
    wchar_t program[MAX_PATH];
    UINT length = GetSystemWow64DirectoryW(program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    static const wchar_t serverName[] = L"\\regsvr32.exe";
    if (length + wcslen(serverName) >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    wcscat(program, serverName);

    // "program" options "library": neither path can hold a double quote.
    wchar_t commandLine[3 * MAX_PATH];
    size_t needed = wcslen(program) + wcslen(options) + wcslen(ocxPath) + 7;
    if (needed > sizeof commandLine / sizeof commandLine[0]) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    wcscpy(commandLine, L"\"");
    wcscat(commandLine, program);
    wcscat(commandLine, L"\" ");
    wcscat(commandLine, options);
    wcscat(commandLine, L" \"");
    wcscat(commandLine, ocxPath);
    wcscat(commandLine, L"\"");

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(process.hThread);
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.hProcess, &exitCode))
        exitCode = 1;
    CloseHandle(process.hProcess);
    return exitCode == 0 ? S_OK : static_cast<HRESULT>(exitCode);
}

static HRESULT WINAPI register32BitServer(void)
{
    return run32BitServer(L"/s");
}

static HRESULT WINAPI unregister32BitServer(void)
{
    return run32BitServer(L"/u /s");
}

static ServerEntry entryPoint(const char* name)
{
    return reinterpret_cast<ServerEntry>(reinterpret_cast<void*>(GetProcAddress(ocxModule, name)));
}

OcxBinding bindOcx(const char* name)
{
    ocxModule = LoadLibraryA(name);
    if (ocxModule) {
        ocxRegisterServer = entryPoint("DllRegisterServer");
        ocxUnregisterServer = entryPoint("DllUnregisterServer");
        if (ocxRegisterServer && ocxUnregisterServer) return OCX_BOUND;
        OcxBinding missing = ocxRegisterServer ? OCX_NO_UNREGISTER : OCX_NO_REGISTER;
        releaseOcx();
        return missing;
    }

    // Not loadable here: a 32-bit library, found where the system's search finds libraries.
    wchar_t wideName[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, MAX_PATH)) return OCX_MISSING;
    DWORD length = SearchPathW(nullptr, wideName, nullptr, MAX_PATH, ocxPath, nullptr);
    bool hasRegister, hasUnregister;
    if (length == 0 || length >= MAX_PATH || !readLibraryFile(ocxPath, &hasRegister, &hasUnregister)) {
        ocxPath[0] = L'\0';
        return OCX_MISSING;
    }
    if (!hasRegister) return OCX_NO_REGISTER;
    if (!hasUnregister) return OCX_NO_UNREGISTER;
    ocxRegisterServer = register32BitServer;
    ocxUnregisterServer = unregister32BitServer;
    return OCX_BOUND;
}

void releaseOcx()
{
    if (ocxModule) FreeLibrary(ocxModule);
    ocxModule = nullptr;
    ocxRegisterServer = ocxUnregisterServer = nullptr;
}
