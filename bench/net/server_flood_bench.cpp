// Real clients of ombrix-server while one other address floods it with connect requests. Each pair
// of runs measures the same clients twice on fresh servers: alone (the baseline) and under the
// flood. The clients speak as the client does (one request, then pings from their own port) and
// ping in turn, waiting for each echo; the figures are their median round trip, the pings that got
// no echo, and whether a second host can still connect during the flood. The flood comes from
// more ports than the server has numbers, and the server logs as it does by default.
#include "pinging_clients.h"
#include "spread.h"
#include "server_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = BenchClock;

constexpr int realClients = 8;
constexpr auto pingInterval = std::chrono::milliseconds(5);
// An echo later than this counts as lost.
constexpr auto lostAfter = std::chrono::milliseconds(500);
constexpr auto warmUp = std::chrono::milliseconds(300);
constexpr auto measured = std::chrono::milliseconds(2000);
// In batches of 32 this makes 5000 batches a second, one about every 200 microseconds.
constexpr double floodPerSecond = 160000;
constexpr int floodPorts = 2048;
constexpr unsigned floodBatch = 32;
constexpr int pairs = 5;
// Three loopback addresses let one machine appear to the server as three separate hosts.
constexpr const char* clientAddress = "127.0.0.1";
constexpr const char* otherHostAddress = "127.0.0.2";
constexpr const char* floodAddress = "127.0.0.3";
constexpr int otherHostTries = 3;
// As long as the client waits for its reply.
constexpr int connectPatienceMs = 2000;

// The figures of one server run. The flood and the second host write their fields from their own
// threads, so these are read only after both threads are joined.
struct Run
{
    double medianRoundTripMs = 0;
    int pings = 0;
    int lost = 0;
    int otherHostConnected = 0;
    double floodSentPerSecond = 0;
};

// Connect requests from many ports of one address, paced to `floodPerSecond`, until `stop`.
void Flood(uint16_t serverPort, const std::atomic<bool>& stop, double& sentPerSecond)
{
    std::vector<int> fds;
    for (int i = 0; i < floodPorts; ++i)
    {
        fds.push_back(OpenFrom(floodAddress, serverPort));
    }
    LinkDatagram request = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    // Every message of the batch points at this one request. The sockets are connected, so the
    // headers need no destination address.
    iovec part{&request, sizeof(request)};
    mmsghdr batch[floodBatch];
    for (mmsghdr& message : batch)
    {
        message = {};
        message.msg_hdr.msg_iov = &part;
        message.msg_hdr.msg_iovlen = 1;
    }
    const auto start = Clock::now();
    uint64_t sent = 0;
    size_t next = 0;
    while (!stop.load(std::memory_order_relaxed))
    {
        // The number of requests that should have left by now. A batch goes out only if it fits
        // whole: after 1 ms 160 are due, so with 128 sent another 32 go, and with 160 sent the
        // thread sleeps.
        const double due =
            std::chrono::duration<double>(Clock::now() - start).count() * floodPerSecond;
        if (double(sent) + floodBatch > due)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        // The result is the number of messages taken, or -1, which counts as none. Not waiting on
        // a full socket buffer keeps the loop able to see `stop`.
        const int done = sendmmsg(fds[next], batch, floodBatch, MSG_DONTWAIT);
        sent += done > 0 ? unsigned(done) : 0;
        // Each batch leaves from the next port. A full turn is 2048 batches or 65536 requests,
        // about 0.4 s at the intended rate.
        next = (next + 1) % fds.size();
    }
    // The rate actually reached, sleeps included; it is taken before the sockets are closed so
    // that closing them does not lower it.
    sentPerSecond = double(sent) / std::chrono::duration<double>(Clock::now() - start).count();
    for (const int fd : fds)
    {
        close(fd);
    }
}

// Connects from a second address now and then while the clients are measured.
void OtherHost(uint16_t serverPort, int& connected)
{
    for (int i = 0; i < otherHostTries; ++i)
    {
        const int fd = OpenFrom(otherHostAddress, serverPort);
        const int16_t number = Connect(fd, connectPatienceMs);
        if (number != -1)
        {
            ++connected;
            const LinkDatagram goodbye = MakeLinkDatagram(DISCONNECT, linkToServer, number);
            send(fd, &goodbye, sizeof(goodbye), 0);
        }
        close(fd);
        std::this_thread::sleep_for(measured / (otherHostTries + 1));
    }
}

bool RunOnce(bool flood, Run& run)
{
    ServerProcess server;
    // Its clients ping far more often than the client does: the server is told their interval.
    if (!server.StartOmbrixServer({"--ping-interval-ms", std::to_string(pingInterval.count())}))
    {
        return false;
    }
    std::vector<PingingClient> clients;
    for (int i = 0; i < realClients; ++i)
    {
        const int fd = OpenFrom(clientAddress, server.Port());
        const int16_t number = Connect(fd, connectPatienceMs);
        if (number == -1)
        {
            close(fd);
            return false;
        }
        clients.push_back({fd, MakeLinkDatagram(PING, linkToServer, number), {}, false});
    }

    std::atomic<bool> stop{false};
    std::thread flooder;
    if (flood)
    {
        flooder =
            std::thread(Flood, server.Port(), std::cref(stop), std::ref(run.floodSentPerSecond));
        std::this_thread::sleep_for(warmUp);
    }
    std::thread otherHost(OtherHost, server.Port(), std::ref(run.otherHostConnected));
    std::vector<double> roundTripsMs;
    Measure(clients, {pingInterval, lostAfter, measured}, roundTripsMs, run.pings, run.lost);
    otherHost.join();
    stop = true;
    if (flooder.joinable())
    {
        flooder.join();
    }
    for (const PingingClient& client : clients)
    {
        close(client.fd);
    }
    run.medianRoundTripMs = Median(roundTripsMs);
    return true;
}

// Room for the flood's sockets beside everything else.
bool EnoughDescriptors()
{
    // Raises the soft limit to the hard one, which needs no privilege, then reads it back, because
    // what counts is the limit in force even if raising it failed. The flood needs 2048
    // descriptors, and 256 more are left for the rest, so 2304 is the least accepted.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= rlim_t(floodPorts + 256);
}

void ServerFlood(benchmark::State& state)
{
    if (!EnoughDescriptors())
    {
        state.SkipWithError("too few file descriptors for the flood's ports");
        return;
    }
    for (auto _ : state)
    {
        std::vector<double> baselineMs, floodMs, ratios, baselineLost, floodLost, otherAlone,
            otherFlood, floodRate;
        for (int pair = 0; pair < pairs; ++pair)
        {
            Run alone;
            Run flooded;
            // The two runs of a pair follow each other directly, the baseline first, so both meet
            // the machine in much the same state.
            if (!RunOnce(false, alone) || !RunOnce(true, flooded))
            {
                state.SkipWithError("the server did not start or a client could not connect");
                return;
            }
            baselineMs.push_back(alone.medianRoundTripMs);
            floodMs.push_back(flooded.medianRoundTripMs);
            // The ratio is taken within each pair, so slow drift between pairs largely cancels
            // out: 0.050 ms alone and 0.100 ms flooded give 2.00, whatever the other pairs
            // measured.
            ratios.push_back(flooded.medianRoundTripMs / alone.medianRoundTripMs);
            baselineLost.push_back(alone.lost);
            floodLost.push_back(flooded.lost);
            otherAlone.push_back(alone.otherHostConnected);
            otherFlood.push_back(flooded.otherHostConnected);
            floodRate.push_back(flooded.floodSentPerSecond);
            std::printf("pair %d: median round trip %.3f ms alone, %.3f ms flooded (x%.2f); "
                        "pings lost %d of %d alone, %d of %d flooded; other host %d/%d alone, "
                        "%d/%d flooded; flood %.0f requests/s\n",
                        pair + 1, alone.medianRoundTripMs, flooded.medianRoundTripMs, ratios.back(),
                        alone.lost, alone.pings, flooded.lost, flooded.pings,
                        alone.otherHostConnected, otherHostTries, flooded.otherHostConnected,
                        otherHostTries, flooded.floodSentPerSecond);
        }
        std::printf("over %d pairs, %d clients pinging every %lld ms:\n", pairs, realClients,
                    static_cast<long long>(pingInterval.count()));
        PrintSpread("median round trip, alone", baselineMs, "ms");
        PrintSpread("median round trip, flooded", floodMs, "ms");
        PrintSpread("flooded / alone", ratios, "");
        PrintSpread("pings lost, alone", baselineLost, "");
        PrintSpread("pings lost, flooded", floodLost, "");
        PrintSpread("other host connected, alone", otherAlone, "of 3");
        PrintSpread("other host connected, flooded", otherFlood, "of 3");
        PrintSpread("flood sent", floodRate, "requests/s");
        // The counters keep the typical slowdown but the worst case of the other two: the most
        // pings lost and the fewest connections made in any flooded run.
        state.counters["rtt_ratio_median"] = SpreadOf(ratios).median;
        state.counters["flooded_pings_lost_max"] = SpreadOf(floodLost).max;
        state.counters["other_host_flooded_min"] = SpreadOf(otherFlood).min;
    }
}

// One iteration already holds all five pairs and reduces them itself, so the library must not
// choose a count of its own.
BENCHMARK(ServerFlood)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
