// Datagrams from many senders into the server's core, with time passing between them. Checks that
// nothing crashes and that numbers stay consistent: a number held only by a sender that pinged
// with one of its offers, the same number for a sender that asks again, -1 only for a full table
// or an address at its cap, no IP address above its cap, echoes unchanged, and no more rate
// buckets busy than there are.
#include "LinkRules.h"
#include "Offers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
constexpr int maxClients = 4;
constexpr int maxPerAddress = 2;
constexpr uint64_t timeoutMs = 1000;
constexpr size_t rateBuckets = 4;
const SipKey key{0x0123456789abcdef, 0xfedcba9876543210};

void Require(bool holds)
{
    if (!holds)
    {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServerLimits limits;
    limits.maxClients = maxClients;
    limits.timeoutMs = timeoutMs;
    limits.maxPerAddress = maxPerAddress;
    limits.connectRate = 3;
    limits.unknownEchoRate = 2;
    limits.rateBuckets = rateBuckets;
    // Few records, so that senders recycle each other's.
    limits.pendingOffers = 4;
    LinkRules server(limits, key);
    // The offers' proof needs no record: another instance with the key checks it.
    const Offers proof(key, 1);
    std::map<uint64_t, int16_t> holders;
    uint64_t nowMs = 0;
    size_t at = 0;
    // Each record: sender (1 byte), time step in units of 50 ms (1 byte), length (1 byte), bytes.
    while (at + 3 <= size)
    {
        const Endpoint from{0x7f000001u + (data[at] & 0x07u), uint16_t(1000 + (data[at] >> 3))};
        nowMs += uint64_t(data[at + 1]) * 50;
        size_t length = data[at + 2] % 16;
        at += 3;
        length = std::min(length, size - at);
        const unsigned char* bytes = data + at;
        at += length;

        server.Expire(nowMs,
                      [&](int16_t number, const Endpoint& endpoint, uint64_t silentMs)
                      {
                          Require(silentMs > timeoutMs);
                          Require(holders.count(endpoint.Key()) == 1);
                          Require(holders[endpoint.Key()] == number);
                          holders.erase(endpoint.Key());
                      });

        const bool held = holders.count(from.Key()) == 1;
        int sameAddress = 0;
        for (const auto& holder : holders)
        {
            sameAddress += (holder.first >> 16) == from.address ? 1 : 0;
        }
        const ServerOutcome outcome = server.Handle(bytes, length, from, nowMs);
        const int16_t carried =
            length >= sizeof(LinkDatagram) ? ReadWireInt16(bytes + linkSenderOffset) : int16_t(-1);
        const bool room = holders.size() < size_t(maxClients) && sameAddress < maxPerAddress;
        const auto takes = [&]
        {
            // It pinged with one of its offers, and there was room for it.
            Require(!held && room && outcome.number == carried && proof.Proves(from, carried));
            holders[from.Key()] = outcome.number;
        };
        const bool echo = outcome.event == ServerEvent::Echoed ||
                          outcome.event == ServerEvent::OfferTaken ||
                          outcome.event == ServerEvent::ConnectedBack ||
                          outcome.event == ServerEvent::EchoedUnknown;
        switch (outcome.event)
        {
        case ServerEvent::Offered:
            Require(!held && room && outcome.number != -1 && proof.Proves(from, outcome.number));
            break;
        case ServerEvent::OfferTaken:
        case ServerEvent::ConnectedBack:
            takes();
            break;
        case ServerEvent::ConnectedAgain:
            Require(held && holders[from.Key()] == outcome.number);
            break;
        case ServerEvent::Refused:
            Require(!held && holders.size() == size_t(maxClients));
            break;
        case ServerEvent::RefusedAtCap:
            Require(!held && sameAddress == maxPerAddress);
            break;
        case ServerEvent::ConnectLimited:
            break;
        case ServerEvent::EchoedUnknown:
        case ServerEvent::EchoLimited:
            Require(!held && !(room && proof.Proves(from, carried)));
            break;
        case ServerEvent::Disconnected:
            // A holder gives its number back, or an asker the offer it was made.
            Require(held ? holders[from.Key()] == outcome.number
                         : outcome.number == carried && proof.Proves(from, carried));
            holders.erase(from.Key());
            break;
        case ServerEvent::Echoed:
            Require(held && holders[from.Key()] == outcome.number);
            break;
        case ServerEvent::UnknownSender:
            Require(!held);
            break;
        case ServerEvent::Malformed:
            break;
        }

        const bool answers = outcome.event == ServerEvent::Offered ||
                             outcome.event == ServerEvent::ConnectedAgain ||
                             outcome.event == ServerEvent::Refused ||
                             outcome.event == ServerEvent::RefusedAtCap || echo;
        Require(outcome.answer == answers);
        // An answer is never longer than what came in; an echo is what came in.
        Require(!outcome.answer || length == sizeof(LinkDatagram));
        if (echo)
        {
            Require(std::memcmp(&outcome.reply, bytes, sizeof(LinkDatagram)) == 0);
        }
        else if (outcome.answer)
        {
            Require(ReadWireInt16(&outcome.reply.kind) == CONNECT_REPLY);
            Require(ReadWireInt16(&outcome.reply.recipient) == outcome.number);
        }
        Require(server.Clients() == int(holders.size()));
        Require(server.BusyBuckets() <= rateBuckets);
    }
    return 0;
}
