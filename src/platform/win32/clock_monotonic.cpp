// timeGetTime and GetTickCount on the monotonic clock, as wrapping 32-bit milliseconds since boot.
#include <windows.h>
#include <mmsystem.h>

#include "clock_seam.h"

#include <atomic>
#include <ctime>

namespace
{
struct SettableClock
{
    std::atomic<bool> set{false};
    std::atomic<uint32_t> value{0};
};

SettableClock multimediaTimer;
SettableClock tickCount;

SettableClock& Select(standin::Clock clock)
{
    return clock == standin::Clock::MultimediaTimer ? multimediaTimer : tickCount;
}

uint32_t MonotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

uint32_t Read(const SettableClock& clock)
{
    return clock.set.load(std::memory_order_acquire) ? clock.value.load(std::memory_order_acquire)
                                                     : MonotonicMilliseconds();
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
    c.value.store(milliseconds, std::memory_order_release);
    c.set.store(true, std::memory_order_release);
}

void AdvanceClock(Clock clock, uint32_t milliseconds)
{
    SettableClock& c = Select(clock);
    if (!c.set.load(std::memory_order_acquire))
    {
        SetClock(clock, MonotonicMilliseconds());
    }
    c.value.fetch_add(milliseconds, std::memory_order_acq_rel);
}

void UseRealClock(Clock clock)
{
    Select(clock).set.store(false, std::memory_order_release);
}
} // namespace standin
