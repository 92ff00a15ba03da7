// recvfrom and closesocket of a Windows test binary, watched on request: the program's calls reach
// them through these import slots, which lead to ws2_32's own functions.
#include <winsock2.h>

#include "winsock_seam.h"

#include <functional>
#include <mutex>

namespace
{
std::mutex lock;
std::function<void(SOCKET, int)> receiveWatcher;
std::function<void(SOCKET)> closeWatcher;

// Finds the function by name in the loaded module, since calling it directly would land in the
// replacement again. The module must already be loaded, as GetModuleHandleW does not load it.
template <typename Function> Function Real(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), name)));
}

// Returns a copy made under the lock, so the watcher itself runs unlocked and may replace watchers
// or use sockets without deadlock. A call already under way can therefore still run a watcher that
// has just been replaced.
template <typename Watcher> Watcher Current(const Watcher& watcher)
{
    std::lock_guard<std::mutex> guard(lock);
    return watcher;
}

using RecvFromFunction = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);
using CloseSocketFunction = int(WSAAPI*)(SOCKET);

int WSAAPI TestRecvFrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from,
                        int* fromLength)
{
    static const auto real = Real<RecvFromFunction>("recvfrom");
    const int result = real(s, buffer, length, flags, from, fromLength);
    if (const auto watcher = Current(receiveWatcher))
    {
        // The watcher may make calls that change the thread's last error, which the program reads
        // after a failed receive, so it is saved and put back.
        const int error = WSAGetLastError();
        watcher(s, result);
        WSASetLastError(error);
    }
    return result;
}

int WSAAPI TestCloseSocket(SOCKET s)
{
    static const auto real = Real<CloseSocketFunction>("closesocket");
    if (const auto watcher = Current(closeWatcher))
    {
        // Runs before the close, while the handle still names this socket; afterwards the system
        // may give the same value to a new one.
        watcher(s);
    }
    return real(s);
}
} // namespace

extern "C"
{
    RecvFromFunction __imp_recvfrom = TestRecvFrom;
    CloseSocketFunction __imp_closesocket = TestCloseSocket;
}

namespace standin
{
// An empty function turns watching off, because the replacement tests the copy before calling it.
void WatchReceives(std::function<void(SOCKET s, int result)> watcher)
{
    std::lock_guard<std::mutex> guard(lock);
    receiveWatcher = std::move(watcher);
}

void WatchCloses(std::function<void(SOCKET s)> watcher)
{
    std::lock_guard<std::mutex> guard(lock);
    closeWatcher = std::move(watcher);
}
} // namespace standin
