// Real clients of ombrix-server while its metrics are scraped. Each pair of runs measures the same
// clients twice on fresh servers with their metrics endpoint on: alone (the baseline), and with a
// scraper asking for /metrics 200 times a second on a fresh connection each time while 64 other
// connections are held open and idle, from other addresses as many as each may hold. The figures
// are the clients' median round trip, the pings that got no echo, and the scrapes answered.
#include "pinging_clients.h"
#include "server_process.h"
#include "spread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int realClients = 8;
// Shorter than the endpoint's idle time, so that the idle connections stay open throughout.
constexpr Pacing pacing{std::chrono::milliseconds(5), std::chrono::milliseconds(500),
                        std::chrono::milliseconds(3000)};
constexpr auto warmUp = std::chrono::milliseconds(300);
constexpr double scrapesPerSecond = 200;
constexpr int idleConnections = 64;
constexpr int pairs = 5;
constexpr int connectPatienceMs = 2000;

// From `source`, 127.0.0.1 by default.
int OpenTcp(uint16_t port, uint32_t source = INADDR_LOOPBACK)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// One scrape on a fresh connection; whether it was answered 200 with the metrics.
bool Scrape(uint16_t port)
{
    const int fd = OpenTcp(port);
    if (fd < 0)
    {
        return false;
    }
    const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
    std::string answer;
    char part[4096];
    for (ssize_t got; (got = recv(fd, part, sizeof(part), 0)) > 0;)
    {
        answer.append(part, size_t(got));
    }
    close(fd);
    return answer.rfind("HTTP/1.1 200 ", 0) == 0 &&
           answer.find("ombrix_server_echoes_total") != std::string::npos;
}

struct Scraped
{
    int answered = 0;
    int failed = 0;
    double perSecond = 0;
};

void Scraper(uint16_t port, const std::atomic<bool>& stop, Scraped& scraped)
{
    const auto start = BenchClock::now();
    int sent = 0;
    while (!stop.load(std::memory_order_relaxed))
    {
        const double due =
            std::chrono::duration<double>(BenchClock::now() - start).count() * scrapesPerSecond;
        if (sent >= due)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        ++sent;
        if (Scrape(port))
        {
            ++scraped.answered;
        }
        else
        {
            ++scraped.failed;
        }
    }
    scraped.perSecond =
        scraped.answered / std::chrono::duration<double>(BenchClock::now() - start).count();
}

struct Run
{
    double medianRoundTripMs = 0;
    int pings = 0;
    int lost = 0;
    Scraped scraped;
};

bool RunOnce(bool scrape, Run& run)
{
    const uint16_t metricsPort = FreeLoopbackPort(SOCK_STREAM);
    ServerProcess server;
    // Its clients ping far more often than the client does: the server is told their interval.
    if (!server.StartOmbrixServer({"--metrics", "127.0.0.1:" + std::to_string(metricsPort),
                                   "--ping-interval-ms", std::to_string(pacing.interval.count())}))
    {
        return false;
    }
    std::vector<PingingClient> clients;
    for (int i = 0; i < realClients; ++i)
    {
        const int fd = OpenFrom("127.0.0.1", server.Port());
        const int16_t number = Connect(fd, connectPatienceMs);
        if (number == -1)
        {
            close(fd);
            return false;
        }
        clients.push_back({fd, MakeLinkDatagram(PING, linkToServer, number), {}, false});
    }
    std::vector<int> idle;
    std::atomic<bool> stop{false};
    std::thread scraper;
    if (scrape)
    {
        for (int i = 0; i < idleConnections; ++i)
        {
            // 127.0.2.1 onwards, as many connections from each as the endpoint holds of one.
            const uint32_t source = 0x7f000201 + uint32_t(i) / 8;
            idle.push_back(OpenTcp(metricsPort, source));
        }
        scraper = std::thread(Scraper, metricsPort, std::cref(stop), std::ref(run.scraped));
        std::this_thread::sleep_for(warmUp);
    }
    std::vector<double> roundTripsMs;
    Measure(clients, pacing, roundTripsMs, run.pings, run.lost);
    stop = true;
    if (scraper.joinable())
    {
        scraper.join();
    }
    for (const int fd : idle)
    {
        close(fd);
    }
    for (const PingingClient& client : clients)
    {
        close(client.fd);
    }
    run.medianRoundTripMs = Median(roundTripsMs);
    return scrape ? std::count(idle.begin(), idle.end(), -1) == 0 : true;
}

void ServerScrape(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<double> aloneMs, scrapedMs, ratios, aloneLost, scrapedLost, scrapeRate,
            scrapeFailed;
        for (int pair = 0; pair < pairs; ++pair)
        {
            Run alone;
            Run scraped;
            if (!RunOnce(false, alone) || !RunOnce(true, scraped))
            {
                state.SkipWithError("the server did not start or a client could not connect");
                return;
            }
            aloneMs.push_back(alone.medianRoundTripMs);
            scrapedMs.push_back(scraped.medianRoundTripMs);
            ratios.push_back(scraped.medianRoundTripMs / alone.medianRoundTripMs);
            aloneLost.push_back(alone.lost);
            scrapedLost.push_back(scraped.lost);
            scrapeRate.push_back(scraped.scraped.perSecond);
            scrapeFailed.push_back(scraped.scraped.failed);
            std::printf("pair %d: median round trip %.3f ms alone, %.3f ms scraped (x%.2f); pings "
                        "lost %d of %d alone, %d of %d scraped; %.0f scrapes/s answered, %d "
                        "failed\n",
                        pair + 1, alone.medianRoundTripMs, scraped.medianRoundTripMs, ratios.back(),
                        alone.lost, alone.pings, scraped.lost, scraped.pings,
                        scraped.scraped.perSecond, scraped.scraped.failed);
        }
        std::printf("over %d pairs, %d clients pinging every %lld ms, %d idle connections:\n",
                    pairs, realClients, static_cast<long long>(pacing.interval.count()),
                    idleConnections);
        PrintSpread("median round trip, alone (ms)", aloneMs);
        PrintSpread("median round trip, scraped (ms)", scrapedMs);
        PrintSpread("scraped / alone", ratios);
        PrintSpread("pings lost, alone", aloneLost);
        PrintSpread("pings lost, scraped", scrapedLost);
        PrintSpread("scrapes answered per second", scrapeRate);
        PrintSpread("scrapes failed", scrapeFailed);
        state.counters["rtt_ratio_median"] = SpreadOf(ratios).median;
        state.counters["scraped_pings_lost_max"] = SpreadOf(scrapedLost).max;
        state.counters["scrapes_per_second_min"] = SpreadOf(scrapeRate).min;
    }
}

BENCHMARK(ServerScrape)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
