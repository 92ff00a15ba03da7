// Windows Sockets of a Windows test binary: the version WSAStartup grants and a protocol catalogue
// that cannot be read, on request, and recvfrom and closesocket watched. The program's calls reach
// them through these import slots, which lead to ws2_32's own functions.
#include <winsock2.h>

#include "winsock_test_hooks.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace
{
std::atomic<WORD> grantedVersion{0};
std::atomic<bool> catalogueUnreadable{false};
std::mutex lock;
std::function<void(SOCKET, int)> receiveWatcher;
std::function<void(SOCKET)> closeWatcher;

template <typename Function> Function Real(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), name)));
}

template <typename Watcher> Watcher Current(const Watcher& watcher)
{
    std::lock_guard<std::mutex> guard(lock);
    return watcher;
}

using StartupFunction = int(WSAAPI*)(WORD, LPWSADATA);
using EnumProtocolsFunction = int(WSAAPI*)(LPINT, LPWSAPROTOCOL_INFOW, LPDWORD);
using RecvFromFunction = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);
using CloseSocketFunction = int(WSAAPI*)(SOCKET);

int WSAAPI TestStartup(WORD requested, LPWSADATA data)
{
    static const auto real = Real<StartupFunction>("WSAStartup");
    const int result = real(requested, data);
    if (const WORD granted = grantedVersion; result == 0 && granted != 0)
    {
        data->wVersion = granted;
    }
    return result;
}

// Only reading into a buffer fails: asking for the size still works.
int WSAAPI TestEnumProtocols(LPINT protocols, LPWSAPROTOCOL_INFOW buffer, LPDWORD length)
{
    static const auto real = Real<EnumProtocolsFunction>("WSAEnumProtocolsW");
    if (catalogueUnreadable && buffer != nullptr)
    {
        WSASetLastError(WSAENETDOWN);
        return SOCKET_ERROR;
    }
    return real(protocols, buffer, length);
}

int WSAAPI TestRecvFrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from,
                        int* fromLength)
{
    static const auto real = Real<RecvFromFunction>("recvfrom");
    const int result = real(s, buffer, length, flags, from, fromLength);
    if (const auto watcher = Current(receiveWatcher))
    {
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
        watcher(s);
    }
    return real(s);
}
} // namespace

extern "C"
{
    StartupFunction __imp_WSAStartup = TestStartup;
    EnumProtocolsFunction __imp_WSAEnumProtocolsW = TestEnumProtocols;
    RecvFromFunction __imp_recvfrom = TestRecvFrom;
    CloseSocketFunction __imp_closesocket = TestCloseSocket;
}

namespace standin
{
void GrantSocketsVersion(WORD version)
{
    grantedVersion = version;
}

void FailProtocolCatalogue(bool fail)
{
    catalogueUnreadable = fail;
}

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
