// The two programs that the process benchmarks launch in pairs: the real client, with its server
// on the client's port, and the bare SDL2 + OpenGL program.
#pragma once

#include "logged_program.h"
#include "server_process.h"

#include <benchmark/benchmark.h>

#include <string>

struct Launch
{
    const char* name;
    std::string path;
    std::string workingDirectory;
};

inline Launch BareProgram()
{
    return {"bare SDL2 + OpenGL", OMBRIX_BARE_PROGRAM_PATH, "/"};
}

inline Launch Client()
{
    return {"bin/ombrix", OMBRIX_CLIENT_PATH, OMBRIX_CLIENT_DIR};
}

// The server that the client connects to, started once for the whole run.
inline bool ClientServerUp()
{
    static ServerProcess server;
    static const bool up = server.StartOmbrixServer({"--quiet", "--port", "7531"});
    return up;
}
