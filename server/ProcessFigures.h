#pragma once

#include <cstdint>

// The process's own figures, as Prometheus's process metrics name them.
struct ProcessFigures
{
    double startTimeSeconds = 0; // since the Unix epoch
    double cpuSeconds = 0;       // user and system, every thread
    uint64_t residentBytes = 0;
    uint64_t virtualBytes = 0;
    uint64_t openDescriptors = 0;
    uint64_t maxDescriptors = 0;
};

// Read from /proc and the process's limits; a figure that cannot be read stays 0.
ProcessFigures ReadProcessFigures();
