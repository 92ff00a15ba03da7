#pragma once

#include "ClientTable.h"
#include "Endpoint.h"
#include "SipHash.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The numbers that the server offers in its connect replies, made as SYN cookies are: an
// endpoint's offer is one of a few numbers that a keyed hash of the endpoint gives, so that only
// a sender that received the reply can come back with it in a ping, and the server needs to keep
// nothing to check it, also after a restart with the same key. A small fixed table remembers who
// asked lately, which a flood only overwrites: it tells a first ping from a client's return, and
// a repeated request from a first one.
class Offers
{
  public:
    // Numbers that one endpoint may be offered: a blind sender guesses one of them with a chance
    // of `variants` in 65,535 per ping.
    static constexpr int variants = 4;

    // `pending` is rounded up to a power of two.
    Offers(const SipKey& key, size_t pending);

    // The endpoint's offer: the first of its numbers that no one holds, or its first when all
    // are held. The endpoint counts as having asked.
    int16_t Offer(const Endpoint& endpoint, const ClientTable& table);
    // Whether `number` is one that `endpoint` can have been offered.
    bool Proves(const Endpoint& endpoint, int16_t number) const;
    // Whether the endpoint asked lately and its record is still there.
    bool Asked(const Endpoint& endpoint) const;
    // Forgets that the endpoint asked; true when it had.
    bool Forget(const Endpoint& endpoint);

  private:
    struct Numbers
    {
        int16_t of[variants];
    };

    Numbers NumbersOf(const Endpoint& endpoint) const;
    size_t PlaceOf(const Endpoint& endpoint) const;

    SipKey key;
    // The endpoints that asked, each Key() + 1; 0 for none.
    std::vector<uint64_t> asked;
    uint64_t mask;
};
