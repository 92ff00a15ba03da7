// The memory a running program holds, as a user meets it: the proportional set size (PSS) of the
// program's process and every process it started, read together 2.5 s after the exec of the real
// bin/ombrix (connected to ombrix-server), beside the bare SDL2 + OpenGL program launched the same
// way at the same moment. PSS shares each page among the processes that map it, so pages that a
// forked child still shares with its parent count once; the private pages beside it are what
// the programs hold alone. Each pair gives the ratios client / bare.
#include "programs.h"
#include "spread.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int pairs = 10;
constexpr std::chrono::milliseconds settle(2500);

struct Figures
{
    double pssMb = 0.0;
    double privateMb = 0.0;
    double processes = 0.0;
};
std::vector<double> barePss;
std::vector<double> clientPss;
std::vector<double> pssRatios;
std::vector<double> privateRatios;
std::vector<double> clientProcesses;

// Kilobytes of a line of a process's smaps_rollup ("Pss:", "Private_Dirty:"); 0 when it has gone.
long RollupKb(pid_t pid, const std::string& name)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string field;
    long kilobytes = 0;
    while (rollup >> field)
    {
        if (field == name && rollup >> kilobytes)
        {
            return kilobytes;
        }
    }
    return 0;
}

// The process and its descendants; a child is listed under the thread that started it.
void Tree(pid_t pid, std::vector<pid_t>& processes)
{
    processes.push_back(pid);
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone))
    {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;)
        {
            Tree(child, processes);
        }
    }
}

Figures Read(pid_t root)
{
    std::vector<pid_t> tree;
    Tree(root, tree);
    long pss = 0;
    long own = 0;
    for (const pid_t pid : tree)
    {
        pss += RollupKb(pid, "Pss:");
        own += RollupKb(pid, "Private_Clean:") + RollupKb(pid, "Private_Dirty:");
    }
    return {double(pss) / 1024.0, double(own) / 1024.0, double(tree.size())};
}

// Both programs run side by side, so that what other processes of the machine share with them
// weighs on both alike.
void Pair(benchmark::State& state)
{
    if (!ClientServerUp())
    {
        state.SkipWithError("no server on the client's port");
        return;
    }
    for (auto _ : state)
    {
        LoggedProgram bareProgram;
        LoggedProgram clientProgram;
        const Launch bareLaunch = BareProgram();
        const Launch clientLaunch = Client();
        if (!bareProgram.Launch(bareLaunch.path, bareLaunch.workingDirectory) ||
            !clientProgram.Launch(clientLaunch.path, clientLaunch.workingDirectory))
        {
            state.SkipWithError("the programs could not be launched");
            return;
        }
        const auto launched = std::chrono::steady_clock::now();
        if (bareProgram.FirstFrameMs(20000) < 0.0 || clientProgram.FirstFrameMs(20000) < 0.0)
        {
            state.SkipWithError("a program presented no frame");
            return;
        }
        std::this_thread::sleep_until(launched + settle);
        const Figures bare = Read(bareProgram.Pid());
        const Figures client = Read(clientProgram.Pid());
        if (bare.pssMb <= 0.0 || client.pssMb <= 0.0)
        {
            state.SkipWithError("a program ended before it was measured");
            return;
        }
        barePss.push_back(bare.pssMb);
        clientPss.push_back(client.pssMb);
        pssRatios.push_back(client.pssMb / bare.pssMb);
        privateRatios.push_back(client.privateMb / bare.privateMb);
        clientProcesses.push_back(client.processes);
        state.counters["bare_pss_mb"] = bare.pssMb;
        state.counters["pss_mb"] = client.pssMb;
        state.counters["vs_bare"] = pssRatios.back();
        state.counters["processes"] = client.processes;
        clientProgram.Stop();
        bareProgram.Stop();
    }
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("ProcessMemory/Pair", Pair)
        ->Iterations(1)
        ->Repetitions(pairs)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSpread("PSS of the process tree, bare (MB)", barePss);
    PrintSpread("PSS of the process tree, ombrix (MB)", clientPss);
    PrintSpread("PSS of the process tree, ombrix / bare", pssRatios);
    PrintSpread("private memory of the tree, ombrix / bare", privateRatios);
    PrintSpread("processes in the client's tree", clientProcesses);
    return 0;
}
