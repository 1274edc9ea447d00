// The registrar's reader of 32-bit libraries (read32BitExports, registrar/ocx.cpp) over a small i386
// library made here: whole, cut short, and with counts and addresses that point past its end; and
// over the built 32-bit stand-ins of REGRAVELINK2.OCX.
//
// The reader gets the bytes as they end right before a page that cannot be read, as a mapped file
// whose size is a multiple of the page size would: a read of even one byte past the end faults, and
// the program ends with exit code 3, which ctest counts as a failure. A malformed file must give a
// clean answer.
#include "registrar.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A fault that nothing handles ends the program here, with a message and exit code 3. Left to Wine,
// a program that dies of a fault sometimes ends with exit code 0, which ctest would count as a pass.
LONG WINAPI endOnFault(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    fprintf(stderr, "\nFATAL: exception 0x%08lx at %p", static_cast<unsigned long>(record->ExceptionCode),
            record->ExceptionAddress);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
        fprintf(stderr, ", access to %p: a read past the end of the bytes?",
                reinterpret_cast<void*>(record->ExceptionInformation[1]));
    fprintf(stderr, "\n");
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Installed as the program starts, before any case runs.
const LPTOP_LEVEL_EXCEPTION_FILTER earlierFilter = SetUnhandledExceptionFilter(endOnFault);

// The reader's answer: whether the bytes are a 32-bit library, and which of the two names it exports.
struct Answer {
    bool library;
    bool hasRegister;
    bool hasUnregister;
};

bool operator==(const Answer& a, const Answer& b)
{
    return a.library == b.library && a.hasRegister == b.hasRegister && a.hasUnregister == b.hasUnregister;
}

void PrintTo(const Answer& a, std::ostream* os)
{
    *os << (a.library ? "library" : "no library") << (a.hasRegister ? ", DllRegisterServer" : "")
        << (a.hasUnregister ? ", DllUnregisterServer" : "");
}

const Answer FOUND = {true, true, true};
const Answer NO_LIBRARY = {false, false, false};
const Answer NO_NAMES = {true, false, false};  // a library that exports neither name
const Answer ONLY_REGISTER = {true, true, false};
const Answer ONLY_UNREGISTER = {true, false, true};

// Bytes that end right before a page that cannot be read. The pages that hold them are read-only,
// like a file mapped for reading.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<BYTE>& bytes) : size_(bytes.size())
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        const size_t dataPages = (size_ + page - 1) / page;
        base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, (dataPages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!base_) return;
        BYTE* guard = base_ + dataPages * page;
        data_ = guard - size_;
        if (size_) memcpy(data_, bytes.data(), size_);
        DWORD old;
        if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old)) return;
        if (dataPages && !VirtualProtect(base_, dataPages * page, PAGE_READONLY, &old)) return;
        MEMORY_BASIC_INFORMATION after;
        guarded_ = VirtualQuery(data_ + size_, &after, sizeof after) == sizeof after && after.Protect == PAGE_NOACCESS;
    }
    ~GuardedBytes()
    {
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // Whether the byte after the last one cannot be read.
    bool guarded() const { return guarded_; }

    Answer read() const
    {
        Answer answer;
        answer.library = read32BitExports(data_, size_, &answer.hasRegister, &answer.hasUnregister);
        return answer;
    }

private:
    BYTE* base_ = nullptr;
    BYTE* data_ = nullptr;
    size_t size_;
    bool guarded_ = false;
};

// A small i386 library that exports DllRegisterServer and DllUnregisterServer. One section holds
// the export directory, its three arrays and its texts, and its data ends the file:
//   0x000 DOS header, 0x040 NT headers, 0x058 optional header, 0x138 section table,
//   0x160 the section's data (RVA 0x1000): export directory, functions, names, ordinals,
//         "REGRAVELINK2.OCX", "DllRegisterServer", "DllUnregisterServer" (the file's last byte is
//         this name's NUL).
// The offsets below are file offsets.
struct Image {
    std::vector<BYTE> bytes;
    size_t ntHeaders, optionalHeader, sectionTable, sectionData;
    size_t exportDirectory, namesArray, registerName, unregisterName;
    static const DWORD sectionRva = 0x1000;

    IMAGE_DOS_HEADER& dos() { return *reinterpret_cast<IMAGE_DOS_HEADER*>(&bytes[0]); }
    IMAGE_NT_HEADERS32& nt() { return *reinterpret_cast<IMAGE_NT_HEADERS32*>(&bytes[ntHeaders]); }
    IMAGE_DATA_DIRECTORY& exportEntry() { return nt().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT]; }
    IMAGE_SECTION_HEADER& section() { return *reinterpret_cast<IMAGE_SECTION_HEADER*>(&bytes[sectionTable]); }
    IMAGE_EXPORT_DIRECTORY& exports() { return *reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(&bytes[exportDirectory]); }
    DWORD* names() { return reinterpret_cast<DWORD*>(&bytes[namesArray]); }

    // The RVA at which the section maps the file offset (the end of the file included).
    DWORD rva(size_t offset) const { return static_cast<DWORD>(sectionRva + (offset - sectionData)); }
    // The RVA of the byte after the file's last one.
    DWORD endRva() const { return rva(bytes.size()); }
    // The section claims far more raw data than the file holds.
    void growSection() { section().SizeOfRawData = section().Misc.VirtualSize = 0x100000; }
};

Image makeImage()
{
    static const char libraryText[] = "REGRAVELINK2.OCX";
    static const char registerText[] = "DllRegisterServer";
    static const char unregisterText[] = "DllUnregisterServer";

    Image m;
    m.ntHeaders = sizeof(IMAGE_DOS_HEADER);
    m.optionalHeader = m.ntHeaders + offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
    m.sectionTable = m.optionalHeader + sizeof(IMAGE_OPTIONAL_HEADER32);
    m.sectionData = m.sectionTable + sizeof(IMAGE_SECTION_HEADER);
    m.exportDirectory = m.sectionData;
    const size_t functions = m.exportDirectory + sizeof(IMAGE_EXPORT_DIRECTORY);
    m.namesArray = functions + 2 * sizeof(DWORD);
    const size_t ordinals = m.namesArray + 2 * sizeof(DWORD);
    const size_t libraryName = ordinals + 2 * sizeof(WORD);
    m.registerName = libraryName + sizeof libraryText;
    m.unregisterName = m.registerName + sizeof registerText;
    const size_t end = m.unregisterName + sizeof unregisterText;
    m.bytes.assign(end, 0);

    m.dos().e_magic = IMAGE_DOS_SIGNATURE;
    m.dos().e_lfanew = static_cast<LONG>(m.ntHeaders);

    IMAGE_NT_HEADERS32& nt = m.nt();
    nt.Signature = IMAGE_NT_SIGNATURE;
    nt.FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    nt.FileHeader.NumberOfSections = 1;
    nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    nt.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DLL;
    IMAGE_OPTIONAL_HEADER32& optional = nt.OptionalHeader;
    optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    optional.ImageBase = 0x10000000;
    optional.SectionAlignment = 0x1000;
    optional.FileAlignment = 0x200;
    optional.SizeOfImage = 0x2000;
    optional.SizeOfHeaders = static_cast<DWORD>(m.sectionData);
    optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    m.exportEntry().VirtualAddress = Image::sectionRva;
    m.exportEntry().Size = static_cast<DWORD>(end - m.exportDirectory);

    IMAGE_SECTION_HEADER& section = m.section();
    memcpy(section.Name, ".edata", 6);
    section.Misc.VirtualSize = static_cast<DWORD>(end - m.sectionData);
    section.VirtualAddress = Image::sectionRva;
    section.SizeOfRawData = static_cast<DWORD>(end - m.sectionData);
    section.PointerToRawData = static_cast<DWORD>(m.sectionData);
    section.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;

    IMAGE_EXPORT_DIRECTORY& exports = m.exports();
    exports.Name = m.rva(libraryName);
    exports.Base = 1;
    exports.NumberOfFunctions = 2;
    exports.NumberOfNames = 2;
    exports.AddressOfFunctions = m.rva(functions);
    exports.AddressOfNames = m.rva(m.namesArray);
    exports.AddressOfNameOrdinals = m.rva(ordinals);
    const DWORD functionRvas[2] = {0x1800, 0x1810};  // code the reader never looks at
    memcpy(&m.bytes[functions], functionRvas, sizeof functionRvas);
    m.names()[0] = m.rva(m.registerName);  // in the order of the names, as the format wants
    m.names()[1] = m.rva(m.unregisterName);
    const WORD ordinalIndexes[2] = {0, 1};
    memcpy(&m.bytes[ordinals], ordinalIndexes, sizeof ordinalIndexes);
    memcpy(&m.bytes[libraryName], libraryText, sizeof libraryText);
    memcpy(&m.bytes[m.registerName], registerText, sizeof registerText);
    memcpy(&m.bytes[m.unregisterName], unregisterText, sizeof unregisterText);
    return m;
}

Answer readGuarded(const std::vector<BYTE>& bytes)
{
    GuardedBytes file(bytes);
    EXPECT_TRUE(file.guarded()) << "the page after the bytes is not unreadable";
    return file.read();
}

// One row: the library made above, changed by edit, and the answer expected. Each row has a name of
// its own, which PrintTo prints: ctest names the rows by it. A comment "past:" says which read would
// go past the end if the reader trusted the file.
struct ReaderCase {
    const char* name;
    void (*edit)(Image&);
    Answer expected;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

const ReaderCase readerCases[] = {
    {"valid_library", [](Image&) {}, FOUND},

    // Cut short.
    {"empty_file", [](Image& m) { m.bytes.clear(); }, NO_LIBRARY},  // past: e_magic
    {"cut_in_dos_header", [](Image& m) { m.bytes.resize(offsetof(IMAGE_DOS_HEADER, e_lfanew) + 2); },
     NO_LIBRARY},  // past: e_lfanew
    {"cut_in_nt_headers",
     [](Image& m) { m.bytes.resize(m.ntHeaders + offsetof(IMAGE_NT_HEADERS32, FileHeader.SizeOfOptionalHeader)); },
     NO_LIBRARY},  // past: SizeOfOptionalHeader
    {"cut_in_optional_header",
     [](Image& m) { m.bytes.resize(m.optionalHeader + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory)); },
     NO_LIBRARY},
    {"cut_in_section_table",
     [](Image& m) { m.bytes.resize(m.sectionTable + offsetof(IMAGE_SECTION_HEADER, PointerToRawData)); },
     NO_LIBRARY},  // past: the section's PointerToRawData
    {"cut_in_export_directory",
     [](Image& m) { m.bytes.resize(m.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames)); },
     NO_NAMES},  // past: AddressOfNames
    {"cut_in_names_array", [](Image& m) { m.bytes.resize(m.namesArray + sizeof(DWORD)); },
     NO_NAMES},  // past: the second name's RVA
    {"cut_in_export_name", [](Image& m) { m.bytes.resize(m.unregisterName + strlen("DllUnreg")); },
     ONLY_REGISTER},  // past: "DllUnreg" compared with "DllUnregisterServer"
    {"name_without_nul_at_end", [](Image& m) { m.bytes.pop_back(); },
     ONLY_REGISTER},  // past: the NUL after "DllUnregisterServer"

    // Counts and addresses that reach past the end.
    {"e_lfanew_at_end", [](Image& m) { m.dos().e_lfanew = static_cast<LONG>(m.bytes.size()); },
     NO_LIBRARY},  // past: the NT signature
    {"e_lfanew_far_past_end", [](Image& m) { m.dos().e_lfanew = 0x7FFFFFF0; }, NO_LIBRARY},
    {"e_lfanew_negative", [](Image& m) { m.dos().e_lfanew = -4; }, NO_LIBRARY},
    {"section_count_huge", [](Image& m) { m.nt().FileHeader.NumberOfSections = 0xFFFF; },
     NO_LIBRARY},  // a section table longer than the file
    {"section_data_at_end", [](Image& m) { m.section().PointerToRawData = static_cast<DWORD>(m.bytes.size()); },
     NO_NAMES},  // past: the export directory
    {"section_data_runs_past_end",
     [](Image& m) { m.section().PointerToRawData = static_cast<DWORD>(m.bytes.size() - 16); },
     NO_NAMES},  // past: AddressOfNames
    {"section_data_far_past_end", [](Image& m) { m.section().PointerToRawData = 0x7FFFFFF0; }, NO_NAMES},
    // Every byte the reader needs is still inside the file.
    {"section_raw_size_past_end", [](Image& m) { m.growSection(); }, FOUND},
    {"export_directory_at_end",
     [](Image& m) {
         m.growSection();
         m.exportEntry().VirtualAddress = m.endRva();
     },
     NO_NAMES},  // past: the export directory
    {"export_directory_runs_past_end", [](Image& m) { m.exportEntry().VirtualAddress = m.endRva() - 16; },
     NO_NAMES},  // past: AddressOfNames
    {"export_directory_in_no_section", [](Image& m) { m.exportEntry().VirtualAddress = 0x100000; }, NO_NAMES},
    {"name_count_huge", [](Image& m) { m.exports().NumberOfNames = 0xFFFFFFFF; },
     NO_NAMES},  // past: the names array
    {"names_array_runs_past_end", [](Image& m) { m.exports().AddressOfNames = m.endRva() - sizeof(DWORD); },
     NO_NAMES},  // past: the second name's RVA
    {"names_array_in_no_section", [](Image& m) { m.exports().AddressOfNames = 0x100000; }, NO_NAMES},
    {"name_rva_at_end",
     [](Image& m) {
         m.growSection();
         m.names()[1] = m.endRva();
     },
     ONLY_REGISTER},  // past: the second name
    {"name_rvas_in_no_section", [](Image& m) { m.names()[0] = m.names()[1] = 0x100000; }, NO_NAMES},
};

class OcxReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(OcxReader, AnswersWithoutReadingPastTheEnd)
{
    const ReaderCase& c = GetParam();
    Image image = makeImage();
    c.edit(image);
    SCOPED_TRACE("file of " + std::to_string(image.bytes.size()) + " bytes");
    EXPECT_EQ(readGuarded(image.bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OcxReader, ::testing::ValuesIn(readerCases));

// The library cut after each of its bytes: never both names (the last name's NUL is the last byte),
// never a read past the end.
TEST(OcxReaderCuts, NoCutFindsBothNames)
{
    const std::vector<BYTE> whole = makeImage().bytes;
    for (size_t length = 0; length < whole.size(); ++length) {
        const Answer answer = readGuarded(std::vector<BYTE>(whole.begin(), whole.begin() + length));
        EXPECT_FALSE(answer.hasRegister && answer.hasUnregister) << "cut to " << length << " bytes";
    }
}

// The 32-bit stand-ins of REGRAVELINK2.OCX that the build makes with the i686 linker, each read whole
// from bin/standins/<folder>, and the 64-bit stand-in, which is no 32-bit library.
struct StandinCase {
    const char* folder;
    Answer expected;
};

void PrintTo(const StandinCase& c, std::ostream* os) { *os << c.folder; }

std::vector<BYTE> readStandin(const char* folder)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string file(path, length < MAX_PATH ? length : 0);
    file = file.substr(0, file.find_last_of('\\') + 1) + "standins\\" + folder + "\\REGRAVELINK2.OCX";
    std::vector<BYTE> bytes;
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    DWORD got = 0;
    if (GetFileSizeEx(handle, &size) && size.QuadPart > 0 && size.QuadPart < 0x10000000) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        if (!ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
            bytes.clear();
    }
    CloseHandle(handle);
    return bytes;
}

class OcxReaderStandin : public ::testing::TestWithParam<StandinCase> {};

TEST_P(OcxReaderStandin, ReadsTheBuiltLibrary)
{
    const StandinCase& c = GetParam();
    const std::vector<BYTE> bytes = readStandin(c.folder);
    ASSERT_FALSE(bytes.empty()) << "cannot read the stand-in in bin/standins/" << c.folder;
    EXPECT_EQ(readGuarded(bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OcxReaderStandin,
                         ::testing::Values(StandinCase{"regocx32", FOUND},
                                           StandinCase{"regocx32-no-register", ONLY_UNREGISTER},
                                           StandinCase{"regocx32-no-unregister", ONLY_REGISTER},
                                           StandinCase{"regocx", NO_LIBRARY}));

}  // namespace
