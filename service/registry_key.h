// One open key under HKEY_LOCAL_MACHINE with the text-value operations of the service's settings.
#pragma once

#include <windows.h>
#include <string>

class RegistryKey {
public:
    // Opens the key, or creates it (with missing keys above it); throws std::runtime_error.
    explicit RegistryKey(const std::string& path);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool hasValue(const std::string& name) const;
    void setString(const std::string& name, const std::string& text);
    std::string getString(const std::string& name) const;

private:
    HKEY key;
};
