// Test hooks for the stand-in's two millisecond clocks. A set clock stands still until it is moved
// or handed back to the real monotonic clock.
#pragma once

#include <cstdint>
#include <functional>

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
// Runs `action` once, on the thread that takes the next reading of the clock, after that reading
// is taken and before it is returned: another thread's work between two readings, made certain.
void AfterNextReading(Clock clock, std::function<void()> action);
} // namespace standin
