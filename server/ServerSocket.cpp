#include "ServerSocket.h"

#include "ServerLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/sock_diag.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Under overload the receive queue must stay short, so that the kernel drops datagrams instead of
// making every echo wait behind the backlog: the kernel doubles this for its bookkeeping, which
// holds about 2,500 small datagrams, a few milliseconds of work. Smaller, a pause of the process
// of a few milliseconds under a flood already costs clients their pings.
constexpr int receiveBufferBytes = 1 << 20;
// Room for a burst of answers; the kernel caps it at its own limit.
constexpr int sendBufferBytes = 4 << 20;
} // namespace

int OpenServerSocket(const ServerOptions& options, sockaddr_in& bound)
{
    // The options were checked as they were read.
    bound = {};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(options.port);
    inet_pton(AF_INET, options.bindAddress.c_str(), &bound.sin_addr);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        LogServerLine(LogPriority::Error, "socket: %s", std::strerror(errno));
        return -1;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof(sendBufferBytes));
    const int on = 1;
    if (options.freebind && setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof(on)) != 0)
    {
        LogServerLine(LogPriority::Error, "IP_FREEBIND: %s", std::strerror(errno));
        close(fd);
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0)
    {
        LogServerLine(LogPriority::Error, "bind %s:%u: %s", options.bindAddress.c_str(),
                      unsigned(options.port), std::strerror(errno));
        close(fd);
        return -1;
    }
    socklen_t length = sizeof(bound);
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return fd;
}

uint32_t ReceiveQueueDrops(int fd)
{
    uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof(memory);
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof(uint32_t))
    {
        return 0;
    }
    return memory[SK_MEMINFO_DROPS];
}

bool HostHasAddress(in_addr address)
{
    // Binding without IP_FREEBIND is what tells: only an address of this host's can be bound.
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_addr = address;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&probe), sizeof(probe)) == 0;
    const bool absent = !bound && errno == EADDRNOTAVAIL;
    if (fd >= 0)
    {
        close(fd);
    }
    return !absent;
}

int OpenStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0)
    {
        LogServerLine(LogPriority::Error, "signalfd: %s", std::strerror(errno));
    }
    return signals;
}
