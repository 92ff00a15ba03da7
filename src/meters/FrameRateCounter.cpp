#include "FrameRateCounter.h"

#include <windows.h>
#include <mmsystem.h>

void FrameRateCounter::Start()
{
    frameRate = 0;
    frameCount = 0;
    windowStart = timeGetTime();
}

void FrameRateCounter::CountFrame()
{
    // The frame that closes a window belongs to it.
    ++frameCount;
    // Unsigned 32-bit difference, so that the clock's wrap-around does not disturb the span.
    if (uint32_t(timeGetTime() - windowStart) < 1000)
    {
        return;
    }
    frameRate = frameCount;
    frameCount = 0;
    windowStart = timeGetTime();
}

int32_t FrameRateCounter::Value() const
{
    return frameRate;
}
