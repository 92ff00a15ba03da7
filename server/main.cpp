// ombrix-server: the UDP server that Ombrix clients connect to.
#include "ServerOptions.h"
#include "UdpServer.h"

int main(int argc, char** argv)
{
    ServerOptions options;
    int exitCode = 0;
    if (!ReadServerOptions(argc, argv, options, exitCode))
    {
        return exitCode;
    }
    return RunUdpServer(options);
}
