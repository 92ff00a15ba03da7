// The scripted peer on Windows Sockets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "scripted_peer.h"

#include <stdexcept>

namespace
{
SOCKET AsSocket(intptr_t handle)
{
    return SOCKET(handle);
}
} // namespace

ScriptedPeer::ScriptedPeer(const char* bindAddress, uint16_t bindPort) : address(bindAddress)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    {
        throw std::runtime_error("scripted peer cannot start Windows Sockets");
    }
    handle = intptr_t(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(bindPort);
    inet_pton(AF_INET, bindAddress, &local.sin_addr);
    if (AsSocket(handle) == INVALID_SOCKET ||
        bind(AsSocket(handle), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        throw std::runtime_error("scripted peer cannot bind " + address);
    }
    int length = sizeof(local);
    getsockname(AsSocket(handle), reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
}

ScriptedPeer::~ScriptedPeer()
{
    closesocket(AsSocket(handle));
    WSACleanup();
}

bool ScriptedPeer::Receive(PeerDatagram& datagram)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(handle), &readable);
    timeval guard{hangGuardMs / 1000, (hangGuardMs % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &guard) != 1)
    {
        return false;
    }
    // WSARecvFrom: the tests watch the link's recvfrom calls, not the peer's.
    char buffer[65536];
    WSABUF piece{sizeof(buffer), buffer};
    DWORD received = 0;
    DWORD flags = 0;
    sockaddr_in from{};
    int length = sizeof(from);
    if (WSARecvFrom(AsSocket(handle), &piece, 1, &received, &flags,
                    reinterpret_cast<sockaddr*>(&from), &length, nullptr, nullptr) == SOCKET_ERROR)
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
    if (sendto(AsSocket(handle), reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof(to)) != int(bytes.size()))
    {
        throw std::runtime_error("scripted peer cannot send");
    }
}

// Windows Sockets cannot read another socket's queue; under Wine the host's own table is on the
// drive that maps the host's root.
const char* UdpSocketTable()
{
    return "Z:\\proc\\net\\udp";
}
