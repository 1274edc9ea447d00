/*
 * Defines the eight default registry settings and two number helpers: a setting text becomes an
 * int through a string stream, and a pause outside 0..kMaxSleepTimeMs is replaced by
 * kDefaultSleepTimeMs.
 */
#include "settings.h"

#include <sstream>

const char kSettingsKey[] = "Software\\Varmo";

const Setting kSettings[8] = {
    {"sat_ip", "172.16.0.3"},
    {"ac_ip", "172.16.0.4"},
    {"mask", "255.255.255.0"},
    {"sat_interface", "SAT Varmo"},
    {"sat_interface_id", "USB\\VID_0525*"},
    {"sleep_time", "4000"},
    {"max_loops_before_check", "2"},
    {"max_failed_tries", "2"},
};

int parseSettingNumber(const std::string& text)
{
    std::istringstream in(text);
    int value = 0;
    // On overflow the stream stores the int limit and fails, so this reset is what makes
    // "2147483648" read as 0 rather than 2147483647.
    if (!(in >> value))
        value = 0;
    return value;
}

int effectiveSleepTime(int sleepTimeMs)
{
    if (sleepTimeMs < 0 || sleepTimeMs > kMaxSleepTimeMs)
        return kDefaultSleepTimeMs;
    return sleepTimeMs;
}
