#include "CpuMeter.h"

CpuMeter::CpuMeter() : queryHandle(nullptr), counterHandle(nullptr) {}

void CpuMeter::Start()
{
    canRead = true;
    queryHandle = nullptr;
    counterHandle = nullptr;
    if (PdhOpenQueryW(nullptr, 0, &queryHandle) != ERROR_SUCCESS)
    {
        canRead = false;
    }
    else if (PdhAddCounterW(queryHandle, L"\\Processor(_Total)\\% processor time", 0,
                            &counterHandle) != ERROR_SUCCESS)
    {
        // Stop leaves an unusable meter alone, so the open query is closed here.
        canRead = false;
        PdhCloseQuery(queryHandle);
        queryHandle = nullptr;
        counterHandle = nullptr;
    }
    lastSampleTime = GetTickCount();
    usage = 0;
}

void CpuMeter::Sample()
{
    if (!canRead)
    {
        return;
    }
    const uint32_t now = GetTickCount();
    // Strictly more than 1000 ms, as an unsigned 32-bit difference across the clock's wrap-around.
    if (uint32_t(now - lastSampleTime) <= 1000)
    {
        return;
    }
    lastSampleTime = now;
    PdhCollectQueryData(queryHandle);
    // The counter is a rate of two collections, so the first sample has no value: usage keeps the
    // last valid one then.
    PDH_FMT_COUNTERVALUE value;
    if (PdhGetFormattedCounterValue(counterHandle, PDH_FMT_LONG, nullptr, &value) == ERROR_SUCCESS)
    {
        usage = value.longValue;
    }
}

int32_t CpuMeter::Percent() const
{
    return canRead ? usage : 0;
}

void CpuMeter::Stop()
{
    if (canRead)
    {
        PdhCloseQuery(queryHandle);
        queryHandle = nullptr;
        counterHandle = nullptr;
    }
}
