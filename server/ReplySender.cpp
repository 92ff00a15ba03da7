#include "ReplySender.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace
{
constexpr unsigned batchSize = 64;
}

void ReplySender::Start(int socketFd)
{
    fd = socketFd;
    for (Lane& each : lane)
    {
        each.thread = std::thread(&ReplySender::Run, this, std::ref(each));
    }
}

ReplySender::~ReplySender()
{
    for (Lane& each : lane)
    {
        if (each.thread.joinable())
        {
            {
                const std::lock_guard<std::mutex> held(each.lock);
                each.stop = true;
            }
            each.posted.notify_one();
            each.thread.join();
        }
    }
}

void ReplySender::Post(std::vector<Outgoing>& outbox)
{
    if (outbox.empty())
    {
        return;
    }
    bool posted[lanes] = {};
    for (const Outgoing& out : outbox)
    {
        // An endpoint's datagrams keep to one lane, and so to their order.
        const unsigned at = (out.to.sin_addr.s_addr ^ out.to.sin_port) % lanes;
        Lane& to = lane[at];
        const std::lock_guard<std::mutex> held(to.lock);
        if (ReadWireInt16(&out.datagram.kind) == PING)
        {
            to.echoes.push_back(out);
        }
        else if (to.answers.size() < mostWaiting)
        {
            to.answers.push_back(out);
        }
        else
        {
            notSent.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        posted[at] = true;
    }
    outbox.clear();
    for (unsigned at = 0; at < lanes; ++at)
    {
        if (posted[at])
        {
            lane[at].posted.notify_one();
        }
    }
}

void ReplySender::Run(Lane& each)
{
    std::vector<Outgoing> sending;
    std::unique_lock<std::mutex> held(each.lock);
    for (;;)
    {
        each.posted.wait(held, [&]
                         { return each.stop || !each.echoes.empty() || !each.answers.empty(); });
        if (each.echoes.empty() && each.answers.empty())
        {
            // Stopped, with everything sent.
            return;
        }
        // Echoes first; then a batch of answers, so that echoes posted meanwhile do not wait long.
        if (!each.echoes.empty())
        {
            sending.swap(each.echoes);
        }
        else
        {
            const size_t count = std::min<size_t>(each.answers.size(), batchSize);
            sending.assign(each.answers.begin(), each.answers.begin() + long(count));
            each.answers.erase(each.answers.begin(), each.answers.begin() + long(count));
        }
        held.unlock();
        Send(sending);
        sending.clear();
        held.lock();
    }
}

void ReplySender::Send(const std::vector<Outgoing>& sending)
{
    size_t next = 0;
    while (next < sending.size())
    {
        mmsghdr batch[batchSize];
        iovec parts[batchSize];
        const unsigned count = unsigned(std::min<size_t>(batchSize, sending.size() - next));
        for (unsigned i = 0; i < count; ++i)
        {
            const Outgoing& out = sending[next + i];
            parts[i] = {const_cast<LinkDatagram*>(&out.datagram), sizeof(out.datagram)};
            batch[i] = {};
            batch[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&out.to);
            batch[i].msg_hdr.msg_namelen = sizeof(out.to);
            batch[i].msg_hdr.msg_iov = &parts[i];
            batch[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = sendmmsg(fd, batch, count, MSG_DONTWAIT);
        if (sent > 0)
        {
            next += size_t(sent);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS))
        {
            // The send buffer is full: wait for room, a little at most, as ENOBUFS never polls.
            pollfd room{fd, POLLOUT, 0};
            poll(&room, 1, 1);
            continue;
        }
        if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        // The first of the batch cannot go to its address: drop it and go on with the rest.
        ++next;
        notSent.fetch_add(1, std::memory_order_relaxed);
    }
}
