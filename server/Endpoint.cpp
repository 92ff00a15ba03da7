#include "Endpoint.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

std::string FormatEndpoint(const Endpoint& endpoint)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = endpoint.address;
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(endpoint.port));
}

std::vector<uint32_t> LocalAddresses()
{
    std::vector<uint32_t> addresses;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
    {
        return addresses;
    }
    for (const ifaddrs* each = interfaces; each != nullptr; each = each->ifa_next)
    {
        if (each->ifa_addr != nullptr && each->ifa_addr->sa_family == AF_INET)
        {
            addresses.push_back(
                reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr.s_addr);
        }
    }
    freeifaddrs(interfaces);
    return addresses;
}
