/*
 * Turns one BSTR argument into a caller's ANSI buffer, logging which method and argument failed to
 * convert.
 */
#include "methodargs.h"

#include "calllog.h"
#include "textutil.h"

bool convertArg(BSTR arg, char* buffer, int capacity, const char* method, int number)
{
    if (SUCCEEDED(UnicodeToAnsi(arg, buffer, capacity))) return true;
    buffer[0] = '\0';
    writeCallLogf("%s - erro convers\xE3o UnicodeToAnsi Arg%d", method, number);
    return false;
}
