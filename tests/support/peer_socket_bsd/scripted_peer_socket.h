// What the scripted peer's receive and send need of BSD sockets beyond what both socket forms
// share.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

using PeerSocket = int;

inline PeerSocket AsPeerSocket(intptr_t handle)
{
    return int(handle);
}

// Whether a datagram waits within `ms` milliseconds.
inline bool WaitReadable(PeerSocket socket, int ms)
{
    pollfd wait{socket, POLLIN, 0};
    return poll(&wait, 1, ms) == 1;
}

// The next datagram into `buffer`: its length, or negative when the call fails.
inline long ReceiveFrom(PeerSocket socket, char* buffer, int size, sockaddr_in& from)
{
    socklen_t length = sizeof(from);
    return long(
        recvfrom(socket, buffer, size_t(size), 0, reinterpret_cast<sockaddr*>(&from), &length));
}
