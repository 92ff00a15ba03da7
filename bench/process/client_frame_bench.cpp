// A frame of the real bin/ombrix, connected to ombrix-server, beside the same visible job written
// bare on SDL2 + OpenGL (bare_gl_program), both launched as a user would start them and followed
// at SDL_GL_SwapWindow: wall time per frame, processor time of the presenting (main) thread per
// frame, and OpenGL calls per steady frame. Each launch is measured over two seconds after one
// second of warm-up; launches are paired, the bare program first, and each pair gives the ratios
// client / bare. Pin the run to a few cores that nothing else uses, and give llvmpipe one thread
// (LP_NUM_THREADS=1) to compare the programs' own work.
#include "programs.h"
#include "spread.h"

#include <vector>

namespace
{
constexpr int pairs = 12;
constexpr int warmUpMs = 1000;
constexpr int spanMs = 2000;

struct Samples
{
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    std::vector<double> glCalls;
};
Samples bare;
Samples client;
std::vector<double> wallRatios;
std::vector<double> cpuRatios;

bool Measure(benchmark::State& state, const Launch& launch, Samples& samples)
{
    LoggedProgram::FrameFigures figures;
    const bool measured = MeasureLaunch(state, launch,
                                        [&figures](LoggedProgram& program)
                                        { return program.Frames(warmUpMs, spanMs, figures); });
    if (measured)
    {
        samples.wallMs.push_back(figures.wallMs);
        samples.cpuMs.push_back(figures.cpuMs);
        samples.glCalls.push_back(figures.glCalls);
        state.counters["wall_ms"] = figures.wallMs;
        state.counters["cpu_ms"] = figures.cpuMs;
        state.counters["gl_calls"] = figures.glCalls;
    }
    return measured;
}

void Bare(benchmark::State& state)
{
    Measure(state, BareProgram(), bare);
}

// Only whole pairs count: a pair whose client half fails gives up its bare half.
void Ombrix(benchmark::State& state)
{
    if (bare.wallMs.size() != client.wallMs.size() + 1)
    {
        return;
    }
    if (!Measure(state, Client(), client))
    {
        bare.wallMs.pop_back();
        bare.cpuMs.pop_back();
        bare.glCalls.pop_back();
        return;
    }
    wallRatios.push_back(client.wallMs.back() / bare.wallMs.back());
    cpuRatios.push_back(client.cpuMs.back() / bare.cpuMs.back());
    state.counters["wall_vs_bare"] = wallRatios.back();
    state.counters["cpu_vs_bare"] = cpuRatios.back();
}
} // namespace

int main(int argc, char** argv)
{
    RunPairs(argc, argv, "ClientFrames", pairs, Bare, Ombrix);
    PrintSpread("wall time per frame, bare (ms)", bare.wallMs);
    PrintSpread("wall time per frame, ombrix (ms)", client.wallMs);
    PrintSpread("wall time per frame, ombrix / bare", wallRatios);
    PrintSpread("main-thread CPU per frame, bare (ms)", bare.cpuMs);
    PrintSpread("main-thread CPU per frame, ombrix (ms)", client.cpuMs);
    PrintSpread("main-thread CPU per frame, ombrix / bare", cpuRatios);
    PrintSpread("OpenGL calls per steady frame, bare", bare.glCalls);
    PrintSpread("OpenGL calls per steady frame, ombrix", client.glCalls);
    return 0;
}
