// The reference of the server's echo throughput: the least a UDP echo loop can do, one blocking
// recvmmsg and one sendmmsg of each batch of 32 back to its sources, on one thread, until
// SIGTERM. It names its port on standard error as ombrix-server does.
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr unsigned batchSize = 32;
constexpr size_t slotBytes = 16;
} // namespace

int main()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        std::perror("bare loop");
        return 1;
    }
    std::fprintf(stderr, "bare loop: listening on 127.0.0.1:%u\n",
                 unsigned(ntohs(address.sin_port)));

    unsigned char slots[batchSize][slotBytes];
    sockaddr_in sources[batchSize];
    iovec parts[batchSize];
    mmsghdr messages[batchSize];
    for (;;)
    {
        for (unsigned i = 0; i < batchSize; ++i)
        {
            parts[i] = {slots[i], slotBytes};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sources[i]);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int count = recvmmsg(fd, messages, batchSize, MSG_WAITFORONE, nullptr);
        if (count <= 0)
        {
            continue;
        }
        for (int i = 0; i < count; ++i)
        {
            parts[i].iov_len = messages[i].msg_len;
        }
        sendmmsg(fd, messages, unsigned(count), 0);
    }
}
