#pragma once

#include "LinkServer.h"

#include <cstdint>
#include <string>

struct ServerOptions
{
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 7531;
    ServerLimits limits;
    uint64_t echoDelayMs = 0;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
};

// Reads the command line; false with `error` set when it cannot be used.
bool ParseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error);
const char* ServerUsage();
