// The daily text log of the link keeper and the local date and time texts it is built on.
// The log file lies in the folder of the service program, named after the local date.
#pragma once

#include <cstdint>
#include <string>

enum LogLevel { Debug = 1, Info = 2, Warn = 3, Error = 4 };

// "DEBUG", "INFO", "WARN", "ERROR"; the empty text for any other value.
const char* logLevelText(int level);

// logKeelwatch_YYYY-MM-DD.txt for today's local date.
std::string logFileName();
// The folder that holds the daily log: the folder of the running program, with a trailing '\'.
std::string logFolder();
// The full path of today's log file.
std::string logFilePath();

// One log line as written to the file (the trailing '\n' included).
std::string formatLogLine(unsigned long threadId, int level, const std::string& stamp, const char* function,
                          int line, const std::string& message);

// Appends one line to today's log file; an open failure is reported on standard error only.
void writeLog(int level, const char* function, int line, const std::string& message);
int debugPrint(const char* format, ...);
void writeBanner(const std::string& title);
int logNoop();

std::string currentTimeText();
std::string currentDateText();
std::string currentDateTimeText();
std::int64_t utcOffsetHours();
std::string currentDateTimeOffsetText();
int currentYear();
std::string stampedName(const std::string& prefix);

struct LogTimeVal {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};
struct LogTimeZone {
    int tz_minuteswest;
    int tz_dsttime;
};
int getTimeOfDay(LogTimeVal* tv, LogTimeZone* tz);
