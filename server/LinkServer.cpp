#include "LinkServer.h"

LinkServer::LinkServer(int maxClients, uint64_t timeoutMs) : table(maxClients), timeoutMs(timeoutMs)
{
}

ServerOutcome LinkServer::Handle(const unsigned char* data, size_t length, const Endpoint& from,
                                 uint64_t nowMs)
{
    ServerOutcome outcome{ServerEvent::Malformed, -1, false, {}};
    if (length != sizeof(LinkDatagram))
    {
        ++counters.malformed;
        return outcome;
    }
    switch (ReadWireInt16(data + linkKindOffset))
    {
    case CONNECT_REQUEST:
    {
        bool assignedNow = false;
        outcome.number = table.Assign(from, nowMs, assignedNow);
        outcome.answer = true;
        outcome.reply = MakeLinkDatagram(CONNECT_REPLY, outcome.number, linkNoNumber);
        if (outcome.number < 0)
        {
            outcome.event = ServerEvent::Refused;
            ++counters.refused;
        }
        else if (assignedNow)
        {
            outcome.event = ServerEvent::Connected;
            ++counters.connects;
        }
        else
        {
            outcome.event = ServerEvent::ConnectedAgain;
            ++counters.repeatedConnects;
        }
        return outcome;
    }
    case PING:
        outcome.number = table.Find(from);
        if (outcome.number < 0)
        {
            outcome.event = ServerEvent::UnknownSender;
            ++counters.unknownSenders;
            return outcome;
        }
        table.Touch(outcome.number, nowMs);
        outcome.event = ServerEvent::Echoed;
        outcome.answer = true;
        std::memcpy(&outcome.reply, data, sizeof(outcome.reply));
        ++counters.echoes;
        return outcome;
    case DISCONNECT:
        outcome.number = table.Release(from);
        if (outcome.number < 0)
        {
            outcome.event = ServerEvent::UnknownSender;
            ++counters.unknownSenders;
            return outcome;
        }
        outcome.event = ServerEvent::Disconnected;
        ++counters.disconnects;
        return outcome;
    default:
        ++counters.malformed;
        return outcome;
    }
}
