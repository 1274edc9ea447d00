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

// One parsed id-pattern argument. text points into the caller's argument, past a leading '@'
// and a leading apostrophe; wildcard is the first '*' of text, or null (no star, or a literal).
struct IdPattern {
    const wchar_t* text;
    const wchar_t* wildcard;
    int isInstanceId;
};

IdPattern parseIdPattern(const wchar_t* argument);
// Case-insensitive match of one device id against a pattern, '*' matching any run of characters.
bool matchIdPattern(const wchar_t* id, const IdPattern& pattern);
// True when any entry of the index array matches; a null array matches nothing.
bool matchAnyIdPattern(wchar_t* const* ids, const IdPattern& pattern);

// Index arrays: the strings of a multi-string buffer as a null-terminated array of pointers,
// the buffer itself kept in the slot before the first entry. Buffers handed over must come
// from new wchar_t[].
// Takes ownership of buffer; null (buffer still the caller's) when buffer is null.
wchar_t** makeIndexArray(wchar_t* buffer);
void freeIndexArray(wchar_t** array);
// A text or multi-string device registry property in a buffer from new wchar_t[], two zero
// characters after its data whether or not it ends in terminators of its own. type is REG_SZ (a
// REG_SZ or REG_EXPAND_SZ value is read) or REG_MULTI_SZ (only a REG_MULTI_SZ value is read).
// Null when the property is absent, holds a value of another type or cannot be read whole;
// *absent (when given) tells whether the property does not exist at all. firstGuess is the size
// in bytes of the first buffer tried.
wchar_t* readDevicePropertyText(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD property, DWORD type, DWORD firstGuess,
                                bool* absent = nullptr);
// A multi-string device registry property (SPDRP_HARDWAREID, SPDRP_COMPATIBLEIDS, ...) as an
// index array, or null when it cannot be read as a list; *absent as for readDevicePropertyText.
wchar_t** readDeviceIdList(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD property, bool* absent = nullptr);

// Called for every device of a walk; a non-zero result ends the walk and becomes its result.
typedef int (*DeviceCallback)(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context);

// Walks the devices that the pattern arguments select: an optional first "=Class" argument,
// then "*" (every device), "@instance-id", "'literal" or id patterns with '*'. machine is null
// for the local computer; flags are SetupDiGetClassDevs flags (DIGCF_PRESENT or 0).
// Returns 0, 2 when the device set cannot be built, or the first non-zero callback result.
int forEachMatchingDevice(const wchar_t* machine, DWORD flags, int argumentCount, const wchar_t* const* arguments,
                          DeviceCallback callback, void* context);

// Prints "<instance id padded to 60>: <text>" (or the id alone when text is null) on standard
// output; returns 1 when the instance id could be read, else 0 (the id is then shown as "?").
int printDeviceLine(HDEVINFO set, PSP_DEVINFO_DATA element, const wchar_t* text);

// Context of applyStateChange. The texts are borrowed and printed after the device's id.
struct StateChangeContext {
    int count;          // devices whose change went through, with or without reboot
    DWORD state;        // DICS_ENABLE, DICS_DISABLE or DICS_PROPCHANGE
    int rebootNeeded;   // set to 1 when a changed device needs a restart
    const wchar_t* successText;
    const wchar_t* rebootText;
    const wchar_t* failureText;
    int failedCount;    // devices whose change failed
};

// The three result texts of a device change, loaded from the program's string table.
struct ChangeTexts {
    wchar_t success[80];
    wchar_t reboot[80];
    wchar_t failure[80];
};
// False when any of the three cannot be loaded.
bool loadChangeTexts(UINT successId, UINT rebootId, UINT failureId, ChangeTexts* texts);

// True when the class installer left the device asking for a restart of the computer.
bool deviceNeedsRestart(HDEVINFO set, PSP_DEVINFO_DATA element);

// DeviceCallback that moves one device to the context's state through its class installer and
// prints its device line. Always returns 0.
int applyStateChange(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD memberIndex, void* context);

// Changes the state (DICS_ENABLE, DICS_DISABLE or DICS_PROPCHANGE) of every device that the one
// UTF-8 pattern selects, printing a device line for each. Throws std::range_error("bad conversion")
// for a pattern that is not valid UTF-8, before any device is touched.
int changeDeviceStateById(const wchar_t* successText, const wchar_t* rebootText, const wchar_t* failureText,
                          DWORD state, const char* pattern);

// The same with the texts of the program's string table.
int enableDevicesById(const char* pattern);
int disableDevicesById(const char* pattern);
