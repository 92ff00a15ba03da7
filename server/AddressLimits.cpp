/*
 * Taking a token hashes the address to one bucket, refills all three of that bucket's counts for
 * the time since its last use, then spends one token from the count asked for. Refilling happens
 * only on that access, so a refused request also moves lastMs forward.
 */
#include "AddressLimits.h"

#include <algorithm>
#include <bit>

namespace
{
constexpr uint64_t neverMs = ~uint64_t(0);
}

// Members initialise in declaration order: buckets needs the three limits, and mask needs buckets.
AddressLimits::AddressLimits(unsigned firstsPerSecond, unsigned connectsPerSecond,
                             unsigned echoesPerSecond, size_t bucketCount, const SipKey& key)
    : firstMost(float(firstsPerSecond)), connectMost(float(connectsPerSecond)),
      echoMost(float(echoesPerSecond)), key(key),
      buckets(std::bit_ceil(std::max<size_t>(bucketCount, 1)),
              Bucket{firstMost, connectMost, echoMost, neverMs}),
      mask(buckets.size() - 1)
{
}

bool AddressLimits::Take(float& tokens)
{
    if (tokens < 1.0f)
    {
        return false;
    }
    tokens -= 1.0f;
    return true;
}

AddressLimits::Bucket& AddressLimits::For(uint32_t address, uint64_t nowMs)
{
    Bucket& bucket = buckets[SipHash24(key, &address, sizeof(address)) & mask];
    if (bucket.lastMs != neverMs && nowMs > bucket.lastMs)
    {
        // At 5 per second, 200 ms gives a share of 0.2, one token.
        const float share = float(nowMs - bucket.lastMs) / float(refillMs);
        bucket.firstTokens = std::min(firstMost, bucket.firstTokens + firstMost * share);
        bucket.connectTokens = std::min(connectMost, bucket.connectTokens + connectMost * share);
        bucket.echoTokens = std::min(echoMost, bucket.echoTokens + echoMost * share);
    }
    bucket.lastMs = nowMs;
    return bucket;
}

size_t AddressLimits::Busy(uint64_t nowMs) const
{
    return size_t(std::count_if(buckets.begin(), buckets.end(),
                                [&](const Bucket& bucket) {
                                    // Without the neverMs test the subtraction would wrap to nowMs
                                    // + 1, counting untouched buckets as busy while nowMs is below
                                    // 999.
                                    return bucket.lastMs != neverMs &&
                                           nowMs - bucket.lastMs < refillMs;
                                }));
}
