// Devices of a setup class of the tests' own, registered in the prefix for the walk tests.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

extern const wchar_t* const kTestClassName;

// Instance ids of the registered devices.
extern const wchar_t* const kUsbNetDevice;      // USB network device, hardware and compatible ids
extern const wchar_t* const kCompatibleDevice;  // a literal star and a non-ASCII letter in its compatible ids
extern const wchar_t* const kNoIdsDevice;       // neither hardware nor compatible ids
extern const wchar_t* const kLongIdDevice;      // instance id longer than 60 characters
extern const wchar_t* const kManyIdsDevice;     // hardware ids "KWTEST\MANY_000" to "KWTEST\MANY_399", over 8 KiB

// Registers the class and the devices (again when they exist), or removes them all.
bool registerTestDevices(std::wstring* error);
void removeTestDevices();
