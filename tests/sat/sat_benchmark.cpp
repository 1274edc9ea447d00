// Benchmark of the SAT methods through the real automation boundary (not a test).
//   wine-run.sh bin/sat_benchmark.exe
// Needs the class registered and the stand-in Dravlib.dll beside Ravelink.dll (see README). Reports:
//  - ConsultarSAT through IDispatch against a direct call of the stand-in's function: the ratio is the
//    wrapper's overhead (argument conversion, call log, result text, dispatch);
//  - EnviarDadosVenda with sales of 10 KiB to 8 MiB: time and peak private memory, beside the time of
//    the stand-in's own EnviarDadosVenda with the same sale, so that growth with the sale shows.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

typedef char* (*ConsultarSAT_t)(int);
typedef char* (*EnviarDadosVenda_t)(int, const char*, const char*);

static double now()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

static double peakMiB()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakPagefileUsage) / (1024.0 * 1024.0);
}

// A sale of about size bytes: items until the size is reached.
static std::string sale(size_t size)
{
    const std::string item = "<det nItem=\"1\"><prod><cProd>0001</cProd><xProd>P\xE3o de queijo</xProd>"
                             "<qCom>1.0000</qCom><vUnCom>2.50</vUnCom></prod></det>";
    std::string text = "<CFe><infCFe versaoDadosEnt=\"0.08\">";
    while (text.size() + item.size() + 20 < size) text += item;
    return text + "</infCFe></CFe>";
}

int main()
{
    ComScope com;
    Client client;
    if (FAILED(client.created())) {
        fprintf(stderr, "cannot create Ravelink.dll.object (0x%08lx): register the class first\n",
                static_cast<unsigned long>(client.created()));
        return 1;
    }
    std::string result;
    HRESULT hr = client.call(L"ConsultarSAT", {L"1"}, &result);  // loads the SAT library
    HMODULE device = GetModuleHandleA("Dravlib.dll");
    if (FAILED(hr) || !device) {
        fprintf(stderr, "ConsultarSAT failed (0x%08lx) or Dravlib.dll is not loaded\n", static_cast<unsigned long>(hr));
        return 1;
    }
    auto consultar = reinterpret_cast<ConsultarSAT_t>(reinterpret_cast<void*>(GetProcAddress(device, "ConsultarSAT")));
    auto enviar =
        reinterpret_cast<EnviarDadosVenda_t>(reinterpret_cast<void*>(GetProcAddress(device, "EnviarDadosVenda")));

    const int calls = 300;
    double t0 = now();
    for (int i = 0; i < calls; ++i) consultar(i);
    double direct = (now() - t0) / calls;
    t0 = now();
    for (int i = 0; i < calls; ++i) client.call(L"ConsultarSAT", {std::to_wstring(i)}, &result);
    double wrapped = (now() - t0) / calls;
    printf("ConsultarSAT, %d calls each\n", calls);
    printf("  direct call of the stand-in   %9.1f us per call\n", direct * 1e6);
    printf("  through IDispatch             %9.1f us per call\n", wrapped * 1e6);
    printf("  ratio                         %9.1f\n\n", wrapped / direct);

    printf("EnviarDadosVenda        sale KiB   device ms   total ms   ms per MiB   peak private MiB\n");
    const size_t sizes[] = {10 * 1024, 100 * 1024, 1024 * 1024, 8 * 1024 * 1024};
    int session = 1000;
    for (size_t size : sizes) {
        std::string text = sale(size);
        std::wstring wide = widen(text);
        int repeats = size <= 100 * 1024 ? 10 : size <= 1024 * 1024 ? 3 : 1;
        std::string utf8 = text;  // the stand-in gets UTF-8; its cost is close enough with the ANSI text
        t0 = now();
        for (int i = 0; i < repeats; ++i) enviar(++session, "12345678", utf8.c_str());
        double deviceTime = (now() - t0) / repeats;
        t0 = now();
        for (int i = 0; i < repeats; ++i) client.call(L"EnviarDadosVenda", {std::to_wstring(++session), L"12345678", wide}, &result);
        double total = (now() - t0) / repeats;
        double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
        printf("                        %8zu   %9.1f   %8.1f   %10.1f   %16.1f\n", text.size() / 1024,
               deviceTime * 1e3, total * 1e3, total * 1e3 / mib, peakMiB());
        if (result.find("|06000|") == std::string::npos) printf("  (the device refused the sale: %.80s)\n", result.c_str());
    }
    return 0;
}
