/*
 * Queues echoes with their due times; the delay is the same for all, so as long as `nowMs` never
 * runs backwards the front is due first and the loops need look no further.
 */
#include "EchoDelay.h"

#include <algorithm>

bool EchoDelay::Delay(const Outgoing& echo, uint64_t nowMs)
{
    if (waiting.size() >= most)
    {
        return false;
    }
    waiting.push_back({nowMs + delayMs, echo});
    return true;
}

void EchoDelay::TakeDue(uint64_t nowMs, std::vector<Outgoing>& due)
{
    while (!waiting.empty() && waiting.front().dueMs <= nowMs)
    {
        due.push_back(waiting.front().echo);
        waiting.pop_front();
    }
}

uint64_t EchoDelay::WaitMs(uint64_t nowMs, uint64_t longest) const
{
    if (waiting.empty())
    {
        return longest;
    }
    const uint64_t due = waiting.front().dueMs;
    // An overdue echo gives 0; the unsigned subtraction would wrap.
    return std::min(longest, due > nowMs ? due - nowMs : 0);
}

size_t EchoDelay::Drop()
{
    const size_t dropped = waiting.size();
    waiting.clear();
    return dropped;
}
