#include "sdl_functions.h"

#include "report.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace standin::sdl
{
#define STANDIN_SDL_DEFINE(name) decltype(&::SDL_##name) name = nullptr;
STANDIN_SDL_FUNCTIONS(STANDIN_SDL_DEFINE)
#undef STANDIN_SDL_DEFINE

namespace
{
// The run-time name of SDL2's library, the same on every Linux distribution.
const char* const libraryName = "libSDL2-2.0.so.0";

std::once_flag resolving;
std::atomic<bool> resolved{false};
char failure[256] = "";

void Resolve()
{
    // SDL2 and the libraries it brings bind each of their own calls when it is first made, as
    // a program linked with them does: most of them are never made.
    void* library = ::dlopen(libraryName, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::snprintf(failure, sizeof failure, "%s", ::dlerror());
        return;
    }
#define STANDIN_SDL_RESOLVE(name)                                                                  \
    name = reinterpret_cast<decltype(name)>(::dlsym(library, "SDL_" #name));                       \
    if (name == nullptr)                                                                           \
    {                                                                                              \
        std::snprintf(failure, sizeof failure, "%s has no SDL_" #name, libraryName);               \
        return;                                                                                    \
    }
    STANDIN_SDL_FUNCTIONS(STANDIN_SDL_RESOLVE)
#undef STANDIN_SDL_RESOLVE
    resolved.store(true, std::memory_order_release);
}
} // namespace

bool Load(const char* family, const char* call)
{
    std::call_once(resolving, Resolve);
    if (!Loaded())
    {
        Report(family, call, failure);
        return false;
    }
    return true;
}

bool Loaded()
{
    return resolved.load(std::memory_order_acquire);
}
} // namespace standin::sdl
