#pragma once

#include "LinkRules.h"

#include <cstdint>
#include <string>

struct ServerOptions
{
    std::string bindAddress = "127.0.0.1";
    // Bound even while the host does not have the address yet (IP_FREEBIND), for one that comes
    // up after the server starts.
    bool freebind = false;
    uint16_t port = 7531;
    ServerLimits limits;
    uint64_t echoDelayMs = 0;
    // Where the metrics are served over HTTP; off while `metrics` is false.
    bool metrics = false;
    std::string metricsAddress;
    uint16_t metricsPort = 0;
    // Where the server keeps what outlives it (its key); empty for nowhere.
    std::string stateDirectory;
    bool quiet = false;
    bool verbose = false;
};

// Reads the command line and the configuration file it names. False when the server is not to
// run: the help or the version was shown (`exitCode` 0) or an option cannot be used (its message
// logged, `exitCode` 2).
bool ReadServerOptions(int argc, char** argv, ServerOptions& options, int& exitCode);
