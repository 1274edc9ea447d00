// In-process automation server: DLL entry, exports, class factory and the IDispatch frame.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <stdio.h>
#include <string.h>

#include <new>

#include "calllog.h"
#include "ravelink.h"
#include "textutil.h"

HMODULE moduleHandle = nullptr;
volatile LONG objectCount = 0;
volatile LONG lockCount = 0;

// Automation objects that exist right now. The factory refuses new clients and new objects by this
// count: script engines (Wine's among them) may keep the class object they were given without
// releasing it, and those factory references must not count as clients in use.
static volatile LONG liveObjects = 0;

static ITypeInfo* dispatchTypeInfo = nullptr;
// References to dispatchTypeInfo that the library holds itself (released at detach).
static int ownTypeInfoReferences = 0;

static void versionText(char* out)
{
    char productName[512];
    char productVersion[32];
    readVersionStrings(moduleHandle, nullptr, productName, productVersion);
    makeVersionText(productVersion, out);
}

// ---------------------------------------------------------------------------------------------
// Class factory

struct DClassFactory : public IClassFactory {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;
};

static DClassFactory classFactory;

STDMETHODIMP DClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    char guid[40];
    formatGuid(guid, riid);
    writeCallLogf("COM: FACTORY - QueryInterface(factoryGuid = %s) \r\n", guid);
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
        writeCallLog("COM: FACTORY - classe not factory\r\n");
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    char factoryGuid[40];
    char unknownGuid[40];
    formatGuid(factoryGuid, IID_IClassFactory);
    formatGuid(unknownGuid, IID_IUnknown);
    writeCallLogf("COM: FACTORY - IID_IClassFactory = %s  IID_IUnknown = %s \r\n", factoryGuid, unknownGuid);
    if (liveObjects > 1) {
        writeCallLog("COM: FACTORY - acesso negado porque apenas uma vez\r\n");
        *ppv = nullptr;
        return E_ACCESSDENIED;
    }
    writeCallLog("COM: FACTORY - incrementando referencia\r\n");
    InterlockedIncrement(&objectCount);
    *ppv = this;
    return S_OK;
}

STDMETHODIMP_(ULONG) DClassFactory::AddRef()
{
    writeCallLog("COM: FACTORY - incrementando referencia\r\n");
    InterlockedIncrement(&objectCount);
    return 1;
}

STDMETHODIMP_(ULONG) DClassFactory::Release()
{
    if (objectCount <= 0) {
        writeCallLog("COM: FACTORY - Release() - referencia NAO decrementada - Release factory nao efetuado - sem "
                     "objeto\r\n");
        return 0;
    }
    writeCallLog("COM: FACTORY - Release() - decrementando referencia\r\n");
    return static_cast<ULONG>(InterlockedDecrement(&objectCount));
}

STDMETHODIMP DClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    char guid[40];
    formatGuid(guid, riid);
    writeCallLogf("COM: FACTORY - CreateInstance(vTableGuid = %s) \r\n", guid);
    *ppv = nullptr;
    if (outer) {
        writeCallLog("COM: FACTORY - CreateInstance - n\xE3o suporta agrega\xE7\xE3o nesta DLL\r\n");
        return CLASS_E_NOAGGREGATION;
    }
    // At most two objects alive, however they are asked for: a client that keeps the factory gets
    // the same refusal as one that asks for the factory again. The slot is taken before the object
    // is made, so two threads cannot both take the last one.
    if (InterlockedIncrement(&liveObjects) > 2) {
        InterlockedDecrement(&liveObjects);
        writeCallLog("COM: FACTORY - acesso negado porque apenas uma vez\r\n");
        return E_ACCESSDENIED;
    }
    writeCallLog("COM: FACTORY - CreateInstance - criando instancia - criando objeto Ravelink-COM\r\n");
    Ravelink* object = new (std::nothrow) Ravelink;
    if (!object) {
        InterlockedDecrement(&liveObjects);
        return E_OUTOFMEMORY;
    }
    // The object's share of the count is taken before the query: when the query fails, the object's
    // release gives back this share and no other (the caller's factory reference keeps its own).
    InterlockedIncrement(&objectCount);
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    if (hr == S_OK)
        writeCallLog("COM: FACTORY - CreateInstance - incrementando referencia - mantem dll carregada\r\n");
    return hr;
}

STDMETHODIMP DClassFactory::LockServer(BOOL lock)
{
    if (lock) {
        InterlockedIncrement(&lockCount);
        writeCallLog("COM: FACTORY - INCREMENTA LOCK SERVER\r\n");
    } else {
        InterlockedDecrement(&lockCount);
        writeCallLog("COM: FACTORY - DECREMENTA LOCK SERVER\r\n");
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Exports

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    char objGuid[40];
    char factoryGuid[40];
    formatGuid(objGuid, rclsid);
    formatGuid(factoryGuid, riid);
    writeCallLogf("COM: DllGetClassObject( objGuid = %s, factoryGuid = %s) \r\n", objGuid, factoryGuid);
    if (IsEqualCLSID(rclsid, CLSID_Ravelink)) {
        writeCallLog("COM: DllGetClassObject objGuid == CLSID_Ravelink");
        return classFactory.QueryInterface(riid, ppv);
    }
    *ppv = nullptr;
    writeCallLog("COM: GUID NAO \xC9 DESTA DLL - retorna CLASS_E_CLASSNOTAVAILABLE\r\n");
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    if (lockCount != 0 || objectCount != 0) {
        writeCallLog("COM: S_FALSE - n\xE3o pode descarregar DLL\r\n");
        return S_FALSE;
    }
    writeCallLog("COM: S_OK - pode descarregar DLL\r\n");
    return S_OK;
}

extern "C" int WINAPI Get_VersaoDLL(char* buffer)
{
    versionText(buffer);
    return 1;
}

static void onProcessAttach()
{
    CreateDirectoryA(RAVELINK_LOG_FOLDER, nullptr);
    writeCallLog("COM: ======== SAT ========\r\n");
    writeCallLog("COM: chamada para ativar DLL - DLL_PROCESS_ATTACH\r\n");
    char version[21];
    versionText(version);
    writeCallLogf("COM: Ravelink.DLL  Vers\xE3o: %s\r\n", version);
    dispatchTypeInfo = nullptr;
    ownTypeInfoReferences = 0;
    lockCount = 0;
    objectCount = 0;
    liveObjects = 0;
}

static void onProcessDetach()
{
    writeCallLog("COM: chamada para desativar DLL - DLL_PROCESS_DETACH\r\n");
    if (!dispatchTypeInfo) return;
    for (int i = 0; i < ownTypeInfoReferences; ++i) {
        writeCallLog(i == 0 ? "COM: Release\r\n" : "COM: Release again\r\n");
        dispatchTypeInfo->Release();
    }
    ownTypeInfoReferences = 0;
    while (objectCount > 0) {
        InterlockedDecrement(&objectCount);
        writeCallLog("COM: decrementando factory - DLL_PROCESS_DETACH\r\n");
    }
    while (lockCount > 0) {
        InterlockedDecrement(&lockCount);
        writeCallLog("COM: DECREMENTA LOCK SERVER - DLL_PROCESS_DETACH\r\n");
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        moduleHandle = hinstDLL;
        DisableThreadLibraryCalls(hinstDLL);
        onProcessAttach();
    } else if (reason == DLL_PROCESS_DETACH) {
        onProcessDetach();
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The automation object

STDMETHODIMP Ravelink::QueryInterface(REFIID riid, void** ppv)
{
    char guid[40];
    formatGuid(guid, riid);
    writeCallLogf("\r\n\r\nCOM: Ravelink - QueryInterface(vTableGuid  = %s) \r\n", guid);
    // The object's own interfaces are answered whatever its reference count: compilers and runtimes
    // hold hidden references around their casts and queries, and a query for IUnknown on a live
    // object must succeed. One client per PC is kept by the class factory, which refuses a further
    // object while two are alive.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_Ravelink) || IsEqualIID(riid, IID_IDispatch)) {
        *ppv = static_cast<IRavelink*>(this);
        AddRef();
        return S_OK;
    }

    struct { const char* format; REFIID id; } lines[] = {
        {"COM: Ravelink - QueryInterface() - GUID N\xC3O RECONHECIDO = %s \r\n", riid},
        {"COM: GUID IID_IUnknown = %s \r\n", IID_IUnknown},
        {"COM: GUID IID_IDispatch = %s \r\n", IID_IDispatch},
        {"COM: GUID IID_Ravelink = %s \r\n", IID_Ravelink},
    };
    for (const auto& line : lines) {
        LPOLESTR text = nullptr;
        char narrow[128] = "";
        if (SUCCEEDED(StringFromCLSID(line.id, &text))) {
            narrowLowBytes(narrow, text, 127);
            CoTaskMemFree(text);
        }
        writeCallLogf(line.format, narrow);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Ravelink::AddRef()
{
    writeCallLog("COM: Ravelink - AddRef() - referencia incrementada\r\n");
    return ++refCount;
}

STDMETHODIMP_(ULONG) Ravelink::Release()
{
    ULONG count = --refCount;
    if (count != 0) {
        writeCallLog("COM: Ravelink - decrementando referencia - Release NAO efetuado - objeto nao deletado\r\n");
        return count;
    }
    writeCallLog("COM: Ravelink - Release() - - decrementando referencia - Release sendo efetuado - deletando "
                 "Ravelink \r\n");
    delete this;
    InterlockedDecrement(&liveObjects);
    if (objectCount > 0) {
        InterlockedDecrement(&objectCount);
        writeCallLog("COM: Ravelink - Release() - decrementando factory \r\n");
    } else {
        writeCallLog("COM: Ravelink - Release() - objeto zerado \r\n");
    }
    return 0;
}

// Loads the interface's type information from the registered type library. On success the library
// holds one reference and an extra one, which GetTypeInfo hands to its caller.
static HRESULT loadMyTypeInfo()
{
    writeCallLog("loadMyTypeInfo() \r\n");
    ITypeLib* typeLib = nullptr;
    HRESULT hr = LoadRegTypeLib(LIBID_Ravelink, 1, 0, 0, &typeLib);
    if (FAILED(hr)) return hr;
    writeCallLog("loadMyTypeInfo() -> LoadRegTypeLib() - obteve typelib \r\n");
    hr = typeLib->GetTypeInfoOfGuid(IID_Ravelink, &dispatchTypeInfo);
    if (FAILED(hr)) {
        dispatchTypeInfo = nullptr;
        typeLib->Release();
        return hr;
    }
    writeCallLog("loadMyTypeInfo() -> GetTypeInfoOfGuid() - obteve tipo de descri\xE7\xE3o de IID_Ravelink \r\n");
    typeLib->Release();
    writeCallLog("loadMyTypeInfo() -> Release() \r\n");
    dispatchTypeInfo->AddRef();
    writeCallLog("loadMyTypeInfo() -> AddRef() \r\n");
    return S_OK;
}

// Loads the type information for the library's own use: both references stay with the library.
static HRESULT ensureTypeInfo()
{
    if (dispatchTypeInfo) return S_OK;
    HRESULT hr = loadMyTypeInfo();
    if (SUCCEEDED(hr)) ownTypeInfoReferences = 2;
    return hr;
}

STDMETHODIMP Ravelink::GetTypeInfoCount(UINT* pctinfo)
{
    *pctinfo = 1;
    return S_OK;
}

STDMETHODIMP Ravelink::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo)
{
    writeCallLog("COM: Ravelink - GetTypeInfo() - Carrega Type Library\r\n");
    *ppTInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (dispatchTypeInfo) {
        dispatchTypeInfo->AddRef();
    } else {
        writeCallLog("COM: Carrega Type Library\r\n");
        HRESULT hr = loadMyTypeInfo();
        if (FAILED(hr)) return hr;
        ownTypeInfoReferences = 1;
    }
    *ppTInfo = dispatchTypeInfo;
    return S_OK;
}

STDMETHODIMP Ravelink::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids)
{
    writeCallLog("COM: Ravelink - GetIDsOfNames() \r\n");
    HRESULT hr = ensureTypeInfo();
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(dispatchTypeInfo, names, count, dispids);
    char guid[40];
    formatGuid(guid, riid);
    char firstName[1024] = "";
    if (count > 0 && names) narrowLowBytes(firstName, names[0], 1023);
    writeCallLogf("COM: Ravelink - GetIDsOfNames (riid  = %s,  rgszNames = %s, cNames = %u) \r\n", guid, firstName,
                  count);
    writeCallLog("COM: Ravelink - GetIDsOfNames() - DispGetIDsOfNames() \r\n");
    return hr;
}

STDMETHODIMP Ravelink::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, UINT* argErr)
{
    char guid[40];
    formatGuid(guid, riid);
    writeCallLogf("COM: Ravelink - Invoke (riid  = %s, dispid = %lu, lcid = %lu, wFlags = %d) \r\n", guid,
                  static_cast<unsigned long>(dispid), static_cast<unsigned long>(lcid), flags);
    if (!IsEqualIID(riid, IID_NULL)) {
        char nullGuid[40];
        formatGuid(nullGuid, IID_NULL);
        writeCallLogf("COM: Ravelink - Invoke - INTERFACE DESCONHECIDA (IID_NULL = %s)", nullGuid);
        return DISP_E_UNKNOWNINTERFACE;
    }
    HRESULT hr = ensureTypeInfo();
    if (FAILED(hr)) return hr;
    hr = DispInvoke(static_cast<IRavelink*>(this), dispatchTypeInfo, dispid, flags, params, result, excepInfo,
                    argErr);
    writeCallLog(hr == S_OK ? "COM: Ravelink - Invoke() -> DispInvoke() SUCESSO! \r\n"
                            : "COM: Ravelink - Invoke() -> DispInvoke() ERRO! \r\n");
    return hr;
}

STDMETHODIMP Ravelink::ObterSenhaRavelink_dll(BSTR* retorno)
{
    char version[21];
    versionText(version);
    writeCallLogf("************** ObterSenhaRavelink_dll ()  retorno=%.64s\r\n", version);
    return setBstrResult(retorno, version, strlen(version));
}
