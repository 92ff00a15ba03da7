// An honest client of ombrix-server while connect requests with forged source addresses flood it,
// from one address (many ports) or from 70,000. The forged datagrams are written whole, IP header
// and all, on a raw socket: that needs root, and the benchmark runs in a network namespace of its
// own so that nothing else sees them. Each round measures the client on fresh servers, with no
// flood (the reference) and under each flood: its median round trip, the pings that got no echo,
// whether a newcomer that connects during the flood is served, and what the kernel dropped at the
// server's receive queue. A second benchmark counts the newcomers answered while a flood of 160k,
// 320k or 1M requests a second, as many as the host sends, comes from 70,000 addresses.
#include "pinging_clients.h"
#include "spread.h"
#include "server_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = BenchClock;

constexpr double floodPerSecond = 160000;
constexpr unsigned floodBatch = 64;
constexpr auto warmUp = std::chrono::milliseconds(500);
constexpr auto measured = std::chrono::milliseconds(5000);
constexpr auto pingInterval = std::chrono::milliseconds(10);
// An echo later than this counts as lost.
constexpr auto lostAfter = std::chrono::milliseconds(500);
constexpr int rounds = 3;
constexpr int connectPatienceMs = 2000;
// 127.1.0.0 onwards: apart from the client's 127.0.0.1.
constexpr uint32_t firstForged = 0x7f010000;
// The port of each of the many addresses.
constexpr uint16_t manyAddressesPort = 40000;
constexpr int newcomers = 1000;
constexpr auto newcomersOver = std::chrono::milliseconds(2000);
// As long as the client waits for its reply.
constexpr auto patience = std::chrono::milliseconds(2000);

struct Forged
{
    iphdr ip;
    udphdr udp;
    LinkDatagram link;
} __attribute__((packed));

struct Run
{
    double medianRoundTripMs = 0;
    int pings = 0;
    int lost = 0;
    double kernelDrops = 0;
    double notSent = 0;
    double sentPerSecond = 0;
    // Whether a newcomer during the flood got a number and its ping's echo.
    bool served = false;
};

// A network namespace of this process's own with its loopback up; false with `why` when the
// process may not make one.
bool OwnNetwork(std::string& why)
{
    if (geteuid() != 0)
    {
        why = "forged sources need root (a raw socket in a network namespace of its own)";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0)
    {
        why = std::string("no network namespace of its own: ") + std::strerror(errno);
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    loopback.ifr_flags = IFF_UP | IFF_RUNNING;
    const bool up = ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    close(fd);
    if (!up)
    {
        why = std::string("loopback does not come up: ") + std::strerror(errno);
    }
    return up;
}

// The `index`th datagram of a flood from `addresses` sources from `first` on: one address cycles
// its ports, many addresses send from one port each.
void Fill(Forged& datagram, uint64_t index, uint32_t addresses, uint32_t first, uint16_t serverPort)
{
    const uint32_t source = first + uint32_t(index % addresses);
    const uint16_t port = addresses == 1 ? uint16_t(1024 + index % 60000) : manyAddressesPort;
    datagram = {};
    datagram.ip.version = 4;
    datagram.ip.ihl = 5;
    datagram.ip.ttl = 64;
    datagram.ip.protocol = IPPROTO_UDP;
    // The kernel fills in the length, the identification and the header's checksum.
    datagram.ip.saddr = htonl(source);
    datagram.ip.daddr = htonl(INADDR_LOOPBACK);
    datagram.udp.source = htons(port);
    datagram.udp.dest = htons(serverPort);
    datagram.udp.len = htons(sizeof(udphdr) + sizeof(LinkDatagram));
    // 0: no checksum, which UDP over IPv4 allows.
    datagram.udp.check = 0;
    datagram.link = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
}

void Flood(uint16_t serverPort, uint32_t addresses, uint32_t first, double perSecond,
           const std::atomic<bool>& stop, double& sentPerSecond)
{
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    // The forged addresses are this host's own: the server's answers to them come back, and with
    // no socket there the kernel would answer each with an ICMP error, work that the answers to
    // distant hosts never cost. A socket of the many addresses' port takes them, full at once.
    const int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int smallest = 1;
    setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof(smallest));
    sockaddr_in sinkAddress{};
    sinkAddress.sin_family = AF_INET;
    sinkAddress.sin_port = htons(manyAddressesPort);
    bind(sink, reinterpret_cast<sockaddr*>(&sinkAddress), sizeof(sinkAddress));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Forged datagrams[floodBatch];
    iovec parts[floodBatch];
    mmsghdr batch[floodBatch];
    const auto start = Clock::now();
    uint64_t sent = 0;
    while (fd >= 0 && !stop.load(std::memory_order_relaxed))
    {
        const double due = std::chrono::duration<double>(Clock::now() - start).count() * perSecond;
        if (double(sent) + floodBatch > due)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        for (unsigned i = 0; i < floodBatch; ++i)
        {
            Fill(datagrams[i], sent + i, addresses, first, serverPort);
            parts[i] = {&datagrams[i], sizeof(Forged)};
            batch[i] = {};
            batch[i].msg_hdr.msg_name = &to;
            batch[i].msg_hdr.msg_namelen = sizeof(to);
            batch[i].msg_hdr.msg_iov = &parts[i];
            batch[i].msg_hdr.msg_iovlen = 1;
        }
        const int done = sendmmsg(fd, batch, floodBatch, 0);
        sent += done > 0 ? unsigned(done) : 0;
    }
    sentPerSecond = double(sent) / std::chrono::duration<double>(Clock::now() - start).count();
    if (fd >= 0)
    {
        close(fd);
    }
    close(sink);
}

// One sample of the server's metrics text, or -1.
double Scrape(uint16_t metricsPort, const char* sample)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(metricsPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string text;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
    {
        const char request[] = "GET /metrics HTTP/1.0\r\n\r\n";
        send(fd, request, sizeof(request) - 1, 0);
        char part[4096];
        for (ssize_t got; (got = recv(fd, part, sizeof(part), 0)) > 0;)
        {
            text.append(part, size_t(got));
        }
    }
    close(fd);
    const size_t at = text.find(std::string("\n") + sample + " ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + std::strlen(sample) + 2);
}

// Whether a newcomer from `address` gets a number and its first ping's echo.
bool Newcomer(uint16_t serverPort, const char* address)
{
    const int fd = OpenFrom(address, serverPort);
    const int16_t number = Connect(fd, connectPatienceMs);
    bool served = false;
    if (number != -1)
    {
        const LinkDatagram ping = MakeLinkDatagram(PING, linkToServer, number);
        send(fd, &ping, sizeof(ping), 0);
        pollfd wait{fd, POLLIN, 0};
        uint8_t echo[16];
        served = poll(&wait, 1, int(lostAfter.count())) == 1 &&
                 recv(fd, echo, sizeof(echo), 0) == 6 && ReadWireInt16(echo) == PING;
    }
    close(fd);
    return served;
}

bool RunOnce(uint32_t addresses, Run& run)
{
    const uint16_t metricsPort = FreeLoopbackPort(SOCK_STREAM);
    ServerProcess server;
    // Its client pings far more often than the client does: the server is told its interval.
    if (!server.StartOmbrixServer({"--metrics", "127.0.0.1:" + std::to_string(metricsPort),
                                   "--ping-interval-ms", std::to_string(pingInterval.count())}))
    {
        return false;
    }
    // The client connects before the flood, as one that was there already.
    const int fd = OpenFrom("127.0.0.1", server.Port());
    const int16_t number = Connect(fd, connectPatienceMs);
    if (number == -1)
    {
        close(fd);
        return false;
    }
    std::atomic<bool> stop{false};
    std::thread flooder;
    if (addresses > 0)
    {
        flooder = std::thread(Flood, server.Port(), addresses, firstForged, floodPerSecond,
                              std::cref(stop), std::ref(run.sentPerSecond));
        std::this_thread::sleep_for(warmUp);
    }
    // A newcomer during the flood, whose one request must be answered, while the client pings.
    std::thread newcomer([&] { run.served = Newcomer(server.Port(), "127.0.0.5"); });
    std::vector<PingingClient> client = {
        {fd, MakeLinkDatagram(PING, linkToServer, number), {}, false}};
    std::vector<double> roundTripsMs;
    Measure(client, {pingInterval, lostAfter, measured}, roundTripsMs, run.pings, run.lost);
    run.medianRoundTripMs = Median(roundTripsMs);
    newcomer.join();
    stop = true;
    if (flooder.joinable())
    {
        flooder.join();
    }
    run.kernelDrops = Scrape(metricsPort, "ombrix_server_receive_queue_drops_total");
    run.notSent = Scrape(metricsPort, "ombrix_server_replies_not_sent_total");
    close(fd);
    return true;
}

std::string ownNetworkRefusal;

void ServerForgedFlood(benchmark::State& state)
{
    if (!ownNetworkRefusal.empty())
    {
        state.SkipWithError(("skipped: " + ownNetworkRefusal).c_str());
        return;
    }
    const uint32_t floods[] = {0, 1, 70000};
    const char* names[] = {"no flood", "1 address", "70,000 addresses"};
    for (auto _ : state)
    {
        std::vector<double> medianMs[3], lost[3], drops[3], ratios[3], rate[3];
        int unserved[3] = {0, 0, 0};
        for (int round = 0; round < rounds; ++round)
        {
            Run runs[3];
            for (int f = 0; f < 3; ++f)
            {
                if (!RunOnce(floods[f], runs[f]))
                {
                    state.SkipWithError("the server did not start");
                    return;
                }
                unserved[f] += runs[f].served ? 0 : 1;
                medianMs[f].push_back(runs[f].medianRoundTripMs);
                lost[f].push_back(runs[f].lost);
                drops[f].push_back(runs[f].kernelDrops);
                ratios[f].push_back(runs[f].medianRoundTripMs / runs[0].medianRoundTripMs);
                rate[f].push_back(runs[f].sentPerSecond);
                std::printf(
                    "round %d, %-16s: %s, median round trip %.3f ms, %d of %d pings "
                    "lost, %.0f kernel drops, %.0f replies not sent, flood %.0f datagrams/s\n",
                    round + 1, names[f], runs[f].served ? "newcomer served" : "NEWCOMER NOT SERVED",
                    runs[f].medianRoundTripMs, runs[f].lost, runs[f].pings, runs[f].kernelDrops,
                    runs[f].notSent, runs[f].sentPerSecond);
            }
        }
        std::printf("over %d rounds, one client pinging every %lld ms for %lld s:\n", rounds,
                    static_cast<long long>(pingInterval.count()),
                    static_cast<long long>(measured.count() / 1000));
        for (int f = 0; f < 3; ++f)
        {
            const std::string name = names[f];
            std::printf("  %-42s %d of %d rounds\n", (name + ": newcomer not served").c_str(),
                        unserved[f], rounds);
            PrintSpread((name + ": median round trip").c_str(), medianMs[f], "ms");
            PrintSpread((name + ": / no flood").c_str(), ratios[f], "");
            PrintSpread((name + ": pings lost").c_str(), lost[f], "");
            PrintSpread((name + ": kernel drops").c_str(), drops[f], "");
            if (f > 0)
            {
                PrintSpread((name + ": flood sent").c_str(), rate[f], "datagrams/s");
            }
        }
        state.counters["lost_1_max"] = SpreadOf(lost[1]).max;
        state.counters["lost_70000_max"] = SpreadOf(lost[2]).max;
        state.counters["rtt_ms_1_median"] = SpreadOf(medianMs[1]).median;
        state.counters["rtt_ms_70000_median"] = SpreadOf(medianMs[2]).median;
    }
}

BENCHMARK(ServerForgedFlood)->Iterations(1)->Unit(benchmark::kSecond);

// Newcomers, each from an address of its own, that ask once during a flood from 70,000 addresses,
// spread over `newcomersOver`; answered when a reply comes within the 2 s a client waits.
int NewcomersAnswered(uint16_t serverPort)
{
    std::vector<int> fds;
    for (int i = 0; i < newcomers; ++i)
    {
        char address[32];
        std::snprintf(address, sizeof(address), "127.3.%d.%d", i / 250, i % 250 + 1);
        fds.push_back(OpenFrom(address, serverPort));
    }
    const LinkDatagram request = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    std::vector<Clock::time_point> asked(fds.size());
    std::vector<bool> answered(fds.size(), false);
    const auto spacing = newcomersOver / newcomers;
    const auto start = Clock::now();
    size_t next = 0;
    int count = 0;
    std::vector<pollfd> waits;
    for (const int fd : fds)
    {
        waits.push_back({fd, POLLIN, 0});
    }
    while (next < fds.size() || Clock::now() - asked.back() < patience)
    {
        for (; next < fds.size() && Clock::now() >= start + spacing * next; ++next)
        {
            asked[next] = Clock::now();
            send(fds[next], &request, sizeof(request), 0);
        }
        if (poll(waits.data(), nfds_t(next), 1) <= 0)
        {
            continue;
        }
        for (size_t i = 0; i < next; ++i)
        {
            uint8_t reply[16];
            if ((waits[i].revents & POLLIN) != 0 && recv(fds[i], reply, sizeof(reply), 0) == 6 &&
                ReadWireInt16(reply) == CONNECT_REPLY && !answered[i] &&
                Clock::now() - asked[i] <= patience)
            {
                answered[i] = true;
                ++count;
            }
        }
    }
    for (const int fd : fds)
    {
        close(fd);
    }
    return count;
}

void ServerForgedFloodNewcomers(benchmark::State& state)
{
    if (!ownNetworkRefusal.empty())
    {
        state.SkipWithError(("skipped: " + ownNetworkRefusal).c_str());
        return;
    }
    const double perSecond = double(state.range(0));
    for (auto _ : state)
    {
        std::vector<double> answered, rate, notSent, drops, limited;
        for (int round = 0; round < rounds; ++round)
        {
            const uint16_t metricsPort = FreeLoopbackPort(SOCK_STREAM);
            ServerProcess server;
            if (!server.StartOmbrixServer(
                    {"--quiet", "--metrics", "127.0.0.1:" + std::to_string(metricsPort)}))
            {
                state.SkipWithError("the server did not start");
                return;
            }
            // One raw socket sends about 200k a second here: the flood comes from as many
            // threads as its rate needs, each from addresses of its own.
            const int threads = std::max(1, int(perSecond / floodPerSecond));
            std::atomic<bool> stop{false};
            std::vector<double> sentBy(size_t(threads), 0.0);
            std::vector<std::thread> flooders;
            for (int t = 0; t < threads; ++t)
            {
                flooders.emplace_back(Flood, server.Port(), 70000u / uint32_t(threads),
                                      firstForged + uint32_t(t) * (70000u / uint32_t(threads)),
                                      perSecond / threads, std::cref(stop),
                                      std::ref(sentBy[size_t(t)]));
            }
            std::this_thread::sleep_for(warmUp);
            answered.push_back(NewcomersAnswered(server.Port()));
            stop = true;
            double sent = 0;
            for (int t = 0; t < threads; ++t)
            {
                flooders[size_t(t)].join();
                sent += sentBy[size_t(t)];
            }
            rate.push_back(sent);
            notSent.push_back(Scrape(metricsPort, "ombrix_server_replies_not_sent_total"));
            drops.push_back(Scrape(metricsPort, "ombrix_server_receive_queue_drops_total"));
            limited.push_back(Scrape(
                metricsPort, "ombrix_server_connects_total{outcome=\"first_rate_limited\"}"));
            std::printf("round %d, flood of %.0f/s from 70,000 addresses (sent %.0f/s): %.0f of "
                        "%d newcomers answered, %.0f replies not sent, %.0f kernel drops, %.0f "
                        "first requests over their address's rate\n",
                        round + 1, perSecond, sent, answered.back(), newcomers, notSent.back(),
                        drops.back(), limited.back());
        }
        PrintSpread("newcomers answered", answered, "");
        PrintSpread("flood sent", rate, "datagrams/s");
        PrintSpread("replies not sent", notSent, "");
        PrintSpread("kernel drops", drops, "");
        PrintSpread("first requests over their address's rate", limited, "");
        state.counters["newcomers_answered_min"] = SpreadOf(answered).min;
    }
}

BENCHMARK(ServerForgedFloodNewcomers)
    ->Arg(160000)
    ->Arg(320000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    // Before any thread, as unshare needs.
    if (!OwnNetwork(ownNetworkRefusal))
    {
        std::printf("ServerForgedFlood skipped: %s\n", ownNetworkRefusal.c_str());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
