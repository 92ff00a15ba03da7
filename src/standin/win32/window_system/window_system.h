// What DXGI and Direct3D 10 need from the window system, by window handle: a window's OpenGL
// context and the functions it resolves, swapping, the drawable size, the displays with their
// modes, and full screen. The rest of the window system stays behind user32's own calls.
#pragma once

#include <windows.h>

#include <vector>

namespace standin::window_system
{
// Starts the window system once, for the first family and call that need it; false, with a line
// that names them, when it cannot.
bool Start(const char* family, const char* call);
// Lets the window system go at the end of the process, if it was started.
void Stop();

// The window system's reason for the last call that failed.
const char* LastError();

// Whether the handle names a window that OpenGL can draw into.
bool IsGlWindow(HWND window);

// A core-profile context of the given version on the window, current on the calling thread; null
// when the driver cannot give one (see LastError).
using GlContext = void*;
GlContext CreateGlContext(HWND window, int major, int minor);
void DeleteGlContext(GlContext context);
// An OpenGL function of the current context by name; null when the driver lacks it.
void* GlFunction(const char* name);

// The window's drawable area in pixels.
void DrawableSize(HWND window, int& width, int& height);
// Vertical blanks to wait for at each swap; false when the display cannot change it.
bool SetSwapInterval(int interval);
void SwapBuffers(HWND window);

struct DisplayMode
{
    int width;
    int height;
    int refreshRate; // whole hertz, 0 where the display does not tell
};
int DisplayCount();
// The display's modes that can show a 32-bit back buffer, each size and refresh rate once.
std::vector<DisplayMode> DisplayModes(int display);

// The window over its display in the given mode, or back in its place; false when the display
// refuses (see LastError).
bool EnterFullscreen(HWND window, const DisplayMode& mode);
bool LeaveFullscreen(HWND window);
} // namespace standin::window_system
