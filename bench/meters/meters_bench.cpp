// The meters' cost per frame beside one reading of the clock they run on.
#include "CpuMeter.h"
#include "FrameRateCounter.h"

#include <windows.h>
#include <mmsystem.h>

#include <benchmark/benchmark.h>

namespace
{
void ClockReading(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(timeGetTime());
    }
}
BENCHMARK(ClockReading);

// Real clocks and the real processor times: the collection once a second is part of the cost.
void CountFrameAndSample(benchmark::State& state)
{
    FrameRateCounter counter;
    CpuMeter meter;
    counter.Start();
    meter.Start();
    for (auto _ : state)
    {
        counter.CountFrame();
        meter.Sample();
        benchmark::DoNotOptimize(counter.frameCount);
        benchmark::DoNotOptimize(meter.usage);
    }
    meter.Stop();
    state.counters["fps"] = counter.Value();
    state.counters["cpu"] = meter.Percent();
}
BENCHMARK(CountFrameAndSample)->MinTime(3.0);
} // namespace
