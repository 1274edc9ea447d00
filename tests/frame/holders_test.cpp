// The library holders as a host process sees them: the PATH extension that every load of the
// library makes (and its limits), the folder that the holders keep, and the release of the SAT and
// printer libraries when the automation library is unloaded. Each case loads a copy of
// Ravelink.dll by path from a folder of its own; the call log is compared byte for byte with its
// time stamps normalised. Every case runs in a process of its own.
#include <gtest/gtest.h>

#include <string>

#include "ravelink_ids.h"
#include "testsupport.h"

namespace {

using testsupport::normalizeCallLog;
using testsupport::readFile;

const char kLog[] = "c:\\VARMO\\Ravelink.LOG.TXT";
const char kPelmoSettings[] = "c:\\VARMO\\pelmo-standin.ini";
const size_t kPathLimit = 9999;  // characters that the library reads PATH into

typedef HRESULT(STDAPICALLTYPE* DllGetClassObject_t)(REFCLSID, REFIID, void**);

std::string programFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of('\\') + 1);
}

std::string envPath()
{
    static char buffer[32768];
    DWORD n = GetEnvironmentVariableA("PATH", buffer, sizeof buffer);
    return n && n < sizeof buffer ? std::string(buffer) : std::string();
}

std::string rec(const std::string& text)
{
    return "<T> == " + text + "\r\n";
}

const std::string kBanner = rec(
    "<<< Vamos atualizar a vari\xE1vel de ambiente \"PATH\" para carregar todas as DLLs >>>\r\n"
    "<<< a partir da path onde se localiza Ravelink.dll. >>>");
const std::string kAttach = rec("COM: ======== SAT ========") + rec("COM: chamada para ativar DLL - DLL_PROCESS_ATTACH") +
                            rec("COM: Ravelink.DLL  Vers\xE3o: 2,1,0,0");

// A PATH value of exactly `length` characters that still leads to the system folders.
std::string pathOfLength(size_t length)
{
    std::string value = "C:\\windows\\system32;C:\\windows;C:\\";
    value.append(length - value.size(), 'p');
    return value;
}

class FrameHolders : public ::testing::Test {
protected:
    std::string folder;  // the copy's folder, without its final backslash
    HMODULE module = nullptr;
    IRavelink* object = nullptr;

    void SetUp() override
    {
        folder = programFolder() + "holders-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(folder.c_str(), nullptr);
        // An empty current folder, so that "CONVERSOR.INI" is looked for beside the library only.
        CreateDirectoryA((folder + "\\cwd").c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryA((folder + "\\cwd").c_str()));
        ASSERT_TRUE(testsupport::writeFile(folder + "\\CONVERSOR.INI", "[Pelmo]\r\nONDE=ao lado da biblioteca\r\n"));
        CreateDirectoryA("c:\\varmo", nullptr);
        DeleteFileA(kLog);
    }

    void TearDown() override
    {
        if (object) object->Release();
        if (module) FreeLibrary(module);
        SetCurrentDirectoryA(programFolder().c_str());
        for (const char* name : {"Ravelink.dll", "Ravelink-copia.dll", "Dravlib.dll", "Pelmo.DLL", "CONVERSOR.INI"})
            DeleteFileA((folder + "\\" + name).c_str());
        RemoveDirectoryA((folder + "\\cwd").c_str());
        RemoveDirectoryA(folder.c_str());
    }

    void copyIn(const std::string& from, const char* name)
    {
        ASSERT_TRUE(CopyFileA(from.c_str(), (folder + "\\" + name).c_str(), FALSE)) << from << ": " << GetLastError();
    }

    // Loads the copy named `name` and creates its object through the class factory.
    void load(const char* name)
    {
        module = LoadLibraryA((folder + "\\" + name).c_str());
        ASSERT_NE(nullptr, module) << GetLastError();
        auto getClassObject = reinterpret_cast<DllGetClassObject_t>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        ASSERT_NE(nullptr, getClassObject);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(S_OK, getClassObject(CLSID_Ravelink, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_Ravelink, reinterpret_cast<void**>(&object)));
        factory->Release();
    }

    void unload()
    {
        object->Release();
        object = nullptr;
        ASSERT_TRUE(FreeLibrary(module));
        module = nullptr;
    }

    // The records from the start of the log up to the automation attach, which follows the holders.
    std::string recordsBeforeTheObject()
    {
        const std::string log = normalizeCallLog(readFile(kLog));
        const size_t attach = log.find(kAttach);
        return attach == std::string::npos ? log : log.substr(0, attach + kAttach.size());
    }

    // The printer holder's folder as the converter settings see it: the key of the CONVERSOR.INI
    // beside the library is found only when the holder knows the library's folder.
    std::string keyBesideTheLibrary()
    {
        BSTR key = SysAllocString(L"ONDE");
        BSTR value = nullptr;
        EXPECT_EQ(S_OK, object->GetChavesConversorINI_Pelmo(key, &value));
        std::string text = value ? testsupport::narrow(std::wstring(value, SysStringLen(value))) : "?";
        SysFreeString(key);
        SysFreeString(value);
        return text;
    }
};

TEST_F(FrameHolders, PathLimitsAtTheLoad)
{
    copyIn(programFolder() + "Ravelink.dll", "Ravelink.dll");
    const std::string extra = ";" + folder;
    const struct {
        const char* name;
        size_t length;        // of PATH before the load
        int extensions;       // holders that extend PATH
        int readBacks;        // extensions read back
        bool folderKnown;     // the printer holder got the library's folder
    } cases[] = {
        // Both extensions fit: the usual load.
        {"both fit", kPathLimit - 1 - 2 * extra.size(), 2, 2, true},
        // The second extension no longer fits: it is made, but not read back; that holder's folder is empty.
        {"second too long", kPathLimit - 1 - extra.size(), 2, 1, false},
        // The first extension no longer fits: the second holder finds PATH unreadable and leaves it.
        {"first too long", kPathLimit - 1, 1, 0, false},
        // Too long from the start: nothing is read, written or logged.
        {"9999 characters", kPathLimit, 0, 0, false},
        {"longer still", kPathLimit + 500, 0, 0, false},
        // No PATH at all (length 0): the same.
        {"no PATH", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.length ? pathOfLength(c.length) : "";
        ASSERT_TRUE(SetEnvironmentVariableA("PATH", c.length ? before.c_str() : nullptr));
        DeleteFileA(kLog);
        load("Ravelink.dll");

        std::string expected = "<D>";
        std::string path = before;
        for (int n = 0; n < c.extensions; ++n) {
            expected += kBanner + rec("PATH LIDA = " + path);
            path += extra;
            expected += rec("PATH ALTERADA = " + path);
            if (n < c.readBacks) expected += rec("PATH LIDA = " + path);
        }
        expected += kAttach;
        EXPECT_EQ(expected, recordsBeforeTheObject());
        EXPECT_EQ(path, envPath());
        if (c.length == 0) {
            EXPECT_EQ(0u, GetEnvironmentVariableA("PATH", nullptr, 0)) << "PATH was created";
        }
        EXPECT_EQ(c.folderKnown ? "ao lado da biblioteca" : "", keyBesideTheLibrary());
        unload();
    }
}

TEST_F(FrameHolders, LibraryUnderAnotherNameFindsNoFolder)
{
    copyIn(programFolder() + "Ravelink.dll", "Ravelink-copia.dll");
    const std::string before = envPath();
    ASSERT_FALSE(before.empty());
    load("Ravelink-copia.dll");
    EXPECT_EQ("<D>" + kBanner + rec("PATH LIDA = " + before) + kBanner + rec("PATH LIDA = " + before) + kAttach,
              recordsBeforeTheObject());
    EXPECT_EQ(before, envPath());
    EXPECT_EQ("", keyBesideTheLibrary());
}

TEST_F(FrameHolders, UnloadReleasesTheSatAndPrinterLibraries)
{
    copyIn(programFolder() + "Ravelink.dll", "Ravelink.dll");
    copyIn(programFolder() + "..\\standins\\dravlib\\Dravlib.dll", "Dravlib.dll");
    copyIn(programFolder() + "standins\\pelmo\\Pelmo.DLL", "Pelmo.DLL");
    // The printer stand-in answers 1 to everything without its settings file: the port probe passes.
    const std::string settings = readFile(kPelmoSettings);
    DeleteFileA(kPelmoSettings);
    struct Restore {
        const std::string& bytes;
        ~Restore()
        {
            if (!bytes.empty()) testsupport::writeFile(kPelmoSettings, bytes);
        }
    } restore{settings};

    ASSERT_EQ(nullptr, GetModuleHandleA("Dravlib.dll"));
    ASSERT_EQ(nullptr, GetModuleHandleA("Pelmo.DLL"));
    load("Ravelink.dll");

    BSTR session = SysAllocString(L"1");
    BSTR reply = nullptr;
    EXPECT_EQ(S_OK, object->ConsultarSAT(session, &reply));
    SysFreeString(session);
    SysFreeString(reply);
    reply = nullptr;
    EXPECT_EQ(S_OK, object->AcionaGaveta_Pelmo(&reply));
    SysFreeString(reply);

    HMODULE sat = GetModuleHandleA("Dravlib.dll");
    HMODULE printer = GetModuleHandleA("Pelmo.DLL");
    ASSERT_NE(nullptr, sat) << "the SAT library was not loaded";
    ASSERT_NE(nullptr, printer) << "the printer library was not loaded or did not pass its probe";
    char file[MAX_PATH] = "";
    GetModuleFileNameA(sat, file, MAX_PATH);
    EXPECT_EQ(folder + "\\Dravlib.dll", std::string(file));

    unload();
    EXPECT_EQ(nullptr, GetModuleHandleA("Ravelink.dll"));
    EXPECT_EQ(nullptr, GetModuleHandleA("Pelmo.DLL")) << "the printer library stayed loaded";
    EXPECT_EQ(nullptr, GetModuleHandleA("Dravlib.dll")) << "the SAT library stayed loaded";
}

}  // namespace
