// The CPU cost of one frame's three overlay updates (compose, lay out, rewrite each line's vertex
// buffer through a discarding Map) in ns per frame, beside a plain copy of the same 7680 bytes
// (96 + 96 + 192 vertices of 20 bytes). Each update run reports its cost as a ratio of the copy
// run just before it.
#include "bench_window.h"

#include "RenderDevice.h"
#include "ViewCamera.h"
#include "StatusOverlay.h"
#include "TextVertex.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
constexpr size_t frameBytes = (96 + 96 + 192) * sizeof(TextVertex);
double referenceNanoseconds = 0.0;

double NanosecondsPerIteration(const benchmark::State& state, double seconds)
{
    return seconds * 1e9 / double(state.iterations());
}

void PlainCopy(benchmark::State& state)
{
    std::vector<unsigned char> source(frameBytes, 1);
    std::vector<unsigned char> target(frameBytes);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), frameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    referenceNanoseconds = NanosecondsPerIteration(state, elapsed.count());
    state.counters["ns_per_frame"] = referenceNanoseconds;
}

void OverlayUpdates(benchmark::State& state)
{
    HWND window = CreateBenchWindow();
    RenderDevice renderDevice;
    StatusOverlay overlay;
    if (!EnterRunTree() || window == nullptr ||
        !renderDevice.Create(benchWidth, benchHeight, false, window, false, 1000.0f, 0.1f))
    {
        state.SkipWithError("no render device");
        renderDevice.Destroy();
        return;
    }
    ViewCamera camera;
    camera.SetPosition(0.0f, 0.0f, -1.0f);
    camera.UpdateView();
    Matrix4 baseView;
    camera.ViewMatrix(baseView);
    if (!overlay.Create(renderDevice.DeviceHandle(), window, benchWidth, benchHeight, baseView))
    {
        state.SkipWithError("no overlay");
    }
    else
    {
        // Values that change every frame, with texts of every length the lines see.
        int frame = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            const bool updated = overlay.SetFrameRate(frame % 12000) &&
                                 overlay.SetCpu(frame % 101) && overlay.SetLatency(frame % 10500);
            benchmark::DoNotOptimize(updated);
            ++frame;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double nanoseconds = NanosecondsPerIteration(state, elapsed.count());
        state.counters["ns_per_frame"] = nanoseconds;
        if (referenceNanoseconds > 0.0)
        {
            state.counters["vs_plain_copy"] = nanoseconds / referenceNanoseconds;
        }
    }
    overlay.Destroy();
    renderDevice.Destroy();
    DestroyWindow(window);
}

void Register()
{
    for (int pair = 0; pair < 3; ++pair)
    {
        benchmark::RegisterBenchmark("OverlayUpdates/PlainCopy", PlainCopy)->MinTime(0.5);
        benchmark::RegisterBenchmark("OverlayUpdates/ThreeSetCalls", OverlayUpdates)->MinTime(1.0);
    }
}
} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
