#include "UdpServer.h"

#include "LinkRules.h"
#include "MetricsEndpoint.h"
#include "ServerFigures.h"
#include "ServerKey.h"
#include "ReplySender.h"
#include "ServerLog.h"
#include "ServiceNotice.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr unsigned batchSize = 64;
// Batches taken per wake-up before the server looks at its timers and the signals again.
constexpr int batchesPerWake = 32;
// Larger than any datagram that is valid, so that a longer one still reads as the wrong length.
constexpr size_t slotBytes = 16;
// Under overload the receive queue must stay short, so that the kernel drops datagrams instead of
// making every echo wait behind the backlog: the kernel doubles this for its bookkeeping, which
// holds about 2,500 small datagrams, a few milliseconds of work. Smaller, a pause of the process
// of a few milliseconds under a flood already costs clients their pings.
constexpr int receiveBufferBytes = 1 << 20;
constexpr int sendBufferBytes = 4 << 20;
constexpr size_t mostDelayedEchoes = size_t(1) << 20;
// Room for the count of datagrams the kernel dropped, which SO_RXQ_OVFL adds to each message.
constexpr size_t controlBytes = CMSG_SPACE(sizeof(uint32_t));

uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

struct DelayedEcho
{
    uint64_t dueMs;
    Outgoing echo;
};

struct LogLine
{
    const char* event;
    const char* note;
    bool verboseOnly;
    LogPriority priority;
};

// The log line of an event; none for the refusals that a flood makes, which are only counted,
// and the offers only in the verbose log, as the pings.
LogLine LineFor(ServerEvent event)
{
    switch (event)
    {
    case ServerEvent::OfferTaken:
        return {"connect", "", false, LogPriority::Info};
    case ServerEvent::ConnectedAgain:
        return {"connect", "(again)", false, LogPriority::Info};
    case ServerEvent::ConnectedBack:
        return {"connect", "(back)", false, LogPriority::Info};
    case ServerEvent::Refused:
        return {"refuse", "(table full)", false, LogPriority::Warning};
    case ServerEvent::Disconnected:
        return {"disconnect", "", false, LogPriority::Info};
    case ServerEvent::Echoed:
    case ServerEvent::EchoedUnknown:
        return {"ping", "", true, LogPriority::Debug};
    case ServerEvent::Offered:
        return {"offer", "", true, LogPriority::Debug};
    case ServerEvent::RefusedAtCap:
    case ServerEvent::ConnectLimited:
    case ServerEvent::EchoLimited:
    case ServerEvent::UnknownSender:
    case ServerEvent::Malformed:
        break;
    }
    return {nullptr, "", false, LogPriority::Debug};
}

class Server
{
  public:
    Server(const ServerOptions& options, const SipKey& key)
        : options(options), core(options.limits, key),
          sweepIntervalMs(
              std::max<uint64_t>(10, std::min<uint64_t>(1000, options.limits.timeoutMs / 4)))
    {
    }

    int Run();

  private:
    bool Open();
    bool StartMetrics();
    void Receive(uint64_t nowMs);
    void CountKernelDrops(const msghdr& message);
    ServerFigures Figures() const;
    void Publish(uint64_t nowMs);
    void Handle(const unsigned char* data, size_t length, const sockaddr_in& from, uint64_t nowMs);
    void Flush();
    int WaitMs(uint64_t nowMs) const;
    void Summarise(const char* signalName, uint64_t startMs);

    const ServerOptions& options;
    LinkRules core;
    uint64_t sweepIntervalMs;
    uint64_t nextRefusalLineMs = 0;
    int fd = -1;
    int signals = -1;

    std::vector<Outgoing> outbox;
    ReplySender sender;
    std::deque<DelayedEcho> delayed;
    uint64_t notSent = 0;
    uint64_t received = 0;
    uint64_t kernelDrops = 0;
    // The kernel's own count of drops on the socket, which wraps at 2^32.
    uint32_t kernelDropsSeen = 0;
    PublishedFigures published;
    std::unique_ptr<MetricsEndpoint> metrics;
    ServiceNotice service;

    unsigned char slots[batchSize][slotBytes];
    alignas(cmsghdr) unsigned char controls[batchSize][controlBytes];
    sockaddr_in sources[batchSize];
    iovec parts[batchSize];
    mmsghdr messages[batchSize];
};

bool Server::Open()
{
    // The options were checked as they were read.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr);
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        LogServerLine(LogPriority::Error, "socket: %s", std::strerror(errno));
        return false;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof(on)) != 0)
    {
        LogServerLine(LogPriority::Warning, "SO_RXQ_OVFL: %s; kernel drops are not counted",
                      std::strerror(errno));
    }
    // Room for a burst of answers; the kernel caps it at its own limit.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof(sendBufferBytes));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        LogServerLine(LogPriority::Error, "bind %s:%u: %s", options.bindAddress.c_str(),
                      unsigned(options.port), std::strerror(errno));
        return false;
    }
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    signals = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0)
    {
        LogServerLine(LogPriority::Error, "signalfd: %s", std::strerror(errno));
        return false;
    }

    for (unsigned i = 0; i < batchSize; ++i)
    {
        parts[i] = {slots[i], slotBytes};
    }
    const ServerLimits& limits = options.limits;
    LogServerLine(LogPriority::Info,
                  "listening on %s (up to %d clients, %d per address, timeout %.3g s, echo delay "
                  "%llu ms)",
                  FormatEndpoint({address.sin_addr.s_addr, address.sin_port}).c_str(),
                  limits.maxClients, limits.maxPerAddress, double(limits.timeoutMs) / 1000.0,
                  static_cast<unsigned long long>(options.echoDelayMs));
    return true;
}

bool Server::StartMetrics()
{
    if (!options.metrics)
    {
        return true;
    }
    metrics = std::make_unique<MetricsEndpoint>(published);
    std::string error;
    if (!metrics->Start(options.metricsAddress, options.metricsPort, error))
    {
        LogServerLine(LogPriority::Error, "%s", error.c_str());
        return false;
    }
    LogServerLine(LogPriority::Info, "metrics at http://%s:%u/metrics",
                  options.metricsAddress.c_str(), unsigned(metrics->Port()));
    return true;
}

void Server::Handle(const unsigned char* data, size_t length, const sockaddr_in& from,
                    uint64_t nowMs)
{
    const Endpoint endpoint{from.sin_addr.s_addr, from.sin_port};
    const ServerOutcome outcome = core.Handle(data, length, endpoint, nowMs);
    const LogLine line = LineFor(outcome.event);
    // A full table meets every request with a refusal: one line a second tells of them.
    const bool shown = outcome.event != ServerEvent::Refused || nowMs >= nextRefusalLineMs;
    if (line.event != nullptr && shown && !options.quiet && (!line.verboseOnly || options.verbose))
    {
        if (outcome.event == ServerEvent::Refused)
        {
            nextRefusalLineMs = nowMs + 1000;
        }
        LogClientEvent(line.priority, line.event, outcome.number, endpoint, line.note);
    }
    // The ping that takes a number is an echoed ping as well.
    const bool pinged =
        outcome.event == ServerEvent::OfferTaken || outcome.event == ServerEvent::ConnectedBack;
    if (pinged && !options.quiet && options.verbose)
    {
        LogClientEvent(LogPriority::Debug, "ping", outcome.number, endpoint, "");
    }
    if (!outcome.answer)
    {
        return;
    }
    const bool echo = ReadWireInt16(&outcome.reply.kind) == PING;
    if (!echo || options.echoDelayMs == 0)
    {
        outbox.push_back({from, outcome.reply});
    }
    else if (delayed.size() < mostDelayedEchoes)
    {
        delayed.push_back({nowMs + options.echoDelayMs, {from, outcome.reply}});
    }
    else
    {
        ++notSent;
    }
}

void Server::Receive(uint64_t nowMs)
{
    for (int round = 0; round < batchesPerWake; ++round)
    {
        for (unsigned i = 0; i < batchSize; ++i)
        {
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sources[i]);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = controls[i];
            messages[i].msg_hdr.msg_controllen = controlBytes;
        }
        const int count = recvmmsg(fd, messages, batchSize, MSG_DONTWAIT, nullptr);
        if (count <= 0)
        {
            return;
        }
        received += unsigned(count);
        for (int i = 0; i < count; ++i)
        {
            CountKernelDrops(messages[i].msg_hdr);
            // A truncated datagram reads as slotBytes long, which is never a valid length.
            Handle(slots[i], messages[i].msg_len, sources[i], nowMs);
        }
        Flush();
        if (unsigned(count) < batchSize)
        {
            return;
        }
    }
}

// Each datagram carries the socket's drop count as it was when the datagram was queued; none while
// it is 0.
void Server::CountKernelDrops(const msghdr& message)
{
    for (const cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
         part = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(part)))
    {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SO_RXQ_OVFL)
        {
            uint32_t drops = 0;
            std::memcpy(&drops, CMSG_DATA(part), sizeof(drops));
            kernelDrops += uint32_t(drops - kernelDropsSeen);
            kernelDropsSeen = drops;
        }
    }
}

ServerFigures Server::Figures() const
{
    ServerFigures figures = core.counters;
    figures.received = received;
    figures.notSent = notSent + sender.NotSent();
    figures.kernelDrops = kernelDrops;
    figures.clients = uint64_t(core.Clients());
    figures.maxClients = uint64_t(options.limits.maxClients);
    figures.busyBuckets = core.BusyBuckets();
    return figures;
}

void Server::Publish(uint64_t nowMs)
{
    published.Publish(Figures());
    service.Clients(core.Clients(), nowMs);
}

void Server::Flush()
{
    sender.Post(outbox);
}

int Server::WaitMs(uint64_t nowMs) const
{
    uint64_t until = sweepIntervalMs;
    if (!delayed.empty())
    {
        const uint64_t due = delayed.front().dueMs;
        until = std::min(until, due > nowMs ? due - nowMs : 0);
    }
    return int(until);
}

void Server::Summarise(const char* signalName, uint64_t startMs)
{
    LogServerLine(LogPriority::Info, "stopped by %s after %.1f s: %s", signalName,
                  double(NowMs() - startMs) / 1000.0, SummariseFigures(Figures()).c_str());
}

int Server::Run()
{
    if (!Open() || !StartMetrics())
    {
        return 1;
    }
    sender.Start(fd);
    const uint64_t startMs = NowMs();
    service.Ready(core.Clients(), options.limits.maxClients, startMs);
    Publish(startMs);
    uint64_t nextSweepMs = startMs + sweepIntervalMs;
    for (;;)
    {
        uint64_t nowMs = NowMs();
        while (!delayed.empty() && delayed.front().dueMs <= nowMs)
        {
            outbox.push_back(delayed.front().echo);
            delayed.pop_front();
        }
        Flush();
        if (nowMs >= nextSweepMs)
        {
            core.Expire(nowMs,
                        [&](int16_t number, const Endpoint& endpoint, uint64_t silentMs)
                        {
                            if (!options.quiet)
                            {
                                char note[64];
                                std::snprintf(note, sizeof(note), "(silent %.1f s)",
                                              double(silentMs) / 1000.0);
                                LogClientEvent(LogPriority::Info, "timeout", number, endpoint,
                                               note);
                            }
                        });
            nextSweepMs = nowMs + sweepIntervalMs;
            Publish(nowMs);
        }

        pollfd waits[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
        const int ready = poll(waits, 2, WaitMs(nowMs));
        if (ready < 0 && errno != EINTR)
        {
            LogServerLine(LogPriority::Error, "poll: %s", std::strerror(errno));
            return 1;
        }
        if (ready > 0 && (waits[1].revents & POLLIN) != 0)
        {
            signalfd_siginfo info{};
            const bool read = ::read(signals, &info, sizeof(info)) == ssize_t(sizeof(info));
            service.Stopping();
            Summarise(read && info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM", startMs);
            return 0;
        }
        if (ready > 0 && (waits[0].revents & POLLIN) != 0)
        {
            nowMs = NowMs();
            Receive(nowMs);
            Publish(nowMs);
        }
    }
}
} // namespace

int RunUdpServer(const ServerOptions& options)
{
    SipKey key;
    std::string error;
    if (!LoadServerKey(options.stateDirectory, key, error))
    {
        LogServerLine(LogPriority::Error, "%s", error.c_str());
        return 1;
    }
    Server server(options, key);
    return server.Run();
}
