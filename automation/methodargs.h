// Text arguments of the automation methods.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Converts argument number `number` of `method` into its ANSI buffer. When it does not fit, logs
// "<method> - erro conversão UnicodeToAnsi Arg<number>", leaves the buffer empty and returns false
// (the method then returns E_FAIL).
bool convertArg(BSTR arg, char* buffer, int capacity, const char* method, int number);
