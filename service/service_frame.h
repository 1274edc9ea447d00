// The service frame: service entry, control handler and the state they share with the worker.
#pragma once

#include <windows.h>

extern SERVICE_STATUS g_SvcStatus;
extern SERVICE_STATUS_HANDLE g_SvcStatusHandle;
// Manual-reset stop event; set by a stop request, never reset.
extern HANDLE g_ServiceStopEvent;

VOID WINAPI ServiceMain(DWORD argc, LPWSTR* argv);
VOID WINAPI ServiceCtrlHandler(DWORD control);

// The worker thread (worker.cpp): returns once it has seen the stop event, or when its start-up failed.
DWORD WINAPI ServiceWorkerThread(LPVOID param);

// What the frame calls of the service manager, and the worker it starts. The defaults are the real
// functions; tests replace them to drive the frame outside the service manager.
struct ServiceFrameCalls {
    SERVICE_STATUS_HANDLE(WINAPI* registerCtrlHandler)(LPCWSTR serviceName, LPHANDLER_FUNCTION handler);
    BOOL(WINAPI* setServiceStatus)(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);
    LPTHREAD_START_ROUTINE worker;
};
extern ServiceFrameCalls g_ServiceFrameCalls;
