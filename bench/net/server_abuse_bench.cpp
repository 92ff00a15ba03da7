// Clients that hold numbers and abuse them, beside one honest client that pings every 10 ms: four
// holders that ping as fast as the host sends, for 30 s; and clients that alternate PING and
// DISCONNECT with their number as fast as they can, for 10 s, while the server logs as it does by
// default. The figures are the server's resident memory before and after, the honest client's
// lost pings, and the bytes a second of the server's log.
#include "pinging_clients.h"
#include "server_process.h"
#include "spread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr auto pingInterval = std::chrono::milliseconds(10);
constexpr auto lostAfter = std::chrono::milliseconds(500);
constexpr int connectPatienceMs = 2000;
constexpr unsigned abuseBatch = 64;

enum class Abuse
{
    LineRatePings,
    PingDisconnectChurn,
};

struct Case
{
    const char* name;
    Abuse abuse;
    int abusers;
    std::chrono::seconds measured;
};

constexpr Case cases[] = {
    {"4 holders pinging at line rate", Abuse::LineRatePings, 4, std::chrono::seconds(30)},
    {"1 client alternating PING and DISCONNECT", Abuse::PingDisconnectChurn, 1,
     std::chrono::seconds(10)},
    {"4 clients alternating PING and DISCONNECT", Abuse::PingDisconnectChurn, 4,
     std::chrono::seconds(10)},
};

// A client that took its number: it asked, and its first ping was echoed. -1 if not.
int16_t Join(int fd)
{
    const int16_t number = Connect(fd, connectPatienceMs);
    if (number == linkNoNumber)
    {
        return number;
    }
    std::vector<PingingClient> one = {
        {fd, MakeLinkDatagram(PING, linkToServer, number), {}, false}};
    std::vector<double> roundTrips;
    int pings = 0;
    int lost = 0;
    Measure(one, {pingInterval, lostAfter, std::chrono::milliseconds(1)}, roundTrips, pings, lost);
    return lost == 0 ? number : linkNoNumber;
}

// Sends its datagrams in turn, as fast as the socket takes them, until `stop`; what comes back
// is left to the socket's small receive queue to drop.
void Abuser(int fd, Abuse abuse, int16_t number, const std::atomic<bool>& stop)
{
    const int smallest = 1;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof(smallest));
    LinkDatagram datagrams[abuseBatch];
    iovec parts[abuseBatch];
    mmsghdr batch[abuseBatch];
    for (unsigned i = 0; i < abuseBatch; ++i)
    {
        const bool leave = abuse == Abuse::PingDisconnectChurn && i % 2 == 1;
        datagrams[i] = MakeLinkDatagram(leave ? DISCONNECT : PING, linkToServer, number);
        parts[i] = {&datagrams[i], sizeof(datagrams[i])};
        batch[i] = {};
        batch[i].msg_hdr.msg_iov = &parts[i];
        batch[i].msg_hdr.msg_iovlen = 1;
    }
    while (!stop.load(std::memory_order_relaxed))
    {
        if (sendmmsg(fd, batch, abuseBatch, 0) <= 0)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

void ServerAbuse(benchmark::State& state)
{
    const Case& each = cases[state.range(0)];
    for (auto _ : state)
    {
        ServerProcess server;
        // The honest client pings far more often than the client does: the server is told its
        // interval, which the abusers pass.
        if (!server.StartOmbrixServer({"--ping-interval-ms", std::to_string(pingInterval.count())}))
        {
            state.SkipWithError("the server did not start");
            return;
        }
        const int honest = OpenFrom("127.0.0.1", server.Port());
        const int16_t honestNumber = Join(honest);
        std::vector<int> fds;
        std::vector<int16_t> numbers;
        for (int i = 0; i < each.abusers; ++i)
        {
            fds.push_back(OpenFrom("127.0.0.2", server.Port()));
            numbers.push_back(Join(fds.back()));
        }
        if (honestNumber == linkNoNumber ||
            std::find(numbers.begin(), numbers.end(), linkNoNumber) != numbers.end())
        {
            state.SkipWithError("a client could not connect");
            return;
        }
        const long residentBefore = server.ResidentKb();
        const uint64_t logBefore = server.LogBytes();
        std::atomic<bool> stop{false};
        std::vector<std::thread> abusers;
        for (int i = 0; i < each.abusers; ++i)
        {
            abusers.emplace_back(Abuser, fds[size_t(i)], each.abuse, numbers[size_t(i)],
                                 std::cref(stop));
        }
        const auto start = BenchClock::now();
        std::vector<PingingClient> client = {
            {honest, MakeLinkDatagram(PING, linkToServer, honestNumber), {}, false}};
        std::vector<double> roundTripsMs;
        int pings = 0;
        int lost = 0;
        Measure(client, {pingInterval, lostAfter, each.measured}, roundTripsMs, pings, lost);
        const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        const long residentAfter = server.ResidentKb();
        const double logPerSecond = double(server.LogBytes() - logBefore) / seconds;
        stop = true;
        for (std::thread& abuser : abusers)
        {
            abuser.join();
        }
        for (const int fd : fds)
        {
            close(fd);
        }
        close(honest);
        std::printf("%s for %lld s: RSS %ld -> %ld kB, the 10 ms client lost %d of %d pings "
                    "(median round trip %.3f ms), log %.0f bytes/s\n",
                    each.name, static_cast<long long>(each.measured.count()), residentBefore,
                    residentAfter, lost, pings, SpreadOf(roundTripsMs).median, logPerSecond);
        state.counters["rss_growth_kb"] = double(residentAfter - residentBefore);
        state.counters["pings_lost"] = lost;
        state.counters["log_bytes_per_s"] = logPerSecond;
    }
}

BENCHMARK(ServerAbuse)
    ->DenseRange(0, int(std::size(cases)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
