// Real clients of ombrix-server while its metrics are scraped. Each pair of runs measures the same
// clients twice on fresh servers with their metrics endpoint on: alone (the baseline), and with a
// scraper asking for /metrics 200 times a second on a fresh connection each time while 64 other
// connections are held open, sending a byte now and then and never a whole request, from other
// addresses as many as each may hold. The figures
// are the clients' median round trip, the pings that got no echo, and the scrapes answered.
// A second benchmark times each scrape while many addresses hold as many slow connections as the
// endpoint takes of one, each sending a byte now and then and never a whole request, and opening
// again whenever it is closed; its reference is the same scrapes of a fresh server without them.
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
#include <sys/resource.h>
#include <sys/socket.h>
#include <optional>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int realClients = 8;
constexpr Pacing pacing{std::chrono::milliseconds(5), std::chrono::milliseconds(500),
                        std::chrono::milliseconds(3000)};
constexpr auto warmUp = std::chrono::milliseconds(300);
constexpr double scrapesPerSecond = 200;
constexpr int heldAddresses = 8;
constexpr int pairs = 5;
constexpr int connectPatienceMs = 2000;

constexpr int slowAddresses = 200;
constexpr int slowPerAddress = 8;
constexpr auto slowRound = std::chrono::milliseconds(100);
constexpr auto slowWarmUp = std::chrono::seconds(3);
constexpr auto timedScrapesEvery = std::chrono::milliseconds(100);
constexpr auto timedScrapesFor = std::chrono::seconds(10);
constexpr int scrapePatienceS = 15;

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
    const timeval patience{scrapePatienceS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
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

// Scrapes one after another on its own thread until `stop`, keeping to a schedule counted from its
// start. The counts are plain ints, so the owner may read `scraped` only after joining the thread.
void Scraper(uint16_t port, const std::atomic<bool>& stop, Scraped& scraped)
{
    const auto start = BenchClock::now();
    int sent = 0;
    while (!stop.load(std::memory_order_relaxed))
    {
        // The number of scrapes that should have been sent by now: 50 ms after the start it is 10.
        // A scrape that takes 25 ms leaves about 5 overdue, and these then go out back to back
        // without a sleep, so the mean rate holds as long as single scrapes are fast enough.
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
    // Only answered scrapes count, over the thread's whole life, warm-up included.
    scraped.perSecond =
        scraped.answered / std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Connections of many addresses that each send a byte a round and never finish their request,
// opened again as soon as the endpoint closes them.
class SlowConnections
{
  public:
    SlowConnections(uint16_t port, int addresses)
        : port(port), fds(size_t(addresses) * slowPerAddress, -1)
    {
        dripper = std::thread(&SlowConnections::Drip, this);
    }
    ~SlowConnections()
    {
        stop = true;
        dripper.join();
        for (const int fd : fds)
        {
            if (fd >= 0)
            {
                close(fd);
            }
        }
    }
    int Reopened() const { return reopened.load(); }

  private:
    int Open(size_t slot) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // 127.0.3.1 onwards, `slowPerAddress` from each.
        from.sin_addr.s_addr = htonl(0x7f000301 + uint32_t(slot / slowPerAddress));
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        return fd;
    }

    void Drip()
    {
        static const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        std::vector<size_t> sent(fds.size(), 0);
        while (!stop)
        {
            for (size_t slot = 0; slot < fds.size(); ++slot)
            {
                char byte = 0;
                if (fds[slot] >= 0 && recv(fds[slot], &byte, 1, MSG_DONTWAIT) == 0)
                {
                    close(fds[slot]);
                    fds[slot] = -1;
                    ++reopened;
                }
                if (fds[slot] < 0)
                {
                    fds[slot] = Open(slot);
                    sent[slot] = 0;
                    continue;
                }
                const char next = sent[slot] < sizeof(request) - 1 ? request[sent[slot]] : 'a';
                if (send(fds[slot], &next, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                {
                    ++sent[slot];
                }
            }
            std::this_thread::sleep_for(slowRound);
        }
    }

    uint16_t port;
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    std::atomic<int> reopened{0};
    std::thread dripper;
};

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
    std::optional<SlowConnections> held;
    std::atomic<bool> stop{false};
    std::thread scraper;
    if (scrape)
    {
        held.emplace(metricsPort, heldAddresses);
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
    held.reset();
    for (const PingingClient& client : clients)
    {
        close(client.fd);
    }
    run.medianRoundTripMs = Median(roundTripsMs);
    return true;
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
        std::printf("over %d pairs, %d clients pinging every %lld ms, %d held connections:\n",
                    pairs, realClients, static_cast<long long>(pacing.interval.count()),
                    heldAddresses * slowPerAddress);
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

// Each scrape's time from connect to the whole answer, in ms; a failed one counts as the patience.
std::vector<double> TimedScrapes(uint16_t port, int& failed)
{
    std::vector<double> ms;
    const auto end = BenchClock::now() + timedScrapesFor;
    while (BenchClock::now() < end)
    {
        const auto start = BenchClock::now();
        const bool answered = Scrape(port);
        ms.push_back(std::chrono::duration<double, std::milli>(BenchClock::now() - start).count());
        failed += answered ? 0 : 1;
        std::this_thread::sleep_until(start + timedScrapesEvery);
    }
    return ms;
}

double Percentile(std::vector<double> samples, double share)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[size_t(share * double(samples.size() - 1))];
}

void ServerScrapeUnderSlowConnections(benchmark::State& state)
{
    // A descriptor for each slow connection, and room for the rest.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    for (auto _ : state)
    {
        std::vector<double> alone;
        std::vector<double> held;
        int aloneFailed = 0;
        int heldFailed = 0;
        int reopened = 0;
        for (const bool slow : {false, true})
        {
            const uint16_t metricsPort = FreeLoopbackPort(SOCK_STREAM);
            ServerProcess server;
            if (!server.StartOmbrixServer(
                    {"--quiet", "--metrics", "127.0.0.1:" + std::to_string(metricsPort)}))
            {
                state.SkipWithError("the server did not start");
                return;
            }
            if (!slow)
            {
                alone = TimedScrapes(metricsPort, aloneFailed);
                continue;
            }
            SlowConnections connections(metricsPort, slowAddresses);
            std::this_thread::sleep_for(slowWarmUp);
            held = TimedScrapes(metricsPort, heldFailed);
            reopened = connections.Reopened();
        }
        std::printf("scrapes one after another for %lld s, at most one per %lld ms; %d addresses "
                    "x %d slow connections, reopened %d times while they ran\n",
                    static_cast<long long>(timedScrapesFor.count()),
                    static_cast<long long>(timedScrapesEvery.count()), slowAddresses,
                    slowPerAddress, reopened);
        for (const auto& [what, ms, failed] :
             {std::tuple{"alone", &alone, aloneFailed}, std::tuple{"held", &held, heldFailed}})
        {
            std::printf("  scrape %-5s %3zu scrapes  median %8.2f ms  p90 %8.2f ms  max %8.2f ms  "
                        "failed %d\n",
                        what, ms->size(), Percentile(*ms, 0.5), Percentile(*ms, 0.9),
                        Percentile(*ms, 1.0), failed);
        }
        std::printf("  held / alone: median x%.1f, max x%.1f\n",
                    Percentile(held, 0.5) / Percentile(alone, 0.5),
                    Percentile(held, 1.0) / Percentile(alone, 1.0));
        state.counters["held_scrape_max_ms"] = Percentile(held, 1.0);
        state.counters["held_scrape_p90_ms"] = Percentile(held, 0.9);
        state.counters["held_scrapes_failed"] = heldFailed;
    }
}

BENCHMARK(ServerScrape)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ServerScrapeUnderSlowConnections)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
