// The scripted peer's receive and send, for both socket forms: BSD sockets and Windows Sockets
// share the address structures and sendto. What differs comes from the form's
// scripted_peer_socket.h, which the build puts on the include path.
#include "scripted_peer.h"
#include "scripted_peer_socket.h"

#include <stdexcept>

bool ScriptedPeer::Receive(PeerDatagram& datagram)
{
    const PeerSocket socket = AsPeerSocket(handle);
    if (!WaitReadable(socket, hangGuardMs))
    {
        return false;
    }
    char buffer[65536];
    sockaddr_in from{};
    const long received = ReceiveFrom(socket, buffer, sizeof(buffer), from);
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
    if (sendto(AsPeerSocket(handle), reinterpret_cast<const char*>(bytes.data()), int(bytes.size()),
               0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != int(bytes.size()))
    {
        throw std::runtime_error("scripted peer cannot send");
    }
}
