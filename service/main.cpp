// Keelwatch: the service that keeps the SAT reachable on its USB network link.
#include <windows.h>

#include "eventlog.h"
#include "service_frame.h"

int wmain(int, wchar_t**)
{
    reportInfo("Main: Entry");

    SERVICE_TABLE_ENTRYW serviceTable[] = {
        {const_cast<LPWSTR>(serviceNameW), ServiceMain},
        {nullptr, nullptr},
    };

    if (!StartServiceCtrlDispatcherW(serviceTable)) {
        reportError("Main: StartServiceCtrlDispatcher returned error");
        return static_cast<int>(GetLastError());
    }

    reportInfo("Main: Exit");
    return 0;
}
