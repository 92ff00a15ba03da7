/*
 * Hands the datagrams to the kernel up to 64 per call. `next` counts those dealt with, sent or
 * dropped, so a batch that went out in part resumes at its first unsent datagram.
 */
#include "Outgoing.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace
{
constexpr unsigned batchSize = 64;
}

size_t SendDatagrams(int fd, const Outgoing* datagrams, size_t count, int roomWaitMs)
{
    size_t next = 0;
    size_t notSent = 0;
    while (next < count)
    {
        // The headers point into the caller's array; no datagram is copied here.
        mmsghdr batch[batchSize];
        iovec parts[batchSize];
        const unsigned size = unsigned(std::min<size_t>(batchSize, count - next));
        for (unsigned i = 0; i < size; ++i)
        {
            const Outgoing& out = datagrams[next + i];
            parts[i] = {const_cast<LinkDatagram*>(&out.datagram), sizeof(out.datagram)};
            batch[i] = {};
            batch[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&out.to);
            batch[i].msg_hdr.msg_namelen = sizeof(out.to);
            batch[i].msg_hdr.msg_iov = &parts[i];
            batch[i].msg_hdr.msg_iovlen = 1;
        }
        // An error is reported only when the first datagram fails. If the 11th of 64 is bad, this
        // returns 10, and the next call starts with the bad one and fails.
        const int sent = sendmmsg(fd, batch, size, MSG_DONTWAIT);
        if (sent > 0)
        {
            next += size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS))
        {
            // ENOBUFS never polls ready, so the wait is bounded either way.
            pollfd room{fd, POLLOUT, 0};
            if (roomWaitMs > 0 && poll(&room, 1, roomWaitMs) == 1)
            {
                continue;
            }
            // With 100 datagrams, 40 dealt with and 1 of those dropped, this gives 1 + 60 = 61.
            return notSent + (count - next);
        }
        // The first of the batch cannot go to its address.
        ++next;
        ++notSent;
    }
    return notSent;
}
