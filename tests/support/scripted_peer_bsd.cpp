// The scripted peer on BSD sockets.
#include "scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer(const char* bindAddress, uint16_t bindPort) : address(bindAddress)
{
    handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(bindPort);
    inet_pton(AF_INET, bindAddress, &local.sin_addr);
    if (handle < 0 || bind(int(handle), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        throw std::runtime_error("scripted peer cannot bind " + address);
    }
    socklen_t length = sizeof(local);
    getsockname(int(handle), reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
}

ScriptedPeer::~ScriptedPeer()
{
    close(int(handle));
}

bool ScriptedPeer::Receive(PeerDatagram& datagram)
{
    pollfd wait{int(handle), POLLIN, 0};
    if (poll(&wait, 1, hangGuardMs) != 1)
    {
        return false;
    }
    uint8_t buffer[65536];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t received = recvfrom(int(handle), buffer, sizeof(buffer), 0,
                                      reinterpret_cast<sockaddr*>(&from), &length);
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
    if (sendto(int(handle), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof(to)) != ssize_t(bytes.size()))
    {
        throw std::runtime_error("scripted peer cannot send");
    }
}

const char* UdpSocketTable()
{
    return "/proc/net/udp";
}
