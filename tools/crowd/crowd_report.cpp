#include "crowd_report.h"

#include <algorithm>
#include <cstdio>

double CrowdReport::LostPercent() const
{
    return pingsSent == 0 ? 0.0 : 100.0 * double(PingsLost()) / double(pingsSent);
}

double CrowdReport::RoundTripMs(double share) const
{
    if (roundTripsUs.empty())
    {
        return 0.0;
    }
    // Nearest rank: the smallest sample with at least `share` of them at or below it.
    std::vector<uint32_t> sorted = roundTripsUs;
    size_t rank = size_t(share * double(sorted.size()) + 0.999999);
    size_t index = std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1);
    std::nth_element(sorted.begin(), sorted.begin() + long(index), sorted.end());
    return sorted[index] / 1000.0;
}

namespace
{
std::string Format(const char* format, auto... values)
{
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}
} // namespace

std::string ProgressLine(const CrowdReport& report, double elapsedS)
{
    int failed = report.refused + report.noReply + report.notAReply + report.unreachable;
    return Format("%5.0f s: %d of %d connected, %d failed; pings %llu sent, %llu lost", elapsedS,
                  report.connected, report.clients, failed, (unsigned long long)report.pingsSent,
                  (unsigned long long)report.PingsLost());
}

std::string FinalReport(const CrowdReport& report, const std::string& server, int durationS)
{
    std::string text = Format("ombrix-crowd: %d clients of %s for %d s\n", report.clients,
                              server.c_str(), durationS);
    text += Format("connects: %d of %d (refused %d, no reply %d, not a reply %d, unreachable %d)\n",
                   report.connected, report.clients, report.refused, report.noReply,
                   report.notAReply, report.unreachable);
    text += Format("pings: %llu sent, %llu echoed, %llu lost (%.1f %%)",
                   (unsigned long long)report.pingsSent, (unsigned long long)report.pingsEchoed,
                   (unsigned long long)report.PingsLost(), report.LostPercent());
    if (report.extraEchoes > 0)
    {
        text += Format(", %llu echoes more than pings", (unsigned long long)report.extraEchoes);
    }
    text += "\n";
    if (!report.roundTripsUs.empty())
    {
        text += Format("round trip: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                       report.RoundTripMs(0.50), report.RoundTripMs(0.90), report.RoundTripMs(0.99),
                       report.RoundTripMs(1.0));
    }
    text += Format("disconnects: %llu sent\n", (unsigned long long)report.disconnectsSent);
    return text;
}
