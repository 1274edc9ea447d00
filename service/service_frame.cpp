#include "service_frame.h"

#include <cstring>
#include <exception>
#include <string>

#include "eventlog.h"

SERVICE_STATUS g_SvcStatus = {};
SERVICE_STATUS_HANDLE g_SvcStatusHandle = nullptr;
HANDLE g_ServiceStopEvent = INVALID_HANDLE_VALUE;

namespace {
// A failure of the frame without a message of its own.
struct UnknownException : std::exception {
    const char* what() const noexcept override { return "Unknown exception"; }
};

// Fills the parts of the status record that change between reports and sends it.
BOOL reportStatus(DWORD state, DWORD controls, DWORD win32ExitCode, DWORD checkPoint)
{
    g_SvcStatus.dwControlsAccepted = controls;
    g_SvcStatus.dwCurrentState = state;
    g_SvcStatus.dwWin32ExitCode = win32ExitCode;
    g_SvcStatus.dwCheckPoint = checkPoint;
    return SetServiceStatus(g_SvcStatusHandle, &g_SvcStatus);
}
}  // namespace

VOID WINAPI ServiceMain(DWORD, LPWSTR*)
{
    try {
        reportInfo("ServiceMain: Entry");

        g_SvcStatusHandle = RegisterServiceCtrlHandlerW(serviceNameW, ServiceCtrlHandler);
        if (g_SvcStatusHandle == nullptr) {
            reportError("ServiceMain: RegisterServiceCtrlHandler returned error");
            throw UnknownException();
        }

        std::memset(&g_SvcStatus, 0, sizeof g_SvcStatus);
        g_SvcStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        if (!reportStatus(SERVICE_START_PENDING, 0, 0, 0))
            reportError("ServiceMain: SetServiceStatus returned error");

        reportInfo("ServiceMain: Performing Service Start Operations");

        g_ServiceStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (g_ServiceStopEvent == nullptr) {
            reportError("ServiceMain: CreateEvent(g_ServiceStopEvent) returned error");
            if (!reportStatus(SERVICE_STOPPED, 0, GetLastError(), 1))
                reportInfo("ServiceMain: SetServiceStatus returned error");
            throw UnknownException();
        }

        if (!reportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0))
            reportError("ServiceMain: SetServiceStatus returned error");

        HANDLE worker = CreateThread(nullptr, 0, ServiceWorkerThread, nullptr, 0, nullptr);

        reportInfo("ServiceMain: Waiting for Worker Thread to complete");
        WaitForSingleObject(worker, INFINITE);
        if (worker != nullptr)
            CloseHandle(worker);

        reportInfo("ServiceMain: Worker Thread Stop Event signaled");
        reportInfo("ServiceMain: Performing Cleanup Operations");

        // The final report goes out before the stop event is closed: once the state is no
        // longer SERVICE_RUNNING the control handler leaves the event alone, so a stop request
        // racing the worker's own end never reaches a closed handle.
        if (!reportStatus(SERVICE_STOPPED, 0, 0, 3))
            reportError("ServiceMain: SetServiceStatus returned error");
        CloseHandle(g_ServiceStopEvent);
    } catch (const std::exception& e) {
        reportInfo(std::string("ServiceMain: Exit, exception: ") + e.what());
    }
}

VOID WINAPI ServiceCtrlHandler(DWORD control)
{
    if (control != SERVICE_CONTROL_STOP)
        return;

    reportInfo("ServiceCtrlHandler: SERVICE_CONTROL_STOP Request");
    if (g_SvcStatus.dwCurrentState != SERVICE_RUNNING)
        return;

    if (!reportStatus(SERVICE_STOP_PENDING, 0, 0, 4))
        reportError("ServiceCtrlHandler: SetServiceStatus returned error");
    SetEvent(g_ServiceStopEvent);
}
