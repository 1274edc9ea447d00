// Receipt printer methods: each converts its texts into fixed ANSI buffers, calls the printer
// library "Pelmo.DLL" once, turns the library's int code into a result word and logs one call line.
// Printer and communication errors come back as words, with S_OK.
#include "ravelink.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calllog.h"
#include "methodargs.h"
#include "libraries.h"
#include "textutil.h"

// Returned as the answer, trailing space included, whenever the printer library is not loaded.
static const char noLibraryWord[] = "*** ERRO-SEM DLL ";
// A name relative to the current folder. Each receipt with an amount paid overwrites it.
static const char temporaryReceipt[] = "cupom-temp-varmo-ravelink.xml";

// ---------------------------------------------------------------------------------------------
// Result words

static const char* printWord(int r)
{
    // -8 is reported as an image-file error, which settingWord does not distinguish.
    switch (r) {
    case -8: return "ERRO arquivo de imagem";
    case 0: return "ERRO DE COMUNICACAO";
    case 1: return "OK";
    case -99: return "ERRO TIMEOUT";
    default: return "ERRO PARAMETRO";
    }
}

static const char* settingWord(int r)
{
    // Same as printWord, except that -8 falls under ERRO PARAMETRO.
    switch (r) {
    case 0: return "ERRO DE COMUNICACAO";
    case 1: return "OK";
    case -99: return "ERRO TIMEOUT";
    default: return "ERRO PARAMETRO";
    }
}

static const char* memoryLoadWord(int r)
{
    switch (r) {
    case -8: return "ERRO arquivo de imagem";
    case 0: return "ERRO DE COMUNICACAO";
    case 1: return "OK";
    // Any code other than -8, 0 and 1 gets this word, -99 included.
    default: return "ERRO PARAMETRO OU NAO IMPLEMENTADO PARA O MODELO";
    }
}

static const char* memoryPrintWord(int r)
{
    switch (r) {
    case 0: return "ERRO DE COMUNICACAO";
    case 1: return "OK";
    // Every code other than 0 and 1 is reported as an image-file error.
    default: return "ERRO arquivo de imagem";
    }
}

static const char* drawerWord(int r)
{
    // Any code other than 1, 0 included, is simply "ERRO".
    return r == 1 ? "OK" : "ERRO";
}

static const char* cutterWord(int r)
{
    // The codes 0 and 1 come back as their digits, so the client can tell them apart from "ERRO".
    switch (r) {
    case 0: return "0";
    case 1: return "1";
    default: return "ERRO";
    }
}

static const char* lastPrintWord(int r)
{
    // Always a single digit: any code other than 0 and 1 is folded into "2".
    switch (r) {
    case 0: return "0";
    case 1: return "1";
    default: return "2";
    }
}

static HRESULT returnWord(BSTR* retorno, const char* word)
{
    // The answer's length is measured with strlen, so word must be a terminated text.
    return setBstrResult(retorno, word, strlen(word));
}

// ---------------------------------------------------------------------------------------------
// Common steps

// Loads the printer library when needed; false (after the method's message) when it is not loaded.
static bool ensurePrinter(const char* method)
{
    // Returns at once when the library is already loaded. A missing library file ends the process
    // inside the load, so module is null here only after a failed port probe.
    loadPrinterLibrary(printerLibrary);
    if (printerLibrary.module) return true;
    writeCallLogf("%s - biblioteca Pelmo n\xE3o encontrada", method);
    return false;
}


// Working buffer for a text of any length: 2 x (BSTR length) + 16 zeroed bytes, one kept for the terminator.
static char* takeWorkingBuffer(BSTR arg, int* capacity, const char* method)
{
    // Two bytes per character leave room for double-byte ANSI text. For example, a 10-character
    // BSTR gives 36 zeroed bytes and a capacity of 35.
    size_t size = 2 * static_cast<size_t>(SysStringLen(arg)) + 16;
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (!buffer) {
        writeCallLogf("%s - out of memory", method);
        return nullptr;
    }
    *capacity = size - 1 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size - 1);
    return buffer;
}

// A text is a path when it holds none of '<', LF and CR and a file of that name opens for reading.
// For a path, its first 1023 characters go into path (1024 bytes) and the method's message is logged.
static bool isExistingPath(const char* text, char* path, const char* method)
{
    // A '<' or a line end marks the text as content (markup or several lines), so no file is
    // looked for.
    if (strpbrk(text, "<\n\r")) return false;
    FILE* f = fopen(text, "rb");
    if (!f) return false;
    fclose(f);
    // A longer text still counts as a path, but only its first 1023 characters are kept in path.
    snprintf(path, 1024, "%.1023s", text);
    writeCallLogf("%s - Path - Arg1 = %.512s", method, path);
    return true;
}

// An extension of exactly one of the upper-case names given is written in lower case in place.
static void lowerExtension(char* text, const char* const* names, int count)
{
    // Only the part after the last dot is compared. For example, "a.b.XML" is checked as "XML".
    char* dot = strrchr(text, '.');
    if (!dot) return;
    for (int i = 0; i < count; ++i) {
        // The match is exact and case-sensitive: "TXT" becomes "txt", while "Txt" is left alone.
        // The subtraction is correct only because every name given is upper-case letters.
        if (strcmp(dot + 1, names[i]) == 0) {
            for (char* p = dot + 1; *p; ++p) *p = static_cast<char>(*p - 'A' + 'a');
            return;
        }
    }
}

static const char* nullWhenEmpty(const char* text)
{
    // An empty option reaches the library as a null pointer instead of an empty text.
    return text[0] ? text : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Per-receipt options

STDMETHODIMP Ravelink::Inicia_Printer_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    static const char method[] = "Inicia_Printer_Pelmo";
    // The receipt options start over. The two initial texts are replaced just below.
    printerLibrary.summaryOption = 0;
    printerLibrary.copiesOption = 0;
    printerLibrary.addressOption = 0;
    printerLibrary.amountPaid[0] = '\0';

    // A text too long for a buffer ends the method with E_FAIL and leaves that initial text empty.
    if (!convertArg(Arg1, printerLibrary.initText1, sizeof printerLibrary.initText1, method, 1)) return E_FAIL;
    if (!convertArg(Arg2, printerLibrary.initText2, sizeof printerLibrary.initText2, method, 2)) return E_FAIL;

    // When the library is already loaded, the answer is OK without loading again.
    if (printerLibrary.module) return returnWord(retorno, "OK");
    loadPrinterLibrary(printerLibrary);
    if (printerLibrary.module) return returnWord(retorno, "OK");
    writeCallLogf("%s - biblioteca Pelmo n\xE3o encontrada", method);
    return returnWord(retorno, noLibraryWord);
}

STDMETHODIMP Ravelink::GeraResumoXML_Pelmo(BSTR* retorno)
{
    // Stays set until ImprimeXML_Pelmo prints a receipt or Inicia_Printer_Pelmo resets it.
    printerLibrary.summaryOption = 1;
    writeCallLog("************** GeraResumoXML_Pelmo ()\r\n");
    return returnWord(retorno, "OK");
}

STDMETHODIMP Ravelink::ViaApenasLojaXML_Pelmo(BSTR* retorno)
{
    // The last of ViaApenasLojaXML_Pelmo and ViaLojaConsumidorXML_Pelmo called before printing
    // decides the value.
    printerLibrary.copiesOption = 1;
    writeCallLog("**************  ViaApenasLojaXML_Pelmo ()\r\n");
    return returnWord(retorno, "OK");
}

STDMETHODIMP Ravelink::ViaLojaConsumidorXML_Pelmo(BSTR* retorno)
{
    printerLibrary.copiesOption = 2;
    writeCallLog("************** ViaLojaConsumidorXML_Pelmo ()\r\n");
    return returnWord(retorno, "OK");
}

STDMETHODIMP Ravelink::ImprimeEnderecoConsumidorXML_Pelmo(BSTR* retorno)
{
    // Stays set until ImprimeXML_Pelmo prints a receipt or Inicia_Printer_Pelmo resets it.
    printerLibrary.addressOption = 1;
    writeCallLog("************** ImprimeEnderecoConsumidorXML_Pelmo ()\r\n");
    return returnWord(retorno, "OK");
}

// The amount paid: the digits of Arg1 with a '.' before the last two ('1234' gives '12.34');
// a single digit is taken as cents ('5' gives '.05'); no digit, or zeros only, give the empty text.
STDMETHODIMP Ravelink::ValorPagoXML_Pelmo(BSTR Arg1, BSTR* retorno)
{
    // 19 bytes hold at most 18 characters, so a longer argument fails conversion with E_FAIL.
    char arg1[19];
    if (!convertArg(Arg1, arg1, sizeof arg1, "ValorPagoXML_Pelmo", 1)) return E_FAIL;

    char digits[19];
    int count = 0;
    // Non-digits are skipped. For example, "R$ 12,34" gives the digits "1234".
    for (const char* p = arg1; *p && count < 18; ++p)
        if (*p >= '0' && *p <= '9') digits[count++] = *p;
    digits[count] = '\0';

    char* amount = printerLibrary.amountPaid;
    // Zeros only, such as "000", give no amount. Neither does a text with no digits.
    if (count == 0 || strtoll(digits, nullptr, 10) == 0)
        amount[0] = '\0';
    else if (count == 1)
        snprintf(amount, sizeof printerLibrary.amountPaid, ".0%c", digits[0]);
    else
        snprintf(amount, sizeof printerLibrary.amountPaid, "%.*s.%s", count - 2, digits, digits + count - 2);

    writeCallLogf("************** ValorPagoXML_Pelmo (Arg1=%.18s --> %.18s)\r\n", arg1, amount);
    return returnWord(retorno, "OK");
}

// ---------------------------------------------------------------------------------------------
// Printing

STDMETHODIMP Ravelink::ImprimeTexto_Pelmo(BSTR Arg1, BSTR* retorno)
{
    static const char method[] = "ImprimeTexto_Pelmo";
    static const char* const extensions[] = {"TXT", "LOG", "XML"};
    // The library is checked before the argument, so without it the answer is the no-library word
    // whatever Arg1 holds.
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);

    int capacity = 0;
    char* text = takeWorkingBuffer(Arg1, &capacity, method);
    if (!text) return E_OUTOFMEMORY;
    // The buffer is freed on every way out after it is taken.
    if (!convertArg(Arg1, text, capacity, method, 1)) {
        free(text);
        return E_FAIL;
    }

    char path[1024] = "";
    int r;
    if (isExistingPath(text, path, method)) {
        // For a path, the text with its extension lowered is what the library receives.
        lowerExtension(text, extensions, 3);
        r = printerLibrary.Pelmo_iImprimirArquivo(text);
    } else {
        // Otherwise the text itself is printed, with its byte length.
        r = printerLibrary.Pelmo_iImprimirTexto(text, static_cast<int>(strlen(text)));
    }
    const char* word = printWord(r);
    // The log shows at most 4000 characters of the text.
    writeCallLogf("************** ImprimeTexto_Pelmo (%.4000s)\r\n%35sretorno=%.64s\r\n ", text, "", word);
    free(text);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::ImprimeXML_Pelmo(BSTR Arg1, BSTR* retorno)
{
    static const char method[] = "ImprimeXML_Pelmo";
    static const char* const extensions[] = {"XML"};
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);

    int capacity = 0;
    char* text = takeWorkingBuffer(Arg1, &capacity, method);
    if (!text) return E_OUTOFMEMORY;
    if (!convertArg(Arg1, text, capacity, method, 1)) {
        free(text);
        return E_FAIL;
    }

    PrinterLibrary& p = printerLibrary;
    char path[1024] = "";
    // A path read from Arg1 keeps the client's own case in path, because only text is lowered
    // afterwards.
    bool fromFile = isExistingPath(text, path, method);
    if (fromFile) {
        // The library gets the path as the client wrote it; only the call line shows the lower-case extension.
        lowerExtension(text, extensions, 1);
    } else if (p.amountPaid[0]) {
        // With an amount paid the receipt goes to the library as a file.
        if (FILE* f = fopen(temporaryReceipt, "wb")) {
            fwrite(text, 1, strlen(text), f);
            fclose(f);
            snprintf(path, sizeof path, "%s", temporaryReceipt);
            fromFile = true;
        } else {
            // When the temporary file cannot be made, the receipt goes as a string, and the amount
            // paid is not passed along.
            writeCallLog("ERRO NA CRIA\xC7\xC3O DO ARQUIVO TEMPORARIO");
        }
    }

    // Any nonzero addressOption is passed as 1.
    unsigned char addressFlag = p.addressOption != 0 ? 1 : 0;
    int r;
    // A file form receives the amount paid. The string form has no parameter for it.
    if (fromFile)
        r = p.Pelmo_iImprimirXML_NFCe(path, 0, 0, p.summaryOption, nullWhenEmpty(p.initText1),
                                      nullWhenEmpty(p.initText2), p.copiesOption, addressFlag,
                                      nullWhenEmpty(p.amountPaid));
    else
        r = p.Pelmo_iImprimirXMLString(text, 0, 0, p.summaryOption, nullWhenEmpty(p.initText1),
                                       nullWhenEmpty(p.initText2), p.copiesOption, addressFlag);
    const char* word = printWord(r);
    writeCallLogf("************** ImprimeXML_Pelmo (Arg1=%.4000s) \r\n%33sretorno= %.64s\r\n", text, "", word);
    free(text);

    // The options serve one receipt: cleared whatever the library answered.
    p.summaryOption = 0;
    p.copiesOption = 0;
    p.addressOption = 0;
    p.amountPaid[0] = '\0';
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::ImprimeImagem_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    static const char method[] = "ImprimeImagem_Pelmo";
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);
    char arg1[16];
    char arg2[260];
    if (!convertArg(Arg1, arg1, sizeof arg1, method, 1)) return E_FAIL;
    if (!convertArg(Arg2, arg2, sizeof arg2, method, 2)) return E_FAIL;

    // The low bit of the first byte chooses the call: "1" or "3" print through Pelmo_iImprimirBMP,
    // while "0", "2" or an empty Arg1 use Pelmo_iImprimirImagem.
    int r = (static_cast<unsigned char>(arg1[0]) & 1) ? printerLibrary.Pelmo_iImprimirBMP(arg2)
                                                      : printerLibrary.Pelmo_iImprimirImagem(arg2);
    const char* word = printWord(r);
    writeCallLogf("************** ImprimeImagem_Pelmo (Arg1= %.16s, Arg2=%.512s) \r\n%33sretorno= %.64s\r\n", arg1,
                  arg2, "", word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::CarregaBMPMemoria_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    static const char method[] = "CarregaBMPMemoria_Pelmo";
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);
    char arg1[16];
    char arg2[512];
    if (!convertArg(Arg1, arg1, sizeof arg1, method, 1)) return E_FAIL;
    if (!convertArg(Arg2, arg2, sizeof arg2, method, 2)) return E_FAIL;

    // The first byte itself, sign-extended, is the code. For example, "A" passes 65 and an empty
    // Arg1 passes 0.
    int code = static_cast<signed char>(arg1[0]);
    int r = printerLibrary.Pelmo_iCarregarBMPMemoria(arg2, code);
    const char* word = memoryLoadWord(r);
    writeCallLogf("************** CarregaBMPMemoria_Pelmo (Arg1= %.16s, Arg2=%.512s) \r\n%33sretorno= %.64s\r\n",
                  arg1, arg2, "", word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::ImprimeBMPMemoria_Pelmo(BSTR* retorno)
{
    if (!ensurePrinter("ImprimeBMPMemoria_Pelmo")) return returnWord(retorno, noLibraryWord);
    // The library's code is logged only as its word.
    const char* word = memoryPrintWord(printerLibrary.Pelmo_iImprimirBMPMemoria());
    writeCallLogf("************** Pelmo_iImprimirBMPMemoria () retorno= %.64s\r\n", word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::ImprimeCheque_Pelmo(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR Arg6,
                                           BSTR* retorno)
{
    static const char method[] = "ImprimeCheque_Pelmo";
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);
    char arg1[256];
    char arg2[32];
    char arg3[256];
    char arg4[128];
    char arg5[32];
    char arg6[256];
    // Arguments are converted in order, and the first one that fails ends the method with E_FAIL.
    if (!convertArg(Arg1, arg1, sizeof arg1, method, 1)) return E_FAIL;
    if (!convertArg(Arg2, arg2, sizeof arg2, method, 2)) return E_FAIL;
    if (!convertArg(Arg3, arg3, sizeof arg3, method, 3)) return E_FAIL;
    if (!convertArg(Arg4, arg4, sizeof arg4, method, 4)) return E_FAIL;
    if (!convertArg(Arg5, arg5, sizeof arg5, method, 5)) return E_FAIL;
    if (!convertArg(Arg6, arg6, sizeof arg6, method, 6)) return E_FAIL;

    // The cheque's code is mapped like a setting's, so -8 is reported as ERRO PARAMETRO.
    const char* word = settingWord(printerLibrary.Pelmo_iImprimeCheque(arg1, arg2, arg3, arg4, arg5, arg6));
    writeCallLogf("************** ImprimeCheque_Pelmo (Arg1=%.64s,Arg2=%.32s,Arg3=%.128s,Arg4=%.128s,Arg5=%.32s,"
                  "Arg6=%.256s) \r\n%21sretorno= %s\r\n",
                  arg1, arg2, arg3, arg4, arg5, arg6, "", word);
    return returnWord(retorno, word);
}

// ---------------------------------------------------------------------------------------------
// Drawer, cutter and states

STDMETHODIMP Ravelink::ModoGaveta_Pelmo(BSTR Arg1, BSTR* retorno)
{
    static const char method[] = "ModoGaveta_Pelmo";
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);
    char arg1[16];
    if (!convertArg(Arg1, arg1, sizeof arg1, method, 1)) return E_FAIL;

    // Only the low four bits of the first byte count: "0", "@" and an empty Arg1 send "0", while
    // "1" or "A" send "1".
    int r = printerLibrary.Pelmo_regModoGaveta((static_cast<unsigned char>(arg1[0]) & 0x0F) ? "1" : "0");
    const char* word = drawerWord(r);
    writeCallLogf("************** ModoGaveta_Pelmo (Arg1=%.64s) retorno (%d) =%.64s\r\n ", arg1, r, word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::AcionaGaveta_Pelmo(BSTR* retorno)
{
    if (!ensurePrinter("AcionaGaveta_Pelmo")) return returnWord(retorno, noLibraryWord);
    int r = printerLibrary.Pelmo_iAcionarGaveta();
    const char* word = drawerWord(r);
    writeCallLogf("************** AcionaGaveta_Pelmo () retorno (%d) =%.64s\r\n ", r, word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::Status_Pelmo(BSTR Arg1, BSTR* retorno)
{
    static const char method[] = "Status_Pelmo";
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);
    char arg1[32];
    if (!convertArg(Arg1, arg1, sizeof arg1, method, 1)) return E_FAIL;

    char status[128];
    // Zeroed so that an answer that writes nothing still yields an empty text.
    memset(status, 0, sizeof status);
    // A non-numeric Arg1 is read by atoi as query 0.
    int r = printerLibrary.Pelmo_rConsultaStatusImpressora(atoi(arg1), 0, status);
    // Only the first byte of the status is kept as the answer.
    status[1] = '\0';
    const char* word;
    switch (r) {
    case 1: word = status; break;
    case 0: word = "ERRO DE COMUNICACAO"; break;
    case -99: word = "ERRO TIMEOUT"; break;
    default: word = "ERRO PARAMETRO"; break;
    }
    writeCallLogf("************** Status_Pelmo (Arg1=%.16s) \r\n%33sretorno (%d) = %.64s\r\n", arg1, "", r, word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::StatusGaveta_Pelmo(BSTR* retorno)
{
    if (!ensurePrinter("StatusGaveta_Pelmo")) return returnWord(retorno, noLibraryWord);
    char state[16];
    memset(state, 0, sizeof state);
    int r = printerLibrary.Pelmo_rStatusGaveta(state);
    // One byte more than the state, so a state filling all 16 bytes without a terminator still
    // ends.
    char text[sizeof state + 1];
    snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof state), state);
    // The state text is answered only for code 1; any other code gives "ERRO".
    const char* word = r == 1 ? text : "ERRO";
    writeCallLogf("************** StatusGaveta_Pelmo () \r\n%33sretorno (%d) = %.64s\r\n", "", r, word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::StatusGuilhotina_Pelmo(BSTR* retorno)
{
    if (!ensurePrinter("StatusGuilhotina_Pelmo")) return returnWord(retorno, noLibraryWord);
    int r = printerLibrary.Pelmo_rStatusGuilhotina();
    // The raw code is logged next to the word, so codes folded into "ERRO" can still be seen.
    const char* word = cutterWord(r);
    writeCallLogf("************** StatusGuilhotina_Pelmo () \r\n%33sretorno (%d) = %.64s\r\n", "", r, word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::Consulta_UltimaImpressao_Pelmo(BSTR* retorno)
{
    if (!ensurePrinter("Consulta_UltimaImpressao_Pelmo")) return returnWord(retorno, noLibraryWord);
    // Codes other than 0 and 1 are answered as "2".
    const char* word = lastPrintWord(printerLibrary.Pelmo_Consulta_UltimaImpressao());
    writeCallLogf("************** Consulta_UltimaImpressao_Pelmo () retorno= %.64s\r\n", word);
    return returnWord(retorno, word);
}

// ---------------------------------------------------------------------------------------------
// Printer settings

// A printer setting of one short text, answered with codes A.
static HRESULT printerSetting(const char* method, int (*const& setting)(const char*), BSTR Arg1, BSTR* retorno)
{
    // The setting is a reference to the holder's field, so it is read after this load binds it. A
    // pointer passed by value would be taken before the load and could still be null.
    if (!ensurePrinter(method)) return returnWord(retorno, noLibraryWord);
    char arg1[16];
    if (!convertArg(Arg1, arg1, sizeof arg1, method, 1)) return E_FAIL;
    // Each setting gets the converted text as given, without checking its content.
    const char* word = settingWord(setting(arg1));
    writeCallLogf("************** %s (Arg1=%.16s) retorno= %.64s\r\n", method, arg1, word);
    return returnWord(retorno, word);
}

STDMETHODIMP Ravelink::ConfigCodePageAuto_Pelmo(BSTR Arg1, BSTR* retorno)
{
    // Passes the field itself, not its current value, for printerSetting to read after the load.
    return printerSetting("ConfigCodePageAuto_Pelmo", printerLibrary.Pelmo_regCodePageAutomatico, Arg1, retorno);
}

STDMETHODIMP Ravelink::regEnterFinal_Pelmo(BSTR Arg1, BSTR* retorno)
{
    // Same pattern as ConfigCodePageAuto_Pelmo, with the final-line-end setting.
    return printerSetting("regEnterFinal_Pelmo", printerLibrary.Pelmo_regEnterFinal, Arg1, retorno);
}
