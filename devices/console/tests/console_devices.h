// Setup classes and devices of the console tests, registered in the test prefix.
#pragma once

#include <string>

extern const wchar_t* const kConsoleClassName;     // class with filters and three devices
extern const wchar_t* const kConsoleClassDescription;
extern const wchar_t* const kConsoleClassGuidText;
extern const wchar_t* const kEmptyClassName;       // class without devices
extern const wchar_t* const kEmptyClassDescription;

// A class whose name and description hold letters and signs beyond ASCII (c cedilla, a tilde,
// trade mark, omega), with one device whose friendly name holds them too.
extern const wchar_t* const kAccentClassName;
extern const wchar_t* const kAccentClassDescription;
extern const wchar_t* const kAccentDevice;          // hardware id KWCON\ACCENT
extern const wchar_t* const kAccentDeviceName;

// Friendly name, description, hardware and compatible ids, service, upper and lower filters.
extern const wchar_t* const kFullDevice;
// Description and compatible ids only.
extern const wchar_t* const kDescribedDevice;
// Neither name nor ids.
extern const wchar_t* const kBareDevice;

// Registers both classes and the devices (again when they exist), or removes them.
bool registerConsoleDevices(std::wstring* error);
void removeConsoleDevices();
