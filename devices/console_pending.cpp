// Commands whose handlers are not written yet: they report a failure.
#include "console.h"

// Each listed name becomes a command handler that ignores all of its arguments and returns
// DEVICE_FAIL, so the command always reports failure.
#define PENDING_COMMAND(name)                                                                                 \
    int name(const wchar_t*, const wchar_t*, DWORD, int, const wchar_t* const*) { return DEVICE_FAIL; }

// A name listed here must not also be defined elsewhere, or the link finds two definitions.
PENDING_COMMAND(installCommand)
PENDING_COMMAND(updateCommand)
PENDING_COMMAND(updateniCommand)
PENDING_COMMAND(removeCommand)
PENDING_COMMAND(rescanCommand)
PENDING_COMMAND(rebootCommand)
PENDING_COMMAND(classfilterCommand)
PENDING_COMMAND(sethwidCommand)
PENDING_COMMAND(dpAddCommand)
PENDING_COMMAND(dpDeleteCommand)
PENDING_COMMAND(dpEnumCommand)
