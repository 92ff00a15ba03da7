// Frames per second of a bare BeginFrame/EndFrame loop at 800 x 600 through the stand-in, beside
// the same clear-and-present loop written straight against SDL2 and OpenGL; both windows are
// shown, at the same place on the same display (a hidden window presents faster). Each stand-in
// run gives its rate as a ratio of the reference run just before it, and the run prints the
// min / median / max of the ratios.
#include "RenderDevice.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include "frames_per_second.h"
#include "spread.h"

#include <vector>

namespace
{
constexpr int width = 800;
constexpr int height = 600;
constexpr int pairs = 12;
// By pair, as the last (the measured) run of each benchmark leaves them.
std::vector<double> referenceRates(pairs, 0.0);
std::vector<double> ratios(pairs, 0.0);

void SdlOpenGl(benchmark::State& state)
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window =
        SDL_CreateWindow("reference", 0, 0, width, height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr)
    {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_GL_SetSwapInterval(0);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    referenceRates[state.range(0)] =
        FramesPerSecond(state,
                        [window]
                        {
                            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                            SDL_GL_SwapWindow(window);
                        });
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

void StandIn(benchmark::State& state)
{
    static const ATOM registered = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OmbrixBench";
        return RegisterClassExW(&windowClass);
    }();
    HWND window = CreateWindowExW(0, L"OmbrixBench", L"stand-in", WS_POPUP, 0, 0, width, height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr)
    {
        ShowWindow(window, SW_SHOW);
    }
    RenderDevice renderDevice;
    if (registered == 0 || window == nullptr ||
        !renderDevice.Create(width, height, false, window, false, 1000.0f, 0.1f))
    {
        state.SkipWithError("the render device could not be created");
        renderDevice.Destroy();
        return;
    }
    const double rate = FramesPerSecond(state,
                                        [&renderDevice]
                                        {
                                            renderDevice.BeginFrame();
                                            renderDevice.EndFrame();
                                        });
    const double reference = referenceRates[state.range(0)];
    if (reference > 0.0)
    {
        ratios[state.range(0)] = rate / reference;
        state.counters["vs_sdl_opengl"] = ratios[state.range(0)];
    }
    renderDevice.Destroy();
    DestroyWindow(window);
}

// Pairs, reference first, so that each ratio compares runs made side by side.
void Register()
{
    for (int pair = 0; pair < pairs; ++pair)
    {
        benchmark::RegisterBenchmark("FrameLoop/SdlOpenGl", SdlOpenGl)
            ->Arg(pair)
            ->MinTime(1.0)
            ->UseRealTime();
        benchmark::RegisterBenchmark("FrameLoop/StandIn", StandIn)
            ->Arg(pair)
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
    PrintSpread("frames per second, stand-in / SDL2 + OpenGL", ratios);
    return 0;
}
