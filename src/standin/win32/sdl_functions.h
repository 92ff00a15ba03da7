// The SDL2 functions that the stand-in calls, one a line, resolved from the SDL2 library at first
// use. The stand-in does not link SDL2, so a call to a function missing from the list fails to
// link; SDL2's headers give only the types, constants and these functions' signatures.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>

#define STANDIN_SDL_FUNCTIONS(X)                                                                   \
    X(CreateWindow)                                                                                \
    X(DestroyWindow)                                                                               \
    X(EventState)                                                                                  \
    X(GL_CreateContext)                                                                            \
    X(GL_DeleteContext)                                                                            \
    X(GL_GetDrawableSize)                                                                          \
    X(GL_GetProcAddress)                                                                           \
    X(GL_SetAttribute)                                                                             \
    X(GL_SetSwapInterval)                                                                          \
    X(GL_SwapWindow)                                                                               \
    X(GetDisplayBounds)                                                                            \
    X(GetDisplayMode)                                                                              \
    X(GetError)                                                                                    \
    X(GetModState)                                                                                 \
    X(GetNumDisplayModes)                                                                          \
    X(GetNumVideoDisplays)                                                                         \
    X(GetWindowFlags)                                                                              \
    X(GetWindowFromID)                                                                             \
    X(GetWindowID)                                                                                 \
    X(HideWindow)                                                                                  \
    X(InitSubSystem)                                                                               \
    X(PollEvent)                                                                                   \
    X(Quit)                                                                                        \
    X(RaiseWindow)                                                                                 \
    X(SetHint)                                                                                     \
    X(SetWindowDisplayMode)                                                                        \
    X(SetWindowFullscreen)                                                                         \
    X(SetWindowInputFocus)                                                                         \
    X(ShowCursor)                                                                                  \
    X(ShowSimpleMessageBox)                                                                        \
    X(ShowWindow)                                                                                  \
    X(WasInit)

namespace standin::sdl
{
#define STANDIN_SDL_DECLARE(name) extern decltype(&::SDL_##name) name;
STANDIN_SDL_FUNCTIONS(STANDIN_SDL_DECLARE)
#undef STANDIN_SDL_DECLARE

// Resolves the whole list once; every later call answers at once. False, with a line that names
// the caller, when the library or one of its functions is missing.
bool Load(const char* family, const char* call);
// Whether the list has been resolved, for the calls that only act on what SDL2 already started.
bool Loaded();
} // namespace standin::sdl
