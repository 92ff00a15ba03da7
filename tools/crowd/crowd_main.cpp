// ombrix-crowd: puts a crowd of clients on an Ombrix server, as a deployment's clients would meet
// it, and reports what they met.
#include "crowd_clients.h"
#include "crowd_options.h"
#include "crowd_report.h"

#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

std::string Endpoint(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}
} // namespace

int main(int argc, char** argv)
{
    CrowdOptions options;
    int exitCode = 0;
    if (!ReadCrowdOptions(argc, argv, options, exitCode))
    {
        return exitCode;
    }
    // The first Ctrl-C ends the run as its end would, with the disconnects and the report; a
    // second one ends the process.
    struct sigaction action
    {
    };
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    CrowdClients crowd(options);
    std::string problem;
    if (!crowd.Open(problem))
    {
        std::fprintf(stderr, "ombrix-crowd: %s\n", problem.c_str());
        return 1;
    }
    CrowdReport report;
    crowd.Run(report, stopRequested);
    std::fputs(FinalReport(report, Endpoint(options.server), options.durationS).c_str(), stdout);
    bool passed =
        report.connected == options.clients && report.LostPercent() <= options.maxLostPercent;
    if (stopRequested)
    {
        std::fputs("ombrix-crowd: stopped before its end\n", stderr);
    }
    return passed ? 0 : 1;
}
