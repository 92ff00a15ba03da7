#pragma once

#include "ServerOptions.h"

#include <cstdint>
#include <netinet/in.h>

// The server's UDP socket, non-blocking, bound to the address and port of `options`; -1, the
// reason logged, when it cannot be made. `bound` is the address it was given.
int OpenServerSocket(const ServerOptions& options, sockaddr_in& bound);

// The kernel's count of datagrams it dropped at the socket's receive queue, which wraps at 2^32;
// read with one call, not carried on every datagram, which would cost the reading loop a tenth.
uint32_t ReceiveQueueDrops(int fd);

// Whether `address` is one of this host's now (or any address, 0.0.0.0): false only when the
// kernel says it is not.
bool HostHasAddress(in_addr address);

// A signal file descriptor for SIGINT and SIGTERM, which it blocks; -1, the reason logged.
int OpenStopSignals();
