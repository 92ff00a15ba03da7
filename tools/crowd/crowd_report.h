#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the crowd met, counted as it goes.
struct CrowdReport
{
    int clients = 0;
    // How each client's connect ended.
    int connected = 0;
    int refused = 0;     // a reply with -1
    int noReply = 0;     // nothing within 2000 ms
    int notAReply = 0;   // the first datagram was of another kind
    int unreachable = 0; // the server's host said that no one listens there
    uint64_t pingsSent = 0;
    uint64_t pingsEchoed = 0;
    // Echoes beyond the first for one ping, which the client takes as echoes too.
    uint64_t extraEchoes = 0;
    uint64_t disconnectsSent = 0;
    // Round trips of the echoed pings, in microseconds.
    std::vector<uint32_t> roundTripsUs;

    uint64_t PingsLost() const { return pingsSent - pingsEchoed; }
    double LostPercent() const;
    // The round trip below which `share` (0 to 1) of them lie, in milliseconds; 0 with none.
    double RoundTripMs(double share) const;
};

// One line of how the run goes, for a terminal.
std::string ProgressLine(const CrowdReport& report, double elapsedS);
// The report at the end, a few lines.
std::string FinalReport(const CrowdReport& report, const std::string& server, int durationS);
