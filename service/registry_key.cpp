#include "registry_key.h"

#include <cstring>

#include <stdexcept>
#include <vector>

RegistryKey::RegistryKey(const std::string& path) : key(nullptr)
{
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) == ERROR_SUCCESS)
        return;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) == ERROR_SUCCESS)
        return;
    throw std::runtime_error("Unable to create registry key " + path + "\n");
}

RegistryKey::~RegistryKey() { RegCloseKey(key); }

bool RegistryKey::hasValue(const std::string& name) const
{
    return RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void RegistryKey::setString(const std::string& name, const std::string& text)
{
    LSTATUS rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1));
    if (rc != ERROR_SUCCESS)
        throw std::runtime_error("Unable to set string key " + name + "\n");
}

std::string RegistryKey::getString(const std::string& name) const
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        throw std::runtime_error("Unable to get string key " + name + "\n");
    // A value stored without any data (not even the terminator) reads as the empty text.
    if (size == 0)
        return std::string();
    const DWORD stored = size;
    std::vector<char> buffer(stored);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        throw std::runtime_error("Unable to get string key " + name + "\n");
    // The size asked for first is only an upper bound (for a text it may count UTF-16 bytes, or
    // padding a tool stored): the text is what the read returned, up to its first NUL.
    const DWORD returned = size < stored ? size : stored;
    return std::string(buffer.data(), strnlen(buffer.data(), returned));
}
