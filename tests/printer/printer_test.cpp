// The printer methods through a late-bound automation client, against the printer library stand-in
// (tests/standins/pelmo): the library calls in its journal, the result words and the call lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

namespace {

// INI file holding the printer library's answers. answer() writes one value per library function
// under the section pelmo, and SetUp and TearDown delete the file, so each test starts without
// answers.
const char kSettings[] = "c:\\VARMO\\pelmo-standin.ini";
// The loaded Pelmo.DLL writes one line per call here: the function name and its arguments. Tests
// delete the file before a call so that journal() shows that call alone.
const char kJournal[] = "c:\\VARMO\\pelmo-journal.txt";
// Current folder for every test. CONVERSOR.INI and the temporary receipt file are looked up or
// created here.
const char kWorkDir[] = "c:\\VARMO\\printer-work";
// The word a library method returns when Pelmo.DLL could not be loaded or failed its probe. With
// its final blank it is 17 bytes.
const char kNoLibrary[] = "*** ERRO-SEM DLL ";
// The first records written when the library is loaded. loadRecords() appends the path line that
// follows them.
const char kLoadBanner[] =
    "\r\n<T> == Tenta carregar Pelmo.DLL e depend\xEAncias... \r\n"
    "iconv.dll, libxml2.dll, msjava.dll,zlib1.dll, msvcp100.dll e msvcr100.dll\r\n";

// Folder of the test program without its final backslash, so callers add "\\" before each name.
std::string exeFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.rfind('\\'));
}

std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = exeFolder();
        work = kWorkDir;
        // Everything a test reads back, or counts on being absent, is removed first. Answers,
        // journal lines and settings from an earlier test therefore cannot leak into this one.
        clearCallLog();
        removeFile(kJournal);
        removeFile(kSettings);
        removeFile(bin + "\\CONVERSOR.INI");
        // Pelmo.DLL is copied beside Ravelink.dll before the client exists, so the first method
        // that loads it finds it.
        place("pelmo");
        // The result is not checked, since the folder may remain from an earlier run.
        CreateDirectoryA(kWorkDir, nullptr);
        removeFile(work + "\\CONVERSOR.INI");
        removeFile(work + "\\cupom-temp-varmo-ravelink.xml");
        // The work folder becomes current before the client is created. The settings file and the
        // temporary receipt are resolved against it.
        ASSERT_TRUE(SetCurrentDirectoryA(kWorkDir));
        client = std::make_unique<Client>();
        ASSERT_HRESULT_SUCCEEDED(client->created());
    }

    void TearDown() override
    {
        // Without objects the automation library unloads, and frees the printer library with it.
        client.reset();
        // A delay of 0 asks COM to unload, at once, any library with no objects left, so the
        // DeleteFileA below can remove Pelmo.DLL. If the DLL is still loaded, the delete fails and
        // GetLastError is shown.
        CoFreeUnusedLibrariesEx(0, 0);
        SetCurrentDirectoryA(bin.c_str());
        EXPECT_TRUE(DeleteFileA((bin + "\\Pelmo.DLL").c_str())) << GetLastError();
        removeFile(bin + "\\CONVERSOR.INI");
        removeFile(kSettings);
    }

    // Puts the stand-in of the given folder beside Ravelink.dll.
    void place(const char* variant)
    {
        std::string from = bin + "\\standins\\" + variant + "\\Pelmo.DLL";
        // FALSE lets the copy overwrite the Pelmo.DLL left by an earlier test.
        ASSERT_TRUE(CopyFileA(from.c_str(), (bin + "\\Pelmo.DLL").c_str(), FALSE)) << from;
    }

    // The stand-in's answer for one function (or one of its texts: "status", "gaveta").
    void answer(const char* function, const std::string& value)
    {
        // The value is stored as text. The int overload converts with std::to_string, so answer(f,
        // -8) writes "-8".
        WritePrivateProfileStringA("pelmo", function, value.c_str(), kSettings);
    }
    void answer(const char* function, int value) { answer(function, std::to_string(value)); }

    // Calls a method with ANSI texts; fails the test on a failed HRESULT unless hr is given.
    std::string call(const wchar_t* method, const std::vector<std::string>& args = {}, HRESULT* hr = nullptr)
    {
        std::vector<std::wstring> wide;
        // Each argument is widened for the late-bound call, and the result comes back as a
        // std::string of ANSI bytes, so tests compare bytes such as E3 directly.
        for (const std::string& a : args) wide.push_back(widen(a));
        std::string result;
        HRESULT h = client->call(method, wide, &result);
        // With hr given, the caller checks it. The result text is returned either way.
        if (hr) *hr = h;
        else EXPECT_EQ(h, S_OK) << narrow(method);
        return result;
    }

    // Loads the printer library and forgets what the load wrote to the journal.
    void loadPrinter()
    {
        // Both texts are empty, so later XML text prints pass NULL for them. Loading writes the
        // probe calls to the journal, which is removed so later checks see only the method under
        // test.
        ASSERT_EQ(call(L"Inicia_Printer_Pelmo", {"", ""}), "OK");
        removeFile(kJournal);
    }

    std::string journal() { return readFile(kJournal); }

    // The records written by the last method call (between the frame's Invoke records).
    std::string records()
    {
        std::string log = readCallLog();
        size_t invoke = log.rfind("<T> == COM: Ravelink - Invoke (");
        if (invoke == std::string::npos) return "<no call>";
        size_t start = log.find("\r\n", invoke) + 2;
        size_t end = log.find("<T> == COM: Ravelink - Invoke() -> DispInvoke()", start);
        return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    std::string pelmoPath() { return bin + "\\Pelmo.DLL"; }
    // Written on each load: the banner, then the full path of the loaded Pelmo.DLL.
    std::string loadRecords() { return kLoadBanner + std::string("<T> == ") + pelmoPath() + "\r\n"; }

    std::string profile(const char* section, const char* key, const std::string& file)
    {
        // 8192 bytes hold the largest value read here: the logo tags, a 259-byte path and 2047
        // three-byte line marks come to 6 + 259 + 7 + 6141 = 6413.
        char value[8192] = "";
        // "<missing>" is the default so that an absent key differs from one stored empty.
        GetPrivateProfileStringA(section, key, "<missing>", value, sizeof value, file.c_str());
        return value;
    }

    std::string bin;
    std::string work;
    // Declared before client, so it is constructed first and destroyed last.
    ComScope com;
    std::unique_ptr<Client> client;
};

// ---------------------------------------------------------------------------------------------
// Result mappings: every mapping with -8, 0, 1, -99 and another value.

struct MappingCase {
    const wchar_t* method;
    std::vector<std::string> args;
    const char* function;
    const char* words[5];  // for -8, 0, 1, -99, 7
};

TEST_F(PrinterTest, ResultMappings)
{
    const char* imageError = "ERRO arquivo de imagem";
    const char* comm = "ERRO DE COMUNICACAO";
    const char* timeout = "ERRO TIMEOUT";
    const char* param = "ERRO PARAMETRO";
    const char* notImplemented = "ERRO PARAMETRO OU NAO IMPLEMENTADO PARA O MODELO";
    const std::vector<MappingCase> cases = {
        {L"ImprimeTexto_Pelmo", {"abc"}, "Pelmo_iImprimirTexto", {imageError, comm, "OK", timeout, param}},
        {L"ImprimeXML_Pelmo", {"<CFe/>"}, "Pelmo_iImprimirXMLString", {imageError, comm, "OK", timeout, param}},
        {L"ImprimeImagem_Pelmo", {"1", "x.bmp"}, "Pelmo_iImprimirBMP", {imageError, comm, "OK", timeout, param}},
        {L"ImprimeCheque_Pelmo", {"a", "b", "c", "d", "e", "f"}, "Pelmo_iImprimeCheque",
         {param, comm, "OK", timeout, param}},
        {L"ConfigCodePageAuto_Pelmo", {"1"}, "Pelmo_regCodePageAutomatico", {param, comm, "OK", timeout, param}},
        {L"regEnterFinal_Pelmo", {"1"}, "Pelmo_regEnterFinal", {param, comm, "OK", timeout, param}},
        {L"Status_Pelmo", {"1"}, "Pelmo_rConsultaStatusImpressora", {param, comm, "A", timeout, param}},
        {L"CarregaBMPMemoria_Pelmo", {"A", "x.bmp"}, "Pelmo_iCarregarBMPMemoria",
         {imageError, comm, "OK", notImplemented, notImplemented}},
        {L"ImprimeBMPMemoria_Pelmo", {}, "Pelmo_iImprimirBMPMemoria", {imageError, comm, "OK", imageError, imageError}},
        {L"AcionaGaveta_Pelmo", {}, "Pelmo_iAcionarGaveta", {"ERRO", "ERRO", "OK", "ERRO", "ERRO"}},
        {L"ModoGaveta_Pelmo", {"1"}, "Pelmo_regModoGaveta", {"ERRO", "ERRO", "OK", "ERRO", "ERRO"}},
        {L"StatusGaveta_Pelmo", {}, "Pelmo_rStatusGaveta", {"ERRO", "ERRO", "GAVETA FECHADA", "ERRO", "ERRO"}},
        {L"StatusGuilhotina_Pelmo", {}, "Pelmo_rStatusGuilhotina", {"ERRO", "0", "1", "ERRO", "ERRO"}},
        {L"Consulta_UltimaImpressao_Pelmo", {}, "Pelmo_Consulta_UltimaImpressao", {"2", "0", "1", "2", "2"}},
    };
    // The same five codes for every method. 7 lies outside the other four and shows how an
    // unlisted value maps.
    const int codes[5] = {-8, 0, 1, -99, 7};
    loadPrinter();
    for (const MappingCase& c : cases) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(narrow(c.method) + " answering " + std::to_string(codes[i]));
            // The answer is written before the journal is removed, so the journal then holds only
            // this call.
            answer(c.function, codes[i]);
            removeFile(kJournal);
            EXPECT_EQ(call(c.method, c.args), c.words[i]);
            // compare returns 0 when the journal starts with the function name and "(". That shows
            // which library function the method reached without pinning its arguments.
            EXPECT_EQ(journal().compare(0, strlen(c.function) + 1, std::string(c.function) + "("), 0) << journal();
        }
        // Each method's function is set back to success after its five codes.
        answer(c.function, 1);
    }
    // Another value on each side of the known ones.
    answer("Pelmo_rStatusGuilhotina", -1);
    EXPECT_EQ(call(L"StatusGuilhotina_Pelmo"), "ERRO");
    answer("Pelmo_rStatusGuilhotina", 2);
    EXPECT_EQ(call(L"StatusGuilhotina_Pelmo"), "ERRO");
    answer("Pelmo_Consulta_UltimaImpressao", -1);
    EXPECT_EQ(call(L"Consulta_UltimaImpressao_Pelmo"), "2");
}

// ---------------------------------------------------------------------------------------------
// Call lines and library arguments, byte for byte.

struct LineCase {
    const wchar_t* method;
    std::vector<std::string> args;
    const char* function;
    int code;
    // The exact journal line, showing the arguments as the library received them.
    std::string journal;
    // The exact records between the Invoke records, including the blank some methods leave after
    // their final line end.
    std::string records;
    std::string result;
};

TEST_F(PrinterTest, CallLinesAndLibraryArguments)
{
    // The second line of most call records is indented by 33 blanks. ImprimeTexto_Pelmo uses 35
    // and ImprimeCheque_Pelmo 21.
    const std::string b33 = blanks(33);
    // Arguments are converted before the library gets them. ModoGaveta_Pelmo sends "1" for "S",
    // Status_Pelmo sends 12 for " 12x", and ImprimeImagem_Pelmo with "0" picks
    // Pelmo_iImprimirImagem. CarregaBMPMemoria_Pelmo sends its first character as a signed char:
    // E9 (233) becomes 233 - 256 = -23, and the empty text gives 0. ImprimeTexto_Pelmo adds the
    // byte count, 9 for the accented greeting.
    const std::vector<LineCase> cases = {
        {L"ModoGaveta_Pelmo", {"S"}, "Pelmo_regModoGaveta", -99, "Pelmo_regModoGaveta(\"1\")\n",
         "<T> == ************** ModoGaveta_Pelmo (Arg1=S) retorno (-99) =ERRO\r\n ", "ERRO"},
        {L"AcionaGaveta_Pelmo", {}, "Pelmo_iAcionarGaveta", 1, "Pelmo_iAcionarGaveta()\n",
         "<T> == ************** AcionaGaveta_Pelmo () retorno (1) =OK\r\n ", "OK"},
        {L"ImprimeTexto_Pelmo", {"Ol\xE1 mundo"}, "Pelmo_iImprimirTexto", 1,
         "Pelmo_iImprimirTexto(\"Ol\xE1 mundo\", 9)\n",
         "<T> == ************** ImprimeTexto_Pelmo (Ol\xE1 mundo)\r\n" + blanks(35) + "retorno=OK\r\n ", "OK"},
        {L"ImprimeTexto_Pelmo", {""}, "Pelmo_iImprimirTexto", 1, "Pelmo_iImprimirTexto(\"\", 0)\n",
         "<T> == ************** ImprimeTexto_Pelmo ()\r\n" + blanks(35) + "retorno=OK\r\n ", "OK"},
        {L"ImprimeImagem_Pelmo", {"0", "c:\\img\\logo.png"}, "Pelmo_iImprimirImagem", 0,
         "Pelmo_iImprimirImagem(\"c:\\img\\logo.png\")\n",
         "<T> == ************** ImprimeImagem_Pelmo (Arg1= 0, Arg2=c:\\img\\logo.png) \r\n" + b33 +
             "retorno= ERRO DE COMUNICACAO\r\n",
         "ERRO DE COMUNICACAO"},
        {L"Status_Pelmo", {" 12x"}, "Pelmo_rConsultaStatusImpressora", 1,
         "Pelmo_rConsultaStatusImpressora(12, 0, zeroed)\n",
         "<T> == ************** Status_Pelmo (Arg1= 12x) \r\n" + b33 + "retorno (1) = A\r\n", "A"},
        {L"StatusGaveta_Pelmo", {}, "Pelmo_rStatusGaveta", 1, "Pelmo_rStatusGaveta(zeroed)\n",
         "<T> == ************** StatusGaveta_Pelmo () \r\n" + b33 + "retorno (1) = GAVETA FECHADA\r\n",
         "GAVETA FECHADA"},
        {L"StatusGuilhotina_Pelmo", {}, "Pelmo_rStatusGuilhotina", 5, "Pelmo_rStatusGuilhotina()\n",
         "<T> == ************** StatusGuilhotina_Pelmo () \r\n" + b33 + "retorno (5) = ERRO\r\n", "ERRO"},
        {L"CarregaBMPMemoria_Pelmo", {"\xE9x", "c:\\img\\a.bmp"}, "Pelmo_iCarregarBMPMemoria", 1,
         "Pelmo_iCarregarBMPMemoria(\"c:\\img\\a.bmp\", -23)\n",
         "<T> == ************** CarregaBMPMemoria_Pelmo (Arg1= \xE9x, Arg2=c:\\img\\a.bmp) \r\n" + b33 +
             "retorno= OK\r\n",
         "OK"},
        {L"CarregaBMPMemoria_Pelmo", {"", "a.bmp"}, "Pelmo_iCarregarBMPMemoria", 1,
         "Pelmo_iCarregarBMPMemoria(\"a.bmp\", 0)\n",
         "<T> == ************** CarregaBMPMemoria_Pelmo (Arg1= , Arg2=a.bmp) \r\n" + b33 + "retorno= OK\r\n", "OK"},
        {L"ImprimeBMPMemoria_Pelmo", {}, "Pelmo_iImprimirBMPMemoria", 1, "Pelmo_iImprimirBMPMemoria()\n",
         "<T> == ************** Pelmo_iImprimirBMPMemoria () retorno= OK\r\n", "OK"},
        {L"ConfigCodePageAuto_Pelmo", {"1252"}, "Pelmo_regCodePageAutomatico", 1,
         "Pelmo_regCodePageAutomatico(\"1252\")\n",
         "<T> == ************** ConfigCodePageAuto_Pelmo (Arg1=1252) retorno= OK\r\n", "OK"},
        {L"regEnterFinal_Pelmo", {"0"}, "Pelmo_regEnterFinal", -99, "Pelmo_regEnterFinal(\"0\")\n",
         "<T> == ************** regEnterFinal_Pelmo (Arg1=0) retorno= ERRO TIMEOUT\r\n", "ERRO TIMEOUT"},
        {L"Consulta_UltimaImpressao_Pelmo", {}, "Pelmo_Consulta_UltimaImpressao", 0,
         "Pelmo_Consulta_UltimaImpressao()\n", "<T> == ************** Consulta_UltimaImpressao_Pelmo () retorno= 0\r\n",
         "0"},
        {L"ImprimeCheque_Pelmo", {"001", "1234", "Banco X", "Fulano", "10,00", "S\xE3o Paulo"}, "Pelmo_iImprimeCheque",
         1, "Pelmo_iImprimeCheque(\"001\", \"1234\", \"Banco X\", \"Fulano\", \"10,00\", \"S\xE3o Paulo\")\n",
         "<T> == ************** ImprimeCheque_Pelmo (Arg1=001,Arg2=1234,Arg3=Banco X,Arg4=Fulano,Arg5=10,00,"
         "Arg6=S\xE3o Paulo) \r\n" +
             blanks(21) + "retorno= OK\r\n",
         "OK"},
    };
    loadPrinter();
    for (const LineCase& c : cases) {
        SCOPED_TRACE(narrow(c.method));
        // Each case sets its own answer and afterwards sets it back to success, so the next case
        // starts from the default.
        answer(c.function, c.code);
        removeFile(kJournal);
        EXPECT_EQ(call(c.method, c.args), c.result);
        EXPECT_EQ(journal(), c.journal);
        EXPECT_EQ(records(), c.records);
        answer(c.function, 1);
    }
}

// Long texts reach the library and the settings file whole; the call lines cut each field at its limit.
TEST_F(PrinterTest, CallLinesCutLongTexts)
{
    loadPrinter();
    const std::string b33 = blanks(33);

    // 4002 bytes: the library gets all of them with the count 4002, while the call line stops
    // after 4000.
    const std::string text = std::string(3999, 'a') + "bcd";
    EXPECT_EQ(call(L"ImprimeTexto_Pelmo", {text}), "OK");
    EXPECT_EQ(journal(), "Pelmo_iImprimirTexto(\"" + text + "\", 4002)\n");
    EXPECT_EQ(records(), "<T> == ************** ImprimeTexto_Pelmo (" + text.substr(0, 4000) + ")\r\n" + blanks(35) +
                             "retorno=OK\r\n ");

    removeFile(kJournal);
    // The 4007-byte XML goes whole to the library, with zero and NULL options; the call line keeps
    // 4000 bytes.
    const std::string xml = "<a>" + std::string(4000, 'x') + "</a>";
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {xml}), "OK");
    EXPECT_EQ(journal(), "Pelmo_iImprimirXMLString(\"" + xml + "\", 0, 0, 0, NULL, NULL, 0, 0)\n");
    EXPECT_EQ(records(), "<T> == ************** ImprimeXML_Pelmo (Arg1=" + xml.substr(0, 4000) + ") \r\n" + b33 +
                             "retorno= OK\r\n");

    // The longest arguments that fit: 255, 31, 255, 127, 31 and 255 bytes.
    std::vector<std::string> cheque;
    const size_t sizes[6] = {255, 31, 255, 127, 31, 255};
    for (int i = 0; i < 6; ++i) cheque.push_back(std::string(sizes[i], static_cast<char>('1' + i)));
    removeFile(kJournal);
    EXPECT_EQ(call(L"ImprimeCheque_Pelmo", cheque), "OK");
    EXPECT_EQ(journal(), "Pelmo_iImprimeCheque(\"" + cheque[0] + "\", \"" + cheque[1] + "\", \"" + cheque[2] + "\", \"" +
                             cheque[3] + "\", \"" + cheque[4] + "\", \"" + cheque[5] + "\")\n");
    // The call line cuts the first argument at 64 bytes and the third at 128. The other four are
    // short enough to appear whole.
    EXPECT_EQ(records(), "<T> == ************** ImprimeCheque_Pelmo (Arg1=" + cheque[0].substr(0, 64) + ",Arg2=" +
                             cheque[1] + ",Arg3=" + cheque[2].substr(0, 128) + ",Arg4=" + cheque[3] + ",Arg5=" +
                             cheque[4] + ",Arg6=" + cheque[5] + ") \r\n" + blanks(21) + "retorno= OK\r\n");

    const std::string ini = work + "\\CONVERSOR.INI";
    // 1999 + 4 + 44 = 2047 bytes, one below the 2048 that the write refuses. The call line keeps
    // 2000 bytes; the file and GetChavesConversorINI_Pelmo give all of it.
    const std::string value = std::string(1999, 'v') + "wxyz" + std::string(44, 'v');  // 2047 bytes
    EXPECT_EQ(call(L"WriteChavesConversorINI_Pelmo", {"LONGA", value}), "OK");
    EXPECT_EQ(records(), "<T> == ************** WriteChavesConversorINI_Pelmo (Arg1=LONGA, Arg2=" + value.substr(0, 2000) +
                             ")\r\n ");
    EXPECT_EQ(profile("Pelmo", "LONGA", ini), value);
    EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {"LONGA"}), value);
    EXPECT_EQ(records(), "<T> == ************** GetChavesConversorINI_Pelmo (Arg1=LONGA)\r\n" + blanks(20) +
                             "retorno = " + value.substr(0, 2000) + "\r\n");

    // The header stores the whole logo path (259 bytes) and text (2047); its call line keeps 256 bytes
    // of the path and 1024 of the text.
    const std::string logo = work + "\\" + std::string(259 - work.size() - 5, 'L') + ".bmp";
    ASSERT_EQ(logo.size(), 259u);
    const std::string header = std::string(1023, 'h') + "ij" + std::string(1022, 'h');  // 2047 bytes
    EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"2", logo, header}), "OK");
    EXPECT_EQ(profile("Pelmo", "CABECALHO", ini), "<logo>" + logo + "</logo>" + header);
    EXPECT_EQ(records(), "<T> == ************** ConfigCabec_Pelmo (Arg1=2, Arg2=" + logo.substr(0, 256) +
                             ",Arg3=" + header.substr(0, 1024) + ") \r\n");

    // The longest text of line ends: each becomes a line mark, so the value triples and is kept whole.
    EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"", logo, std::string(2047, '\n')}), "OK");
    std::string marks;
    for (int i = 0; i < 2047; ++i) marks += "<l>";
    EXPECT_EQ(profile("Pelmo", "CABECALHO", ini), "<logo>" + logo + "</logo>" + marks);
    EXPECT_EQ(profile("Pelmo", "ALTURA_CABECALHO", ini), "2047");
}

TEST_F(PrinterTest, FirstCallLoadsAndProbesTheLibraryOnce)
{
    // Nothing is loaded yet. The first method loads the library, probes it with
    // Pelmo_eBuscarPortaVelocidade and sends "<sn>1</sn>" with its length 10; only then does it
    // make its own call.
    EXPECT_EQ(call(L"AcionaGaveta_Pelmo"), "OK");
    EXPECT_EQ(journal(),
              "Pelmo_eBuscarPortaVelocidade()\n"
              "Pelmo_iImprimirTexto(\"<sn>1</sn>\", 10)\n"
              "Pelmo_iAcionarGaveta()\n");
    EXPECT_EQ(records(), loadRecords() + "<T> == ************** AcionaGaveta_Pelmo () retorno (1) =OK\r\n ");

    removeFile(kJournal);
    // The library is loaded and probed once, so the second call reaches it directly and writes no
    // load records.
    EXPECT_EQ(call(L"AcionaGaveta_Pelmo"), "OK");
    EXPECT_EQ(journal(), "Pelmo_iAcionarGaveta()\n");
    EXPECT_EQ(records(), "<T> == ************** AcionaGaveta_Pelmo () retorno (1) =OK\r\n ");
}

TEST_F(PrinterTest, FailedProbeAnswersWithoutLibraryAndProbesAgain)
{
    // A probe answer of 0 makes the library count as missing.
    answer("Pelmo_eBuscarPortaVelocidade", 0);
    struct Case {
        const wchar_t* method;
        std::vector<std::string> args;
    };
    const std::vector<Case> ensuring = {
        {L"ModoGaveta_Pelmo", {"1"}},      {L"AcionaGaveta_Pelmo", {}},
        {L"ImprimeTexto_Pelmo", {"x"}},    {L"ImprimeXML_Pelmo", {"<a/>"}},
        {L"ImprimeImagem_Pelmo", {"1", "x"}}, {L"Status_Pelmo", {"1"}},
        {L"StatusGaveta_Pelmo", {}},       {L"StatusGuilhotina_Pelmo", {}},
        {L"CarregaBMPMemoria_Pelmo", {"1", "x"}}, {L"ImprimeBMPMemoria_Pelmo", {}},
        {L"ConfigCodePageAuto_Pelmo", {"1"}}, {L"regEnterFinal_Pelmo", {"1"}},
        {L"Consulta_UltimaImpressao_Pelmo", {}}, {L"ImprimeCheque_Pelmo", {"1", "2", "3", "4", "5", "6"}},
    };
    for (const Case& c : ensuring) {
        SCOPED_TRACE(narrow(c.method));
        removeFile(kJournal);
        std::string word = call(c.method, c.args);
        // The length is checked apart from the text, so a lost final blank shows up.
        EXPECT_EQ(word.size(), 17u);
        EXPECT_EQ(word, kNoLibrary);
        // A new load and probe on every call, and nothing else reaches the library.
        EXPECT_EQ(journal(), "Pelmo_eBuscarPortaVelocidade()\n");
        EXPECT_EQ(records(), loadRecords() + "<T> == " + narrow(c.method) +
                                 " - biblioteca Pelmo n\xE3o encontrada\r\n");
    }
    // Inicia_Printer_Pelmo also answers without a library, yet it keeps the texts "a" and "b".
    // They reach the XML print at the end of this test.
    EXPECT_EQ(call(L"Inicia_Printer_Pelmo", {"a", "b"}), kNoLibrary);
    EXPECT_EQ(records(), loadRecords() + "<T> == Inicia_Printer_Pelmo - biblioteca Pelmo n\xE3o encontrada\r\n");

    // The option methods do not need the library.
    EXPECT_EQ(call(L"GeraResumoXML_Pelmo"), "OK");
    EXPECT_EQ(call(L"ViaApenasLojaXML_Pelmo"), "OK");
    EXPECT_EQ(call(L"ImprimeEnderecoConsumidorXML_Pelmo"), "OK");
    // The amount 1050 is kept as 10.50 for the next XML print.
    EXPECT_EQ(call(L"ValorPagoXML_Pelmo", {"1050"}), "OK");
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {"<a/>"}), kNoLibrary);

    // Once the printer answers, the options set before are still there for the print.
    answer("Pelmo_eBuscarPortaVelocidade", 1);
    removeFile(kJournal);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {"<a/>"}), "OK");
    // The options and texts saved while the library was missing shape this print. The amount sends
    // the XML through the temporary file to Pelmo_iImprimirXML_NFCe. GeraResumoXML_Pelmo sets the
    // fourth argument to 1, ViaApenasLojaXML_Pelmo the seventh and
    // ImprimeEnderecoConsumidorXML_Pelmo the eighth.
    EXPECT_EQ(journal(),
              "Pelmo_eBuscarPortaVelocidade()\n"
              "Pelmo_iImprimirTexto(\"<sn>1</sn>\", 10)\n"
              "Pelmo_iImprimirXML_NFCe(\"cupom-temp-varmo-ravelink.xml\", 0, 0, 1, \"a\", \"b\", 1, 1, \"10.50\")\n");
}

TEST_F(PrinterTest, ArgumentTooLongFailsWithoutLibraryCall)
{
    loadPrinter();
    HRESULT hr = S_OK;
    // 16 bytes plus the terminator do not fit, so the conversion fails, the log names Arg1 and the
    // library gets nothing. 15 bytes fit.
    call(L"ConfigCodePageAuto_Pelmo", {std::string(16, 'x')}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == ConfigCodePageAuto_Pelmo - erro convers\xE3o UnicodeToAnsi Arg1\r\n");
    EXPECT_EQ(journal(), "");

    EXPECT_EQ(call(L"ConfigCodePageAuto_Pelmo", {std::string(15, 'x')}), "OK");

    call(L"ImprimeCheque_Pelmo", {"1", "2", "3", "4", std::string(32, '5'), "6"}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == ImprimeCheque_Pelmo - erro convers\xE3o UnicodeToAnsi Arg5\r\n");
    // The journal was not cleared, so it still holds the earlier successful call. The cheque added
    // no line: it failed on Arg5 at 32 bytes, where 31 fit.
    EXPECT_EQ(journal(), "Pelmo_regCodePageAutomatico(\"xxxxxxxxxxxxxxx\")\n");
}

// ---------------------------------------------------------------------------------------------
// Choices made from the first character.

TEST_F(PrinterTest, DrawerModeAndImageChoices)
{
    loadPrinter();
    // Only the first character of the argument is read. The table fixes the library argument that
    // each first character gives.
    const std::vector<std::pair<std::string, const char*>> modes = {
        {"1", "1"}, {"0", "0"}, {"S", "1"}, {"p", "0"}, {"", "0"}, {"N", "1"}};
    for (const auto& m : modes) {
        SCOPED_TRACE("ModoGaveta_Pelmo(" + m.first + ")");
        removeFile(kJournal);
        EXPECT_EQ(call(L"ModoGaveta_Pelmo", {m.first}), "OK");
        EXPECT_EQ(journal(), std::string("Pelmo_regModoGaveta(\"") + m.second + "\")\n");
    }
    // '1', '3' and 'a' print through Pelmo_iImprimirBMP; '0', 'b' and the empty text through
    // Pelmo_iImprimirImagem. The path is passed unchanged in both cases.
    const std::vector<std::pair<std::string, const char*>> images = {
        {"1", "Pelmo_iImprimirBMP"}, {"0", "Pelmo_iImprimirImagem"}, {"", "Pelmo_iImprimirImagem"},
        {"3", "Pelmo_iImprimirBMP"}, {"a", "Pelmo_iImprimirBMP"},   {"b", "Pelmo_iImprimirImagem"}};
    for (const auto& i : images) {
        SCOPED_TRACE("ImprimeImagem_Pelmo(" + i.first + ")");
        removeFile(kJournal);
        EXPECT_EQ(call(L"ImprimeImagem_Pelmo", {i.first, "c:\\logo.bmp"}), "OK");
        EXPECT_EQ(journal(), std::string(i.second) + "(\"c:\\logo.bmp\")\n");
    }
}

TEST_F(PrinterTest, StatusTexts)
{
    loadPrinter();
    // The library's status text "A7" comes back as the single character "A", and an empty status
    // as the empty word.
    answer("status", "A7");
    EXPECT_EQ(call(L"Status_Pelmo", {"3"}), "A");
    answer("status", "");
    EXPECT_EQ(call(L"Status_Pelmo", {"3"}), "");
    EXPECT_EQ(records(), "<T> == ************** Status_Pelmo (Arg1=3) \r\n" + blanks(33) + "retorno (1) = \r\n");

    answer("gaveta", "ABERTA");
    EXPECT_EQ(call(L"StatusGaveta_Pelmo"), "ABERTA");
    // A library that fills the whole buffer gives its 16 bytes, nothing beyond.
    answer("gaveta", "0123456789ABCDEFGHIJ");
    EXPECT_EQ(call(L"StatusGaveta_Pelmo"), "0123456789ABCDEF");
}

// ---------------------------------------------------------------------------------------------
// Text and file prints.

TEST_F(PrinterTest, TextFilePathsAndExtensions)
{
    loadPrinter();
    // An existing file is printed with Pelmo_iImprimirArquivo. Only the upper-case extensions
    // .TXT, .LOG and .XML are lowered; mixed case, longer extensions, an earlier dot and no
    // extension stay as given. The log records the path as given, then the name sent.
    struct Case {
        const char* file;      // created in the work folder
        const char* expected;  // what the library gets
    };
    const std::vector<Case> cases = {
        {"A.TXT", "A.txt"}, {"B.LOG", "B.log"}, {"C.XML", "C.xml"},
        {"D.Txt", "D.Txt"}, {"E.TXT.bak", "E.TXT.bak"}, {"F.TXTX", "F.TXTX"}, {"G", "G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = work + "\\" + c.file;
        std::string expected = work + "\\" + c.expected;
        ASSERT_TRUE(writeFile(path, "linha\r\n"));
        removeFile(kJournal);
        EXPECT_EQ(call(L"ImprimeTexto_Pelmo", {path}), "OK");
        EXPECT_EQ(journal(), "Pelmo_iImprimirArquivo(\"" + expected + "\")\n");
        EXPECT_EQ(records(), "<T> == ImprimeTexto_Pelmo - Path - Arg1 = " + path + "\r\n" +
                                 "<T> == ************** ImprimeTexto_Pelmo (" + expected + ")\r\n" + blanks(35) +
                                 "retorno=OK\r\n ");
        // Each file is removed so the next case finds only its own.
        removeFile(path);
    }

    // A file that does not exist is printed as a text; so is an existing name followed by a line end.
    removeFile(kJournal);
    std::string missing = work + "\\missing.TXT";
    EXPECT_EQ(call(L"ImprimeTexto_Pelmo", {missing}), "OK");
    ASSERT_TRUE(writeFile(work + "\\H.TXT", "x"));
    std::string withLineEnd = work + "\\H.TXT\n";
    // Only the second call meets -8; the first went through with the default answer.
    answer("Pelmo_iImprimirTexto", -8);
    EXPECT_EQ(call(L"ImprimeTexto_Pelmo", {withLineEnd}), "ERRO arquivo de imagem");
    // Both texts go to Pelmo_iImprimirTexto with their byte counts, the second including its LF.
    EXPECT_EQ(journal(), "Pelmo_iImprimirTexto(\"" + missing + "\", " + std::to_string(missing.size()) + ")\n" +
                             "Pelmo_iImprimirTexto(\"" + withLineEnd + "\", " + std::to_string(withLineEnd.size()) +
                             ")\n");
    removeFile(work + "\\H.TXT");
}

TEST_F(PrinterTest, XmlFromTextWithOptions)
{
    // These two texts become the fifth and sixth arguments of every later XML text print.
    ASSERT_EQ(call(L"Inicia_Printer_Pelmo", {"123456789", "Loja Centro"}), "OK");
    removeFile(kJournal);
    EXPECT_EQ(call(L"GeraResumoXML_Pelmo"), "OK");
    EXPECT_EQ(records(), "<T> == ************** GeraResumoXML_Pelmo ()\r\n");
    EXPECT_EQ(call(L"ViaApenasLojaXML_Pelmo"), "OK");
    // This record has two blanks before the method name, unlike the others.
    EXPECT_EQ(records(), "<T> == **************  ViaApenasLojaXML_Pelmo ()\r\n");
    EXPECT_EQ(call(L"ViaLojaConsumidorXML_Pelmo"), "OK");
    EXPECT_EQ(records(), "<T> == ************** ViaLojaConsumidorXML_Pelmo ()\r\n");
    EXPECT_EQ(call(L"ImprimeEnderecoConsumidorXML_Pelmo"), "OK");
    EXPECT_EQ(records(), "<T> == ************** ImprimeEnderecoConsumidorXML_Pelmo ()\r\n");

    const std::string xml = "<CFe><infCFe>S\xE3o</infCFe></CFe>";
    answer("Pelmo_iImprimirXMLString", -99);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {xml}), "ERRO TIMEOUT");
    EXPECT_EQ(records(), "<T> == ************** ImprimeXML_Pelmo (Arg1=" + xml + ") \r\n" + blanks(33) +
                             "retorno= ERRO TIMEOUT\r\n");

    // The options served that receipt only, though it failed; the init texts stay.
    answer("Pelmo_iImprimirXMLString", 1);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {xml}), "OK");
    // The first print carries the options: 1, 2 and 1 in the fourth, seventh and eighth places.
    // The second, after a failed print, carries none, while the init texts stay.
    EXPECT_EQ(journal(), "Pelmo_iImprimirXMLString(\"" + xml + "\", 0, 0, 1, \"123456789\", \"Loja Centro\", 2, 1)\n" +
                             "Pelmo_iImprimirXMLString(\"" + xml + "\", 0, 0, 0, \"123456789\", \"Loja Centro\", 0, 0)\n");

    // Inicia_Printer_Pelmo clears the options and replaces the texts; an empty text goes as null.
    EXPECT_EQ(call(L"GeraResumoXML_Pelmo"), "OK");
    EXPECT_EQ(call(L"ValorPagoXML_Pelmo", {"100"}), "OK");
    // On a loaded library Inicia_Printer_Pelmo writes no records. It drops the summary option and
    // the amount set just before, so the next print is a plain XML string with zeros.
    EXPECT_EQ(call(L"Inicia_Printer_Pelmo", {"", "B"}), "OK");
    EXPECT_EQ(records(), "");
    removeFile(kJournal);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {xml}), "OK");
    EXPECT_EQ(journal(), "Pelmo_iImprimirXMLString(\"" + xml + "\", 0, 0, 0, NULL, \"B\", 0, 0)\n");

    HRESULT hr = S_OK;
    // Ten bytes are refused for Arg1, where nine fit. The refused call leaves the texts set
    // before, NULL and "B".
    call(L"Inicia_Printer_Pelmo", {"1234567890", "C"}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == Inicia_Printer_Pelmo - erro convers\xE3o UnicodeToAnsi Arg1\r\n");
    removeFile(kJournal);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {xml}), "OK");
    EXPECT_EQ(journal(), "Pelmo_iImprimirXMLString(\"" + xml + "\", 0, 0, 0, NULL, \"B\", 0, 0)\n");
}

TEST_F(PrinterTest, XmlFromFile)
{
    loadPrinter();
    std::string path = work + "\\R.XML";
    ASSERT_TRUE(writeFile(path, "<CFe/>"));
    EXPECT_EQ(call(L"ViaApenasLojaXML_Pelmo"), "OK");
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {path}), "OK");
    // The library gets the path as written; the call line shows the lower-case extension.
    EXPECT_EQ(journal(), "Pelmo_iImprimirXML_NFCe(\"" + path + "\", 0, 0, 0, NULL, NULL, 1, 0, NULL)\n");
    EXPECT_EQ(records(), "<T> == ImprimeXML_Pelmo - Path - Arg1 = " + path + "\r\n" +
                             "<T> == ************** ImprimeXML_Pelmo (Arg1=" + work + "\\R.xml) \r\n" + blanks(33) +
                             "retorno= OK\r\n");

    // With an amount paid a file still goes as itself, with the amount.
    removeFile(kJournal);
    // With an amount the file still goes by its own path, with "25.90" last. The earlier print
    // used up the copy option, so the seventh argument is back to 0.
    EXPECT_EQ(call(L"ValorPagoXML_Pelmo", {"2590"}), "OK");
    answer("Pelmo_iImprimirXML_NFCe", -8);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {path}), "ERRO arquivo de imagem");
    EXPECT_EQ(journal(), "Pelmo_iImprimirXML_NFCe(\"" + path + "\", 0, 0, 0, NULL, NULL, 0, 0, \"25.90\")\n");
    // A file print leaves the temporary receipt file unwritten.
    EXPECT_EQ(readFile(work + "\\cupom-temp-varmo-ravelink.xml"), "");
    removeFile(path);
}

TEST_F(PrinterTest, XmlTextWithAmountPaidGoesThroughTemporaryFile)
{
    loadPrinter();
    const std::string xml = "<CFe>\r\n<total>10,50 \xE0 vista</total>\r\n</CFe>";
    const std::string temporary = work + "\\cupom-temp-varmo-ravelink.xml";
    // The file holds 200 bytes first, so reading back exactly the XML shows it was overwritten and
    // cut to the new length.
    ASSERT_TRUE(writeFile(temporary, std::string(200, 'z')));

    EXPECT_EQ(call(L"ValorPagoXML_Pelmo", {"1050"}), "OK");
    EXPECT_EQ(records(), "<T> == ************** ValorPagoXML_Pelmo (Arg1=1050 --> 10.50)\r\n");
    answer("Pelmo_iImprimirXML_NFCe", 0);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {xml}), "ERRO DE COMUNICACAO");
    // The temporary file goes by its relative name, resolved in the current work folder, and the
    // amount comes last as "10.50".
    EXPECT_EQ(journal(),
              "Pelmo_iImprimirXML_NFCe(\"cupom-temp-varmo-ravelink.xml\", 0, 0, 0, NULL, NULL, 0, 0, \"10.50\")\n");
    EXPECT_EQ(readFile(temporary), xml);  // overwritten, binary, no terminator
    EXPECT_EQ(records(), "<T> == ************** ImprimeXML_Pelmo (Arg1=" + xml + ") \r\n" + blanks(33) +
                             "retorno= ERRO DE COMUNICACAO\r\n");

    // The amount went with that receipt, whatever the library answered.
    removeFile(kJournal);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {"<b/>"}), "OK");
    // The next print has no amount, so it goes as a plain XML string and leaves the temporary file
    // as the last receipt wrote it.
    EXPECT_EQ(journal(), "Pelmo_iImprimirXMLString(\"<b/>\", 0, 0, 0, NULL, NULL, 0, 0)\n");
    EXPECT_EQ(readFile(temporary), xml);
}

TEST_F(PrinterTest, TemporaryFileThatCannotBeCreatedPrintsTheText)
{
    loadPrinter();
    // A folder of that name keeps the file from being created.
    const std::string temporary = work + "\\cupom-temp-varmo-ravelink.xml";
    ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr));
    EXPECT_EQ(call(L"ValorPagoXML_Pelmo", {"990"}), "OK");
    // The print falls back to the XML text without the amount, and the log records the failed
    // creation first.
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {"<c/>"}), "OK");
    EXPECT_EQ(journal(), "Pelmo_iImprimirXMLString(\"<c/>\", 0, 0, 0, NULL, NULL, 0, 0)\n");
    EXPECT_EQ(records(), "<T> == ERRO NA CRIA\xC7\xC3O DO ARQUIVO TEMPORARIO\r\n<T> == ************** ImprimeXML_Pelmo "
                         "(Arg1=<c/>) \r\n" +
                             blanks(33) + "retorno= OK\r\n");
    RemoveDirectoryA(temporary.c_str());
}

TEST_F(PrinterTest, AmountPaidDigits)
{
    loadPrinter();
    // Only digits are kept, and the last two follow a point: "R$ 1.234,50" gives 1234.50, "12"
    // gives .12 and "5" gives .05. Leading zeros stay unless every digit is 0. No digits means no
    // amount, and the print is then a plain XML string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1234", "12.34"},      {"R$ 1.234,50", "1234.50"}, {"12", ".12"},   {"0012", "00.12"},
        {"5", ".05"},           {"0", ""},                  {"abc", ""},     {"000", ""},
        {"", ""},               {"123456789012345678", "1234567890123456.78"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("ValorPagoXML_Pelmo(" + c.first + ")");
        EXPECT_EQ(call(L"ValorPagoXML_Pelmo", {c.first}), "OK");
        // The call line shows at most 18 characters of the amount. The 19-character result of the
        // 18-digit case loses its last digit there but reaches the library whole.
        std::string shown = c.second.substr(0, 18);
        EXPECT_EQ(records(), "<T> == ************** ValorPagoXML_Pelmo (Arg1=" + c.first + " --> " + shown + ")\r\n");
        removeFile(kJournal);
        // Each print uses up the amount, so every case starts without one.
        EXPECT_EQ(call(L"ImprimeXML_Pelmo", {"<d/>"}), "OK");
        if (c.second.empty()) {
            EXPECT_EQ(journal(), "Pelmo_iImprimirXMLString(\"<d/>\", 0, 0, 0, NULL, NULL, 0, 0)\n");
        } else {
            EXPECT_EQ(journal(), "Pelmo_iImprimirXML_NFCe(\"cupom-temp-varmo-ravelink.xml\", 0, 0, 0, NULL, NULL, 0, "
                                 "0, \"" + c.second + "\")\n");
        }
    }

    // 19 characters do not fit: E_FAIL, and the amount set before stays.
    EXPECT_EQ(call(L"ValorPagoXML_Pelmo", {"777"}), "OK");
    HRESULT hr = S_OK;
    // 19 digits need 20 bytes with the terminator; 18 fit.
    call(L"ValorPagoXML_Pelmo", {std::string(19, '9')}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == ValorPagoXML_Pelmo - erro convers\xE3o UnicodeToAnsi Arg1\r\n");
    removeFile(kJournal);
    EXPECT_EQ(call(L"ImprimeXML_Pelmo", {"<d/>"}), "OK");
    EXPECT_EQ(journal(),
              "Pelmo_iImprimirXML_NFCe(\"cupom-temp-varmo-ravelink.xml\", 0, 0, 0, NULL, NULL, 0, 0, \"7.77\")\n");
}

// ---------------------------------------------------------------------------------------------
// The converter settings file.

TEST_F(PrinterTest, SectionAndKeyRules)
{
    const std::string ini = work + "\\CONVERSOR.INI";
    struct Case {
        const char* arg1;
        const char* section;
        const char* key;
    };
    // Text before "[" is ignored, and empty brackets mean the section Pelmo. "[ ]" trims to an
    // empty section name, and blanks around the key are trimmed. The call line shows only the key.
    const std::vector<Case> cases = {
        {"[Pelmo]ALTURA_CABECALHO", "Pelmo", "ALTURA_CABECALHO"},
        {"CHAVE1", "Pelmo", "CHAVE1"},
        {"[Outra] CHAVE2 ", "Outra", "CHAVE2"},
        {"x[S]K3", "S", "K3"},
        {"[]K5", "Pelmo", "K5"},
        {"[ ]K6", "", "K6"},
        {"  K7  ", "Pelmo", "K7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg1);
        EXPECT_EQ(call(L"WriteChavesConversorINI_Pelmo", {c.arg1, std::string("v-") + c.key}), "OK");
        EXPECT_EQ(records(), std::string("<T> == ************** WriteChavesConversorINI_Pelmo (Arg1=") + c.key +
                                 ", Arg2=v-" + c.key + ")\r\n ");
        EXPECT_EQ(profile(c.section, c.key, ini), std::string("v-") + c.key);
        EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {c.arg1}), std::string("v-") + c.key);
        EXPECT_EQ(records(), std::string("<T> == ************** GetChavesConversorINI_Pelmo (Arg1=") + c.key +
                                 ")\r\n" + blanks(20) + "retorno = v-" + c.key + "\r\n");
    }

    // Writing again moves the key to the end of its section.
    EXPECT_EQ(call(L"WriteChavesConversorINI_Pelmo", {"CHAVE1", "de novo"}), "OK");
    std::string content = readFile(ini);
    EXPECT_LT(content.find("ALTURA_CABECALHO="), content.find("CHAVE1=de novo")) << content;
    EXPECT_LT(content.find("K7="), content.find("CHAVE1=de novo")) << content;

    // A missing key, or a missing section, reads as the empty text.
    EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {"NAO_EXISTE"}), "");
    EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {"[Nada]K"}), "");

    HRESULT hr = S_OK;
    // A key of 128 bytes or a value of 2048 fails the conversion, and the log names the argument.
    call(L"WriteChavesConversorINI_Pelmo", {std::string(128, 'k'), "v"}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == WriteChavesConversorINI_Pelmo - erro convers\xE3o UnicodeToAnsi Arg1\r\n");
    call(L"WriteChavesConversorINI_Pelmo", {"K", std::string(2048, 'v')}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == WriteChavesConversorINI_Pelmo - erro convers\xE3o UnicodeToAnsi Arg2\r\n");
    call(L"GetChavesConversorINI_Pelmo", {std::string(128, 'k')}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == GetChavesConversorINI_Pelmo - erro convers\xE3o UnicodeToAnsi Arg1\r\n");
}

TEST_F(PrinterTest, SettingsFileCurrentFolderOrBesideLibrary)
{
    const std::string here = work + "\\CONVERSOR.INI";
    const std::string beside = bin + "\\CONVERSOR.INI";

    // Neither: the first write creates it in the current folder.
    EXPECT_EQ(call(L"WriteChavesConversorINI_Pelmo", {"A", "1"}), "OK");
    EXPECT_EQ(profile("Pelmo", "A", here), "1");
    EXPECT_EQ(readFile(beside), "");

    // Only beside the library: both methods use that one.
    removeFile(here);
    ASSERT_TRUE(writeFile(beside, "[Pelmo]\r\nB=ao lado\r\n"));
    EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {"B"}), "ao lado");
    EXPECT_EQ(call(L"WriteChavesConversorINI_Pelmo", {"C", "2"}), "OK");
    EXPECT_EQ(profile("Pelmo", "C", beside), "2");
    EXPECT_EQ(readFile(here), "");

    // One in the current folder wins from the next call on.
    ASSERT_TRUE(writeFile(here, "[Pelmo]\r\nB=aqui\r\n"));
    EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {"B"}), "aqui");
}

// Builds the 54 bytes of a bitmap's file and info headers. All are zero except "BM" and the
// height, stored little-endian at offset 22; a negative height goes in as two's complement through
// the uint32_t cast.
std::string bmpHeader(int32_t height)
{
    std::string header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    for (int i = 0; i < 4; ++i) header[22 + i] = static_cast<char>((static_cast<uint32_t>(height) >> (8 * i)) & 0xFF);
    return header;
}

TEST_F(PrinterTest, HeaderHeights)
{
    const std::string ini = work + "\\CONVERSOR.INI";
    const std::string logo = work + "\\logo.bmp";
    struct Case {
        const char* name;
        std::string arg1;
        std::string bmp;  // logo file content; "-" for no logo argument, "" for a missing file
        std::string text;
        int height;
        const char* stored = nullptr;  // the text as "CABECALHO" holds it, when it is not the text as given
    };
    // The height comes from Arg1 when it is given, read the way atoi reads it. Otherwise the
    // text's <l> marks and line ends, and the logo's bitmap height, decide it; the cases fix the
    // counts. A missing logo, or one shorter than its 54-byte header, counts as 5.
    const std::vector<Case> cases = {
        {"height given", "3", "-", "ab<l>cd", 3},
        {"height given as atoi reads it", " -2x", "-", "", -2},
        {"text with <l>", "", "-", "ab<l>cd<l>ef", 2},
        // Line ends are stored as line marks; the height counts the text as given.
        {"text with LFs", "", "-", "ab\ncd\n", 2, "ab<l>cd<l>"},
        {"text with CR LFs", "", "-", "ab\r\ncd\r\n", 2, "ab<l>cd<l>"},
        {"lone CR", "", "-", "ab\rcd", 0, "ab<l>cd"},
        {"LF before the last <l> not counted", "", "-", "ab\n<l>cd\nef", 2, "ab<l><l>cd<l>ef"},
        {"logo of 48, text with an LF", "", bmpHeader(48), "a\nb", 2, "a<l>b"},
        {"logo of 100", "", bmpHeader(100), "", 4},
        {"logo of 114", "", bmpHeader(114), "", 5},
        {"logo of 10", "", bmpHeader(10), "", 5},
        {"missing logo", "", "", "", 5},
        {"short logo", "", bmpHeader(100).substr(0, 53), "", 5},
        {"top-down logo", "", bmpHeader(-100), "a<l>b<l>c", 2},
        {"logo of 48, three lines", "", bmpHeader(48), "<l>a<l>b<l>c", 3},
        {"logo of 48, one line", "", bmpHeader(48), "a<l>b", 2},
        {"nothing", "", "-", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeFile(logo);
        // The logo file is written only for real bitmap content. An empty bmp leaves it missing,
        // and "-" sends no logo at all.
        if (c.bmp != "-" && !c.bmp.empty()) {
            ASSERT_TRUE(writeFile(logo, c.bmp));
        }
        std::string arg2 = c.bmp == "-" ? "" : logo;
        EXPECT_EQ(call(L"ConfigCabec_Pelmo", {c.arg1, arg2, c.text}), "OK");
        EXPECT_EQ(profile("Pelmo", "ALTURA_CABECALHO", ini), std::to_string(c.height));
        const std::string stored = c.stored ? c.stored : c.text;
        // CABECALHO is checked only when a logo or a text was given. With neither, the key keeps
        // its earlier value, as HeaderChangeUnloadsTheLibrary shows.
        if (!arg2.empty()) {
            EXPECT_EQ(profile("Pelmo", "CABECALHO", ini), "<logo>" + logo + "</logo>" + stored);
        } else if (!c.text.empty()) {
            EXPECT_EQ(profile("Pelmo", "CABECALHO", ini), stored);
        }
        // The call line shows the first argument and the text as given, not as stored.
        EXPECT_EQ(records(), "<T> == ************** ConfigCabec_Pelmo (Arg1=" + c.arg1 + ", Arg2=" + arg2 +
                                 ",Arg3=" + c.text + ") \r\n");
    }
    removeFile(logo);
}

// A line end in a value would end its line in the file: the rest would become a line of its own, or a
// key of its own. The header stores its line ends as line marks; a key written with one is refused.
TEST_F(PrinterTest, LineEndsNeverSplitTheSettingsFile)
{
    const std::string ini = work + "\\CONVERSOR.INI";
    // With an empty first argument the height is counted: "ab\ncd\n" stores height 2, its two LFs
    // become <l>, and the file keeps three well-formed lines.
    EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"", "", "ab\ncd\n"}), "OK");
    EXPECT_EQ(readFile(ini), "[Pelmo]\r\nALTURA_CABECALHO=2\r\nCABECALHO=ab<l>cd<l>\r\n");

    // Line ends in the logo path are marked too: nothing of it can start a key.
    EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"", "x.bmp\r\nALTURA_CABECALHO=9", "t"}), "OK");
    // The unreadable logo gives height 5. The CR LF inside the path became a mark, so
    // "ALTURA_CABECALHO=9" stays inside CABECALHO and does not start a key.
    EXPECT_EQ(readFile(ini), "[Pelmo]\r\nALTURA_CABECALHO=5\r\nCABECALHO=<logo>x.bmp<l>ALTURA_CABECALHO=9</logo>t\r\n");

    const std::string before = "[Pelmo]\r\nK=velho\r\n[Outra]\r\nCHAVE=velho\r\n";
    // A known file, so that any write, even a partial one, shows as a difference.
    ASSERT_TRUE(writeFile(ini, before));
    const struct {
        const char* arg1;
        const char* arg2;
        int refused;  // the argument named in the call log
    } cases[] = {
        {"[Outra] CHAVE ", "v1\r\nX=evil", 2},
        {"K", "v1\nX=evil", 2},
        {"K", "v1\r", 2},
        {"K\n", "v", 1},
        {"[Outra]\r\nX=evil\r\n[Pelmo]K", "v", 1},
        {"x\n[Outra]CHAVE", "v", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg1);
        HRESULT hr = S_OK;
        call(L"WriteChavesConversorINI_Pelmo", {c.arg1, c.arg2}, &hr);
        // A line end in the key or the value, a CR alone included, is refused with E_INVALIDARG
        // before the file is touched. The log names the argument that held it.
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(records(), "<T> == WriteChavesConversorINI_Pelmo - Arg" + std::to_string(c.refused) +
                                 " com quebra de linha (CR ou LF): nada gravado\r\n");
        EXPECT_EQ(readFile(ini), before) << "the file was changed";
    }
    // The key named by the refused calls still reads its old value.
    EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {"[Outra] CHAVE "}), "velho");
}

// A section or key that the file would read back as something else is refused, and nothing is
// written; values are stored as given.
TEST_F(PrinterTest, NamesTheSettingsFileCannotHoldAreRefused)
{
    const std::string ini = work + "\\CONVERSOR.INI";
    const std::string before = "[Pelmo]\r\nK=velho\r\n[S]\r\nK=velho\r\n";
    ASSERT_TRUE(writeFile(ini, before));
    // The three refusal messages are declared first, so the table below can hold references to
    // them.
    const std::string section = "com '[' ou ']' no nome da se\xE7\xE3o";
    const std::string key = "com '=', '[' ou ']' na chave";
    const std::string comment = "com chave iniciada por ';'";
    const struct {
        const char* arg1;
        const std::string& refusal;
    } cases[] = {
        {"[[S]K", section},       // section "[S"
        {"[ [S ]K", section},
        {"[S][X]K", key},         // key "[X]K" would be read as a section of its own
        {"[S]a=b", key},          // would read back as the key "a"
        {"=K", key},
        {"[S]K]", key},
        {"K]x[S", key},           // no section: the whole text is the key
        {"[S]K[", key},
        {"[S];K", comment},
        {"[S]  ;K", comment},     // trimmed first
        {";K", comment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg1);
        HRESULT hr = S_OK;
        call(L"WriteChavesConversorINI_Pelmo", {c.arg1, "novo"}, &hr);
        // Each refusal is E_INVALIDARG and leaves the file exactly as written above.
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(records(), "<T> == WriteChavesConversorINI_Pelmo - Arg1 " + c.refusal + ": nada gravado\r\n");
        EXPECT_EQ(readFile(ini), before) << "the file was changed";
    }

    // Brackets, '=' and ';' in a value, and ';' inside a key, are stored as given and read back.
    EXPECT_EQ(call(L"WriteChavesConversorINI_Pelmo", {"[S]K;2", "a=b[X];c"}), "OK");
    // [S] is the last section, so the new key K;2 lands at the end of the file. The value goes in
    // with its '=', brackets and ';' untouched.
    EXPECT_EQ(readFile(ini), before + "K;2=a=b[X];c\r\n");
    EXPECT_EQ(call(L"GetChavesConversorINI_Pelmo", {"[S]K;2"}), "a=b[X];c");
}

// Runs a call that must return: a call that blocks ends the test program with a failure.
class ReturnsWithin {
public:
    // The event is manual-reset and starts unsignaled. done_ exists before the watcher thread
    // starts, because the members are initialized in declaration order and the thread is only
    // created in the body.
    explicit ReturnsWithin(const std::string& what) : what_(what), done_(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        thread_ = CreateThread(nullptr, 0, &watch, this, 0, nullptr);
    }
    // Signals the event so the watcher returns at once, then waits for that thread before closing
    // both handles it used.
    ~ReturnsWithin()
    {
        SetEvent(done_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(done_);
    }

private:
    // Waits up to 20000 ms for the destructor's signal. On timeout it prints the call's name and
    // ends the whole process with exit code 1, so a call that blocks fails the run instead of
    // stalling it.
    static DWORD WINAPI watch(void* self)
    {
        auto* w = static_cast<ReturnsWithin*>(self);
        if (WaitForSingleObject(w->done_, 20000) == WAIT_TIMEOUT) {
            fprintf(stderr, "FAILED: %s did not return within 20 s\n", w->what_.c_str());
            fflush(stderr);
            // TerminateProcess runs no destructors and no test reporting, which is why the message
            // is flushed first.
            TerminateProcess(GetCurrentProcess(), 1);
        }
        return 0;
    }
    // Names the watched call in the timeout message.
    std::string what_;
    HANDLE done_;
    HANDLE thread_;
};

// Only an ordinary disk file is read for the logo's height: a device (whose read would wait for data
// that never comes) or a folder counts as a logo that cannot be read, 5 lines, and its name is stored.
TEST_F(PrinterTest, LogoThatIsNoOrdinaryFile)
{
    const std::string ini = work + "\\CONVERSOR.INI";
    // COM1 and AUX name devices, c:\x\com1.bmp has a device name as its base name, and work is a
    // folder.
    for (const std::string& logo : {std::string("COM1"), std::string("AUX"), std::string("c:\\x\\com1.bmp"), work}) {
        SCOPED_TRACE(logo);
        {
            // The inner block ends the watchdog right after the call, so only the call itself is
            // timed.
            ReturnsWithin watchdog("ConfigCabec_Pelmo with the logo " + logo);
            EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"", logo, "cabecalho"}), "OK");
        }
        // All four count as a logo that cannot be read: height 5, and the name is stored as given.
        EXPECT_EQ(profile("Pelmo", "ALTURA_CABECALHO", ini), "5");
        EXPECT_EQ(profile("Pelmo", "CABECALHO", ini), "<logo>" + logo + "</logo>cabecalho");
    }
}

TEST_F(PrinterTest, HeaderChangeUnloadsTheLibrary)
{
    const std::string ini = work + "\\CONVERSOR.INI";
    loadPrinter();

    // A header text unloads the library: the next call loads and probes it again.
    EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"3", "", "ab<l>cd"}), "OK");
    EXPECT_EQ(profile("Pelmo", "CABECALHO", ini), "ab<l>cd");
    EXPECT_EQ(call(L"ImprimeCheque_Pelmo", {"1", "2", "3", "4", "5", "6"}), "OK");
    EXPECT_EQ(journal(),
              "Pelmo_eBuscarPortaVelocidade()\n"
              "Pelmo_iImprimirTexto(\"<sn>1</sn>\", 10)\n"
              "Pelmo_iImprimeCheque(\"1\", \"2\", \"3\", \"4\", \"5\", \"6\")\n");

    // No header text and no logo: "CABECALHO" stays and the library stays loaded.
    removeFile(kJournal);
    // With no text and no logo only the height is written (0), CABECALHO keeps its value and the
    // library stays loaded, so the next call goes straight to it.
    EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"", "", ""}), "OK");
    EXPECT_EQ(profile("Pelmo", "ALTURA_CABECALHO", ini), "0");
    EXPECT_EQ(profile("Pelmo", "CABECALHO", ini), "ab<l>cd");
    EXPECT_EQ(call(L"AcionaGaveta_Pelmo"), "OK");
    EXPECT_EQ(journal(), "Pelmo_iAcionarGaveta()\n");

    // A logo alone unloads it too; the keys are rewritten at the end of the section.
    const std::string logo = work + "\\logo.bmp";
    ASSERT_TRUE(writeFile(logo, bmpHeader(72)));
    // The header keys stand before OUTRA, to show they are removed and written again after it.
    ASSERT_TRUE(writeFile(ini, "[Pelmo]\r\nALTURA_CABECALHO=9\r\nCABECALHO=velho\r\nOUTRA=1\r\n"));
    removeFile(kJournal);
    EXPECT_EQ(call(L"ConfigCabec_Pelmo", {"", logo, ""}), "OK");
    std::string content = readFile(ini);
    // The 72-high logo alone gives height 3, and both keys now follow OUTRA.
    EXPECT_LT(content.find("OUTRA=1"), content.find("ALTURA_CABECALHO=3")) << content;
    EXPECT_LT(content.find("OUTRA=1"), content.find("CABECALHO=<logo>")) << content;
    // The logo alone also unloaded the library, so this call loads and probes it first.
    EXPECT_EQ(call(L"StatusGuilhotina_Pelmo"), "1");
    EXPECT_EQ(journal(),
              "Pelmo_eBuscarPortaVelocidade()\n"
              "Pelmo_iImprimirTexto(\"<sn>1</sn>\", 10)\n"
              "Pelmo_rStatusGuilhotina()\n");
    removeFile(logo);

    HRESULT hr = S_OK;
    // 260 bytes do not fit the path buffer, where 259 do, so the call fails on Arg2 and the height
    // written before stays 3.
    call(L"ConfigCabec_Pelmo", {"", std::string(260, 'L'), "x"}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(records(), "<T> == ConfigCabec_Pelmo - erro convers\xE3o UnicodeToAnsi Arg2\r\n");
    EXPECT_EQ(profile("Pelmo", "ALTURA_CABECALHO", ini), "3");
}

}  // namespace
