// The listing commands: setup classes, the devices of a class, and the devices that match
// id patterns with their detail sections.
#include "console.h"

#define LISTING_PENDING(name)                                                                                 \
    int name(const wchar_t*, const wchar_t*, DWORD, int, const wchar_t* const*) { return DEVICE_FAIL; }

LISTING_PENDING(classesCommand)
LISTING_PENDING(listclassCommand)
LISTING_PENDING(findCommand)
LISTING_PENDING(findallCommand)
LISTING_PENDING(statusCommand)
LISTING_PENDING(resourcesCommand)
LISTING_PENDING(driverfilesCommand)
LISTING_PENDING(drivernodesCommand)
LISTING_PENDING(hwidsCommand)
LISTING_PENDING(stackCommand)
