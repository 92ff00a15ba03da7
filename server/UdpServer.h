#pragma once

#include "ServerOptions.h"

// Serves clients on one non-blocking UDP socket, in batches, on the calling thread, until SIGINT
// or SIGTERM. Returns the process exit code.
int RunUdpServer(const ServerOptions& options);
