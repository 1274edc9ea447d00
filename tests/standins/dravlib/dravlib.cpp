// Stand-in for the maker's SAT device library "Dravlib.dll", for tests and the sample sale.
//
// It behaves like a SAT device of the public standard: every call answers with a '|'-separated UTF-8
// reply (session number, five-digit result code, messages and, for the document calls, the document
// in base64), it remembers its activation code, signs sales into CF-e documents, keeps the replies of
// earlier sessions and keeps a device log. Its memory is the folder "c:\VARMO\dravlib":
//   codigo.txt      the activation code ("12345678" until it is changed)
//   sessao-N.txt    the reply of session N
//   contador.txt    the number of the last CF-e
//   log.txt         the device log that ExtrairLogs hands out
// and two files for tests:
//   resposta.txt    when present, every call returns its content instead (read at every call)
//   chamada.txt     the latest call: the function's name and its arguments, each ended by a zero byte
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

static const char stateFolder[] = "c:\\VARMO\\dravlib";
static const char defaultCode[] = "12345678";
static const char serialNumber[] = "900001234";

// The reply of the latest call; callers read it until the next call.
static std::string reply;

static std::string statePath(const std::string& name)
{
    return std::string(stateFolder) + "\\" + name;
}

static bool readFile(const std::string& path, std::string* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    fclose(f);
    return true;
}

static void writeFile(const std::string& path, const std::string& bytes, const char* mode = "wb")
{
    CreateDirectoryA("c:\\VARMO", nullptr);
    CreateDirectoryA(stateFolder, nullptr);
    if (FILE* f = fopen(path.c_str(), mode)) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

static std::string timeStamp()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

static std::string base64(std::string_view data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        unsigned long group = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) group |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size()) group |= static_cast<unsigned char>(data[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// Bytes that look like a signature over the pieces of a text (FNV-1a seeded xorshift); not cryptography.
static std::string pseudoSignature(std::initializer_list<std::string_view> text, size_t length)
{
    unsigned long long h = 1469598103934665603ULL;
    for (std::string_view piece : text)
        for (unsigned char c : piece) h = (h ^ c) * 1099511628211ULL;
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        h ^= h << 13;
        h ^= h >> 7;
        h ^= h << 17;
        out += static_cast<char>(h & 0xFF);
    }
    return out;
}

static std::string pseudoSignature(std::string_view text, size_t length)
{
    return pseudoSignature({text}, length);
}

// base64 of a text given in pieces, appended to out.
class Base64Writer {
public:
    explicit Base64Writer(std::string& out) : out_(out) {}
    void add(std::string_view piece)
    {
        for (unsigned char c : piece) {
            pending_[count_++] = c;
            if (count_ == 3) flush();
        }
    }
    void finish()
    {
        if (count_) flush();
    }

private:
    void flush()
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        unsigned long group = static_cast<unsigned long>(pending_[0]) << 16;
        if (count_ > 1) group |= static_cast<unsigned long>(pending_[1]) << 8;
        if (count_ > 2) group |= pending_[2];
        char text[4] = {alphabet[(group >> 18) & 63], alphabet[(group >> 12) & 63],
                        count_ > 1 ? alphabet[(group >> 6) & 63] : '=', count_ > 2 ? alphabet[group & 63] : '='};
        out_.append(text, 4);
        count_ = 0;
    }
    std::string& out_;
    unsigned char pending_[3] = {};
    int count_ = 0;
};

// Records the call for the tests and in the device log.
static void record(const char* function, int session, std::initializer_list<std::string_view> args)
{
    CreateDirectoryA("c:\\VARMO", nullptr);
    CreateDirectoryA(stateFolder, nullptr);
    if (FILE* f = fopen(statePath("chamada.txt").c_str(), "wb")) {
        const std::string number = std::to_string(session);
        fwrite(function, 1, strlen(function) + 1, f);
        fwrite(number.c_str(), 1, number.size() + 1, f);
        for (std::string_view a : args) {
            fwrite(a.data(), 1, a.size(), f);
            fputc('\0', f);
        }
        fclose(f);
    }
    writeFile(statePath("log.txt"), timeStamp() + "|SAT|info|sess\xC3\xA3o " + std::to_string(session) + ": " +
                                         function + "\r\n",
              "ab");
}

static std::string activationCode()
{
    std::string code;
    if (!readFile(statePath("codigo.txt"), &code)) code = defaultCode;
    return code;
}

// The reply of this call: a test's chosen reply when there is one; every reply but a session query's
// is kept under its session number.
static const char* answer(int session, const std::string& text, bool keep = true)
{
    if (!readFile(statePath("resposta.txt"), &reply)) {
        reply = text;
        if (keep) writeFile(statePath("sessao-" + std::to_string(session) + ".txt"), reply);
    }
    return reply.c_str();
}

static std::string head(int session, const char* code)
{
    return std::to_string(session) + "|" + code + "|";
}

static const char invalidCode[] = "C\xC3\xB3" "digo de ativa\xC3\xA7\xC3\xA3o inv\xC3\xA1lido";

// Refusal of a wrong activation code, in the layout of the function's replies.
static const char* refuse(int session, const char* code, bool documentLayout)
{
    if (documentLayout) return answer(session, head(session, code) + "0000|" + invalidCode + "|||");
    return answer(session, head(session, code) + invalidCode + "|0000|");
}

static std::string between(std::string_view text, const char* open, const char* close, size_t from = 0)
{
    size_t a = text.find(open, from);
    if (a == std::string::npos) return std::string();
    a += strlen(open);
    size_t b = text.find(close, a);
    return b == std::string::npos ? std::string() : std::string(text.substr(a, b - a));
}

// The content of the data's <infCFe ...> element; false when there is none.
static bool infCFeContent(std::string_view data, std::string_view* content)
{
    size_t open = data.find("<infCFe");
    if (open == std::string::npos) return false;
    size_t start = data.find('>', open);
    size_t end = data.find("</infCFe>", start == std::string::npos ? open : start);
    if (start == std::string::npos || end == std::string::npos) return false;
    *content = data.substr(start + 1, end - start - 1);
    return true;
}

// Sum of quantity times unit price of the sale's items.
static std::string saleTotal(std::string_view sale)
{
    double total = 0;
    size_t at = 0;
    while ((at = sale.find("<prod>", at)) != std::string::npos) {
        std::string quantity = between(sale, "<qCom>", "</qCom>", at);
        std::string price = between(sale, "<vUnCom>", "</vUnCom>", at);
        total += strtod(quantity.c_str(), nullptr) * strtod(price.c_str(), nullptr);
        at += 6;
    }
    char text[32];
    snprintf(text, sizeof text, "%.2f", total);
    return text;
}

// A new 44-digit access key with the next CF-e number.
static std::string nextKey(std::string_view seed)
{
    std::string counterText;
    long number = readFile(statePath("contador.txt"), &counterText) ? strtol(counterText.c_str(), nullptr, 10) : 0;
    number = number % 999999 + 1;
    writeFile(statePath("contador.txt"), std::to_string(number));

    std::string stamp = timeStamp();
    std::string signature = pseudoSignature(seed, 3);
    char key[64];
    snprintf(key, sizeof key, "35%s%s59%s%06ld%06u", stamp.substr(2, 4).c_str(), "11111111111111", serialNumber,
             number, (static_cast<unsigned char>(signature[0]) << 16 | static_cast<unsigned char>(signature[1]) << 8 |
                      static_cast<unsigned char>(signature[2])) % 1000000u);
    int sum = 0, weight = 2;
    for (int i = 42; i >= 0; --i) {
        sum += (key[i] - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    int digit = 11 - sum % 11;
    return std::string(key) + static_cast<char>('0' + (digit >= 10 ? 0 : digit));
}

// The signature element over the signed text, given as three pieces.
static std::string signature(const std::string& id, std::string_view a, std::string_view b, std::string_view c)
{
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
           "<Reference URI=\"#" + id + "\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
           "<DigestValue>" + base64(pseudoSignature({a, b, c}, 32)) + "</DigestValue></Reference></SignedInfo>"
           "<SignatureValue>" + base64(pseudoSignature({id, a, b, c}, 256)) + "</SignatureValue></Signature>";
}

// A signed sale: its key, and the CF-e document in pieces that point into the sale.
struct SignedSale {
    std::string key, open, close;
    std::string_view content;
    // The document's base64 text, appended to out.
    void appendBase64(std::string& out) const
    {
        Base64Writer writer(out);
        writer.add(open);
        writer.add(content);
        writer.add(close);
        writer.finish();
    }
    size_t documentLength() const { return open.size() + content.size() + close.size(); }
};

// Signs the sale into a CF-e document; false when the sale has no <infCFe> element.
static bool signSale(std::string_view sale, SignedSale* signedSale)
{
    std::string_view content;
    if (!infCFeContent(sale, &content)) return false;
    signedSale->key = nextKey(sale);
    std::string id = "CFe" + signedSale->key;
    std::string infoOpen = "<infCFe Id=\"" + id + "\" versao=\"0.08\" versaoDadosEnt=\"0.08\" versaoSB=\"010000\">";
    static const char infoClose[] = "</infCFe>";
    signedSale->open = "<CFe>" + infoOpen;
    signedSale->content = content;
    signedSale->close = infoClose + signature(id, infoOpen, content, infoClose) + "</CFe>";
    writeFile(statePath("ultima-venda.txt"), id);
    return true;
}

// The reply of a call whose text is built in place: a test's chosen reply when there is one, else the
// text that build appends to the (emptied) reply, kept under the session number.
template <typename Build>
static const char* answerBuilt(int session, Build build)
{
    if (readFile(statePath("resposta.txt"), &reply)) return reply.c_str();
    std::string().swap(reply);
    build(reply);
    writeFile(statePath("sessao-" + std::to_string(session) + ".txt"), reply);
    return reply.c_str();
}

extern "C" {

char* AtivarSAT(int session, int subCommand, const char* code, const char* cnpj, int stateCode)
{
    record("AtivarSAT", session, {std::to_string(subCommand), code, cnpj, std::to_string(stateCode)});
    writeFile(statePath("codigo.txt"), code);
    std::string csr = base64("-----BEGIN CERTIFICATE REQUEST-----" + std::string(cnpj) + serialNumber);
    return const_cast<char*>(answer(session, head(session, "04000") + "Ativado corretamente|0000||" + csr));
}

char* ComunicarCertificadoICPBRASIL(int session, const char* code, const char* certificate)
{
    record("ComunicarCertificadoICPBRASIL", session, {code, certificate});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "05001", false));
    return const_cast<char*>(answer(session, head(session, "05000") + "Certificado transmitido com sucesso|0000|"));
}

// The sale's reply is built in place, with the signed document streamed into it in base64: the library
// holds about one reply's worth of memory, as a device's library does.
char* EnviarDadosVenda(int session, const char* code, const char* sale)
{
    record("EnviarDadosVenda", session, {code, sale});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "06001", true));
    SignedSale signedSale;
    if (!signSale(sale, &signedSale))
        return const_cast<char*>(answer(session, head(session, "06010") +
                                                     "1999|Erro de valida\xC3\xA7\xC3\xA3o do conte\xC3\xBA" "do.|||"));
    const std::string& key = signedSale.key;
    std::string after = "|" + timeStamp() + "|CFe" + key + "|" + saleTotal(sale) + "||" + base64(pseudoSignature(key, 64));
    return const_cast<char*>(answerBuilt(session, [&](std::string& text) {
        std::string before = head(session, "06000") + "0000|Emitido com sucesso + conte\xC3\xBA" "do notas.|||";
        text.reserve(before.size() + (signedSale.documentLength() + 2) / 3 * 4 + after.size());
        text += before;
        signedSale.appendBase64(text);
        text += after;
    }));
}

char* CancelarUltimaVenda(int session, const char* code, const char* saleKey, const char* cancellation)
{
    record("CancelarUltimaVenda", session, {code, saleKey, cancellation});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "07001", true));
    std::string_view content;
    infCFeContent(cancellation, &content);
    std::string key = nextKey(std::string(saleKey) + cancellation);
    std::string id = "CFe" + key;
    std::string info = "<infCFe Id=\"" + id + "\" chCanc=\"" + saleKey + "\" versao=\"0.08\">" +
                       std::string(content) + "</infCFe>";
    std::string document = "<CFeCanc>" + info + signature(id, info, {}, {}) + "</CFeCanc>";
    std::string text = head(session, "07000") + "0000|Cupom cancelado com sucesso + conte\xC3\xBA" "do CF-e-SAT "
                       "cancelado.|||" + base64(document) + "|" + timeStamp() + "|" + id + "|0.00||" +
                       base64(pseudoSignature(key, 64));
    return const_cast<char*>(answer(session, text));
}

char* ConsultarSAT(int session)
{
    record("ConsultarSAT", session, {});
    return const_cast<char*>(answer(session, head(session, "08000") + "SAT em opera\xC3\xA7\xC3\xA3o|0000|"));
}

char* TesteFimAFim(int session, const char* code, const char* sale)
{
    record("TesteFimAFim", session, {code, sale});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "09001", false));
    SignedSale signedSale;
    if (!signSale(sale, &signedSale))
        return const_cast<char*>(answer(session, head(session, "09098") +
                                                     "Erro de valida\xC3\xA7\xC3\xA3o do conte\xC3\xBA" "do.|0000|"));
    const std::string& key = signedSale.key;
    std::string after = "|" + timeStamp() + "|" + key.substr(31, 6) + "|CFe" + key;
    return const_cast<char*>(answerBuilt(session, [&](std::string& text) {
        std::string before = head(session, "09000") + "Emitido com sucesso|0000||";
        text.reserve(before.size() + (signedSale.documentLength() + 2) / 3 * 4 + after.size());
        text += before;
        signedSale.appendBase64(text);
        text += after;
    }));
}

char* ConsultarStatusOperacional(int session, const char* code)
{
    record("ConsultarStatusOperacional", session, {code});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "10001", false));
    std::string last;
    readFile(statePath("ultima-venda.txt"), &last);
    std::string now = timeStamp();
    std::string text = head(session, "10000") + "0000|Resposta com Sucesso.|||" + serialNumber +
                       "|DHCP|0.0.0.0|00:00:00:00:00:00|255.255.255.0|0.0.0.0|0.0.0.0|0.0.0.0|CONECTADO|ALTO|4 GB|"
                       "1 GB|" + now + "|01.00.00|0.08|" + last + "|" + last + "|" + last + "|" + now + "|" + now +
                       "|20200101|20301231|0";
    return const_cast<char*>(answer(session, text));
}

char* ConsultarNumeroSessao(int session, const char* code, int lookedUp)
{
    record("ConsultarNumeroSessao", session, {code, std::to_string(lookedUp)});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "11001", false));
    std::string kept;
    if (readFile(statePath("sessao-" + std::to_string(lookedUp) + ".txt"), &kept))
        return const_cast<char*>(answer(session, kept, false));
    return const_cast<char*>(answer(session, head(session, "11003") + "Sess\xC3\xA3o n\xC3\xA3o existe|0000|", false));
}

char* ConfigurarInterfaceDeRede(int session, const char* code, const char* settings)
{
    record("ConfigurarInterfaceDeRede", session, {code, settings});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "12001", false));
    return const_cast<char*>(answer(session, head(session, "12000") + "Rede Configurada com Sucesso|0000|"));
}

char* AssociarAssinatura(int session, const char* code, const char* cnpj, const char* signatureText)
{
    record("AssociarAssinatura", session, {code, cnpj, signatureText});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "13001", false));
    return const_cast<char*>(answer(session, head(session, "13000") + "Assinatura do AC Registrada|0000|"));
}

char* AtualizarSoftwareSAT(int session, const char* code)
{
    record("AtualizarSoftwareSAT", session, {code});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "14001", false));
    return const_cast<char*>(answer(session, head(session, "14000") + "Software Atualizado com Sucesso|0000|"));
}

char* ExtrairLogs(int session, const char* code)
{
    record("ExtrairLogs", session, {code});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "15001", false));
    std::string log;
    readFile(statePath("log.txt"), &log);
    return const_cast<char*>(
        answer(session, head(session, "15000") + "Transfer\xC3\xAAncia completa|0000||" + base64(log)));
}

char* BloquearSAT(int session, const char* code)
{
    record("BloquearSAT", session, {code});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "16001", false));
    return const_cast<char*>(answer(session, head(session, "16000") + "Equipamento SAT bloqueado com sucesso.|0000|"));
}

char* DesbloquearSAT(int session, const char* code)
{
    record("DesbloquearSAT", session, {code});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "17001", false));
    return const_cast<char*>(
        answer(session, head(session, "17000") + "Equipamento SAT desbloqueado com sucesso.|0000|"));
}

char* TrocarCodigoDeAtivacao(int session, const char* code, int option, const char* newCode, const char* again)
{
    record("TrocarCodigoDeAtivacao", session, {code, std::to_string(option), newCode, again});
    if (activationCode() != code) return const_cast<char*>(refuse(session, "18001", false));
    if (strcmp(newCode, again) != 0)
        return const_cast<char*>(answer(session, head(session, "18099") +
                                                     "C\xC3\xB3" "digo novo e confirma\xC3\xA7\xC3\xA3o diferentes|0000|"));
    writeFile(statePath("codigo.txt"), newCode);
    return const_cast<char*>(answer(
        session, head(session, "18000") + "C\xC3\xB3" "digo de ativa\xC3\xA7\xC3\xA3o alterado com sucesso.|0000|"));
}

}  // extern "C"
