// Test hooks for the stand-in's two millisecond clocks. A set clock stands still until it is moved
// or handed back to the real monotonic clock.
#pragma once

#include <cstdint>

namespace standin
{
enum class Clock
{
    MultimediaTimer, // timeGetTime
    TickCount,       // GetTickCount
};

void SetClock(Clock clock, uint32_t milliseconds);
void AdvanceClock(Clock clock, uint32_t milliseconds);
void UseRealClock(Clock clock);
} // namespace standin
