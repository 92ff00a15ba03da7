#pragma once

#include "Endpoint.h"
#include "SipHash.h"

#include <cstdint>

// The numbers that the server offers in its connect replies, made as SYN cookies are: an
// endpoint's number is the one that a keyed hash of its address and port gives, so that only a
// sender that received the reply can come back with it in a ping, and the server needs to keep
// nothing to check it, also after a restart with the same key. One number per endpoint: a blind
// sender guesses it with a chance of 1 in 65,535 per ping.
class Offers
{
  public:
    explicit Offers(const SipKey& key) : key(key) {}

    // The endpoint's number; never -1, which means "no number" to a client.
    int16_t NumberOf(const Endpoint& endpoint) const;
    // Whether `number` is the one that `endpoint` can have been offered.
    bool Proves(const Endpoint& endpoint, int16_t number) const
    {
        return number != -1 && number == NumberOf(endpoint);
    }

  private:
    SipKey key;
};
