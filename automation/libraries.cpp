/*
 * Loads the maker's SAT and printer libraries on demand and binds each named export into its
 * holder. When a needed library or export is missing, it shows a message box and ends the host.
 * Constructing either global holder appends the folder of Ravelink.dll to PATH, so the loader also
 * searches that folder for the libraries' dependencies. loadPrinterLibrary probes the port after
 * binding and frees the library again unless the probe answers 1.
 */
#include "libraries.h"

#include <stdio.h>
#include <string.h>

#include "calllog.h"

// Both holders live in this file so that the SAT holder is built first and destroyed last.
SatLibrary satLibrary;
PrinterLibrary printerLibrary;

// Handle lookups use this name, so they find the module only while the loaded file carries it;
// otherwise the folder-based steps are skipped.
static const char ownFileName[] = "Ravelink.dll";
static const char satFileName[] = "Dravlib.dll";
static const char printerFileName[] = "Pelmo.DLL";
static const char satCaption[] = "Erro carregamento da biblioteca lib Dravlib";
static const char printerCaption[] = "Erro carregamento da biblioteca lib Pelmo.DLL";

// Exit code of a host ended for a missing library or function: a failure, so that whatever started
// the point-of-sale program (a launcher, a watchdog that restarts it) does not take it for a normal end.
static const UINT fatalExitCode = 1;

// Blocks until the user closes the box, then ends the whole process without returning to the
// caller.
[[noreturn]] static void fatalMessage(const char* text, const char* caption)
{
    MessageBoxA(nullptr, text, caption, MB_ICONERROR);
    ExitProcess(fatalExitCode);
}

// Reads PATH into buffer (9999 characters); false when it is missing, empty or does not fit.
static bool readPath(char* buffer)
{
    // The call returns the characters copied (without the terminator), or the size needed when the
    // value does not fit, so any value above 9999 means PATH was not read.
    DWORD n = GetEnvironmentVariableA("PATH", buffer, 9999);
    return n != 0 && n <= 9999;
}

// Path of the file "name" in the folder of the automation library's own module, or false.
static bool besideOwnLibrary(const char* name, char* path)
{
    HMODULE own = GetModuleHandleA(ownFileName);
    if (!own) return false;
    char file[261] = "";
    GetModuleFileNameA(own, file, 260);
    // With no backslash there is no folder to build on. The caller's path buffer must hold at
    // least 293 bytes, which the 300-byte buffers in this file do.
    char* slash = strrchr(file, '\\');
    if (!slash) return false;
    slash[1] = '\0';
    snprintf(path, 261 + 32, "%s%s", file, name);
    return true;
}

const char* appendDllFolderToPath()
{
    static char folder[261];
    static char oldPath[10000];
    static char newPath[10000 + 262];
    folder[0] = '\0';

    // When PATH cannot be read, it is left unchanged and an empty folder is returned.
    if (!readPath(oldPath)) return "";

    writeCallLog("<<< Vamos atualizar a vari\xE1vel de ambiente \"PATH\" para carregar todas as DLLs >>>\r\n"
                 "<<< a partir da path onde se localiza Ravelink.dll. >>>\r\n");
    writeCallLogf("PATH LIDA = %s\r\n", oldPath);

    HMODULE own = GetModuleHandleA(ownFileName);
    if (own) {
        GetModuleFileNameA(own, folder, 260);
        if (char* slash = strrchr(folder, '\\')) *slash = '\0';
        else folder[0] = '\0';
    }
    // No folder found: PATH is left as it was.
    if (!folder[0]) return folder;

    // Appending puts the folder last, so folders already in PATH are searched first. For example,
    // "C:\Windows" and "C:\POS" give "C:\Windows;C:\POS".
    snprintf(newPath, sizeof newPath, "%s;%s", oldPath, folder);
    SetEnvironmentVariableA("PATH", newPath);
    writeCallLogf("PATH ALTERADA = %s\r\n", newPath);

    // PATH is read back only for the log. A failed read here returns "" even though PATH has
    // already been changed.
    if (!readPath(oldPath)) return "";
    writeCallLogf("PATH LIDA = %s\r\n", oldPath);
    return folder;
}

SatLibrary::SatLibrary()
{
    // Each holder's construction appends the folder again, so building both holders adds it to
    // PATH twice. %.259s keeps the copy within folder's 260 bytes.
    snprintf(folder, sizeof folder, "%.259s", appendDllFolderToPath());
}

SatLibrary::~SatLibrary()
{
    if (module) FreeLibrary(module);
    module = nullptr;
}

PrinterLibrary::PrinterLibrary()
{
    snprintf(folder, sizeof folder, "%.259s", appendDllFolderToPath());
}

PrinterLibrary::~PrinterLibrary()
{
    // Unloading also resets module, which is what later load calls test.
    unloadPrinterLibrary(*this);
}

FARPROC getProcOrExit(HMODULE module, const char* name, const char* caption)
{
    // A null module counts as a missing export, so every bind after a failed load ends the process
    // at its first name.
    FARPROC entry = module ? GetProcAddress(module, name) : nullptr;
    if (entry) return entry;
    char text[512];
    snprintf(text, sizeof text, "N\xE3o foi poss\xEDvel encontrar a fun\xE7\xE3o %s.\nO programa ser\xE1 encerrado.", name);
    // fatalMessage never returns, so the function needs no return after it.
    fatalMessage(text, caption);
}

template <typename T>
static void bind(T& field, HMODULE module, const char* name, const char* caption)
{
    // The address goes through void* to become the field's own typed function pointer.
    field = reinterpret_cast<T>(reinterpret_cast<void*>(getProcOrExit(module, name, caption)));
}

void loadSatLibrary(SatLibrary& h)
{
    // An already loaded library is neither reloaded nor rebound.
    if (h.module) return;
    writeCallLog("\r\nTenta carregar Dravlib.DLL\r\n");

    char path[300];
    // Search order: the folder of Ravelink.dll, then the folder of the host executable, then the
    // loader's own search by bare name (which includes PATH).
    if (besideOwnLibrary(satFileName, path)) {
        writeCallLog(path);
        h.module = LoadLibraryA(path);
    }
    if (!h.module) {
        char exe[261] = "";
        GetModuleFileNameA(nullptr, exe, 260);
        if (char* slash = strrchr(exe, '\\')) {
            slash[1] = '\0';
            snprintf(path, sizeof path, "%s%s", exe, satFileName);
            writeCallLog(path);
            writeCallLog("\r\n");
            h.module = LoadLibraryA(path);
        }
    }
    if (!h.module) {
        writeCallLog("Dravlib.dll\r\n");
        h.module = LoadLibraryA(satFileName);
    }
    // All three attempts failed.
    if (!h.module)
        fatalMessage("N\xE3o foi poss\xEDvel encontrar o arquivo lib Dravlib.dll\nO programa ser\xE1 encerrado.",
                     "Erro no sistema");

#define BIND_SAT(name) bind(h.name, h.module, #name, satCaption)
    BIND_SAT(AtivarSAT);
    BIND_SAT(ComunicarCertificadoICPBRASIL);
    BIND_SAT(EnviarDadosVenda);
    BIND_SAT(CancelarUltimaVenda);
    BIND_SAT(ConsultarSAT);
    BIND_SAT(TesteFimAFim);
    BIND_SAT(ConsultarStatusOperacional);
    BIND_SAT(ConsultarNumeroSessao);
    BIND_SAT(ConfigurarInterfaceDeRede);
    BIND_SAT(AssociarAssinatura);
    BIND_SAT(AtualizarSoftwareSAT);
    BIND_SAT(ExtrairLogs);
    BIND_SAT(BloquearSAT);
    BIND_SAT(DesbloquearSAT);
    BIND_SAT(TrocarCodigoDeAtivacao);
#undef BIND_SAT
}

int loadPrinterLibrary(PrinterLibrary& h)
{
    if (h.module) return 1;
    writeCallLog("\r\nTenta carregar Pelmo.DLL e depend\xEAncias... \r\n"
                 "iconv.dll, libxml2.dll, msjava.dll,zlib1.dll, msvcp100.dll e msvcr100.dll\r\n");

    char path[300];
    // Only the folder of Ravelink.dll is tried. When the load fails, the message is logged and the
    // first bind below then ends the process.
    if (besideOwnLibrary(printerFileName, path)) {
        writeCallLog(path);
        h.module = LoadLibraryA(path);
    }
    if (!h.module)
        writeCallLog("ERRO CARGA  DLL Pelmo.DLL, iconv.dll, libxml2.dll, msjava.dll, zlib1.dll, msvcp100.dll e "
                     "msvcr100.dll\nN A O   ENCONTRADAS no diret\xF3rio corrente ou na pasta SYSTEM/SYSTEM32 do "
                     "WINDOWS !!!");

#define BIND_PRINTER(name) bind(h.name, h.module, #name, printerCaption)
    BIND_PRINTER(Pelmo_eBuscarPortaVelocidade);
    BIND_PRINTER(Pelmo_regCodePageAutomatico);
    BIND_PRINTER(Pelmo_regEnterFinal);
    BIND_PRINTER(Pelmo_regModoGaveta);
    BIND_PRINTER(Pelmo_iAcionarGaveta);
    BIND_PRINTER(Pelmo_iImprimirTexto);
    BIND_PRINTER(Pelmo_iImprimirArquivo);
    BIND_PRINTER(Pelmo_iImprimirXML);
    BIND_PRINTER(Pelmo_iImprimirXMLString);
    BIND_PRINTER(Pelmo_iImprimirXML_NFCe);
    BIND_PRINTER(Pelmo_iImprimirBMP);
    BIND_PRINTER(Pelmo_iImprimirImagem);
    BIND_PRINTER(Pelmo_iCarregarBMPMemoria);
    BIND_PRINTER(Pelmo_iImprimirBMPMemoria);
    BIND_PRINTER(Pelmo_Consulta_UltimaImpressao);
    BIND_PRINTER(Pelmo_rConsultaStatusImpressora);
    BIND_PRINTER(Pelmo_rStatusGaveta);
    BIND_PRINTER(Pelmo_rStatusGuilhotina);
    BIND_PRINTER(Pelmo_iImprimeCheque);
    BIND_PRINTER(Pelmo_fecharPorta);
#undef BIND_PRINTER

    // The port probe decides whether the library stays loaded. Its code is returned to the caller
    // either way.
    int r = h.Pelmo_eBuscarPortaVelocidade();
    if (r == 1) {
        // Sends the 10 bytes of "<sn>1</sn>" as the library's first text.
        h.Pelmo_iImprimirTexto("<sn>1</sn>", 10);
    } else {
        // The function pointers keep their old values until a later load binds them again. Only
        // module tells callers whether the library is usable.
        FreeLibrary(h.module);
        h.module = nullptr;
    }
    return r;
}

void unloadPrinterLibrary(PrinterLibrary& h)
{
    // Safe to call when nothing is loaded. The next loadPrinterLibrary loads, binds and probes
    // afresh.
    if (h.module) FreeLibrary(h.module);
    h.module = nullptr;
}
