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
