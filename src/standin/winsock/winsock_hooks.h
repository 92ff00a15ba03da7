// Where Windows Sockets lets a test binary in: the version WSAStartup grants, a protocol catalogue
// that cannot be read, and receives and closes watched as they happen. In the shipped program the
// hooks do nothing (winsock_hooks_off.cpp); the test-hook library that test binaries link defines
// them in their place (winsock_test_hooks.cpp).
#pragma once

#include <winsock2.h>

namespace standin::winsock
{
// The version that WSAStartup grants whatever was asked for; 0 for negotiation.
WORD GrantedVersion();
bool ProtocolCatalogueUnreadable();
// On the receiving thread inside every recvfrom, after the receive, with the call's result.
void ReceiveReturning(SOCKET s, int result);
// Inside every closesocket of a socket, before it is closed.
void SocketClosing(SOCKET s);
} // namespace standin::winsock
