// The registrar REGRavelink: a dialog that registers Ravelink.dll as the automation class
// "Ravelink.dll.object" together with its type library, or removes that registration.
#pragma once

#include <windows.h>

// Every path buffer of the registrar holds this many bytes.
enum { PATH_BUFFER = 520 };

// The maker's library and its two entry points, bound at start.
typedef HRESULT(WINAPI* ServerEntry)(void);
extern HMODULE ocxModule;
extern ServerEntry ocxRegisterServer;
extern ServerEntry ocxUnregisterServer;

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
