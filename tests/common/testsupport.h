// Shared helpers of the Windows-side tests: late-bound automation calls and the call log.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

constexpr const char* kCallLog = "c:\\VARMO\\Ravelink.LOG.TXT";

// Whole file as bytes; empty when missing.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
void removeFile(const std::string& path);

// The call log with every time stamp ("[dd/mm/yyyy  ]hh:mm:ss:mmm == ") replaced by "<T> == "
// (or "<D><T> == " when it carried the date), so records compare byte for byte.
std::string normalizeCallLog(const std::string& bytes);
std::string readCallLog();
void clearCallLog();

// The what() text of the exception that f throws, or "(no exception)".
std::string exceptionText(const std::function<void()>& f);

std::wstring widen(const std::string& ansi);      // from the ANSI code page
std::string narrow(const std::wstring& wide);     // to the ANSI code page

// Owns a COM apartment for the lifetime of a test.
struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// A late-bound client of "Ravelink.dll.object", as a script host would use it.
class Client {
public:
    Client();                       // CLSIDFromProgID + CoCreateInstance(IDispatch)
    ~Client();
    HRESULT created() const { return createResult_; }
    IDispatch* get() const { return dispatch_; }
    // Calls a method by name with text arguments; the text result lands in *result (ANSI), which a
    // failed call leaves as it was. A failure of the method itself comes back as the method's own
    // HRESULT, as a script host reports it.
    HRESULT call(const wchar_t* method, const std::vector<std::wstring>& args, std::string* result = nullptr);
    void release();

private:
    IDispatch* dispatch_ = nullptr;
    HRESULT createResult_ = E_FAIL;
};

}  // namespace testsupport
