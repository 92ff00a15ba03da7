#pragma once

#include "LinkDatagram.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

// A datagram on its way out, and where to.
struct Outgoing
{
    sockaddr_in to;
    LinkDatagram datagram;
};

// Sends `count` datagrams in `sendmmsg` batches on the non-blocking socket `fd`. A full send
// buffer is waited on for up to `roomWaitMs` each time it is met, then what is left is given up;
// a datagram that cannot go to its address is dropped and the rest sent. Returns how many were
// not sent.
size_t SendDatagrams(int fd, const Outgoing* datagrams, size_t count, int roomWaitMs);
