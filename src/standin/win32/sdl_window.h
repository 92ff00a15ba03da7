// A window handle is the address of its SDL window.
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
