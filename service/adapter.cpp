/*
 * Locates a network adapter in the IP Helper adapter list by a substring of its description and
 * sets a static IPv4 address on it by running netsh. setInterfaceAddress drives the path.
 * findAdapter reads the list into a heap buffer, and findAdapterInList copies the first match into
 * an AdapterInfo. netshSetAddress then checks the new texts with checkAddressChange, builds the
 * command with netshCommandLine, runs netsh.exe from the system folder and waits for it. Lookup
 * and start failures throw std::runtime_error, while netsh's own result comes back as a status
 * number.
 */
#include "adapter.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace keelwatch {

namespace {
// A buffer from the process heap, freed on every path.
class HeapBuffer {
public:
    explicit HeapBuffer(size_t size) : data(HeapAlloc(GetProcessHeap(), 0, size)) {}
    ~HeapBuffer() { release(); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;

    // The new block is taken before the old one is freed; the old contents are not carried over,
    // since findAdapter refills the buffer with a second GetAdaptersInfo call.
    void reset(size_t size)
    {
        void* fresh = HeapAlloc(GetProcessHeap(), 0, size);
        release();
        data = fresh;
    }
    IP_ADAPTER_INFO* get() const { return static_cast<IP_ADAPTER_INFO*>(data); }

private:
    void release()
    {
        if (data != nullptr)
            HeapFree(GetProcessHeap(), 0, data);
        data = nullptr;
    }
    void* data;
};

// An empty text gives 0, which Ipv4Address::isSet reports as unset, instead of passing the empty
// text to inet_addr.
std::uint32_t addressOf(const char* text) { return text[0] == '\0' ? 0 : inet_addr(text); }
}  // namespace

Ipv4Address::Ipv4Address(const std::string& text) : value(text.empty() ? 0 : inet_addr(text.c_str())) {}

std::string Ipv4Address::toString() const
{
    in_addr address;
    address.s_addr = value;
    return std::string(inet_ntoa(address));
}

MacAddress::MacAddress(const unsigned char* bytes, unsigned length)
{
    // At most 8 bytes are formatted, and pair holds two hex digits, a colon and the terminator.
    // For bytes 00 1A 2B with length 3 the text is 00:1A:2B, the last pair without a colon.
    unsigned count = length > 8 ? 8 : length;
    char pair[4];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i + 1 < count ? "%.2X:" : "%.2X", bytes[i]);
        text += pair;
    }
}

std::string AdapterInfo::toString() const
{
    std::ostringstream out;
    out << "[index: " << index << "][name: " << name << "][IP: " << ip.toString() << "][MASK: "
        << ipMask.toString() << "][MAC: " << mac.toString() << "]";
    return out.str();
}

AdapterInfo findAdapterInList(const IP_ADAPTER_INFO* list, const std::string& adapterText)
{
    // The walk follows Next links to the null end, and the test is a plain substring search on the
    // description, so the earliest adapter in the list wins when several match.
    for (const IP_ADAPTER_INFO* adapter = list; adapter != nullptr; adapter = adapter->Next) {
        if (std::string(adapter->Description).find(adapterText) == std::string::npos)
            continue;
        return AdapterInfo(adapter->Index, adapter->Description,
                           Ipv4Address(addressOf(adapter->IpAddressList.IpAddress.String)),
                           Ipv4Address(addressOf(adapter->IpAddressList.IpMask.String)),
                           MacAddress(adapter->Address, adapter->AddressLength));
    }
    // The message carries the default AdapterInfo's text (index 4294967295, empty fields), not the
    // text that was searched for.
    throw std::runtime_error("SAT NOT found: " + AdapterInfo().toString());
}

AdapterInfo findAdapter(const std::string& adapterText)
{
    // The first call has room for one record. On ERROR_BUFFER_OVERFLOW, GetAdaptersInfo writes the
    // needed size into size, the buffer is regrown and the second call fills it; any non-zero code
    // from that second call throws.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    HeapBuffer buffer(size);
    if (GetAdaptersInfo(buffer.get(), &size) == ERROR_BUFFER_OVERFLOW)
        buffer.reset(size);
    ULONG rc = GetAdaptersInfo(buffer.get(), &size);
    if (rc != 0)
        throw std::runtime_error("GetAdaptersInfo failed with error: " + std::to_string(rc));
    return findAdapterInList(buffer.get(), adapterText);
}

int setInterfaceAddress(const std::string& address, const std::string& mask, const std::string& adapterText)
{
    AdapterInfo adapter = findAdapter(adapterText);
    // Index 0 is answered with status 2 without starting netsh; an adapter that is not found never
    // gets here, because findAdapter throws.
    if (adapter.index == 0)
        return 2;
    return netshSetAddress(adapter, address, mask);
}

bool isDottedIpv4(const std::string& text)
{
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        size_t start = pos;
        unsigned number = 0;
        while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9')
            number = number * 10 + static_cast<unsigned>(text[pos++] - '0');
        if (pos == start || number > 255)
            return false;
    }
    // Text left after the fourth part fails, so 1.2.3.4.5 is rejected.
    return pos == text.size();
}

void checkAddressChange(const AdapterInfo& adapter, const std::string& address, const std::string& mask)
{
    if (!isDottedIpv4(address))
        throw std::runtime_error("Not a dotted IPv4 address: " + address);
    if (!isDottedIpv4(mask))
        throw std::runtime_error("Not a dotted IPv4 mask: " + mask);
    // Texts are compared, and the adapter's side is inet_ntoa's canonical form, so the same
    // address written with leading zeros counts as a change.
    if (adapter.ip.toString() == address && adapter.ipMask.toString() == mask)
        throw std::runtime_error("Same ip and mask, doing nothing");
}

std::string netshCommandLine(std::uint32_t index, const std::string& address, const std::string& mask)
{
    std::ostringstream command;
    command << "netsh int ip set address name=" << index << " static " << address << " " << mask;
    return command.str();
}

int netshSetAddress(const AdapterInfo& adapter, const std::string& address, const std::string& mask)
{
    checkAddressChange(adapter, address, mask);

    std::string commandText = netshCommandLine(adapter.index, address, mask);
    // CreateProcessA may write into its command line, so it gets a writable, NUL-terminated copy
    // instead of the string's buffer.
    std::vector<char> commandLine(commandText.begin(), commandText.end());
    commandLine.push_back('\0');

    char systemFolder[MAX_PATH] = {};
    UINT n = GetSystemDirectoryA(systemFolder, MAX_PATH);
    // GetSystemDirectoryA returns 0 on failure and the needed size when MAX_PATH is too small; in
    // both cases the folder part stays empty and the program path is just \netsh.exe.
    std::string program = (n > 0 && n < MAX_PATH) ? std::string(systemFolder, n) : std::string();
    program += "\\netsh.exe";

    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        throw std::runtime_error("Failed to call netwh, error: " + std::to_string(GetLastError()));

    // The call blocks until netsh ends; any non-zero exit code becomes status 3, and exit code 0
    // becomes status 0.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exitCode != 0 ? 3 : 0;
}

std::string replaceAll(const std::string& subject, const std::string& search, const std::string& replacement)
{
    std::string result = subject;
    // An empty search text would match everywhere without end: the subject comes back unchanged.
    if (search.empty())
        return result;
    size_t pos = 0;
    while ((pos = result.find(search, pos)) != std::string::npos) {
        result.replace(pos, search.size(), replacement);
        // Scanning resumes after the inserted text, so a replacement that contains the search text
        // is not matched again: replacing a with ba in aa gives baba.
        pos += replacement.size();
    }
    return result;
}

}  // namespace keelwatch
