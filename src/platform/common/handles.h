// The one place where the stand-in's handles turn into the backend objects they name.
#pragma once

#include <windows.h>

struct SDL_Window;

namespace standin
{
inline SDL_Window* ToSdlWindow(HWND window)
{
    return reinterpret_cast<SDL_Window*>(window);
}
inline HWND ToHwnd(SDL_Window* window)
{
    return reinterpret_cast<HWND>(window);
}
} // namespace standin
