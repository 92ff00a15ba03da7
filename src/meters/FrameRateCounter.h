#pragma once

#include <cstdint>

// Frames per second: the count of frames in the last completed window of at least 1000 ms on the
// multimedia timer.
class FrameRateCounter
{
  public:
    void Start();
    void CountFrame();
    int32_t Value() const;

    int32_t frameRate;
    int32_t frameCount;
    uint32_t windowStart;
};
