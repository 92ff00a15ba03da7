#pragma once

#include <netinet/in.h>

#include <vector>

// What a run of the crowd is asked to do.
struct CrowdOptions
{
    sockaddr_in server{};
    // Local addresses the clients send from, in turn; empty: the one the kernel picks.
    std::vector<in_addr> from;
    int clients = 100;
    int durationS = 60;
    // Clients that start a second; 0 starts them all at once.
    int startRate = 100;
    // The share of pings that may go unanswered in a run that passes.
    double maxLostPercent = 0.0;
    bool progress = false;
};

// Reads the command line. False with exitCode set when the run should end now: 0 after --help or
// --version, 2 after a message on standard error.
bool ReadCrowdOptions(int argc, char** argv, CrowdOptions& options, int& exitCode);
