// Stand-in for the maker's receipt printer library "Pelmo.DLL".
//
// Every call appends one line to a journal: the function's name and its arguments, texts in full
// between double quotes (NULL for a null pointer), numbers in decimal. Each function answers what
// the settings file says, read on every call, so a test (or a script) chooses the answers:
//
//   c:\VARMO\pelmo-standin.ini
//     [pelmo]
//     journal=<path of the journal>          default c:\VARMO\pelmo-journal.txt
//     <function name>=<int result>           default 1
//     status=<text put into the status buffer>  default A7
//     gaveta=<text put into the drawer buffer>   default GAVETA FECHADA (at most 16 bytes are written)
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

// Every lookup below passes these two constants, so all answers and the journal path come from the
// one [pelmo] section of this file.
static const char settingsFile[] = "c:\\VARMO\\pelmo-standin.ini";
static const char section[] = "pelmo";

// Takes a printf-style format and writes it as one line ended by a bare "\n", since the file is
// opened in binary mode. When the journal cannot be opened the call goes unrecorded, but the
// exported function still returns its answer.
static void journal(const char* format, ...)
{
    char path[MAX_PATH];
    // The journal path is looked up again on every call, so a test can point each call at a new
    // journal. A longer path is cut to fit MAX_PATH.
    GetPrivateProfileStringA(section, "journal", "c:\\VARMO\\pelmo-journal.txt", path, sizeof path, settingsFile);
    FILE* f = fopen(path, "ab");
    if (!f) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputs("\n", f);
    fclose(f);
}

// The key is the exported function's own name, and a missing key or missing file gives 1. For
// example, "Pelmo_iAcionarGaveta=0" makes only that function return 0.
static int answer(const char* function)
{
    return static_cast<int>(GetPrivateProfileIntA(section, function, 1, settingsFile));
}

// A text argument as the journal shows it.
static std::string quoted(const char* text)
{
    // A null pointer shows as bare NULL, while an empty text shows as "", so the journal tells
    // them apart. Quotes and line breaks inside the text are written as they are.
    return text ? "\"" + std::string(text) + "\"" : std::string("NULL");
}
// The temporary string lives until the end of the full expression, so the pointer stays valid for
// the whole journal call it is passed to.
#define T(x) quoted(x).c_str()

// C linkage keeps the names unmangled, so a caller can find them by their plain names.
#define EXPORT extern "C" __declspec(dllexport)

EXPORT int Pelmo_eBuscarPortaVelocidade()
{
    journal("Pelmo_eBuscarPortaVelocidade()");
    return answer("Pelmo_eBuscarPortaVelocidade");
}

EXPORT int Pelmo_regCodePageAutomatico(const char* value)
{
    journal("Pelmo_regCodePageAutomatico(%s)", T(value));
    return answer("Pelmo_regCodePageAutomatico");
}

EXPORT int Pelmo_regEnterFinal(const char* value)
{
    journal("Pelmo_regEnterFinal(%s)", T(value));
    return answer("Pelmo_regEnterFinal");
}

EXPORT int Pelmo_regModoGaveta(const char* mode)
{
    journal("Pelmo_regModoGaveta(%s)", T(mode));
    return answer("Pelmo_regModoGaveta");
}

EXPORT int Pelmo_iAcionarGaveta()
{
    journal("Pelmo_iAcionarGaveta()");
    return answer("Pelmo_iAcionarGaveta");
}

EXPORT int Pelmo_iImprimirTexto(const char* text, int length)
{
    // The text is journaled in full whatever length says, and length is recorded separately.
    journal("Pelmo_iImprimirTexto(%s, %d)", T(text), length);
    return answer("Pelmo_iImprimirTexto");
}

EXPORT int Pelmo_iImprimirArquivo(const char* path)
{
    journal("Pelmo_iImprimirArquivo(%s)", T(path));
    return answer("Pelmo_iImprimirArquivo");
}

EXPORT int Pelmo_iImprimirXML()
{
    journal("Pelmo_iImprimirXML()");
    return answer("Pelmo_iImprimirXML");
}

EXPORT int Pelmo_iImprimirXMLString(const char* xml, int reserved1, int reserved2, int summaryOption,
                                    const char* initText1, const char* initText2, int copiesOption,
                                    unsigned char addressFlag)
{
    // addressFlag is promoted to int through the variadic call, so %d prints its number.
    journal("Pelmo_iImprimirXMLString(%s, %d, %d, %d, %s, %s, %d, %d)", T(xml), reserved1, reserved2, summaryOption,
            T(initText1), T(initText2), copiesOption, addressFlag);
    return answer("Pelmo_iImprimirXMLString");
}

EXPORT int Pelmo_iImprimirXML_NFCe(const char* xmlPath, int reserved1, int reserved2, int summaryOption,
                                   const char* initText1, const char* initText2, int copiesOption,
                                   unsigned char addressFlag, const char* amountPaid)
{
    journal("Pelmo_iImprimirXML_NFCe(%s, %d, %d, %d, %s, %s, %d, %d, %s)", T(xmlPath), reserved1, reserved2,
            summaryOption, T(initText1), T(initText2), copiesOption, addressFlag, T(amountPaid));
    return answer("Pelmo_iImprimirXML_NFCe");
}

EXPORT int Pelmo_iImprimirBMP(const char* path)
{
    journal("Pelmo_iImprimirBMP(%s)", T(path));
    return answer("Pelmo_iImprimirBMP");
}

EXPORT int Pelmo_iImprimirImagem(const char* path)
{
    journal("Pelmo_iImprimirImagem(%s)", T(path));
    return answer("Pelmo_iImprimirImagem");
}

#ifndef PELMO_WITHOUT_BMP_MEMORIA
// When PELMO_WITHOUT_BMP_MEMORIA is defined, this function and the next one are not built, giving
// a library that lacks them.
EXPORT int Pelmo_iImprimirBMPMemoria()
{
    journal("Pelmo_iImprimirBMPMemoria()");
    return answer("Pelmo_iImprimirBMPMemoria");
}

EXPORT int Pelmo_iCarregarBMPMemoria(const char* path, int characterCode)
{
    journal("Pelmo_iCarregarBMPMemoria(%s, %d)", T(path), characterCode);
    return answer("Pelmo_iCarregarBMPMemoria");
}
#endif

EXPORT int Pelmo_Consulta_UltimaImpressao()
{
    journal("Pelmo_Consulta_UltimaImpressao()");
    return answer("Pelmo_Consulta_UltimaImpressao");
}

EXPORT int Pelmo_rConsultaStatusImpressora(int query, int reserved, char* status)
{
    // Reads the first 128 bytes, so status must point to at least that many. The journal's zeroed
    // or dirty shows whether the caller cleared the buffer first.
    bool zeroed = true;
    for (int i = 0; i < 128; ++i) zeroed = zeroed && status[i] == 0;
    journal("Pelmo_rConsultaStatusImpressora(%d, %d, %s)", query, reserved, zeroed ? "zeroed" : "dirty");
    int r = answer("Pelmo_rConsultaStatusImpressora");
    // The buffer is written only when the chosen result is 1, with at most 127 characters plus a
    // terminator. Any other result leaves it as the caller left it.
    if (r == 1) GetPrivateProfileStringA(section, "status", "A7", status, 128, settingsFile);
    return r;
}

EXPORT int Pelmo_rStatusGaveta(char* state)
{
    bool zeroed = true;
    for (int i = 0; i < 16; ++i) zeroed = zeroed && state[i] == 0;
    journal("Pelmo_rStatusGaveta(%s)", zeroed ? "zeroed" : "dirty");
    int r = answer("Pelmo_rStatusGaveta");
    if (r == 1) {
        char text[256];
        GetPrivateProfileStringA(section, "gaveta", "GAVETA FECHADA", text, sizeof text, settingsFile);
        // A text of 16 bytes or more fills the buffer without a terminator.
        size_t n = strlen(text);
        // A shorter text is also copied without its terminator. The default "GAVETA FECHADA" fills
        // bytes 0 to 13, and bytes 14 and 15 keep whatever the caller put there.
        memcpy(state, text, n < 16 ? n : 16);
    }
    return r;
}

EXPORT int Pelmo_rStatusGuilhotina()
{
    journal("Pelmo_rStatusGuilhotina()");
    return answer("Pelmo_rStatusGuilhotina");
}

EXPORT int Pelmo_iImprimeCheque(const char* text1, const char* text2, const char* text3, const char* text4,
                                const char* text5, const char* text6)
{
    journal("Pelmo_iImprimeCheque(%s, %s, %s, %s, %s, %s)", T(text1), T(text2), T(text3), T(text4), T(text5),
            T(text6));
    return answer("Pelmo_iImprimeCheque");
}

#ifndef PELMO_WITHOUT_FECHAR_PORTA
// When PELMO_WITHOUT_FECHAR_PORTA is defined, this export is left out of the build.
EXPORT int Pelmo_fecharPorta()
{
    journal("Pelmo_fecharPorta()");
    return answer("Pelmo_fecharPorta");
}
#endif
