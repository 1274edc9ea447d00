// Replies of the SAT library that carry a base64 document: the raw reply in "c:\VARMO\RETORNO.TXT",
// the decoded document in its own file, and the result text without the bulky document field.
#pragma once

#include <string>

#define SAT_REPLY_FILE "c:\\VARMO\\RETORNO.TXT"
#define SAT_SALE_FILE "c:\\VARMO\\CFe.xml"
#define SAT_CANCEL_FILE "c:\\VARMO\\CFeCanc.xml"
#define SAT_TEST_FILE "c:\\VARMO\\CFeTeste.xml"
#define SAT_LOG_FILE "c:\\VARMO\\SATLOG.txt"

// How one method (and, for ConsultarNumeroSessao, one result code) treats its document.
struct SatDocumentRule {
    const char* method;       // name that starts every log line
    int field;                // index of the document field
    bool shortened;           // the field may carry one stray character after its base64 text
    bool emptyField;          // result text: the field emptied (else: cut before the last '|')
    const char* file;         // decoded file
    const char* endTag;       // the document ends here; null: never cut
    const char* replySection; // words in the parentheses of the raw-reply line
};

extern const SatDocumentRule saleRule;
extern const SatDocumentRule cancelRule;
extern const SatDocumentRule testRule;
extern const SatDocumentRule logRule;
extern const SatDocumentRule sessionSaleRule;
extern const SatDocumentRule sessionCancelRule;
extern const SatDocumentRule sessionTestRule;

// Writes RETORNO.TXT and the decoded file of a reply that passed the pipe check, and gives the result
// text (already in the ANSI code page). Failures are logged and change nothing else.
std::string processDocumentReply(const char* reply, const SatDocumentRule& rule);

// The result code of a reply: field 1 read as a number; 0 without a second '|'.
int satResultCode(const char* reply);

// A text argument read as a decimal int (leading blanks, optional sign, digits; clamped to the int range).
int satNumber(const char* text);

// The pipe check: a '|' among the first ten characters. Otherwise logs the first bytes in hexadecimal
// followed by errorText and gives false.
bool satPipeCheck(const char* reply, const char* errorText);
