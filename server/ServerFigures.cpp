/*
 * Copies the figures into and out of an array of atomics, and words them for the stop summary.
 * Publish and Read both walk the figures table, so a figure's place in the array is its row's
 * index, and the two agree without naming a field.
 */
#include "ServerFigures.h"

#include <cstdio>

namespace
{
// Every field of the figures, in the table's order, for both directions.
template <class Figures, class Visit> void EachField(Figures& f, Visit visit)
{
    for (const FigureRow& row : figureRows)
    {
        visit(f.*row.field);
    }
}
} // namespace

void PublishedFigures::Publish(const ServerFigures& figures)
{
    int at = 0;
    EachField(figures,
              [&](const uint64_t& value)
              {
                  // Relaxed is enough: each value stands for itself, and no other data is read on
                  // the strength of it.
                  fields[at].store(value, std::memory_order_relaxed);
                  ++at;
              });
}

ServerFigures PublishedFigures::Read() const
{
    ServerFigures figures;
    int at = 0;
    EachField(figures,
              [&](uint64_t& value)
              {
                  value = fields[at].load(std::memory_order_relaxed);
                  ++at;
              });
    return figures;
}

std::string SummariseFigures(const ServerFigures& f)
{
    using Count = unsigned long long;
    char summary[512];
    // The refusals are shown as a total with a part of it in parentheses: 3 for a full table and 2
    // at the cap print "5 refused (2 at the address cap)". A line past 511 characters is cut.
    std::snprintf(summary, sizeof(summary),
                  "%llu connects (%llu again, %llu back), %llu offers taken, %llu refused (%llu at "
                  "the address cap), %llu connects over the rate, %llu disconnects, %llu timeouts, "
                  "%llu echoes, %llu not sent, %llu from unknown senders (%llu echoed, %llu over "
                  "the rate), %llu malformed, %llu clients left",
                  Count(f.connects), Count(f.repeatedConnects), Count(f.connectsBack),
                  Count(f.offersTaken), Count(f.refused + f.refusedAtCap), Count(f.refusedAtCap),
                  Count(f.connectsLimited), Count(f.disconnects), Count(f.timeouts),
                  Count(f.echoes), Count(f.notSent), Count(f.unknownSenders),
                  Count(f.unknownEchoes), Count(f.echoesLimited), Count(f.malformed),
                  Count(f.clients));
    return summary;
}
