#include "LinkRules.h"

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

LinkDatagram Echo(const unsigned char* data)
{
    LinkDatagram echo;
    std::memcpy(&echo, data, sizeof(echo));
    return echo;
}
} // namespace

LinkRules::LinkRules(const ServerLimits& limits, const SipKey& key)
    : table(limits.maxClients, limits.maxPerAddress), offers(key, limits.pendingOffers),
      rates(limits.connectRate, limits.unknownEchoRate, limits.rateBuckets, key),
      timeoutMs(limits.timeoutMs)
{
}

ServerOutcome LinkRules::Handle(const unsigned char* data, size_t length, const Endpoint& from,
                                uint64_t nowMs)
{
    if (length != sizeof(LinkDatagram))
    {
        return Silent(ServerEvent::Malformed, -1, counters.malformed);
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
    // A client asks once: an endpoint's first request is always answered, as its reply costs
    // nothing to keep; only the repeats draw on the rate.
    const int16_t held = table.Heard(from, nowMs);
    if ((held != -1 || offers.Asked(from)) && !rates.TakeConnect(from.address, nowMs))
    {
        return Silent(ServerEvent::ConnectLimited, held, counters.connectsLimited);
    }
    if (held != -1)
    {
        return Answer(ServerEvent::ConnectedAgain, held,
                      MakeLinkDatagram(CONNECT_REPLY, held, linkNoNumber),
                      counters.repeatedConnects);
    }
    switch (table.RoomFor(from))
    {
    case ClientTable::Room::Free:
        break;
    case ClientTable::Room::TableFull:
        return Answer(ServerEvent::Refused, -1,
                      MakeLinkDatagram(CONNECT_REPLY, linkNoNumber, linkNoNumber),
                      counters.refused);
    case ClientTable::Room::AtCap:
        return Answer(ServerEvent::RefusedAtCap, -1,
                      MakeLinkDatagram(CONNECT_REPLY, linkNoNumber, linkNoNumber),
                      counters.refusedAtCap);
    }
    const int16_t offered = offers.Offer(from, table);
    return Answer(ServerEvent::Offered, offered,
                  MakeLinkDatagram(CONNECT_REPLY, offered, linkNoNumber), counters.connects);
}

ServerOutcome LinkRules::Ping(const unsigned char* data, const Endpoint& from, uint64_t nowMs)
{
    const int16_t held = table.Heard(from, nowMs);
    if (held != -1)
    {
        return Answer(ServerEvent::Echoed, held, Echo(data), counters.echoes);
    }
    // A client pings with its number: one that the server offered it shows that it received
    // the reply. A lapsed client, or one of a server before a restart, shows it as well.
    const int16_t number = ReadWireInt16(data + linkSenderOffset);
    if (offers.Proves(from, number) && table.RoomFor(from) == ClientTable::Room::Free)
    {
        table.Hold(from, number, nowMs);
        ++counters.echoes;
        if (offers.Forget(from))
        {
            return Answer(ServerEvent::OfferTaken, number, Echo(data), counters.offersTaken);
        }
        return Answer(ServerEvent::ConnectedBack, number, Echo(data), counters.connectsBack);
    }
    ++counters.unknownSenders;
    if (!rates.TakeEcho(from.address, nowMs))
    {
        return Silent(ServerEvent::EchoLimited, -1, counters.echoesLimited);
    }
    return Answer(ServerEvent::EchoedUnknown, -1, Echo(data), counters.unknownEchoes);
}

ServerOutcome LinkRules::Disconnect(const unsigned char* data, const Endpoint& from)
{
    const int16_t number = table.Release(from);
    if (number != -1)
    {
        return Silent(ServerEvent::Disconnected, number, counters.disconnects);
    }
    // A client that leaves before its first ping gives back the number it was offered.
    const int16_t offered = ReadWireInt16(data + linkSenderOffset);
    if (offers.Asked(from) && offers.Proves(from, offered))
    {
        offers.Forget(from);
        return Silent(ServerEvent::Disconnected, offered, counters.disconnects);
    }
    return Silent(ServerEvent::UnknownSender, -1, counters.unknownSenders);
}
