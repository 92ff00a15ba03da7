// The scripted peer's receive, send and script, for both socket forms: BSD sockets and Windows
// Sockets share the address structures and sendto. What differs comes from the form's
// scripted_peer_socket.h, which the build puts on the include path.
#include "scripted_peer.h"
#include "scripted_peer_socket.h"

#include <stdexcept>

namespace
{
// How often a script's thread looks whether its peer is going.
constexpr int serveWaitMs = 20;
// How long the kernel may take to give the stamp of a datagram sent.
constexpr int departureWaitMs = 100;
} // namespace

bool ScriptedPeer::Receive(PeerDatagram& datagram, int waitMs)
{
    const PeerSocket socket = AsPeerSocket(handle);
    if (!WaitReadable(socket, waitMs))
    {
        return false;
    }
    char buffer[65536];
    sockaddr_in from{};
    int64_t stamp = -1;
    const long received = ReceiveFrom(socket, buffer, sizeof(buffer), from, stamp);
    if (received < 0)
    {
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    datagram.bytes.assign(buffer, buffer + received);
    datagram.fromAddress = text;
    datagram.fromPort = ntohs(from.sin_port);
    datagram.arrivedNs = stamp;
    return true;
}

int64_t ScriptedPeer::SendTo(const Bytes& bytes, uint16_t toPort, const char* toAddress)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    inet_pton(AF_INET, toAddress, &to.sin_addr);
    if (sendto(AsPeerSocket(handle), reinterpret_cast<const char*>(bytes.data()), int(bytes.size()),
               0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != int(bytes.size()))
    {
        throw std::runtime_error("scripted peer cannot send");
    }
    // Each departure's stamp is taken, so that the next one is that of the next datagram.
    return stamping ? DepartureStamp(AsPeerSocket(handle), departureWaitMs) : -1;
}

void ScriptedPeer::Serve(std::function<void(const PeerDatagram&)> script)
{
    server = std::thread(
        [this, script = std::move(script)]
        {
            PeerDatagram datagram;
            while (!stopping)
            {
                if (Receive(datagram, serveWaitMs))
                {
                    script(datagram);
                }
            }
        });
}
