// The registrar REGRavelink: a dialog that registers Ravelink.dll as the automation class
// "Ravelink.dll.object" together with its type library, or removes that registration.
#pragma once

#include <windows.h>

// Every path buffer of the registrar holds this many bytes.
enum { PATH_BUFFER = 520 };

// The maker's library REGRAVELINK2.OCX and its two entry points, bound at start (ocx.cpp). A 64-bit
// library is loaded into this process; a 32-bit one cannot be, so its exports are read from the file
// and each entry point runs as the system's 32-bit regsvr32.exe on it. Either way the entry points
// return 0 for success.
typedef HRESULT(WINAPI* ServerEntry)(void);
extern ServerEntry ocxRegisterServer;
extern ServerEntry ocxUnregisterServer;

enum OcxBinding { OCX_BOUND, OCX_MISSING, OCX_NO_REGISTER, OCX_NO_UNREGISTER };
OcxBinding bindOcx(const char* name);
void releaseOcx();
// Whether the size bytes at data are a 32-bit (i386) library, and whether its export table names
// DllRegisterServer and DllUnregisterServer; reads no byte outside them (ocx.cpp).
bool read32BitExports(const BYTE* data, size_t size, bool* hasRegister, bool* hasUnregister);

// Writes one line into the dialog's step list and lets the dialog answer its messages.
int addLogLine(const char* text);

// Message boxes of the registrar: no owner, always on top.
extern const char registrarCaption[];
int showBox(const char* text, const char* caption, UINT style);

// Class registration (registration.cpp).
int registerComponent(char* path, size_t size);
int unregisterComponent();
int formatGuid(char* destination, REFGUID guid);

// Replaces what follows the last '\' of path (all of it when there is none) by name; false when the
// result does not fit.
bool replaceFileName(char* path, size_t size, const char* name);
