// How closely the latency that ServerLink reports follows the true round trip: ombrix-server holds
// each echo back by 0, 20 and 100 ms; beside the link's figure stand the configured delay and a
// raw round trip timed with the steady clock. The link pings every 5000 ms, so each sample takes
// that long; the three links run side by side.
#include "ServerLink.h"
#include "server_process.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{
constexpr int delays[] = {0, 20, 100};
constexpr int delayCount = sizeof(delays) / sizeof(delays[0]);
constexpr int samplesPerLink = 3;

struct Measure
{
    ServerProcess server;
    ServerLink link;
    int samples = 0;
    double latencySum = 0;
    int32_t latencyMin = 1 << 30;
    int32_t latencyMax = -1;
    uint32_t lastPing = 0;
    std::chrono::steady_clock::time_point pingSeen;
    bool awaiting = false;
};

void LatencyAccuracy(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<Measure> measures[delayCount];
        for (int i = 0; i < delayCount; ++i)
        {
            measures[i] = std::make_unique<Measure>();
            Measure& m = *measures[i];
            if (!m.server.StartOmbrixServer(
                    {"--quiet", "--echo-delay-ms", std::to_string(delays[i])}) ||
                !m.link.StartUp() || !m.link.Connect("127.0.0.1", m.server.Port()))
            {
                state.SkipWithError("the link could not connect");
                return;
            }
            m.lastPing = m.link.pingSentTime;
        }

        // Frames of about 1 ms; a sample is read once its echo has surely come back.
        bool done = false;
        while (!done)
        {
            done = true;
            for (int i = 0; i < delayCount; ++i)
            {
                Measure& m = *measures[i];
                m.link.Tick();
                const auto now = std::chrono::steady_clock::now();
                if (m.link.pingSentTime != m.lastPing)
                {
                    m.lastPing = m.link.pingSentTime;
                    m.pingSeen = now;
                    m.awaiting = true;
                }
                if (m.awaiting && now - m.pingSeen > std::chrono::milliseconds(delays[i] + 500))
                {
                    const int32_t latency = m.link.LatencyMs();
                    m.latencySum += latency;
                    m.latencyMin = std::min(m.latencyMin, latency);
                    m.latencyMax = std::max(m.latencyMax, latency);
                    ++m.samples;
                    m.awaiting = false;
                }
                done = done && m.samples >= samplesPerLink;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        for (int i = 0; i < delayCount; ++i)
        {
            Measure& m = *measures[i];
            m.link.Shutdown();
            const double raw = RawRoundTripMs(m.server.Port(), 10);
            const double linkMean = m.latencySum / m.samples;
            char linkName[32];
            char rawName[32];
            std::snprintf(linkName, sizeof(linkName), "link_ms_at_%d", delays[i]);
            std::snprintf(rawName, sizeof(rawName), "raw_ms_at_%d", delays[i]);
            state.counters[linkName] = linkMean;
            state.counters[rawName] = raw;
            std::printf("echo delay %3d ms: ServerLink %.1f ms (%d..%d over %d pings), raw round "
                        "trip %.3f ms\n",
                        delays[i], linkMean, m.latencyMin, m.latencyMax, m.samples, raw);
        }
    }
}

BENCHMARK(LatencyAccuracy)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
