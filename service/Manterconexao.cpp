/*
 * Watches the link to the SAT: the constructor builds a probe from the address text and checks
 * once, and verificarConexao pings up to twice, logging only when the answer differs from
 * lastState. Other methods log, forward device switching to global functions, or sleep
 * pauseSeconds seconds.
 */
#include "Manterconexao.h"

#include <iostream>

#include "dailylog.h"
#include "devices.h"

namespace {
// An empty address gives 0 rather than going through inet_addr.
std::uint32_t addressOf(const std::string& text) { return text.empty() ? 0 : inet_addr(text.c_str()); }
}  // namespace

Manterconexao::Manterconexao(std::string satAddress)
    : pauseSeconds(1), lastState(false), probe(addressOf(satAddress))
{
    writeLog(Info, "Manterconexao::Manterconexao", 14, "Iniciando opera\xE7\xE3o.");
    std::cout << "Iniciando opera\xE7\xE3o." << std::endl;
    lastState = false;
    pauseSeconds = 1;
    // With lastState false, this first check logs a connection only when the SAT answers.
    verificarConexao();
}

bool Manterconexao::verificarConexao()
{
    bool ok = probe.ping();
    if (!ok)
        ok = probe.ping();
    if (ok != lastState) {
        if (ok)
            writeLog(Info, "Manterconexao::verificarConexao", 29, "SAT Conectou.");
        else
            writeLog(Info, "Manterconexao::verificarConexao", 32, "Perda de comunica\xE7\xE3o com o SAT.");
    }
    lastState = ok;
    return ok;
}

int Manterconexao::LogarErro(std::string message)
{
    writeLog(Info, "Manterconexao::LogarErro", 54, message);
    return 0;
}

int Manterconexao::enableDevicesById(const char* pattern) { return ::enableDevicesById(pattern); }

int Manterconexao::disableDevicesById(const char* pattern) { return ::disableDevicesById(pattern); }

void Manterconexao::pause() { Sleep(static_cast<DWORD>(pauseSeconds) * 1000); }
