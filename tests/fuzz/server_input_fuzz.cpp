// Datagrams from many senders into the server's core, with time passing between them. Checks that
// nothing crashes and that the places stay consistent with a model of them: an offer only with
// room or while every place is taken and some only offered, its number the sender's own; a place
// held only by a sender that pinged with its number; -1 only for a table of holders or an address
// at its cap; no IP address above its cap; echoes only with the number held and unchanged; a
// disconnect only with it; and no more rate buckets busy than there are.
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

struct Place
{
    int16_t number;
    bool held;
    uint64_t offeredMs;
    // The order of the offers, which goes first when a proof needs a place.
    uint64_t order;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServerLimits limits;
    limits.maxClients = maxClients;
    limits.timeoutMs = timeoutMs;
    limits.maxPerAddress = maxPerAddress;
    limits.connectRate = 3;
    limits.unknownEchoRate = 2;
    limits.pingIntervalMs = 200;
    limits.rateBuckets = rateBuckets;
    LinkRules server(limits, key);
    // The offers' proof needs no record: another instance with the key checks it.
    const Offers proof(key);
    std::map<uint64_t, Place> places;
    uint64_t offers = 0;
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
                          Require(places.count(endpoint.Key()) == 1);
                          Require(places[endpoint.Key()].held);
                          Require(places[endpoint.Key()].number == number);
                          places.erase(endpoint.Key());
                      });
        // Offers lapse with the time-out, untold.
        for (auto place = places.begin(); place != places.end();)
        {
            const bool lapsed = !place->second.held && nowMs - place->second.offeredMs > timeoutMs;
            place = lapsed ? places.erase(place) : std::next(place);
        }

        const auto mine = places.find(from.Key());
        const bool placed = mine != places.end();
        int sameAddress = 0;
        uint64_t oldestOffer = 0;
        bool anyOffer = false;
        for (const auto& [endpoint, place] : places)
        {
            sameAddress += uint32_t(endpoint >> 16) == from.address ? 1 : 0;
            if (!place.held && (!anyOffer || place.order < places[oldestOffer].order))
            {
                oldestOffer = endpoint;
                anyOffer = true;
            }
        }
        const bool full = places.size() == size_t(maxClients);
        const bool atCap = sameAddress >= maxPerAddress;
        const ServerOutcome outcome = server.Handle(bytes, length, from, nowMs);
        const int16_t carried =
            length >= sizeof(LinkDatagram) ? ReadWireInt16(bytes + linkSenderOffset) : int16_t(-1);
        const bool proves = proof.Proves(from, carried);
        const bool echo = outcome.event == ServerEvent::Echoed ||
                          outcome.event == ServerEvent::OfferTaken ||
                          outcome.event == ServerEvent::ConnectedBack ||
                          outcome.event == ServerEvent::EchoedUnknown;
        switch (outcome.event)
        {
        case ServerEvent::Offered:
            Require(!placed && !full && !atCap && outcome.number == proof.NumberOf(from));
            places[from.Key()] = Place{outcome.number, false, nowMs, offers++};
            break;
        case ServerEvent::OfferedWithoutRoom:
            Require(!placed && full && anyOffer && !atCap &&
                    outcome.number == proof.NumberOf(from));
            break;
        case ServerEvent::OfferTaken:
            Require(placed && !mine->second.held && carried == mine->second.number);
            mine->second.held = true;
            break;
        case ServerEvent::ConnectedBack:
            Require(!placed && proves && !atCap && (!full || anyOffer));
            if (full)
            {
                places.erase(oldestOffer);
            }
            places[from.Key()] = Place{carried, true, nowMs, 0};
            break;
        case ServerEvent::ConnectedAgain:
        case ServerEvent::ConnectLimited:
            Require(placed && outcome.number == mine->second.number);
            break;
        case ServerEvent::Refused:
            Require(!placed && full && !anyOffer && !atCap);
            break;
        case ServerEvent::RefusedAtCap:
            Require(!placed && atCap);
            break;
        case ServerEvent::FirstLimited:
        case ServerEvent::EchoLimited:
        case ServerEvent::UnknownSender:
            Require(!placed);
            break;
        case ServerEvent::Disconnected:
            Require(placed && carried == mine->second.number && outcome.number == carried);
            places.erase(mine);
            break;
        case ServerEvent::Echoed:
        case ServerEvent::ClientEchoLimited:
            Require(placed && mine->second.held && carried == mine->second.number);
            break;
        case ServerEvent::WrongNumber:
            Require(placed && carried != mine->second.number);
            break;
        case ServerEvent::EchoedUnknown:
            Require(!placed && !(proves && !atCap && (!full || anyOffer)));
            break;
        case ServerEvent::FromItself:
            // It serves at no endpoint here.
            Require(false);
            break;
        case ServerEvent::Malformed:
            break;
        }

        const bool answers = outcome.event == ServerEvent::Offered ||
                             outcome.event == ServerEvent::OfferedWithoutRoom ||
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
        int held = 0;
        for (const auto& [endpoint, place] : places)
        {
            held += place.held ? 1 : 0;
        }
        Require(server.Clients() == held);
        Require(server.OpenOffers() == int(places.size()) - held);
        Require(server.BusyBuckets() <= rateBuckets);
    }
    return 0;
}
