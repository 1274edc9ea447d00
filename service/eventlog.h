// The service's event-log source and its three kinds of report.
#pragma once

#include <windows.h>
#include <string>

// The service's name: the event-log source (ANSI) and the service table entry (UTF-16).
extern const char serviceNameA[];
extern const wchar_t serviceNameW[];

// The registered event source of the process; registered at static initialisation,
// deregistered at process exit.
class EventLog {
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    HANDLE sourceHandle;
};

extern EventLog g_EventLog;

// One text as an event of the service's source: event id 0, category 0.
void reportInfo(const std::string& text);
void reportWarning(const std::string& text);
void reportError(const std::string& text);
