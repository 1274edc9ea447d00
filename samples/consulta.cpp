// Sample C++ client: creates "Ravelink.dll.object" by its ProgID and calls it late bound, through
// IDispatch, as a script would: the library's version, then the SAT's state (ConsultarSAT).
//   consulta.exe [session number]
// Exit code: 0 the SAT is in operation (08000); 1 the object could not be created or a call failed;
// 2 the SAT answered something else.
// Texts come back as BSTRs (UTF-16); they are printed in UTF-8.
#include <windows.h>
#include <oleauto.h>

#include <stdio.h>

#include <initializer_list>
#include <string>
#include <vector>

// Calls a method by name with text arguments; its text result goes to *result.
static HRESULT callMethod(IDispatch* object, const wchar_t* name, std::initializer_list<std::wstring> args,
                          std::wstring* result)
{
    DISPID id;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;

    std::vector<VARIANT> argv(args.size());  // IDispatch takes the arguments last first
    size_t i = args.size();
    for (const std::wstring& arg : args) {
        VARIANT& v = argv[--i];
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocStringLen(arg.data(), static_cast<UINT>(arg.size()));
    }
    DISPPARAMS params = {argv.data(), nullptr, static_cast<UINT>(argv.size()), 0};
    VARIANT ret;
    VariantInit(&ret);
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &ret, nullptr, nullptr);
    if (SUCCEEDED(hr) && V_VT(&ret) == VT_BSTR) result->assign(V_BSTR(&ret), SysStringLen(V_BSTR(&ret)));
    VariantClear(&ret);
    for (VARIANT& v : argv) VariantClear(&v);
    return hr;
}

static void printLine(const char* label, const std::wstring& text)
{
    std::string utf8(static_cast<size_t>(text.size()) * 3, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0],
                                static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(n > 0 ? static_cast<size_t>(n) : 0);
    printf("%s%s\n", label, utf8.c_str());
}

int main(int argc, char** argv)
{
    std::wstring session = L"31";
    if (argc > 1) {
        wchar_t buffer[32] = {};
        MultiByteToWideChar(CP_ACP, 0, argv[1], -1, buffer, 31);
        session = buffer;
    }
    SetConsoleOutputCP(CP_UTF8);
    if (FAILED(CoInitialize(nullptr))) return 1;

    int code = 1;
    CLSID clsid;
    IDispatch* ravelink = nullptr;
    HRESULT hr = CLSIDFromProgID(L"Ravelink.dll.object", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&ravelink));
    if (FAILED(hr)) {
        fprintf(stderr, "Ravelink.dll.object could not be created (0x%08lX): is it registered?\n",
                static_cast<unsigned long>(hr));
    } else {
        std::wstring version, reply;
        if (SUCCEEDED(hr = callMethod(ravelink, L"ObterSenhaRavelink_dll", {}, &version)) &&
            SUCCEEDED(hr = callMethod(ravelink, L"ConsultarSAT", {session}, &reply))) {
            printLine("Ravelink ", version);
            printLine("ConsultarSAT: ", reply);
            // Fields of the reply: session, result code, message, ...
            size_t bar = reply.find(L'|');
            code = bar != std::wstring::npos && reply.compare(bar + 1, 6, L"08000|") == 0 ? 0 : 2;
        } else {
            // A failure HRESULT, for example an argument too long for the library's buffer.
            fprintf(stderr, "the call failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        }
        ravelink->Release();
    }
    CoUninitialize();
    return code;
}
