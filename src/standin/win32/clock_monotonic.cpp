// timeGetTime and GetTickCount on the monotonic clock, as wrapping 32-bit milliseconds since boot.
#include <windows.h>
#include <mmsystem.h>

#include "win32_hooks.h"

#include <ctime>

namespace standin::win32
{
uint32_t MonotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return uint32_t(ms);
}
} // namespace standin::win32

DWORD WINAPI timeGetTime(void)
{
    return standin::win32::MultimediaTimerReading(standin::win32::MonotonicMilliseconds());
}

DWORD WINAPI GetTickCount(void)
{
    return standin::win32::TickCountReading(standin::win32::MonotonicMilliseconds());
}
