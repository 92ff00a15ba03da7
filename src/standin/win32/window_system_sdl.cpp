// The window system that DXGI and Direct3D 10 draw through, on SDL2's windows and its OpenGL
// contexts.
#include "window_system.h"

#include "sdl_functions.h"
#include "sdl_video.h"
#include "win32_handles.h"

namespace standin::window_system
{
// Carries the graphics side's window calls over to SDL2, turning window handles into SDL windows
// and SDL's zero-for-success results into true. Start has to succeed before the rest is used.
// GlFunction and SetSwapInterval act on the context that is current on the calling thread, so they
// follow CreateGlContext.
bool Start(const char* family, const char* call)
{
    return EnsureSdlVideo(family, call);
}

void Stop()
{
    // Stop may thus be called when SDL was never loaded.
    if (sdl::Loaded())
    {
        sdl::Quit();
    }
}

const char* LastError()
{
    return sdl::GetError();
}

bool IsGlWindow(HWND window)
{
    SDL_Window* sdlWindow = ToSdlWindow(window);
    // SDL gives ID 0 for a pointer that is not one of its windows, so the flags are read only
    // after that test.
    return sdlWindow != nullptr && sdl::GetWindowID(sdlWindow) != 0 &&
           (sdl::GetWindowFlags(sdlWindow) & SDL_WINDOW_OPENGL) != 0;
}

GlContext CreateGlContext(HWND window, int major, int minor)
{
    // SDL reads these attributes when it creates the context, so they must be set first.
    sdl::GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    sdl::GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    sdl::GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    return sdl::GL_CreateContext(ToSdlWindow(window));
}

void DeleteGlContext(GlContext context)
{
    sdl::GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

void* GlFunction(const char* name)
{
    return sdl::GL_GetProcAddress(name);
}

void DrawableSize(HWND window, int& width, int& height)
{
    sdl::GL_GetDrawableSize(ToSdlWindow(window), &width, &height);
}

bool SetSwapInterval(int interval)
{
    return sdl::GL_SetSwapInterval(interval) == 0;
}

void SwapBuffers(HWND window)
{
    sdl::GL_SwapWindow(ToSdlWindow(window));
}

int DisplayCount()
{
    const int displays = sdl::GetNumVideoDisplays();
    // SDL reports failure as a negative number; 0 lets a loop over the displays simply do nothing.
    return displays < 0 ? 0 : displays;
}

std::vector<DisplayMode> DisplayModes(int display)
{
    // SDL lists each size and refresh rate once per pixel format; every 32-bit mode can show the
    // back buffer's format.
    std::vector<DisplayMode> modes;
    const int count = sdl::GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode mode{};
        // SDL counts only the colour bits, so a 32-bit mode without alpha reports 24, while a
        // 16-bit mode falls below the limit.
        if (sdl::GetDisplayMode(display, i, &mode) != 0 || SDL_BITSPERPIXEL(mode.format) < 24)
        {
            continue;
        }
        bool listed = false;
        for (const DisplayMode& other : modes)
        {
            listed = listed || (other.width == mode.w && other.height == mode.h &&
                                other.refreshRate == mode.refresh_rate);
        }
        if (!listed)
        {
            modes.push_back({mode.w, mode.h, mode.refresh_rate});
        }
    }
    return modes;
}

bool EnterFullscreen(HWND window, const DisplayMode& mode)
{
    SDL_Window* sdlWindow = ToSdlWindow(window);
    SDL_DisplayMode wanted{};
    wanted.w = mode.width;
    wanted.h = mode.height;
    wanted.refresh_rate = mode.refreshRate;
    // The mode is set first because SDL switches to the window's stored mode on entering full
    // screen.
    return sdl::SetWindowDisplayMode(sdlWindow, &wanted) == 0 &&
           sdl::SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN) == 0;
}

bool LeaveFullscreen(HWND window)
{
    return sdl::SetWindowFullscreen(ToSdlWindow(window), 0) == 0;
}
} // namespace standin::window_system
