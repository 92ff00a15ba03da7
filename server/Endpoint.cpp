#include "Endpoint.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // From the interfaces' table over an IPv4 socket: getifaddrs needs a netlink socket, which the
    // service's unit does not allow it, and finds nothing there.
    std::vector<uint32_t> addresses;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return addresses;
    }
    // Asked without room first, the kernel says how much the table takes.
    ifconf table{};
    std::vector<ifreq> entries;
    if (ioctl(fd, SIOCGIFCONF, &table) == 0 && table.ifc_len > 0)
    {
        entries.resize(size_t(table.ifc_len) / sizeof(ifreq));
        table.ifc_len = int(entries.size() * sizeof(ifreq));
        table.ifc_req = entries.data();
        if (ioctl(fd, SIOCGIFCONF, &table) != 0)
        {
            table.ifc_len = 0;
        }
        entries.resize(size_t(table.ifc_len) / sizeof(ifreq));
    }
    close(fd);
    for (const ifreq& entry : entries)
    {
        addresses.push_back(reinterpret_cast<const sockaddr_in*>(&entry.ifr_addr)->sin_addr.s_addr);
    }
    return addresses;
}
