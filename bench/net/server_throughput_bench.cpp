// Echo throughput of ombrix-server on loopback with many clients, beside sockperf's UDP server
// under the same load in the same run. Each client keeps a few requests in flight and sends a new
// one for every answer; the figure is answers per second.
#include "LinkDatagram.h"
#include "server_process.h"
#include "spread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int loadThreads = 8;
constexpr int inFlight = 8;
constexpr auto warmUp = std::chrono::milliseconds(300);
constexpr auto measured = std::chrono::milliseconds(1500);
// A client that hears nothing for this long has lost its requests and sends new ones.
constexpr int refillMs = 20;

enum class Reference
{
    OmbrixServer,
    Sockperf,
};

struct LoadClient
{
    int fd;
    std::vector<uint8_t> request;
};

// Connects to ombrix-server and returns the PING that the client will send; empty on failure.
std::vector<uint8_t> Connect(int fd)
{
    const LinkDatagram request = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    send(fd, &request, sizeof(request), 0);
    pollfd wait{fd, POLLIN, 0};
    uint8_t reply[16];
    if (poll(&wait, 1, 5000) != 1 || recv(fd, reply, sizeof(reply), 0) != 6 ||
        ReadWireInt16(reply + linkRecipientOffset) < 0)
    {
        return {};
    }
    const LinkDatagram ping =
        MakeLinkDatagram(PING, linkToServer, ReadWireInt16(reply + linkRecipientOffset));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ping);
    return std::vector<uint8_t>(bytes, bytes + sizeof(ping));
}

// Drives its clients until `stop`; counts answers while `counting`.
void Load(std::vector<LoadClient>& clients, const std::atomic<bool>& counting,
          const std::atomic<bool>& stop, uint64_t& answers)
{
    std::vector<pollfd> waits;
    for (const LoadClient& client : clients)
    {
        waits.push_back({client.fd, POLLIN, 0});
        for (int i = 0; i < inFlight; ++i)
        {
            send(client.fd, client.request.data(), client.request.size(), MSG_DONTWAIT);
        }
    }
    uint8_t buffer[64];
    while (!stop.load(std::memory_order_relaxed))
    {
        const int ready = poll(waits.data(), waits.size(), refillMs);
        if (ready == 0)
        {
            for (const LoadClient& client : clients)
            {
                send(client.fd, client.request.data(), client.request.size(), MSG_DONTWAIT);
            }
            continue;
        }
        const bool count = counting.load(std::memory_order_relaxed);
        for (size_t i = 0; i < waits.size(); ++i)
        {
            if ((waits[i].revents & POLLIN) == 0)
            {
                continue;
            }
            while (recv(waits[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
            {
                answers += count ? 1 : 0;
                send(waits[i].fd, clients[i].request.data(), clients[i].request.size(),
                     MSG_DONTWAIT);
            }
        }
    }
}

std::map<std::pair<Reference, int64_t>, std::vector<double>> rates;

void EchoThroughput(benchmark::State& state, Reference reference)
{
    const int clientCount = int(state.range(0));
    ServerProcess server;
    const bool up = reference == Reference::OmbrixServer
                        ? server.StartOmbrixServer({"--quiet", "--max-clients", "32767",
                                                    "--max-per-address", "32767", "--connect-rate",
                                                    "1000000", "--ping-interval-ms", "0"})
                        : server.StartSockperfServer(SockperfPingRequest());
    if (!up)
    {
        state.SkipWithError("the server did not start");
        return;
    }

    std::vector<std::vector<LoadClient>> groups(loadThreads);
    for (int i = 0; i < clientCount; ++i)
    {
        const int fd = OpenFrom("127.0.0.1", server.Port());
        std::vector<uint8_t> request =
            reference == Reference::OmbrixServer ? Connect(fd) : SockperfPingRequest();
        if (request.empty())
        {
            state.SkipWithError("a client could not connect");
            return;
        }
        groups[size_t(i % loadThreads)].push_back({fd, request});
    }

    for (auto _ : state)
    {
        std::atomic<bool> counting{false};
        std::atomic<bool> stop{false};
        std::vector<uint64_t> answers(loadThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < loadThreads; ++t)
        {
            threads.emplace_back(Load, std::ref(groups[size_t(t)]), std::cref(counting),
                                 std::cref(stop), std::ref(answers[size_t(t)]));
        }
        std::this_thread::sleep_for(warmUp);
        const auto start = std::chrono::steady_clock::now();
        counting = true;
        std::this_thread::sleep_for(measured);
        counting = false;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        uint64_t total = 0;
        for (uint64_t a : answers)
        {
            total += a;
        }
        state.SetIterationTime(seconds);
        state.counters["answers_per_s"] = double(total) / seconds;
        rates[{reference, clientCount}].push_back(double(total) / seconds);
    }
    for (const std::vector<LoadClient>& group : groups)
    {
        for (const LoadClient& client : group)
        {
            close(client.fd);
        }
    }
}

void Register()
{
    for (int64_t clients : {64, 512})
    {
        for (Reference reference : {Reference::OmbrixServer, Reference::Sockperf})
        {
            benchmark::RegisterBenchmark(reference == Reference::OmbrixServer
                                             ? "EchoThroughput/ombrix-server"
                                             : "EchoThroughput/sockperf",
                                         EchoThroughput, reference)
                ->Arg(clients)
                ->Iterations(1)
                ->Repetitions(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int64_t clients : {64, 512})
    {
        const double ours = Median(rates[{Reference::OmbrixServer, clients}]);
        const double reference = Median(rates[{Reference::Sockperf, clients}]);
        if (ours > 0 && reference > 0)
        {
            std::printf("%lld clients: ombrix-server %.0f answers/s, sockperf %.0f answers/s, "
                        "ratio %.2f\n",
                        static_cast<long long>(clients), ours, reference, ours / reference);
        }
    }
    return 0;
}
