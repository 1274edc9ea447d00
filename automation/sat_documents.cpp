#include "sat_documents.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "calllog.h"
#include "textutil.h"

const SatDocumentRule saleRule = {"EnviarDadosVenda", 6, false, true, SAT_SALE_FILE, "</CFe>",
                                  "a se\xE7\xE3o da venda em base64"};
const SatDocumentRule cancelRule = {"CancelarUltimaVenda", 6, false, true, SAT_CANCEL_FILE, "</CFeCanc>",
                                    "a se\xE7\xE3o de venda cancelada em base64"};
const SatDocumentRule testRule = {"TesteFimAFim", 5, true, true, SAT_TEST_FILE, "</CFe>",
                                  "a se\xE7\xE3o de venda fim a fim em base64"};
const SatDocumentRule logRule = {"ExtrairLogs", 5, true, false, SAT_LOG_FILE, nullptr,
                                 "a se\xE7\xE3o de venda fim a fim em base64"};
const SatDocumentRule sessionSaleRule = {"ConsultarNumeroSessao", 6, false, true, SAT_SALE_FILE, "</CFe>",
                                         "a se\xE7\xE3o da venda em base64"};
const SatDocumentRule sessionCancelRule = {"ConsultarNumeroSessao", 6, false, true, SAT_CANCEL_FILE, "</CFeCanc>",
                                           "a se\xE7\xE3o da venda em base64"};
const SatDocumentRule sessionTestRule = {"ConsultarNumeroSessao", 5, false, true, SAT_TEST_FILE, "</CFe>",
                                         "a se\xE7\xE3o da venda em base64"};

int satNumber(const char* text)
{
    // long is 32 bits here, so strtol already clamps to the int range.
    return static_cast<int>(strtol(text, nullptr, 10));
}

int satResultCode(const char* reply)
{
    const char* first = strchr(reply, '|');
    if (!first || !strchr(first + 1, '|')) return 0;
    return satNumber(first + 1);
}

bool satPipeCheck(const char* reply, const char* errorText)
{
    if (findWithin(reply, "|", 10)) return true;
    char line[256];
    int n = snprintf(line, sizeof line, "valores iniciais em hexadecimal = ");
    for (int i = 0; i < 8 && reply[i]; ++i)
        n += snprintf(line + n, sizeof line - n, "%02x ", static_cast<unsigned char>(reply[i]));
    snprintf(line + n, sizeof line - n, "%s", errorText);
    writeCallLog(line);
    return false;
}

// Start and end of field k of the reply; false when the reply has fewer than k separators.
static bool findField(const char* reply, int k, const char** start, const char** end)
{
    const char* p = reply;
    for (int i = 0; i < k; ++i) {
        p = strchr(p, '|');
        if (!p) return false;
        ++p;
    }
    const char* next = strchr(p, '|');
    *start = p;
    *end = next ? next : p + strlen(p);
    return true;
}

static bool isBase64Text(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// Characters of a base64 text, its line ends left out.
static size_t base64Characters(const char* text, size_t length)
{
    size_t count = length;
    for (const char* p = text; (p = static_cast<const char*>(memchr(p, '\n', length - (p - text)))); ++p) --count;
    for (const char* p = text; (p = static_cast<const char*>(memchr(p, '\r', length - (p - text)))); ++p) --count;
    return count;
}

static bool writeWhole(const char* path, const char* bytes, size_t length)
{
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    fwrite(bytes, 1, length, f);
    fclose(f);
    return true;
}

static void decodeDocument(const char* reply, const SatDocumentRule& rule)
{
    const char* start = nullptr;
    const char* end = nullptr;
    size_t length = 0;
    if (findField(reply, rule.field, &start, &end)) length = static_cast<size_t>(end - start);
    // Some libraries end the field with one stray character. It is stray when it cannot belong to the
    // base64 text, or when the field is one character longer than a multiple of four (line ends left
    // out), which no base64 text is; a standard reply ends the field with its last base64 character.
    if (rule.shortened && length > 0 && (!isBase64Text(start[length - 1]) || base64Characters(start, length) % 4 == 1))
        --length;
    if (length == 0) {
        writeCallLogf("%s - ERRO - RETORNO INCONSISTENTE - SEM O BLOCO DA VENDA!!!", rule.method);
        return;
    }

    size_t size = 0;
    if (!base64DecodedSize(&size, start, length)) {
        writeCallLogf("%s - base64 - ERRO NO IN\xCD" "CIO DA DECODIFICA\xC7\xC3O!!!", rule.method);
        return;
    }
    unsigned char* buffer = new (std::nothrow) unsigned char[size + 16]();
    if (!buffer) {
        writeCallLogf("%s - base64 - out of memory", rule.method);
        return;
    }
    size_t capacity = size;
    if (!base64Decode(buffer, &capacity, start, length)) {
        writeCallLogf("%s - base64 - ERRO DE DECODIFICA\xC7\xC3O!!!", rule.method);
        delete[] buffer;
        return;
    }

    const char* document = reinterpret_cast<const char*>(buffer);
    size_t documentLength = strlen(document);
    if (rule.endTag) {
        if (const char* tag = strstr(document, rule.endTag))
            documentLength = static_cast<size_t>(tag - document) + strlen(rule.endTag);
    }
    if (writeWhole(rule.file, document, documentLength))
        writeCallLogf("%s - gerado arquivo \"%s\" em UTF-8 (base64 decodificada)", rule.method, rule.file);
    else
        writeCallLogf("%s - ERRO NA CRIA\xC7\xC3O DO ARQUIVO \"%s\"!!!", rule.method, rule.file);
    delete[] buffer;
}

std::string processDocumentReply(const char* reply, const SatDocumentRule& rule)
{
    if (writeWhole(SAT_REPLY_FILE, reply, strlen(reply)))
        writeCallLogf("%s - gerado arquivo \"" SAT_REPLY_FILE "\" com o retorno do SAT em UTF-8 (%s)", rule.method,
                      rule.replySection);
    else
        writeCallLogf("%s - ERRO NA CRIA\xC7\xC3O DO ARQUIVO \"" SAT_REPLY_FILE "\"!!!", rule.method);

    decodeDocument(reply, rule);

    std::string copy;
    if (rule.emptyField) {
        const char* start = nullptr;
        const char* end = nullptr;
        if (findField(reply, rule.field, &start, &end)) {
            copy.assign(reply, static_cast<size_t>(start - reply));
            copy.append(end);
        } else {
            copy = reply;
        }
    } else {
        const char* last = strrchr(reply, '|');
        copy.assign(reply, last ? static_cast<size_t>(last - reply) : strlen(reply));
    }
    return utf8ToLatin1(copy.c_str());
}
