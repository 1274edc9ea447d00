#include "sat_documents.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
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

// Start and end of field k of the reply (length bytes); false when it has fewer than k separators.
static bool findField(const char* reply, size_t length, int k, const char** start, const char** end)
{
    const char* p = reply;
    const char* last = reply + length;
    for (int i = 0; i < k; ++i) {
        p = static_cast<const char*>(memchr(p, '|', static_cast<size_t>(last - p)));
        if (!p) return false;
        ++p;
    }
    const char* next = static_cast<const char*>(memchr(p, '|', static_cast<size_t>(last - p)));
    *start = p;
    *end = next ? next : last;
    return true;
}

// First occurrence of tag in the length bytes of text, or null.
static const char* findTag(const char* text, size_t length, const char* tag)
{
    const size_t n = strlen(tag);
    const char* last = text + length;
    for (const char* p = text; static_cast<size_t>(last - p) >= n; ++p) {
        p = static_cast<const char*>(memchr(p, tag[0], static_cast<size_t>(last - p) - n + 1));
        if (!p) return nullptr;
        if (memcmp(p, tag, n) == 0) return p;
    }
    return nullptr;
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

// Decodes the document field (start, or null when the reply has none) into the rule's file.
static void decodeDocument(const char* start, const char* end, const SatDocumentRule& rule)
{
    size_t length = start ? static_cast<size_t>(end - start) : 0;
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
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size + 16]());
    if (!buffer) {
        writeCallLogf("%s - base64 - out of memory", rule.method);
        return;
    }
    size_t capacity = size;
    if (!base64Decode(buffer.get(), &capacity, start, length)) {
        writeCallLogf("%s - base64 - ERRO DE DECODIFICA\xC7\xC3O!!!", rule.method);
        return;
    }

    // The document ends at the first zero byte (the spare zero bytes make sure there is one) and, when
    // the rule has an end tag, right after its first occurrence.
    const char* document = reinterpret_cast<const char*>(buffer.get());
    const char* zero = static_cast<const char*>(memchr(document, 0, capacity));
    size_t documentLength = zero ? static_cast<size_t>(zero - document) : capacity;
    if (rule.endTag) {
        if (const char* tag = findTag(document, documentLength, rule.endTag))
            documentLength = static_cast<size_t>(tag - document) + strlen(rule.endTag);
    }
    if (writeWhole(rule.file, document, documentLength))
        writeCallLogf("%s - gerado arquivo \"%s\" em UTF-8 (base64 decodificada)", rule.method, rule.file);
    else
        writeCallLogf("%s - ERRO NA CRIA\xC7\xC3O DO ARQUIVO \"%s\"!!!", rule.method, rule.file);
}

std::string processDocumentReply(const char* reply, const SatDocumentRule& rule)
{
    const size_t replyLength = strlen(reply);
    if (writeWhole(SAT_REPLY_FILE, reply, replyLength))
        writeCallLogf("%s - gerado arquivo \"" SAT_REPLY_FILE "\" com o retorno do SAT em UTF-8 (%s)", rule.method,
                      rule.replySection);
    else
        writeCallLogf("%s - ERRO NA CRIA\xC7\xC3O DO ARQUIVO \"" SAT_REPLY_FILE "\"!!!", rule.method);

    const char* start = nullptr;
    const char* end = nullptr;
    const bool hasField = findField(reply, replyLength, rule.field, &start, &end);
    decodeDocument(hasField ? start : nullptr, end, rule);

    // The result: the reply without the document field's content (or, for the logs, without what
    // follows its last separator), in the ANSI code page.
    std::string copy;
    if (rule.emptyField) {
        if (hasField) {
            copy.reserve(replyLength - static_cast<size_t>(end - start));
            copy.assign(reply, static_cast<size_t>(start - reply));
            copy.append(end, static_cast<size_t>(reply + replyLength - end));
        } else {
            copy.assign(reply, replyLength);
        }
    } else {
        const char* last = strrchr(reply, '|');
        copy.assign(reply, last ? static_cast<size_t>(last - reply) : replyLength);
    }
    return utf8ToLatin1(copy.data(), copy.size());
}
