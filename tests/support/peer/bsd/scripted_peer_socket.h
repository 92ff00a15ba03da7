// What the scripted peer's receive and send need of BSD sockets beyond what both socket forms
// share: the kernel's time stamps come with the datagrams, and from the error queue for those
// sent.
#pragma once

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <ctime>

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

// One message into `buffer` with the software time stamp of its control data (-1 when it has
// none): its length, or negative when the call fails.
inline long ReceiveStamped(PeerSocket socket, int flags, char* buffer, int size, sockaddr_in& from,
                           int64_t& stamp)
{
    iovec data{buffer, size_t(size)};
    alignas(cmsghdr) char control[256];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const long received = long(recvmsg(socket, &message, flags));
    stamp = -1;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); received >= 0 && part != nullptr;
         part = CMSG_NXTHDR(&message, part))
    {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_TIMESTAMPING)
        {
            const auto* stamps = reinterpret_cast<const scm_timestamping*>(CMSG_DATA(part));
            stamp = int64_t(stamps->ts[0].tv_sec) * 1000000000 + stamps->ts[0].tv_nsec;
        }
    }
    return received;
}

// The next datagram into `buffer`: its length, or negative when the call fails.
inline long ReceiveFrom(PeerSocket socket, char* buffer, int size, sockaddr_in& from,
                        int64_t& stamp)
{
    return ReceiveStamped(socket, 0, buffer, size, from, stamp);
}

// The stamp of the datagram just sent, from the error queue; -1 when none comes within `ms`.
inline int64_t DepartureStamp(PeerSocket socket, int ms)
{
    pollfd stamped{socket, POLLERR, 0};
    if (poll(&stamped, 1, ms) != 1)
    {
        return -1;
    }
    char unused[64];
    sockaddr_in unusedAddress{};
    int64_t stamp = -1;
    return ReceiveStamped(socket, MSG_ERRQUEUE, unused, sizeof(unused), unusedAddress, stamp) >= 0
               ? stamp
               : -1;
}
