// Test hooks for the Windows Sockets stand-in: the version that WSAStartup grants, a protocol
// catalogue that cannot be read, and watchers that see receives and closes as they happen.
#pragma once

#include <winsock2.h>

#include <functional>

namespace standin
{
// WSAStartup succeeds and grants `version` whatever was asked for; 0 hands back negotiation.
void GrantSocketsVersion(WORD version);
// WSAEnumProtocolsW with a buffer fails with WSAENETDOWN while this is on; sizing still works.
void FailProtocolCatalogue(bool fail);

// Called on the receiving thread inside every recvfrom, after the receive and before the call
// returns, with the socket and the call's result. An empty function removes the watcher.
void WatchReceives(std::function<void(SOCKET s, int result)> watcher);
// Called inside every closesocket of a socket, before it is closed.
void WatchCloses(std::function<void(SOCKET s)> watcher);
} // namespace standin
