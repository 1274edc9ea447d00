// The printer converter settings methods: one key written or read, and the receipt header.
// The file is read and written only through the private-profile functions.
#include "conversor.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calllog.h"
#include "methodargs.h"
#include "ravelink.h"
#include "textutil.h"

static const char conversorName[] = "CONVERSOR.INI";
static const char defaultSection[] = "Pelmo";

static char conversorPath[300];

static bool fileOpens(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

const char* findConversorIni(const PrinterLibrary& holder)
{
    char current[260] = "";
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    if (n == 0 || n >= sizeof current) current[0] = '\0';
    snprintf(conversorPath, sizeof conversorPath, "%s\\%s", current, conversorName);
    if (fileOpens(conversorPath)) return conversorPath;

    char besideLibrary[300];
    snprintf(besideLibrary, sizeof besideLibrary, "%s\\%s", holder.folder, conversorName);
    if (fileOpens(besideLibrary)) {
        snprintf(conversorPath, sizeof conversorPath, "%s", besideLibrary);
        return conversorPath;
    }
    // Found in neither place: the first write creates it in the current folder.
    return conversorPath;
}


// "[section]key" or "key": the section (default "Pelmo", applied before trimming) and the key, both trimmed.
static void parseSectionKey(const char* text, char* section, char* key)
{
    const char* open = strchr(text, '[');
    const char* close = strchr(text, ']');
    section[0] = '\0';
    if (open && close && open < close) {
        snprintf(section, 128, "%.*s", static_cast<int>(close - open - 1), open + 1);
        snprintf(key, 128, "%s", close + 1);
    } else {
        snprintf(key, 128, "%s", text);
    }
    if (!section[0]) snprintf(section, 128, "%s", defaultSection);
    trimBothEnds(section);
    trimBothEnds(key);
}

STDMETHODIMP Ravelink::WriteChavesConversorINI_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    static const char method[] = "WriteChavesConversorINI_Pelmo";
    char arg1[128];
    char value[2048];
    if (!convertArg(Arg1, arg1, sizeof arg1, method, 1)) return E_FAIL;
    if (!convertArg(Arg2, value, sizeof value, method, 2)) return E_FAIL;

    // A line end would end the value's line in the file, and what follows it would be read as a line,
    // a key or a section of its own: such a key or value is refused and nothing is written.
    for (int number = 1; number <= 2; ++number) {
        if (strpbrk(number == 1 ? arg1 : value, "\r\n")) {
            writeCallLogf("%s - Arg%d com quebra de linha (CR ou LF): nada gravado", method, number);
            return E_INVALIDARG;
        }
    }

    char section[128];
    char key[128];
    parseSectionKey(arg1, section, key);

    // Names the file cannot hold as given: a bracket in a section name, or in a key, would be read
    // back as another section; an '=' would end the key early; a key starting with ';' is a comment.
    const char* refusal = nullptr;
    if (strpbrk(section, "[]"))
        refusal = "com '[' ou ']' no nome da se\xE7\xE3o";
    else if (strpbrk(key, "=[]"))
        refusal = "com '=', '[' ou ']' na chave";
    else if (key[0] == ';')
        refusal = "com chave iniciada por ';'";
    if (refusal) {
        writeCallLogf("%s - Arg1 %s: nada gravado", method, refusal);
        return E_INVALIDARG;
    }

    char path[300];
    snprintf(path, sizeof path, "%s", findConversorIni(printerLibrary));

    // Deleted first, so the key moves to the end of its section.
    WritePrivateProfileStringA(section, key, nullptr, path);
    WritePrivateProfileStringA(section, key, value, path);

    writeCallLogf("************** WriteChavesConversorINI_Pelmo (Arg1=%.128s, Arg2=%.2000s)\r\n ", key, value);
    return setBstrResult(retorno, "OK", 2);
}

STDMETHODIMP Ravelink::GetChavesConversorINI_Pelmo(BSTR Arg1, BSTR* retorno)
{
    char arg1[128];
    if (!convertArg(Arg1, arg1, sizeof arg1, "GetChavesConversorINI_Pelmo", 1)) return E_FAIL;

    char section[128];
    char key[128];
    parseSectionKey(arg1, section, key);
    char path[300];
    snprintf(path, sizeof path, "%s", findConversorIni(printerLibrary));

    char value[2048];
    value[0] = '\0';
    GetPrivateProfileStringA(section, key, "", value, sizeof value, path);

    writeCallLogf("************** GetChavesConversorINI_Pelmo (Arg1=%.128s)\r\n%20sretorno = %.2000s\r\n", key, "",
                  value);
    return setBstrResult(retorno, value, strlen(value));
}

// The 54 bytes of a BMP's file and information headers, read only from an ordinary disk file: a
// device (a serial port, whose read waits for data that may never come), a pipe or a folder is not read.
static bool readBmpHeaders(const char* path, unsigned char* header, DWORD size)
{
    char full[MAX_PATH + 16];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    // "COM1", "AUX", "LPT1:" and the like name a device wherever they stand; they are not opened at all.
    if (n == 0 || n >= sizeof full || strncmp(full, "\\\\.\\", 4) == 0) return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    if (GetFileType(file) == FILE_TYPE_DISK) {
        DWORD read = 0;
        while (got < size && ReadFile(file, header + got, size - got, &read, nullptr) && read != 0) got += read;
    }
    CloseHandle(file);
    return got == size;
}

// Lines taken by the logo: its height in pixels over 24, rounded up from a remainder of 18;
// 5 when the file cannot be read or the count is 0.
static int logoLines(const char* logoPath)
{
    int lines = 0;
    unsigned char header[54];
    if (readBmpHeaders(logoPath, header, sizeof header)) {
        int32_t height = static_cast<int32_t>(static_cast<uint32_t>(header[22]) |
                                              static_cast<uint32_t>(header[23]) << 8 |
                                              static_cast<uint32_t>(header[24]) << 16 |
                                              static_cast<uint32_t>(header[25]) << 24);
        lines = height / 24;
        if (height - 24 * lines >= 18) ++lines;
    }
    return lines == 0 ? 5 : lines;
}

// Copies text to out with every line end (CR LF, LF, or a lone CR) as the converter's line mark "<l>":
// a line end would end the value's line in the file. out has room for three bytes for each byte of text.
static char* appendWithLineMarks(char* out, const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (p[0] == '\r' && p[1] == '\n') ++p;
            memcpy(out, "<l>", 3);
            out += 3;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    return out;
}

// Lines of the header text: every "<l>", plus the LFs after the last one (every LF without "<l>").
static int textLines(const char* text)
{
    int count = 0;
    const char* afterLast = text;
    for (const char* p = strstr(text, "<l>"); p; p = strstr(p + 3, "<l>")) {
        ++count;
        afterLast = p + 3;
    }
    for (const char* p = afterLast; *p; ++p)
        if (*p == '\n') ++count;
    return count;
}

STDMETHODIMP Ravelink::ConfigCabec_Pelmo(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    static const char method[] = "ConfigCabec_Pelmo";
    char height[16];
    char logo[260];
    char text[2048];
    if (!convertArg(Arg1, height, sizeof height, method, 1)) return E_FAIL;
    if (!convertArg(Arg2, logo, sizeof logo, method, 2)) return E_FAIL;
    if (!convertArg(Arg3, text, sizeof text, method, 3)) return E_FAIL;

    char path[300];
    snprintf(path, sizeof path, "%s", findConversorIni(printerLibrary));

    int lines;
    if (height[0]) {
        lines = atoi(height);
    } else {
        int logoCount = 0;
        if (logo[0]) {
            WritePrivateProfileStringA(defaultSection, "ALTURA_CABECALHO", nullptr, path);
            WritePrivateProfileStringA(defaultSection, "CABECALHO", nullptr, path);
            logoCount = logoLines(logo);
        }
        int textCount = textLines(text);
        lines = logoCount != 0 && textCount <= logoCount ? logoCount : textCount;
    }
    char number[16];
    snprintf(number, sizeof number, "%d", lines);
    WritePrivateProfileStringA(defaultSection, "ALTURA_CABECALHO", number, path);

    if (logo[0] || text[0]) {
        // The whole logo path and text, with room for every byte of them as a line mark.
        char header[sizeof "<logo></logo>" + 3 * (sizeof logo - 1) + 3 * (sizeof text - 1)];
        char* end = header;
        if (logo[0]) {
            memcpy(end, "<logo>", 6);
            end = appendWithLineMarks(end + 6, logo);
            memcpy(end, "</logo>", 7);
            end += 7;
        }
        appendWithLineMarks(end, text);
        WritePrivateProfileStringA(defaultSection, "CABECALHO", header, path);
        // The printer library reads the header when it starts: the next printer call loads it afresh.
        unloadPrinterLibrary(printerLibrary);
    }

    writeCallLogf("************** ConfigCabec_Pelmo (Arg1=%.16s, Arg2=%.256s,Arg3=%.1024s) \r\n", height, logo, text);
    return setBstrResult(retorno, "OK", 2);
}
