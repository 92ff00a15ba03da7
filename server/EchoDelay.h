#pragma once

#include "Outgoing.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Holds echoes back by a fixed delay (--echo-delay-ms), as a distant server would, in due order.
// It holds at most `most`; an echo past that is refused, for the caller to count as not sent.
class EchoDelay
{
  public:
    EchoDelay(uint64_t delayMs, size_t most) : delayMs(delayMs), most(most) {}

    bool Holds() const { return !waiting.empty(); }
    size_t Size() const { return waiting.size(); }
    // False when it is full.
    bool Delay(const Outgoing& echo, uint64_t nowMs);
    // Moves the echoes due by `nowMs` to `due`.
    void TakeDue(uint64_t nowMs, std::vector<Outgoing>& due);
    // Milliseconds until the next is due, at most `longest`.
    uint64_t WaitMs(uint64_t nowMs, uint64_t longest) const;
    // Gives up every echo it holds; returns how many.
    size_t Drop();

  private:
    struct Delayed
    {
        uint64_t dueMs;
        Outgoing echo;
    };

    uint64_t delayMs;
    size_t most;
    std::deque<Delayed> waiting;
};
