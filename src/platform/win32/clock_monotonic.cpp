// timeGetTime and GetTickCount on the monotonic clock, as wrapping 32-bit milliseconds since boot.
#include <windows.h>
#include <mmsystem.h>

#include "clock_seam.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>

namespace
{
// One instance stands behind each of the two clocks. While set is false, value is ignored and
// readings come from the monotonic clock.
struct SettableClock
{
    std::atomic<bool> set{false};
    std::atomic<uint32_t> value{0};
    // What a test runs once after the next reading.
    std::atomic<bool> actionArmed{false};
    std::mutex actionLock;
    std::function<void()> action;
};

SettableClock multimediaTimer;
SettableClock tickCount;

SettableClock& Select(standin::Clock clock)
{
    return clock == standin::Clock::MultimediaTimer ? multimediaTimer : tickCount;
}

// Widens to 64 bits before multiplying, then keeps the low 32 bits, so the result wraps to 0 after
// about 49.7 days. 5 s and 250,000,000 ns give 5250.
uint32_t MonotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

uint32_t Read(SettableClock& clock)
{
    const uint32_t reading = clock.set.load(std::memory_order_acquire)
                                 ? clock.value.load(std::memory_order_acquire)
                                 : MonotonicMilliseconds();
    // The exchange lets one reader claim the action. It runs after the reading is taken, so a
    // clock it moves shows only in the next reading, and outside actionLock, so it may arm another
    // action.
    if (clock.actionArmed.exchange(false))
    {
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(clock.actionLock);
            action.swap(clock.action);
        }
        action();
    }
    return reading;
}
} // namespace

DWORD WINAPI timeGetTime(void)
{
    return Read(multimediaTimer);
}

DWORD WINAPI GetTickCount(void)
{
    return Read(tickCount);
}

namespace standin
{
void SetClock(Clock clock, uint32_t milliseconds)
{
    SettableClock& c = Select(clock);
    // The value is stored before the flag, so a reader that sees set also sees this value.
    c.value.store(milliseconds, std::memory_order_release);
    c.set.store(true, std::memory_order_release);
}

void AdvanceClock(Clock clock, uint32_t milliseconds)
{
    SettableClock& c = Select(clock);
    if (!c.set.load(std::memory_order_acquire))
    {
        // A running clock is first frozen at the present time; the step is then added to that.
        SetClock(clock, MonotonicMilliseconds());
    }
    c.value.fetch_add(milliseconds, std::memory_order_acq_rel);
}

void UseRealClock(Clock clock)
{
    Select(clock).set.store(false, std::memory_order_release);
}

void AfterNextReading(Clock clock, std::function<void()> action)
{
    SettableClock& c = Select(clock);
    {
        std::lock_guard<std::mutex> guard(c.actionLock);
        c.action = std::move(action);
    }
    // Armed last, so a reader that finds the flag also finds the action in place.
    c.actionArmed = true;
}
} // namespace standin
