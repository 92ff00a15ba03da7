// Start-up as a user meets it: from the exec of the real bin/ombrix to the return of its first
// SDL_GL_SwapWindow, beside the bare SDL2 + OpenGL program launched the same way. Launches are
// paired, the bare program first, and each pair gives the ratio client / bare.
#include "programs.h"
#include "spread.h"

#include <vector>

namespace
{
constexpr int pairs = 15;
constexpr int patienceMs = 20000;
std::vector<double> bareMs;
std::vector<double> clientMs;
std::vector<double> ratios;

double FirstFrame(benchmark::State& state, const Launch& launch)
{
    double milliseconds = -1.0;
    MeasureLaunch(state, launch,
                  [&milliseconds](LoggedProgram& program)
                  {
                      milliseconds = program.FirstFrameMs(patienceMs);
                      return milliseconds >= 0.0;
                  });
    if (milliseconds >= 0.0)
    {
        state.counters["first_frame_ms"] = milliseconds;
    }
    return milliseconds;
}

void Bare(benchmark::State& state)
{
    const double milliseconds = FirstFrame(state, BareProgram());
    if (milliseconds > 0.0)
    {
        bareMs.push_back(milliseconds);
    }
}

void Ombrix(benchmark::State& state)
{
    const double milliseconds = FirstFrame(state, Client());
    if (milliseconds > 0.0 && bareMs.size() == clientMs.size() + 1)
    {
        clientMs.push_back(milliseconds);
        ratios.push_back(milliseconds / bareMs.back());
        state.counters["vs_bare"] = ratios.back();
    }
}
} // namespace

int main(int argc, char** argv)
{
    RunPairs(argc, argv, "Startup", pairs, Bare, Ombrix);
    PrintSpread("exec to first frame, bare SDL2 + OpenGL (ms)", bareMs);
    PrintSpread("exec to first frame, bin/ombrix (ms)", clientMs);
    PrintSpread("exec to first frame, ombrix / bare", ratios);
    return 0;
}
