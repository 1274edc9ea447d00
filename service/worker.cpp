// The supervision loop: keeps the SAT's link up by cycling its USB network device and,
// after repeated failures, setting the computer-side adapter's address.
#include <windows.h>
#include <setupapi.h>

#include <climits>
#include <exception>
#include <string>

#include "Manterconexao.h"
#include "adapter.h"
#include "devices.h"
#include "eventlog.h"
#include "registry_key.h"
#include "service_frame.h"
#include "settings.h"

namespace {
// A result text of the program's string table (the empty text when it is missing).
std::wstring resultText(UINT id)
{
    // LoadStringW returns how many characters it copied, or 0 when the id has no entry, so a
    // missing text gives an empty string rather than the zero-filled buffer; a text longer than
    // the 80-character buffer comes back cut short.
    wchar_t buffer[80] = {};
    int n = LoadStringW(GetModuleHandleW(nullptr), id, buffer, 80);
    return std::wstring(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Any state other than DICS_ENABLE takes the three disable texts, and the success, reboot and
// failure texts go to changeDeviceStateById together with the device id pattern.
void changeDevices(DWORD state, const std::string& pattern)
{
    const bool enable = state == DICS_ENABLE;
    std::wstring success = resultText(enable ? IDS_ENABLED : IDS_DISABLED);
    std::wstring reboot = resultText(enable ? IDS_ENABLED_ON_REBOOT : IDS_DISABLED_ON_REBOOT);
    std::wstring failure = resultText(enable ? IDS_ENABLE_FAILED : IDS_DISABLE_FAILED);
    changeDeviceStateById(success.c_str(), reboot.c_str(), failure.c_str(), state, pattern.c_str());
}

void pause(int ms) { Sleep(static_cast<DWORD>(ms)); }

// Every setting missing from the key is written with its default first, so each getString below
// finds a value; the numbers are read once here, so changing them in the registry only takes
// effect after the service restarts.
void runLoop(RegistryKey& key)
{
    for (const Setting& setting : kSettings) {
        if (!key.hasValue(setting.name))
            key.setString(setting.name, setting.defaultText);
    }

    const int sleepTimeMs = effectiveSleepTime(parseSettingNumber(key.getString("sleep_time")));
    const int maxLoopsBeforeCheck = parseSettingNumber(key.getString("max_loops_before_check"));
    const int maxFailedTries = parseSettingNumber(key.getString("max_failed_tries"));

    // Starting the counter at the limit lets the very first disconnected pass cycle the device
    // without waiting.
    int loopsSinceReset = maxLoopsBeforeCheck;
    int failedTries = 0;

    Manterconexao keeper(key.getString("sat_ip"));
    // Starting as connected means the recovery warning is only written after a failed check has
    // been seen.
    bool connected = true;

    // The stop event is polled with a zero timeout, so a stop is only noticed between passes; a
    // pass that is running, with its pauses, finishes first.
    while (WaitForSingleObject(g_ServiceStopEvent, 0) != WAIT_OBJECT_0) {
        try {
            if (keeper.verificarConexao()) {
                failedTries = 0;
                if (!connected) {
                    reportWarning("Recuperado a conexao do SAT!");
                    connected = true;
                }
            } else {
                connected = false;
            }

            // Example with maxLoopsBeforeCheck 3: a failed cycle sets the counter to 0, the
            // end-of-pass step raises it to 1, 2 and then 3, and the third pass after the failed
            // cycle is the next one allowed to cycle the device again.
            if (loopsSinceReset >= maxLoopsBeforeCheck && !connected) {
                reportWarning("SAT desconectado, derrubando interface");
                changeDevices(DICS_DISABLE, key.getString("sat_interface_id"));
                // The pauses give the device time to go down and come back up before the recheck;
                // each one also delays any stop.
                pause(sleepTimeMs);
                reportWarning("levantando interface agora");
                changeDevices(DICS_ENABLE, key.getString("sat_interface_id"));
                pause(sleepTimeMs);
                // A successful recheck leaves connected false and the counters untouched until the
                // check at the start of the next pass.
                if (!keeper.verificarConexao()) {
                    // The count in the message is the value before it is raised.
                    reportWarning("Continuou sem conexao, adicionando 1 a failedTries que e " +
                                  std::to_string(failedTries));
                    failedTries += 1;
                    loopsSinceReset = 0;
                }
            }

            // Clearing failedTries means another maxFailedTries failed cycles must pass before the
            // address is set again; with a limit of 0 or less, every disconnected pass sets it.
            if (failedTries >= maxFailedTries && !connected) {
                reportWarning("failedTries maior que 5, setando ip do SAT!");
                failedTries = 0;
                std::string adapterText = key.getString("sat_interface");
                std::string mask = key.getString("mask");
                std::string address = key.getString("ac_ip");
                keelwatch::setInterfaceAddress(address, mask, adapterText);
            }
        } catch (const std::exception& e) {
            reportError(std::string("While EXCEPTION: ") + e.what());
        }

        // The counter stops at maxLoopsBeforeCheck + 1 (4 when the limit is 3), which still
        // satisfies the >= test; the INT_MAX check keeps it from overflowing when the limit itself
        // is INT_MAX.
        if (loopsSinceReset <= maxLoopsBeforeCheck && loopsSinceReset < INT_MAX)
            loopsSinceReset += 1;
        pause(sleepTimeMs);
    }
}
}  // namespace

// Exceptions thrown while opening the key, writing defaults or reading settings stop the thread;
// in every case it reports its exit and returns 0.
DWORD WINAPI ServiceWorkerThread(LPVOID)
{
    try {
        RegistryKey key(kSettingsKey);
        runLoop(key);
    } catch (const std::exception& e) {
        reportError(std::string("EXCEPTION: ") + e.what());
    }
    reportInfo("ServiceWorkerThread: Exit");
    return 0;
}
