/*
 * Limits requests by topping up an address's buckets for the time since their last use and then
 * taking a token from one of them. The clock is the caller's. It must not run backwards, because
 * the unsigned differences would wrap to a huge span.
 */
#include "AddressLimits.h"

#include <algorithm>

void AddressLimits::Bucket::Refill(uint64_t elapsedMs)
{
    // With most = 5 and 1 token left, 400 ms add 5 * 400 / 1000 = 2, giving 3; min stops a long
    // pause from saving up more than 5.
    tokens = std::min(most, tokens + most * double(elapsedMs) / double(refillMs));
}

bool AddressLimits::Bucket::Take()
{
    // A fraction below one token stays and adds to later refills.
    if (tokens < 1.0)
    {
        return false;
    }
    tokens -= 1.0;
    return true;
}

AddressLimits::AddressLimits(unsigned connectsPerSecond, unsigned echoesPerSecond, size_t capacity)
    : fresh{{double(connectsPerSecond), double(connectsPerSecond)},
            {double(echoesPerSecond), double(echoesPerSecond)},
            0},
      shared(fresh), capacity(capacity)
{
}

AddressLimits::Buckets& AddressLimits::For(uint32_t address, uint64_t nowMs)
{
    auto found = byAddress.find(address);
    Buckets* buckets = &shared;
    if (found != byAddress.end())
    {
        buckets = &found->second;
    }
    else if (byAddress.size() < capacity)
    {
        buckets = &byAddress.emplace(address, fresh).first->second;
        buckets->lastMs = nowMs;
    }
    const uint64_t elapsedMs = nowMs - buckets->lastMs;
    buckets->connect.Refill(elapsedMs);
    buckets->echo.Refill(elapsedMs);
    buckets->lastMs = nowMs;
    return *buckets;
}

void AddressLimits::Forget(uint64_t nowMs)
{
    std::erase_if(byAddress,
                  [&](const auto& entry) { return nowMs - entry.second.lastMs >= refillMs; });
}
