// Helpers shared by the device tests: plain-text views of wide texts, standard output caught
// while some code runs, the lines the device commands print, multi-string values, and the
// environment that registers a test program's devices in the prefix.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The text in ASCII, '?' standing for every other character.
std::string narrow(const std::wstring& text);

// What some code writes to standard output, byte for byte as written (line ends included).
std::string captureOutput(const std::function<void()>& code);
// The same through a pipe, as when a script reads what the console prints: a thread of ours reads
// the pipe while the code writes, so that a writer can put more through it than its buffer holds.
std::string captureOutputThroughPipe(const std::function<void()>& code);

// "<instance id padded to 60>: ", the start of a device line.
std::string padded(const std::wstring& instanceId);
// A whole device line: the padded id, the text and the line end (CR LF).
std::string deviceLine(const wchar_t* instanceId, const char* text);
// The instance id alone on its line (CR LF).
std::string idLine(const wchar_t* instanceId);

// The lines of an output whose line ends are CR LF, without them. A stray CR or LF stays in the
// line where it stands, so that a comparison of the line shows it.
std::vector<std::string> lines(const std::string& text);

// The entries as a REG_MULTI_SZ value: each with its terminator, then the closing empty string.
std::wstring multiString(const std::vector<std::wstring>& entries);

// A device registry property to set: its id and its value with its terminators.
struct DeviceProperty {
    DWORD id;
    std::wstring value;
};

// Creates the device in the set (opens it when it exists), sets the properties and registers it
// when it is new. On failure error tells the step, the device and the error code.
bool registerDevice(HDEVINFO set, const GUID& setupClass, const wchar_t* instanceId, const wchar_t* description,
                    const std::vector<DeviceProperty>& properties, std::wstring* error);
// Removes those of the devices of the class that exist.
void removeDevices(const GUID& setupClass, const std::vector<const wchar_t*>& instanceIds);

// Registers a test program's devices before its first test and removes them after its last.
class RegisteredDevices : public ::testing::Environment {
public:
    RegisteredDevices(bool (*registerDevices)(std::wstring* error), void (*removeDevices)())
        : registerDevices_(registerDevices), removeDevices_(removeDevices)
    {
    }
    void SetUp() override;
    void TearDown() override { removeDevices_(); }

private:
    bool (*registerDevices_)(std::wstring* error);
    void (*removeDevices_)();
};
