// Device control: finding Plug-and-Play devices by id pattern and changing their state
// through the device's class installer.
#pragma once

#include <windows.h>
#include <setupapi.h>

// Result of every device operation.
enum DeviceOpResult { DEVICE_OK = 0, DEVICE_REBOOT = 1, DEVICE_FAIL = 2, DEVICE_USAGE = 3 };

// Result texts of the device changes in the program's string table (English, United States).
enum {
    IDS_ENABLED = 3000,
    IDS_ENABLED_ON_REBOOT = 3001,
    IDS_ENABLE_FAILED = 3002,
    IDS_DISABLED = 3003,
    IDS_DISABLED_ON_REBOOT = 3004,
    IDS_DISABLE_FAILED = 3005,
    IDS_RESTARTED = 3006,
    IDS_REQUIRES_REBOOT = 3007,
    IDS_RESTART_FAILED = 3008,
    IDS_REMOVED = 3009,
    IDS_REMOVED_ON_REBOOT = 3010,
    IDS_REMOVE_FAILED = 3011,
};

// Changes the state (DICS_ENABLE, DICS_DISABLE or DICS_PROPCHANGE) of every device that the one
// UTF-8 pattern selects, printing a device line for each. Throws std::range_error("bad conversion")
// for a pattern that is not valid UTF-8, before any device is touched.
int changeDeviceStateById(const wchar_t* successText, const wchar_t* rebootText, const wchar_t* failureText,
                          DWORD state, const char* pattern);

// The same with the texts of the program's string table.
int enableDevicesById(const char* pattern);
int disableDevicesById(const char* pattern);
