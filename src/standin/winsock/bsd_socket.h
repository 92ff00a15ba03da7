// The BSD socket calls under the Windows Sockets stand-in. They sit in a unit of their own because
// the BSD headers and <winsock2.h> declare the same names. Failures leave errno set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin::bsd
{
// An IPv4 address and port, both in network byte order.
struct Ipv4Endpoint
{
    uint32_t address;
    uint16_t port;
};

int OpenUdpSocket();
bool SetNonBlocking(int fd, bool nonBlocking);
bool IsSocket(int fd);
bool CloseSocket(int fd);
// Whether SO_BROADCAST is set.
bool MayBroadcast(int fd);
// Parses dotted IPv4 text as inet_addr does; INADDR_NONE when it is not an address.
uint32_t ParseIpv4(const char* text);
long SendTo(int fd, const void* data, size_t length, Ipv4Endpoint to);
// One datagram; `truncated` tells that it was longer than `capacity` and its tail is lost.
long ReceiveFrom(int fd, void* buffer, size_t capacity, Ipv4Endpoint& from, bool& truncated);
} // namespace standin::bsd
