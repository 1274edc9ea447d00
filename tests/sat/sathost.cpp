// A small host program for the SAT library's loading cases: loads a copy of Ravelink.dll by path,
// creates the automation object through the library's class factory and calls one method through
// IDispatch, as an automation runtime would.
//   sathost [--path FOLDER] <path of Ravelink.dll> <method> [arguments...]
// --path appends FOLDER to PATH before the library is loaded. Prints the HRESULT and the result, and
// ends with exit code 3 when the call returns (a host that the library ended shows another code).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static std::wstring widen(const char* text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    return wide;
}

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--path") == 0) {
        char path[32768] = "";
        GetEnvironmentVariableA("PATH", path, sizeof path);
        std::string extended = std::string(path) + ";" + argv[2];
        SetEnvironmentVariableA("PATH", extended.c_str());
        first = 3;
    }
    if (argc - first < 2) {
        fprintf(stderr, "usage: sathost [--path FOLDER] <Ravelink.dll> <method> [arguments...]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE library = LoadLibraryA(argv[first]);
    if (!library) {
        fprintf(stderr, "cannot load %s\n", argv[first]);
        return 2;
    }
    typedef HRESULT(STDAPICALLTYPE * GetClassObject_t)(REFCLSID, REFIID, void**);
    auto getClassObject =
        reinterpret_cast<GetClassObject_t>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    CLSID clsid;
    IClassFactory* factory = nullptr;
    IDispatch* object = nullptr;
    if (!getClassObject || FAILED(CLSIDFromProgID(L"Ravelink.dll.object", &clsid)) ||
        FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)))) {
        fprintf(stderr, "cannot create the object\n");
        return 2;
    }

    std::wstring method = widen(argv[first + 1]);
    LPOLESTR name = &method[0];
    DISPID id = 0;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    std::vector<VARIANT> args(static_cast<size_t>(argc - first - 2));
    for (size_t i = 0; i < args.size(); ++i) {
        VARIANT& v = args[args.size() - 1 - i];  // automation passes arguments last first
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(widen(argv[first + 2 + static_cast<int>(i)]).c_str());
    }
    VARIANT result;
    VariantInit(&result);
    if (SUCCEEDED(hr)) {
        DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    }
    printf("hr=0x%08lx\n", static_cast<unsigned long>(hr));
    if (V_VT(&result) == VT_BSTR && V_BSTR(&result)) {
        int n = WideCharToMultiByte(CP_ACP, 0, V_BSTR(&result), -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, V_BSTR(&result), -1, &text[0], n, nullptr, nullptr);
        printf("retorno=%s\n", text.c_str());
    }
    fflush(stdout);
    VariantClear(&result);
    for (VARIANT& v : args) VariantClear(&v);
    object->Release();
    factory->Release();
    return 3;
}
