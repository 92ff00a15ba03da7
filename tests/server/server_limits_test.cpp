// The server's core on its own clock: the rate buckets, the offers and the numbers they become,
// what a flood of forged sources can take, and a restart with the same key.
#include "AddressLimits.h"
#include "ClientTable.h"
#include "Endpoint.h"
#include "LinkRules.h"
#include "Offers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <set>
#include <vector>

namespace
{
constexpr uint32_t hostA = 0x0100007f; // 127.0.0.1 as the socket gives it
constexpr uint32_t hostB = 0x0200007f;
const SipKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
const SipKey otherKey{1, 2};

enum class Kind
{
    First,
    Connect,
    Echo,
};

// How many takes of one kind succeed in a row at `nowMs`.
int Takes(AddressLimits& limits, uint32_t address, uint64_t nowMs, Kind kind)
{
    int taken = 0;
    const auto take = [&]
    {
        switch (kind)
        {
        case Kind::First:
            return limits.TakeFirst(address, nowMs);
        case Kind::Connect:
            return limits.TakeConnect(address, nowMs);
        case Kind::Echo:
            break;
        }
        return limits.TakeEcho(address, nowMs);
    };
    while (taken < 1000 && take())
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

TEST(Endpoint, TheLocalAddressesAreThoseThatGetifaddrsLists)
{
    // Read the other way, through netlink, which the test may use.
    std::vector<uint32_t> listed;
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(getifaddrs(&interfaces), 0);
    for (const ifaddrs* each = interfaces; each != nullptr; each = each->ifa_next)
    {
        if (each->ifa_addr != nullptr && each->ifa_addr->sa_family == AF_INET)
        {
            listed.push_back(reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr.s_addr);
        }
    }
    freeifaddrs(interfaces);
    std::vector<uint32_t> local = LocalAddresses();
    std::sort(listed.begin(), listed.end());
    std::sort(local.begin(), local.end());
    EXPECT_EQ(local, listed);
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
        for (const Kind kind : {Kind::First, Kind::Connect, Kind::Echo})
        {
            // The other kinds have rates of their own, which this one does not draw on.
            AddressLimits limits(kind == Kind::First ? c.rate : 7,
                                 kind == Kind::Connect ? c.rate : 7,
                                 kind == Kind::Echo ? c.rate : 7, 16, key);
            const uint64_t start = 1000000;
            EXPECT_EQ(Takes(limits, hostA, start, kind), c.first) << c.rate;
            EXPECT_EQ(Takes(limits, hostA, start + c.laterMs, kind), c.later)
                << c.rate << " after " << c.laterMs << " ms";
        }
    }
}

TEST(AddressLimits, EachKindHasItsOwnBucketAndManyAddressesShareAFixedNumber)
{
    AddressLimits limits(4, 2, 3, 1000, key);
    EXPECT_EQ(limits.Buckets(), 1024u);
    EXPECT_EQ(Takes(limits, hostA, 0, Kind::First), 4);
    EXPECT_EQ(Takes(limits, hostA, 0, Kind::Connect), 2);
    EXPECT_EQ(Takes(limits, hostA, 0, Kind::Echo), 3);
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
    EXPECT_EQ(Takes(limits, hostB, 10 + AddressLimits::refillMs, Kind::Connect), 2);
}

TEST(Offers, AnEndpointHasOneNumberThatProvesOnlyItUnderItsKey)
{
    const Offers offers(key);
    const Offers restarted(key);
    const Offers otherServer(otherKey);
    const Endpoint asker{hostA, 4000};
    const int16_t number = offers.NumberOf(asker);
    EXPECT_NE(number, -1);
    EXPECT_TRUE(offers.Proves(asker, number));
    EXPECT_TRUE(restarted.Proves(asker, number));
    EXPECT_FALSE(otherServer.Proves(asker, number));
    EXPECT_FALSE(offers.Proves(asker, -1));
    // One number, not a few: its neighbours prove nothing.
    for (const int near : {-2, -1, 1, 2})
    {
        EXPECT_FALSE(offers.Proves(asker, int16_t(number + near))) << near;
    }
    // Other endpoints' numbers tell nothing of its: few of them prove it.
    int proving = 0;
    for (uint16_t port = 1; port <= 10000; ++port)
    {
        proving += offers.Proves(asker, offers.NumberOf({hostB, port})) ? 1 : 0;
    }
    EXPECT_LT(proving, 5);
}

TEST(Offers, AnEndpointKeepsTheFirstOfTheFourNumbersThatServersBeforeOffered)
{
    // Those servers hashed the address, the port and a 0, and offered the first 16 bits of it
    // that no one held: usually those.
    const Offers offers(key);
    for (uint16_t port = 1; port <= 100; ++port)
    {
        const Endpoint endpoint{hostA, port};
        unsigned char input[7] = {};
        std::memcpy(input, &endpoint.address, 4);
        std::memcpy(input + 4, &endpoint.port, 2);
        const auto before = int16_t(uint16_t(SipHash24(key, input, sizeof(input))));
        if (before != -1)
        {
            EXPECT_EQ(offers.NumberOf(endpoint), before) << port;
        }
    }
}

TEST(ClientTable, OffersAndHoldersCountTowardBothCapsAndTwoHoldersOfANumberAreTwoClients)
{
    ClientTable table(4, 3);
    table.Offer({hostA, 1}, 7, 0);
    table.Hold({hostA, 2}, 7, 0);
    table.Offer({hostA, 3}, 8, 0);
    EXPECT_EQ(table.RoomFor({hostA, 4}), ClientTable::Room::AtCap);
    EXPECT_EQ(table.RoomFor({hostB, 4}), ClientTable::Room::Free);
    EXPECT_EQ(table.Size(), 1);
    EXPECT_EQ(table.Offered(), 2);
    table.Offer({hostB, 1}, 7, 0);
    EXPECT_EQ(table.RoomFor({hostB, 2}), ClientTable::Room::TableFull);
    // An offer taken is a holder, in the same place.
    ClientTable::Client* offered = table.Find({hostA, 1});
    ASSERT_NE(offered, nullptr);
    table.Take(*offered, 10);
    EXPECT_TRUE(table.Find({hostA, 1})->held);
    EXPECT_EQ(table.Find({hostA, 2})->number, 7);
    EXPECT_EQ(table.Size(), 2);
    EXPECT_EQ(table.Offered(), 2);
    table.Release({hostA, 2});
    EXPECT_EQ(table.Find({hostA, 2}), nullptr);
    EXPECT_EQ(table.Find({hostA, 1})->number, 7);
    EXPECT_EQ(table.RoomFor({hostA, 4}), ClientTable::Room::Free);
    EXPECT_EQ(table.Addresses(), 2);
}

TEST(ClientTable, OffersGoInTheOrderTheyWereMadeAndOnlyThey)
{
    ClientTable table(8, 8);
    table.Offer({hostA, 1}, 1, 100);
    table.Hold({hostA, 2}, 2, 150);
    table.Offer({hostA, 3}, 3, 200);
    table.Offer({hostA, 4}, 4, 300);
    // Taken, an offer leaves the order; its place is then a holder's.
    table.Take(*table.Find({hostA, 3}), 400);
    // Offers older than the time-out go, the rest stay.
    table.ExpireOffers(1200, 1000);
    EXPECT_EQ(table.Find({hostA, 1}), nullptr);
    EXPECT_NE(table.Find({hostA, 4}), nullptr);
    EXPECT_TRUE(table.DropOldestOffer());
    EXPECT_EQ(table.Find({hostA, 4}), nullptr);
    EXPECT_FALSE(table.DropOldestOffer());
    EXPECT_EQ(table.Size(), 2);
    EXPECT_EQ(table.Offered(), 0);
    // Expire tells of the holders it frees, not of offers.
    table.Offer({hostB, 1}, 5, 1500);
    std::vector<int16_t> expired;
    table.Expire(2401, 1000,
                 [&](int16_t number, const Endpoint&, uint64_t silentMs)
                 {
                     expired.push_back(number);
                     EXPECT_GT(silentMs, 1000u);
                 });
    EXPECT_EQ(expired, (std::vector<int16_t>{2, 3}));
    EXPECT_NE(table.Find({hostB, 1}), nullptr);
    table.Expire(2501, 1000, [&](int16_t, const Endpoint&, uint64_t) { FAIL(); });
    EXPECT_EQ(table.Offered(), 0);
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
    // The number the answer carries; -1 for a refusal or no answer.
    int16_t Connect(const Endpoint& from)
    {
        const ServerOutcome outcome = Send(CONNECT_REQUEST, linkNoNumber, from);
        if (!outcome.answer)
        {
            return -1;
        }
        return ReadWireInt16(reinterpret_cast<const unsigned char*>(&outcome.reply) +
                             linkRecipientOffset);
    }
    // Time passes as the loop sees it: the sweep once a second.
    void Wait(uint64_t ms)
    {
        for (uint64_t until = nowMs + ms; nowMs < until;)
        {
            nowMs = std::min(until, nowMs + 1000);
            server.Expire(nowMs, [](int16_t, const Endpoint&, uint64_t) {});
        }
    }
};

TEST(LinkRules, ACrowdBehindOneAddressGetsItsCapInNumbersAndTheRestMinusOne)
{
    struct Case
    {
        int crowd;
        int maxPerAddress;
        int numbers;
        int refused;
    };
    // With the defaults; a crowd past what one address is answered a second, whose rest hear
    // nothing; one within the cap.
    const Case cases[] = {{40, 16, 16, 24}, {100, 16, 16, 48}, {10, 16, 10, 0}, {40, 2, 2, 6}};
    for (const Case& c : cases)
    {
        ServerLimits limits;
        limits.maxPerAddress = c.maxPerAddress;
        LinkRules server(limits, key);
        Exchange link{server};
        std::vector<std::pair<Endpoint, int16_t>> answered;
        for (int i = 0; i < c.crowd; ++i)
        {
            const Endpoint client{hostA, uint16_t(40000 + i)};
            const int16_t number = link.Connect(client);
            if (number != -1)
            {
                answered.emplace_back(client, number);
            }
        }
        EXPECT_EQ(int(answered.size()), c.numbers) << c.crowd;
        EXPECT_EQ(server.counters.refusedAtCap, uint64_t(c.refused)) << c.crowd;
        EXPECT_EQ(server.counters.firstsLimited, uint64_t(c.crowd - c.numbers - c.refused))
            << c.crowd;
        // Each that got a number is held from its first ping and echoed on every ping after.
        for (int ping = 0; ping < 4; ++ping)
        {
            link.Wait(5016);
            for (const auto& [client, number] : answered)
            {
                const ServerOutcome outcome = link.Send(PING, number, client);
                EXPECT_EQ(outcome.event, ping == 0 ? ServerEvent::OfferTaken : ServerEvent::Echoed);
                EXPECT_TRUE(outcome.answer);
            }
        }
        EXPECT_EQ(server.Clients(), c.numbers);
        EXPECT_EQ(server.counters.offersTaken, uint64_t(c.numbers));
    }
}

TEST(LinkRules, OpenOffersCountTowardTheTableAndLapseAfterTheTimeOut)
{
    ServerLimits limits;
    limits.maxClients = 30;
    LinkRules server(limits, key);
    Exchange link{server};
    std::vector<std::pair<Endpoint, int16_t>> clients;
    for (uint32_t i = 0; i < 30; ++i)
    {
        const Endpoint client{0x0a000000u + (i << 8), 5000};
        clients.emplace_back(client, link.Connect(client));
        EXPECT_NE(clients.back().second, -1);
    }
    EXPECT_EQ(server.OpenOffers(), 30);
    for (const auto& [client, number] : clients)
    {
        link.Send(PING, number, client);
    }
    // Every place held: a -1.
    EXPECT_EQ(link.Connect({hostB, 1}), -1);
    EXPECT_EQ(server.counters.refused, 1u);
    for (const auto& [client, number] : clients)
    {
        link.Send(DISCONNECT, number, client);
    }
    // Offers not taken lapse with the time-out, and their places come back.
    for (uint16_t port = 1; port <= 30; ++port)
    {
        link.Connect({hostB, port});
        link.Wait(100);
    }
    link.Wait(limits.timeoutMs - 3000);
    EXPECT_GT(server.OpenOffers(), 0);
    link.Wait(4000);
    EXPECT_EQ(server.OpenOffers(), 0);
    EXPECT_EQ(server.Clients(), 0);
}

TEST(LinkRules, FreshClientsAreNeverCountedBackAndReturningOnesAre)
{
    ServerLimits limits;
    LinkRules server(limits, key);
    Exchange link{server};
    std::vector<std::pair<Endpoint, int16_t>> clients;
    for (uint32_t i = 0; i < 1000; ++i)
    {
        const Endpoint client{0x0a000000u + (i << 8), uint16_t(50000 + i)};
        clients.emplace_back(client, link.Connect(client));
    }
    link.Wait(5000);
    for (const auto& [client, number] : clients)
    {
        EXPECT_EQ(link.Send(PING, number, client).event, ServerEvent::OfferTaken);
    }
    EXPECT_EQ(server.counters.offersTaken, 1000u);
    EXPECT_EQ(server.counters.connectsBack, 0u);
    // Silent past the time-out, one comes back with its next ping.
    link.Wait(limits.timeoutMs + 1000);
    EXPECT_EQ(server.Clients(), 0);
    EXPECT_EQ(link.Send(PING, clients[0].second, clients[0].first).event,
              ServerEvent::ConnectedBack);
    EXPECT_EQ(server.counters.connectsBack, 1u);
}

TEST(LinkRules, TwoLostPingsAndALateThirdKeepAClientAndThreeLostDoNot)
{
    struct Case
    {
        int lost;
        uint64_t frameMs;
        uint64_t lateMs;
        bool kept;
    };
    const Case cases[] = {
        {2, 16, 50, true}, {2, 100, 50, true}, {2, 16, 500, true},
        {2, 0, 0, true},   {3, 16, 0, false},  {3, 16, 50, false},
    };
    for (const Case& c : cases)
    {
        ServerLimits limits;
        LinkRules server(limits, key);
        Exchange link{server, 12345};
        const Endpoint client{hostA, 5000};
        const int16_t number = link.Connect(client);
        link.Wait(5000 + c.frameMs);
        ASSERT_EQ(link.Send(PING, number, client).event, ServerEvent::OfferTaken);
        // The lost pings, then one late by `lateMs`.
        link.Wait((c.lost + 1) * (5000 + c.frameMs) + c.lateMs);
        const ServerEvent event = link.Send(PING, number, client).event;
        EXPECT_EQ(event == ServerEvent::Echoed, c.kept) << c.lost << " lost, " << c.lateMs;
        EXPECT_EQ(server.counters.timeouts, c.kept ? 0u : 1u) << c.lost << " lost, " << c.lateMs;
    }
}

TEST(LinkRules, AHoldersPingIsEchoedOnlyWithItsNumberAndAtAClientsRate)
{
    ServerLimits limits;
    LinkRules server(limits, key);
    Exchange link{server};
    const Endpoint client{hostA, 5000};
    const int16_t number = link.Connect(client);
    link.Wait(5000);
    EXPECT_EQ(link.Send(PING, number, client).event, ServerEvent::OfferTaken);
    // Forged from its endpoint with any other number: no echo, and no sign of life.
    for (const int other : {1, 2, 1000, -2})
    {
        const ServerOutcome forged = link.Send(PING, int16_t(number + other), client);
        EXPECT_EQ(forged.event, ServerEvent::WrongNumber);
        EXPECT_FALSE(forged.answer);
    }
    // Its own number: a burst of three at once, then one per ping interval.
    int echoed = 0;
    for (int ping = 0; ping < 10; ++ping)
    {
        echoed += link.Send(PING, number, client).answer ? 1 : 0;
    }
    EXPECT_EQ(echoed, int(LinkRules::echoBurst) - 1);
    EXPECT_EQ(link.Send(PING, number, client).event, ServerEvent::ClientEchoLimited);
    link.nowMs += limits.pingIntervalMs - 1;
    EXPECT_FALSE(link.Send(PING, number, client).answer);
    link.nowMs += 1;
    EXPECT_TRUE(link.Send(PING, number, client).answer);
    EXPECT_FALSE(link.Send(PING, number, client).answer);
    // Over a minute of pings every 100 ms, twelve and the burst.
    echoed = 0;
    for (int ping = 0; ping < 600; ++ping)
    {
        link.nowMs += 100;
        echoed += link.Send(PING, number, client).answer ? 1 : 0;
    }
    EXPECT_EQ(echoed, 12);
    // A ping that is not echoed still shows that the client is there; a wrong number does not.
    for (int second = 0; second < 30; ++second)
    {
        link.Wait(1000);
        link.Send(PING, int16_t(number + 1), client);
    }
    EXPECT_EQ(server.Clients(), 0);
    EXPECT_EQ(server.counters.timeouts, 1u);
}

TEST(LinkRules, ADisconnectFreesANumberOnlyWhenItCarriesIt)
{
    ServerLimits limits;
    LinkRules server(limits, key);
    Exchange link{server};
    const Endpoint holder{hostA, 5000};
    const Endpoint asker{hostB, 6000};
    const int16_t held = link.Connect(holder);
    const int16_t offered = link.Connect(asker);
    link.Send(PING, held, holder);
    for (const auto& [endpoint, number] : {std::pair{holder, held}, std::pair{asker, offered}})
    {
        for (const int other : {1, -1, 77})
        {
            EXPECT_EQ(link.Send(DISCONNECT, int16_t(number + other), endpoint).event,
                      ServerEvent::WrongNumber);
        }
        EXPECT_EQ(server.Clients() + server.OpenOffers(), endpoint == holder ? 2 : 1);
        const ServerOutcome left = link.Send(DISCONNECT, number, endpoint);
        EXPECT_EQ(left.event, ServerEvent::Disconnected);
        EXPECT_EQ(left.number, number);
        EXPECT_EQ(link.Send(DISCONNECT, number, endpoint).event, ServerEvent::UnknownSender);
    }
    EXPECT_EQ(server.Clients() + server.OpenOffers(), 0);
    EXPECT_EQ(server.counters.disconnects, 2u);
    EXPECT_EQ(server.counters.wrongNumbers, 6u);
}

TEST(LinkRules, NothingIsAnsweredToTheServersOwnEndpoint)
{
    const uint16_t port = 7531;
    const uint32_t other = 0x0501a8c0; // 192.168.1.5
    struct Case
    {
        uint32_t bound;
        Endpoint from;
        bool itself;
    };
    const Case cases[] = {
        {hostA, {hostA, port}, true},   {hostA, {hostB, port}, false},
        {hostA, {hostA, 7532}, false},  {0, {hostA, port}, true},
        {0, {hostB, port}, true},       {0, {other, port}, true},
        {0, {0x0101a8c0, port}, false}, {0, {other, 7532}, false},
    };
    for (const Case& c : cases)
    {
        ServerLimits limits;
        LinkRules server(limits, key);
        server.ServeAt({c.bound, port}, {other});
        Exchange link{server};
        const Offers offers(key);
        const ServerEvent events[] = {
            link.Send(CONNECT_REQUEST, linkNoNumber, c.from).event,
            link.Send(PING, offers.NumberOf(c.from), c.from).event,
            link.Send(DISCONNECT, 3, c.from).event,
        };
        for (const ServerEvent event : events)
        {
            EXPECT_EQ(event == ServerEvent::FromItself, c.itself) << FormatEndpoint(c.from);
        }
    }
}

TEST(LinkRules, AnEchoLoopBetweenTwoServersDiesOutByItself)
{
    // Two servers, each made to hold the other's endpoint by a proof, and forged pings between
    // them: every echo of one is a ping to the other.
    ServerLimits limits;
    LinkRules first(limits, key);
    LinkRules second(limits, otherKey);
    const Endpoint firstAt{hostA, 7531};
    const Endpoint secondAt{hostB, 7531};
    first.ServeAt(firstAt, {});
    second.ServeAt(secondAt, {});
    Exchange toFirst{first, 1000};
    Exchange toSecond{second, 1000};
    const int16_t heldByFirst = Offers(key).NumberOf(secondAt);
    const int16_t heldBySecond = Offers(otherKey).NumberOf(firstAt);
    ASSERT_EQ(toFirst.Send(PING, heldByFirst, secondAt).event, ServerEvent::ConnectedBack);
    ASSERT_EQ(toSecond.Send(PING, heldBySecond, firstAt).event, ServerEvent::ConnectedBack);
    for (const bool known : {true, false})
    {
        // 1,000 forged pings in flight, each bounced until a server does not answer it.
        uint64_t bounces = 0;
        for (int forged = 0; forged < 1000; ++forged)
        {
            LinkDatagram datagram = MakeLinkDatagram(PING, linkToServer, known ? heldByFirst : 5);
            bool atFirst = true;
            for (;;)
            {
                LinkRules& at = atFirst ? first : second;
                const ServerOutcome outcome =
                    at.Handle(reinterpret_cast<const unsigned char*>(&datagram), sizeof(datagram),
                              atFirst ? secondAt : firstAt, 1000);
                if (!outcome.answer)
                {
                    break;
                }
                datagram = outcome.reply;
                atFirst = !atFirst;
                ++bounces;
                ASSERT_LT(bounces, 100u);
            }
        }
        EXPECT_LE(bounces, 2 * (LinkRules::echoBurst + limits.unknownEchoRate)) << known;
    }
}

TEST(LinkRules, RepliesToOneAddressAreBoundedPerSecond)
{
    // Forged requests and pings from a victim's ports, at line rate for ten seconds.
    ServerLimits limits;
    LinkRules server(limits, key);
    Exchange link{server};
    const Endpoint client{hostA, 5000};
    const int16_t number = link.Connect(client);
    link.Wait(5000);
    link.Send(PING, number, client);
    uint64_t replies = 0;
    uint32_t port = 1;
    for (int second = 0; second < 10; ++second)
    {
        for (int datagram = 0; datagram < 20000; ++datagram, ++port)
        {
            const Endpoint forged{hostA, uint16_t(port)};
            replies += link.Send(CONNECT_REQUEST, linkNoNumber, forged).answer ? 1 : 0;
            replies += link.Send(PING, int16_t(port), forged).answer ? 1 : 0;
            replies += link.Send(PING, number, client).answer ? 1 : 0;
        }
        link.Wait(1000);
    }
    const uint64_t perSecond = LinkRules::firstAnswersPerCap * uint64_t(limits.maxPerAddress) +
                               limits.connectRate + limits.unknownEchoRate + LinkRules::echoBurst;
    EXPECT_LE(replies, 10 * perSecond);
    // Its client is still there, and the forged requests took only its address's room.
    EXPECT_EQ(server.Clients(), 1);
    EXPECT_NE(link.Connect({hostB, 1}), -1);
}

TEST(LinkRules, ANewcomerIsServedWhileForgedSourcesFillTheTableWithOffers)
{
    ServerLimits limits;
    LinkRules server(limits, key);
    Exchange link{server};
    const Endpoint before{0x0500000au, 4000};
    const int16_t beforeNumber = link.Connect(before);
    const Endpoint newcomer{hostA, 5000};
    int16_t number = -1;
    for (int round = 0; round < 10; ++round)
    {
        // 70,000 sources, each asking again every second.
        for (uint32_t source = 0; source < 70000; ++source)
        {
            link.Send(CONNECT_REQUEST, linkNoNumber, {0x0a000000 + (source << 8), 40000});
        }
        EXPECT_EQ(server.Clients() + server.OpenOffers(), limits.maxClients);
        if (round == 3)
        {
            number = link.Connect(newcomer);
            EXPECT_NE(number, -1);
        }
        // An offer made before the flood is taken as it comes; the newcomer's ping takes the
        // place of the oldest offer.
        if (round == 5)
        {
            EXPECT_EQ(link.Send(PING, beforeNumber, before).event, ServerEvent::OfferTaken);
        }
        if (round == 8)
        {
            EXPECT_EQ(link.Send(PING, number, newcomer).event, ServerEvent::ConnectedBack);
        }
        link.Wait(1000);
        EXPECT_EQ(server.Clients(), round < 5 ? 0 : round < 8 ? 1 : 2);
    }
    EXPECT_GT(server.counters.offersWithoutRoom, 0u);
    link.Wait(5000);
    EXPECT_EQ(link.Send(PING, number, newcomer).event, ServerEvent::Echoed);
}

TEST(LinkRules, ARestartWithTheSameKeyTakesThePingingClientsBack)
{
    ServerLimits limits;
    std::vector<std::pair<Endpoint, int16_t>> clients;
    {
        LinkRules before(limits, key);
        Exchange link{before};
        for (uint16_t port = 1; port <= 50; ++port)
        {
            const Endpoint client{0x0a000000u + uint32_t(port % 5 << 8), port};
            clients.emplace_back(client, link.Connect(client));
            link.Send(PING, clients.back().second, client);
        }
        ASSERT_EQ(before.Clients(), 50);
    }
    for (const SipKey& after : {key, otherKey})
    {
        LinkRules restarted(limits, after);
        Exchange link{restarted, 1000000};
        // They ping as they do, spread over their 5 s.
        for (const auto& [client, number] : clients)
        {
            link.nowMs += 100;
            EXPECT_EQ(link.Send(PING, number, client).event == ServerEvent::ConnectedBack,
                      after.k0 == key.k0);
        }
        EXPECT_EQ(restarted.Clients(), after.k0 == key.k0 ? 50 : 0);
    }
    // Behind one address, 16 that ping at the same moment: five a ping interval, the rest on
    // their next pings.
    LinkRules restarted(limits, key);
    Exchange link{restarted, 1000000};
    for (int round = 0; round < 4; ++round)
    {
        for (uint16_t port = 1; port <= 16; ++port)
        {
            const Endpoint client{hostA, port};
            link.Send(PING, Offers(key).NumberOf(client), client);
        }
        link.Wait(5000);
    }
    EXPECT_EQ(restarted.Clients(), 16);
}

TEST(LinkRules, ABlindSenderNeedsTensOfThousandsOfPingsAndTimeForANumber)
{
    ServerLimits limits;
    limits.maxPerAddress = 1000;
    LinkRules server(limits, key);
    Exchange link{server};
    // Within one second, a sweep of every number from one address holds nothing: its proofs draw
    // on the address's rate.
    for (int number = 0; number < 65536; ++number)
    {
        link.Send(PING, int16_t(number), {hostB, 1});
    }
    EXPECT_EQ(server.Clients(), 0);
    EXPECT_EQ(server.counters.unknownEchoes, limits.unknownEchoRate);
    // Sweeping as fast as the rate lets it, each forged endpoint needs half the numbers.
    uint64_t pings = 0;
    const int endpoints = 40;
    for (uint16_t port = 1; port <= endpoints; ++port)
    {
        for (int number = 0; number < 65536; ++number)
        {
            ++pings;
            link.nowMs += 1000 / limits.unknownEchoRate;
            if (link.Send(PING, int16_t(number), {hostB, port}).event == ServerEvent::ConnectedBack)
            {
                break;
            }
        }
    }
    EXPECT_EQ(server.Clients(), endpoints);
    EXPECT_GT(pings / endpoints, 20000u);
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
    // A thousand requests a millisecond: some addresses' answers are over their rate.
    EXPECT_EQ(server.counters.refused + server.counters.firstsLimited, 200000u - 64);
}
} // namespace
