// The shipped program's win32 hooks: the clocks are the monotonic clock, every message box is
// shown, and threads start whenever asked. Weak, so that a test binary's test-hook library takes
// their place.
#include "win32_hooks.h"

namespace standin::win32
{
[[gnu::weak]] uint32_t MultimediaTimerReading(uint32_t monotonic)
{
    return monotonic;
}

[[gnu::weak]] uint32_t TickCountReading(uint32_t monotonic)
{
    return monotonic;
}

[[gnu::weak]] bool MessageBoxRecorded(HWND, const std::string&, const std::string&, UINT)
{
    return false;
}

[[gnu::weak]] bool ThreadCreationRefused()
{
    return false;
}

[[gnu::weak]] void CountRunningThread(int) {}
} // namespace standin::win32
