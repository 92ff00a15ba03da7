#include "UdpServer.h"

#include "EchoDelay.h"
#include "LinkRules.h"
#include "MetricsEndpoint.h"
#include "Outgoing.h"
#include "ReplySender.h"
#include "ServerFigures.h"
#include "ServerKey.h"
#include "ServerLog.h"
#include "ServerSocket.h"
#include "ServiceNotice.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr unsigned batchSize = 32;
// How often a busy loop looks for a stop signal.
constexpr uint64_t signalsCheckMs = 20;
// Larger than any datagram that is valid, so that a longer one still reads as the wrong length.
constexpr size_t slotBytes = 16;
constexpr size_t mostDelayedEchoes = size_t(1) << 16;
// An echo waits this long at most for room in the send buffer: the loop must go on reading.
constexpr int echoRoomWaitMs = 1;
// How often a drain looks at the lanes that send answers.
constexpr int drainCheckMs = 10;

// Monotonic, so that setting the system's clock neither expires clients nor holds echoes back. For
// example, 5 s and 250,000,000 ns give 5250.
uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

// The answers that go first: those to a request from an endpoint that holds no number.
bool AnswersFirstRequest(ServerEvent event)
{
    return event == ServerEvent::Offered || event == ServerEvent::OfferedWithoutRoom ||
           event == ServerEvent::Refused || event == ServerEvent::RefusedAtCap;
}

class Server
{
  public:
    Server(const ServerOptions& options, const SipKey& key)
        : options(options), core(options.limits, key), log(options.quiet, options.verbose),
          delay(options.echoDelayMs, mostDelayedEchoes), sender(key),
          sweepIntervalMs(
              std::max<uint64_t>(10, std::min<uint64_t>(1000, options.limits.timeoutMs / 4)))
    {
    }
    ~Server();

    int Run();

  private:
    bool Open();
    bool StartMetrics();
    // One batch read and handled, its echoes sent and its answers posted; how many it held.
    int ReceiveBatch(uint64_t nowMs);
    void Handle(const unsigned char* data, size_t length, const sockaddr_in& from, uint64_t nowMs);
    void SendEchoes();
    void Sweep(uint64_t nowMs);
    ServerFigures Figures();
    void Publish(uint64_t nowMs);
    // Which stop signal was read; 0 for none.
    int ReadSignal();
    // Sends what is queued, until done or a second stop signal.
    void Drain();

    const ServerOptions& options;
    LinkRules core;
    ServerLog log;
    EchoDelay delay;
    ReplySender sender;
    uint64_t sweepIntervalMs;
    Endpoint bound{};
    int fd = -1;
    int signals = -1;
    int waits = -1;

    std::vector<Outgoing> echoes;
    std::vector<Outgoing> answers;
    std::vector<bool> firstRequests;
    uint64_t notSent = 0;
    uint64_t received = 0;
    uint64_t kernelDrops = 0;
    // The kernel's own count of drops on the socket, which wraps at 2^32.
    uint32_t kernelDropsSeen = 0;
    // Declared before metrics, which is built on it: members are destroyed in reverse order, so
    // the figures outlive the endpoint.
    PublishedFigures published;
    std::unique_ptr<MetricsEndpoint> metrics;
    ServiceNotice service;

    unsigned char slots[batchSize][slotBytes];
    sockaddr_in sources[batchSize];
    iovec parts[batchSize];
    mmsghdr messages[batchSize];
};

Server::~Server()
{
    for (const int each : {waits, signals, fd})
    {
        if (each >= 0)
        {
            close(each);
        }
    }
}

bool Server::Open()
{
    sockaddr_in address{};
    fd = OpenServerSocket(options, address);
    if (fd < 0)
    {
        return false;
    }
    bound = {address.sin_addr.s_addr, address.sin_port};
    core.ServeAt(bound, LocalAddresses());
    // Before any thread starts, so that every thread leaves the stop signals to the loop.
    signals = OpenStopSignals();
    if (signals < 0)
    {
        return false;
    }
    waits = epoll_create1(EPOLL_CLOEXEC);
    epoll_event datagrams{EPOLLIN, {.fd = fd}};
    epoll_event stop{EPOLLIN, {.fd = signals}};
    if (waits < 0 || epoll_ctl(waits, EPOLL_CTL_ADD, fd, &datagrams) != 0 ||
        epoll_ctl(waits, EPOLL_CTL_ADD, signals, &stop) != 0)
    {
        LogServerLine(LogPriority::Error, "epoll: %s", std::strerror(errno));
        return false;
    }
    for (unsigned i = 0; i < batchSize; ++i)
    {
        parts[i] = {slots[i], slotBytes};
    }
    const ServerLimits& limits = options.limits;
    // A freebound address that the host does not have yet is served from when it comes.
    const char* freebound = !options.freebind                  ? ""
                            : HostHasAddress(address.sin_addr) ? " with freebind"
                                                               : " with freebind, before the "
                                                                 "address is up: served once it is";
    LogServerLine(LogPriority::Info,
                  "listening on %s%s (up to %d clients, %d per address, timeout %.3g s, echo "
                  "delay %llu ms)",
                  FormatEndpoint({address.sin_addr.s_addr, address.sin_port}).c_str(), freebound,
                  limits.maxClients, limits.maxPerAddress, double(limits.timeoutMs) / 1000.0,
                  static_cast<unsigned long long>(options.echoDelayMs));
    return true;
}

// Metrics that are switched off count as success; a failed start makes Run return 1 before any
// client is served.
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
    log.Outcome(outcome, endpoint, nowMs);
    if (!outcome.answer)
    {
        return;
    }
    if (ReadWireInt16(&outcome.reply.kind) != PING)
    {
        answers.push_back({from, outcome.reply});
        firstRequests.push_back(AnswersFirstRequest(outcome.event));
    }
    else if (options.echoDelayMs == 0)
    {
        echoes.push_back({from, outcome.reply});
    }
    else if (!delay.Delay({from, outcome.reply}, nowMs))
    {
        ++notSent;
    }
}

void Server::SendEchoes()
{
    notSent += SendDatagrams(fd, echoes.data(), echoes.size(), echoRoomWaitMs);
    echoes.clear();
}

int Server::ReceiveBatch(uint64_t nowMs)
{
    for (unsigned i = 0; i < batchSize; ++i)
    {
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &sources[i];
        messages[i].msg_hdr.msg_namelen = sizeof(sources[i]);
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int count = recvmmsg(fd, messages, batchSize, MSG_DONTWAIT, nullptr);
    if (count <= 0)
    {
        return 0;
    }
    received += unsigned(count);
    for (int i = 0; i < count; ++i)
    {
        // A truncated datagram reads as slotBytes long, which is never a valid length.
        Handle(slots[i], messages[i].msg_len, sources[i], nowMs);
    }
    SendEchoes();
    if (!answers.empty())
    {
        sender.Post(answers, firstRequests, nowMs);
    }
    return count;
}

void Server::Sweep(uint64_t nowMs)
{
    // Bound to every interface, the server is also those that came up since.
    if (bound.address == INADDR_ANY)
    {
        core.ServeAt(bound, LocalAddresses());
    }
    core.Expire(nowMs, [&](int16_t number, const Endpoint& endpoint, uint64_t silentMs)
                { log.Timeout(number, endpoint, silentMs, nowMs); });
    log.Tick(nowMs);
    Publish(nowMs);
}

ServerFigures Server::Figures()
{
    const uint32_t drops = ReceiveQueueDrops(fd);
    kernelDrops += uint32_t(drops - kernelDropsSeen);
    kernelDropsSeen = drops;
    ServerFigures figures = core.counters;
    figures.received = received;
    figures.notSent = notSent + sender.NotSent();
    figures.logLinesLeftOut = log.LeftOut();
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

int Server::ReadSignal()
{
    signalfd_siginfo info{};
    if (read(signals, &info, sizeof(info)) != ssize_t(sizeof(info)))
    {
        return 0;
    }
    return int(info.ssi_signo);
}

void Server::Drain()
{
    sender.Finish();
    const size_t waiting = sender.Waiting() + delay.Size();
    if (waiting > 0)
    {
        LogServerLine(LogPriority::Info,
                      "sending the %zu replies and echoes still queued; a second SIGTERM or "
                      "SIGINT stops at once",
                      waiting);
    }
    while (!sender.Done() || delay.Holds())
    {
        const uint64_t nowMs = NowMs();
        delay.TakeDue(nowMs, echoes);
        SendEchoes();
        pollfd stop{signals, POLLIN, 0};
        if (poll(&stop, 1, int(delay.WaitMs(nowMs, drainCheckMs))) == 1 && ReadSignal() != 0)
        {
            sender.Abandon();
            notSent += delay.Drop();
        }
    }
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
    uint64_t nextSignalsMs = startMs + signalsCheckMs;
    int stoppedBy = 0;
    // The socket is read until it is empty, and only then waited on, so that a busy loop costs
    // what a bare one does: a read and a send a batch. The stop signals are looked at every so
    // often while it is busy, and whenever it waits.
    while (stoppedBy == 0)
    {
        const uint64_t nowMs = NowMs();
        delay.TakeDue(nowMs, echoes);
        SendEchoes();
        if (nowMs >= nextSweepMs)
        {
            Sweep(nowMs);
            nextSweepMs = nowMs + sweepIntervalMs;
        }
        if (ReceiveBatch(nowMs) > 0)
        {
            if (nowMs >= nextSignalsMs)
            {
                stoppedBy = ReadSignal();
                nextSignalsMs = nowMs + signalsCheckMs;
            }
            continue;
        }
        Publish(nowMs);
        // A full interval after the last wake-up, so that clients that fell silent together
        // are timed out in one sweep.
        epoll_event ready[2];
        const int count = epoll_wait(waits, ready, 2, int(delay.WaitMs(nowMs, sweepIntervalMs)));
        if (count < 0 && errno != EINTR)
        {
            LogServerLine(LogPriority::Error, "epoll_wait: %s", std::strerror(errno));
            return 1;
        }
        for (int i = 0; i < count; ++i)
        {
            stoppedBy = ready[i].data.fd == signals ? ReadSignal() : stoppedBy;
        }
    }
    service.Stopping();
    Drain();
    LogServerLine(LogPriority::Info, "stopped by %s after %.1f s: %s",
                  stoppedBy == SIGINT ? "SIGINT" : "SIGTERM", double(NowMs() - startMs) / 1000.0,
                  SummariseFigures(Figures()).c_str());
    return 0;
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
