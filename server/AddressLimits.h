#pragma once

#include "SipHash.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Per IP address, three token buckets: answers to endpoints' first requests, repeated requests,
// and echoes to senders that hold no number. Each refills at its rate per second and holds one
// second's worth; a rate of 0 never gives a token. The buckets are a fixed array indexed by a keyed
// hash of the address, as kernel rate limiters keep theirs: nothing is added, evicted or swept per
// address, so the work per datagram and the memory are the same whatever the number of addresses.
// Two addresses whose hashes meet share a bucket; a sender cannot choose whose, as it does not know
// the key.
class AddressLimits
{
  public:
    static constexpr uint64_t refillMs = 1000;

    // `buckets` is rounded up to a power of two.
    AddressLimits(unsigned firstsPerSecond, unsigned connectsPerSecond, unsigned echoesPerSecond,
                  size_t buckets, const SipKey& key);

    bool TakeFirst(uint32_t address, uint64_t nowMs)
    {
        return Take(For(address, nowMs).firstTokens);
    }
    bool TakeConnect(uint32_t address, uint64_t nowMs)
    {
        return Take(For(address, nowMs).connectTokens);
    }
    bool TakeEcho(uint32_t address, uint64_t nowMs) { return Take(For(address, nowMs).echoTokens); }
    // How many buckets were drawn on in the second before `nowMs`; it looks at every bucket.
    size_t Busy(uint64_t nowMs) const;
    size_t Buckets() const { return buckets.size(); }

  private:
    struct Bucket
    {
        float firstTokens;
        float connectTokens;
        float echoTokens;
        // When it was last refilled; never, for a bucket still full from the start.
        uint64_t lastMs;
    };

    static bool Take(float& tokens);
    // The address's buckets, refilled up to `nowMs`.
    Bucket& For(uint32_t address, uint64_t nowMs);

    float firstMost;
    float connectMost;
    float echoMost;
    SipKey key;
    std::vector<Bucket> buckets;
    uint64_t mask;
};
