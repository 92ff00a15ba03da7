#pragma once

#include "Endpoint.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// Which endpoint holds which client number. A number is any 16-bit value but -1 (the offers choose
// them); the table knows its holders by endpoint, so that two holders of one number, which two
// offers that meet can make, are still two clients. Numbers come back when their holder
// disconnects or falls silent. One IP address holds at most `maxPerAddress` numbers, whatever its
// ports, so that one host cannot fill the table. Only a holder takes memory, and at most
// `maxClients` of them.
class ClientTable
{
  public:
    static constexpr int largestTable = 32767;

    enum class Room
    {
        Free,      // the endpoint may hold a number
        TableFull, // every place is taken
        AtCap,     // the endpoint's IP holds as many numbers as one IP may
    };

    ClientTable(int maxClients, int maxPerAddress);

    // The holder's number, or -1 when the endpoint holds none.
    int16_t Find(const Endpoint& endpoint) const;
    // Find, and the holder counts as heard from at `nowMs`.
    int16_t Heard(const Endpoint& endpoint, uint64_t nowMs);
    // Whether an endpoint that holds nothing could hold a number now.
    Room RoomFor(const Endpoint& endpoint) const;
    // The endpoint holds `number` from now on; RoomFor said Free.
    void Hold(const Endpoint& endpoint, int16_t number, uint64_t nowMs);
    // Whether any endpoint holds `number`.
    bool NumberHeld(int16_t number) const { return holdersOf[uint16_t(number)] > 0; }
    // The number the endpoint held, now free; -1 when it held none.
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
        Endpoint endpoint;
        int16_t number;
        uint64_t lastHeardMs;
        bool held;
    };

    void Free(size_t place);

    int maxPerAddress;
    std::vector<Holder> places;
    std::vector<size_t> freePlaces;
    std::unordered_map<uint64_t, size_t> byEndpoint;
    std::unordered_map<uint32_t, int> perAddress;
    // How many holders each number has, indexed by its 16 bits.
    std::vector<uint16_t> holdersOf;
};
