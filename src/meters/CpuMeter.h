#pragma once

#include <windows.h>
#include <pdh.h>

#include <cstdint>

// Total processor load of the machine in per cent, read from PDH at most once per 1000 ms on the
// system tick count. A meter that cannot be set up reports 0.
class CpuMeter
{
  public:
    CpuMeter();

    void Start();
    void Sample();
    int32_t Percent() const;
    void Stop();

    bool canRead;
    PDH_HQUERY queryHandle;
    PDH_HCOUNTER counterHandle;
    uint32_t lastSampleTime;
    int32_t usage;
};
