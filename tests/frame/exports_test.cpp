// Ravelink.dll loaded by path: its exports, its class factory and its object called directly, with
// the counters read back through DllCanUnloadNow and the factory, and the call log compared byte
// for byte (time stamps normalised). Every case runs in a process of its own.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "ravelink_ids.h"
#include "testsupport.h"
#include "textutil.h"

namespace {

using testsupport::normalizeCallLog;
using testsupport::readFile;

// The same file as testsupport::kCallLog.
const char kLog[] = "c:\\VARMO\\Ravelink.LOG.TXT";
// A class id the library does not serve, used only by ForeignClassIdIsNotServed.
const GUID kForeignClass = {0x1c3f5e2a, 0x9b1d, 0x4e07, {0x8a, 0x6c, 0x52, 0x0d, 0x31, 0x7e, 0xa4, 0x90}};

// Signatures of the three exports, resolved by name in load().
typedef HRESULT(STDAPICALLTYPE* DllGetClassObject_t)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* DllCanUnloadNow_t)();
typedef int(WINAPI* Get_VersaoDLL_t)(char*);

// The folder keeps its trailing backslash, so file names can be appended; with no backslash in the
// path, find_last_of gives npos and the +1 yields an empty folder.
std::string programFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of('\\') + 1);
}

std::string guid(REFGUID g)
{
    char buffer[40];
    formatGuid(buffer, g);
    return buffer;
}

// The buffer is static and shared between calls; a missing PATH, or one too long for the buffer
// (where the call returns the size it needs), gives an empty string.
std::string envPath()
{
    static char buffer[10000];
    DWORD n = GetEnvironmentVariableA("PATH", buffer, sizeof buffer);
    return n && n < sizeof buffer ? std::string(buffer) : std::string();
}

// One normalised record: the time stamp, the text and its CR LF.
std::string rec(const std::string& text)
{
    return "<T> == " + text + "\r\n";
}

// The five records of a successful type information load.
std::string loadRecords()
{
    // These five records come in this order each time type information is loaded successfully; a
    // failed load writes only the first one.
    return rec("loadMyTypeInfo() ") + rec("loadMyTypeInfo() -> LoadRegTypeLib() - obteve typelib ") +
           rec("loadMyTypeInfo() -> GetTypeInfoOfGuid() - obteve tipo de descri\xE7\xE3o de IID_Ravelink ") +
           rec("loadMyTypeInfo() -> Release() ") + rec("loadMyTypeInfo() -> AddRef() ");
}

// Puts the type library registration back the way the registration fixture left it.
void registerTypeLibrary()
{
    // Registering from the program folder restores the state UnregisteredTypeLibrary removed;
    // EXPECT rather than ASSERT lets this also run from a destructor.
    const std::string tlb = programFolder() + "Ravelink.tlb";
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, tlb.c_str(), -1, wide, MAX_PATH);
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLib(wide, &lib);
    if (SUCCEEDED(hr)) {
        hr = RegisterTypeLib(lib, wide, nullptr);
        lib->Release();
    }
    EXPECT_EQ(S_OK, hr) << "type library not registered again";
}

// Each test starts with the log deleted and the library loaded by path; TearDown frees it unless
// the test already unloaded it.
class FrameExports : public ::testing::Test {
protected:
    HMODULE module = nullptr;
    DllGetClassObject_t getClassObject = nullptr;
    DllCanUnloadNow_t canUnloadNow = nullptr;
    Get_VersaoDLL_t getVersao = nullptr;
    std::string pathBeforeLoad;
    std::string dllFolder;
    // Byte offset into the log up to which newRecords has already returned records.
    size_t mark = 0;

    void SetUp() override
    {
        CreateDirectoryA("c:\\varmo", nullptr);
        DeleteFileA(kLog);
        // PATH is captured before the load, because the library's attach rewrites it and
        // attachRecords must rebuild the records from the old value.
        pathBeforeLoad = envPath();
        load();
    }

    void TearDown() override
    {
        if (module) FreeLibrary(module);
    }

    void load()
    {
        module = LoadLibraryA((programFolder() + "Ravelink.dll").c_str());
        ASSERT_NE(nullptr, module) << GetLastError();
        getClassObject = reinterpret_cast<DllGetClassObject_t>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<DllCanUnloadNow_t>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        getVersao = reinterpret_cast<Get_VersaoDLL_t>(reinterpret_cast<void*>(GetProcAddress(module, "Get_VersaoDLL")));
        // A fatal failure here ends load(); when that happens inside SetUp, gtest skips the test
        // body.
        ASSERT_TRUE(getClassObject && canUnloadNow && getVersao);
        // The exports by ordinal, as the module definition gives them.
        EXPECT_EQ(reinterpret_cast<void*>(getVersao), reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
        EXPECT_EQ(reinterpret_cast<void*>(canUnloadNow), reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(2))));
        EXPECT_EQ(reinterpret_cast<void*>(getClassObject), reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(3))));
        char file[MAX_PATH] = "";
        GetModuleFileNameA(module, file, MAX_PATH);
        dllFolder = file;
        // The folder is kept without a trailing backslash, the form in which it appears in the
        // PATH records.
        dllFolder.erase(dllFolder.find_last_of('\\'));
    }

    void unload()
    {
        // Besides freeing the library, this checks that no other reference kept it loaded, so its
        // detach really ran.
        ASSERT_TRUE(FreeLibrary(module));
        module = nullptr;
        EXPECT_EQ(nullptr, GetModuleHandleA("Ravelink.dll")) << "the library stayed loaded";
    }

    // The records written since the last call, normalised.
    std::string newRecords()
    {
        const std::string raw = readFile(kLog);
        // When the log has shrunk below the mark (deleted and started again), the whole file
        // counts as new; example: mark 500 with a 120-byte file returns all 120 bytes.
        std::string part = mark <= raw.size() ? raw.substr(mark) : raw;
        mark = raw.size();
        return normalizeCallLog(part);
    }

    IClassFactory* factory()
    {
        IClassFactory* f = nullptr;
        // A refusal is recorded as a test failure and returns null, which callers test with
        // ASSERT_NE.
        EXPECT_EQ(S_OK, getClassObject(CLSID_Ravelink, IID_IClassFactory, reinterpret_cast<void**>(&f)));
        return f;
    }

    // objectCount, read back through the factory: AddRef raises it, Release gives the new value.
    LONG objectCount(IClassFactory* f)
    {
        // The factory's AddRef always answers 1 (see FactoryQueriesAggregationAndCounts), so the
        // counter is read from Release; the AddRef/Release pair leaves it where it was.
        f->AddRef();
        return static_cast<LONG>(f->Release());
    }

    // A creation as the component runtime makes it: class object, instance, class object released.
    IDispatch* create()
    {
        IClassFactory* f = factory();
        if (!f) return nullptr;
        IDispatch* d = nullptr;
        EXPECT_EQ(S_OK, f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)));
        // Releasing the factory at once leaves only the object holding the library's count, as the
        // runtime's own creation does.
        f->Release();
        return d;
    }

    static DISPID dispidOf(IDispatch* d, const wchar_t* name, HRESULT* hr = nullptr)
    {
        DISPID id = -1;
        LPOLESTR n = const_cast<LPOLESTR>(name);
        // Names are looked up with locale 0x0416, which the Invoke record prints in decimal as
        // 1046.
        HRESULT r = d->GetIDsOfNames(IID_NULL, &n, 1, 0x0416, &id);
        if (hr) *hr = r;
        return id;
    }

    // The attach rewrites PATH twice, each time appending the library's folder, and then writes
    // three records of its own; only the first record of a load carries the date.
    std::string attachRecords(const std::string& pathBefore, bool first)
    {
        const std::string banner =
            "<<< Vamos atualizar a vari\xE1vel de ambiente \"PATH\" para carregar todas as DLLs >>>\r\n"
            "<<< a partir da path onde se localiza Ravelink.dll. >>>";
        // Example: PATH "C:\a" and folder "C:\d" give p1 "C:\a;C:\d" and p2 "C:\a;C:\d;C:\d".
        const std::string p1 = pathBefore + ";" + dllFolder;
        const std::string p2 = p1 + ";" + dllFolder;
        std::string out = (first ? "<D>" : "") + rec(banner) + rec("PATH LIDA = " + pathBefore) +
                          rec("PATH ALTERADA = " + p1) + rec("PATH LIDA = " + p1);
        out += rec(banner) + rec("PATH LIDA = " + p1) + rec("PATH ALTERADA = " + p2) + rec("PATH LIDA = " + p2);
        out += rec("COM: ======== SAT ========") + rec("COM: chamada para ativar DLL - DLL_PROCESS_ATTACH") +
               rec("COM: Ravelink.DLL  Vers\xE3o: 2,1,0,0");
        return out;
    }
};

TEST_F(FrameExports, WholeCreationCallAndReleaseByteForByte)
{
    IClassFactory* f = nullptr;
    ASSERT_EQ(S_OK, getClassObject(CLSID_Ravelink, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)));
    // The factory's Release answers 1 because the new object still holds its share of the counter.
    EXPECT_EQ(1u, f->Release());

    const DISPID id = dispidOf(d, L"ObterSenhaRavelink_dll");
    EXPECT_EQ(16, id);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    ASSERT_EQ(S_OK, d->Invoke(id, IID_NULL, 0x0416, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    ASSERT_EQ(VT_BSTR, V_VT(&result));
    EXPECT_EQ(std::wstring(L"2,1,0,0"), std::wstring(V_BSTR(&result), SysStringLen(V_BSTR(&result))));
    VariantClear(&result);

    EXPECT_EQ(0u, d->Release());
    // With the object deleted and the factory released, nothing keeps the library, so it may be
    // unloaded.
    EXPECT_EQ(S_OK, canUnloadNow());
    unload();

    const std::string cf = guid(IID_IClassFactory);
    const std::string unk = guid(IID_IUnknown);
    const std::string disp = guid(IID_IDispatch);
    const std::string null = guid(IID_NULL);
    std::string expected = attachRecords(pathBeforeLoad, true);
    expected += rec("COM: DllGetClassObject( objGuid = " + guid(CLSID_Ravelink) + ", factoryGuid = " + cf + ") ") +
                rec("COM: DllGetClassObject objGuid == CLSID_Ravelink") +
                rec("COM: FACTORY - QueryInterface(factoryGuid = " + cf + ") ") +
                rec("COM: FACTORY - IID_IClassFactory = " + cf + "  IID_IUnknown = " + unk + " ") +
                rec("COM: FACTORY - incrementando referencia");
    expected += rec("COM: FACTORY - CreateInstance(vTableGuid = " + disp + ") ") +
                rec("COM: FACTORY - CreateInstance - criando instancia - criando objeto Ravelink-COM") + "\r\n\r\n" +
                rec("COM: Ravelink - QueryInterface(vTableGuid  = " + disp + ") ") +
                rec("COM: Ravelink - AddRef() - referencia incrementada") +
                rec("COM: Ravelink - decrementando referencia - Release NAO efetuado - objeto nao deletado") +
                rec("COM: FACTORY - CreateInstance - incrementando referencia - mantem dll carregada") +
                rec("COM: FACTORY - Release() - decrementando referencia");
    expected += rec("COM: Ravelink - GetIDsOfNames() ") + loadRecords() +
                rec("COM: Ravelink - GetIDsOfNames (riid  = " + null +
                    ",  rgszNames = ObterSenhaRavelink_dll, cNames = 1) ") +
                rec("COM: Ravelink - GetIDsOfNames() - DispGetIDsOfNames() ");
    expected += rec("COM: Ravelink - Invoke (riid  = " + null + ", dispid = 16, lcid = 1046, wFlags = 1) ") +
                rec("************** ObterSenhaRavelink_dll ()  retorno=2,1,0,0") +
                rec("COM: Ravelink - Invoke() -> DispInvoke() SUCESSO! ");
    expected += rec("COM: Ravelink - Release() - - decrementando referencia - Release sendo efetuado - deletando "
                    "Ravelink ") +
                rec("COM: Ravelink - Release() - decrementando factory ") + rec("COM: S_OK - pode descarregar DLL");
    // The detach writes two Release records here, where GetIDsOfNames did the loading, against one
    // in TypeInformationThroughGetTypeInfo, where GetTypeInfo did.
    expected += rec("COM: chamada para desativar DLL - DLL_PROCESS_DETACH") + rec("COM: Release") +
                rec("COM: Release again");
    EXPECT_EQ(expected, newRecords());
}

TEST_F(FrameExports, DateComesBackWithEveryLoad)
{
    unload();
    // PATH is read again because the first load's attach changed it in this process, so the second
    // attach starts from the longer value.
    const std::string pathBetween = envPath();
    load();
    unload();
    const std::string detach = rec("COM: chamada para desativar DLL - DLL_PROCESS_DETACH");
    // A detach before any type information was loaded writes only its first line.
    const std::string expected = attachRecords(pathBeforeLoad, true) + detach + attachRecords(pathBetween, true) + detach;
    EXPECT_EQ(expected, newRecords());
}

TEST_F(FrameExports, CountersAndTheFactoryRefusalWithTwoObjectsAlive)
{
    EXPECT_EQ(S_OK, canUnloadNow());
    IClassFactory* f = factory();
    ASSERT_NE(nullptr, f);
    // Holding a factory alone already counts 1 and blocks unloading.
    EXPECT_EQ(1, objectCount(f));
    EXPECT_EQ(S_FALSE, canUnloadNow());

    IDispatch* first = nullptr;
    ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&first)));
    EXPECT_EQ(2, objectCount(f));
    // After the factory is released, the live object keeps the counter at 1.
    EXPECT_EQ(1u, f->Release());

    // One object alive: a second creation goes 2, 3 and back to 2.
    IClassFactory* again = factory();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(2, objectCount(again));
    IDispatch* second = nullptr;
    ASSERT_EQ(S_OK, again->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&second)));
    EXPECT_EQ(3, objectCount(again));
    EXPECT_EQ(2u, again->Release());

    // Two objects alive: the class object is refused.
    newRecords();
    void* refused = reinterpret_cast<void*>(1);
    // With two objects alive the class object itself is refused, and the out pointer is set to
    // null.
    EXPECT_EQ(E_ACCESSDENIED, getClassObject(CLSID_Ravelink, IID_IClassFactory, &refused));
    EXPECT_EQ(nullptr, refused);
    const std::string cf = guid(IID_IClassFactory);
    EXPECT_EQ(rec("COM: DllGetClassObject( objGuid = " + guid(CLSID_Ravelink) + ", factoryGuid = " + cf + ") ") +
                  rec("COM: DllGetClassObject objGuid == CLSID_Ravelink") +
                  rec("COM: FACTORY - QueryInterface(factoryGuid = " + cf + ") ") +
                  rec("COM: FACTORY - IID_IClassFactory = " + cf + "  IID_IUnknown = " + guid(IID_IUnknown) + " ") +
                  rec("COM: FACTORY - acesso negado porque apenas uma vez"),
              newRecords());
    // A factory already in hand is refused a third object the same way, and makes nothing.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_ACCESSDENIED, f->CreateInstance(nullptr, IID_IDispatch, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(rec("COM: FACTORY - CreateInstance(vTableGuid = " + guid(IID_IDispatch) + ") ") +
                  rec("COM: FACTORY - acesso negado porque apenas uma vez"),
              newRecords());
    // The refusal makes nothing, so the counter stays at 2.
    EXPECT_EQ(2, objectCount(f));

    EXPECT_EQ(0u, second->Release());
    // Releasing one of the two objects brings the counter to 1, which allows a creation again.
    EXPECT_EQ(1, objectCount(f));
    IClassFactory* third = factory();
    ASSERT_NE(nullptr, third) << "one object alive: creation allowed again";
    third->Release();
    EXPECT_EQ(0u, first->Release());
    // The last object released brings the counter to 0, so the library may unload while f is still
    // held.
    EXPECT_EQ(0, objectCount(f));
    EXPECT_EQ(S_OK, canUnloadNow());
}

// A script engine that takes the class object for every creation and never releases it (as Wine's
// VBScript and JScript do) leaves factory references behind; they are not clients in use and must
// not block later creations. Two objects alive at once still block a third.
TEST_F(FrameExports, FactoryReferencesLeftBehindDoNotBlockCreation)
{
    IClassFactory* f = nullptr;
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        f = factory();
        ASSERT_NE(nullptr, f);
        IDispatch* d = nullptr;
        ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)));
        EXPECT_EQ(0u, d->Release());
        // The objects are all released, so only the factory references kept from each round are
        // counted: 1, 2, 3 and then 4.
        EXPECT_EQ(round, objectCount(f));  // the kept factory references
    }
    IClassFactory* g = factory();
    IDispatch* a = nullptr;
    ASSERT_EQ(S_OK, g->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&a)));
    IClassFactory* h = factory();
    ASSERT_NE(nullptr, h);
    IDispatch* b = nullptr;
    ASSERT_EQ(S_OK, h->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&b)));
    void* refused = nullptr;
    // a and b are alive at once, so the class object is refused however many references were left
    // behind.
    EXPECT_EQ(E_ACCESSDENIED, getClassObject(CLSID_Ravelink, IID_IClassFactory, &refused));
    EXPECT_EQ(nullptr, refused);
    a->Release();
    b->Release();
    // The four kept factories plus g and h are never released, so the counter stays above 0.
    EXPECT_EQ(S_FALSE, canUnloadNow()) << "the references left behind keep the library loaded";
}

// Compilers and runtimes hold hidden references around their casts: the object answers its own
// interfaces whatever its reference count, one reference more for each query.
TEST_F(FrameExports, OwnInterfacesAnsweredWhateverTheCount)
{
    IClassFactory* f = factory();
    ASSERT_NE(nullptr, f);
    IUnknown* u = nullptr;
    ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&u)));
    f->Release();

    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, u->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
    // Every interface of the object is the same pointer, so comparing with u tests identity.
    EXPECT_EQ(static_cast<void*>(u), static_cast<void*>(d));

    // Two, three and four references held: every accepted interface is still handed out.
    const IID* accepted[] = {&IID_IUnknown, &IID_IDispatch, &IID_Ravelink};
    void* held[3] = {};
    for (int i = 0; i < 3; ++i) {
        const IID& iid = *accepted[i];
        newRecords();
        void* p = nullptr;
        EXPECT_EQ(S_OK, d->QueryInterface(iid, &p)) << guid(iid);
        EXPECT_EQ(static_cast<void*>(u), p) << guid(iid);
        held[i] = p;
        // Each accepted query writes the QueryInterface record with its two leading CR LF, then
        // the AddRef record.
        EXPECT_EQ("\r\n\r\n" + rec("COM: Ravelink - QueryInterface(vTableGuid  = " + guid(iid) + ") ") +
                      rec("COM: Ravelink - AddRef() - referencia incrementada"),
                  newRecords());
    }
    // Another interface is still not offered, whatever the count.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, d->QueryInterface(IID_IPersist, &none));
    EXPECT_EQ(nullptr, none);

    IRavelink* r = static_cast<IRavelink*>(held[2]);
    // u, d and the three held pointers make 5 references, so AddRef answers 6 and Release 5.
    EXPECT_EQ(6u, r->AddRef()) << "AddRef gives the new count";
    EXPECT_EQ(5u, r->Release());
    for (void* p : held) static_cast<IUnknown*>(p)->Release();
    // After the three held pointers are released, d's Release answers 1 because u still holds one.
    EXPECT_EQ(1u, d->Release());
    newRecords();
    EXPECT_EQ(0u, u->Release());
    EXPECT_EQ(std::string::npos, readFile(kLog).find("OCUPADA"));
    EXPECT_EQ(S_OK, canUnloadNow());
}

TEST_F(FrameExports, CreateInstanceForAnInterfaceNotOffered)
{
    IClassFactory* f = factory();
    ASSERT_NE(nullptr, f);
    newRecords();
    void* p = reinterpret_cast<void*>(1);
    // The object is created first, then deleted again when it refuses the interface, as the
    // records below show.
    EXPECT_EQ(E_NOINTERFACE, f->CreateInstance(nullptr, IID_IPersist, &p));
    EXPECT_EQ(nullptr, p);
    const std::string persist = guid(IID_IPersist);
    EXPECT_EQ(rec("COM: FACTORY - CreateInstance(vTableGuid = " + persist + ") ") +
                  rec("COM: FACTORY - CreateInstance - criando instancia - criando objeto Ravelink-COM") +
                  "\r\n\r\n" + rec("COM: Ravelink - QueryInterface(vTableGuid  = " + persist + ") ") +
                  rec("COM: Ravelink - QueryInterface() - GUID N\xC3O RECONHECIDO = " + persist + " ") +
                  rec("COM: GUID IID_IUnknown = " + guid(IID_IUnknown) + " ") +
                  rec("COM: GUID IID_IDispatch = " + guid(IID_IDispatch) + " ") +
                  rec("COM: GUID IID_Ravelink = " + guid(IID_Ravelink) + " ") +
                  rec("COM: Ravelink - Release() - - decrementando referencia - Release sendo efetuado - deletando "
                      "Ravelink ") +
                  rec("COM: Ravelink - Release() - decrementando factory "),
              newRecords());

    // The deleted object gave back only its own share: the held factory still keeps the library.
    EXPECT_EQ(1, objectCount(f));
    EXPECT_EQ(S_FALSE, canUnloadNow());
    newRecords();
    EXPECT_EQ(0u, f->Release());
    // The factory's last Release writes exactly one record and brings the counter to 0.
    EXPECT_EQ(rec("COM: FACTORY - Release() - decrementando referencia"), newRecords());
    EXPECT_EQ(S_OK, canUnloadNow());

    // The factory can still make objects.
    IDispatch* d = create();
    ASSERT_NE(nullptr, d);
    d->Release();
}

TEST_F(FrameExports, FactoryQueriesAggregationAndCounts)
{
    newRecords();
    void* p = reinterpret_cast<void*>(1);
    // Asking the class object for IID_IDispatch fails in the factory's QueryInterface with "classe
    // not factory", and nothing is counted.
    EXPECT_EQ(E_NOINTERFACE, getClassObject(CLSID_Ravelink, IID_IDispatch, &p));
    EXPECT_EQ(nullptr, p);
    const std::string disp = guid(IID_IDispatch);
    EXPECT_EQ(rec("COM: DllGetClassObject( objGuid = " + guid(CLSID_Ravelink) + ", factoryGuid = " + disp + ") ") +
                  rec("COM: DllGetClassObject objGuid == CLSID_Ravelink") +
                  rec("COM: FACTORY - QueryInterface(factoryGuid = " + disp + ") ") +
                  rec("COM: FACTORY - classe not factory"),
              newRecords());
    EXPECT_EQ(S_OK, canUnloadNow());

    IUnknown* u = nullptr;
    ASSERT_EQ(S_OK, getClassObject(CLSID_Ravelink, IID_IUnknown, reinterpret_cast<void**>(&u)));
    IClassFactory* f = nullptr;
    ASSERT_EQ(S_OK, u->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&f)));
    // The IUnknown from DllGetClassObject and the queried factory count 1 each.
    EXPECT_EQ(2, objectCount(f));
    EXPECT_EQ(1u, f->AddRef()) << "the factory's AddRef always answers 1";
    EXPECT_EQ(3, objectCount(f));

    newRecords();
    // The buffer only has to be a non-null address, because the aggregation refusal comes before
    // anything is called on it.
    void* outerStorage[4] = {};  // any non-null outer object; the factory never calls it
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, f->CreateInstance(reinterpret_cast<IUnknown*>(outerStorage), IID_IUnknown, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(rec("COM: FACTORY - CreateInstance(vTableGuid = " + guid(IID_IUnknown) + ") ") +
                  rec("COM: FACTORY - CreateInstance - n\xE3o suporta agrega\xE7\xE3o nesta DLL"),
              newRecords());
    // The refused aggregation leaves the counter unchanged at 3.
    EXPECT_EQ(3, objectCount(f));

    EXPECT_EQ(2u, f->Release());
    EXPECT_EQ(1u, f->Release());
    EXPECT_EQ(0u, f->Release());
    // A Release at 0 answers 0 again: the counter does not go below zero.
    EXPECT_EQ(0u, f->Release()) << "no count below 0";
    EXPECT_EQ(0, objectCount(f));
    EXPECT_EQ(S_OK, canUnloadNow());
}

TEST_F(FrameExports, ForeignClassIdIsNotServed)
{
    newRecords();
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(kForeignClass, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(rec("COM: DllGetClassObject( objGuid = " + guid(kForeignClass) + ", factoryGuid = " +
                  guid(IID_IClassFactory) + ") ") +
                  rec("COM: GUID NAO \xC9 DESTA DLL - retorna CLASS_E_CLASSNOTAVAILABLE"),
              newRecords());
    EXPECT_EQ(S_OK, canUnloadNow());
}

TEST_F(FrameExports, LockServerBalanceHasNoLowerBound)
{
    IClassFactory* f = factory();
    ASSERT_NE(nullptr, f);
    f->Release();
    EXPECT_EQ(S_OK, canUnloadNow());
    newRecords();
    // LockServer(FALSE) with no lock held takes the balance below zero, and that alone makes
    // canUnloadNow answer S_FALSE.
    EXPECT_EQ(S_OK, f->LockServer(FALSE));
    EXPECT_EQ(S_FALSE, canUnloadNow());
    EXPECT_EQ(rec("COM: FACTORY - DECREMENTA LOCK SERVER") + rec("COM: S_FALSE - n\xE3o pode descarregar DLL"),
              newRecords());
    // LockServer(TRUE) brings the balance back to zero, which allows unloading again.
    EXPECT_EQ(S_OK, f->LockServer(TRUE));
    EXPECT_EQ(S_OK, canUnloadNow());
    EXPECT_EQ(rec("COM: FACTORY - INCREMENTA LOCK SERVER") + rec("COM: S_OK - pode descarregar DLL"), newRecords());
}

TEST_F(FrameExports, TypeInformationThroughGetTypeInfo)
{
    IDispatch* d = create();
    ASSERT_NE(nullptr, d);
    newRecords();

    UINT count = 0;
    EXPECT_EQ(S_OK, d->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ("", newRecords());

    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    // Index 1 is refused after the entry record, before any loading, and the out pointer is set to
    // null.
    EXPECT_EQ(DISP_E_BADINDEX, d->GetTypeInfo(1, 0, &info));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(rec("COM: Ravelink - GetTypeInfo() - Carrega Type Library"), newRecords());

    ASSERT_EQ(S_OK, d->GetTypeInfo(0, 0, &info));
    ASSERT_NE(nullptr, info);
    // The first index-0 request loads the type information and writes the five load records.
    EXPECT_EQ(rec("COM: Ravelink - GetTypeInfo() - Carrega Type Library") + rec("COM: Carrega Type Library") +
                  loadRecords(),
              newRecords());
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(guid(IID_Ravelink), guid(attr->guid));
    info->ReleaseTypeAttr(attr);

    ITypeInfo* again = nullptr;
    ASSERT_EQ(S_OK, d->GetTypeInfo(0, 0, &again));
    // A second request returns the same cached ITypeInfo pointer and writes only the entry record.
    EXPECT_EQ(info, again);
    EXPECT_EQ(rec("COM: Ravelink - GetTypeInfo() - Carrega Type Library"), newRecords());
    again->Release();
    info->Release();

    // Loaded once per load of the library.
    EXPECT_EQ(16, dispidOf(d, L"ObterSenhaRavelink_dll"));
    // Name lookup reuses the type information GetTypeInfo loaded, so no load records appear.
    EXPECT_EQ(std::string::npos, newRecords().find("loadMyTypeInfo"));

    d->Release();
    newRecords();
    unload();
    // GetTypeInfo did the loading: the library holds one reference of its own.
    EXPECT_EQ(rec("COM: chamada para desativar DLL - DLL_PROCESS_DETACH") + rec("COM: Release"), newRecords());
}

TEST_F(FrameExports, GetIDsOfNamesLoadsOnceAndDetachCountsDown)
{
    IClassFactory* f = factory();
    ASSERT_NE(nullptr, f);
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)));
    // The object, the factory f and this lock are all still held when the library is unloaded
    // below.
    EXPECT_EQ(S_OK, f->LockServer(TRUE));
    newRecords();

    const std::string null = guid(IID_NULL);
    HRESULT hr = E_FAIL;
    // The first lookup loads the type information, so its records sit between the entry record and
    // the lookup record.
    EXPECT_EQ(3, dispidOf(d, L"EnviarDadosVenda", &hr));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(rec("COM: Ravelink - GetIDsOfNames() ") + loadRecords() +
                  rec("COM: Ravelink - GetIDsOfNames (riid  = " + null + ",  rgszNames = EnviarDadosVenda, cNames = 1) ") +
                  rec("COM: Ravelink - GetIDsOfNames() - DispGetIDsOfNames() "),
              newRecords());

    // The second lookup finds the type information already loaded and writes no load records.
    EXPECT_EQ(39, dispidOf(d, L"ImprimeCheque_Pelmo", &hr));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(rec("COM: Ravelink - GetIDsOfNames() ") +
                  rec("COM: Ravelink - GetIDsOfNames (riid  = " + null +
                      ",  rgszNames = ImprimeCheque_Pelmo, cNames = 1) ") +
                  rec("COM: Ravelink - GetIDsOfNames() - DispGetIDsOfNames() "),
              newRecords());

    dispidOf(d, L"NaoExiste", &hr);
    // An unknown name gives DISP_E_UNKNOWNNAME, and the name still appears in the lookup record.
    EXPECT_EQ(DISP_E_UNKNOWNNAME, hr);
    EXPECT_NE(std::string::npos, newRecords().find("rgszNames = NaoExiste, cNames = 1) "));

    // Unloaded with the object, the class object and a lock still held: the detach releases the
    // library's two references and counts both counters down.
    unload();
    // The detach releases the two references of the type information, then counts down the object
    // and the factory (once each) and then the lock.
    EXPECT_EQ(rec("COM: chamada para desativar DLL - DLL_PROCESS_DETACH") + rec("COM: Release") +
                  rec("COM: Release again") + rec("COM: decrementando factory - DLL_PROCESS_DETACH") +
                  rec("COM: decrementando factory - DLL_PROCESS_DETACH") +
                  rec("COM: DECREMENTA LOCK SERVER - DLL_PROCESS_DETACH"),
              newRecords());
}

TEST_F(FrameExports, InvokeForAnotherInterfaceDoesNotLoad)
{
    IDispatch* d = create();
    ASSERT_NE(nullptr, d);
    newRecords();
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // Any riid other than IID_NULL is refused before loading, and the result stays VT_EMPTY.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, d->Invoke(16, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    EXPECT_EQ(VT_EMPTY, V_VT(&result));
    EXPECT_EQ(rec("COM: Ravelink - Invoke (riid  = " + guid(IID_IDispatch) + ", dispid = 16, lcid = 0, wFlags = 1) ") +
                  rec("COM: Ravelink - Invoke - INTERFACE DESCONHECIDA (IID_NULL = " + guid(IID_NULL) + ")"),
              newRecords());
    d->Release();
    newRecords();
    unload();
    // Nothing was loaded, so the detach writes only its first record.
    EXPECT_EQ(rec("COM: chamada para desativar DLL - DLL_PROCESS_DETACH"), newRecords());
}

TEST_F(FrameExports, UnregisteredTypeLibrary)
{
    // The destructor registers the type library again even when an ASSERT ends the test early;
    // done stops it from registering twice.
    struct Reregister {
        bool done = false;
        ~Reregister()
        {
            if (!done) registerTypeLibrary();
        }
    } reregister;
    // The 1.0 registration of the 64-bit library is removed, and the error LoadRegTypeLib now
    // returns is the code the object must pass through.
    ASSERT_EQ(S_OK, UnRegisterTypeLib(LIBID_Ravelink, 1, 0, 0, SYS_WIN64));
    ITypeLib* lib = nullptr;
    const HRESULT expected = LoadRegTypeLib(LIBID_Ravelink, 1, 0, 0, &lib);
    ASSERT_TRUE(FAILED(expected));

    IDispatch* d = create();
    ASSERT_NE(nullptr, d);
    newRecords();

    HRESULT hr = S_OK;
    dispidOf(d, L"ObterSenhaRavelink_dll", &hr);
    EXPECT_EQ(expected, hr);
    // A failed load writes only its first record and is not remembered, so each later call tries
    // again.
    EXPECT_EQ(rec("COM: Ravelink - GetIDsOfNames() ") + rec("loadMyTypeInfo() "), newRecords());

    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(expected, d->Invoke(16, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    EXPECT_EQ(rec("COM: Ravelink - Invoke (riid  = " + guid(IID_NULL) + ", dispid = 16, lcid = 0, wFlags = 1) ") +
                  rec("loadMyTypeInfo() "),
              newRecords());

    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(expected, d->GetTypeInfo(0, 0, &info));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(rec("COM: Ravelink - GetTypeInfo() - Carrega Type Library") + rec("COM: Carrega Type Library") +
                  rec("loadMyTypeInfo() "),
              newRecords());

    // Registered again, the next call tries again and succeeds.
    registerTypeLibrary();
    reregister.done = true;
    EXPECT_EQ(16, dispidOf(d, L"ObterSenhaRavelink_dll", &hr));
    EXPECT_EQ(S_OK, hr);
    EXPECT_NE(std::string::npos, newRecords().find(loadRecords()));
    d->Release();
}

TEST_F(FrameExports, VersionThroughTheMethodAndTheExport)
{
    newRecords();
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    // The export answers 1 and writes seven characters plus the terminator, so buffer[8] keeps its
    // 'x'.
    EXPECT_EQ(1, getVersao(buffer));
    EXPECT_STREQ("2,1,0,0", buffer);
    EXPECT_EQ('x', buffer[8]);
    EXPECT_EQ("", newRecords()) << "Get_VersaoDLL writes no record";

    IClassFactory* f = factory();
    ASSERT_NE(nullptr, f);
    IRavelink* r = nullptr;
    ASSERT_EQ(S_OK, f->CreateInstance(nullptr, IID_Ravelink, reinterpret_cast<void**>(&r)));
    f->Release();
    newRecords();

    BSTR text = nullptr;
    ASSERT_EQ(S_OK, r->ObterSenhaRavelink_dll(&text));
    EXPECT_EQ(std::wstring(L"2,1,0,0"), std::wstring(text, SysStringLen(text)));
    SysFreeString(text);
    EXPECT_EQ(rec("************** ObterSenhaRavelink_dll ()  retorno=2,1,0,0"), newRecords());
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(E_POINTER, r->ObterSenhaRavelink_dll(nullptr));
    r->Release();
}

}  // namespace
