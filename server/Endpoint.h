#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A client's IPv4 address and UDP port, both in network byte order as the socket gives them.
struct Endpoint
{
    uint32_t address;
    uint16_t port;

    uint64_t Key() const { return (uint64_t(address) << 16) | port; }
    bool operator==(const Endpoint& other) const = default;
};

// "a.b.c.d:port"
std::string FormatEndpoint(const Endpoint& endpoint);

// The IPv4 addresses of this host's interfaces, in network byte order.
std::vector<uint32_t> LocalAddresses();
