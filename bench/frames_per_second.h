// The frame rate of a benchmark loop that runs one frame per iteration, kept as its "fps" counter.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <class Frame> double FramesPerSecond(benchmark::State& state, Frame frame)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        frame();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double rate = double(state.iterations()) / elapsed.count();
    state.counters["fps"] = rate;
    return rate;
}
