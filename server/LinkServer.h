#pragma once

#include "ClientTable.h"
#include "Endpoint.h"
#include "LinkDatagram.h"

#include <cstddef>
#include <cstdint>

// What one datagram from a client meant to the server.
enum class ServerEvent
{
    Connected,      // a new address got a number
    ConnectedAgain, // an address asked again and got the number it holds
    Refused,        // the table is full: the answer carries -1
    Disconnected,   // the holder gave its number back
    Echoed,         // a holder's PING goes straight back to it
    UnknownSender,  // a PING or DISCONNECT from an address without a number: no answer
    Malformed,      // wrong length or a kind that a client does not send: dropped
};

struct ServerOutcome
{
    ServerEvent event;
    int16_t number; // the client's number, -1 when it has none
    bool answer;    // whether `reply` goes back to the sender
    LinkDatagram reply;
};

struct ServerCounters
{
    uint64_t connects = 0;
    uint64_t repeatedConnects = 0;
    uint64_t refused = 0;
    uint64_t disconnects = 0;
    uint64_t timeouts = 0;
    uint64_t echoes = 0;
    uint64_t unknownSenders = 0;
    uint64_t malformed = 0;
};

// The server's side of the link, apart from any socket: numbers, echoes, disconnects, silence.
class LinkServer
{
  public:
    LinkServer(int maxClients, uint64_t timeoutMs);

    ServerOutcome Handle(const unsigned char* data, size_t length, const Endpoint& from,
                         uint64_t nowMs);
    // Frees the numbers of clients silent for longer than the time-out.
    template <class Expired> void Expire(uint64_t nowMs, Expired expired)
    {
        table.Expire(nowMs, timeoutMs,
                     [&](int16_t number, const Endpoint& endpoint, uint64_t silentMs)
                     {
                         ++counters.timeouts;
                         expired(number, endpoint, silentMs);
                     });
    }

    int Clients() const { return table.Size(); }

    ServerCounters counters;

  private:
    ClientTable table;
    uint64_t timeoutMs;
};
