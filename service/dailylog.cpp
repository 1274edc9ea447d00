/*
 * Appends timestamped lines to a per-day text file beside the running program, and builds the
 * local date and time texts those lines use. Every write recomputes the path from the current
 * date, opens the file for appending and closes it again. No handle is held between calls, and a
 * write after midnight goes to the next day's file. Texts are built from printf-style formats that
 * are first measured and then written into a buffer of exact length. getTimeOfDay fills its two
 * records from the system clock and the C runtime's time-zone settings.
 */
#include "dailylog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
std::tm localNow()
{
    std::time_t t = std::time(nullptr);
    // localtime returns the library's shared static record, so it is copied out at once before a
    // later call can overwrite it.
    return *std::localtime(&t);
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring vsnprintf consumes the list it is given, so it works on a copy and the
    // original list stays usable for the real write.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    // A negative result (format error) or zero length yields the empty text; otherwise the buffer
    // gets one extra byte for the terminator, which is left out of the returned text.
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return text;
}

// Takes a list that the caller started and will end, measuring it on a copy as format does.
std::string vformat(const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string stampText()
{
    std::string time = currentTimeText();
    std::string date = currentDateText();
    return date + " " + time;
}

// Set by the first getTimeOfDay call that asks for the zone, so later calls skip _tzset.
long processZoneInitialised = 0;
}  // namespace

const char* logLevelText(int level)
{
    switch (level) {
    case Debug: return "DEBUG";
    case Info: return "INFO";
    case Warn: return "WARN";
    case Error: return "ERROR";
    default: return "";
    }
}

std::string logFileName()
{
    std::tm now = localNow();
    return format("%s_%04d-%02d-%02d.%s", "logKeelwatch", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, "txt");
}

std::string logFolder()
{
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return ".\\";
        if (n < path.size()) {
            std::string full(path.data(), n);
            size_t slash = full.find_last_of("\\/");
            return slash == std::string::npos ? std::string(".\\") : full.substr(0, slash + 1);
        }
        path.resize(path.size() * 2);
    }
}

std::string logFilePath() { return logFolder() + logFileName(); }

std::string formatLogLine(unsigned long threadId, int level, const std::string& stamp, const char* function,
                          int line, const std::string& message)
{
    // The thread id is printed as a signed int, and an unknown level leaves the brackets empty, as
    // in 1234[] followed by the stamp, function, line and message.
    return format("%d[%s]\t%s: file %s, function %s, line %d: %s\n", static_cast<int>(threadId),
                  logLevelText(level), stamp.c_str(), "Manterconexao", function, line, message.c_str());
}

void writeLog(int level, const char* function, int line, const std::string& message)
{
    std::string path = logFilePath();
    std::string stamp = stampText();
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        std::fprintf(stderr, "Erro ao escrever no arquivo: %s\n", path.c_str());
        return;
    }
    std::string text = formatLogLine(GetCurrentThreadId(), level, stamp, function, line, message);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

int debugPrint(const char* fmt, ...)
{
    std::string path = logFilePath();
    std::string stamp = stampText();
    va_list args;
    va_start(args, fmt);
    std::string body = vformat(fmt, args);
    va_end(args);
    std::string prefix = format("%d[DEBUGP]\t%s:", static_cast<int>(GetCurrentThreadId()), stamp.c_str());
    // The body is written as given, with no newline added, so the caller's format must supply one.
    // When the file cannot be opened, the text still goes to standard output.
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fputs(prefix.c_str(), file);
        std::fwrite(body.data(), 1, body.size(), file);
        std::fclose(file);
    }
    std::fputs(prefix.c_str(), stdout);
    std::fwrite(body.data(), 1, body.size(), stdout);
    return 0;
}

void writeBanner(const std::string& title)
{
    std::string path = logFilePath();
    std::string time = currentTimeText();
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        std::fprintf(stderr, "Erro ao escrever no arquivo: %s\n", path.c_str());
        return;
    }
    // The banner carries only the time of day; the date is implied by the file's name.
    std::fprintf(file, "\n=== %s: %s ======================================================================\n",
                 title.c_str(), time.c_str());
    std::fclose(file);
}

int logNoop() { return 0; }

std::string currentTimeText()
{
    std::tm now = localNow();
    return format("%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
}

std::string currentDateText()
{
    std::tm now = localNow();
    return format("%04d-%02d-%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

std::string currentDateTimeText()
{
    std::string time = currentTimeText();
    std::string date = currentDateText();
    return date + "T" + time;
}

std::int64_t utcOffsetHours()
{
    std::time_t t = std::time(nullptr);
    std::tm utc = *std::gmtime(&t);
    // mktime reads gmtime's fields back as local time, so t minus that result is the local offset
    // east of UTC: at UTC+2 the difference is 7200 seconds, giving 2. Integer division drops part
    // hours, so an offset of 5:30 gives 5.
    std::int64_t seconds = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(std::mktime(&utc));
    return seconds / 60 / 60;
}

std::string currentDateTimeOffsetText()
{
    std::string time = currentTimeText();
    std::string date = currentDateText();
    std::int64_t hours = utcOffsetHours();
    // The sign is written by hand and the magnitude is padded: -3 becomes -03:00 and 2 becomes
    // +02:00.
    std::string offset = hours >= 0 ? format("+%02d:00", static_cast<int>(hours))
                                    : format("-%02d:00", static_cast<int>(-hours));
    return date + "T" + time + offset;
}

int currentYear() { return localNow().tm_year + 1900; }

std::string stampedName(const std::string& prefix)
{
    std::tm now = localNow();
    // The result has the form prefix.YYYYMMDD.HHMMSS, fixed-width fields without separators.
    return format("%s.%04d%02d%02d.%02d%02d%02d", prefix.c_str(), now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
}

int getTimeOfDay(LogTimeVal* tv, LogTimeZone* tz)
{
    if (tv != nullptr) {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        ULARGE_INTEGER units;
        units.LowPart = ft.dwLowDateTime;
        units.HighPart = ft.dwHighDateTime;
        // 100-nanosecond units from 1601-01-01 to 1970-01-01.
        unsigned long long since1970 = units.QuadPart - 116444736000000000ULL;
        // The count is split into whole seconds and remaining microseconds: 12345678 units give
        // tv_sec 1 and tv_usec 234567. The seconds are stored in 32 bits.
        tv->tv_sec = static_cast<std::int32_t>(since1970 / 10000000ULL);
        tv->tv_usec = static_cast<std::int32_t>((since1970 % 10000000ULL) / 10);
    }
    if (tz != nullptr) {
        if (processZoneInitialised == 0) {
            _tzset();
            processZoneInitialised = 1;
        }
        // _timezone holds seconds west of UTC, so dividing by 60 gives minutes west; _daylight is
        // non-zero when the zone has a daylight-saving rule.
        tz->tz_minuteswest = static_cast<int>(_timezone / 60);
        tz->tz_dsttime = _daylight;
    }
    // The result is 0 in every case, including when both pointers are null.
    return 0;
}
