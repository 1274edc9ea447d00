// Finding the computer-side network adapter by its description and setting its address with netsh.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <string>

// In a namespace of its own: the platform headers declare another Ipv4Address.
namespace keelwatch {

class Ipv4Address {
public:
    Ipv4Address() : value(0) {}
    explicit Ipv4Address(const std::string& text);
    explicit Ipv4Address(std::uint32_t networkOrder) : value(networkOrder) {}

    std::uint32_t get() const { return value; }
    void set(std::uint32_t networkOrder) { value = networkOrder; }
    bool isSet() const { return value != 0; }
    std::string toString() const;

private:
    std::uint32_t value;
};

class MacAddress {
public:
    MacAddress() = default;
    // At most the first 8 bytes are shown, as upper-case hexadecimal pairs joined by ':'.
    MacAddress(const unsigned char* bytes, unsigned length);

    const std::string& toString() const { return text; }

private:
    std::string text;
};

class AdapterInfo {
public:
    AdapterInfo() : index(0xFFFFFFFFu) {}
    AdapterInfo(std::uint32_t index, std::string name, Ipv4Address ip, Ipv4Address ipMask, MacAddress mac)
        : index(index), name(std::move(name)), ip(ip), ipMask(ipMask), mac(std::move(mac))
    {
    }

    std::string toString() const;

    std::uint32_t index;
    std::string name;
    Ipv4Address ip;
    Ipv4Address ipMask;
    MacAddress mac;
};

// The first adapter in the list whose description contains the text (case-sensitive).
// Throws std::runtime_error when none does.
AdapterInfo findAdapterInList(const IP_ADAPTER_INFO* list, const std::string& adapterText);
// The same on the system's adapter list; throws when the list cannot be read.
AdapterInfo findAdapter(const std::string& adapterText);

// 0 when netsh ended with exit code 0, 3 with another exit code, 2 for an adapter of index 0.
int setInterfaceAddress(const std::string& address, const std::string& mask, const std::string& adapterText);
int netshSetAddress(const AdapterInfo& adapter, const std::string& address, const std::string& mask);

// Four decimal numbers of one to three digits, each at most 255, joined by single dots.
bool isDottedIpv4(const std::string& text);
// Checks the texts against the adapter; throws what netshSetAddress throws before starting netsh.
void checkAddressChange(const AdapterInfo& adapter, const std::string& address, const std::string& mask);
std::string netshCommandLine(std::uint32_t index, const std::string& address, const std::string& mask);

std::string replaceAll(const std::string& subject, const std::string& search, const std::string& replacement);

}  // namespace keelwatch
