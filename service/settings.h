// The service's registry settings under HKEY_LOCAL_MACHINE "Software\Varmo".
#pragma once

#include <string>

struct Setting {
    const char* name;
    const char* defaultText;
};

extern const char kSettingsKey[];
// In the order in which missing defaults are written.
extern const Setting kSettings[8];

// A setting's text as a signed 32-bit decimal number: leading blanks and a sign accepted,
// trailing characters ignored; no number, or one out of range, gives 0.
int parseSettingNumber(const std::string& text);

// Pauses above this many milliseconds, or below zero, take the default pause instead.
constexpr int kMaxSleepTimeMs = 60000;
constexpr int kDefaultSleepTimeMs = 4000;
int effectiveSleepTime(int sleepTimeMs);
