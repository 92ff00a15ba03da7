// What the scripted peer's receive and send need of Windows Sockets beyond what both socket forms
// share. Windows Sockets stamp no times.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

using PeerSocket = SOCKET;

inline PeerSocket AsPeerSocket(intptr_t handle)
{
    return SOCKET(handle);
}

// Whether a datagram waits within `ms` milliseconds.
inline bool WaitReadable(PeerSocket socket, int ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval guard{ms / 1000, (ms % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &guard) == 1;
}

// The next datagram into `buffer`: its length, or negative when the call fails. WSARecvFrom: the
// tests watch the link's recvfrom calls, not the peer's.
inline long ReceiveFrom(PeerSocket socket, char* buffer, int size, sockaddr_in& from,
                        int64_t& stamp)
{
    stamp = -1;
    WSABUF piece{ULONG(size), buffer};
    DWORD received = 0;
    DWORD flags = 0;
    int length = sizeof(from);
    if (WSARecvFrom(socket, &piece, 1, &received, &flags, reinterpret_cast<sockaddr*>(&from),
                    &length, nullptr, nullptr) == SOCKET_ERROR)
    {
        return -1;
    }
    return long(received);
}

// A peer of this form never stamps, so no departure has a stamp.
inline int64_t DepartureStamp(PeerSocket, int)
{
    return -1;
}
