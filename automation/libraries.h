// Holders of the maker's SAT library "Dravlib.dll" and printer library "Pelmo.DLL",
// loaded at run time and bound by name.
#pragma once

#include <windows.h>

// SAT library: every function takes the session number first and returns the device's reply,
// a '|'-separated UTF-8 text that the library owns.
typedef char* (*AtivarSAT_t)(int session, int subCommand, const char* activationCode, const char* cnpj, int stateCode);
// As with every SAT function here, the certificate text is passed through as given; the reply's
// layout is the library's.
typedef char* (*ComunicarCertificadoICPBRASIL_t)(int session, const char* activationCode, const char* certificate);
typedef char* (*EnviarDadosVenda_t)(int session, const char* activationCode, const char* saleUtf8);
typedef char* (*CancelarUltimaVenda_t)(int session, const char* activationCode, const char* saleKey, const char* cancellation);
// The only SAT function that takes the session number alone, with no activation code.
typedef char* (*ConsultarSAT_t)(int session);
typedef char* (*TesteFimAFim_t)(int session, const char* activationCode, const char* saleUtf8);
typedef char* (*ConsultarStatusOperacional_t)(int session, const char* activationCode);
// Carries two session numbers: the call's own, then sessionLookedUp as a separate int.
typedef char* (*ConsultarNumeroSessao_t)(int session, const char* activationCode, int sessionLookedUp);
typedef char* (*ConfigurarInterfaceDeRede_t)(int session, const char* activationCode, const char* settings);
typedef char* (*AssociarAssinatura_t)(int session, const char* activationCode, const char* cnpj, const char* signature);
typedef char* (*AtualizarSoftwareSAT_t)(int session, const char* activationCode);
typedef char* (*ExtrairLogs_t)(int session, const char* activationCode);
typedef char* (*BloquearSAT_t)(int session, const char* activationCode);
typedef char* (*DesbloquearSAT_t)(int session, const char* activationCode);
// Takes the new code twice, as two separate texts, along with an int option.
typedef char* (*TrocarCodigoDeAtivacao_t)(int session, const char* activationCode, int option, const char* newCode,
                                          const char* newCodeAgain);

// Printer library: every function returns an int code.
typedef int (*Pelmo_eBuscarPortaVelocidade_t)();
// Receives the short setting text of ConfigCodePageAuto_Pelmo, at most 15 characters.
typedef int (*Pelmo_regCodePageAutomatico_t)(const char* value);
// Receives the short setting text of regEnterFinal_Pelmo, at most 15 characters.
typedef int (*Pelmo_regEnterFinal_t)(const char* value);
// Receives only "1" or "0", chosen by ModoGaveta_Pelmo from its argument.
typedef int (*Pelmo_regModoGaveta_t)(const char* mode);
typedef int (*Pelmo_iAcionarGaveta_t)();
// length is the byte count of text without its terminator, as given by strlen.
typedef int (*Pelmo_iImprimirTexto_t)(const char* text, int length);
// Gets the client's path itself, with a TXT, LOG or XML extension lowered.
typedef int (*Pelmo_iImprimirArquivo_t)(const char* path);
typedef int (*Pelmo_iImprimirXML_t)();
// Both reserved ints are passed as 0. An empty initial text is passed as null, and addressFlag is
// 0 or 1.
typedef int (*Pelmo_iImprimirXMLString_t)(const char* xml, int reserved1, int reserved2, int summaryOption,
                                          const char* initText1, const char* initText2, int copiesOption,
                                          unsigned char addressFlag);
// Takes the same options as the string form, plus amountPaid, a text such as "12.34" or null.
// xmlPath is either the client's file or the temporary receipt.
typedef int (*Pelmo_iImprimirXML_NFCe_t)(const char* xmlPath, int reserved1, int reserved2, int summaryOption,
                                         const char* initText1, const char* initText2, int copiesOption,
                                         unsigned char addressFlag, const char* amountPaid);
typedef int (*Pelmo_iImprimirBMP_t)(const char* path);
typedef int (*Pelmo_iImprimirImagem_t)(const char* path);
typedef int (*Pelmo_iImprimirBMPMemoria_t)();
// characterCode is the first byte of the method's Arg1, sign-extended, and 0 when Arg1 is empty.
typedef int (*Pelmo_iCarregarBMPMemoria_t)(const char* path, int characterCode);
typedef int (*Pelmo_Consulta_UltimaImpressao_t)();
// status must hold at least 128 bytes, zeroed by the caller. Only its first byte becomes the
// method's answer.
typedef int (*Pelmo_rConsultaStatusImpressora_t)(int query, int reserved, char* status);
// The caller's state buffer is 16 zeroed bytes, read back as at most 16 characters.
typedef int (*Pelmo_rStatusGaveta_t)(char* status);
typedef int (*Pelmo_rStatusGuilhotina_t)();
// Takes six texts, which the caller converts into buffers of 256, 32, 256, 128, 32 and 256 bytes.
typedef int (*Pelmo_iImprimeCheque_t)(const char* text1, const char* text2, const char* text3, const char* text4,
                                      const char* text5, const char* text6);
typedef int (*Pelmo_fecharPorta_t)();

// Each of the fifteen function pointers stays null until loadSatLibrary binds it. Binding ends the
// process rather than leave a pointer null, so after a load returns all fifteen are set.
struct SatLibrary {
    AtivarSAT_t AtivarSAT = nullptr;
    ComunicarCertificadoICPBRASIL_t ComunicarCertificadoICPBRASIL = nullptr;
    EnviarDadosVenda_t EnviarDadosVenda = nullptr;
    CancelarUltimaVenda_t CancelarUltimaVenda = nullptr;
    ConsultarSAT_t ConsultarSAT = nullptr;
    TesteFimAFim_t TesteFimAFim = nullptr;
    ConsultarStatusOperacional_t ConsultarStatusOperacional = nullptr;
    ConsultarNumeroSessao_t ConsultarNumeroSessao = nullptr;
    ConfigurarInterfaceDeRede_t ConfigurarInterfaceDeRede = nullptr;
    AssociarAssinatura_t AssociarAssinatura = nullptr;
    AtualizarSoftwareSAT_t AtualizarSoftwareSAT = nullptr;
    ExtrairLogs_t ExtrairLogs = nullptr;
    BloquearSAT_t BloquearSAT = nullptr;
    DesbloquearSAT_t DesbloquearSAT = nullptr;
    TrocarCodigoDeAtivacao_t TrocarCodigoDeAtivacao = nullptr;
    // Set once by the constructor to the folder of Ravelink.dll, or empty when it was not found.
    char folder[260] = "";
    // Non-null means loaded and bound, and loadSatLibrary then returns at once. The destructor
    // frees it.
    HMODULE module = nullptr;

    SatLibrary();
    ~SatLibrary();
    // The holder owns its module handle. A copy would free the same handle a second time when
    // destroyed.
    SatLibrary(const SatLibrary&) = delete;
    SatLibrary& operator=(const SatLibrary&) = delete;
};

// Its twenty function pointers are bound together by loadPrinterLibrary and are meaningful only
// while module is non-null.
struct PrinterLibrary {
    Pelmo_eBuscarPortaVelocidade_t Pelmo_eBuscarPortaVelocidade = nullptr;
    Pelmo_regCodePageAutomatico_t Pelmo_regCodePageAutomatico = nullptr;
    Pelmo_regEnterFinal_t Pelmo_regEnterFinal = nullptr;
    Pelmo_regModoGaveta_t Pelmo_regModoGaveta = nullptr;
    Pelmo_iAcionarGaveta_t Pelmo_iAcionarGaveta = nullptr;
    Pelmo_iImprimirTexto_t Pelmo_iImprimirTexto = nullptr;
    Pelmo_iImprimirArquivo_t Pelmo_iImprimirArquivo = nullptr;
    Pelmo_iImprimirXML_t Pelmo_iImprimirXML = nullptr;
    Pelmo_iImprimirXMLString_t Pelmo_iImprimirXMLString = nullptr;
    Pelmo_iImprimirXML_NFCe_t Pelmo_iImprimirXML_NFCe = nullptr;
    Pelmo_iImprimirBMP_t Pelmo_iImprimirBMP = nullptr;
    Pelmo_iImprimirImagem_t Pelmo_iImprimirImagem = nullptr;
    Pelmo_iImprimirBMPMemoria_t Pelmo_iImprimirBMPMemoria = nullptr;
    Pelmo_iCarregarBMPMemoria_t Pelmo_iCarregarBMPMemoria = nullptr;
    Pelmo_Consulta_UltimaImpressao_t Pelmo_Consulta_UltimaImpressao = nullptr;
    Pelmo_rConsultaStatusImpressora_t Pelmo_rConsultaStatusImpressora = nullptr;
    Pelmo_rStatusGaveta_t Pelmo_rStatusGaveta = nullptr;
    Pelmo_rStatusGuilhotina_t Pelmo_rStatusGuilhotina = nullptr;
    Pelmo_iImprimeCheque_t Pelmo_iImprimeCheque = nullptr;
    Pelmo_fecharPorta_t Pelmo_fecharPorta = nullptr;
    // Non-null only after a load whose port probe answered 1. Reset to null when the probe fails
    // or on unload.
    HMODULE module = nullptr;
    // Per-receipt options, set and cleared by the printer methods.
    char initText1[10] = "";
    // Filled by Inicia_Printer_Pelmo. Text too long for its 40 bytes fails conversion and leaves
    // it empty.
    char initText2[40] = "";
    // 0 by default, 1 after GeraResumoXML_Pelmo. Passed unchanged as summaryOption.
    int summaryOption = 0;
    // 0 by default, 1 for the store copy only, 2 for store and consumer copies, as set by the
    // methods of those names.
    int copiesOption = 0;
    // Any nonzero value is passed to the library as an addressFlag of 1.
    int addressOption = 0;
    // 20 bytes are enough: at most 18 digits plus the '.' make 19 characters, followed by the
    // terminator.
    char amountPaid[20] = "";
    // Used by findConversorIni as the second place to look for the settings file.
    char folder[260] = "";

    PrinterLibrary();
    ~PrinterLibrary();
    // Copying is refused for the same reason as SatLibrary's: the module handle has one owner.
    PrinterLibrary(const PrinterLibrary&) = delete;
    PrinterLibrary& operator=(const PrinterLibrary&) = delete;
};

// Defined in libraries.cpp, where the SAT holder is constructed first.
extern SatLibrary satLibrary;
extern PrinterLibrary printerLibrary;

// Loads and binds the SAT library; ends the host process (exit code 1) when it or a function is missing.
void loadSatLibrary(SatLibrary& holder);
// Loads, binds and probes the printer library: 1 when already loaded, else the port probe's result.
int loadPrinterLibrary(PrinterLibrary& holder);
// Frees the module if one is loaded and resets module to null. Calling it twice does nothing more.
void unloadPrinterLibrary(PrinterLibrary& holder);

// Never returns null: a missing export or null module shows caption's message box and ends the
// process.
FARPROC getProcOrExit(HMODULE module, const char* name, const char* caption);
// Appends ";" and the automation library's folder to PATH; returns that folder or "".
const char* appendDllFolderToPath();
