/*
 * Answers a UDP client from a thread of its own and times each echo by the kernel's stamps, not by
 * when the thread happens to run. Start binds the socket, turns on time stamping and starts Serve.
 * There a PING waits until its arrival stamp plus the hold, goes back unchanged, and its departure
 * stamp is read from the socket's error queue. The differences collect in roundTripsMs, which both
 * threads touch only under `guard`. The destructor joins the thread before it closes the socket
 * that the thread uses.
 */
#include "stamped_echo_peer.h"

#include "LinkDatagram.h"

#include <arpa/inet.h>
#include <ctime>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Also the longest that a quiet Serve takes to notice `stopping`.
constexpr int pollMs = 100;
constexpr int16_t peerNumber = 1;

int64_t Nanoseconds(const timespec& time)
{
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The software time stamp of a message's SCM_TIMESTAMPING control data; -1 when it has none.
int64_t SoftwareStamp(msghdr& message)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
         control = CMSG_NXTHDR(&message, control))
    {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPING)
        {
            const auto* stamps = reinterpret_cast<const scm_timestamping*>(CMSG_DATA(control));
            // The first of the three stamps in this structure is the software one.
            return Nanoseconds(stamps->ts[0]);
        }
    }
    return -1;
}

// Receives one datagram (from the error queue: the time stamp of one sent) with its stamp.
ssize_t ReceiveStamped(int fd, int flags, uint8_t* bytes, size_t capacity, sockaddr_in& from,
                       int64_t& stamp)
{
    iovec data{bytes, capacity};
    alignas(cmsghdr) char control[256];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(fd, &message, flags);
    // After a failed recvmsg the control buffer holds nothing to read.
    stamp = received >= 0 ? SoftwareStamp(message) : -1;
    return received;
}
} // namespace

StampedEchoPeer::StampedEchoPeer(double holdMs) : holdMs(holdMs) {}

StampedEchoPeer::~StampedEchoPeer()
{
    stopping = true;
    if (server.joinable())
    {
        server.join();
    }
    if (fd >= 0)
    {
        close(fd);
    }
}

bool StampedEchoPeer::Start()
{
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, and getsockname below reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The RX and TX flags ask for stamps to be taken, SOF_TIMESTAMPING_SOFTWARE for them to be
    // reported, and OPT_TSONLY for the sent datagram's bytes to be left out of the error queue.
    const int stamping = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_TX_SOFTWARE |
                         SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &stamping, sizeof(stamping)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        // No thread is running yet; the destructor closes the descriptor if there is one.
        return false;
    }
    port = ntohs(address.sin_port);
    server = std::thread([this] { Serve(); });
    return true;
}

std::vector<double> StampedEchoPeer::RoundTripsMs()
{
    std::lock_guard<std::mutex> lock(guard);
    return roundTripsMs;
}

void StampedEchoPeer::Serve()
{
    while (!stopping)
    {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, pollMs) != 1)
        {
            continue;
        }
        uint8_t bytes[64];
        sockaddr_in client{};
        int64_t arrived = -1;
        const ssize_t received = ReceiveStamped(fd, 0, bytes, sizeof(bytes), client, arrived);
        // Covers a failed receive too, which returns -1.
        if (received < ssize_t(sizeof(LinkDatagram)))
        {
            continue;
        }
        const int16_t kind = ReadWireInt16(bytes + linkKindOffset);
        const auto* to = reinterpret_cast<const sockaddr*>(&client);
        if (kind == CONNECT_REQUEST)
        {
            const LinkDatagram reply = MakeLinkDatagram(CONNECT_REPLY, peerNumber, linkNoNumber);
            sendto(fd, &reply, sizeof(reply), 0, to, sizeof(client));
            // The reply's own departure stamp is not wanted.
            pollfd stamped{fd, POLLERR, 0};
            uint8_t ignored[64];
            int64_t unused = -1;
            // If it stayed in the error queue, this stamp would later be read as the departure of
            // the first echoed ping.
            if (poll(&stamped, 1, pollMs) == 1)
            {
                ReceiveStamped(fd, MSG_ERRQUEUE, ignored, sizeof(ignored), client, unused);
            }
            continue;
        }
        if (kind != PING || arrived < 0)
        {
            continue;
        }
        // Counted from the arrival stamp, so a late wake-up of this thread does not lengthen the
        // hold: 2.5 ms adds 2,500,000 ns. The stamps are on the real-time clock, so the sleep uses
        // it too, and it returns at once if the moment has passed.
        const int64_t release = arrived + int64_t(holdMs * 1e6);
        const timespec until{time_t(release / 1000000000), long(release % 1000000000)};
        clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr);
        sendto(fd, bytes, size_t(received), 0, to, sizeof(client));
        pollfd stamped{fd, POLLERR, 0};
        int64_t departed = -1;
        sockaddr_in unusedAddress{};
        uint8_t unusedBytes[64];
        // With OPT_TSONLY a good read returns 0 bytes, hence the test for >= 0. If no stamp comes
        // in time, the ping has been echoed but adds no round trip.
        if (poll(&stamped, 1, pollMs) == 1 &&
            ReceiveStamped(fd, MSG_ERRQUEUE, unusedBytes, sizeof(unusedBytes), unusedAddress,
                           departed) >= 0 &&
            departed >= 0)
        {
            std::lock_guard<std::mutex> lock(guard);
            roundTripsMs.push_back(double(departed - arrived) / 1e6);
        }
    }
}
