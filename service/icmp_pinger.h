// ICMP echo probe over a raw Windows Sockets socket.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#pragma pack(push, 1)
// An ICMP echo message with 32 bytes of data, as sent (40 bytes).
struct IcmpEchoRequest {
    std::uint8_t type;
    std::uint8_t code;
    std::uint16_t checksum;
    std::uint16_t identifier;
    std::uint16_t sequence;
    char data[32];

    // True when the received ICMP message carries the same data, identifier and sequence.
    bool matchesReply(const std::uint8_t* icmpMessage) const;
};
#pragma pack(pop)
static_assert(sizeof(IcmpEchoRequest) == 40, "an echo request is 40 bytes");

// Receive buffer: a 20-byte IPv4 header followed by the 40-byte echo reply.
constexpr int kReplyBufferSize = 60;
constexpr int kIpHeaderSize = 20;

// Fills the record: type 8, code 0, fresh sequence and identifier, the data text, the checksum.
IcmpEchoRequest& makeEchoRequest(IcmpEchoRequest& request);
// Internet checksum of twenty 16-bit words.
std::uint16_t icmpChecksum(const std::uint16_t* words);
// True when one datagram was received into the buffer within the time-out.
bool waitForReply(SOCKET socket, std::uint8_t* buffer, int timeoutMs);
// True when the received datagram holds an echo reply that matches the request.
bool isMatchingReply(const IcmpEchoRequest& request, const std::uint8_t* buffer);

class IcmpPinger {
public:
    // The target address in network byte order, as inet_addr gives it.
    explicit IcmpPinger(std::uint32_t target);

    bool ping();
    bool receive(SOCKET socket, std::uint8_t* buffer);

private:
    std::uint32_t target;
    std::int32_t timeoutMs;
};
