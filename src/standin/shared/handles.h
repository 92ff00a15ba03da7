// Where the stand-in's handles turn into what they name: a socket is its file descriptor, a thread
// handle the thread's number, and a handle that the system only stores is the address of a token of
// the stand-in's own. A window is its SDL window, which only win32 knows (sdl_window.h).
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <climits>

namespace standin
{
// False for values that no descriptor can have.
inline bool ToDescriptor(SOCKET socket, int& fd)
{
    if (socket > SOCKET(INT_MAX))
    {
        return false;
    }
    fd = int(socket);
    return true;
}
inline SOCKET ToSocket(int fd)
{
    return SOCKET(fd);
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
