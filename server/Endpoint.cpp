/*
 * Turns an endpoint into text; inet_ntop takes the address in network order, while the port needs
 * ntohs.
 */
#include "Endpoint.h"

#include <arpa/inet.h>

std::string FormatEndpoint(const Endpoint& endpoint)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = endpoint.address;
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(endpoint.port));
}
