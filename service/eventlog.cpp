/*
 * Holds the service name in both character widths and a process-wide event source. The source is
 * registered when g_EventLog is built at static initialisation and released by its destructor.
 * Each report function posts one text through that handle with its own event type.
 */
#include "eventlog.h"

const char serviceNameA[] = "Varmo SAT Service";
const wchar_t serviceNameW[] = L"Varmo SAT Service";

EventLog::EventLog() : sourceHandle(RegisterEventSourceA(nullptr, serviceNameA)) {}

EventLog::~EventLog() { DeregisterEventSource(sourceHandle); }

EventLog g_EventLog;

namespace {
void report(WORD type, const std::string& text)
{
    const char* strings[1] = {text.c_str()};
    ReportEventA(g_EventLog.sourceHandle, type, 0, 0, nullptr, 1, 0, strings, nullptr);
}
}  // namespace

void reportInfo(const std::string& text) { report(EVENTLOG_INFORMATION_TYPE, text); }
void reportWarning(const std::string& text) { report(EVENTLOG_WARNING_TYPE, text); }
void reportError(const std::string& text) { report(EVENTLOG_ERROR_TYPE, text); }
