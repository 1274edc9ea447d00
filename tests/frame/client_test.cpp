// The registered class "Ravelink.dll.object" through the component runtime, as a C++ automation
// client uses it: CLSIDFromProgID, CoCreateInstance and late-bound IDispatch calls.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "testsupport.h"

namespace {

using testsupport::Client;
using testsupport::ComScope;
using testsupport::readCallLog;

// Number of times text occurs in bytes.
size_t occurrences(const std::string& bytes, const std::string& text)
{
    size_t n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + text.size())) ++n;
    return n;
}

class FrameClient : public ::testing::Test {
protected:
    void SetUp() override { testsupport::clearCallLog(); }
};

TEST_F(FrameClient, CreateCallReleaseAndUnload)
{
    ComScope com;
    {
        Client client;
        ASSERT_EQ(S_OK, client.created());
        std::string version;
        ASSERT_EQ(S_OK, client.call(L"ObterSenhaRavelink_dll", {}, &version));
        EXPECT_EQ("2,1,0,0", version);
        EXPECT_EQ(DISP_E_UNKNOWNNAME, client.call(L"NaoExiste", {}));
    }
    CoFreeUnusedLibrariesEx(0, 0);

    const std::string log = readCallLog();
    // The first record of the load carries the date, and only that one.
    EXPECT_EQ(0u, log.find("<D><T> == ")) << log.substr(0, 200);
    EXPECT_EQ(1u, occurrences(log, "<D>"));

    // The runtime's creation: class object, instance, class object released.
    const char* inOrder[] = {
        "<T> == COM: ======== SAT ========\r\n",
        "<T> == COM: Ravelink.DLL  Vers\xE3o: 2,1,0,0\r\n",
        "<T> == COM: DllGetClassObject objGuid == CLSID_Ravelink\r\n",
        "<T> == COM: FACTORY - incrementando referencia\r\n",
        "<T> == COM: FACTORY - CreateInstance - incrementando referencia - mantem dll carregada\r\n",
        "<T> == COM: FACTORY - Release() - decrementando referencia\r\n",
        "<T> == loadMyTypeInfo() -> AddRef() \r\n",
        "<T> == COM: Ravelink - Invoke (riid  = {00000000-0000-0000-0000-000000000000}, dispid = 16, lcid = ",
        "<T> == ************** ObterSenhaRavelink_dll ()  retorno=2,1,0,0\r\n",
        "<T> == COM: Ravelink - Invoke() -> DispInvoke() SUCESSO! \r\n",
        "rgszNames = NaoExiste, cNames = 1) \r\n",
        "<T> == COM: Ravelink - Release() - - decrementando referencia - Release sendo efetuado - deletando Ravelink \r\n",
        "<T> == COM: Ravelink - Release() - decrementando factory \r\n",
        "<T> == COM: S_OK - pode descarregar DLL\r\n",
        "<T> == COM: chamada para desativar DLL - DLL_PROCESS_DETACH\r\n<T> == COM: Release\r\n"
        "<T> == COM: Release again\r\n",
    };
    size_t at = 0;
    for (const char* text : inOrder) {
        size_t found = log.find(text, at);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << text << "\nlog:\n" << log;
        at = found + strlen(text);
    }
    EXPECT_EQ(1u, occurrences(log, "SAT ========"));
    EXPECT_EQ(0u, occurrences(log, "OCUPADA"));
    EXPECT_EQ(0u, occurrences(log, "acesso negado"));
}

TEST_F(FrameClient, TwoClientsAtOnceAndNoThird)
{
    ComScope com;
    Client first;
    ASSERT_EQ(S_OK, first.created());
    Client second;
    ASSERT_EQ(S_OK, second.created());
    std::string version;
    EXPECT_EQ(S_OK, second.call(L"ObterSenhaRavelink_dll", {}, &version));
    EXPECT_EQ("2,1,0,0", version);
    {
        Client third;
        EXPECT_EQ(E_ACCESSDENIED, third.created());
        EXPECT_EQ(nullptr, third.get());
    }
    EXPECT_EQ(1u, occurrences(readCallLog(), "<T> == COM: FACTORY - acesso negado porque apenas uma vez\r\n"));

    first.release();
    Client fourth;
    EXPECT_EQ(S_OK, fourth.created());
    EXPECT_EQ(S_OK, fourth.call(L"ObterSenhaRavelink_dll", {}, &version));
}

TEST_F(FrameClient, OneClientAfterAnother)
{
    ComScope com;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        Client client;
        ASSERT_EQ(S_OK, client.created());
        std::string version;
        EXPECT_EQ(S_OK, client.call(L"ObterSenhaRavelink_dll", {}, &version));
        EXPECT_EQ("2,1,0,0", version);
    }
    const std::string log = readCallLog();
    EXPECT_EQ(5u, occurrences(log, "retorno=2,1,0,0\r\n"));
    EXPECT_EQ(0u, occurrences(log, "acesso negado"));
    // The type information is loaded once for the whole load of the library.
    EXPECT_EQ(1u, occurrences(log, "loadMyTypeInfo() \r\n"));
}

// A client that holds several references at once, as compiled clients do around their casts, is
// answered every time; the refusal is the class factory's alone.
TEST_F(FrameClient, ManyReferencesOfOneClient)
{
    ComScope com;
    Client client;
    ASSERT_EQ(S_OK, client.created());
    IUnknown* u = nullptr;
    ASSERT_EQ(S_OK, client.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)));
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, u->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
    IUnknown* again = nullptr;
    ASSERT_EQ(S_OK, d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(u, again) << "one identity";
    again->Release();
    d->Release();
    u->Release();
    std::string version;
    EXPECT_EQ(S_OK, client.call(L"ObterSenhaRavelink_dll", {}, &version));
    EXPECT_EQ("2,1,0,0", version);
    EXPECT_EQ(0u, occurrences(readCallLog(), "OCUPADA"));
}

// A client that keeps the class object and asks it for every object, as frameworks do. The module's
// own DllCanUnloadNow answers for the library while the factory is held.
class HeldFactory {
public:
    HeldFactory()
    {
        CLSID clsid;
        result_ = CLSIDFromProgID(L"Ravelink.dll.object", &clsid);
        if (SUCCEEDED(result_))
            result_ = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory_));
    }
    ~HeldFactory()
    {
        // A factory whose library is gone cannot be released.
        if (factory_ && GetModuleHandleA("Ravelink.dll")) factory_->Release();
    }
    HRESULT result() const { return result_; }
    IClassFactory* get() const { return factory_; }

    // DllCanUnloadNow of the loaded library; E_UNEXPECTED when it is not loaded.
    static HRESULT canUnloadNow()
    {
        HMODULE module = GetModuleHandleA("Ravelink.dll");
        if (!module) return E_UNEXPECTED;
        typedef HRESULT(STDAPICALLTYPE * CanUnload)();
        auto f = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        return f ? f() : E_UNEXPECTED;
    }

private:
    IClassFactory* factory_ = nullptr;
    HRESULT result_ = E_FAIL;
};

// A creation that fails (an interface the object does not offer) must not give away the held
// factory's share of the count: the runtime would unload the library under the client's feet.
TEST_F(FrameClient, FailedCreationKeepsTheLibraryForTheHeldFactory)
{
    ComScope com;
    HeldFactory factory;
    ASSERT_EQ(S_OK, factory.result());
    ASSERT_NE(nullptr, factory.get());
    EXPECT_EQ(S_FALSE, HeldFactory::canUnloadNow());

    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, factory.get()->CreateInstance(nullptr, IID_IPersist, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(S_FALSE, HeldFactory::canUnloadNow()) << "the held factory no longer keeps the library";

    CoFreeUnusedLibrariesEx(0, 0);
    CoFreeUnusedLibrariesEx(0, 0);
    // Asking an unloaded factory for an object would jump into freed code.
    ASSERT_NE(nullptr, GetModuleHandleA("Ravelink.dll")) << "the library was unloaded while its factory is held";

    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, factory.get()->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)));
    ASSERT_NE(nullptr, d);
    DISPID id = -1;
    LPOLESTR name = const_cast<LPOLESTR>(L"ObterSenhaRavelink_dll");
    EXPECT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(0u, d->Release());
    EXPECT_EQ(S_FALSE, HeldFactory::canUnloadNow());
}

// A held factory makes at most two live objects, as the runtime's creations do.
TEST_F(FrameClient, HeldFactoryMakesAtMostTwoObjects)
{
    ComScope com;
    HeldFactory factory;
    ASSERT_EQ(S_OK, factory.result());
    IDispatch* alive[2] = {};
    for (IDispatch*& d : alive) ASSERT_EQ(S_OK, factory.get()->CreateInstance(nullptr, IID_IDispatch,
                                                                             reinterpret_cast<void**>(&d)));
    testsupport::clearCallLog();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_ACCESSDENIED, factory.get()->CreateInstance(nullptr, IID_IDispatch, &p));
        EXPECT_EQ(nullptr, p);
    }
    // Refused before anything is made: the same refusal record as the factory's, three times, and
    // no object created or deleted.
    const std::string log = readCallLog();
    EXPECT_EQ(3u, occurrences(log, "<T> == COM: FACTORY - acesso negado porque apenas uma vez\r\n"));
    EXPECT_EQ(0u, occurrences(log, "criando objeto")) << log;
    EXPECT_EQ(0u, occurrences(log, "deletando")) << log;
    // The runtime's own creation is refused as well.
    {
        Client third;
        EXPECT_EQ(E_ACCESSDENIED, third.created());
    }

    EXPECT_EQ(0u, alive[0]->Release());
    IDispatch* next = nullptr;
    ASSERT_EQ(S_OK, factory.get()->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&next)));
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_ACCESSDENIED, factory.get()->CreateInstance(nullptr, IID_IDispatch, &p));
    EXPECT_EQ(nullptr, p);
    next->Release();
    alive[1]->Release();
}

}  // namespace
