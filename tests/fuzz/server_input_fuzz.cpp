// Datagrams from many senders into the server's core, with time passing between them. Checks that
// nothing crashes and that numbers stay consistent: one holder per number, the same number for a
// sender that asks again, -1 only for a full table or an address at its cap, no IP address above
// its cap, echoes unchanged, and the rate table no larger than its capacity.
#include "LinkServer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
constexpr int maxClients = 4;
constexpr int maxPerAddress = 2;
constexpr uint64_t timeoutMs = 1000;
constexpr size_t trackedAddresses = 3;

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
    limits.trackedAddresses = trackedAddresses;
    LinkServer server(limits);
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
        const auto newNumber = [&]
        {
            Require(!held && outcome.number >= 0 && outcome.number < maxClients);
            Require(sameAddress < maxPerAddress);
            for (const auto& holder : holders)
            {
                Require(holder.second != outcome.number);
            }
            holders[from.Key()] = outcome.number;
        };
        const bool echo = outcome.event == ServerEvent::Echoed ||
                          outcome.event == ServerEvent::ConnectedBack ||
                          outcome.event == ServerEvent::EchoedUnknown;
        switch (outcome.event)
        {
        case ServerEvent::Connected:
            newNumber();
            break;
        case ServerEvent::ConnectedBack:
            // It pinged with the number it held last.
            Require(outcome.number == ReadWireInt16(bytes + linkSenderOffset));
            newNumber();
            break;
        case ServerEvent::ConnectedAgain:
            Require(held && holders[from.Key()] == outcome.number);
            break;
        case ServerEvent::Refused:
            Require(!held && holders.size() == maxClients);
            break;
        case ServerEvent::RefusedAtCap:
            Require(!held && sameAddress == maxPerAddress);
            break;
        case ServerEvent::ConnectLimited:
            break;
        case ServerEvent::EchoedUnknown:
        case ServerEvent::EchoLimited:
            Require(!held);
            break;
        case ServerEvent::Disconnected:
            Require(held && holders[from.Key()] == outcome.number);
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

        const bool answers = outcome.event == ServerEvent::Connected ||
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
        Require(server.TrackedAddresses() <= trackedAddresses);
    }
    return 0;
}
