#pragma once

#include "AddressLimits.h"
#include "ClientTable.h"
#include "Endpoint.h"
#include "LinkDatagram.h"
#include "Offers.h"
#include "ServerFigures.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The server's side of the link, apart from any socket. The client is fixed: one request, 2 s for
// its reply, a ping 5 s after it and then every 5 s plus a frame, any PING from the server taken as
// the echo, a DISCONNECT with its number. It carries no secret, so the server knows a client by its
// address and port alone, and its number (a keyed hash of them, Offers) is the proof that it
// receives the server's replies. Who can do what, and what stops it:
//
// clang-format off
// | Who, with what               | Can                   | What stops it                          |
// |------------------------------|-----------------------|----------------------------------------|
// | an honest client: one        | a number, an echo of  | nothing stops it, and it costs it      |
// | request, a ping every 5 s    | each ping             | nothing visible: its request is        |
// |                              |                       | answered at once, its number held      |
// |                              |                       | from its first ping; two lost pings    |
// |                              |                       | and a late third keep it               |
// |------------------------------|-----------------------|----------------------------------------|
// | a crowd behind one address,  | --max-per-address     | ClientTable: offers count toward the   |
// | asking at once               | numbers               | caps; the rest are answered -1         |
// |------------------------------|-----------------------|----------------------------------------|
// | a sender from its own        | what honest clients   | ClientTable: --max-per-address         |
// | address: requests, pings,    | of its address get    | places; each client echoed at          |
// | disconnects at any rate      |                       | --ping-interval-ms with a burst of 3;  |
// |                              |                       | AddressLimits: repeats at              |
// |                              |                       | --connect-rate, first requests         |
// |                              |                       | answered at 4 x --max-per-address      |
// |------------------------------|-----------------------|----------------------------------------|
// | a blind forger (any source,  | a place, after        | Offers: one number per endpoint;       |
// | sees no replies): pings that | 32,768 pings on       | AddressLimits: a ping that proves a    |
// | sweep the numbers            | average               | number without a request draws on      |
// |                              |                       | --unknown-echo-rate                    |
// |------------------------------|-----------------------|----------------------------------------|
// | the same: first requests     | every place offered   | expiry after the time-out; while       |
// | from many addresses          | for a time-out        | every place is taken, some only        |
// |                              |                       | offered, a request is offered its      |
// |                              |                       | number all the same, and a ping that   |
// |                              |                       | proves it takes the oldest offer's     |
// |                              |                       | place: newcomers are served            |
// |------------------------------|-----------------------|----------------------------------------|
// | the same: first requests     | a victim address's    | nothing: the offers count toward its   |
// | from a victim's ports        | newcomers answered    | cap; its clients that hold a number    |
// |                              | -1 while it sends     | keep it                                |
// |                              | --max-per-address     |                                        |
// |                              | of them a time-out    |                                        |
// |------------------------------|-----------------------|----------------------------------------|
// | the same: a PING or          | nothing, but by a     | only the number that the endpoint      |
// | DISCONNECT from a client's   | guess of 1 in 65,535  | holds is echoed or frees it            |
// | endpoint                     |                       |                                        |
// |------------------------------|-----------------------|----------------------------------------|
// | the same: requests and       | a bounded stream to   | AddressLimits, per address a second:   |
// | pings from a victim's        | the victim, 6 bytes   | 4 x --max-per-address first answers,   |
// | address                      | for each 6 bytes      | --connect-rate repeats,                |
// |                              |                       | --unknown-echo-rate echoes; and its    |
// |                              |                       | clients' echoes at their rate          |
// |------------------------------|-----------------------|----------------------------------------|
// | the same: pings from the     | a datagram or two     | nothing goes to the server's own       |
// | server's own endpoint, or    |                       | endpoint; every echo draws on a rate,  |
// | two servers' endpoints       |                       | so a loop loses a datagram at each     |
// | forged as each other         |                       | empty bucket and dies out              |
// |------------------------------|-----------------------|----------------------------------------|
// | one on the path (sees the    | what the clients it   | nothing can without changing what the  |
// | replies)                     | sees could do         | client speaks                          |
// clang-format on

// What one datagram from a client meant to the server.
enum class ServerEvent
{
    Offered,            // an endpoint without a place asked: the answer offers it its number
    OfferedWithoutRoom, // the same while every place is taken, some only offered: its ping can
                        // take the place of the oldest offer
    ConnectedAgain,     // an endpoint asked again and got the number it was offered or holds
    OfferTaken,         // an endpoint that was offered a number pinged with it: it holds it, echoed
    ConnectedBack,      // a ping proved the number of an endpoint without a place, a lapsed client
                        // or one of a server before a restart: it holds it again, echoed
    Refused,            // every place is held: the answer carries -1
    RefusedAtCap,       // the sender's IP has as many places as one may: the answer carries -1
    ConnectLimited,     // a repeated request over its IP's connect rate: no answer
    FirstLimited,       // a first request over its IP's rate of answers to them: no answer
    Disconnected,       // a client gave back the number it holds or was offered
    Echoed,             // a holder's PING with its number goes straight back to it
    ClientEchoLimited,  // a holder's PING faster than a client pings: heard, no answer
    WrongNumber,        // a PING or DISCONNECT from an endpoint with a place but another number
    EchoedUnknown,      // a PING from an endpoint without a place, echoed within its IP's rate
    EchoLimited,        // a PING from an endpoint without a place, over its IP's rate: no answer
    UnknownSender,      // a DISCONNECT from an endpoint without a place: no answer
    FromItself,         // a datagram from the server's own address and port: dropped
    Malformed,          // wrong length, a kind or fields that a client does not send: dropped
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
    // Three pings of a client that pings every 5 s plus a frame, and a second for lateness: two
    // lost pings and a late third keep it.
    uint64_t timeoutMs = 16000;
    // Places that one IP address may have, offered or held, whatever its ports.
    int maxPerAddress = 16;
    // Repeated connect requests per second that one IP address may make.
    unsigned connectRate = 16;
    // Echoes per second to one IP address's senders that have no place.
    unsigned unknownEchoRate = 5;
    // The interval at which one client's pings are echoed, with room for a burst.
    uint64_t pingIntervalMs = 5000;
    // Triples of rate buckets, which the IP addresses share by a keyed hash.
    size_t rateBuckets = 16384;
};

class LinkRules
{
  public:
    // Pings that a client may send at once before its ping interval holds.
    static constexpr uint64_t echoBurst = 3;
    // Answers to first requests that one IP address gets a second, per number it may hold.
    static constexpr unsigned firstAnswersPerCap = 4;

    // `key` keys every hash that a sender must not predict; the same key after a restart takes
    // the clients back.
    LinkRules(const ServerLimits& limits, const SipKey& key);

    // The server's own address and port, which is never answered; bound to 0.0.0.0, any of
    // `localAddresses` and of 127.0.0.0/8 with its port.
    void ServeAt(const Endpoint& bound, std::vector<uint32_t> localAddresses);

    ServerOutcome Handle(const unsigned char* data, size_t length, const Endpoint& from,
                         uint64_t nowMs);
    // Frees the places of clients silent for longer than the time-out and of offers older than it,
    // and counts the rate buckets in use.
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
    int OpenOffers() const { return table.Offered(); }
    // Rate buckets drawn on in the second before the last Expire.
    size_t BusyBuckets() const { return busyBuckets; }

    // Its own events; the loop fills in the rest before it publishes them.
    ServerFigures counters;

  private:
    bool FromItself(const Endpoint& from) const;
    ServerOutcome Connect(const unsigned char* data, const Endpoint& from, uint64_t nowMs);
    ServerOutcome Ping(const unsigned char* data, const Endpoint& from, uint64_t nowMs);
    ServerOutcome Disconnect(const unsigned char* data, const Endpoint& from);
    bool TakeClientEcho(ClientTable::Client& client, uint64_t nowMs) const;

    ClientTable table;
    Offers offers;
    AddressLimits rates;
    uint64_t timeoutMs;
    uint64_t pingIntervalMs;
    std::optional<Endpoint> own;
    std::vector<uint32_t> localAddresses;
    size_t busyBuckets = 0;
};
