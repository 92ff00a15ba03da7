#pragma once

#include "Endpoint.h"

#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

// Which address holds which client number. A new address gets the lowest free number; numbers
// come back when their holder disconnects or falls silent. One IP address holds at most
// `maxPerAddress` numbers, whatever its ports, so that one host cannot fill the table.
class ClientTable
{
  public:
    static constexpr int largestTable = 32767;

    enum class Assigned
    {
        New,       // the address got a free number
        Held,      // the address already held this number
        TableFull, // -1: no number is free
        AtCap,     // -1: the address's IP holds as many numbers as one IP may
    };

    ClientTable(int maxClients, int maxPerAddress);

    // The holder's number, or -1 when the address holds none.
    int16_t Find(const Endpoint& endpoint) const;
    // The address's number, a new one if it holds none; -1 when none can be given.
    int16_t Assign(const Endpoint& endpoint, uint64_t nowMs, Assigned& assigned);
    // Whether `number` is free, `endpoint` held it last and holds none now, and its IP may hold
    // one more.
    bool Reclaimable(int16_t number, const Endpoint& endpoint) const;
    // Gives a reclaimable number back to its last holder.
    void Reclaim(int16_t number, const Endpoint& endpoint, uint64_t nowMs);
    void Touch(int16_t number, uint64_t nowMs);
    // The number the address held, now free; -1 when it held none.
    int16_t Release(const Endpoint& endpoint);
    // Frees every number whose holder has been silent for longer than `timeoutMs`.
    void Expire(uint64_t nowMs, uint64_t timeoutMs,
                const std::function<void(int16_t, const Endpoint&, uint64_t silentMs)>& expired);

    int Size() const { return int(byEndpoint.size()); }
    // How many IP addresses hold at least one number.
    int Addresses() const { return int(perAddress.size()); }

  private:
    struct Holder
    {
        // The last address that held the number, kept after it is freed.
        Endpoint endpoint;
        uint64_t lastHeardMs;
        bool held;
    };

    bool MayHoldAnother(uint32_t address) const;
    void Hold(int16_t number, const Endpoint& endpoint, uint64_t nowMs);
    void Free(int16_t number);

    int maxPerAddress;
    std::unordered_map<uint64_t, int16_t> byEndpoint;
    std::unordered_map<uint32_t, int> perAddress;
    std::vector<Holder> holders;
    std::set<int16_t> freeNumbers;
};
