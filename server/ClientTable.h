#pragma once

#include "Endpoint.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

// Which address holds which client number. A new address gets the lowest free number; numbers
// come back when their holder disconnects or falls silent.
class ClientTable
{
  public:
    static constexpr int largestTable = 32767;

    explicit ClientTable(int maxClients);

    // The holder's number, or -1 when the address holds none.
    int16_t Find(const Endpoint& endpoint) const;
    // The address's number, a new one if it holds none; -1 when the table is full.
    int16_t Assign(const Endpoint& endpoint, uint64_t nowMs, bool& assignedNow);
    void Touch(int16_t number, uint64_t nowMs);
    // The number the address held, now free; -1 when it held none.
    int16_t Release(const Endpoint& endpoint);
    // Frees every number whose holder has been silent for longer than `timeoutMs`.
    void Expire(uint64_t nowMs, uint64_t timeoutMs,
                const std::function<void(int16_t, const Endpoint&, uint64_t silentMs)>& expired);

    int Size() const { return int(byEndpoint.size()); }

  private:
    struct Holder
    {
        Endpoint endpoint;
        uint64_t lastHeardMs;
        bool held;
    };

    void Free(int16_t number);

    std::unordered_map<uint64_t, int16_t> byEndpoint;
    std::vector<Holder> holders;
    std::priority_queue<int16_t, std::vector<int16_t>, std::greater<int16_t>> freeNumbers;
};
