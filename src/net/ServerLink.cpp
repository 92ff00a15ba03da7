/*
 * Runs the client end of a UDP link over one nonblocking socket. StartUp must succeed before
 * Connect, which sends a request, polls up to two seconds for the server's answer and then starts
 * the receiver thread. From then on Tick sends pings on the caller's thread while the receiver
 * polls the same socket and turns each echo into a latency. The atomics carry what changes while
 * both run; the socket, address and client number are set before the thread exists. Shutdown
 * clears online and waits for receiving to fall before it closes the socket.
 */
#include "ServerLink.h"

#include "LinkDatagram.h"

#include <windows.h>
#include <mmsystem.h>

#include <new>

static_assert(sizeof(sockaddr_in) == 16, "the server's address is 16 bytes");

namespace
{
// The low byte is the major version and the high byte the minor, as StartUp's check of 2 and 0
// reads them.
constexpr WORD socketsVersion = 0x0002;
constexpr uint32_t handshakeTimeoutMs = 2000;
constexpr uint32_t pingIntervalMs = 5000;
constexpr int recvBufferSize = 4096;

// Both sides are in network byte order, so they compare without conversion.
bool FromServer(const sockaddr_in& source, const sockaddr_in& server)
{
    return source.sin_addr.s_addr == server.sin_addr.s_addr && source.sin_port == server.sin_port;
}

DWORD WINAPI ReceiverThread(LPVOID parameter)
{
    ServerLink* link = static_cast<ServerLink*>(parameter);
    char recvBuffer[recvBufferSize];
    while (link->online)
    {
        sockaddr_in source;
        int sourceLength = sizeof(source);
        // With nothing waiting this returns -1 at once. The int cast on linkKindBytes keeps that
        // -1 from becoming a huge unsigned value that passes the test.
        const int received = recvfrom(link->udpSocket, recvBuffer, recvBufferSize, 0,
                                      reinterpret_cast<sockaddr*>(&source), &sourceLength);
        // A datagram too short to hold a kind is nothing received.
        if (received >= int(linkKindBytes) && FromServer(source, link->serverAddress) &&
            ReadWireInt16(recvBuffer + linkKindOffset) == PING)
        {
            // The send time first: a ping sent between the two readings would make the span
            // negative the other way round.
            const uint32_t sentTime = link->pingSentTime;
            // Unsigned subtraction survives the timer's wrap: sent at 0xFFFFFFF0 and echoed at
            // 0x10 gives 32 ms.
            link->latency = int32_t(timeGetTime() - sentTime);
        }
    }
    // The thread's last use of the link; Shutdown waits for it.
    link->receiving = false;
    return 0;
}
} // namespace

ServerLink::ServerLink() : online(false) {}

bool ServerLink::StartUp()
{
    WSADATA wsaData;
    if (WSAStartup(socketsVersion, &wsaData) != 0)
    {
        return false;
    }
    if (LOBYTE(wsaData.wVersion) != 2 || HIBYTE(wsaData.wVersion) != 0)
    {
        return false;
    }

    DWORD bufferSize = 0;
    // The zero size makes this call fail but leaves the number of bytes needed in bufferSize.
    WSAEnumProtocolsW(nullptr, nullptr, &bufferSize);

    char* buffer = new (std::nothrow) char[bufferSize];
    if (buffer == nullptr)
    {
        return false;
    }
    int protocols[] = {IPPROTO_TCP, IPPROTO_UDP, 0};
    const int found =
        WSAEnumProtocolsW(protocols, reinterpret_cast<LPWSAPROTOCOL_INFOW>(buffer), &bufferSize);
    // Only the call's success matters, so the entries are dropped unread.
    delete[] buffer;
    return found != SOCKET_ERROR;
}

bool ServerLink::Connect(const char* serverAddressText, unsigned short port)
{
    udpSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (udpSocket == INVALID_SOCKET)
    {
        return false;
    }
    u_long setting = 1;
    // Nonblocking, so that the wait below can watch the clock.
    if (ioctlsocket(udpSocket, FIONBIO, &setting) == SOCKET_ERROR)
    {
        return false;
    }

    addressLength = sizeof(sockaddr_in);
    ZeroMemory(&serverAddress, sizeof(serverAddress));
    serverAddress.sin_family = AF_INET;
    serverAddress.sin_port = htons(port);
    serverAddress.sin_addr.s_addr = inet_addr(serverAddressText);

    const LinkDatagram connectMessage =
        MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    if (sendto(udpSocket, reinterpret_cast<const char*>(&connectMessage), sizeof(connectMessage), 0,
               reinterpret_cast<const sockaddr*>(&serverAddress), addressLength) < 0)
    {
        return false;
    }

    char recvBuffer[recvBufferSize];
    int received = 0;
    bool replied = false;
    const uint32_t waitStart = timeGetTime();
    for (;;)
    {
        sockaddr_in source;
        int sourceLength = sizeof(source);
        received = recvfrom(udpSocket, recvBuffer, recvBufferSize, 0,
                            reinterpret_cast<sockaddr*>(&source), &sourceLength);
        // Too short to hold what is read from it (the kind; a reply's number too): nothing.
        if (received >= int(linkKindBytes) && FromServer(source, serverAddress))
        {
            // Any other kind from the server also ends the wait, and is then refused after the
            // loop.
            const bool shortReply = ReadWireInt16(recvBuffer + linkKindOffset) == CONNECT_REPLY &&
                                    received < int(linkReplyBytes);
            replied = !shortReply;
        }
        // Tested after the receive, so that a reply in the pass that finds the time up is late.
        if (timeGetTime() - waitStart > handshakeTimeoutMs)
        {
            return false;
        }
        if (replied)
        {
            break;
        }
    }

    if (ReadWireInt16(recvBuffer + linkKindOffset) != CONNECT_REPLY)
    {
        return false;
    }
    const int16_t recipient = ReadWireInt16(recvBuffer + linkRecipientOffset);
    if (recipient == linkNoNumber)
    {
        return false;
    }

    clientNumber = recipient;
    latency = 0;
    pingSentTime = timeGetTime();
    // Both flags are set before the thread starts: it leaves its loop when online is false, and
    // Shutdown must not find receiving still false while it runs.
    online = true;
    receiving = true;
    DWORD threadId = 0;
    if (CreateThread(nullptr, 0, ReceiverThread, this, 0, &threadId) == nullptr)
    {
        // Still online, so that Shutdown sends the disconnect and releases the socket.
        receiving = false;
        return false;
    }
    return true;
}

void ServerLink::Tick()
{
    const uint32_t now = timeGetTime();
    // Unsigned, so the timer's wrap does no harm; the first ping is due 5000 ms after Connect.
    if (now - pingSentTime < pingIntervalMs)
    {
        return;
    }
    // Stored before sending, or a quick echo would be timed from the previous ping, 5000 ms or
    // more too long.
    pingSentTime = now;
    SendPing();
}

int32_t ServerLink::LatencyMs()
{
    return latency;
}

void ServerLink::Shutdown()
{
    if (!online)
    {
        return;
    }
    SendDisconnect();
    online = false;
    // The receiver may still be inside recvfrom, so the socket stays open until it has left.
    while (receiving)
    {
    }
    closesocket(udpSocket);
    WSACleanup();
}

void ServerLink::SendPing()
{
    const LinkDatagram message = MakeLinkDatagram(PING, linkToServer, clientNumber);
    sendto(udpSocket, reinterpret_cast<const char*>(&message), sizeof(message), 0,
           reinterpret_cast<const sockaddr*>(&serverAddress), addressLength);
}

void ServerLink::SendDisconnect()
{
    const LinkDatagram message = MakeLinkDatagram(DISCONNECT, linkToServer, clientNumber);
    sendto(udpSocket, reinterpret_cast<const char*>(&message), sizeof(message), 0,
           reinterpret_cast<const sockaddr*>(&serverAddress), addressLength);
}
