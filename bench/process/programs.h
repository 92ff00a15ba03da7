// The two programs that the process benchmarks launch in pairs: the real client, with its server
// on the client's port, and the bare SDL2 + OpenGL program; and the paired run itself.
#pragma once

#include "logged_program.h"
#include "server_process.h"

#include <benchmark/benchmark.h>

#include <string>

struct Launch
{
    const char* name;
    std::string path;
    std::string workingDirectory;
};

inline Launch BareProgram()
{
    return {"bare SDL2 + OpenGL", OMBRIX_BARE_PROGRAM_PATH, "/"};
}

inline Launch Client()
{
    return {"bin/ombrix", OMBRIX_CLIENT_PATH, OMBRIX_CLIENT_DIR};
}

// The server that the client connects to, started once for the whole run.
inline bool ClientServerUp()
{
    static ServerProcess server;
    static const bool up = server.StartOmbrixServer({"--quiet", "--port", "7531"});
    return up;
}

// One launch of the program as the benchmark's single iteration, measured by
// measure(LoggedProgram&), which returns false when the program gave it nothing to measure.
template <class Measure>
bool MeasureLaunch(benchmark::State& state, const Launch& launch, Measure measure)
{
    bool measured = false;
    for (auto _ : state)
    {
        LoggedProgram program;
        if (!program.Launch(launch.path, launch.workingDirectory))
        {
            state.SkipWithError("the program could not be launched");
            return false;
        }
        measured = measure(program);
        program.Stop();
    }
    if (!measured)
    {
        state.SkipWithError("the program presented no frames to measure");
    }
    return measured;
}

// Runs `pairs` pairs of launches, the bare program first; the client's half is skipped when its
// server is not up.
inline void RunPairs(int argc, char** argv, const char* name, int pairs,
                     void (*bare)(benchmark::State&), void (*client)(benchmark::State&))
{
    const std::string prefix = name;
    for (int pair = 0; pair < pairs; ++pair)
    {
        benchmark::RegisterBenchmark((prefix + "/BareSdlGl").c_str(), bare)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark((prefix + "/Ombrix").c_str(),
                                     [client](benchmark::State& state)
                                     {
                                         if (!ClientServerUp())
                                         {
                                             state.SkipWithError("no server on the client's port");
                                             return;
                                         }
                                         client(state);
                                     })
            ->Iterations(1)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
