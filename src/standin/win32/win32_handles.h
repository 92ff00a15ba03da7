// Where win32's handles turn into what they name: a window is the address of its SDL window, a
// thread handle the thread's number, and a handle that the system only stores is the address of a
// token of the stand-in's own.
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

inline HANDLE ToThreadHandle(DWORD threadId)
{
    return reinterpret_cast<HANDLE>(UINT_PTR(threadId));
}

// A distinct handle that is never dereferenced.
template <class Handle> Handle ToTokenHandle(const char& token)
{
    return reinterpret_cast<Handle>(const_cast<char*>(&token));
}
} // namespace standin
