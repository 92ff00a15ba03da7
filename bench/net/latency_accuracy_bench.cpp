// How closely the latency that ServerLink reports follows the true round trip of the same ping.
// A scripted peer per link holds each echo for a set time (fractions of a millisecond included,
// so that both clocks' truncation shows) and takes the true round trip from the kernel's time
// stamps at its socket: the ping's arrival and the echo's departure. The link's clock truncates
// to whole milliseconds at both ends, so its error must stay inside (-1, +1) ms; the run prints
// the min / median / max of the error over every ping of every link. The link pings every
// 5000 ms, so the links run side by side.
#include "ServerLink.h"
#include "spread.h"
#include "stamped_echo_peer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double holdsMs[] = {0.0, 0.4, 3.7, 20.5, 100.2};
constexpr int linkCount = sizeof(holdsMs) / sizeof(holdsMs[0]);
constexpr int samplesPerLink = 5;
constexpr auto echoSettled = std::chrono::milliseconds(300);
std::vector<double> errorsMs;

struct Measured
{
    explicit Measured(double holdMs) : peer(holdMs) {}
    StampedEchoPeer peer;
    ServerLink link;
    uint32_t lastPing = 0;
    std::chrono::steady_clock::time_point pingSeen;
    bool awaiting = false;
    std::vector<int32_t> reported;
};

void LatencyAccuracy(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<Measured>> measured;
        for (const double holdMs : holdsMs)
        {
            measured.push_back(std::make_unique<Measured>(holdMs));
            Measured& m = *measured.back();
            if (!m.peer.Start() || !m.link.StartUp() || !m.link.Connect("127.0.0.1", m.peer.Port()))
            {
                state.SkipWithError("the link could not connect to its peer");
                return;
            }
            m.lastPing = m.link.pingSentTime;
        }
        // Frames of about 1 ms; a sample is read once its echo has surely come back.
        bool done = false;
        while (!done)
        {
            done = true;
            for (std::unique_ptr<Measured>& entry : measured)
            {
                Measured& m = *entry;
                m.link.Tick();
                const auto now = std::chrono::steady_clock::now();
                if (m.link.pingSentTime != m.lastPing)
                {
                    m.lastPing = m.link.pingSentTime;
                    m.pingSeen = now;
                    m.awaiting = true;
                }
                if (m.awaiting && now - m.pingSeen > echoSettled)
                {
                    m.reported.push_back(m.link.LatencyMs());
                    m.awaiting = false;
                }
                done = done && m.reported.size() >= size_t(samplesPerLink);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < linkCount; ++i)
        {
            Measured& m = *measured[i];
            m.link.Shutdown();
            const std::vector<double> trueMs = m.peer.RoundTripsMs();
            const size_t paired = std::min(trueMs.size(), m.reported.size());
            for (size_t ping = 0; ping < paired; ++ping)
            {
                const double error = m.reported[ping] - trueMs[ping];
                errorsMs.push_back(error);
                std::printf("hold %6.1f ms: reported %4d ms, true round trip %8.3f ms, error "
                            "%+6.3f ms\n",
                            holdsMs[i], m.reported[ping], trueMs[ping], error);
            }
        }
    }
    const Spread spread = SpreadOf(errorsMs);
    state.counters["error_min_ms"] = spread.min;
    state.counters["error_median_ms"] = spread.median;
    state.counters["error_max_ms"] = spread.max;
    state.counters["outside_1ms"] = double(std::count_if(
        errorsMs.begin(), errorsMs.end(), [](double e) { return e <= -1.0 || e >= 1.0; }));
}

BENCHMARK(LatencyAccuracy)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSpread("reported latency - true round trip (ms)", errorsMs);
    return 0;
}
