/*
 * Support routines shared by the tests. They read and write whole files and turn call-log time
 * stamps into fixed markers, so that logs compare byte for byte. They also capture exception text,
 * convert between the ANSI code page and wide text, and provide a late-bound client. Client's
 * constructor resolves the ProgID and creates the object's IDispatch; call resolves a method name,
 * then invokes it with BSTR arguments. release, which the destructor also runs, drops the one
 * reference.
 */
#include "testsupport.h"

#include <stdio.h>

#include <exception>
#include <regex>

namespace testsupport {

// Reads 64 KiB chunks until fread returns 0, so a read error also ends the text early instead of
// failing.
std::string readFile(const std::string& path)
{
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

// The result is true only when every byte was written and fclose succeeded, because buffered data
// is only flushed at close.
bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

void removeFile(const std::string& path)
{
    // The result is ignored, so removing a missing file is not an error.
    DeleteFileA(path.c_str());
}

std::string normalizeCallLog(const std::string& bytes)
{
    // Example: "12:34:56:  7 == x" becomes "<T> == x"; the millisecond field accepts two blanks or
    // digits followed by a digit, and the optional date group chooses the "<D><T>" form.
    static const std::regex stamp("(\\d\\d/\\d\\d/\\d\\d\\d\\d  )?\\d\\d:\\d\\d:\\d\\d:[ \\d]{2}\\d == ");
    std::string out;
    auto begin = std::sregex_iterator(bytes.begin(), bytes.end(), stamp);
    size_t last = 0;
    // Text between matches is copied unchanged, and each stamp is replaced where it stood.
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out.append(bytes, last, static_cast<size_t>(it->position()) - last);
        out += (*it)[1].matched ? "<D><T> == " : "<T> == ";
        last = static_cast<size_t>(it->position() + it->length());
    }
    out.append(bytes, last, std::string::npos);
    return out;
}

std::string readCallLog()
{
    return normalizeCallLog(readFile(kCallLog));
}

void clearCallLog()
{
    // The folder is created so the log writer can open its file; the call fails without harm when
    // the folder already exists.
    CreateDirectoryA("c:\\varmo", nullptr);
    removeFile(kCallLog);
}

// Only std::exception is caught; anything else that f throws passes through to the caller.
std::string exceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

std::wstring widen(const std::string& ansi)
{
    // The first call measures the converted length and the second one fills the string; empty
    // input gives n = 0 and an empty result.
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], n);
    return wide;
}

std::string narrow(const std::wstring& wide)
{
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], n, nullptr, nullptr);
    return ansi;
}

Client::Client()
{
    CLSID clsid;
    // createResult_ keeps the first failing HRESULT, and dispatch_ stays null when either step
    // fails.
    createResult_ = CLSIDFromProgID(L"Ravelink.dll.object", &clsid);
    if (SUCCEEDED(createResult_))
        createResult_ = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                         reinterpret_cast<void**>(&dispatch_));
}

Client::~Client()
{
    release();
}

void Client::release()
{
    if (dispatch_) dispatch_->Release();
    // Clearing the pointer makes a second release, or the destructor after release, do nothing.
    dispatch_ = nullptr;
}

HRESULT Client::call(const wchar_t* method, const std::vector<std::wstring>& args, std::string* result)
{
    if (!dispatch_) return E_POINTER;
    DISPID id;
    LPOLESTR name = const_cast<LPOLESTR>(method);
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;

    // Automation passes arguments in reverse order.
    std::vector<VARIANT> variants(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        // Example: args {"a", "b"} put "a" in variants[1] and "b" in variants[0].
        VARIANT& v = variants[args.size() - 1 - i];
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocStringLen(args[i].data(), static_cast<UINT>(args[i].size()));
    }
    // No named arguments are passed; an empty argument list passes a null array.
    DISPPARAMS params = {variants.empty() ? nullptr : variants.data(), nullptr, static_cast<UINT>(variants.size()), 0};
    VARIANT ret;
    VariantInit(&ret);
    EXCEPINFO excep = {};
    UINT argErr = 0;
    hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &ret, &excep, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        // The method itself failed: a script host reports its own HRESULT, so do the same.
        if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
        // The deferred fill-in, when there is one, must run before scode holds the method's own
        // code.
        hr = excep.scode;
    }
    if (result && SUCCEEDED(hr)) {
        result->clear();
        // A non-string return value leaves *result empty.
        if (V_VT(&ret) == VT_BSTR && V_BSTR(&ret))
            *result = narrow(std::wstring(V_BSTR(&ret), SysStringLen(V_BSTR(&ret))));
    }
    // The return value, every argument BSTR and the three exception strings are freed whether or
    // not the call succeeded.
    VariantClear(&ret);
    for (VARIANT& v : variants) VariantClear(&v);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return hr;
}

}  // namespace testsupport
