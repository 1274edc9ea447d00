/*
 * Sends one ICMP echo request to a fixed IPv4 target over a raw socket and decides whether a
 * matching reply arrives within the pinger's time-out, which the constructor sets to 10 ms.
 * makeEchoRequest fills the packet with a random identifier and sequence, the 32-byte data text
 * and its checksum. ping sends it, waitForReply selects and reads one datagram, and
 * isMatchingReply skips the 20-byte IPv4 header and compares the echo fields. The first pinger
 * constructed starts Winsock and seeds rand.
 */
#include "icmp_pinger.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
const char kEchoData[] = "Varmo Ping|Varmo Ping|Varmo Ping";
static_assert(sizeof(kEchoData) - 1 == 32, "the echo data is 32 characters");

bool winsockStarted = false;

void startWinsock()
{
    // Up to ten attempts are made, one second apart.
    for (int tries = 0; tries < 10; ++tries) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) == 0)
            break;
        Sleep(1000);
    }
    winsockStarted = true;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

std::uint16_t checksumOf(const void* bytes, size_t wordCount)
{
    const std::uint16_t* words = static_cast<const std::uint16_t*>(bytes);
    std::uint32_t sum = 0;
    for (size_t i = 0; i < wordCount; ++i)
        sum += words[i];
    // Carries out of the low 16 bits are folded back twice because the first fold can carry again:
    // 0x1FFFE folds to 0xFFFF, whose complement is 0.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum);
}
}  // namespace

bool IcmpEchoRequest::matchesReply(const std::uint8_t* icmpMessage) const
{
    IcmpEchoRequest reply;
    // The message is copied into a packed record rather than read in place, so its fields can come
    // from any byte offset; type, code and checksum are not compared.
    std::memcpy(&reply, icmpMessage, sizeof reply);
    return std::memcmp(reply.data, data, sizeof data) == 0 && reply.identifier == identifier &&
           reply.sequence == sequence;
}

IcmpEchoRequest& makeEchoRequest(IcmpEchoRequest& request)
{
    // Zeroing first leaves the checksum field at 0 while the checksum is computed over all 20
    // words.
    std::memset(&request, 0, sizeof request);
    request.type = 8;
    request.code = 0;
    // Masking keeps both values within 0 to 32767. They are stored in host byte order, and the
    // reply echoes the same bytes, which matchesReply compares directly.
    request.sequence = static_cast<std::uint16_t>(std::rand() & 0x7FFF);
    request.identifier = static_cast<std::uint16_t>(std::rand() & 0x7FFF);
    std::memcpy(request.data, kEchoData, sizeof request.data);
    request.checksum = checksumOf(&request, sizeof request / 2);
    return request;
}

std::uint16_t icmpChecksum(const std::uint16_t* words) { return checksumOf(words, 20); }

bool waitForReply(SOCKET socket, std::uint8_t* buffer, int timeoutMs)
{
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(socket, &readSet);
    timeval timeout;
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_usec = (timeoutMs % 1000) * 1000;
    // Windows Sockets ignores the first argument of select; with the default 10 ms the wait is
    // tv_sec 0, tv_usec 10000.
    int ready = select(0, &readSet, nullptr, nullptr, &timeout);
    if (ready <= 0)
        return false;
    if (!FD_ISSET(socket, &readSet))
        return false;
    int received = recvfrom(socket, reinterpret_cast<char*>(buffer), kReplyBufferSize, 0, nullptr, nullptr);
    return received >= 0;
}

bool isMatchingReply(const IcmpEchoRequest& request, const std::uint8_t* buffer)
{
    // Byte 20 is the ICMP type, 0 for an echo reply; this offset holds only for an IPv4 header
    // without options.
    if (buffer[kIpHeaderSize] != 0)
        return false;
    return request.matchesReply(buffer + kIpHeaderSize);
}

IcmpPinger::IcmpPinger(std::uint32_t target) : target(target), timeoutMs(10)
{
    if (!winsockStarted)
        startWinsock();
}

bool IcmpPinger::ping()
{
    std::uint8_t buffer[kReplyBufferSize];
    // Zeroing means a datagram shorter than 60 bytes is compared against zeros past its end, not
    // against old stack contents.
    std::memset(buffer, 0, sizeof buffer);

    SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s == INVALID_SOCKET)
        return false;

    int reuse = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse) != 0) {
        closesocket(s);
        return false;
    }

    IcmpEchoRequest request;
    makeEchoRequest(request);

    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = 0;
    to.sin_addr.s_addr = target;
    if (sendto(s, reinterpret_cast<const char*>(&request), sizeof request, 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) == SOCKET_ERROR) {
        shutdown(s, SD_BOTH);
        closesocket(s);
        return false;
    }

    // Only one datagram is read: if it is some other ICMP message, the ping reports false.
    if (!waitForReply(s, buffer, timeoutMs)) {
        shutdown(s, SD_BOTH);
        closesocket(s);
        return false;
    }
    closesocket(s);

    return isMatchingReply(request, buffer);
}

bool IcmpPinger::receive(SOCKET socket, std::uint8_t* buffer) { return waitForReply(socket, buffer, timeoutMs); }
