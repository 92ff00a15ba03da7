/*
 * Decides what each datagram gets, without sending anything: the caller sends `reply` when
 * `answer` is set. Handle checks the length, the sender and the kind, then Connect, Ping or
 * Disconnect looks the endpoint up in `table`, draws on the rates and raises the counters. Connect
 * gives a place as an offer, and a ping with the right number turns it into a held one; Ping can
 * also give a place to an endpoint that has none but proves its number. ServeAt has to come before
 * Handle for the server's own datagrams to be recognised.
 */
#include "LinkRules.h"

#include <algorithm>
#include <cstring>

namespace
{
ServerOutcome Silent(ServerEvent event, int16_t number, uint64_t& counter)
{
    ++counter;
    return ServerOutcome{event, number, false, {}};
}

ServerOutcome Answer(ServerEvent event, int16_t number, const LinkDatagram& reply,
                     uint64_t& counter)
{
    ++counter;
    return ServerOutcome{event, number, true, reply};
}

// Reads a whole LinkDatagram from `data`, so the length must be checked before, as Handle does
// first.
LinkDatagram Echo(const unsigned char* data)
{
    LinkDatagram echo;
    std::memcpy(&echo, data, sizeof(echo));
    return echo;
}

LinkDatagram Reply(int16_t number)
{
    return MakeLinkDatagram(CONNECT_REPLY, number, linkNoNumber);
}

bool Loopback(uint32_t address)
{
    // The first byte of an address in network byte order.
    unsigned char first = 0;
    std::memcpy(&first, &address, 1);
    return first == 127;
}
} // namespace

LinkRules::LinkRules(const ServerLimits& limits, const SipKey& key)
    : table(limits.maxClients, limits.maxPerAddress), offers(key),
      // A crowd of four times the cap behind one address is answered at once, each with a number
      // or -1.
      rates(firstAnswersPerCap * unsigned(limits.maxPerAddress), limits.connectRate,
            limits.unknownEchoRate, limits.rateBuckets, key),
      timeoutMs(limits.timeoutMs), pingIntervalMs(limits.pingIntervalMs)
{
}

void LinkRules::ServeAt(const Endpoint& bound, std::vector<uint32_t> addresses)
{
    own = bound;
    localAddresses = std::move(addresses);
}

// Until ServeAt has set `own`, no sender counts as the server itself. The port is compared first,
// so a client on the same host with another port is served.
bool LinkRules::FromItself(const Endpoint& from) const
{
    if (!own || from.port != own->port)
    {
        return false;
    }
    if (own->address != 0)
    {
        return from.address == own->address;
    }
    return Loopback(from.address) || std::find(localAddresses.begin(), localAddresses.end(),
                                               from.address) != localAddresses.end();
}

ServerOutcome LinkRules::Handle(const unsigned char* data, size_t length, const Endpoint& from,
                                uint64_t nowMs)
{
    if (length != sizeof(LinkDatagram))
    {
        return Silent(ServerEvent::Malformed, -1, counters.malformed);
    }
    // Whatever it says, an answer would come back to the server itself.
    if (FromItself(from))
    {
        return Silent(ServerEvent::FromItself, -1, counters.fromItself);
    }
    switch (ReadWireInt16(data + linkKindOffset))
    {
    case CONNECT_REQUEST:
        return Connect(data, from, nowMs);
    case PING:
        return Ping(data, from, nowMs);
    case DISCONNECT:
        return Disconnect(data, from);
    default:
        return Silent(ServerEvent::Malformed, -1, counters.malformed);
    }
}

ServerOutcome LinkRules::Connect(const unsigned char* data, const Endpoint& from, uint64_t nowMs)
{
    // A client's request always reads E8 03 FE FF FF FF.
    if (ReadWireInt16(data + linkRecipientOffset) != linkToServer ||
        ReadWireInt16(data + linkSenderOffset) != linkNoNumber)
    {
        return Silent(ServerEvent::Malformed, -1, counters.malformed);
    }
    // Before the lookup, so that a lapsed offer is neither repeated as if it stood nor counted
    // when RoomFor looks for a place.
    table.ExpireOffers(nowMs, timeoutMs);
    if (ClientTable::Client* client = table.Find(from))
    {
        // An offer's time runs from the answer: asking again does not make it last.
        if (client->held)
        {
            client->lastHeardMs = nowMs;
        }
        if (!rates.TakeConnect(from.address, nowMs))
        {
            return Silent(ServerEvent::ConnectLimited, client->number, counters.connectsLimited);
        }
        return Answer(ServerEvent::ConnectedAgain, client->number, Reply(client->number),
                      counters.repeatedConnects);
    }
    if (!rates.TakeFirst(from.address, nowMs))
    {
        return Silent(ServerEvent::FirstLimited, -1, counters.firstsLimited);
    }
    // The number follows from the endpoint, not from a place in the table. So it can be sent below
    // even when nothing is stored, and Ping can still check it later.
    const int16_t number = offers.NumberOf(from);
    switch (table.RoomFor(from))
    {
    case ClientTable::Room::Free:
        table.Offer(from, number, nowMs);
        return Answer(ServerEvent::Offered, number, Reply(number), counters.connects);
    case ClientTable::Room::TableFull:
        // With no offers open, every place is held and no ping could push one out, so the answer
        // is a plain -1.
        if (table.Offered() == 0)
        {
            return Answer(ServerEvent::Refused, -1, Reply(linkNoNumber), counters.refused);
        }
        // Offers that forged requests can make in any number must not keep newcomers out.
        ++counters.offersWithoutRoom;
        return Answer(ServerEvent::OfferedWithoutRoom, number, Reply(number), counters.connects);
    case ClientTable::Room::AtCap:
        break;
    }
    return Answer(ServerEvent::RefusedAtCap, -1, Reply(linkNoNumber), counters.refusedAtCap);
}

// Keeps one time per client, up to which its echoes are used up. With an interval of 5000 ms and a
// burst of 3, the limit is 10000 ms ahead: pings at once move the time to 5000, 10000 and 15000 ms
// ahead, and the fourth is refused. One interval later the lead is 10000 again and one more
// passes. A refused ping moves nothing.
bool LinkRules::TakeClientEcho(ClientTable::Client& client, uint64_t nowMs) const
{
    // The later of the two keeps the subtraction from wrapping, and keeps a long silence from
    // saving up more than the burst.
    const uint64_t usedUntilMs = std::max(client.echoesUsedUntilMs, nowMs);
    if (usedUntilMs - nowMs > (echoBurst - 1) * pingIntervalMs)
    {
        return false;
    }
    client.echoesUsedUntilMs = usedUntilMs + pingIntervalMs;
    return true;
}

ServerOutcome LinkRules::Ping(const unsigned char* data, const Endpoint& from, uint64_t nowMs)
{
    const int16_t number = ReadWireInt16(data + linkSenderOffset);
    if (ClientTable::Client* client = table.Find(from))
    {
        // Checked before the place is taken or the time noted, so a ping with a wrong number
        // neither takes an offer nor keeps a client from timing out.
        if (number != client->number)
        {
            return Silent(ServerEvent::WrongNumber, client->number, counters.wrongNumbers);
        }
        const bool taken = !client->held;
        if (taken)
        {
            table.Take(*client, nowMs);
        }
        // Noted before the echo limit, so a client that pings too fast loses echoes but not its
        // place.
        client->lastHeardMs = nowMs;
        if (!TakeClientEcho(*client, nowMs))
        {
            return Silent(ServerEvent::ClientEchoLimited, number, counters.clientEchoesLimited);
        }
        if (taken)
        {
            // The ping that takes an offer counts both as an echo and as an offer taken.
            ++counters.echoes;
            return Answer(ServerEvent::OfferTaken, number, Echo(data), counters.offersTaken);
        }
        return Answer(ServerEvent::Echoed, number, Echo(data), counters.echoes);
    }
    // Proofs without a request draw on the address's rate, as a blind sweep would.
    const bool withinRate = rates.TakeEcho(from.address, nowMs);
    // Over the rate, the number is not even tested, so a right guess then gains nothing.
    if (withinRate && offers.Proves(from, number))
    {
        table.ExpireOffers(nowMs, timeoutMs);
        ClientTable::Room room = table.RoomFor(from);
        // A sender that shows it receives the replies comes before an offer not yet taken.
        if (room == ClientTable::Room::TableFull && table.DropOldestOffer())
        {
            room = ClientTable::Room::Free;
        }
        // An address at its cap gets no place even with a proven number: no offer is dropped for
        // it, and its ping is echoed below like an unknown sender's.
        if (room == ClientTable::Room::Free)
        {
            table.Hold(from, number, nowMs);
            // The echo sent now is charged to the new place, so it counts toward the burst.
            TakeClientEcho(*table.Find(from), nowMs);
            ++counters.echoes;
            return Answer(ServerEvent::ConnectedBack, number, Echo(data), counters.connectsBack);
        }
    }
    ++counters.unknownSenders;
    if (!withinRate)
    {
        return Silent(ServerEvent::EchoLimited, -1, counters.echoesLimited);
    }
    return Answer(ServerEvent::EchoedUnknown, -1, Echo(data), counters.unknownEchoes);
}

ServerOutcome LinkRules::Disconnect(const unsigned char* data, const Endpoint& from)
{
    const ClientTable::Client* client = table.Find(from);
    if (client == nullptr)
    {
        return Silent(ServerEvent::UnknownSender, -1, counters.unknownSenders);
    }
    // Copied first, because `client` points into the table and the outcome needs the number after
    // Release.
    const int16_t number = client->number;
    if (ReadWireInt16(data + linkSenderOffset) != number)
    {
        return Silent(ServerEvent::WrongNumber, number, counters.wrongNumbers);
    }
    table.Release(from);
    return Silent(ServerEvent::Disconnected, number, counters.disconnects);
}
