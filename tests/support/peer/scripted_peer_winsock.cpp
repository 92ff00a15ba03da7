// The scripted peer on Windows Sockets: its socket, and where the host lists the UDP sockets.
#include "scripted_peer.h"
#include "scripted_peer_socket.h"

#include <stdexcept>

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
    if (AsPeerSocket(handle) == INVALID_SOCKET ||
        bind(AsPeerSocket(handle), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        const int why = WSAGetLastError();
        closesocket(AsPeerSocket(handle));
        WSACleanup();
        throw std::runtime_error("scripted peer cannot bind " + address +
                                 ": Windows Sockets error " + std::to_string(why));
    }
    int length = sizeof(local);
    getsockname(AsPeerSocket(handle), reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
}

ScriptedPeer::~ScriptedPeer()
{
    stopping = true;
    if (server.joinable())
    {
        server.join();
    }
    closesocket(AsPeerSocket(handle));
    WSACleanup();
}

// Windows Sockets have no time stamps of the kernel's.
bool ScriptedPeer::StampTimes()
{
    return false;
}

// Windows Sockets cannot read another socket's queue; under Wine the host's own table is on the
// drive that maps the host's root.
const char* UdpSocketTable()
{
    return "Z:\\proc\\net\\udp";
}
