// Windows Sockets 2 for UDP over IPv4, on BSD sockets: version negotiation, the protocol catalogue,
// SOCKET_ERROR with a per-thread last error, and datagrams too large for the buffer as errors.
#include <winsock2.h>

#include "bsd_socket.h"
#include "report.h"
#include "winsock_handles.h"
#include "winsock_hooks.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
// Offers the Windows Sockets calls for UDP over IPv4 on top of the BSD wrappers. Calls that need a
// started library check the startup count first, then their arguments, and only then reach the
// system; a failure is stored as the thread's last error and returned as SOCKET_ERROR or
// INVALID_SOCKET. WSAStartup and WSACleanup must balance. Hooks can change the granted version,
// make the catalogue fail, and observe receives and closing sockets.
const char* const family = "ws2_32";

// Set only on failure. A successful call leaves the old value, so it means something only right
// after a call has failed.
thread_local int lastError = 0;
std::atomic<int> startupCount{0};

// The highest version this library offers: 2.2, as WORD(major | minor << 8).
constexpr BYTE highestMajor = 2;
constexpr BYTE highestMinor = 2;

// All bits are set, so it reads the same in either byte order and compares directly with a
// network-order address.
constexpr u_long limitedBroadcast = 0xFFFFFFFF; // 255.255.255.255

// Returns SOCKET_ERROR so that a caller can fail in one statement; socket ignores the result and
// returns INVALID_SOCKET.
int Fail(int error)
{
    lastError = error;
    return SOCKET_ERROR;
}

// The one place where errno turns into a Windows Sockets error.
int WsaErrorFromErrno(int error, const char* call)
{
    switch (error)
    {
    case EAGAIN:
        // On a non-blocking socket this is the ordinary answer when no datagram is waiting.
        return WSAEWOULDBLOCK;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // A send to a broadcast address without SO_BROADCAST.
    case EACCES:
    case EPERM:
        return WSAEACCES;
    default:
        // An error without a counterpart above is reported with its text, since the code returned
        // for it says little.
        standin::Report(family, call, std::strerror(error));
        return WSAENETDOWN;
    }
}

// Call this directly after the failed call, before anything else can change errno.
int FailFromErrno(const char* call)
{
    return Fail(WsaErrorFromErrno(errno, call));
}

bool Started()
{
    return startupCount.load() > 0;
}

// What sendto and recvfrom check first: a started library, a socket, and flags of 0 only. 0 when
// the call may go on, else the Windows error code.
int DatagramCallError(SOCKET s, int flags, const char* call, int& fd)
{
    if (!Started())
    {
        return WSANOTINITIALISED;
    }
    // There is no IsSocket test here, unlike in ioctlsocket and closesocket: the send or receive
    // itself fails with EBADF or ENOTSOCK, which becomes the same WSAENOTSOCK.
    if (!standin::ToDescriptor(s, fd))
    {
        return WSAENOTSOCK;
    }
    if (flags != 0)
    {
        standin::Report(family, call, "only flags 0 are supported");
        return WSAEOPNOTSUPP;
    }
    return 0;
}

// Holds only what differs between the protocols; Fill supplies the rest.
struct CatalogueEntry
{
    int socketType;
    int protocol;
    DWORD serviceFlags;
    // The largest datagram in bytes, or 0 for a stream, which has no messages. UDP's 65507 is
    // 65535 less 20 bytes of IPv4 header and 8 of UDP header.
    DWORD messageSize;
    const wchar_t* name;
};

// Service flags of the entries (XP1_*).
constexpr DWORD connectionless = 0x00000001;
constexpr DWORD guaranteedDelivery = 0x00000002;
constexpr DWORD guaranteedOrder = 0x00000004;
constexpr DWORD messageOriented = 0x00000008;
constexpr DWORD gracefulClose = 0x00000020;
constexpr DWORD expeditedData = 0x00000040;
constexpr DWORD supportBroadcast = 0x00000200;
constexpr DWORD ifsHandles = 0x00020000;

// TCP is only listed; socket opens nothing but UDP. An entry's position sets its catalogue number,
// so reordering the table changes the numbers that callers see.
constexpr CatalogueEntry catalogue[] = {
    {SOCK_STREAM, IPPROTO_TCP,
     guaranteedDelivery | guaranteedOrder | gracefulClose | expeditedData | ifsHandles, 0,
     L"Stand-in TCP over IPv4"},
    {SOCK_DGRAM, IPPROTO_UDP, connectionless | messageOriented | supportBroadcast | ifsHandles,
     65507, L"Stand-in UDP over IPv4"},
};

// A null list selects every protocol. Otherwise the list must end with 0, and one that starts with
// 0 selects nothing.
bool Listed(const int* protocols, int protocol)
{
    if (protocols == nullptr)
    {
        return true;
    }
    for (const int* p = protocols; *p != 0; ++p)
    {
        if (*p == protocol)
        {
            return true;
        }
    }
    return false;
}

void Fill(WSAPROTOCOL_INFOW& info, const CatalogueEntry& entry, DWORD catalogueId)
{
    // Clearing first gives the unset fields their zeros and the name its terminator.
    std::memset(&info, 0, sizeof(info));
    info.dwServiceFlags1 = entry.serviceFlags;
    info.ProviderId = {
        0x4f6d6272, 0x6978, 0x0001, {0x73, 0x74, 0x61, 0x6e, 0x64, 0x2d, 0x69, 0x6e}};
    info.dwCatalogEntryId = catalogueId;
    info.ProtocolChain.ChainLen = BASE_PROTOCOL;
    info.iVersion = 2;
    info.iAddressFamily = AF_INET;
    info.iMaxSockAddr = sizeof(sockaddr_in);
    info.iMinSockAddr = sizeof(sockaddr_in);
    info.iSocketType = entry.socketType;
    info.iProtocol = entry.protocol;
    info.iNetworkByteOrder = 0; // big-endian
    info.dwMessageSize = entry.messageSize;
    // At most 255 characters are copied, so the last of the 256 stays zero.
    for (int i = 0; entry.name[i] != 0 && i < WSAPROTOCOL_LEN; ++i)
    {
        info.szProtocol[i] = entry.name[i];
    }
}
} // namespace

// Errors are returned directly and do not touch the last error. Each success adds one to the count
// and needs its own WSACleanup.
int WINAPI WSAStartup(WORD versionRequested, LPWSADATA data)
{
    const BYTE major = LOBYTE(versionRequested);
    const BYTE minor = HIBYTE(versionRequested);
    if (major < 1)
    {
        return WSAVERNOTSUPPORTED;
    }
    if (data == nullptr)
    {
        return WSAEFAULT;
    }
    // A request above 2.2 is lowered to it and any other is granted as asked: 1.1 stays 1.1, while
    // 2.3 and 3.0 become 2.2. The caller has to check wVersion, as a lowered request still
    // succeeds.
    const bool aboveHighest =
        major > highestMajor || (major == highestMajor && minor > highestMinor);
    std::memset(data, 0, sizeof(WSADATA));
    data->wVersion = aboveHighest ? MAKEWORD(highestMajor, highestMinor) : versionRequested;
    // A hook's nonzero version replaces the negotiated one; 0 leaves it alone.
    if (const WORD granted = standin::winsock::GrantedVersion(); granted != 0)
    {
        data->wVersion = granted;
    }
    data->wHighVersion = MAKEWORD(highestMajor, highestMinor);
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    // Counted only after every check, so a refused startup needs no cleanup.
    ++startupCount;
    return 0;
}

int WINAPI WSACleanup(void)
{
    int count = startupCount.load();
    // The exchange keeps the count from falling below zero when threads clean up at once; a failed
    // try reloads count. Afterwards count holds the value before the decrement, so 1 is a success
    // that stops the library and 0 means there was nothing to undo.
    while (count > 0 && !startupCount.compare_exchange_weak(count, count - 1))
    {
    }
    return count > 0 ? 0 : Fail(WSANOTINITIALISED);
}

int WINAPI WSAGetLastError(void)
{
    return lastError;
}

// Meant to be called twice: a null or short buffer fails with WSAENOBUFS but stores the needed
// size in bufferLength, and a second call with that much room gets the entries. The result is
// their number.
int WINAPI WSAEnumProtocolsW(int* protocols, LPWSAPROTOCOL_INFOW protocolBuffer,
                             LPDWORD bufferLength)
{
    if (!Started())
    {
        return Fail(WSANOTINITIALISED);
    }
    if (bufferLength == nullptr)
    {
        return Fail(WSAEFAULT);
    }
    DWORD count = 0;
    for (const CatalogueEntry& entry : catalogue)
    {
        count += Listed(protocols, entry.protocol) ? 1 : 0;
    }
    const DWORD needed = count * DWORD(sizeof(WSAPROTOCOL_INFOW));
    if (protocolBuffer == nullptr || *bufferLength < needed)
    {
        *bufferLength = needed;
        return Fail(WSAENOBUFS);
    }
    // Asked only after the size check, so a size query still gets its answer.
    if (standin::winsock::ProtocolCatalogueUnreadable())
    {
        return Fail(WSAENETDOWN);
    }
    DWORD filled = 0;
    for (DWORD i = 0; i < sizeof(catalogue) / sizeof(catalogue[0]); ++i)
    {
        if (Listed(protocols, catalogue[i].protocol))
        {
            // The number follows the table and not the output: a request for UDP alone fills the
            // first slot with number 1002.
            Fill(protocolBuffer[filled++], catalogue[i], 1001 + i);
        }
    }
    return int(filled);
}

SOCKET WINAPI socket(int af, int type, int protocol)
{
    if (!Started())
    {
        Fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (af != AF_INET || type != SOCK_DGRAM || (protocol != 0 && protocol != IPPROTO_UDP))
    {
        standin::Report(family, "socket", "only UDP sockets over IPv4 are supported");
        // The family is judged first; a wrong type or protocol within IPv4 gives
        // WSAESOCKTNOSUPPORT.
        Fail(af != AF_INET ? WSAEAFNOSUPPORT : WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    const int fd = standin::bsd::OpenUdpSocket();
    if (fd < 0)
    {
        FailFromErrno("socket");
        return INVALID_SOCKET;
    }
    return standin::ToSocket(fd);
}

int WINAPI ioctlsocket(SOCKET s, LONG cmd, u_long* argp)
{
    int fd = -1;
    if (!Started())
    {
        return Fail(WSANOTINITIALISED);
    }
    // Changing the mode would also work on a file or pipe, so the descriptor must prove to be a
    // socket first.
    if (!standin::ToDescriptor(s, fd) || !standin::bsd::IsSocket(fd))
    {
        return Fail(WSAENOTSOCK);
    }
    if (cmd != FIONBIO)
    {
        standin::Report(family, "ioctlsocket", "only FIONBIO is supported");
        return Fail(WSAEINVAL);
    }
    if (argp == nullptr)
    {
        return Fail(WSAEFAULT);
    }
    // Any nonzero value makes the socket non-blocking, and 0 makes it block again.
    if (!standin::bsd::SetNonBlocking(fd, *argp != 0))
    {
        return FailFromErrno("ioctlsocket");
    }
    return 0;
}

int WINAPI closesocket(SOCKET s)
{
    int fd = -1;
    if (!Started())
    {
        return Fail(WSANOTINITIALISED);
    }
    if (!standin::ToDescriptor(s, fd) || !standin::bsd::IsSocket(fd))
    {
        return Fail(WSAENOTSOCK);
    }
    // The hook runs before the close, while the number still belongs to this socket; afterwards
    // the system may give it to a new one.
    standin::winsock::SocketClosing(s);
    if (!standin::bsd::CloseSocket(fd))
    {
        return FailFromErrno("closesocket");
    }
    return 0;
}

u_long WINAPI inet_addr(const char* cp)
{
    return standin::bsd::ParseIpv4(cp);
}

u_short WINAPI htons(u_short hostshort)
{
    // The high byte is placed first in memory whatever the machine's order: 0x1234 is stored as 12
    // 34, which a little-endian machine reads as 0x3412.
    const BYTE bytes[2] = {BYTE(hostshort >> 8), BYTE(hostshort & 0xff)};
    u_short network;
    std::memcpy(&network, bytes, sizeof(network));
    return network;
}

int WINAPI sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                  int tolen)
{
    int fd = -1;
    if (const int error = DatagramCallError(s, flags, "sendto", fd); error != 0)
    {
        return Fail(error);
    }
    // A length of 0 is valid, even with a null buffer, and sends an empty datagram.
    if (len < 0 || (buf == nullptr && len > 0) || to == nullptr || tolen < int(sizeof(sockaddr_in)))
    {
        return Fail(WSAEFAULT);
    }
    sockaddr_in destination;
    // Copied out because the caller's sockaddr need not be aligned for a sockaddr_in.
    std::memcpy(&destination, to, sizeof(destination));
    if (destination.sin_family != AF_INET)
    {
        return Fail(WSAEAFNOSUPPORT);
    }
    // Windows refuses the limited broadcast address to a socket without SO_BROADCAST, whether or
    // not there is a route to it.
    if (destination.sin_addr.s_addr == limitedBroadcast && !standin::bsd::MayBroadcast(fd))
    {
        return Fail(WSAEACCES);
    }
    const long sent = standin::bsd::SendTo(fd, buf, size_t(len),
                                           {destination.sin_addr.s_addr, destination.sin_port});
    if (sent < 0)
    {
        return FailFromErrno("sendto");
    }
    return int(sent);
}

static int ReceiveDatagram(SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                           int* fromlen)
{
    int fd = -1;
    if (const int error = DatagramCallError(s, flags, "recvfrom", fd); error != 0)
    {
        return Fail(error);
    }
    // A caller that does not want the sender passes a null from, and fromlen is then ignored.
    if (len < 0 || (buf == nullptr && len > 0) ||
        (from != nullptr && (fromlen == nullptr || *fromlen < int(sizeof(sockaddr_in)))))
    {
        return Fail(WSAEFAULT);
    }
    standin::bsd::Ipv4Endpoint source{};
    bool truncated = false;
    const long received = standin::bsd::ReceiveFrom(fd, buf, size_t(len), source, truncated);
    if (received < 0)
    {
        return FailFromErrno("recvfrom");
    }
    // The sender is stored before the truncation check, so the caller learns it even when the call
    // fails with WSAEMSGSIZE.
    if (from != nullptr)
    {
        sockaddr_in address;
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_port = source.port;
        address.sin_addr.s_addr = source.address;
        std::memcpy(from, &address, sizeof(address));
        *fromlen = int(sizeof(address));
    }
    // As on Windows: the buffer holds the datagram's head, the rest is lost, and the call fails.
    if (truncated)
    {
        return Fail(WSAEMSGSIZE);
    }
    // 0 is an empty datagram, not the end of a connection.
    return int(received);
}

int WINAPI recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen)
{
    const int result = ReceiveDatagram(s, buf, len, flags, from, fromlen);
    // What a watcher calls leaves the receive's own error in place.
    const int error = lastError;
    // The hook hears of every receive, failed ones included, with the result the caller will get.
    standin::winsock::ReceiveReturning(s, result);
    lastError = error;
    return result;
}
