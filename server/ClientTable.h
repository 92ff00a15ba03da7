#pragma once

#include "Endpoint.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// The server's places, each free, offered or held. An offered place is a number answered to an
// endpoint whose first ping has not come yet; it counts toward both caps as a held one does, so
// that a number offered is a number the table has room for. Its ping takes it, and then it is
// held. Two endpoints may have the same number (the offers are hashes): the number is only the
// client's name, and the table knows its clients by endpoint. One IP address has at most
// `maxPerAddress` places, whatever its ports, so that one host cannot fill the table. The memory
// is that of `maxClients` places, whatever comes.
class ClientTable
{
  public:
    static constexpr int largestTable = 32767;

    enum class Room
    {
        Free,      // the endpoint may have a place
        TableFull, // every place is offered or held
        AtCap,     // the endpoint's IP has as many places as one IP may
    };

    struct Client
    {
        Endpoint endpoint;
        int16_t number;
        bool held; // false while it is only offered
        // Held: its last datagram; offered: when it was offered.
        uint64_t lastHeardMs;
        // How far ahead of now its echoes so far have used up its rate, in ms; 0 at first.
        uint64_t echoesUsedUntilMs;
    };

    ClientTable(int maxClients, int maxPerAddress);

    // The endpoint's place, offered or held; null for none.
    Client* Find(const Endpoint& endpoint);
    // Whether an endpoint without a place could have one now.
    Room RoomFor(const Endpoint& endpoint) const;
    // The endpoint is offered `number` from `nowMs`; RoomFor said Free.
    void Offer(const Endpoint& endpoint, int16_t number, uint64_t nowMs);
    // The endpoint holds `number` from `nowMs`; RoomFor said Free.
    void Hold(const Endpoint& endpoint, int16_t number, uint64_t nowMs);
    // An offered client's ping took its number: it holds it.
    void Take(Client& client, uint64_t nowMs);
    // Frees the place of the offer made first; false when nothing is only offered.
    bool DropOldestOffer();
    // Frees the endpoint's place, offered or held.
    void Release(const Endpoint& endpoint);
    // Frees the offers made longer than `timeoutMs` ago.
    void ExpireOffers(uint64_t nowMs, uint64_t timeoutMs);
    // Frees every place silent for longer than `timeoutMs`, telling of each that was held.
    void Expire(uint64_t nowMs, uint64_t timeoutMs,
                const std::function<void(int16_t, const Endpoint&, uint64_t silentMs)>& expired);

    // Clients that hold a number.
    int Size() const { return held; }
    // Numbers offered and not yet taken.
    int Offered() const { return int(byEndpoint.size()) - held; }
    // How many IP addresses have at least one place.
    int Addresses() const { return int(perAddress.size()); }

  private:
    static constexpr size_t none = ~size_t(0);

    size_t Occupy(const Endpoint& endpoint, int16_t number, bool held, uint64_t nowMs);
    void Free(size_t place);
    void Unlink(size_t place);

    int maxPerAddress;
    int held = 0;
    std::vector<Client> places;
    std::vector<size_t> freePlaces;
    std::vector<bool> used;
    // The offered places in the order they were offered, linked through their indices.
    std::vector<size_t> nextOffer;
    std::vector<size_t> previousOffer;
    size_t firstOffer = none;
    size_t lastOffer = none;
    std::unordered_map<uint64_t, size_t> byEndpoint;
    std::unordered_map<uint32_t, int> perAddress;
};
