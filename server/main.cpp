// ombrix-server: the UDP server that Ombrix clients connect to.
#include "ServerOptions.h"
#include "UdpServer.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    ServerOptions options;
    std::string error;
    if (!ParseServerOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "ombrix-server: %s\n%s", error.c_str(), ServerUsage());
        return 2;
    }
    if (options.help)
    {
        std::fputs(ServerUsage(), stdout);
        return 0;
    }
    return RunUdpServer(options);
}
