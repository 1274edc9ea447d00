/*
 * Appends time-stamped records to the call log file, deleting the file first once it has reached
 * RAVELINK_LOG_LIMIT bytes. writeCallLogf formats its text into a heap buffer, sized by a first
 * measuring pass, and hands it to writeCallLog. writeCallLog opens and closes the file for every
 * record, so nothing stays open between calls.
 */
#include "calllog.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

// Set once per load of the library; the first record that reaches the file carries the date.
static unsigned char logDatePending = 1;

void writeCallLog(const char* message)
{
    if (!message) message = "";

    bool deleted = false;
    if (FILE* probe = fopen(RAVELINK_LOG_FILE, "rb")) {
        fseek(probe, 0, SEEK_END);
        long size = ftell(probe);
        fclose(probe);
        if (size >= RAVELINK_LOG_LIMIT) {
            DeleteFileA(RAVELINK_LOG_FILE);
            deleted = true;
        }
    }

    FILE* f = fopen(RAVELINK_LOG_FILE, "a+b");
    if (!f) return;

    if (deleted) fputs("[[[ Arquivo LOG deletado porque excedeu limite (8 mega).]]]\r\n", f);

    SYSTEMTIME now;
    GetLocalTime(&now);

    char datePrefix[32] = "";
    // Only the first record written after the library loads gets the date; later records carry the
    // time alone.
    if (logDatePending) {
        snprintf(datePrefix, sizeof datePrefix, "%02d/%02d/%04d  ", now.wDay, now.wMonth, now.wYear);
        logDatePending = 0;
    }

    const char* rest = message;
    // Leading line ends are written out before the stamp. For example, "\r\nDone" gives an empty
    // line and then "10:05:07: 42 == Done".
    for (;;) {
        if (rest[0] == '\r' && rest[1] == '\n') rest += 2;
        else if (rest[0] == '\n') rest += 1;
        else break;
        fputs("\r\n", f);
    }

    fprintf(f, "%s%02d:%02d:%02d:%3d == ", datePrefix, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    fputs(rest, f);
    // A message holding any LF anywhere supplies its own line end. For example, "a\nb" gets no CR
    // LF added after the "b".
    if (!strchr(message, '\n')) fputs("\r\n", f);
    fclose(f);
}

void writeCallLogf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring vsnprintf consumes args, so the second pass needs its own copy.
    va_copy(again, args);
    int needed = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    writeCallLog(text.data());
}
