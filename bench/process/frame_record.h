// What the frame log writes for each frame a program presents, read by LoggedProgram.
#pragma once

#include <cstdint>

struct FrameRecord
{
    int64_t wallNs;   // CLOCK_MONOTONIC as the swap returned
    int64_t threadNs; // the presenting thread's processor time by then
    int64_t glCalls;  // OpenGL calls made by every thread so far
};
