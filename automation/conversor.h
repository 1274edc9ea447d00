// Printer converter settings "CONVERSOR.INI" (default section "Pelmo").
#pragma once

#include "libraries.h"

// Path of "CONVERSOR.INI": the current folder's when it exists there, else the automation library's
// folder's when it exists there, else the current folder's. The text is rewritten by every call.
const char* findConversorIni(const PrinterLibrary& holder);
