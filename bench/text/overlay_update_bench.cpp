// The three overlay updates of a frame (compose, lay out, rewrite each line's vertex buffer
// through a discarding Map), timed inside frames that the scene draws and presents, where the
// Map meets buffers that the previous frames still use; beside them the same updates with no
// frame drawn in between. Each frame's updates are timed alone, and the run prints the min /
// median / max per frame, beside the processor time the updates took inside drawn frames (equal to
// their wall time when the thread was not preempted).
#include "bench_window.h"
#include "spread.h"

#include "Scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
std::vector<double> insideFramesUs;
std::vector<double> insideFramesCpuUs;
std::vector<double> aloneUs;

struct TheScene
{
    HWND window = nullptr;
    Scene scene;
    bool ready = false;
};

TheScene& Shared()
{
    static TheScene shared;
    static const bool created = []
    {
        shared.window = CreateBenchWindow();
        shared.ready = EnterRunTree() && shared.window != nullptr &&
                       shared.scene.Create(benchWidth, benchHeight, shared.window);
        return true;
    }();
    static_cast<void>(created);
    return shared;
}

double ThreadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Values that change every frame, with texts of every length the lines see. Returns the wall
// time; the processor time of this thread goes to cpuUs.
double TimedUpdates(Scene& scene, int frame, bool& updated, double& cpuUs)
{
    const double cpuStart = ThreadCpuMicroseconds();
    const Clock::time_point start = Clock::now();
    updated = scene.ShowFrameRate(frame % 12000) && scene.ShowCpu(frame % 101) &&
              scene.ShowLatency(frame % 10500);
    const double wallUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    cpuUs = ThreadCpuMicroseconds() - cpuStart;
    return wallUs;
}

void Updates(benchmark::State& state, bool drawFrames, std::vector<double>& samples)
{
    TheScene& shared = Shared();
    if (!shared.ready)
    {
        state.SkipWithError("no scene");
        return;
    }
    int frame = 0;
    for (auto _ : state)
    {
        bool updated = false;
        double cpuUs = 0.0;
        samples.push_back(TimedUpdates(shared.scene, frame, updated, cpuUs));
        if (drawFrames)
        {
            insideFramesCpuUs.push_back(cpuUs);
        }
        if (!updated)
        {
            state.SkipWithError("an update failed");
            return;
        }
        if (drawFrames)
        {
            shared.scene.PlaceCamera();
            shared.scene.Draw();
        }
        ++frame;
    }
}

void InsideFrames(benchmark::State& state)
{
    Updates(state, true, insideFramesUs);
}

void Alone(benchmark::State& state)
{
    Updates(state, false, aloneUs);
}
} // namespace

int main(int argc, char** argv)
{
    for (int pair = 0; pair < 3; ++pair)
    {
        benchmark::RegisterBenchmark("OverlayUpdates/Alone", Alone)->MinTime(0.5);
        benchmark::RegisterBenchmark("OverlayUpdates/InsideDrawnFrames", InsideFrames)
            ->MinTime(1.0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSpread("three updates with no frame drawn (us)", aloneUs);
    PrintSpread("three updates inside drawn frames (us)", insideFramesUs);
    PrintSpread("their processor time inside drawn frames (us)", insideFramesCpuUs);
    if (Shared().ready)
    {
        Shared().scene.Destroy();
        DestroyWindow(Shared().window);
    }
    return 0;
}
