// The clocks' test hooks: a clock set by the test stands still until it is moved or handed back,
// and an action can run on the thread that takes the next reading. Part of the test-hook library
// that test binaries link, in place of the shipped program's hooks (win32_hooks_off.cpp).
#include "clock_test_hooks.h"
#include "win32_hooks.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace
{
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

uint32_t Read(SettableClock& clock, uint32_t monotonic)
{
    const uint32_t reading = clock.set.load(std::memory_order_acquire)
                                 ? clock.value.load(std::memory_order_acquire)
                                 : monotonic;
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

namespace standin
{
namespace win32
{
uint32_t MultimediaTimerReading(uint32_t monotonic)
{
    return Read(multimediaTimer, monotonic);
}

uint32_t TickCountReading(uint32_t monotonic)
{
    return Read(tickCount, monotonic);
}
} // namespace win32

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
        SetClock(clock, win32::MonotonicMilliseconds());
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
    c.actionArmed = true;
}
} // namespace standin
