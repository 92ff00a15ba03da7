// The shipped program's Windows Sockets hooks: versions are negotiated, the catalogue reads, and
// nothing watches. Weak, so that a test binary's test-hook library takes their place.
#include "winsock_hooks.h"

namespace standin::winsock
{
[[gnu::weak]] WORD GrantedVersion()
{
    return 0;
}

[[gnu::weak]] bool ProtocolCatalogueUnreadable()
{
    return false;
}

[[gnu::weak]] void ReceiveReturning(SOCKET, int) {}

[[gnu::weak]] void SocketClosing(SOCKET) {}
} // namespace standin::winsock
