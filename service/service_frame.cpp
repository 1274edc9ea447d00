#include "service_frame.h"

#include <cstring>
#include <exception>
#include <string>

#include "eventlog.h"

SERVICE_STATUS g_SvcStatus = {};
SERVICE_STATUS_HANDLE g_SvcStatusHandle = nullptr;
HANDLE g_ServiceStopEvent = INVALID_HANDLE_VALUE;

ServiceFrameCalls g_ServiceFrameCalls = {RegisterServiceCtrlHandlerW, SetServiceStatus, ServiceWorkerThread};

namespace {
// Orders the two threads that change the service's state: the control handler (dispatcher
// thread) and ServiceMain (service thread). Every change of g_SvcStatus and its report happen
// under it, so reports reach the service manager in the order of the states; the handler
// tests the state and sets the stop event under it, and ServiceMain closes the event under it
// together with the final report. A stop request thus either sets the event before it is
// closed, or finds the service stopped and leaves the event alone.
SRWLOCK g_statusLock = SRWLOCK_INIT;

class StatusLock {
public:
    StatusLock() { AcquireSRWLockExclusive(&g_statusLock); }
    ~StatusLock() { ReleaseSRWLockExclusive(&g_statusLock); }
    StatusLock(const StatusLock&) = delete;
    StatusLock& operator=(const StatusLock&) = delete;
};

// A failure of the frame without a message of its own.
struct UnknownException : std::exception {
    const char* what() const noexcept override { return "Unknown exception"; }
};

// Fills the parts of the status record that change between reports and sends it; the caller
// holds the status lock.
BOOL reportStatusLocked(DWORD state, DWORD controls, DWORD win32ExitCode, DWORD checkPoint)
{
    g_SvcStatus.dwControlsAccepted = controls;
    g_SvcStatus.dwCurrentState = state;
    g_SvcStatus.dwWin32ExitCode = win32ExitCode;
    g_SvcStatus.dwCheckPoint = checkPoint;
    return g_ServiceFrameCalls.setServiceStatus(g_SvcStatusHandle, &g_SvcStatus);
}

BOOL reportStatus(DWORD state, DWORD controls, DWORD win32ExitCode, DWORD checkPoint)
{
    StatusLock lock;
    return reportStatusLocked(state, controls, win32ExitCode, checkPoint);
}
}  // namespace

VOID WINAPI ServiceMain(DWORD, LPWSTR*)
{
    try {
        reportInfo("ServiceMain: Entry");

        g_SvcStatusHandle = g_ServiceFrameCalls.registerCtrlHandler(serviceNameW, ServiceCtrlHandler);
        if (g_SvcStatusHandle == nullptr) {
            reportError("ServiceMain: RegisterServiceCtrlHandler returned error");
            throw UnknownException();
        }

        BOOL reported;
        {
            StatusLock lock;
            std::memset(&g_SvcStatus, 0, sizeof g_SvcStatus);
            g_SvcStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
            reported = reportStatusLocked(SERVICE_START_PENDING, 0, 0, 0);
        }
        if (!reported)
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

        HANDLE worker = CreateThread(nullptr, 0, g_ServiceFrameCalls.worker, nullptr, 0, nullptr);

        reportInfo("ServiceMain: Waiting for Worker Thread to complete");
        WaitForSingleObject(worker, INFINITE);
        if (worker != nullptr)
            CloseHandle(worker);

        reportInfo("ServiceMain: Worker Thread Stop Event signaled");
        reportInfo("ServiceMain: Performing Cleanup Operations");

        // The worker may have ended on its own while a stop request is being handled: the
        // status lock lets that request finish (its report and the event) before the event
        // is closed and the service reported stopped, or makes it find the service stopped.
        {
            StatusLock lock;
            CloseHandle(g_ServiceStopEvent);
            reported = reportStatusLocked(SERVICE_STOPPED, 0, 0, 3);
        }
        if (!reported)
            reportError("ServiceMain: SetServiceStatus returned error");
    } catch (const std::exception& e) {
        reportInfo(std::string("ServiceMain: Exit, exception: ") + e.what());
    }
}

VOID WINAPI ServiceCtrlHandler(DWORD control)
{
    if (control != SERVICE_CONTROL_STOP)
        return;

    reportInfo("ServiceCtrlHandler: SERVICE_CONTROL_STOP Request");
    BOOL reported;
    {
        StatusLock lock;
        if (g_SvcStatus.dwCurrentState != SERVICE_RUNNING)
            return;
        reported = reportStatusLocked(SERVICE_STOP_PENDING, 0, 0, 4);
        SetEvent(g_ServiceStopEvent);
    }
    if (!reported)
        reportError("ServiceCtrlHandler: SetServiceStatus returned error");
}
