// The platform calls of the console that go through g_consoleCalls.
#include "console.h"

// Fills the record of console platform calls with the configuration manager and SetupAPI functions
// themselves, in ConsoleCalls field order, then starts g_consoleCalls as a copy of it.
const ConsoleCalls systemConsoleCalls = {
    CM_Get_DevNode_Status_Ex,
    CM_Get_First_Log_Conf_Ex,
    CM_Free_Log_Conf_Handle,
    CM_Get_Next_Res_Des_Ex,
    CM_Free_Res_Des_Handle,
    CM_Get_Res_Des_Data_Size_Ex,
    CM_Get_Res_Des_Data_Ex,
    SetupDiGetDeviceInstallParamsW,
    SetupDiSetDeviceInstallParamsW,
    SetupDiBuildDriverInfoList,
    SetupDiEnumDriverInfoW,
    SetupDiGetDriverInfoDetailW,
    SetupDiGetDriverInstallParamsW,
    SetupDiDestroyDriverInfoList,
    SetupDiSetSelectedDriverW,
    SetupDiCallClassInstaller,
    SetupScanFileQueueW,
};

// Defined after systemConsoleCalls in this file, so the copy reads an already filled record; it is
// writable, so entries can be replaced while systemConsoleCalls keeps the platform's functions.
ConsoleCalls g_consoleCalls = systemConsoleCalls;
