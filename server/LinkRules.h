#pragma once

#include "AddressLimits.h"
#include "ClientTable.h"
#include "Endpoint.h"
#include "LinkDatagram.h"
#include "Offers.h"
#include "ServerFigures.h"

#include <cstddef>
#include <cstdint>

// What one datagram from a client meant to the server.
enum class ServerEvent
{
    Offered,        // an endpoint that holds no number asked: the answer offers it one
    ConnectedAgain, // an endpoint asked again and got the number it holds
    OfferTaken,     // an endpoint that asked lately pinged with its offer: it holds it, echoed
    ConnectedBack,  // a ping carried an offer of its sender's made before the last it asked, or
                    // before a restart: it holds the number again, echoed
    Refused,        // the table is full: the answer carries -1
    RefusedAtCap,   // the sender's IP holds as many numbers as one may: the answer carries -1
    ConnectLimited, // a repeated request over its IP's connect rate: no answer
    Disconnected,   // the holder gave its number back, or an asker the number it was offered
    Echoed,         // a holder's PING goes straight back to it
    EchoedUnknown,  // a PING from an endpoint without a number, echoed within its IP's rate
    EchoLimited,    // a PING from an endpoint without a number, over its IP's rate: no answer
    UnknownSender,  // a DISCONNECT from an endpoint without a number: no answer
    Malformed,      // wrong length, a kind or fields that a client does not send: dropped
};

struct ServerOutcome
{
    ServerEvent event;
    int16_t number; // the client's number, -1 when it has none
    bool answer;    // whether `reply` goes back to the sender
    LinkDatagram reply;
};

struct ServerLimits
{
    int maxClients = 1024;
    // Three missed pings of a client that pings every 5 s.
    uint64_t timeoutMs = 15000;
    // Numbers that one IP address may hold, whatever its ports.
    int maxPerAddress = 16;
    // Repeated connect requests per second that one IP address may make; an endpoint's first is
    // always answered.
    unsigned connectRate = 16;
    // Echoes per second to one IP address's senders that hold no number.
    unsigned unknownEchoRate = 5;
    // Pairs of rate buckets, which the IP addresses share by a keyed hash.
    size_t rateBuckets = 16384;
    // Endpoints whose request the server remembers.
    size_t pendingOffers = 4096;
};

// The server's side of the link, apart from any socket: offers and the numbers they become,
// echoes, disconnects, silence, and what one IP address may take. `key` keys every hash that a
// sender must not predict; the same key after a restart takes the clients back.
class LinkRules
{
  public:
    LinkRules(const ServerLimits& limits, const SipKey& key);

    ServerOutcome Handle(const unsigned char* data, size_t length, const Endpoint& from,
                         uint64_t nowMs);
    // Frees the numbers of clients silent for longer than the time-out, and counts the rate
    // buckets in use.
    template <class Expired> void Expire(uint64_t nowMs, Expired expired)
    {
        busyBuckets = rates.Busy(nowMs);
        table.Expire(nowMs, timeoutMs,
                     [&](int16_t number, const Endpoint& endpoint, uint64_t silentMs)
                     {
                         ++counters.timeouts;
                         expired(number, endpoint, silentMs);
                     });
    }

    int Clients() const { return table.Size(); }
    // Rate buckets drawn on in the second before the last Expire.
    size_t BusyBuckets() const { return busyBuckets; }

    // Its own events; the loop fills in the rest before it publishes them.
    ServerFigures counters;

  private:
    ServerOutcome Connect(const unsigned char* data, const Endpoint& from, uint64_t nowMs);
    ServerOutcome Ping(const unsigned char* data, const Endpoint& from, uint64_t nowMs);
    ServerOutcome Disconnect(const unsigned char* data, const Endpoint& from);

    ClientTable table;
    Offers offers;
    AddressLimits rates;
    uint64_t timeoutMs;
    size_t busyBuckets = 0;
};
