// Where a socket turns into what it names: its file descriptor.
#pragma once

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
} // namespace standin
