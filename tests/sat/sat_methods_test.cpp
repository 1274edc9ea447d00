// The fifteen SAT methods through a C++ automation client (CoCreateInstance + IDispatch) against the
// registered class, with the stand-in SAT library beside Ravelink.dll. Replies chosen by a test go
// through the stand-in's reply file; what the stand-in received is read from its call file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravelink_ids.h"
#include "testsupport.h"
#include "textutil.h"

using namespace testsupport;

namespace {

const std::string kDevice = "c:\\VARMO\\dravlib\\";
const std::string kReply = "c:\\VARMO\\RETORNO.TXT";
// Decoded sale document, written by EnviarDadosVenda and by a session query whose reply code is a
// sale's. kCancel, kTest and kLog play the same part for cancellations, end-to-end tests and
// extracted logs.
const std::string kSale = "c:\\VARMO\\CFe.xml";
const std::string kCancel = "c:\\VARMO\\CFeCanc.xml";
const std::string kTest = "c:\\VARMO\\CFeTeste.xml";
const std::string kLog = "c:\\VARMO\\SATLOG.txt";
// Passed to every method that takes an activation code. The library must receive it unchanged,
// while call lines may show only asterisks, so tests search the whole log for part of it.
const char kCode[] = "S3gr3d0!";

// Encodes bytes as base64 with textutil's base64Encode, to build replies whose document field a
// method must decode.
std::string b64(const std::string& data)
{
    // Room for four characters per started group of three bytes, plus one byte: 33 bytes give
    // 4*11+1 = 45, and 2 bytes give 4*1+1 = 5.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    // capacity goes in as the room available. The string is then cut to the value capacity holds
    // after the call, the encoded length.
    size_t capacity = out.size();
    // A failed encoding yields an empty string, which a reply then carries as an empty document
    // field.
    if (!base64Encode(&out[0], &capacity, reinterpret_cast<const unsigned char*>(data.data()), data.size()))
        return "";
    out.resize(capacity);
    return out;
}

bool exists(const std::string& path)
{
    // True for directories as well as files, which lets a test see a directory it planted at a
    // file's path.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> fileContent(const std::string& path)
{
    // nullopt marks a missing file, so expectations can tell an absent file from an empty one and
    // compare directly with std::optional fields.
    if (!exists(path)) return std::nullopt;
    return readFile(path);
}

// A message as the call log holds it once time stamps are normalised.
std::string rec(const std::string& message)
{
    // Leading line breaks are copied first, each written as CR LF, because the log puts them
    // before the time stamp; a bare "\n" also becomes CR LF.
    std::string out;
    size_t i = 0;
    for (;;) {
        // compare at i equal to the size just fails to match, so a message made only of line
        // breaks still ends the loop.
        if (message.compare(i, 2, "\r\n") == 0) i += 2;
        else if (message.compare(i, 1, "\n") == 0) i += 1;
        else break;
        out += "\r\n";
    }
    // The normalised stamp comes before the rest, so "\r\n**** X" becomes "\r\n<T> == **** X".
    out += "<T> == " + message.substr(i);
    // A one-line message gets its own ending: "abc" becomes "<T> == abc\r\n". A message holding
    // any LF is taken to carry its own endings, as call lines ending in "\r\n\r\n" do.
    if (message.find('\n') == std::string::npos) out += "\r\n";
    return out;
}

// The stand-in's latest call: function name, session number, then the text arguments.
std::vector<std::string> lastCall()
{
    // Tests delete chamada.txt before a call whose effect on the library they check, so its
    // presence afterwards shows the library was reached.
    std::string bytes = readFile(kDevice + "chamada.txt");
    std::vector<std::string> parts;
    size_t start = 0;
    // Each NUL closes a field, so an empty argument gives an empty string, and any bytes after the
    // last NUL are not returned.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

void setReply(const std::string& bytes)
{
    // Makes sure the directory exists before the write. The result is ignored because the call
    // fails when the directory is already there.
    CreateDirectoryA("c:\\VARMO\\dravlib", nullptr);
    // Tests set a reply once and then make several calls, each of which gets the same reply.
    ASSERT_TRUE(writeFile(kDevice + "resposta.txt", bytes));
}

class Sat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call log is shared by every call, so it is cleared here. Tests clear it again before
        // each case so that searches see only that case's records.
        clearCallLog();
        for (const char* name : {"resposta.txt", "chamada.txt", "codigo.txt"}) removeFile(kDevice + name);
        // With the document files gone, a test that expects a file finds only what its own calls
        // wrote.
        for (const std::string& f : {kReply, kSale, kCancel, kTest, kLog}) removeFile(f);
        client = std::make_unique<Client>();
        // A failed creation stops the test here, before any method runs through the client.
        ASSERT_EQ(S_OK, client->created());
    }
    void TearDown() override
    {
        client.reset();
        // Later users get the device's own replies and its default activation code.
        for (const char* name : {"resposta.txt", "codigo.txt"}) removeFile(kDevice + name);
    }

    // Tests write arguments as narrow byte strings, and widen turns each into the wide text the
    // automation call carries. When result is given, it receives the returned text as the narrow
    // bytes the tests compare.
    HRESULT call(const wchar_t* method, const std::vector<std::string>& args, std::string* result = nullptr)
    {
        std::vector<std::wstring> wide;
        for (const std::string& a : args) wide.push_back(widen(a));
        return client->call(method, wide, result);
    }
    void expectLogged(const std::string& message)
    {
        // The whole log is searched, so the record may sit among others, but its stamp must
        // already read "<T>", which rec assumes.
        std::string log = readCallLog();
        EXPECT_NE(std::string::npos, log.find(rec(message))) << "missing record: " << message;
    }

    // Declared before client, so C++ destroys it after the client; the scope outlives every
    // interface the client holds.
    ComScope com;
    std::unique_ptr<Client> client;
};

// ---------------------------------------------------------------------------------------------
// Methods without a document: call line, masking, result in Latin-1, arguments the library got.

struct PlainCase {
    const wchar_t* method;
    // Narrow arguments, in the order the method takes them.
    std::vector<std::string> args;
    std::string lineHead;                // call line up to "retorno="
    std::vector<std::string> received;   // what the stand-in got (name, session, arguments)
};

// Each plain method must mask every activation code, current and new, as eight asterisks whatever
// its length. It must return the reply converted from UTF-8 to the single-byte code page and hand
// the library its arguments unmasked.
TEST_F(Sat, PlainMethodsMaskCodesAndReturnTheReplyInLatin1)
{
    // Two characters of the UTF-8 reply take two bytes each and one takes three. In latin1 each of
    // them is a single byte, so a result that merely copied the bytes fails the comparison.
    const std::string reply = "7|08000|Opera\xC3\xA7\xC3\xA3o \xE2\x82\xAC|0000|";
    const std::string latin1 = "7|08000|Opera\xE7\xE3o \x80|0000|";
    const std::string c = kCode;
    // Call lines differ per method and are matched exactly. ConsultarSAT puts a blank before ")",
    // AssociarAssinatura joins Arg3 and Arg4 with no blank, and ConsultarStatusOperacional breaks
    // the line before "retorno=". An empty code still shows as eight asterisks.
    const std::vector<PlainCase> cases = {
        {L"AtivarSAT", {"1", "2", c, "11111111111111", "35"},
         "\r\n************** AtivarSAT (Arg1=1, Arg2=2, Arg3=********, Arg4=11111111111111, Arg5=35)  ",
         {"AtivarSAT", "1", "2", c, "11111111111111", "35"}},
        {L"ComunicarCertificadoICPBRASIL", {"1", c, "CERT"},
         "\r\n************** ComunicarCertificadoICPBRASIL (Arg1=1, Arg2=********, Arg3=CERT)  ",
         {"ComunicarCertificadoICPBRASIL", "1", c, "CERT"}},
        {L"ConsultarSAT", {"1"}, "\r\n************** ConsultarSAT (Arg1=1 )  ", {"ConsultarSAT", "1"}},
        {L"ConsultarStatusOperacional", {"1", c},
         "\r\n************** ConsultarStatusOperacional (Arg1=1, Arg2=********)  \r\n    ",
         {"ConsultarStatusOperacional", "1", c}},
        {L"ConfigurarInterfaceDeRede", {"1", c, "<config/>"},
         "\r\n************** ConfigurarInterfaceDeRede (Arg1=1, Arg2=********, Arg3=<config/>)  ",
         {"ConfigurarInterfaceDeRede", "1", c, "<config/>"}},
        {L"AssociarAssinatura", {"1", c, "111", "SIG"},
         "\r\n************** AssociarAssinatura (Arg1=1, Arg2=********, Arg3=111,Arg4=SIG)  ",
         {"AssociarAssinatura", "1", c, "111", "SIG"}},
        {L"AtualizarSoftwareSAT", {"1", c}, "\r\n************** AtualizarSoftwareSAT (Arg1=1, Arg2=********)  ",
         {"AtualizarSoftwareSAT", "1", c}},
        {L"BloquearSAT", {"1", c}, "\r\n************** BloquearSAT (Arg1=1, Arg2=********)  ",
         {"BloquearSAT", "1", c}},
        {L"BloquearSAT", {"1", ""}, "\r\n************** BloquearSAT (Arg1=1, Arg2=********)  ",
         {"BloquearSAT", "1", ""}},
        {L"DesbloquearSAT", {"1", c}, "\r\n************** DesbloquearSAT (Arg1=1, Arg2=********)  ",
         {"DesbloquearSAT", "1", c}},
        {L"TrocarCodigoDeAtivacao", {"1", c, "2", "N0v0!", "N0v0?"},
         "\r\n************** TrocarCodigoDeAtivacao (Arg1=1, Arg2=********, Arg3=2, Arg4=********, Arg5=********)  ",
         {"TrocarCodigoDeAtivacao", "1", c, "2", "N0v0!", "N0v0?"}},
    };
    setReply(reply);
    for (const PlainCase& k : cases) {
        SCOPED_TRACE(narrow(k.method));
        // Cleared per case, so the absence checks below cover only this method's records.
        clearCallLog();
        std::string result;
        ASSERT_EQ(S_OK, call(k.method, k.args, &result));
        EXPECT_EQ(latin1, result);
        // The library gets the code in clear; masking applies to the log alone.
        EXPECT_EQ(k.received, lastCall());
        std::string log = readCallLog();
        // The record is the line head, then "retorno=", the converted reply and a blank line; rec
        // keeps the leading CR LF.
        EXPECT_NE(std::string::npos, log.find(rec(k.lineHead + "retorno=" + latin1 + "\r\n\r\n")));
        // Any trace of the current code fails the case, and so does any trace of the new codes
        // given to TrocarCodigoDeAtivacao.
        EXPECT_EQ(std::string::npos, log.find("S3gr3d0")) << "activation code in clear";
        EXPECT_EQ(std::string::npos, log.find("N0v0")) << "new code in clear";
    }
}

// Text arguments reach the library converted from the code page to UTF-8, and replies come back
// converted to the code page. Call lines show code-page text.
TEST_F(Sat, CharactersOfTheCodePageTravelAsThemselves)
{
    // Text copied from an office program: en dash, curly quotes, euro sign (Windows-1252 96, 93, 94, 80).
    const std::string product = "Caf\xE9 \x96 \x93" "especial\x94 \x80";
    const std::string productUtf8 = "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x80\x9C" "especial\xE2\x80\x9D \xE2\x82\xAC";
    // The last field holds three characters with no code-page byte: UTF-8 sequences of two, three
    // and four bytes.
    setReply("5|06010|" + productUtf8 + "|\xC4\x80\xE4\xB8\xAD\xF0\x9F\x98\x80|");
    std::string result;
    ASSERT_EQ(S_OK, call(L"EnviarDadosVenda", {"5", kCode, "<CFe>" + product + "</CFe>"}, &result));
    // The code passes unchanged while the document is re-encoded. Each of the five code-page bytes
    // in the product becomes a two- or three-byte UTF-8 sequence.
    EXPECT_EQ((std::vector<std::string>{"EnviarDadosVenda", "5", kCode, "<CFe>" + productUtf8 + "</CFe>"}),
              lastCall());
    // Characters outside the code page come back as its default character.
    EXPECT_EQ("5|06010|" + product + "|???|", result);
    // The call line shows Arg3 in the caller's code-page bytes, and the reply after its
    // conversion.
    expectLogged("\r\n************** EnviarDadosVenda (Arg1=5, Arg2=********, \r\nArg3=<CFe>" + product +
                 "</CFe>)  \r\n       retorno=5|06010|" + product + "|???|\r\n\r\n");

    // TesteFimAFim converts its document the same way. ConsultarSAT has no document but still
    // converts its reply.
    ASSERT_EQ(S_OK, call(L"TesteFimAFim", {"5", kCode, "<CFe>" + product + "</CFe>"}, &result));
    EXPECT_EQ((std::vector<std::string>{"TesteFimAFim", "5", kCode, "<CFe>" + productUtf8 + "</CFe>"}), lastCall());
    ASSERT_EQ(S_OK, call(L"ConsultarSAT", {"5"}, &result));
    EXPECT_EQ("5|06010|" + product + "|???|", result);
}

// Numeric arguments are read as decimal numbers and sent as text, while the call line keeps the
// caller's text.
TEST_F(Sat, NumbersAreReadAsDecimalAndTheLineShowsTheText)
{
    // Digits are read up to the first non-digit, and a leading blank and sign are accepted. Text
    // without digits gives 0, and values past 32 bits are clamped to 2147483647 or -2147483648.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12abc", "12"}, {"abc", "0"}, {"", "0"}, {" -7", "-7"}, {"+5", "5"},
        {"99999999999", "2147483647"}, {"-99999999999", "-2147483648"},
    };
    setReply("1|2|");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        clearCallLog();
        ASSERT_EQ(S_OK, call(L"ConsultarSAT", {k.first}));
        // The number goes to the library written back as decimal text, so "12abc" arrives as "12".
        EXPECT_EQ((std::vector<std::string>{"ConsultarSAT", k.second}), lastCall());
        expectLogged("\r\n************** ConsultarSAT (Arg1=" + k.first + " )  retorno=1|2|\r\n\r\n");
    }
    // A null BSTR is an empty text, so the number 0.
    IRavelink* object = nullptr;
    // The raw interface is taken so that ConsultarSAT can be called directly with a null BSTR.
    ASSERT_EQ(S_OK, client->get()->QueryInterface(IID_Ravelink, reinterpret_cast<void**>(&object)));
    BSTR r = nullptr;
    clearCallLog();
    // With a null session the library gets 0 and the call line shows an empty Arg1.
    EXPECT_EQ(S_OK, object->ConsultarSAT(nullptr, &r));
    object->Release();
    // The reply still comes back, as a wide BSTR that the caller frees.
    EXPECT_STREQ(L"1|2|", r);
    SysFreeString(r);
    EXPECT_EQ((std::vector<std::string>{"ConsultarSAT", "0"}), lastCall());
    expectLogged("\r\n************** ConsultarSAT (Arg1= )  retorno=1|2|\r\n\r\n");
    // The looked-up session is a number too.
    ASSERT_EQ(S_OK, call(L"ConsultarNumeroSessao", {"4", kCode, " 0031x"}));
    EXPECT_EQ((std::vector<std::string>{"ConsultarNumeroSessao", "4", kCode, "31"}), lastCall());
}

// ---------------------------------------------------------------------------------------------
// Argument limits: one byte over the buffer gives E_FAIL, the conversion line and nothing else.

struct LimitCase {
    const wchar_t* method;
    std::vector<std::string> args;
    // When not 0, this is the 1-based position of the argument that overflows, which the error
    // record names as ArgN.
    int failing;  // 0: fits
};

// Each case either runs normally or fails with E_FAIL before the library is called. On failure the
// only record written is the conversion error naming the argument.
TEST_F(Sat, ArgumentsThatDoNotFitTheirBuffersFail)
{
    const std::string c = kCode;
    // Each pair marks a buffer's edge. AtivarSAT's second argument takes 15 characters but not 16;
    // a session takes 63 but not 64; a signature 3071 but not 3072; a cancellation document 1023;
    // a certificate 65534; an activation code 39. Single cases test only the failing side.
    const std::vector<LimitCase> cases = {
        {L"AtivarSAT", {"1", std::string(15, '2'), c, "1", "35"}, 0},
        {L"AtivarSAT", {"1", std::string(16, '2'), c, "1", "35"}, 2},
        {L"ConsultarSAT", {std::string(63, '1')}, 0},
        {L"ConsultarSAT", {std::string(64, '1')}, 1},
        {L"AssociarAssinatura", {"1", c, "1", std::string(3071, 'S')}, 0},
        {L"AssociarAssinatura", {"1", c, "1", std::string(3072, 'S')}, 4},
        {L"ConfigurarInterfaceDeRede", {"1", c, std::string(3072, 'x')}, 3},
        {L"CancelarUltimaVenda", {"1", c, "CFe1", std::string(1023, 'x')}, 0},
        {L"CancelarUltimaVenda", {"1", c, "CFe1", std::string(1024, 'x')}, 4},
        {L"ComunicarCertificadoICPBRASIL", {"1", c, std::string(65534, 'C')}, 0},
        {L"ComunicarCertificadoICPBRASIL", {"1", c, std::string(65535, 'C')}, 3},
        {L"EnviarDadosVenda", {"1", std::string(39, 'k'), "<CFe/>"}, 0},
        {L"EnviarDadosVenda", {"1", std::string(40, 'k'), "<CFe/>"}, 2},
        {L"TesteFimAFim", {"1", std::string(40, 'k'), "<CFe/>"}, 2},
        {L"TesteFimAFim", {std::string(64, '1'), c, "<CFe/>"}, 1},
        {L"CancelarUltimaVenda", {"1", c, std::string(64, 'x'), "<CFeCanc/>"}, 3},
        {L"TrocarCodigoDeAtivacao", {"1", c, "1", "n", std::string(40, 'n')}, 5},
        {L"BloquearSAT", {"1", std::string(39, 'k')}, 0},
        {L"BloquearSAT", {"1", std::string(40, 'k')}, 2},
        {L"AtualizarSoftwareSAT", {std::string(64, '1'), c}, 1},
    };
    // The methods that delete their document file and the raw reply before converting anything.
    const std::vector<std::pair<std::string, std::string>> deleting = {
        {"EnviarDadosVenda", kSale}, {"CancelarUltimaVenda", kCancel}, {"TesteFimAFim", kTest}};
    setReply("1|2|");
    for (const LimitCase& k : cases) {
        const std::string method = narrow(k.method);
        SCOPED_TRACE(method + " " + std::to_string(k.failing));
        clearCallLog();
        // Deleted so that its presence afterwards shows the library was called.
        removeFile(kDevice + "chamada.txt");
        // Every document file and the raw reply start as "OLD", so a deletion shows even when the
        // call fails.
        for (const std::string& f : {kReply, kSale, kCancel, kTest}) writeFile(f, "OLD");
        // A placeholder that a failing call must leave as it is.
        std::string result = "untouched";
        HRESULT hr = call(k.method, k.args, &result);
        std::string log = readCallLog();
        if (k.failing == 0) {
            EXPECT_EQ(S_OK, hr);
            EXPECT_TRUE(exists(kDevice + "chamada.txt"));
            // A fitting call only has to write a call line; the line's content is checked by other
            // tests.
            EXPECT_NE(std::string::npos, log.find("************** " + method + " ("));
            continue;
        }
        EXPECT_EQ(E_FAIL, hr);
        EXPECT_EQ("untouched", result);
        // The record names the method and the failing argument; a 16-character second argument of
        // AtivarSAT gives one ending in "Arg2".
        EXPECT_NE(std::string::npos,
                  log.find(rec(method + " - erro convers\xE3o UnicodeToAnsi Arg" + std::to_string(k.failing))));
        EXPECT_FALSE(exists(kDevice + "chamada.txt")) << "the library was called";
        EXPECT_EQ(std::string::npos, log.find("************** " + method)) << "a call line was written";
        // The three deleting methods remove their document file and the raw reply before
        // converting anything, so a failed call still leaves both gone.
        bool deletes = false;
        for (const auto& d : deleting)
            if (d.first == method) {
                deletes = true;
                EXPECT_FALSE(exists(d.second)) << "the old document stays";
            }
        // Methods that delete nothing leave the raw reply holding "OLD".
        EXPECT_EQ(!deletes, exists(kReply)) << "the reply file";
    }
    // The signature's call line holds its first 512 bytes.
    clearCallLog();
    // 600 bytes, 500 'S' then 100 'T', so a line cut at 512 shows twelve 'T' and any other cut
    // length shows.
    const std::string signature = std::string(500, 'S') + std::string(100, 'T');
    ASSERT_EQ(S_OK, call(L"AssociarAssinatura", {"1", c, "111", signature}));
    expectLogged("\r\n************** AssociarAssinatura (Arg1=1, Arg2=********, Arg3=111,Arg4=" + signature.substr(0, 512) +
                 ")  retorno=1|2|\r\n\r\n");
    // The certificate's call line holds it whole.
    clearCallLog();
    // 65534 bytes, the largest certificate that fits, appears in the line without shortening.
    ASSERT_EQ(S_OK, call(L"ComunicarCertificadoICPBRASIL", {"1", c, std::string(65534, 'C')}));
    expectLogged("\r\n************** ComunicarCertificadoICPBRASIL (Arg1=1, Arg2=********, Arg3=" +
                 std::string(65534, 'C') + ")  retorno=1|2|\r\n\r\n");
}

// ---------------------------------------------------------------------------------------------
// The pipe check.

TEST_F(Sat, RepliesWithoutAPipeInTheirFirstTenCharactersGiveAnEmptyResult)
{
    const std::string tail = "ERRO - RETORNO INCONSISTENTE - SEM PIPES!!!";
    // None of these replies has '|' within its first ten characters. The record dumps up to eight
    // leading bytes in hex, each as two digits and a blank: "ABC" gives "41 42 43 " and an empty
    // reply gives nothing. "abcdefghij|x" fails because its pipe is the eleventh character.
    const std::vector<std::pair<std::string, std::string>> failing = {
        {"0123456789ABC", "30 31 32 33 34 35 36 37 "},
        {"ABC", "41 42 43 "},
        {"", ""},
        {"abcdefghij|x", "61 62 63 64 65 66 67 68 "},
    };
    for (const auto& k : failing) {
        SCOPED_TRACE(k.first);
        clearCallLog();
        setReply(k.first);
        std::string result = "untouched";
        ASSERT_EQ(S_OK, call(L"ConsultarSAT", {"1"}, &result));
        // The result is emptied although the call returns S_OK.
        EXPECT_EQ("", result);
        expectLogged("valores iniciais em hexadecimal = " + k.second + tail);
        // The call line still follows, with nothing after "retorno=".
        expectLogged("\r\n************** ConsultarSAT (Arg1=1 )  retorno=\r\n\r\n");
    }
    // Here the pipe is the tenth character, so the reply passes and comes back whole.
    setReply("abcdefghi|x");
    std::string result;
    ASSERT_EQ(S_OK, call(L"ConsultarSAT", {"1"}, &result));
    EXPECT_EQ("abcdefghi|x", result);

    // A document method names itself in the line and writes no file.
    clearCallLog();
    // The same failing reply through a document method puts the method name between the dump and
    // the record text. No raw reply or sale file appears, since SetUp removed both and this call
    // writes neither.
    setReply("0123456789ABC");
    ASSERT_EQ(S_OK, call(L"EnviarDadosVenda", {"1", kCode, "<CFe/>"}, &result));
    EXPECT_EQ("", result);
    expectLogged("valores iniciais em hexadecimal = 30 31 32 33 34 35 36 37 EnviarDadosVenda - " + tail);
    EXPECT_FALSE(exists(kReply));
    EXPECT_FALSE(exists(kSale));
}

// The result carries the whole 1508-byte reply, but the call line prints only a leading part whose
// length depends on the method.
TEST_F(Sat, CallLinesPrintOnlyTheirPrecisionOfALongResult)
{
    const std::string reply = "1|08000|" + std::string(1500, 'x');
    setReply(reply);
    std::string result;
    ASSERT_EQ(S_OK, call(L"ConsultarSAT", {"1"}, &result));
    EXPECT_EQ(reply, result);
    ASSERT_EQ(S_OK, call(L"ConsultarStatusOperacional", {"1", kCode}, &result));
    EXPECT_EQ(reply, result);
    // ConsultarSAT's line holds the first 128 bytes of the reply.
    expectLogged("\r\n************** ConsultarSAT (Arg1=1 )  retorno=" + reply.substr(0, 128) + "\r\n\r\n");
    // ConsultarStatusOperacional's line holds the first 1024 bytes.
    expectLogged("\r\n************** ConsultarStatusOperacional (Arg1=1, Arg2=********)  \r\n    retorno=" +
                 reply.substr(0, 1024) + "\r\n\r\n");
}

// A null result pointer gives E_POINTER, yet the library is still called with the session and the
// call line with its reply is still written.
TEST_F(Sat, ANullResultPointerStillCallsTheLibraryAndLogs)
{
    IRavelink* object = nullptr;
    ASSERT_EQ(S_OK, client->get()->QueryInterface(IID_Ravelink, reinterpret_cast<void**>(&object)));
    setReply("1|08000|");
    // The caller owns this BSTR and frees it after the call.
    BSTR session = SysAllocString(L"9");
    EXPECT_EQ(E_POINTER, object->ConsultarSAT(session, nullptr));
    SysFreeString(session);
    object->Release();
    EXPECT_EQ((std::vector<std::string>{"ConsultarSAT", "9"}), lastCall());
    expectLogged("\r\n************** ConsultarSAT (Arg1=9 )  retorno=1|08000|\r\n\r\n");
}

// ---------------------------------------------------------------------------------------------
// Document replies: the raw reply, the decoded file, the result with the document field emptied.

const std::string kDoc = "<CFe><infCFe>ABCDE</infCFe></CFe>";  // 33 bytes: its base64 ends in "PC9DRmU+"
// A decoded cancellation is cut after this document's closing tag, not after a later "</CFe>".
const std::string kCanc = "<CFeCanc><infCFe>X</infCFe></CFeCanc>";

// One document method call: its reply and everything it must leave behind, namely the result, the
// decoded file, the raw reply and the log records.
struct DocCase {
    const char* name;
    const wchar_t* method;
    std::vector<std::string> args;
    std::string reply;
    // The expected result in the code page, with the document field emptied.
    std::string result;
    // The file checked afterwards, whether or not the method writes it.
    std::string decodedFile;
    std::optional<std::string> decoded;        // nullopt: absent afterwards
    // When left empty, the raw reply file must equal reply byte for byte.
    std::optional<std::string> rawReply;       // content of RETORNO.TXT afterwards
    // Each listed record must be present. An empty list instead requires that no " - gerado
    // arquivo" record appears at all.
    std::vector<std::string> lines;            // records expected in the call log
};

// Sale, cancellation and session-of-sale replies carry the document in the seventh field;
// end-to-end and log replies carry it in the sixth.
std::vector<DocCase> documentCases()
{
    const std::string c = kCode;
    const std::vector<std::string> sale = {"5", c, "<CFe/>"};
    const std::vector<std::string> cancel = {"6", c, "CFe35", "<CFeCanc/>"};
    const std::vector<std::string> test = {"7", c, "<CFe/>"};
    const std::vector<std::string> logs = {"8", c};
    const std::vector<std::string> session = {"9", c, "5"};
    // Record for the raw reply file of a sale. The other methods word theirs differently, as
    // spelled out in their cases.
    const std::string raw = "EnviarDadosVenda - gerado arquivo \"c:\\VARMO\\RETORNO.TXT\" com o retorno do SAT em "
                            "UTF-8 (a se\xE7\xE3o da venda em base64)";
    const std::string saleWritten = "EnviarDadosVenda - gerado arquivo \"c:\\VARMO\\CFe.xml\" em UTF-8 (base64 "
                                    "decodificada)";
    // Record written when a sale reply has no usable document field.
    const std::string noBlock = "EnviarDadosVenda - ERRO - RETORNO INCONSISTENTE - SEM O BLOCO DA VENDA!!!";
    // ok is UTF-8 and okLatin1 its code-page form. With "5|06000|" in front, its trailing "|||"
    // leaves the next text as the seventh field.
    const std::string ok = "0000|Emitido com sucesso + conte\xC3\xBA" "do notas.|||";
    const std::string okLatin1 = "0000|Emitido com sucesso + conte\xFA" "do notas.|||";
    const std::string sessionRaw = "ConsultarNumeroSessao - gerado arquivo \"c:\\VARMO\\RETORNO.TXT\" com o retorno "
                                   "do SAT em UTF-8 (a se\xE7\xE3o da venda em base64)";
    // Record written once a decoded document file is saved, naming the method and the file in
    // quotes.
    auto written = [](const char* method, const std::string& file) {
        return std::string(method) + " - gerado arquivo \"" + file + "\" em UTF-8 (base64 decodificada)";
    };
    // Fields after the document field; the first '|' closes the document field.
    const std::string tail = "|20240305090507|CFe35|7.00||QR";

    // Decoded sales and cancellations are cut after their closing tag. kDoc plus "<depois/>"
    // leaves kDoc, and kCanc plus "</CFe>mais" leaves kCanc. A sale without "</CFe>" is written
    // whole. Logs are never cut but stop at a zero byte, so "AB\0CD" leaves "AB". A log result is
    // the reply up to its last '|', so "a|b|c|d" gives "a|b|c".
    std::vector<DocCase> cases = {
        {"sale", L"EnviarDadosVenda", sale, "5|06000|" + ok + b64(kDoc + "<depois/>") + tail,
         "5|06000|" + okLatin1 + tail, kSale, kDoc, std::nullopt, {raw, saleWritten}},
        {"sale with an empty document field", L"EnviarDadosVenda", sale, "a|b|c|d|e|f||g", "a|b|c|d|e|f||g", kSale,
         std::nullopt, std::nullopt, {raw, noBlock}},
        {"sale reply of six fields", L"EnviarDadosVenda", sale, "a|b|c|d|e|f", "a|b|c|d|e|f", kSale, std::nullopt,
         std::nullopt, {raw, noBlock}},
        {"sale document in the last field", L"EnviarDadosVenda", sale, "a|b|c|d|e|f|" + b64(kDoc), "a|b|c|d|e|f|",
         kSale, kDoc, std::nullopt, {raw, saleWritten}},
        {"sale document without its end tag", L"EnviarDadosVenda", sale, "a|b|c|d|e|f|" + b64("<CFe>sem fim") + "|g",
         "a|b|c|d|e|f||g", kSale, "<CFe>sem fim", std::nullopt, {raw, saleWritten}},
        {"sale with bad base64", L"EnviarDadosVenda", sale, "a|b|c|d|e|f|QU!D|g", "a|b|c|d|e|f||g", kSale,
         std::nullopt, std::nullopt,
         {raw, "EnviarDadosVenda - base64 - ERRO DE DECODIFICA\xC7\xC3O!!!"}},
        {"sale whose document the size estimate refuses", L"EnviarDadosVenda", sale, "a|b|c|d|e|f|QU\xC3\xA7|g",
         "a|b|c|d|e|f||g", kSale, std::nullopt, std::nullopt,
         {raw, "EnviarDadosVenda - base64 - ERRO NO IN\xCD" "CIO DA DECODIFICA\xC7\xC3O!!!"}},
        {"cancellation", L"CancelarUltimaVenda", cancel,
         "6|07000|0000|Cupom cancelado|||" + b64(kCanc + "</CFe>mais") + tail, "6|07000|0000|Cupom cancelado||||" +
         tail.substr(1), kCancel, kCanc, std::nullopt,
         {"CancelarUltimaVenda - gerado arquivo \"c:\\VARMO\\RETORNO.TXT\" com o retorno do SAT em UTF-8 (a se\xE7\xE3o "
          "de venda cancelada em base64)",
          written("CancelarUltimaVenda", kCancel)}},
        // A standard end-to-end reply ends its document field with the last base64 character: kept.
        {"end-to-end test", L"TesteFimAFim", test, "7|09000|Emitido com sucesso|0000||" + b64(kDoc) + "|ts|1|CFe35",
         "7|09000|Emitido com sucesso|0000|||ts|1|CFe35", kTest, kDoc, std::nullopt,
         {"TesteFimAFim - gerado arquivo \"c:\\VARMO\\RETORNO.TXT\" com o retorno do SAT em UTF-8 (a se\xE7\xE3o de "
          "venda fim a fim em base64)",
          written("TesteFimAFim", kTest)}},
        {"end-to-end test QUJD", L"TesteFimAFim", test, "7|09000|m|0000||QUJD|ts", "7|09000|m|0000|||ts", kTest, "ABC",
         std::nullopt, {written("TesteFimAFim", kTest)}},
        // A library that appends a stray character to the field: that character is dropped.
        {"end-to-end test with a stray character", L"TesteFimAFim", test, "7|09000|m|0000||QUJD\x01|ts",
         "7|09000|m|0000|||ts", kTest, "ABC", std::nullopt, {written("TesteFimAFim", kTest)}},
        {"end-to-end test with padding", L"TesteFimAFim", test, "7|09000|m|0000||QUI=|ts", "7|09000|m|0000|||ts",
         kTest, "AB", std::nullopt, {written("TesteFimAFim", kTest)}},
        {"end-to-end test with only a stray character", L"TesteFimAFim", test, "7|09000|m|0000||#|ts",
         "7|09000|m|0000|||ts", kTest, std::nullopt, std::nullopt,
         {"TesteFimAFim - ERRO - RETORNO INCONSISTENTE - SEM O BLOCO DA VENDA!!!"}},
        {"logs", L"ExtrairLogs", logs,
         "8|15000|Transfer\xC3\xAAncia completa|0000||" + b64("linha 1 </CFe>\r\nlinha 2\r\n"),
         "8|15000|Transfer\xEAncia completa|0000|", kLog, "linha 1 </CFe>\r\nlinha 2\r\n", std::nullopt,
         {"ExtrairLogs - gerado arquivo \"c:\\VARMO\\RETORNO.TXT\" com o retorno do SAT em UTF-8 (a se\xE7\xE3o de "
          "venda fim a fim em base64)",
          written("ExtrairLogs", kLog)}},
        {"logs ending in a separator", L"ExtrairLogs", logs, "a|b|c|d|e|" + b64("LOG") + "|",
         "a|b|c|d|e|" + b64("LOG"), kLog, "LOG", std::nullopt, {written("ExtrairLogs", kLog)}},
        {"logs with a zero byte", L"ExtrairLogs", logs, "a|b|c|d|e|" + b64(std::string("AB\0CD", 5)), "a|b|c|d|e",
         kLog, "AB", std::nullopt, {written("ExtrairLogs", kLog)}},
        {"logs without their field", L"ExtrairLogs", logs, "a|b|c|d", "a|b|c", kLog, "OLD", std::nullopt,
         {"ExtrairLogs - ERRO - RETORNO INCONSISTENTE - SEM O BLOCO DA VENDA!!!"}},
        {"session of a sale", L"ConsultarNumeroSessao", session, "5|06000|" + ok + b64(kDoc) + tail,
         "5|06000|" + okLatin1 + tail, kSale, kDoc, std::nullopt, {sessionRaw, written("ConsultarNumeroSessao", kSale)}},
        {"session code after a blank", L"ConsultarNumeroSessao", session, "5| 6000|a|b|c|d|" + b64(kDoc),
         "5| 6000|a|b|c|d|", kSale, kDoc, std::nullopt, {written("ConsultarNumeroSessao", kSale)}},
        {"session of a cancellation", L"ConsultarNumeroSessao", session, "6|07000|a|b|c|d|" + b64(kCanc + "x") + "|e",
         "6|07000|a|b|c|d||e", kCancel, kCanc, std::nullopt, {sessionRaw, written("ConsultarNumeroSessao", kCancel)}},
        {"session of a test", L"ConsultarNumeroSessao", session, "7|09000|m|0000||QUJD|ts", "7|09000|m|0000|||ts",
         kTest, "ABC", std::nullopt, {sessionRaw, written("ConsultarNumeroSessao", kTest)}},
        // The session query decodes a test's field whole: a stray character makes it undecodable.
        {"session of a test with a stray character", L"ConsultarNumeroSessao", session, "7|09000|m|0000||QUJD!|ts",
         "7|09000|m|0000|||ts", kTest, "OLD", std::nullopt,
         {"ConsultarNumeroSessao - base64 - ERRO DE DECODIFICA\xC7\xC3O!!!"}},
        {"session of a sale that does not decode", L"ConsultarNumeroSessao", session, "5|06000|a|b|c|d|QU!D|e",
         "5|06000|a|b|c|d||e", kSale, "OLD", std::nullopt,
         {"ConsultarNumeroSessao - base64 - ERRO DE DECODIFICA\xC7\xC3O!!!"}},
        {"session with another code", L"ConsultarNumeroSessao", session, "9|08000|SAT em opera\xC3\xA7\xC3\xA3o|0000|",
         "9|08000|SAT em opera\xE7\xE3o|0000|", kSale, "OLD", "OLD", {}},
        {"session reply with one separator", L"ConsultarNumeroSessao", session, "9|6000", "9|6000", kSale, "OLD",
         "OLD", {}},
    };
    // Session queries choose the file by the reply's code read as a number, so " 6000" counts as a
    // sale; 6000, 7000 and 9000 pick sale, cancellation and test. Code 8000, or a reply with one
    // separator, writes nothing, not even the raw reply. A session query deletes nothing first, so
    // a failed decode leaves "OLD".
    return cases;
}

// All five files start as "OLD", so afterwards each one holds what the call wrote, was deleted, or
// still holds "OLD".
TEST_F(Sat, DocumentRepliesWriteTheirFilesAndEmptyTheDocumentField)
{
    for (DocCase& k : documentCases()) {
        SCOPED_TRACE(k.name);
        clearCallLog();
        for (const std::string& f : {kReply, kSale, kCancel, kTest, kLog}) writeFile(f, "OLD");
        setReply(k.reply);
        std::string result;
        ASSERT_EQ(S_OK, call(k.method, k.args, &result));
        EXPECT_EQ(k.result, result);
        // nullopt requires the file to be gone; a string requires exactly those bytes.
        EXPECT_EQ(k.decoded, fileContent(k.decodedFile));
        EXPECT_EQ(k.rawReply ? *k.rawReply : k.reply, fileContent(kReply));
        for (const std::string& line : k.lines) expectLogged(line);
        if (k.lines.empty()) {
            // A case that expects no records also checks that no file-written record appears.
            EXPECT_EQ(std::string::npos, readCallLog().find(" - gerado arquivo"));
        }
    }
}

// For the end-to-end test and the log extraction, each field below goes through both methods and
// must give the same decoded file or the same missing-block record.
TEST_F(Sat, TheEndToEndTestAndTheLogsDropOnlyAStrayLastCharacter)
{
    // A field is taken whole unless its last character is not base64, or its length (line ends left
    // out) is one more than a multiple of four, which no base64 text is.
    const struct {
        const char* name;
        std::string field;
        std::optional<std::string> decoded;  // nullopt: "SEM O BLOCO", no file
    } cases[] = {
        {"whole, ending in '+'", "PC9DRmU+", "</CFe>"},
        {"whole", "QUJD", "ABC"},
        {"whole, padded", "QUI=", "AB"},
        {"whole, with a line end inside", "QU\nJD", "ABC"},
        {"padded text and a base64 letter", "QUI=X", "AB"},
        {"text and a base64 letter", "QUJDx", "ABC"},
        {"text, line end and a letter", "QU\r\nJDx", "ABC"},
        {"text and LF", "QUJD\n", "ABC"},
        {"text and other junk", "QUJD#", "ABC"},
        {"a single letter", "Q", std::nullopt},
    };
    // "QUI=X" has five characters, one more than four, so the X goes and "QUI=" gives "AB".
    // "QU\r\nJDx" also counts five without its line end. "QUJD\n" and "QUJD#" end in a non-base64
    // character. "Q" loses its only character, leaving nothing to decode.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (const bool logs : {false, true}) {
            clearCallLog();
            const std::string file = logs ? kLog : kTest;
            // ExtrairLogs deletes nothing first, so the file is removed here for an expected
            // absence to mean anything.
            removeFile(file);
            // The test's field is the sixth and is followed by "|ts"; the logs' field is the sixth
            // and last.
            setReply(logs ? "8|15000|m|0000||" + k.field : "7|09000|m|0000||" + k.field + "|ts");
            std::string result;
            const std::vector<std::string> args = logs ? std::vector<std::string>{"8", kCode}
                                                       : std::vector<std::string>{"7", kCode, "<CFe/>"};
            ASSERT_EQ(S_OK, call(logs ? L"ExtrairLogs" : L"TesteFimAFim", args, &result));
            // The test's result empties the field and keeps "|ts"; the logs' result stops before
            // the last '|'.
            EXPECT_EQ(logs ? "8|15000|m|0000|" : "7|09000|m|0000|||ts", result);
            EXPECT_EQ(k.decoded, fileContent(file)) << (logs ? "logs" : "test");
            if (!k.decoded) {
                expectLogged(std::string(logs ? "ExtrairLogs" : "TesteFimAFim") +
                             " - ERRO - RETORNO INCONSISTENTE - SEM O BLOCO DA VENDA!!!");
            }
        }
    }
}

// Document methods that have a file of their own delete it, and the raw reply, before anything
// else. The session query and the log extraction delete neither.
TEST_F(Sat, DocumentMethodsDeleteTheirFilesFirst)
{
    // A reply without pipes writes nothing, so whatever is left was not deleted.
    setReply("sem pipes");
    // No file named: the session query and the log extraction delete nothing.
    struct { const wchar_t* method; std::vector<std::string> args; std::string file; } cases[] = {
        {L"EnviarDadosVenda", {"1", kCode, "<CFe/>"}, kSale},
        {L"CancelarUltimaVenda", {"1", kCode, "CFe1", "<CFeCanc/>"}, kCancel},
        {L"TesteFimAFim", {"1", kCode, "<CFe/>"}, kTest},
        {L"ExtrairLogs", {"1", kCode}, ""},
        {L"ConsultarNumeroSessao", {"1", kCode, "5"}, ""},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(narrow(k.method));
        for (const std::string& f : {kReply, kSale, kCancel, kTest, kLog}) writeFile(f, "OLD");
        ASSERT_EQ(S_OK, call(k.method, k.args));
        // The raw reply survives only for the two methods without a file.
        EXPECT_EQ(k.file.empty(), exists(kReply));
        if (!k.file.empty()) {
            EXPECT_FALSE(exists(k.file));
        }
        // No method touches another method's file.
        for (const std::string& f : {kSale, kCancel, kTest, kLog})
            if (f != k.file) {
                EXPECT_TRUE(exists(f)) << f;
            }
    }
}

// A file that cannot be created is reported in the log, while the other file is still written and
// the result still comes back with S_OK.
TEST_F(Sat, FilesThatCannotBeCreatedAreLoggedAndTheResultStillReturned)
{
    const std::string reply = "5|06000|a|b|c|d|" + b64(kDoc) + "|e";
    setReply(reply);
    // A directory at the raw reply's path blocks creating the file, and deleting that path as a
    // file leaves the directory in place.
    ASSERT_TRUE(CreateDirectoryA(kReply.c_str(), nullptr));
    std::string result;
    EXPECT_EQ(S_OK, call(L"EnviarDadosVenda", {"5", kCode, "<CFe/>"}, &result));
    // Removed before the checks, so a failed expectation leaves no directory for later tests.
    RemoveDirectoryA(kReply.c_str());
    EXPECT_EQ("5|06000|a|b|c|d||e", result);
    EXPECT_EQ(kDoc, fileContent(kSale));
    expectLogged("EnviarDadosVenda - ERRO NA CRIA\xC7\xC3O DO ARQUIVO \"c:\\VARMO\\RETORNO.TXT\"!!!");

    clearCallLog();
    // Removed because the first call wrote it, and CreateDirectoryA fails where a file already
    // exists.
    removeFile(kSale);
    ASSERT_TRUE(CreateDirectoryA(kSale.c_str(), nullptr));
    EXPECT_EQ(S_OK, call(L"EnviarDadosVenda", {"5", kCode, "<CFe/>"}, &result));
    RemoveDirectoryA(kSale.c_str());
    EXPECT_EQ("5|06000|a|b|c|d||e", result);
    // This time the raw reply is written, unaffected by the blocked sale file.
    EXPECT_EQ(reply, fileContent(kReply));
    expectLogged("EnviarDadosVenda - ERRO NA CRIA\xC7\xC3O DO ARQUIVO \"c:\\VARMO\\CFe.xml\"!!!");
}

// ---------------------------------------------------------------------------------------------
// The sale argument: XML text or the path of a file; sent as UTF-8.

struct SaleCase {
    const char* name;
    // Written to the test's own path before the call; nullopt leaves no file there.
    std::optional<std::string> file;  // written to kSaleFile first
    std::string arg;
    std::string sent;                 // what the stand-in received
    std::string logged;               // Arg3 in the call line
    // Records expected. An empty list requires that no "EnviarDadosVenda - Path" record appears.
    std::vector<std::string> lines;
};

// An argument holding '<', as in the first two cases, is sent as text even when it names an
// existing file after the '<'. A bare path is opened and its content sent. A path that does not
// exist is sent as the text itself, after a record saying so.
TEST_F(Sat, TheSaleIsTextOrAFileAndReachesTheDeviceAsUtf8)
{
    const std::string path = "c:\\VARMO\\venda-teste.xml";
    const std::string pathLine = "EnviarDadosVenda - Path - Arg3 = " + path;
    // A Latin-1 file is converted to UTF-8 while a UTF-8 file is sent unchanged, so the method
    // tells the two apart. A zero byte ends the content, and an empty file sends empty text.
    const std::vector<SaleCase> cases = {
        {"text naming no file", std::nullopt, "<CFe>P\xE3o</CFe>", "<CFe>P\xC3\xA3o</CFe>", "<CFe>P\xE3o</CFe>", {}},
        {"text holding '<' and a file name", std::string("<CFe>arquivo</CFe>"), "<" + path, "<" + path, "<" + path,
         {}},
        {"Latin-1 file", std::string("<CFe>Ma\xE7\xE3</CFe>"), path, "<CFe>Ma\xC3\xA7\xC3\xA3</CFe>",
         "<CFe>Ma\xE7\xE3</CFe>", {pathLine, "Lido venda do arquivo"}},
        {"UTF-8 file", std::string("<CFe>Ma\xC3\xA7\xC3\xA3</CFe>"), path, "<CFe>Ma\xC3\xA7\xC3\xA3</CFe>",
         "<CFe>Ma\xC3\xA7\xC3\xA3</CFe>", {pathLine, "Lido venda do arquivo"}},
        {"file with a zero byte", std::string("<CFe>AB\0CD</CFe>", 16), path, "<CFe>AB", "<CFe>AB",
         {pathLine, "Lido venda do arquivo"}},
        {"empty file", std::string(), path, "", "", {pathLine, "Lido venda do arquivo"}},
        {"missing file", std::nullopt, path, path, path,
         {"EnviarDadosVenda - Path - Arquivo n\xE3o encontrado - Arg3 = " + path}},
    };
    setReply("5|06010|");
    for (const SaleCase& k : cases) {
        SCOPED_TRACE(k.name);
        clearCallLog();
        // Removed before each case, so only cases that give content find a file.
        removeFile(path);
        if (k.file) {
            ASSERT_TRUE(writeFile(path, *k.file));
        }
        std::string result;
        ASSERT_EQ(S_OK, call(L"EnviarDadosVenda", {"5", kCode, k.arg}, &result));
        EXPECT_EQ("5|06010|", result);
        // The session and the code pass unchanged; only Arg3 varies.
        EXPECT_EQ((std::vector<std::string>{"EnviarDadosVenda", "5", kCode, k.sent}), lastCall());
        for (const std::string& line : k.lines) expectLogged(line);
        if (k.lines.empty()) {
            EXPECT_EQ(std::string::npos, readCallLog().find("EnviarDadosVenda - Path"));
        }
        // Once a file is read, the call line shows its content as read rather than the path; for a
        // missing file it shows the path.
        expectLogged("\r\n************** EnviarDadosVenda (Arg1=5, Arg2=********, \r\nArg3=" + k.logged +
                     ")  \r\n       retorno=5|06010|\r\n\r\n");
    }
    // This path is not in SetUp's list, so it is removed here.
    removeFile(path);
}

// A sale file that reads shorter than its reported size fails the call with the read-fault HRESULT
// and sends nothing. The raw reply and the sale file are deleted all the same.
TEST_F(Sat, ASaleFileThatReadsShortFailsAndSendsNothing)
{
    // A kernel attribute file reports a size of a page but holds a few bytes: the read comes back short.
    const std::string path = "Z:\\sys\\devices\\system\\cpu\\online";
    // Skipped where the file cannot be opened.
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) GTEST_SKIP() << "no " << path;
    // The reported size comes from seeking to the end, and content is what a full read returns.
    // The test runs only when the read is shorter.
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    long content = static_cast<long>(readFile(path).size());
    if (content >= size) GTEST_SKIP() << path << " does not read short here";

    // Both start as "OLD" so that their deletion shows.
    writeFile(kReply, "OLD");
    writeFile(kSale, "OLD");
    std::string result = "untouched";
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_READ_FAULT), call(L"EnviarDadosVenda", {"5", kCode, path}, &result))
        << "a short read must not look like success";
    // The result stays untouched on failure.
    EXPECT_EQ("untouched", result);
    EXPECT_FALSE(exists(kDevice + "chamada.txt")) << "the sale was sent";
    EXPECT_FALSE(exists(kReply));
    EXPECT_FALSE(exists(kSale));
    expectLogged("EnviarDadosVenda - Path - Arg3 = " + path);
    // The record gives both lengths: the bytes read and the reported size.
    expectLogged("EnviarDadosVenda - ERRO LEITURA DO ARQUIVO  extens\xE3o retornada = " + std::to_string(content) +
                 "  extens\xE3o do arquivo = " + std::to_string(size));
    // No call line is written, as the library was never reached.
    EXPECT_EQ(std::string::npos, readCallLog().find("************** EnviarDadosVenda"));
}

// ---------------------------------------------------------------------------------------------
// Every byte a document method leaves behind, for a table of sales and replies: the result, what the
// device received, the raw reply, the decoded files and the call log. The expected digests were
// recorded from this library; run with SAT_RECORD_OUTPUTS=1 to print the current ones.

std::string digest(const std::optional<std::string>& bytes)
{
    // "-" stands for an absent file. Otherwise the text is the size in decimal, a colon and a
    // 64-bit hash in sixteen hex digits, so a length mismatch is readable at once.
    if (!bytes) return "-";
    unsigned long long h = 1469598103934665603ULL;
    // Each byte is XORed into the hash, which is then multiplied by a fixed constant, wrapping at
    // 64 bits.
    for (unsigned char c : *bytes) h = (h ^ c) * 1099511628211ULL;
    char text[48];
    // The longest text is 20 size digits, a colon, 16 hex digits and the terminator, 38 bytes,
    // well within 48.
    snprintf(text, sizeof text, "%zu:%016llx", bytes->size(), h);
    return text;
}

// base64 broken into lines of 76 characters by CR LF.
std::string b64Lines(const std::string& data)
{
    // 100 base64 characters give 76, then CR LF, then 24; no line break follows the last line.
    std::string text = b64(data), out;
    for (size_t i = 0; i < text.size(); i += 76) out += (i ? "\r\n" : "") + text.substr(i, 76);
    return out;
}

// Strips trailing '=' only: "QUI=" becomes "QUI" and "QUJD" stays as it is.
std::string withoutPadding(std::string text)
{
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

struct OutputCase {
    const char* name;
    const wchar_t* method;
    // Wide arguments, so characters with no code-page byte and a zero character can be given
    // directly.
    std::vector<std::wstring> args;
    std::string reply;
    std::optional<std::string> saleFile;  // written to c:\VARMO\venda-saida.xml first
    // The digest line as record mode prints it, compared whole.
    const char* expected;
};

std::vector<OutputCase> outputCases()
{
    const std::wstring c = widen(kCode);
    // Sent bytes add up: "EnviarDadosVenda" and its NUL make 17, the session 2, the code 9, and
    // this 77-character sale plus NUL 78, giving the recorded 106.
    const std::wstring ascii = L"<CFe><infCFe><xProd>Pao de queijo</xProd><vUnCom>2.50</vUnCom></infCFe></CFe>";
    const std::wstring latin1 = widen("<CFe><xProd>P\xE3o de a\xE7\xFA" "car \xBD kg \xFF \xC0</xProd></CFe>");
    const std::wstring cp1252 = widen("<CFe>Caf\xE9 \x96 \x93" "especial\x94 \x80 \x99 \x8C\x9C \x85</CFe>");
    const std::wstring combining = L"<CFe>c\u0327a\u0303o e\u0301 q\u0301 \u00e7 A\u030a</CFe>";
    const std::wstring outside = L"<CFe>\u0100 \u4e2d \U0001F600 \u2013</CFe>";
    // Sixteen characters with a zero in the middle. The recorded 36 sent bytes are 17 + 2 + 9 + 8,
    // so only "<CFe>AB" and its NUL reach the device.
    const std::wstring zero(L"<CFe>AB\0CD</CFe>", 16);
    const std::wstring utf8 = widen("<CFe>P\xC3\xA3o \xE2\x82\xAC</CFe>");
    // Repeats pieces of the other sales, without their "<CFe>" prefix, plus the whole ASCII sale
    // until the text passes 70000 wide characters.
    std::wstring big = L"<CFe>";
    while (big.size() < 70000) big += latin1.substr(5, 40) + cp1252.substr(5, 30) + combining.substr(5, 20) + ascii;
    big += L"</CFe>";

    const std::string ok = "0000|Emitido com sucesso + conte\xC3\xBA" "do notas.|||";
    const std::string tail = "|20240305090507|CFe35|7.00|\xE2\x82\xAC \xC3\xA7|QR";
    // Padding follows the length mod 3. 36 and 39 divide by three; 31 leaves one byte in the last
    // group, padded "=="; 32 leaves two, padded "="; 33 leaves none.
    const std::string doc1 = "<CFe><infCFe>P\xC3\xA3o</infCFe></CFe>";      // 36 bytes: no padding
    const std::string doc2 = "<CFe><infCFe>A\xC3\xA7</infCFe></CFe><x/>";   // 39 bytes: no padding
    const std::string doc3 = "<CFe><infCFe>AB</infCFe></CFe>x";            // 31 bytes: "=="
    const std::string doc4 = "<CFe><infCFe>ABC</infCFe></CFe>xy";          // 33 bytes
    const std::string doc5 = "<CFe><infCFe>ABCD</infCFe></CFe>";           // 32 bytes: "="
    const std::string docZero = std::string("<CFe>AB\0CD</CFe>", 16);
    // The detail repeats past 90000 bytes, and the closing tags are followed by "<depois/>", which
    // a sale's decoded file must not keep.
    std::string bigDoc = "<CFe><infCFe>";
    while (bigDoc.size() < 90000) bigDoc += "<det><xProd>A\xC3\xA7\xC3\xBA" "car \xE2\x80\x93 \xE2\x82\xAC</xProd></det>";
    bigDoc += "</infCFe></CFe><depois/>";
    // A cancellation followed by "tail" outside its closing tag.
    const std::string cancelDoc = "<CFeCanc><infCFe>\xC3\xA7</infCFe></CFeCanc>tail";
    // Puts the document as the seventh field of a sale reply, followed by the UTF-8 fields of
    // tail.
    auto sale = [&](const std::string& doc) { return "5|06000|" + ok + doc + tail; };

    // Written only for the three file cases.
    const std::string path = "c:\\VARMO\\venda-saida.xml";
    // Equal digests tie cases together. The padded and unpadded forms of doc3 leave the same
    // CFe.xml. Session queries of bigDoc leave the same file as the sale. A document that does not
    // decode leaves no CFe.xml.
    return {
        {"ASCII sale, unpadded document", L"EnviarDadosVenda", {L"5", c, ascii}, sale(b64(doc1)), std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=106:5f3a5b19a7ba753a reply=134:1a179cedaeb0fe5e CFe.xml=32:30de64540fdd26de log=475:a48cb4ad69c34de3"},
        {"Latin-1 sale, document padded with ==", L"EnviarDadosVenda", {L"5", c, latin1}, sale(b64(doc3)),
         std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=83:eb05640451061b19 reply=134:2f721d9ca52a8e07 CFe.xml=30:0f4b2767f47c3c86 log=446:3696ed05cb969f7f"},
        {"Windows-1252 sale, document padded with =", L"EnviarDadosVenda", {L"5", c, cp1252}, sale(b64(doc5)),
         std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=81:2f95d2a0e8fa8bed reply=134:6332b0c95bcd5469 CFe.xml=32:90ddfed44c634c47 log=435:3176cd1e78597c23"},
        {"combining marks, padding left out", L"EnviarDadosVenda", {L"5", c, combining},
         sale(withoutPadding(b64(doc3))), std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=58:0e18490a591a2300 reply=132:f936648c3b2da0e1 CFe.xml=30:0f4b2767f47c3c86 log=421:45fd18b58e662eea"},
        {"characters outside the code page, document in lines", L"EnviarDadosVenda", {L"5", c, outside},
         sale(b64Lines(bigDoc)), std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=50:6cc692110825cdcd reply=123308:f5f5e97d68ce83b3 CFe.xml=90034:069c2b7c432c8f2e log=417:56a016e10cb5e98b"},
        {"zero character inside the sale", L"EnviarDadosVenda", {L"5", c, zero}, sale(b64(docZero)), std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=36:61ba46596eb27a88 reply=114:935359bcdf725659 CFe.xml=7:2a9c022cfb9915e0 log=405:ec4de7d337cef879"},
        {"sale already in UTF-8, document in the last field", L"EnviarDadosVenda", {L"5", c, utf8},
         "a|b|c|d|e|f|" + b64(doc2), std::nullopt,
         "hr=0 result=12:f374984793e5f7f4 sent=48:4d0900b39600979d reply=60:cd6bf156c86524e3 CFe.xml=31:a96778d2171e929c log=343:649aa0c2afee1f39"},
        {"large mixed sale", L"EnviarDadosVenda", {L"5", c, big}, sale(b64Lines(bigDoc)), std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=79840:1ff30ada8b7d2e60 reply=123308:f5f5e97d68ce83b3 CFe.xml=90034:069c2b7c432c8f2e log=68869:6d9e4ffb0046f525"},
        {"sale document that does not decode", L"EnviarDadosVenda", {L"5", c, latin1}, sale("QUJD=A"),
         std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=83:eb05640451061b19 reply=96:585e82760768154f log=415:3df1ad2630f05d25"},
        {"Latin-1 sale file", L"EnviarDadosVenda", {L"5", c, widen(path)}, sale(b64(doc4)),
         std::string("<CFe>A\xE7\xFA" "car \x80 \x96</CFe>"),
         "hr=0 result=86:8e43519fb58963bb sent=56:65ec9fd7de944e6f reply=134:7daa1ac84f4cdb82 CFe.xml=31:eb0dc48bf7a8bd97 log=515:69927515eb537a8e"},
        {"UTF-8 sale file with a zero byte", L"EnviarDadosVenda", {L"5", c, widen(path)}, sale(b64(doc1)),
         std::string("<CFe>A\xC3\xA7\xC3\xBA" "car\0rest</CFe>", 24),
         "hr=0 result=86:8e43519fb58963bb sent=42:57b2d6d73f567e5b reply=134:1a179cedaeb0fe5e CFe.xml=32:30de64540fdd26de log=507:97d50e3fcc4263a1"},
        {"large sale file", L"EnviarDadosVenda", {L"5", c, widen(path)}, sale(b64(bigDoc)), narrow(big),
         "hr=0 result=86:8e43519fb58963bb sent=81100:c500f50177ffe204 reply=120150:714cc660d27d0264 CFe.xml=90034:069c2b7c432c8f2e log=70645:07c021eb0265035c"},
        {"end-to-end test", L"TesteFimAFim", {L"7", c, cp1252}, "7|09000|Emitido com sucesso|0000||" + b64(doc5) +
         "x|ts|1|CFe35", std::nullopt,
         "hr=0 result=45:6f827edc6d3fcf7e sent=77:6d5abeb117d54625 reply=90:d0f6ed96ee81e8f6 CFeTeste.xml=32:90ddfed44c634c47 log=394:ccc5ec6e07dc543b"},
        {"end-to-end test, large", L"TesteFimAFim", {L"7", c, big}, "7|09000|m|0000||" + b64Lines(bigDoc) + "|ts",
         std::nullopt,
         "hr=0 result=19:76be81765994711f sent=79836:9de0cf689fa91468 reply=123237:1748dc36732a09d5 CFeTeste.xml=90034:069c2b7c432c8f2e log=68802:6e45ce203e3a9844"},
        {"cancellation", L"CancelarUltimaVenda", {L"6", c, L"CFe35", combining}, "6|07000|0000|Cupom cancelado|||" +
         b64(cancelDoc) + tail, std::nullopt,
         "hr=0 result=64:0f2b1aafdcc4d1ec sent=61:d4af31cdf2b24415 reply=123:d2b96c7626d8b353 CFeCanc.xml=38:9b379cd4a37e8d4f log=438:6b010e99e473c287"},
        {"session query of a sale", L"ConsultarNumeroSessao", {L"9", c, L"5"}, sale(b64Lines(bigDoc)), std::nullopt,
         "hr=0 result=86:8e43519fb58963bb sent=35:063432d6fbf430fb reply=123308:f5f5e97d68ce83b3 CFe.xml=90034:069c2b7c432c8f2e log=403:ec835cfaa38d163a"},
        {"session query of a test", L"ConsultarNumeroSessao", {L"9", c, L"7"}, "7|09000|m|0000||" + b64(doc3) + "|ts",
         std::nullopt,
         "hr=0 result=19:76be81765994711f sent=35:062d66d6fbee6aa9 reply=63:3cb9856d769ee345 CFeTeste.xml=30:0f4b2767f47c3c86 log=341:49c9b49d15397a15"},
        {"logs", L"ExtrairLogs", {L"8", c}, "8|15000|Transfer\xC3\xAAncia completa|0000||" + b64Lines(bigDoc) + "\n",
         std::nullopt,
         "hr=0 result=36:d436f357dd660450 sent=23:dbc6c09819af2ca2 reply=123257:86cf900a76c3bb2d SATLOG.txt=90043:b568cdb2bf2c9bad log=361:5827f200e38c6c6e"},
    };
}

// Runs each OutputCase and compares one line of digests of everything it leaves behind. With
// SAT_RECORD_OUTPUTS set, the lines are printed instead of checked.
TEST_F(Sat, DocumentMethodsLeaveTheRecordedBytes)
{
    // Any value switches to recording, an empty one included.
    const bool record = getenv("SAT_RECORD_OUTPUTS") != nullptr;
    const std::string path = "c:\\VARMO\\venda-saida.xml";
    setReply("1|08000|");
    // This first call makes the records written while the library loads fall before the per-case
    // clearing.
    ASSERT_EQ(S_OK, call(L"ConsultarSAT", {"1"}));  // the library's loading lines stay out of the records
    for (const OutputCase& k : outputCases()) {
        SCOPED_TRACE(k.name);
        clearCallLog();
        // Everything is removed first, so any file in the digest line was written by this call.
        for (const std::string& f : {kReply, kSale, kCancel, kTest, kLog}) removeFile(f);
        removeFile(kDevice + "chamada.txt");
        removeFile(path);
        if (k.saleFile) {
            ASSERT_TRUE(writeFile(path, *k.saleFile));
        }
        setReply(k.reply);
        // A placeholder whose digest shows a result that was never set.
        std::string result = "(none)";
        // The wide arguments go straight to the client.
        HRESULT hr = client->call(k.method, k.args, &result);
        std::string files;
        // substr(9) drops "c:\VARMO\" so the line names "CFe.xml" and the like. Only files present
        // are listed.
        for (const std::string& f : {kSale, kCancel, kTest, kLog})
            if (exists(f)) files += " " + f.substr(9) + "=" + digest(fileContent(f));
        // The automation frame's own records ("COM: ...") are left out: only the method's count here.
        std::string log = readCallLog(), methodLog;
        // Splits the log at CR LF, keeping a final partial line, and keeps only the lines that do
        // not start with the frame's "<T> == COM:" stamp.
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find("\r\n", at);
            end = end == std::string::npos ? log.size() : end + 2;
            if (log.compare(at, 11, "<T> == COM:") != 0) methodLog.append(log, at, end - at);
            at = end;
        }
        char head[32];
        // "%lx" prints S_OK as "hr=0", the form the table holds.
        snprintf(head, sizeof head, "hr=%lx", static_cast<unsigned long>(hr));
        const std::string got = std::string(head) + " result=" + digest(result) + " sent=" +
                                digest(fileContent(kDevice + "chamada.txt")) + " reply=" + digest(fileContent(kReply)) +
                                files + " log=" + digest(methodLog);
        // Record mode prints each line in the table's form, followed by the case name.
        if (record) printf("        \"%s\"  // %s\n", got.c_str(), k.name);
        else EXPECT_EQ(k.expected, got);
    }
    removeFile(path);
}

// ---------------------------------------------------------------------------------------------
// The stand-in as a device: a real sale, session queries, activation codes, and the library loaded once.

TEST_F(Sat, ASaleOnTheDeviceAndItsSessionQuery)
{
    const std::string sale = "<CFe><infCFe versaoDadosEnt=\"0.08\"><det nItem=\"1\"><prod><xProd>P\xE3o de queijo"
                             "</xProd><qCom>2.0000</qCom><vUnCom>3.50</vUnCom></prod></det></infCFe></CFe>";
    std::string result;
    ASSERT_EQ(S_OK, call(L"EnviarDadosVenda", {"501", "12345678", sale}, &result));
    // The result starts with the session, the sale code and the message in the code page. The run
    // of separators shows its document field already emptied.
    EXPECT_EQ(0u, result.find("501|06000|0000|Emitido com sucesso + conte\xFA" "do notas.||||")) << result;
    std::optional<std::string> document = fileContent(kSale);
    ASSERT_TRUE(document);
    // The decoded file is the device's own document: it starts with an identified infCFe, holds
    // the product in UTF-8 and ends exactly with "</CFe>".
    EXPECT_EQ(0u, document->find("<CFe><infCFe Id=\"CFe"));
    EXPECT_NE(std::string::npos, document->find("<xProd>P\xC3\xA3o de queijo</xProd>"));
    EXPECT_EQ(document->size() - 6, document->rfind("</CFe>"));
    std::string raw = readFile(kReply);
    // The raw reply holds the base64 of the saved file as one whole field, so decoding lost or
    // added no bytes.
    EXPECT_NE(std::string::npos, raw.find("|" + b64(*document) + "|"));
    EXPECT_NE(std::string::npos, raw.find("|7.00|"));

    // Removed so that the session query must write it anew.
    removeFile(kSale);
    std::string again;
    // Querying session 501 returns the sale's result again and rebuilds the same file.
    ASSERT_EQ(S_OK, call(L"ConsultarNumeroSessao", {"502", "12345678", "501"}, &again));
    EXPECT_EQ(result, again);
    EXPECT_EQ(document, fileContent(kSale));

    // An unknown session gives code 11003 and leaves the rebuilt file as it was.
    ASSERT_EQ(S_OK, call(L"ConsultarNumeroSessao", {"503", "12345678", "424242"}, &again));
    EXPECT_EQ("503|11003|Sess\xE3o n\xE3o existe|0000|", again);
    EXPECT_EQ(document, fileContent(kSale));

    ASSERT_EQ(S_OK, call(L"CancelarUltimaVenda", {"504", "12345678", "CFe1", "<CFeCanc><infCFe/></CFeCanc>"},
                         &result));
    EXPECT_EQ(0u, result.find("504|07000|")) << result;
    std::optional<std::string> cancellation = fileContent(kCancel);
    ASSERT_TRUE(cancellation);
    // The cancellation file ends exactly with its closing tag.
    EXPECT_EQ(cancellation->size() - 10, cancellation->rfind("</CFeCanc>"));

    ASSERT_EQ(S_OK, call(L"TesteFimAFim", {"505", "12345678", sale}, &result));
    EXPECT_EQ(0u, result.find("505|09000|")) << result;
    std::optional<std::string> test = fileContent(kTest);
    ASSERT_TRUE(test);
    // The end-to-end document also ends exactly with "</CFe>".
    EXPECT_EQ(test->size() - 6, test->rfind("</CFe>")) << "the test document lost its end";

    ASSERT_EQ(S_OK, call(L"ExtrairLogs", {"506", "12345678"}, &result));
    EXPECT_EQ(0u, result.find("506|15000|Transfer\xEAncia completa|0000|")) << result;
    // The extracted logs, in UTF-8, mention the end-to-end call of session 505.
    EXPECT_NE(std::string::npos, readFile(kLog).find("sess\xC3\xA3o 505: TesteFimAFim"));

    // One load of the SAT library per process.
    std::string log = readCallLog();
    // find and rfind agree only when the text occurs at most once.
    EXPECT_EQ(log.find("Tenta carregar Dravlib.DLL"), log.rfind("Tenta carregar Dravlib.DLL"));
}

TEST_F(Sat, TheDeviceRefusesAWrongActivationCode)
{
    std::string result;
    // The refusal comes back as 06001 with an empty document field, and no sale file is written.
    ASSERT_EQ(S_OK, call(L"EnviarDadosVenda", {"601", "00000000", "<CFe><infCFe/></CFe>"}, &result));
    EXPECT_EQ("601|06001|0000|C\xF3" "digo de ativa\xE7\xE3o inv\xE1lido|||", result);
    EXPECT_FALSE(exists(kSale));
    // Type 1 with matching new code and confirmation is answered with code 18000.
    ASSERT_EQ(S_OK, call(L"TrocarCodigoDeAtivacao", {"602", "12345678", "1", "abcdefgh", "abcdefgh"}, &result));
    EXPECT_EQ(0u, result.find("602|18000|")) << result;
    // The old code now gets 16001.
    ASSERT_EQ(S_OK, call(L"BloquearSAT", {"603", "12345678"}, &result));
    EXPECT_EQ("603|16001|C\xF3" "digo de ativa\xE7\xE3o inv\xE1lido|0000|", result);
    // The new code gets 16000. TearDown removes codigo.txt so that later tests start with the
    // default code.
    ASSERT_EQ(S_OK, call(L"BloquearSAT", {"604", "abcdefgh"}, &result));
    EXPECT_EQ(0u, result.find("604|16000|")) << result;
}

}  // namespace
