// The scripted peer on BSD sockets: its socket with the kernel's time stamps, and where the host
// lists the UDP sockets.
#include "scripted_peer.h"
#include "scripted_peer_socket.h"

#include <linux/net_tstamp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

ScriptedPeer::ScriptedPeer(const char* bindAddress, uint16_t bindPort) : address(bindAddress)
{
    handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(bindPort);
    inet_pton(AF_INET, bindAddress, &local.sin_addr);
    // No SO_REUSEADDR: a port that another program holds must show as taken.
    if (handle < 0 || bind(int(handle), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        const std::string why = std::strerror(errno);
        if (handle >= 0)
        {
            close(int(handle));
        }
        throw std::runtime_error("scripted peer cannot bind " + address + ": " + why);
    }
    socklen_t length = sizeof(local);
    getsockname(int(handle), reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
}

ScriptedPeer::~ScriptedPeer()
{
    stopping = true;
    if (server.joinable())
    {
        server.join();
    }
    close(int(handle));
}

bool ScriptedPeer::StampTimes()
{
    const int stamps = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_TX_SOFTWARE |
                       SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;
    stamping = setsockopt(int(handle), SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof(stamps)) == 0;
    return stamping;
}

const char* UdpSocketTable()
{
    return "/proc/net/udp";
}
