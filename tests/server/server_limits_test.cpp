// The server's core on its own clock: the rate buckets, the offers and the numbers they become,
// what a flood of forged sources can take, and a restart with the same key.
#include "AddressLimits.h"
#include "ClientTable.h"
#include "LinkRules.h"
#include "Offers.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
constexpr uint32_t hostA = 0x0100007f; // 127.0.0.1 as the socket gives it
constexpr uint32_t hostB = 0x0200007f;
const SipKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
const SipKey otherKey{1, 2};

// How many takes succeed in a row at `nowMs`.
int Takes(AddressLimits& limits, uint32_t address, uint64_t nowMs, bool connect)
{
    int taken = 0;
    while (taken < 1000 &&
           (connect ? limits.TakeConnect(address, nowMs) : limits.TakeEcho(address, nowMs)))
    {
        ++taken;
    }
    return taken;
}

TEST(SipHash, GivesTheReferenceValues)
{
    // The first values of the reference's table for the key 00 01 .. 0f and the input 00 01 ..
    unsigned char input[15];
    for (unsigned i = 0; i < sizeof(input); ++i)
    {
        input[i] = static_cast<unsigned char>(i);
    }
    EXPECT_EQ(SipHash24(key, input, 0), 0x726fdb47dd0e0e31u);
    EXPECT_EQ(SipHash24(key, input, 1), 0x74f839c593dc67fdu);
    EXPECT_EQ(SipHash24(key, input, 7), 0xab0200f58b01d137u);
    EXPECT_EQ(SipHash24(key, input, 8), 0x93f5f5799a932462u);
    EXPECT_EQ(SipHash24(key, input, 15), 0xa129ca6149be45e5u);
}

TEST(AddressLimits, ABucketHoldsOneSecondsWorthAndRefillsAtItsRate)
{
    struct Case
    {
        unsigned rate;
        uint64_t laterMs;
        int first;
        int later;
    };
    const Case cases[] = {
        {4, 250, 4, 1}, {4, 249, 4, 0},  {4, 5000, 4, 4},
        {1, 999, 1, 0}, {1, 1000, 1, 1}, {0, 60000, 0, 0},
    };
    for (const Case& c : cases)
    {
        for (const bool connect : {true, false})
        {
            AddressLimits limits(connect ? c.rate : 7, connect ? 7 : c.rate, 16, key);
            const uint64_t start = 1000000;
            EXPECT_EQ(Takes(limits, hostA, start, connect), c.first) << c.rate;
            EXPECT_EQ(Takes(limits, hostA, start + c.laterMs, connect), c.later)
                << c.rate << " after " << c.laterMs << " ms";
        }
    }
}

TEST(AddressLimits, EachKindHasItsOwnBucketAndManyAddressesShareAFixedNumber)
{
    AddressLimits limits(2, 3, 1000, key);
    EXPECT_EQ(limits.Buckets(), 1024u);
    EXPECT_EQ(Takes(limits, hostA, 0, true), 2);
    EXPECT_EQ(Takes(limits, hostA, 0, false), 3);
    // 100,000 addresses draw on the same 1,024 buckets, which each refill on their own.
    int refused = 0;
    for (uint32_t address = 1; address <= 100000; ++address)
    {
        refused += limits.TakeConnect(address, 10) ? 0 : 1;
    }
    EXPECT_EQ(limits.Buckets(), 1024u);
    EXPECT_EQ(limits.Busy(10), 1024u);
    EXPECT_EQ(limits.Busy(10 + AddressLimits::refillMs), 0u);
    EXPECT_GT(refused, 100000 - 2 * 1024);
    EXPECT_EQ(Takes(limits, hostB, 10 + AddressLimits::refillMs, true), 2);
}

TEST(Offers, AnOfferProvesOnlyItsEndpointAndOnlyUnderItsKey)
{
    ClientTable table(16, 16);
    Offers offers(key, 64);
    Offers restarted(key, 64);
    Offers otherServer(otherKey, 64);
    const Endpoint asker{hostA, 4000};
    const int16_t offer = offers.Offer(asker, table);
    EXPECT_NE(offer, -1);
    EXPECT_TRUE(offers.Proves(asker, offer));
    EXPECT_TRUE(restarted.Proves(asker, offer));
    EXPECT_FALSE(restarted.Asked(asker));
    EXPECT_FALSE(otherServer.Proves(asker, offer));
    EXPECT_FALSE(offers.Proves(asker, -1));
    // Other endpoints' numbers tell nothing of its: few of them prove it.
    int proving = 0;
    for (uint16_t port = 1; port <= 1000; ++port)
    {
        proving += offers.Proves(asker, offers.Offer({hostB, port}, table)) ? 1 : 0;
    }
    EXPECT_LT(proving, 5);
}

TEST(Offers, AHeldNumberIsAvoidedAndAFloodOnlyRecyclesTheRecords)
{
    ClientTable table(16, 16);
    Offers offers(key, 64);
    const Endpoint asker{hostA, 4000};
    const int16_t first = offers.Offer(asker, table);
    table.Hold({hostB, 1}, first, 0);
    const int16_t second = offers.Offer(asker, table);
    EXPECT_NE(second, first);
    EXPECT_TRUE(offers.Proves(asker, second));
    EXPECT_TRUE(offers.Asked(asker));

    for (uint16_t port = 1; port <= 10000; ++port)
    {
        offers.Offer({hostB, port}, table);
    }
    // Its record is most likely gone, but its offer still proves it.
    EXPECT_TRUE(offers.Proves(asker, second));
    EXPECT_TRUE(offers.Forget({hostB, 10000}));
    EXPECT_FALSE(offers.Asked({hostB, 10000}));
}

TEST(ClientTable, OneAddressHoldsAtMostItsCapAndTwoHoldersOfANumberAreTwoClients)
{
    ClientTable table(8, 3);
    for (uint16_t port = 1; port <= 3; ++port)
    {
        ASSERT_EQ(table.RoomFor({hostA, port}), ClientTable::Room::Free);
        table.Hold({hostA, port}, 7, 0);
    }
    EXPECT_EQ(table.RoomFor({hostA, 4}), ClientTable::Room::AtCap);
    EXPECT_EQ(table.RoomFor({hostB, 4}), ClientTable::Room::Free);
    EXPECT_EQ(table.Size(), 3);
    EXPECT_EQ(table.Release({hostA, 2}), 7);
    EXPECT_TRUE(table.NumberHeld(7));
    EXPECT_EQ(table.Find({hostA, 1}), 7);
    EXPECT_EQ(table.Find({hostA, 2}), -1);
    EXPECT_EQ(table.RoomFor({hostA, 4}), ClientTable::Room::Free);
    table.Release({hostA, 1});
    table.Release({hostA, 3});
    EXPECT_FALSE(table.NumberHeld(7));
    EXPECT_EQ(table.Addresses(), 0);
}

struct Exchange
{
    LinkRules& server;
    uint64_t nowMs = 0;

    ServerOutcome Send(int16_t kind, int16_t sender, const Endpoint& from)
    {
        const LinkDatagram datagram = MakeLinkDatagram(kind, linkToServer, sender);
        return server.Handle(reinterpret_cast<const unsigned char*>(&datagram), sizeof(datagram),
                             from, nowMs);
    }
    int16_t Connect(const Endpoint& from)
    {
        const ServerOutcome outcome = Send(CONNECT_REQUEST, linkNoNumber, from);
        EXPECT_TRUE(outcome.answer);
        return ReadWireInt16(reinterpret_cast<const unsigned char*>(&outcome.reply) +
                             linkRecipientOffset);
    }
};

TEST(LinkRules, ANewcomerIsServedWhileForgedSourcesRefreshTheirConnects)
{
    ServerLimits limits;
    limits.pendingOffers = 256;
    LinkRules server(limits, key);
    Exchange link{server};
    const Endpoint newcomer{hostA, 5000};
    int16_t number = -1;
    for (int round = 0; round < 10; ++round)
    {
        // 70,000 sources, each asking again every second.
        for (uint32_t source = 0; source < 70000; ++source)
        {
            link.Send(CONNECT_REQUEST, linkNoNumber, {0x0a000000 + source, uint16_t(source)});
        }
        if (round == 3)
        {
            number = link.Connect(newcomer);
            EXPECT_NE(number, -1);
        }
        // Its ping comes 5 s later, when the flood has long recycled its record.
        if (round == 8)
        {
            EXPECT_EQ(link.Send(PING, number, newcomer).event, ServerEvent::ConnectedBack);
        }
        link.nowMs += 1000;
        EXPECT_EQ(server.Clients(), round < 8 ? 0 : 1);
    }
    EXPECT_EQ(server.counters.connectsBack, 1u);
    EXPECT_EQ(link.Send(PING, 0, newcomer).event, ServerEvent::Echoed);
}

TEST(LinkRules, AnOfferIsHeldOnlyOnceAPingBringsItBack)
{
    ServerLimits limits;
    LinkRules server(limits, key);
    Exchange link{server};
    const Endpoint client{hostA, 5000};
    const int16_t number = link.Connect(client);
    EXPECT_EQ(server.Clients(), 0);
    // A wrong number is a stranger's ping, and leaves the offer open.
    EXPECT_EQ(link.Send(PING, int16_t(number + 1), client).event, ServerEvent::EchoedUnknown);
    EXPECT_EQ(server.Clients(), 0);
    const ServerOutcome taken = link.Send(PING, number, client);
    EXPECT_EQ(taken.event, ServerEvent::OfferTaken);
    EXPECT_EQ(taken.number, number);
    EXPECT_EQ(server.Clients(), 1);
    EXPECT_EQ(link.Connect(client), number);
    EXPECT_EQ(link.Send(DISCONNECT, number, client).event, ServerEvent::Disconnected);
    EXPECT_EQ(server.Clients(), 0);
    EXPECT_EQ(server.counters.offersTaken, 1u);
    EXPECT_EQ(server.counters.connects, 1u);
    EXPECT_EQ(server.counters.repeatedConnects, 1u);

    // One that leaves before its first ping gives its offer back, and only with its number.
    const Endpoint leaving{hostB, 6000};
    const int16_t offer = link.Connect(leaving);
    EXPECT_EQ(link.Send(DISCONNECT, int16_t(offer + 1), leaving).event, ServerEvent::UnknownSender);
    const ServerOutcome left = link.Send(DISCONNECT, offer, leaving);
    EXPECT_EQ(left.event, ServerEvent::Disconnected);
    EXPECT_EQ(left.number, offer);
    EXPECT_EQ(link.Send(DISCONNECT, offer, leaving).event, ServerEvent::UnknownSender);
    EXPECT_EQ(server.counters.disconnects, 2u);
    EXPECT_EQ(server.Clients(), 0);
}

TEST(LinkRules, ARestartWithTheSameKeyTakesThePingingClientsBack)
{
    ServerLimits limits;
    limits.maxPerAddress = 64;
    std::vector<std::pair<Endpoint, int16_t>> clients;
    {
        LinkRules before(limits, key);
        Exchange link{before};
        for (uint16_t port = 1; port <= 50; ++port)
        {
            const Endpoint client{hostA, port};
            clients.emplace_back(client, link.Connect(client));
            link.Send(PING, clients.back().second, client);
        }
        ASSERT_EQ(before.Clients(), 50);
    }
    for (const SipKey& after : {key, otherKey})
    {
        LinkRules restarted(limits, after);
        Exchange link{restarted, 1000000};
        for (const auto& [client, number] : clients)
        {
            EXPECT_EQ(link.Send(PING, number, client).event == ServerEvent::ConnectedBack,
                      after.k0 == key.k0);
        }
        EXPECT_EQ(restarted.Clients(), after.k0 == key.k0 ? 50 : 0);
    }
}

TEST(LinkRules, ABlindSenderNeedsThousandsOfPingsForANumber)
{
    ServerLimits limits;
    limits.maxPerAddress = 1000;
    LinkRules server(limits, key);
    Exchange link{server};
    // Each forged endpoint sweeps the numbers until one holds.
    uint64_t pings = 0;
    const int endpoints = 40;
    for (uint16_t port = 1; port <= endpoints; ++port)
    {
        for (int number = 0; number < 65536; ++number)
        {
            ++pings;
            if (link.Send(PING, int16_t(number), {hostB, port}).event == ServerEvent::ConnectedBack)
            {
                break;
            }
        }
    }
    EXPECT_EQ(server.Clients(), endpoints);
    EXPECT_GT(pings / endpoints, 5000u);
}

TEST(LinkRules, ManyPortsAndAddressesKeepItsStateBounded)
{
    ServerLimits limits;
    limits.maxClients = 64;
    LinkRules server(limits, key);
    Exchange link{server};
    for (uint32_t i = 0; i < 200000; ++i)
    {
        const Endpoint from{0x0000000a + (i % 50000) * 256, uint16_t(i)};
        const int16_t number = link.Connect(from);
        link.Send(PING, number, from);
        link.nowMs = i / 1000;
    }
    EXPECT_EQ(server.Clients(), 64);
    EXPECT_EQ(server.counters.refused, 200000u - 64);
}
} // namespace
