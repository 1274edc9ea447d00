// Benchmark of the SAT methods through the real automation boundary (not a test: it asserts nothing).
//   wine-run.sh bin/sat_benchmark.exe [--quick]
// Needs the class registered and the stand-in Dravlib.dll beside Ravelink.dll (see README). For
// ConsultarSAT and for EnviarDadosVenda with sales of 10 KiB to 8 MiB it measures, in rounds, each round
// taking these in turn:
//  - call:   the whole method through IDispatch::Invoke (arguments made beforehand);
//  - device: the SAT library's own function called directly with the same data;
//  - floor:  a direct call plus the work the method must do, done here as plainly as it can be done:
//            the argument's conversion (WC_COMPOSITECHECK), one memory pass per step (the '<' test,
//            the UTF-8 test and conversion, the field search, the size estimate, the decoding, the end
//            tag, the result text), the file writes (reply, document) and as many call-log records,
//            each with its two opens, as the method writes;
//  - plain floor (sales only): the floor converting without WC_COMPOSITECHECK.
// Every row shows the minimum and the median over the rounds of one per-round value, so the minimum is
// never above the median. Differences and ratios are taken within a round, from the call, device and
// floors measured together in it, never from figures of different rounds:
//  - call / floor: the round's call time over its floor time;
//  - own ms per MiB (sales): the round's call (or floor) time less the round's device time, per MiB;
//  - own: call / floor (sales): the round's own call time over its own floor time. When a floor took
//    no longer than the device in some round, that ratio has no meaning and the row shows "-".
// Peak (sales): the highest private memory (PagefileUsage, sampled every millisecond by a second thread;
// under Wine the process's resident anonymous memory) during one call, from before the caller makes its
// argument (the BSTRs) to the end of the call, above what the process held just before. Memory held
// before and used again by the call would hide the rise, so: the device first answers a small sale
// (the stand-in keeps a long reply's buffer until a sale's reply replaces it); oleaut32's BSTR cache is
// off (SetOaNoCache); and just before the baseline the whole pages inside every heap's free blocks are
// decommitted and committed again (fresh pages are not resident until used: a trimming HeapCompact,
// which Wine's is not). The arguments are made straight from the sale, with no copy of it in the
// window. Shown in MiB and in sales; the larger of two calls (one with --quick).
// --quick (what CI runs) does one round of each size up to 1 MiB.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

typedef char* (*ConsultarSAT_t)(int);
typedef char* (*EnviarDadosVenda_t)(int, const char*, const char*);

extern "C" void WINAPI SetOaNoCache(void);  // oleaut32: no cache of freed BSTRs

static const char kCode[] = "12345678";
static const char kFloorLog[] = "c:\\VARMO\\benchmark-piso.log";

static double now()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Stats {
    double min, median;
};

static Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return {v[0], n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

// One row: a label, then the minimum and the median of the per-round values; a row whose value has no
// meaning in some round (shown false) gets "-" instead.
static void printRow(const char* label, const std::vector<double>& perRound, int decimals, bool shown = true)
{
    if (!shown) {
        printf("%s%8s    %8s   (a floor took no longer than the device in a round)\n", label, "-", "-");
        return;
    }
    Stats s = stats(perRound);
    printf("%s%8.*f    %8.*f\n", label, decimals, s.min, decimals, s.median);
}

// ---------------------------------------------------------------------------------------------
// Peak private memory, sampled by a second thread.

static size_t privateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

class PeakSampler {
public:
    PeakSampler() : thread_([this] { run(); }) {}
    ~PeakSampler()
    {
        stop_ = true;
        thread_.join();
    }
    // Starts a window; returns the usage at its start.
    size_t start()
    {
        size_t base = privateBytes();
        peak_ = base;
        return base;
    }
    size_t peak()
    {
        Sleep(5);  // a last sample after the call
        size_t p = peak_;
        return std::max(p, privateBytes());
    }

private:
    void run()
    {
        while (!stop_) {
            size_t v = privateBytes();
            size_t p = peak_;
            while (v > p && !peak_.compare_exchange_weak(p, v)) {
            }
            Sleep(1);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<size_t> peak_{0};
    std::thread thread_;
};

// Decommits the whole pages inside every free block of every heap of the process and commits them
// again, as a trimming HeapCompact would (Wine's does nothing): fresh pages are not resident until they
// are used, so memory freed before and reused by the next call shows as a rise instead of being
// counted as held before it. The heap's own words at both ends of a free block are left alone.
static void trimHeaps()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const uintptr_t page = system.dwPageSize, margin = 64;
    HANDLE heaps[256];
    const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & (PROCESS_HEAP_ENTRY_BUSY | PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) continue;
            if (entry.cbData < 2 * page + 2 * margin) continue;
            const uintptr_t start = reinterpret_cast<uintptr_t>(entry.lpData);
            const uintptr_t from = (start + margin + page - 1) & ~(page - 1);
            const uintptr_t to = (start + entry.cbData - margin) & ~(page - 1);
            MEMORY_BASIC_INFORMATION info;
            // Only pages that are committed and writable as one range (a walk can report odd entries).
            if (to <= from || !VirtualQuery(reinterpret_cast<void*>(from), &info, sizeof info) ||
                info.State != MEM_COMMIT || info.Protect != PAGE_READWRITE ||
                reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize < to)
                continue;
            void* at = reinterpret_cast<void*>(from);
            if (VirtualFree(at, to - from, MEM_DECOMMIT) && !VirtualAlloc(at, to - from, MEM_COMMIT, PAGE_READWRITE)) {
                fprintf(stderr, "cannot commit again %p (%lu)\n", at, GetLastError());
                ExitProcess(1);
            }
        }
        HeapUnlock(heaps[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// The floor: what the method must do, done plainly.

// Appends one record as the call log does: measure the file (first open), append (second open).
static void floorRecord(const char* message, size_t length)
{
    if (FILE* probe = fopen(kFloorLog, "rb")) {
        fseek(probe, 0, SEEK_END);
        long size = ftell(probe);
        fclose(probe);
        if (size >= 8388608L) DeleteFileA(kFloorLog);
    }
    FILE* f = fopen(kFloorLog, "a+b");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    fprintf(f, "%02d:%02d:%02d:%3d == ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    fwrite(message, 1, length, f);
    if (!memchr(message, '\n', length)) fputs("\r\n", f);
    fclose(f);
}

static void writeWhole(const char* path, const char* bytes, size_t length)
{
    if (FILE* f = fopen(path, "wb")) {
        fwrite(bytes, 1, length, f);
        fclose(f);
    }
}

// The sale as the method sends it: the ANSI text in UTF-8.
static std::string utf8Of(const std::string& ansi)
{
    std::wstring wide = widen(ansi);
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// One read pass over n bytes (a byte that does not occur in the data).
static bool readPass(const void* data, size_t n)
{
    return memchr(data, 0x01, n) != nullptr;
}

// ---------------------------------------------------------------------------------------------

class Bench {
public:
    Bench(IDispatch* object, HMODULE device)
        : object_(object),
          consultar_(reinterpret_cast<ConsultarSAT_t>(reinterpret_cast<void*>(GetProcAddress(device, "ConsultarSAT")))),
          enviar_(reinterpret_cast<EnviarDadosVenda_t>(reinterpret_cast<void*>(GetProcAddress(device, "EnviarDadosVenda"))))
    {
        id("ConsultarSAT", &consultarId_);
        id("EnviarDadosVenda", &enviarId_);
    }
    bool ready() const { return consultar_ && enviar_ && consultarId_ && enviarId_; }

    // One call through IDispatch with ready-made arguments; returns its time. The result is freed after.
    double invoke(DISPID method, const std::vector<std::wstring>& args, std::string* result = nullptr)
    {
        std::vector<VARIANT> v(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            VariantInit(&v[args.size() - 1 - i]);
            V_VT(&v[args.size() - 1 - i]) = VT_BSTR;
            V_BSTR(&v[args.size() - 1 - i]) = SysAllocStringLen(args[i].data(), static_cast<UINT>(args[i].size()));
        }
        DISPPARAMS params = {v.data(), nullptr, static_cast<UINT>(v.size()), 0};
        VARIANT ret;
        VariantInit(&ret);
        double t0 = now();
        object_->Invoke(method, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &ret, nullptr, nullptr);
        double t = now() - t0;
        if (result && V_VT(&ret) == VT_BSTR) *result = narrow(std::wstring(V_BSTR(&ret), SysStringLen(V_BSTR(&ret))));
        VariantClear(&ret);
        for (VARIANT& a : v) VariantClear(&a);
        return t;
    }

private:
    IDispatch* object_;

public:
    DISPID consultarId_ = 0, enviarId_ = 0;
    ConsultarSAT_t consultar_;
    EnviarDadosVenda_t enviar_;

private:
    void id(const char* name, DISPID* out)
    {
        std::wstring wide = widen(name);
        LPOLESTR n = &wide[0];
        if (FAILED(object_->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, out))) *out = 0;
    }
};

// ConsultarSAT's floor: conversion of the argument, the direct call, the pipe test, the call line and
// as many records as the method writes, the result string.
static double floorConsultar(Bench& bench, int session, int records)
{
    std::wstring arg = std::to_wstring(session);
    BSTR b = SysAllocString(arg.c_str());  // the caller's argument
    double t0 = now();
    char a1[64];
    WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, b, -1, a1, sizeof a1, nullptr, nullptr);
    const char* reply = bench.consultar_(atoi(a1));
    bool pipe = memchr(reply, '|', strnlen(reply, 10)) != nullptr;
    std::string text = pipe ? reply : "";
    char line[512];
    int n = snprintf(line, sizeof line, "\r\n************** ConsultarSAT (Arg1=%.64s )  retorno=%.128s\r\n\r\n", a1,
                     text.c_str());
    for (int k = 1; k < records; ++k) floorRecord("COM: Ravelink - Invoke", 22);
    floorRecord(line, static_cast<size_t>(n));
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out, static_cast<int>(text.size()));
    double t = now() - t0;
    SysFreeString(out);
    SysFreeString(b);
    return t;
}

// EnviarDadosVenda's floor: the mandated conversion of the argument, the direct call, the file writes and
// the call-log records, and for every other step one pass over its data at memory speed.
static double floorEnviar(Bench& bench, const std::wstring& wide, const std::string& utf8, int session, int records,
                          DWORD conversionFlags)
{
    BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));  // the caller's argument
    double t0 = now();
    DeleteFileA("c:\\VARMO\\CFe.xml");
    DeleteFileA("c:\\VARMO\\RETORNO.TXT");
    volatile bool seen = false;
    const UINT units = SysStringLen(b);
    std::unique_ptr<char[]> ansi(new char[units + 16]());  // zeroed
    WideCharToMultiByte(CP_ACP, conversionFlags, b, -1, ansi.get(), static_cast<int>(units + 15), nullptr, nullptr);
    const size_t length = strlen(ansi.get());
    seen = memchr(ansi.get(), '<', length) != nullptr;  // text, not a path
    seen = readPass(ansi.get(), length);               // the UTF-8 test
    const char* reply;
    {
        std::unique_ptr<char[]> sent(new char[utf8.size() + 1]);
        memcpy(sent.get(), utf8.c_str(), utf8.size() + 1);  // the conversion
        reply = bench.enviar_(session, kCode, sent.get());
    }
    seen = memchr(reply, '|', strnlen(reply, 10)) != nullptr;
    const size_t replyLength = strlen(reply);
    writeWhole("c:\\VARMO\\RETORNO.TXT", reply, replyLength);
    floorRecord("EnviarDadosVenda - gerado arquivo \"c:\\VARMO\\RETORNO.TXT\"", 53);
    const char* start = reply;
    for (int i = 0; i < 6 && start; ++i) {
        start = static_cast<const char*>(memchr(start, '|', replyLength - static_cast<size_t>(start - reply)));
        if (start) ++start;
    }
    std::string result = reply;
    if (start) {
        const char* end = static_cast<const char*>(memchr(start, '|', replyLength - static_cast<size_t>(start - reply)));
        if (!end) end = reply + replyLength;
        const size_t field = static_cast<size_t>(end - start);
        seen = readPass(start, field);  // the size estimate
        const size_t decoded = field / 4 * 3;
        std::unique_ptr<char[]> document(new char[decoded + 16]());
        memcpy(document.get(), start, decoded);  // the decoding
        seen = readPass(document.get(), decoded);  // its first zero byte
        seen = memchr(document.get(), '<', decoded) != nullptr;  // the end tag
        writeWhole("c:\\VARMO\\CFe.xml", document.get(), decoded);
        floorRecord("EnviarDadosVenda - gerado arquivo \"c:\\VARMO\\CFe.xml\"", 49);
        result.assign(reply, static_cast<size_t>(start - reply)).append(end);
    }
    static const char before[] = "\r\n************** EnviarDadosVenda (Arg1=1, Arg2=********, \r\nArg3=";
    static const char middle[] = ")  \r\n       retorno=";
    std::string line;
    line.reserve(length + result.size() + 128);
    line.append(before).append(ansi.get(), length).append(middle).append(result).append("\r\n\r\n");
    for (int k = 3; k < records; ++k) floorRecord("COM: Ravelink - Invoke", 22);
    floorRecord(line.c_str(), line.size());
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(result.size()));
    MultiByteToWideChar(CP_ACP, 0, result.c_str(), static_cast<int>(result.size()), out, static_cast<int>(result.size()));
    double t = now() - t0;
    (void)seen;
    SysFreeString(out);
    SysFreeString(b);
    return t;
}

// The stand-in keeps every session's reply in a file of its folder; a folder of thousands of files
// slows every file the device opens, so each measurement starts with none.
static void forgetSessions()
{
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("c:\\VARMO\\dravlib\\sessao-*.txt", &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do DeleteFileA((std::string("c:\\VARMO\\dravlib\\") + found.cFileName).c_str());
    while (FindNextFileA(h, &found));
    FindClose(h);
}

// Records the call log gained during f.
static int recordsWritten(const std::function<void()>& f)
{
    std::string before = readFile(kCallLog);
    f();
    std::string after = readFile(kCallLog);
    std::string added = after.size() >= before.size() ? after.substr(before.size()) : after;
    int n = 0;
    for (size_t at = 0; (at = added.find(" == ", at)) != std::string::npos; at += 4) ++n;
    return n;
}

// A sale of exactly size bytes: items with accented names while they fit, blanks up to the size.
static std::string sale(size_t size)
{
    const std::string item = "<det nItem=\"1\"><prod><cProd>0001</cProd><xProd>P\xE3o de queijo</xProd>"
                             "<qCom>1.0000</qCom><vUnCom>2.50</vUnCom></prod></det>";
    const std::string head = "<CFe><infCFe versaoDadosEnt=\"0.08\">", tail = "</infCFe></CFe>";
    std::string text = head;
    while (text.size() + item.size() + tail.size() <= size) text += item;
    if (text.size() + tail.size() < size) text.append(size - text.size() - tail.size(), ' ');
    return text + tail;
}

// "10 KiB", "1 MiB": a size as the README names it.
static std::string sizeText(size_t size)
{
    return size % (1024 * 1024) == 0 ? std::to_string(size / (1024 * 1024)) + " MiB"
                                     : std::to_string(size / 1024) + " KiB";
}

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    SetOaNoCache();  // a freed BSTR goes back to its heap, so that the memory figures see it reused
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
    Bench bench(client.get(), device);
    if (!bench.ready()) {
        fprintf(stderr, "the device or the method names are missing\n");
        return 1;
    }
    DeleteFileA(kFloorLog);
    forgetSessions();

    // ConsultarSAT: rounds of calls; per round the time per call.
    {
        const int calls = quick ? 20 : 200, rounds = quick ? 1 : 5;
        int records = recordsWritten([&] { bench.invoke(bench.consultarId_, {L"1"}); });
        printf("ConsultarSAT: %d calls per round, %d rounds; %d call-log records per call\n", calls, rounds, records);
        fflush(stdout);
        std::vector<double> direct, wrapped, floor, ratio;
        int session = 1;
        // Device, call and floor take turns, so that a busy machine weighs on all three alike.
        for (int r = 0; r < rounds; ++r) {
            double tDevice = 0, tCall = 0, tFloor = 0;
            for (int i = 0; i < calls; ++i) {
                double t0 = now();
                bench.consultar_(++session);
                tDevice += now() - t0;
                tCall += bench.invoke(bench.consultarId_, {std::to_wstring(++session)});
                tFloor += floorConsultar(bench, ++session, records);
            }
            direct.push_back(tDevice / calls * 1e6);
            wrapped.push_back(tCall / calls * 1e6);
            floor.push_back(tFloor / calls * 1e6);
            ratio.push_back(tCall / tFloor);
        }
        printf("                       min us   median us\n");
        printRow("  call (IDispatch)   ", wrapped, 1);
        printRow("  device             ", direct, 1);
        printRow("  floor              ", floor, 1);
        printRow("  call / floor       ", ratio, 2);
        printf("\n");
    }

    // EnviarDadosVenda.
    printf("EnviarDadosVenda (own: the call's time less the device's, per MiB of sale; the plain floor converts\n"
           "without the composition check, which gives the same bytes for text that has nothing to compose)\n");
    std::vector<size_t> sizes = {10 * 1024, 100 * 1024, 1024 * 1024};
    if (!quick) sizes.push_back(8 * 1024 * 1024);
    int session = 100000;
    PeakSampler sampler;
    const std::string smallSale = utf8Of(sale(1024));
    for (size_t size : sizes) {
        const int reps = quick ? 1 : size <= 100 * 1024 ? 15 : size <= 1024 * 1024 ? 7 : 5;
        // Said as it starts: the larger sizes take tens of seconds.
        const std::string label = "sale of " + sizeText(size) + ", " + std::to_string(reps) + " repetitions";
        printf("  %-40s%8s    %8s\n", label.c_str(), "min", "median");
        fflush(stdout);
        forgetSessions();
        const std::string text = sale(size);
        const std::wstring wide = widen(text);
        const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
        int records = recordsWritten([&] { bench.invoke(bench.enviarId_, {std::to_wstring(++session), widen(kCode), wide}); });
        // Per round: the four times in ms, then what is computed from them within that round.
        std::vector<double> calls, devices, floors, plainFloors, callOwn, floorOwn, plainOwn, callFloor, ownFloor,
            ownPlain;
        bool floorAboveDevice = true, plainAboveDevice = true;
        const std::string utf8 = utf8Of(text);
        for (int r = 0; r < reps; ++r) {
            // The device alone, with the sale as the method sends it.
            double t0 = now();
            bench.enviar_(++session, kCode, utf8.c_str());
            const double device = (now() - t0) * 1e3;
            // The whole method.
            const double call =
                bench.invoke(bench.enviarId_, {std::to_wstring(++session), widen(kCode), wide}, &result) * 1e3;
            if (result.find("|06000|") == std::string::npos) printf("  (the device refused the sale: %.80s)\n", result.c_str());
            const double floor = floorEnviar(bench, wide, utf8, ++session, records, WC_COMPOSITECHECK) * 1e3;
            const double plain = floorEnviar(bench, wide, utf8, ++session, records, 0) * 1e3;
            calls.push_back(call);
            devices.push_back(device);
            floors.push_back(floor);
            plainFloors.push_back(plain);
            callFloor.push_back(call / floor);
            callOwn.push_back((call - device) / mib);
            floorOwn.push_back((floor - device) / mib);
            plainOwn.push_back((plain - device) / mib);
            floorAboveDevice = floorAboveDevice && floor > device;
            plainAboveDevice = plainAboveDevice && plain > device;
            ownFloor.push_back((call - device) / (floor - device));
            ownPlain.push_back((call - device) / (plain - device));
        }

        // Peak memory of one call, argument included, with the device holding a small reply before: the
        // stand-in keeps its reply's buffer through a call that answers with a shorter text in place
        // (ConsultarSAT), and releases it only when a sale's reply is built, so a small sale goes first.
        size_t rise = 0;
        for (int r = 0; r < (quick ? 1 : 2); ++r) {
            const std::wstring code = widen(kCode), sessionText = std::to_wstring(++session);
            bench.enviar_(++session, kCode, smallSale.c_str());
            trimHeaps();
            const size_t base = sampler.start();
            {
                std::vector<VARIANT> v(3);
                const std::wstring* args[3] = {&wide, &code, &sessionText};
                for (int i = 0; i < 3; ++i) {
                    VariantInit(&v[i]);
                    V_VT(&v[i]) = VT_BSTR;
                    V_BSTR(&v[i]) = SysAllocStringLen(args[i]->data(), static_cast<UINT>(args[i]->size()));
                }
                DISPPARAMS params = {v.data(), nullptr, 3, 0};
                VARIANT ret;
                VariantInit(&ret);
                client.get()->Invoke(bench.enviarId_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &ret,
                                     nullptr, nullptr);
                const size_t top = sampler.peak();
                rise = std::max(rise, top > base ? top - base : 0);
                VariantClear(&ret);
                for (VARIANT& a : v) VariantClear(&a);
            }
        }

        printRow("    call, ms                              ", calls, 1);
        printRow("    device, ms                            ", devices, 1);
        printRow("    floor, ms                             ", floors, 1);
        printRow("    call / floor                          ", callFloor, 2);
        printRow("    plain floor, ms                       ", plainFloors, 1);
        printRow("    own ms per MiB: call                  ", callOwn, 1);
        printRow("    own ms per MiB: floor                 ", floorOwn, 1);
        printRow("    own ms per MiB: plain floor           ", plainOwn, 1);
        printRow("    own: call / floor                     ", ownFloor, 2, floorAboveDevice);
        printRow("    own: call / plain floor               ", ownPlain, 2, plainAboveDevice);
        printf("    peak private memory                   %8.1f MiB, %.2f times the sale\n\n",
               static_cast<double>(rise) / (1024.0 * 1024.0), static_cast<double>(rise) / static_cast<double>(text.size()));
    }
    DeleteFileA(kFloorLog);
    forgetSessions();
    return 0;
}
