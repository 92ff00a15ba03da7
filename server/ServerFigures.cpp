/*
 * Carries the figures from the UDP loop to the metrics thread through an array of atomics. Publish
 * and Read both walk EachField, so a figure has the same index in both directions, and the order
 * of the list matters only in that the two share it.
 */
#include "ServerFigures.h"

// Thirteen counters and six further figures make 19. A new field stops the build here; the list in
// EachField and fieldCount have to grow with this number.
static_assert(sizeof(ServerFigures) == sizeof(uint64_t) * 19, "every field is published");

namespace
{
// Every field of the figures, in one order for both directions.
template <class Figures, class Visit> void EachField(Figures& f, Visit visit)
{
    auto& c = f.counters;
    for (auto* field :
         {&c.connects, &c.repeatedConnects, &c.connectsBack, &c.refused, &c.refusedAtCap,
          &c.connectsLimited, &c.disconnects, &c.timeouts, &c.echoes, &c.unknownSenders,
          &c.unknownEchoes, &c.echoesLimited, &c.malformed, &f.received, &f.notSent, &f.kernelDrops,
          &f.clients, &f.maxClients, &f.trackedAddresses})
    {
        visit(*field);
    }
}
} // namespace

void PublishedFigures::Publish(const ServerFigures& figures)
{
    int at = 0;
    EachField(figures,
              [&](const uint64_t& value)
              {
                  // Relaxed order suffices, as no field's value vouches for another's.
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
