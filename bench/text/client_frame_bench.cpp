// Frames per second of the whole client, one pass of its main loop (a message taken if there is
// one, then AppShell::Tick: meters, link, the three overlay updates, camera, draw with the text,
// present), beside the bare BeginFrame/EndFrame loop on the same device in the same run. The
// client talks to a real ombrix-server on loopback. Each client run reports its rate as a ratio
// of the bare run just before it.
#include "bench_window.h"
#include "server_process.h"

#include "AppShell.h"
#include "RenderDevice.h"
#include "Scene.h"

#include <benchmark/benchmark.h>

#include "frames_per_second.h"

#include <chrono>
#include <memory>

namespace
{
double bareFramesPerSecond = 0.0;

// One client for the whole run, connected to a server on the port the client is built for.
struct Client
{
    ServerProcess server;
    AppShell app;
    bool ready = false;
};

Client& TheClient()
{
    static std::unique_ptr<Client> client = []
    {
        auto made = std::make_unique<Client>();
        made->ready = EnterRunTree() &&
                      made->server.StartOmbrixServer({"--quiet", "--port", "7531"}) &&
                      made->app.Create();
        return made;
    }();
    return *client;
}

void BareFrames(benchmark::State& state)
{
    Client& client = TheClient();
    if (!client.ready)
    {
        state.SkipWithError("the client did not start");
        return;
    }
    RenderDevice& device = *client.app.scene->renderDevice;
    bareFramesPerSecond = FramesPerSecond(state,
                                          [&device]
                                          {
                                              device.BeginFrame();
                                              device.EndFrame();
                                          });
}

void ClientFrames(benchmark::State& state)
{
    Client& client = TheClient();
    if (!client.ready)
    {
        state.SkipWithError("the client did not start");
        return;
    }
    MSG msg{};
    bool running = true;
    const double rate = FramesPerSecond(state,
                                        [&]
                                        {
                                            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                                            {
                                                TranslateMessage(&msg);
                                                DispatchMessageW(&msg);
                                            }
                                            running = client.app.Tick() && running;
                                        });
    if (!running)
    {
        state.SkipWithError("a frame failed");
    }
    if (bareFramesPerSecond > 0.0)
    {
        state.counters["vs_bare_frame"] = rate / bareFramesPerSecond;
    }
}

void Register()
{
    for (int pair = 0; pair < 3; ++pair)
    {
        benchmark::RegisterBenchmark("ClientFrame/BareBeginEnd", BareFrames)
            ->MinTime(1.0)
            ->UseRealTime();
        benchmark::RegisterBenchmark("ClientFrame/AppShellTick", ClientFrames)
            ->MinTime(1.0)
            ->UseRealTime();
    }
}
} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Client& client = TheClient();
    client.app.Destroy();
    client.server.Stop();
    return 0;
}
