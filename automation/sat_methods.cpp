// SAT device methods: each wraps the function of the same name of the SAT library.
#include <windows.h>
#include <oleauto.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <memory>
#include <new>
#include <string>

#include "calllog.h"
#include "libraries.h"
#include "methodargs.h"
#include "ravelink.h"
#include "sat_documents.h"
#include "textutil.h"

// The reply of the latest SAT library call; the text belongs to the SAT library.
char* lastSatReply = nullptr;

// Printed in call log lines in place of activation codes and other secret arguments, so those
// never reach the log file.
static const char masked[] = "********";
// The error text for the pipe check of the methods without a document; the document methods pass
// their own text, which starts with the method name.
static const char noPipes[] = "ERRO - RETORNO INCONSISTENTE - SEM PIPES!!!";

// Converts one argument into its buffer; on failure logs the method's line and returns E_FAIL.
#define CONVERT(method, number, source, buffer, capacity)                                   \
    do {                                                                                    \
        if (!convertArg(source, buffer, capacity, method, number)) return E_FAIL;           \
    } while (0)

// Zeroed heap buffer, or null.
static char* zeroed(size_t size)
{
    // The () zero-fills every byte and nothrow gives null instead of throwing bad_alloc. Because
    // CONVERT_LARGE passes one byte less than the size, the last byte stays zero and the text is
    // always terminated.
    return new (std::nothrow) char[size]();
}

// Converts a text argument of any length into a zeroed buffer that holds its longest ANSI form (one
// byte per unit in a single-byte code page such as Windows-1252, two otherwise) and 16 bytes more.
#define CONVERT_LARGE(method, number, source, holder)                                       \
    do {                                                                                    \
        size_t capacity_ = static_cast<size_t>(ansiBytesPerUnit()) *                        \
                               static_cast<size_t>(SysStringLen(source)) + 16;             \
        holder.reset(zeroed(capacity_));                                                    \
        if (!holder) {                                                                      \
            writeCallLog(method " - out of memory");                                        \
            return E_OUTOFMEMORY;                                                           \
        }                                                                                   \
        CONVERT(method, number, source, holder.get(), static_cast<int>(capacity_ - 1));     \
    } while (0)

// Keeps the reply as the latest one; a library that answers nothing is taken as an empty reply.
static const char* keepReply(char* reply)
{
    // Stores the library's pointer as it is, null included, while the returned pointer is never
    // null, so satPipeCheck, strlen and the conversions can always read it.
    lastSatReply = reply;
    return reply ? reply : "";
}

// Result text of the methods without a document: the whole reply in Latin-1, or empty without pipes.
static std::string plainResult(const char* reply)
{
    // A reply with no '|' among its first ten characters is logged in hexadecimal by satPipeCheck,
    // and the client gets an empty text instead of that reply.
    if (!satPipeCheck(reply, noPipes)) return std::string();
    return utf8ToLatin1(reply);
}

// Every method ends here; the length of result is passed along with its bytes, and the HRESULT
// from setBstrResult becomes the method's own.
static HRESULT finish(BSTR* retorno, const std::string& result)
{
    return setBstrResult(retorno, result.c_str(), result.size());
}

// Writes a call line that holds a whole document or sale; lineSize bounds its length.
static void writeLongCallLine(const char* method, size_t lineSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The text is cut at lineSize - 1 bytes by vsnprintf. If the buffer cannot be allocated, a short
// out-of-memory line is logged in place of the call line, and the method still goes on to return
// its result.
static void writeLongCallLine(const char* method, size_t lineSize, const char* format, ...)
{
    // No zero fill is needed here, since vsnprintf always terminates its output when lineSize is
    // not zero.
    std::unique_ptr<char[]> line(new (std::nothrow) char[lineSize]);
    if (!line) {
        writeCallLogf("%s - out of memory da gera\xE7\xE3o da linha do log!!!", method);
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(line.get(), lineSize, format, args);
    va_end(args);
    writeCallLog(line.get());
}

// A piece of a call line: a text and how many of its bytes the line shows.
struct LinePiece {
    const char* text;
    size_t length;
};

static LinePiece whole(const char* text)
{
    return {text, strlen(text)};
}

// The first max bytes of text, as "%.<max>s" prints them.
static LinePiece atMost(const char* text, size_t max)
{
    // strnlen stops at max, so a 300-byte a1 with max 256 gives a 256-byte piece, the same as
    // %.256s.
    return {text, strnlen(text, max)};
}

// Writes a call line that holds a whole document or sale, put together in a buffer of its own length.
static void writeCallLine(const char* method, std::initializer_list<LinePiece> pieces)
{
    // The buffer is sized to the sum of the pieces plus the terminator, so nothing is cut. A sale
    // of several megabytes is logged whole, which a fixed snprintf size could not guarantee.
    size_t length = 0;
    for (const LinePiece& piece : pieces) length += piece.length;
    std::unique_ptr<char[]> line(new (std::nothrow) char[length + 1]);
    if (!line) {
        writeCallLogf("%s - out of memory da gera\xE7\xE3o da linha do log!!!", method);
        return;
    }
    char* out = line.get();
    for (const LinePiece& piece : pieces) {
        // memcpy copies length bytes whatever they hold, so each piece's length must lie within
        // its text, as whole and atMost ensure.
        memcpy(out, piece.text, piece.length);
        out += piece.length;
    }
    *out = '\0';
    writeCallLog(line.get());
}

// Arg1, Arg2 and Arg5 are passed to the library as numbers and Arg3 as text. CONVERT returns
// E_FAIL at the first argument that fails, before the library is called.
STDMETHODIMP Ravelink::AtivarSAT(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR* retorno)
{
    // Every SAT method calls this before it reads any function from satLibrary.
    loadSatLibrary(satLibrary);
    char a1[64], a2[16], a3[64], a4[32], a5[16];
    CONVERT("AtivarSAT", 1, Arg1, a1, sizeof a1);
    CONVERT("AtivarSAT", 2, Arg2, a2, sizeof a2);
    CONVERT("AtivarSAT", 3, Arg3, a3, sizeof a3);
    CONVERT("AtivarSAT", 4, Arg4, a4, sizeof a4);
    CONVERT("AtivarSAT", 5, Arg5, a5, sizeof a5);
    const char* reply = keepReply(satLibrary.AtivarSAT(satNumber(a1), satNumber(a2), a3, a4, satNumber(a5)));
    std::string result = plainResult(reply);
    char line[2048];
    // Worst case: 5 × 256 argument bytes, 512 result bytes and about 80 fixed characters come to
    // roughly 1870, so the 2048-byte line is never cut.
    snprintf(line, sizeof line,
             "\r\n************** AtivarSAT (Arg1=%.256s, Arg2=%.256s, Arg3=%.256s, Arg4=%.256s, Arg5=%.256s)  "
             "retorno=%.512s\r\n\r\n",
             a1, a2, masked, a4, a5, result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::ComunicarCertificadoICPBRASIL(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    char a1[64], a2[40];
    CONVERT("ComunicarCertificadoICPBRASIL", 1, Arg1, a1, sizeof a1);
    CONVERT("ComunicarCertificadoICPBRASIL", 2, Arg2, a2, sizeof a2);
    // The certificate may be up to 65535 bytes; the zero-filled 65536-byte buffer keeps its last
    // byte as the terminator.
    std::unique_ptr<char[]> a3(zeroed(65536));
    if (!a3) {
        writeCallLog("ComunicarCertificadoICPBRASIL - out of memory");
        return E_OUTOFMEMORY;
    }
    CONVERT("ComunicarCertificadoICPBRASIL", 3, Arg3, a3.get(), 65535);
    const char* reply = keepReply(satLibrary.ComunicarCertificadoICPBRASIL(satNumber(a1), a2, a3.get()));
    std::string result = plainResult(reply);
    // Twice the certificate and result lengths plus 1024 for the fixed text and the short
    // arguments. For example, a 4000-byte certificate and a 100-byte result give a 9224-byte line
    // buffer.
    size_t lineSize = (strlen(a3.get()) + result.size()) * 2 + 1024;
    std::unique_ptr<char[]> line(new (std::nothrow) char[lineSize]);
    // A failed allocation only replaces the log line; the client still gets its result.
    if (line) {
        snprintf(line.get(), lineSize,
                 "\r\n************** ComunicarCertificadoICPBRASIL (Arg1=%.256s, Arg2=%.256s, Arg3=%s)  "
                 "retorno=%s\r\n\r\n",
                 a1, masked, a3.get(), result.c_str());
        writeCallLog(line.get());
    } else {
        writeCallLog("ComunicarCertificadoICPBRASIL - out of memory de gera\xE7\xE3o da linha do log");
    }
    return finish(retorno, result);
}

// A sale given as the path of a file: *sale becomes the file's content (kept in content), or stays the
// path text when the file cannot be opened. Anything but S_OK ends the method without a result.
static HRESULT readSaleFile(std::unique_ptr<char[]>& text, std::unique_ptr<char[]>& content, const char** sale)
{
    char path[1024];
    // The %.1023s copy is used only for the log lines, which show at most 512 of its bytes.
    snprintf(path, sizeof path, "%.1023s", text.get());
    FILE* f = fopen(text.get(), "rb");
    if (!f) {
        writeCallLogf("EnviarDadosVenda - Path - Arquivo n\xE3o encontrado - Arg3 = %.512s", path);
        // A path that cannot be opened is no error: *sale still points at the argument text, which
        // is then sent to the library as the sale.
        return S_OK;
    }
    writeCallLogf("EnviarDadosVenda - Path - Arg3 = %.512s", path);
    *sale = nullptr;
    // *sale was cleared first because it pointed into text. Freeing the argument now leaves only
    // the file's buffer alive during the library call.
    text.reset();

    long size = -1;
    // ftell gives the file's size after the seek to its end; size stays -1 when either step fails.
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    fseek(f, 0, SEEK_SET);
    long read = 0;
    if (size >= 0) {
        // The 16 extra zero bytes keep the content terminated, so strlen in the caller stops at
        // its end.
        content.reset(zeroed(static_cast<size_t>(size) + 16));
        if (!content) {
            writeCallLog("EnviarDadosVenda - out of memory - path");
            fclose(f);
            return E_OUTOFMEMORY;
        }
        read = static_cast<long>(fread(content.get(), 1, static_cast<size_t>(size), f));
    }
    if (size < 0 || read < size) {
        // A short read is a failure: the client must not take it for a sale sent.
        writeCallLogf("EnviarDadosVenda - ERRO LEITURA DO ARQUIVO  extens\xE3o retornada = %d  extens\xE3o do "
                      "arquivo = %d",
                      static_cast<int>(read), static_cast<int>(size));
        fclose(f);
        content.reset();
        // Returning before setBstrResult leaves retorno unset, and the client sees the read error
        // instead of a result.
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    writeCallLog("Lido venda do arquivo");
    fclose(f);
    *sale = content.get();
    return S_OK;
}

STDMETHODIMP Ravelink::EnviarDadosVenda(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    // The old CFe.xml and RETORNO.TXT are deleted first, so after a call whose reply fails the
    // pipe check these files cannot hold an earlier sale's data.
    DeleteFileA(SAT_SALE_FILE);
    DeleteFileA(SAT_REPLY_FILE);
    char a1[64], a2[40];
    CONVERT("EnviarDadosVenda", 1, Arg1, a1, sizeof a1);
    CONVERT("EnviarDadosVenda", 2, Arg2, a2, sizeof a2);
    std::unique_ptr<char[]> a3;
    CONVERT_LARGE("EnviarDadosVenda", 3, Arg3, a3);

    const char* sale = a3.get();
    std::unique_ptr<char[]> fileContent;
    // Text with no '<' cannot be XML and is taken as a file path; "c:\vendas\v1.xml", for example,
    // is read from disk.
    if (!strchr(sale, '<')) {
        HRESULT hr = readSaleFile(a3, fileContent, &sale);
        if (hr != S_OK) return hr;
    }
    // Taken after any file read, so it measures the content up to its first zero byte rather than
    // the path.
    size_t saleLength = strlen(sale);

    const char* reply;
    {
        // The UTF-8 form lives only for the call; a sale already in UTF-8 goes as it is.
        std::string utf8;
        // Per the comment above, a sale already in UTF-8 is not converted; utf8 is destroyed at
        // the end of the block, after the library has returned.
        bool converted = latin1ToUtf8(sale, saleLength, &utf8);
        reply = keepReply(satLibrary.EnviarDadosVenda(satNumber(a1), a2, converted ? utf8.c_str() : sale));
    }
    std::string result;
    // Only a reply that passes the pipe check is written to files and trimmed; otherwise result
    // stays empty.
    if (satPipeCheck(reply, "EnviarDadosVenda - ERRO - RETORNO INCONSISTENTE - SEM PIPES!!!"))
        result = processDocumentReply(reply, saleRule);

    // The sale piece uses saleLength, so the log holds the whole sale as it was sent, before the
    // UTF-8 conversion.
    writeCallLine("EnviarDadosVenda", {whole("\r\n************** EnviarDadosVenda (Arg1="), atMost(a1, 256),
                                       whole(", Arg2="), whole(masked), whole(", \r\nArg3="), {sale, saleLength},
                                       whole(")  \r\n       retorno="), whole(result.c_str()), whole("\r\n\r\n")});
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::CancelarUltimaVenda(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    // As in EnviarDadosVenda, stale CFeCanc.xml and RETORNO.TXT are removed before the call.
    DeleteFileA(SAT_CANCEL_FILE);
    DeleteFileA(SAT_REPLY_FILE);
    char a1[64], a2[40], a3[64], a4[1024];
    CONVERT("CancelarUltimaVenda", 1, Arg1, a1, sizeof a1);
    CONVERT("CancelarUltimaVenda", 2, Arg2, a2, sizeof a2);
    CONVERT("CancelarUltimaVenda", 3, Arg3, a3, sizeof a3);
    CONVERT("CancelarUltimaVenda", 4, Arg4, a4, sizeof a4);
    const char* reply = keepReply(satLibrary.CancelarUltimaVenda(satNumber(a1), a2, a3, a4));
    std::string result;
    if (satPipeCheck(reply, "CancelarUltimaVenda - ERRO - RETORNO INCONSISTENTE - SEM PIPES!!!"))
        result = processDocumentReply(reply, cancelRule);

    // The arguments are bounded by their %.Ns limits, which the 2048 bytes cover, while retorno=%s
    // has no limit. Doubling result.size() covers it; for example, a 1000-byte result gives 4048
    // bytes.
    size_t lineSize = result.size() * 2 + 2048;
    writeLongCallLine("CancelarUltimaVenda", lineSize,
                      "\r\n************** CancelarUltimaVenda (Arg1=%.256s, Arg2=%.256s, Arg3=%.256s, \r\n     "
                      "Arg4=%.512s)  \r\n      retorno=%s\r\n\r\n",
                      a1, masked, a3, a4, result.c_str());
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::ConsultarSAT(BSTR Arg1, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    char a1[64];
    CONVERT("ConsultarSAT", 1, Arg1, a1, sizeof a1);
    const char* reply = keepReply(satLibrary.ConsultarSAT(satNumber(a1)));
    std::string result = plainResult(reply);
    char line[512];
    snprintf(line, sizeof line, "\r\n************** ConsultarSAT (Arg1=%.64s )  retorno=%.128s\r\n\r\n", a1,
             result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::TesteFimAFim(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    // Stale CFeTeste.xml and RETORNO.TXT are removed before the call.
    DeleteFileA(SAT_TEST_FILE);
    DeleteFileA(SAT_REPLY_FILE);
    char a1[64], a2[40];
    CONVERT("TesteFimAFim", 1, Arg1, a1, sizeof a1);
    CONVERT("TesteFimAFim", 2, Arg2, a2, sizeof a2);
    std::unique_ptr<char[]> a3;
    CONVERT_LARGE("TesteFimAFim", 3, Arg3, a3);
    // Measured once and reused both for the conversion and as the log piece, so the whole test
    // data appears in the log.
    size_t dataLength = strlen(a3.get());

    const char* reply;
    {
        std::string utf8;
        bool converted = latin1ToUtf8(a3.get(), dataLength, &utf8);
        reply = keepReply(satLibrary.TesteFimAFim(satNumber(a1), a2, converted ? utf8.c_str() : a3.get()));
    }
    std::string result;
    if (satPipeCheck(reply, "TesteFimAFim - ERRO - RETORNO INCONSISTENTE - SEM PIPES!!!"))
        result = processDocumentReply(reply, testRule);

    writeCallLine("TesteFimAFim", {whole("\r\n************** TesteFimAFim (Arg1="), atMost(a1, 256), whole(", Arg2="),
                                   whole(masked), whole(", Arg3="), {a3.get(), dataLength},
                                   whole(")  \r\n      retorno="), whole(result.c_str()), whole("\r\n\r\n")});
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::ConsultarStatusOperacional(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    char a1[64], a2[40];
    CONVERT("ConsultarStatusOperacional", 1, Arg1, a1, sizeof a1);
    CONVERT("ConsultarStatusOperacional", 2, Arg2, a2, sizeof a2);
    const char* reply = keepReply(satLibrary.ConsultarStatusOperacional(satNumber(a1), a2));
    std::string result = plainResult(reply);
    char line[2048];
    snprintf(line, sizeof line,
             "\r\n************** ConsultarStatusOperacional (Arg1=%.256s, Arg2=%.256s)  \r\n    "
             "retorno=%.1024s\r\n\r\n",
             a1, masked, result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

// Arg1 and Arg3 are passed as numbers, Arg3 being the session queried.
STDMETHODIMP Ravelink::ConsultarNumeroSessao(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    char a1[64], a2[40], a3[64];
    CONVERT("ConsultarNumeroSessao", 1, Arg1, a1, sizeof a1);
    CONVERT("ConsultarNumeroSessao", 2, Arg2, a2, sizeof a2);
    CONVERT("ConsultarNumeroSessao", 3, Arg3, a3, sizeof a3);
    const char* reply = keepReply(satLibrary.ConsultarNumeroSessao(satNumber(a1), a2, satNumber(a3)));
    std::string result;
    if (satPipeCheck(reply, "ConsultarNumeroSessao - ERRO - RETORNO INCONSISTENTE - SEM PIPES!!!")) {
        // The queried session's reply carries a sale, a cancellation or a test; other codes carry none.
        switch (satResultCode(reply)) {
        case 6000: result = processDocumentReply(reply, sessionSaleRule); break;
        case 7000: result = processDocumentReply(reply, sessionCancelRule); break;
        case 9000: result = processDocumentReply(reply, sessionTestRule); break;
        // Other codes carry no document, so the whole reply is returned in Latin-1 and no file is
        // written.
        default: result = utf8ToLatin1(reply); break;
        }
    }
    char line[1024];
    snprintf(line, sizeof line,
             "\r\n************** ConsultarNumeroSessao (Arg1=%.64s, Arg2=%.64s, Arg3=%.64s)  retorno=%.512s\r\n\r\n",
             a1, masked, a3, result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::ConfigurarInterfaceDeRede(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    // Arg3 may hold up to 3071 bytes, but the log line shows only its first 512.
    char a1[64], a2[40], a3[3072];
    CONVERT("ConfigurarInterfaceDeRede", 1, Arg1, a1, sizeof a1);
    CONVERT("ConfigurarInterfaceDeRede", 2, Arg2, a2, sizeof a2);
    CONVERT("ConfigurarInterfaceDeRede", 3, Arg3, a3, sizeof a3);
    const char* reply = keepReply(satLibrary.ConfigurarInterfaceDeRede(satNumber(a1), a2, a3));
    std::string result = plainResult(reply);
    char line[1536];
    snprintf(line, sizeof line,
             "\r\n************** ConfigurarInterfaceDeRede (Arg1=%.64s, Arg2=%.64s, Arg3=%.512s)  "
             "retorno=%.512s\r\n\r\n",
             a1, masked, a3, result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::AssociarAssinatura(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    char a1[64], a2[40], a3[32], a4[3072];
    CONVERT("AssociarAssinatura", 1, Arg1, a1, sizeof a1);
    CONVERT("AssociarAssinatura", 2, Arg2, a2, sizeof a2);
    CONVERT("AssociarAssinatura", 3, Arg3, a3, sizeof a3);
    CONVERT("AssociarAssinatura", 4, Arg4, a4, sizeof a4);
    const char* reply = keepReply(satLibrary.AssociarAssinatura(satNumber(a1), a2, a3, a4));
    std::string result = plainResult(reply);
    char line[1536];
    snprintf(line, sizeof line,
             "\r\n************** AssociarAssinatura (Arg1=%.64s, Arg2=%.64s, Arg3=%.64s,Arg4=%.512s)  "
             "retorno=%.512s\r\n\r\n",
             a1, masked, a3, a4, result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

// The methods that take the session number and the activation code only, and return the reply whole.
typedef char* (*SessionAndCode_t)(int session, const char* activationCode);

// This shared body does not load the library itself. The caller must call loadSatLibrary before
// this call, because the function pointer is read from satLibrary when it is passed as an
// argument.
static HRESULT sessionAndCodeMethod(const char* method, SessionAndCode_t function, BSTR Arg1, BSTR Arg2,
                                    BSTR* retorno)
{
    char a1[64], a2[40];
    CONVERT(method, 1, Arg1, a1, sizeof a1);
    CONVERT(method, 2, Arg2, a2, sizeof a2);
    const char* reply = keepReply(function(satNumber(a1), a2));
    std::string result = plainResult(reply);
    char line[512];
    snprintf(line, sizeof line, "\r\n************** %s (Arg1=%.64s, Arg2=%.64s)  retorno=%.256s\r\n\r\n", method, a1,
             masked, result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::AtualizarSoftwareSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    // loadSatLibrary comes first because satLibrary.AtualizarSoftwareSAT is read right here, as
    // the argument.
    return sessionAndCodeMethod("AtualizarSoftwareSAT", satLibrary.AtualizarSoftwareSAT, Arg1, Arg2, retorno);
}

STDMETHODIMP Ravelink::ExtrairLogs(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    char a1[64], a2[40];
    CONVERT("ExtrairLogs", 1, Arg1, a1, sizeof a1);
    CONVERT("ExtrairLogs", 2, Arg2, a2, sizeof a2);
    const char* reply = keepReply(satLibrary.ExtrairLogs(satNumber(a1), a2));
    std::string result;
    if (satPipeCheck(reply, "ExtrairLogs - ERRO - RETORNO INCONSISTENTE - SEM PIPES!!!"))
        result = processDocumentReply(reply, logRule);
    char line[1024];
    // The full length of the result is logged, because the text itself is cut at 512 bytes.
    snprintf(line, sizeof line,
             "\r\n************** ExtrairLogs (Arg1=%.64s, Arg2=%.64s)  \r\n    tamanho do retorno= %d\r\n   "
             "retorno=%.512s\r\n\r\n",
             a1, masked, static_cast<int>(result.size()), result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}

STDMETHODIMP Ravelink::BloquearSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    return sessionAndCodeMethod("BloquearSAT", satLibrary.BloquearSAT, Arg1, Arg2, retorno);
}

STDMETHODIMP Ravelink::DesbloquearSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    return sessionAndCodeMethod("DesbloquearSAT", satLibrary.DesbloquearSAT, Arg1, Arg2, retorno);
}

STDMETHODIMP Ravelink::TrocarCodigoDeAtivacao(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR* retorno)
{
    loadSatLibrary(satLibrary);
    // Arg3 is read as a number, while Arg4 and Arg5 stay text; both are masked in the log along
    // with Arg2.
    char a1[64], a2[40], a3[16], a4[40], a5[40];
    CONVERT("TrocarCodigoDeAtivacao", 1, Arg1, a1, sizeof a1);
    CONVERT("TrocarCodigoDeAtivacao", 2, Arg2, a2, sizeof a2);
    CONVERT("TrocarCodigoDeAtivacao", 3, Arg3, a3, sizeof a3);
    CONVERT("TrocarCodigoDeAtivacao", 4, Arg4, a4, sizeof a4);
    CONVERT("TrocarCodigoDeAtivacao", 5, Arg5, a5, sizeof a5);
    const char* reply = keepReply(satLibrary.TrocarCodigoDeAtivacao(satNumber(a1), a2, satNumber(a3), a4, a5));
    std::string result = plainResult(reply);
    char line[1024];
    snprintf(line, sizeof line,
             "\r\n************** TrocarCodigoDeAtivacao (Arg1=%.128s, Arg2=%.128s, Arg3=%.128s, Arg4=%.128s, "
             "Arg5=%.128s)  retorno=%.256s\r\n\r\n",
             a1, masked, a3, masked, masked, result.c_str());
    writeCallLog(line);
    return finish(retorno, result);
}
