#pragma once

#include "AddressLimits.h"
#include "ClientTable.h"
#include "Endpoint.h"
#include "LinkDatagram.h"
#include "ServerFigures.h"

#include <cstddef>
#include <cstdint>

// What one datagram from a client meant to the server.
enum class ServerEvent
{
    Connected,      // a new address got a number
    ConnectedAgain, // an address asked again and got the number it holds
    ConnectedBack,  // the last holder of a free number pinged with it: it holds it again, echoed
    Refused,        // the table is full: the answer carries -1
    RefusedAtCap,   // the sender's IP holds as many numbers as one may: the answer carries -1
    ConnectLimited, // the sender's IP asks faster than its connect rate: no answer
    Disconnected,   // the holder gave its number back
    Echoed,         // a holder's PING goes straight back to it
    EchoedUnknown,  // a PING from an address without a number, echoed within its IP's rate
    EchoLimited,    // a PING from an address without a number, over its IP's rate: no answer
    UnknownSender,  // a DISCONNECT from an address without a number: no answer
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
    // Connect requests per second that one IP address may make.
    unsigned connectRate = 16;
    // Echoes per second to one IP address's senders that hold no number.
    unsigned unknownEchoRate = 5;
    // IP addresses whose rates are kept apart; the rest share one pair of buckets.
    size_t trackedAddresses = 65536;
};

// The server's side of the link, apart from any socket: numbers, echoes, disconnects, silence,
// and what one IP address may take.
class LinkServer
{
  public:
    explicit LinkServer(const ServerLimits& limits);

    ServerOutcome Handle(const unsigned char* data, size_t length, const Endpoint& from,
                         uint64_t nowMs);
    // Frees the numbers of clients silent for longer than the time-out, and forgets the rates of
    // addresses that have been quiet.
    template <class Expired> void Expire(uint64_t nowMs, Expired expired)
    {
        rates.Forget(nowMs);
        table.Expire(nowMs, timeoutMs,
                     [&](int16_t number, const Endpoint& endpoint, uint64_t silentMs)
                     {
                         ++counters.timeouts;
                         expired(number, endpoint, silentMs);
                     });
    }

    int Clients() const { return table.Size(); }
    size_t TrackedAddresses() const { return rates.Tracked(); }

    // Its own events; the loop fills in the rest before it publishes them.
    ServerFigures counters;

  private:
    ServerOutcome Connect(const unsigned char* data, const Endpoint& from, uint64_t nowMs);
    ServerOutcome Ping(const unsigned char* data, const Endpoint& from, uint64_t nowMs);
    ServerOutcome Disconnect(const Endpoint& from);

    ClientTable table;
    AddressLimits rates;
    uint64_t timeoutMs;
};
