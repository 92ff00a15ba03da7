#include "crowd_clients.h"

#include "LinkDatagram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// As the client: a 2000 ms wait for the reply, strictly more ends it; then a ping every 5000 ms.
constexpr uint64_t replyWaitUs = 2000 * 1000;
constexpr uint64_t pingIntervalUs = 5000 * 1000;
// After the last ping, how long the echoes in flight are waited for.
constexpr uint64_t lingerUs = 2000 * 1000;
constexpr uint64_t never = ~uint64_t(0);

uint64_t NowUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

// Room for one socket a client, if the hard limit allows it.
bool RaiseOpenFileLimit(size_t clients, std::string& problem)
{
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    rlim_t needed = rlim_t(clients) + 16;
    if (limit.rlim_cur >= needed)
    {
        return true;
    }
    if (limit.rlim_max < needed)
    {
        problem = std::to_string(clients) + " clients need " + std::to_string(needed) +
                  " open files, and this process may open " + std::to_string(limit.rlim_max) +
                  " (ulimit -Hn)";
        return false;
    }
    limit.rlim_cur = needed;
    setrlimit(RLIMIT_NOFILE, &limit);
    return true;
}

std::string Ipv4(in_addr address)
{
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}
} // namespace

CrowdClients::CrowdClients(const CrowdOptions& options) : options(options) {}

CrowdClients::~CrowdClients()
{
    for (Client& client : clients)
    {
        if (client.socket >= 0)
        {
            close(client.socket);
        }
    }
    if (poller >= 0)
    {
        close(poller);
    }
}

bool CrowdClients::Open(std::string& problem)
{
    if (!RaiseOpenFileLimit(size_t(options.clients), problem))
    {
        return false;
    }
    poller = epoll_create1(EPOLL_CLOEXEC);
    if (poller < 0)
    {
        problem = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    clients.resize(size_t(options.clients));
    for (size_t i = 0; i < clients.size(); ++i)
    {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0)
        {
            problem = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        clients[i].socket = s;
        if (!options.from.empty())
        {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr = options.from[i % options.from.size()];
            if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            {
                problem = "bind " + Ipv4(local.sin_addr) + ": " + std::strerror(errno);
                return false;
            }
        }
        // Connected, so that only the server's datagrams arrive, as the client keeps only those,
        // and an unreachable port is reported.
        if (connect(s, reinterpret_cast<const sockaddr*>(&options.server), sizeof options.server) !=
            0)
        {
            problem = "connect to " + Ipv4(options.server.sin_addr) + ": " + std::strerror(errno);
            return false;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        if (epoll_ctl(poller, EPOLL_CTL_ADD, s, &event) != 0)
        {
            problem = std::string("epoll: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void CrowdClients::Send(Client& client, int16_t kind)
{
    int16_t sender = kind == CONNECT_REQUEST ? linkNoNumber : client.number;
    LinkDatagram datagram = MakeLinkDatagram(kind, linkToServer, sender);
    // As the client, a send that fails is not retried: it is a datagram lost.
    (void)send(client.socket, &datagram, sizeof datagram, 0);
}

void CrowdClients::Receive(Client& client, uint64_t nowUs, CrowdReport& report)
{
    unsigned char buffer[4096];
    for (;;)
    {
        ssize_t got = recv(client.socket, buffer, sizeof buffer, 0);
        if (got < 0)
        {
            // A port that no one listens on is reported once, as the error of the next read.
            if (errno != ECONNREFUSED)
            {
                return;
            }
            if (client.phase == Phase::Asking)
            {
                ++report.unreachable;
                client.phase = Phase::Ended;
            }
            continue;
        }
        int16_t kind = got >= 2 ? ReadWireInt16(buffer + linkKindOffset) : 0;
        if (client.phase == Phase::Asking)
        {
            // The first datagram decides, whatever it is.
            if (kind != CONNECT_REPLY || size_t(got) < linkReplyBytes)
            {
                ++report.notAReply;
                client.phase = Phase::Ended;
            }
            else if (int16_t number = ReadWireInt16(buffer + linkRecipientOffset);
                     number == linkNoNumber)
            {
                ++report.refused;
                client.phase = Phase::Ended;
            }
            else
            {
                ++report.connected;
                client.number = number;
                client.phase = Phase::Connected;
                client.dueUs = nowUs + pingIntervalUs;
            }
        }
        else if (client.phase == Phase::Connected && kind == PING)
        {
            // Any PING is the echo of the last ping sent, as the client takes it.
            if (client.awaitingEcho)
            {
                client.awaitingEcho = false;
                ++report.pingsEchoed;
                report.roundTripsUs.push_back(uint32_t(nowUs - client.pingSentUs));
            }
            else
            {
                ++report.extraEchoes;
            }
        }
    }
}

uint64_t CrowdClients::DoDueWork(uint64_t nowUs, bool ending, CrowdReport& report)
{
    uint64_t next = never;
    for (Client& client : clients)
    {
        if (client.phase == Phase::Ended || (ending && client.phase != Phase::Asking))
        {
            continue;
        }
        if (client.dueUs <= nowUs)
        {
            switch (client.phase)
            {
            case Phase::Waiting:
                ++report.clients;
                Send(client, CONNECT_REQUEST);
                client.phase = Phase::Asking;
                client.dueUs = nowUs + replyWaitUs + 1;
                break;
            case Phase::Asking:
                ++report.noReply;
                client.phase = Phase::Ended;
                continue;
            case Phase::Connected:
                client.pingSentUs = nowUs;
                client.awaitingEcho = true;
                ++report.pingsSent;
                Send(client, PING);
                client.dueUs = nowUs + pingIntervalUs;
                break;
            case Phase::Ended:
                break;
            }
        }
        next = std::min(next, client.dueUs);
    }
    return next;
}

void CrowdClients::Disconnect(CrowdReport& report)
{
    for (Client& client : clients)
    {
        if (client.phase == Phase::Connected)
        {
            Send(client, DISCONNECT);
            ++report.disconnectsSent;
        }
    }
}

void CrowdClients::Run(CrowdReport& report, const volatile std::sig_atomic_t& stop)
{
    const uint64_t startUs = NowUs();
    for (size_t i = 0; i < clients.size(); ++i)
    {
        clients[i].dueUs =
            options.startRate == 0 ? startUs : startUs + i * 1000000 / size_t(options.startRate);
    }
    const uint64_t endUs = startUs + uint64_t(options.durationS) * 1000000;
    const uint64_t progressEveryUs = options.progress ? 1000000 : 10000000;
    uint64_t progressUs = startUs + progressEveryUs;
    uint64_t lingerEndUs = never;
    uint64_t dueUs = startUs;
    epoll_event events[256];
    for (;;)
    {
        uint64_t nowUs = NowUs();
        bool ending = stop || nowUs >= endUs;
        if (ending && lingerEndUs == never)
        {
            lingerEndUs = nowUs + lingerUs;
        }
        if (nowUs >= lingerEndUs)
        {
            break;
        }
        if (nowUs >= dueUs || ending)
        {
            dueUs = DoDueWork(nowUs, ending, report);
        }
        if (nowUs >= progressUs)
        {
            std::string line = ProgressLine(report, double(nowUs - startUs) / 1e6);
            std::fprintf(stderr, options.progress ? "\r%s" : "%s\n", line.c_str());
            progressUs += progressEveryUs;
        }
        uint64_t wakeUs = std::min({dueUs, progressUs, ending ? lingerEndUs : endUs});
        int waitMs =
            wakeUs <= nowUs ? 0 : int(std::min<uint64_t>((wakeUs - nowUs + 999) / 1000, 1000));
        int ready = epoll_wait(poller, events, 256, waitMs);
        nowUs = NowUs();
        for (int i = 0; i < ready; ++i)
        {
            Receive(clients[events[i].data.u64], nowUs, report);
        }
    }
    if (options.progress)
    {
        std::fputc('\n', stderr);
    }
    Disconnect(report);
}
