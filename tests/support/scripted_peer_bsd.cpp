// The scripted peer on BSD sockets: its socket, and where the host lists the UDP sockets.
#include "scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer(const char* bindAddress, uint16_t bindPort) : address(bindAddress)
{
    // SOCK_CLOEXEC closes the socket in programs started through exec, so they cannot keep the
    // port in use.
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
    // When bindPort is 0 the kernel chooses the port during bind, so the real number has to be
    // read back, and only after bind has succeeded.
    getsockname(int(handle), reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
}

ScriptedPeer::~ScriptedPeer()
{
    close(int(handle));
}

const char* UdpSocketTable()
{
    return "/proc/net/udp";
}
