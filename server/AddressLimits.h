#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// Per IP address, two token buckets: connect requests, and echoes to senders that hold no number.
// Each refills at its rate per second and holds one second's worth; a rate of 0 never gives a
// token. The table keeps at most `capacity` addresses: the addresses beyond it share one pair of
// buckets, so that a sender of many addresses cannot grow it; an address left alone for a second
// has full buckets again, as a new one would, and is forgotten.
class AddressLimits
{
  public:
    static constexpr uint64_t refillMs = 1000;

    AddressLimits(unsigned connectsPerSecond, unsigned echoesPerSecond, size_t capacity);

    bool TakeConnect(uint32_t address, uint64_t nowMs)
    {
        return For(address, nowMs).connect.Take();
    }
    bool TakeEcho(uint32_t address, uint64_t nowMs) { return For(address, nowMs).echo.Take(); }
    // Forgets the addresses left alone for a second or more.
    void Forget(uint64_t nowMs);

    size_t Tracked() const { return byAddress.size(); }

  private:
    struct Bucket
    {
        double tokens;
        double most;
        void Refill(uint64_t elapsedMs);
        bool Take();
    };
    struct Buckets
    {
        Bucket connect;
        Bucket echo;
        uint64_t lastMs;
    };

    // The address's buckets, refilled up to `nowMs`.
    Buckets& For(uint32_t address, uint64_t nowMs);

    Buckets fresh;
    Buckets shared;
    size_t capacity;
    std::unordered_map<uint32_t, Buckets> byAddress;
};
