// The class-installer calls of a device state change, reached through one record of function
// pointers so that the change can be driven without a class installer that carries it out.
#pragma once

#include <windows.h>
#include <setupapi.h>

struct ClassInstallerCalls {
    BOOL (WINAPI* setClassInstallParams)(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD);
    BOOL (WINAPI* callClassInstaller)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA);
    BOOL (WINAPI* getDeviceInstallParams)(HDEVINFO, PSP_DEVINFO_DATA, PSP_DEVINSTALL_PARAMS_W);
};

// The calls applyStateChange makes; SetupDiSetClassInstallParamsW, SetupDiCallClassInstaller and
// SetupDiGetDeviceInstallParamsW unless replaced.
extern ClassInstallerCalls g_classInstaller;
// The SetupAPI functions themselves.
extern const ClassInstallerCalls systemClassInstaller;
