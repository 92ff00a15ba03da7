// Datagrams from many senders into the server's core, with time passing between them. Checks that
// nothing crashes and that numbers stay consistent: one holder per number, the same number for a
// sender that asks again, -1 only for a full table, echoes only to holders and unchanged.
#include "LinkServer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
constexpr int maxClients = 4;
constexpr uint64_t timeoutMs = 1000;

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
    LinkServer server(maxClients, timeoutMs);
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
        const ServerOutcome outcome = server.Handle(bytes, length, from, nowMs);
        switch (outcome.event)
        {
        case ServerEvent::Connected:
            Require(!held && outcome.number >= 0 && outcome.number < maxClients);
            for (const auto& holder : holders)
            {
                Require(holder.second != outcome.number);
            }
            holders[from.Key()] = outcome.number;
            break;
        case ServerEvent::ConnectedAgain:
            Require(held && holders[from.Key()] == outcome.number);
            break;
        case ServerEvent::Refused:
            Require(!held && holders.size() == maxClients);
            break;
        case ServerEvent::Disconnected:
            Require(held && holders[from.Key()] == outcome.number);
            holders.erase(from.Key());
            break;
        case ServerEvent::Echoed:
            Require(held && holders[from.Key()] == outcome.number);
            Require(length == sizeof(LinkDatagram) &&
                    std::memcmp(&outcome.reply, bytes, sizeof(LinkDatagram)) == 0);
            break;
        case ServerEvent::UnknownSender:
            Require(!held);
            break;
        case ServerEvent::Malformed:
            break;
        }

        const bool answers = outcome.event == ServerEvent::Connected ||
                             outcome.event == ServerEvent::ConnectedAgain ||
                             outcome.event == ServerEvent::Refused ||
                             outcome.event == ServerEvent::Echoed;
        Require(outcome.answer == answers);
        if (outcome.answer && outcome.event != ServerEvent::Echoed)
        {
            Require(ReadWireInt16(&outcome.reply.kind) == CONNECT_REPLY);
            Require(ReadWireInt16(&outcome.reply.recipient) == outcome.number);
        }
        Require(server.Clients() == int(holders.size()));
    }
    return 0;
}
