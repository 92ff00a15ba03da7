// The Windows Sockets stand-in's test hooks. Part of the test-hook library that test binaries link,
// in place of the shipped program's hooks (winsock_hooks_off.cpp).
#include "winsock_hooks.h"
#include "winsock_test_hooks.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace
{
std::atomic<WORD> grantedVersion{0};
std::atomic<bool> catalogueUnreadable{false};
// Guards both watchers, since a std::function must not be copied while another thread assigns it.
// The two atomics above need no lock.
std::mutex watcherLock;
std::function<void(SOCKET, int)> receiveWatcher;
std::function<void(SOCKET)> closeWatcher;

// Copies under the lock and lets the caller run the copy after the lock is released. A watcher can
// therefore call WatchReceives or WatchCloses itself, which would deadlock on this non-recursive
// mutex if it were still held.
template <class Watcher> Watcher CopyOf(const Watcher& watcher)
{
    std::lock_guard<std::mutex> guard(watcherLock);
    return watcher;
}
} // namespace

namespace standin
{
namespace winsock
{
WORD GrantedVersion()
{
    return grantedVersion.load();
}

bool ProtocolCatalogueUnreadable()
{
    return catalogueUnreadable.load();
}

void ReceiveReturning(SOCKET s, int result)
{
    // An empty std::function tests false, so nothing runs until a watcher is set.
    if (const auto watcher = CopyOf(receiveWatcher))
    {
        watcher(s, result);
    }
}

void SocketClosing(SOCKET s)
{
    if (const auto watcher = CopyOf(closeWatcher))
    {
        watcher(s);
    }
}
} // namespace winsock

void GrantSocketsVersion(WORD version)
{
    grantedVersion = version;
}

void FailProtocolCatalogue(bool fail)
{
    catalogueUnreadable = fail;
}

void WatchReceives(std::function<void(SOCKET, int)> watcher)
{
    // A hook that has already copied the old watcher may still run it after this returns.
    std::lock_guard<std::mutex> guard(watcherLock);
    receiveWatcher = std::move(watcher);
}

void WatchCloses(std::function<void(SOCKET)> watcher)
{
    std::lock_guard<std::mutex> guard(watcherLock);
    closeWatcher = std::move(watcher);
}
} // namespace standin
