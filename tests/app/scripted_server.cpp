/*
 * Binds a scripted peer to the client's fixed address and has it hand datagrams to Answer, which
 * replies to connects and pings and keeps the counts. If binding throws, peer stays null and
 * problem keeps the reason, which is how Listening tells the two outcomes apart.
 */
#include "scripted_server.h"

#include "ServerSettings.h"

#include <stdexcept>

ScriptedServer::ScriptedServer()
{
    try
    {
        peer = std::make_unique<ScriptedPeer>(serverAddressText, serverPort);
    }
    catch (const std::runtime_error& error)
    {
        problem = error.what();
        return;
    }
    ScriptedPeer& server = *peer;
    peer->Serve([this, &server](const PeerDatagram& datagram) { Answer(server, datagram); });
}

void ScriptedServer::Answer(ScriptedPeer& server, const PeerDatagram& datagram)
{
    if (datagram.bytes.size() != sizeof(LinkDatagram))
    {
        return;
    }
    switch (ReadWireInt16(datagram.bytes.data() + linkKindOffset))
    {
    case CONNECT_REQUEST:
        ++connects;
        // An accepted client is given number 1 every time; a refusal carries linkNoNumber in the
        // same field.
        server.SendTo(BytesOf(MakeLinkDatagram(CONNECT_REPLY, refuseConnects ? linkNoNumber : 1,
                                               linkNoNumber)),
                      datagram.fromPort, datagram.fromAddress.c_str());
        break;
    case PING:
        server.SendTo(datagram.bytes, datagram.fromPort, datagram.fromAddress.c_str());
        break;
    case DISCONNECT:
        ++disconnects;
        break;
    default:
        break;
    }
}
