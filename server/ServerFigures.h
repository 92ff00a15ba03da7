#pragma once

#include "LinkServer.h"

#include <atomic>
#include <cstdint>

// What the server has done since it started, as the UDP loop counts it.
struct ServerFigures
{
    ServerCounters counters;
    uint64_t received = 0;
    uint64_t notSent = 0;
    uint64_t kernelDrops = 0;
    uint64_t clients = 0;
    uint64_t maxClients = 0;
    uint64_t trackedAddresses = 0;
};

// The loop's figures as the metrics endpoint reads them. The loop alone writes, each field a
// relaxed atomic, so that a scrape never holds the loop up; a scrape may see one wake-up's figures
// half published, never a torn field.
class PublishedFigures
{
  public:
    void Publish(const ServerFigures& figures);
    ServerFigures Read() const;

  private:
    static constexpr int fieldCount = 19;
    std::atomic<uint64_t> fields[fieldCount] = {};
};
