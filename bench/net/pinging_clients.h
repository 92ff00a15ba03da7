// Clients of ombrix-server as the client speaks: one connect request, then pings from their own
// port, each waiting for its echo. The network benchmarks time their round trips.
#pragma once

#include "LinkDatagram.h"

#include <chrono>
#include <cstdint>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// The client's handshake; the number, or -1 when no reply with one came within `patienceMs`.
int16_t Connect(int fd, int patienceMs);

struct PingingClient
{
    int fd;
    LinkDatagram ping;
    BenchClock::time_point sent;
    bool waiting;
};

struct Pacing
{
    std::chrono::milliseconds interval; // between an echo and the next ping
    std::chrono::milliseconds lostAfter;
    std::chrono::milliseconds measured;
};

// Each client pings, waits for its echo or gives it up, and pings again an interval later, for
// the measured time; then the last pings get their time to come back.
void Measure(std::vector<PingingClient>& clients, const Pacing& pacing,
             std::vector<double>& roundTripsMs, int& pings, int& lost);
