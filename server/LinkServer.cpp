/*
 * Turns one received datagram into an outcome for the caller, who does any sending. Handle checks
 * the length and picks a handler by the kind field; the handlers consult the rate limits and the
 * client table, then finish through Silent or Answer, which count the event. The counters, table
 * and buckets carry over from one datagram to the next.
 */
#include "LinkServer.h"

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

// Copies the bytes, since data need not be aligned for a LinkDatagram; the length check in Handle
// guarantees there are enough of them.
LinkDatagram Echo(const unsigned char* data)
{
    LinkDatagram echo;
    std::memcpy(&echo, data, sizeof(echo));
    return echo;
}
} // namespace

LinkServer::LinkServer(const ServerLimits& limits)
    : table(limits.maxClients, limits.maxPerAddress),
      rates(limits.connectRate, limits.unknownEchoRate, limits.trackedAddresses),
      timeoutMs(limits.timeoutMs)
{
}

ServerOutcome LinkServer::Handle(const unsigned char* data, size_t length, const Endpoint& from,
                                 uint64_t nowMs)
{
    // The reads at fixed offsets in the handlers rely on this check.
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
        return Disconnect(from);
    default:
        return Silent(ServerEvent::Malformed, -1, counters.malformed);
    }
}

ServerOutcome LinkServer::Connect(const unsigned char* data, const Endpoint& from, uint64_t nowMs)
{
    // A client's request always reads E8 03 FE FF FF FF.
    if (ReadWireInt16(data + linkRecipientOffset) != linkToServer ||
        ReadWireInt16(data + linkSenderOffset) != linkNoNumber)
    {
        return Silent(ServerEvent::Malformed, -1, counters.malformed);
    }
    // The token is taken before the table is asked, so repeated and refused requests use up the
    // rate too.
    if (!rates.TakeConnect(from.address, nowMs))
    {
        return Silent(ServerEvent::ConnectLimited, table.Find(from), counters.connectsLimited);
    }
    ClientTable::Assigned assigned = ClientTable::Assigned::New;
    const int16_t number = table.Assign(from, nowMs, assigned);
    // Refusals are answered as well: number is then -1, and the reply carries it.
    const LinkDatagram reply = MakeLinkDatagram(CONNECT_REPLY, number, linkNoNumber);
    switch (assigned)
    {
    case ClientTable::Assigned::New:
        return Answer(ServerEvent::Connected, number, reply, counters.connects);
    case ClientTable::Assigned::Held:
        return Answer(ServerEvent::ConnectedAgain, number, reply, counters.repeatedConnects);
    case ClientTable::Assigned::TableFull:
        return Answer(ServerEvent::Refused, number, reply, counters.refused);
    case ClientTable::Assigned::AtCap:
        break;
    }
    return Answer(ServerEvent::RefusedAtCap, number, reply, counters.refusedAtCap);
}

ServerOutcome LinkServer::Ping(const unsigned char* data, const Endpoint& from, uint64_t nowMs)
{
    // A holder's ping renews its time and is echoed without touching the rate limits.
    const int16_t held = table.Find(from);
    if (held >= 0)
    {
        table.Touch(held, nowMs);
        return Answer(ServerEvent::Echoed, held, Echo(data), counters.echoes);
    }
    // Counts each ping from an endpoint without a number, including those that get one back below.
    ++counters.unknownSenders;
    // A client whose number lapsed still pings with it; taking it back counts as a connect.
    const int16_t lapsed = ReadWireInt16(data + linkSenderOffset);
    // The order matters: a connect token is spent only when the number can be taken back. If 4
    // lapsed and is still free, its last endpoint pinging as 4 gets it again; if another client
    // holds 4 by then, or no token is left, the ping falls through to the echo limit.
    if (table.Reclaimable(lapsed, from) && rates.TakeConnect(from.address, nowMs))
    {
        table.Reclaim(lapsed, from, nowMs);
        // Answer adds to connectsBack, so the echo is counted separately here.
        ++counters.echoes;
        return Answer(ServerEvent::ConnectedBack, lapsed, Echo(data), counters.connectsBack);
    }
    if (!rates.TakeEcho(from.address, nowMs))
    {
        return Silent(ServerEvent::EchoLimited, -1, counters.echoesLimited);
    }
    return Answer(ServerEvent::EchoedUnknown, -1, Echo(data), counters.unknownEchoes);
}

ServerOutcome LinkServer::Disconnect(const Endpoint& from)
{
    // The sender is known by its endpoint alone, and the caller gets no reply to send in either
    // case.
    const int16_t number = table.Release(from);
    if (number < 0)
    {
        return Silent(ServerEvent::UnknownSender, -1, counters.unknownSenders);
    }
    return Silent(ServerEvent::Disconnected, number, counters.disconnects);
}
