#include "scripted_peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int hangGuardMs = 10000;
}

Bytes MakeBytes(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int value : values)
    {
        bytes.push_back(uint8_t(value));
    }
    return bytes;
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

ScriptedPeer::ScriptedPeer(const char* bindAddress, uint16_t bindPort) : address(bindAddress)
{
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(bindPort);
    inet_pton(AF_INET, bindAddress, &local.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        throw std::runtime_error("scripted peer cannot bind " + address);
    }
    socklen_t length = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
}

ScriptedPeer::~ScriptedPeer()
{
    close(fd);
}

bool ScriptedPeer::Receive(PeerDatagram& datagram)
{
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, hangGuardMs) != 1)
    {
        return false;
    }
    uint8_t buffer[65536];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t received =
        recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (received < 0)
    {
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    datagram.bytes.assign(buffer, buffer + received);
    datagram.fromAddress = text;
    datagram.fromPort = ntohs(from.sin_port);
    return true;
}

void ScriptedPeer::SendTo(const Bytes& bytes, uint16_t toPort, const char* toAddress)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    inet_pton(AF_INET, toAddress, &to.sin_addr);
    if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) !=
        ssize_t(bytes.size()))
    {
        throw std::runtime_error("scripted peer cannot send");
    }
}

namespace
{
// The receive queue in bytes of the UDP socket bound to the port, from /proc/net/udp; -1 if none.
long QueuedAt(uint16_t localPort)
{
    std::ifstream table("/proc/net/udp");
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
