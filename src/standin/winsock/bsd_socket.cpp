// UDP over IPv4 on the BSD socket interface, for winsock_bsd.cpp.
#include "bsd_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::bsd
{
// Wraps the system's socket calls for IPv4 datagrams on plain descriptors, which the caller owns
// and gives back through CloseSocket. No state is kept here: a failure shows in the return value,
// with its reason in errno. Sending and receiving start again when a signal interrupts them, and
// addresses and ports pass through in network byte order.
int OpenUdpSocket()
{
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool SetNonBlocking(int fd, bool nonBlocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
    {
        return false;
    }
    // F_SETFL replaces the whole set of status flags, so the others are carried over.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool MayBroadcast(int fd)
{
    int enabled = 0;
    socklen_t length = sizeof(enabled);
    return ::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &enabled, &length) == 0 && enabled != 0;
}

bool IsSocket(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
    {
        return false;
    }
    if (!S_ISSOCK(status.st_mode))
    {
        // fstat succeeded and left no error, so errno is set by hand for a descriptor such as a
        // file or pipe.
        errno = ENOTSOCK;
        return false;
    }
    return true;
}

bool CloseSocket(int fd)
{
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    return ::close(fd) == 0 || errno == EINTR;
}

uint32_t ParseIpv4(const char* text)
{
    if (text == nullptr)
    {
        return INADDR_NONE;
    }
    return ::inet_addr(text);
}

long SendTo(int fd, const void* data, size_t length, Ipv4Endpoint to)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = to.port;
    address.sin_addr.s_addr = to.address;
    ssize_t sent;
    do
    {
        sent = ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                        sizeof(address));
    } while (sent < 0 && errno == EINTR);
    return long(sent);
}

long ReceiveFrom(int fd, void* buffer, size_t capacity, Ipv4Endpoint& from, bool& truncated)
{
    sockaddr_in address{};
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof(address);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t received;
    do
    {
        received = ::recvmsg(fd, &message, 0);
    } while (received < 0 && errno == EINTR);
    from.address = address.sin_addr.s_addr;
    from.port = address.sin_port;
    // recvmsg tells of the cut through msg_flags: a 100-byte datagram read into 60 bytes returns
    // 60 with MSG_TRUNC set.
    truncated = received >= 0 && (message.msg_flags & MSG_TRUNC) != 0;
    return long(received);
}
} // namespace standin::bsd
