#pragma once

#include "ServerOptions.h"

#include <cstdint>
#include <netinet/in.h>

// The server's UDP socket, non-blocking, bound to the address and port of `options`, with the
// kernel's count of receive-queue drops on each datagram; -1, the reason logged, when it cannot
// be made. `bound` is the address it was given.
int OpenServerSocket(const ServerOptions& options, sockaddr_in& bound);

// Whether `address` is one of this host's now (or any address, 0.0.0.0): false only when the
// kernel says it is not.
bool HostHasAddress(in_addr address);

// A signal file descriptor for SIGINT and SIGTERM, which it blocks; -1, the reason logged.
int OpenStopSignals();
