// Frames per second of the real bin/ombrix, connected to ombrix-server, beside the bare SDL2 +
// OpenGL program, both launched as a user would start them and counted at SDL_GL_SwapWindow.
// Each launch is measured over two seconds after one second of warm-up; launches are paired,
// the bare program first, and each pair gives the ratio client / bare.
#include "programs.h"
#include "spread.h"

#include <vector>

namespace
{
constexpr int pairs = 12;
constexpr int warmUpMs = 1000;
constexpr int spanMs = 2000;
std::vector<double> bareRates;
std::vector<double> ratios;

double Rate(benchmark::State& state, const Launch& launch)
{
    double rate = -1.0;
    for (auto _ : state)
    {
        LoggedProgram program;
        if (!program.Launch(launch.path, launch.workingDirectory))
        {
            state.SkipWithError("the program could not be launched");
            return -1.0;
        }
        rate = program.FramesPerSecond(warmUpMs, spanMs);
        program.Stop();
    }
    if (rate < 0.0)
    {
        state.SkipWithError("the program stopped presenting frames");
        return -1.0;
    }
    state.counters["fps"] = rate;
    return rate;
}

void Bare(benchmark::State& state)
{
    const double rate = Rate(state, BareProgram());
    if (rate > 0.0)
    {
        bareRates.push_back(rate);
    }
}

void Ombrix(benchmark::State& state)
{
    if (!ClientServerUp())
    {
        state.SkipWithError("no server on the client's port");
        return;
    }
    const double rate = Rate(state, Client());
    if (rate > 0.0 && bareRates.size() == ratios.size() + 1)
    {
        ratios.push_back(rate / bareRates.back());
        state.counters["vs_bare"] = ratios.back();
    }
}
} // namespace

int main(int argc, char** argv)
{
    for (int pair = 0; pair < pairs; ++pair)
    {
        benchmark::RegisterBenchmark("ClientFrames/BareSdlGl", Bare)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark("ClientFrames/Ombrix", Ombrix)->Iterations(1)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSpread("frames per second, ombrix / bare", ratios);
    return 0;
}
