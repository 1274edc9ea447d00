// The link keeper: answers whether the SAT answers right now and logs when the link comes and goes.
#pragma once

#include <cstdint>
#include <string>

#include "icmp_pinger.h"

class Manterconexao {
public:
    // Builds the probe for the SAT's address and performs a first check.
    explicit Manterconexao(std::string satAddress);

    bool verificarConexao();
    int LogarErro(std::string message);
    int enableDevicesById(const char* pattern);
    int disableDevicesById(const char* pattern);
    void pause();

private:
    std::int32_t pauseSeconds;
    bool lastState;
    IcmpPinger probe;
};
