// Start-up of the whole client up to its first presented frame (AppShell::Create, which opens the
// window, builds the scene with the font's effect and texture, starts the meters and connects to
// a real ombrix-server on loopback, then the first AppShell::Tick), and beside it how long the
// font effect's compile alone takes on the same device, as a share of the start-up.
#include "bench_window.h"
#include "server_process.h"

#include "AppShell.h"
#include "RenderDevice.h"
#include "Scene.h"

#include <d3dx10.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

void StartUp(benchmark::State& state)
{
    ServerProcess server;
    if (!EnterRunTree() || !server.StartOmbrixServer({"--quiet", "--port", "7531"}))
    {
        state.SkipWithError("no server on the client's port");
        return;
    }
    double startUpMs = 0.0;
    double compileMs = 0.0;
    for (auto _ : state)
    {
        AppShell app;
        const Clock::time_point launched = Clock::now();
        const bool started = app.Create() && app.Tick();
        const Clock::time_point firstFrame = Clock::now();
        if (!started)
        {
            app.Destroy();
            state.SkipWithError("the client did not start");
            return;
        }

        state.PauseTiming();
        ID3D10Effect* effect = nullptr;
        const Clock::time_point compileStart = Clock::now();
        const HRESULT compiled = D3DX10CreateEffectFromFileW(
            L"../Ombrix/shader006.fx", nullptr, nullptr, "fx_4_0", D3D10_SHADER_ENABLE_STRICTNESS,
            0, app.scene->renderDevice->DeviceHandle(), nullptr, nullptr, &effect, nullptr,
            nullptr);
        const Clock::time_point compileEnd = Clock::now();
        if (SUCCEEDED(compiled))
        {
            effect->Release();
        }
        app.Destroy();
        state.ResumeTiming();

        startUpMs += Milliseconds(firstFrame - launched);
        compileMs += Milliseconds(compileEnd - compileStart);
    }
    const double runs = double(state.iterations());
    state.counters["startup_ms"] = startUpMs / runs;
    state.counters["effect_compile_ms"] = compileMs / runs;
    state.counters["effect_share"] = compileMs / startUpMs;
}
} // namespace

BENCHMARK(StartUp)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
