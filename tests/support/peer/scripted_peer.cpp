// What the scripted peer's two socket forms share: byte strings and the wait on another socket's
// receive queue.
#include "scripted_peer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

Bytes MakeBytes(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int value : values)
    {
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

Bytes BytesOf(const LinkDatagram& datagram)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&datagram);
    return Bytes(bytes, bytes + sizeof(datagram));
}

std::string Hex(const Bytes& bytes)
{
    std::string text;
    char part[4];
    for (uint8_t byte : bytes)
    {
        std::snprintf(part, sizeof(part), text.empty() ? "%02X" : " %02X", unsigned(byte));
        text += part;
    }
    return text;
}

namespace
{
// The receive queue in bytes of the UDP socket bound to the port, from the host's table; -1 if
// none.
long QueuedAt(uint16_t localPort)
{
    std::ifstream table(UdpSocketTable());
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const size_t colon = local.find(':');
        if (colon == std::string::npos ||
            std::stoul(local.substr(colon + 1), nullptr, 16) != localPort)
        {
            continue;
        }
        return long(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return -1;
}
} // namespace

bool WaitUntilTaken(uint16_t localPort)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
    while (std::chrono::steady_clock::now() < giveUp)
    {
        if (QueuedAt(localPort) == 0)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}
