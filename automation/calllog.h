// Call log "c:\VARMO\Ravelink.LOG.TXT": one time-stamped record per step.
#pragma once

#define RAVELINK_LOG_FOLDER "c:\\varmo"
#define RAVELINK_LOG_FILE "c:\\VARMO\\Ravelink.LOG.TXT"
#define RAVELINK_LOG_LIMIT 8388608L

// Appends one record. Never fails visibly: a log that cannot be opened drops the record.
void writeCallLog(const char* message);

// Formats with printf rules (precision limits included) and writes one record.
void writeCallLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
