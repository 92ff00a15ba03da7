// The server's limits on what one IP address can take, on its own clock: the token buckets, the
// cap of numbers per address, and the bounds on what the server keeps per address.
#include "AddressLimits.h"
#include "ClientTable.h"
#include "LinkServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The address bytes 7f 00 00 01 lie in memory in network order, so a little-endian machine reads
// the last one as the highest: 0x0100007f. By the same rule hostB is 127.0.0.2.
constexpr uint32_t hostA = 0x0100007f; // 127.0.0.1 as the socket gives it
constexpr uint32_t hostB = 0x0200007f;

// How many takes succeed in a row at `nowMs`.
int Takes(AddressLimits& limits, uint32_t address, uint64_t nowMs, bool connect)
{
    // Stops at the first refusal, which is not counted. The limit of 1000 ends the loop if nothing
    // is ever refused.
    int taken = 0;
    while (taken < 1000 &&
           (connect ? limits.TakeConnect(address, nowMs) : limits.TakeEcho(address, nowMs)))
    {
        ++taken;
    }
    return taken;
}

// At rate 4 a token comes back every 250 ms, so 249 ms later there is none and 250 ms later there
// is one. After 5000 ms twenty would have come back, but the bucket holds four. A rate of 0 lets
// nothing through, however long the wait.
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
            // The other kind gets a rate of 7, a count that no case expects, so drawing from the
            // wrong bucket would show.
            AddressLimits limits(connect ? c.rate : 7, connect ? 7 : c.rate, 16);
            const uint64_t start = 1000000;
            EXPECT_EQ(Takes(limits, hostA, start, connect), c.first) << c.rate;
            EXPECT_EQ(Takes(limits, hostA, start + c.laterMs, connect), c.later)
                << c.rate << " after " << c.laterMs << " ms";
        }
    }
}

TEST(AddressLimits, EachAddressAndEachKindHasItsOwnBucket)
{
    AddressLimits limits(2, 3, 16);
    // All three calls use the same moment, so no refill can hide a shared bucket.
    EXPECT_EQ(Takes(limits, hostA, 0, true), 2);
    EXPECT_EQ(Takes(limits, hostA, 0, false), 3);
    EXPECT_EQ(Takes(limits, hostB, 0, true), 2);
}

TEST(AddressLimits, AddressesBeyondTheCapacityShareOneBucketAndQuietOnesAreForgotten)
{
    AddressLimits limits(1, 1, 100);
    // The first 100 addresses get buckets of their own. The 101st takes the only connect token of
    // the shared bucket, and all later ones are refused.
    for (uint32_t address = 1; address <= 100000; ++address)
    {
        limits.TakeConnect(address, 0);
    }
    EXPECT_EQ(limits.Tracked(), 100u);
    // The 101st address and every one after it drew from the one shared bucket.
    EXPECT_FALSE(limits.TakeConnect(200000, 0));
    // The shared bucket keeps connects and echoes apart: its echo token is still there, and the
    // next untracked address finds it gone.
    EXPECT_TRUE(limits.TakeEcho(200000, 0));
    EXPECT_FALSE(limits.TakeEcho(300000, 0));

    // One millisecond before refillMs nothing is forgotten; at refillMs itself everything is. Then
    // there is room for 200000 to get a bucket of its own.
    limits.Forget(AddressLimits::refillMs - 1);
    EXPECT_EQ(limits.Tracked(), 100u);
    limits.Forget(AddressLimits::refillMs);
    EXPECT_EQ(limits.Tracked(), 0u);
    EXPECT_TRUE(limits.TakeConnect(200000, AddressLimits::refillMs));
}

// Five ports of one address ask for numbers with a cap of three, so the last two get -1 although
// the table has room, as hostB shows. Releasing port 2 frees number 1, which the next port of the
// same address then receives.
TEST(ClientTable, OneAddressHoldsAtMostItsCapWhateverItsPorts)
{
    ClientTable table(8, 3);
    ClientTable::Assigned assigned{};
    std::vector<int> numbers;
    for (uint16_t port = 1; port <= 5; ++port)
    {
        numbers.push_back(table.Assign({hostA, port}, 0, assigned));
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, -1, -1}));
    EXPECT_EQ(assigned, ClientTable::Assigned::AtCap);
    EXPECT_EQ(table.Assign({hostB, 1}, 0, assigned), 3);
    EXPECT_EQ(table.Release({hostA, 2}), 1);
    EXPECT_EQ(table.Assign({hostA, 4}, 0, assigned), 1);
    EXPECT_EQ(table.Addresses(), 2);
}

TEST(ClientTable, OnlyTheLastHolderReclaimsAFreeNumberAndOnlyWithinItsCap)
{
    ClientTable table(4, 1);
    ClientTable::Assigned assigned{};
    const Endpoint holder{hostA, 10};
    ASSERT_EQ(table.Assign({hostB, 1}, 0, assigned), 0);
    ASSERT_EQ(table.Assign(holder, 0, assigned), 1);
    // Number 0 was heard from at 20000 and the holder last at 0, so a limit of 15000 ms expires
    // only number 1.
    table.Touch(0, 20000);
    table.Expire(20000, 15000, [](int16_t, const Endpoint&, uint64_t) {});
    EXPECT_FALSE(table.Reclaimable(1, {hostA, 11})); // another port
    EXPECT_FALSE(table.Reclaimable(0, holder));      // a number it never held, and held
    // -1 and 4 lie just outside the table's numbers 0 to 3 and must simply be turned down.
    EXPECT_FALSE(table.Reclaimable(-1, holder));
    EXPECT_FALSE(table.Reclaimable(4, holder));
    EXPECT_TRUE(table.Reclaimable(1, holder));

    // Its address holds as many numbers as it may through another port.
    ASSERT_EQ(table.Release({hostB, 1}), 0);
    // The new port gets 0 and not 1, so number 1 stays free with its last holder remembered. The
    // refusal that follows comes from the cap of one alone.
    ASSERT_EQ(table.Assign({hostA, 12}, 20000, assigned), 0);
    EXPECT_FALSE(table.Reclaimable(1, holder));
    ASSERT_EQ(table.Release({hostA, 12}), 0);
    ASSERT_TRUE(table.Reclaimable(1, holder));
    table.Reclaim(1, holder, 20000);
    EXPECT_EQ(table.Find(holder), 1);
    EXPECT_FALSE(table.Reclaimable(1, holder));
}

TEST(LinkServer, ManyPortsAndAddressesKeepItsStateBounded)
{
    ServerLimits limits;
    limits.maxClients = 64;
    limits.trackedAddresses = 256;
    LinkServer server(limits);
    const LinkDatagram request = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    const LinkDatagram ping = MakeLinkDatagram(PING, linkToServer, 3);
    // Odd rounds send a request and even rounds a ping, over 50000 addresses and wrapping ports.
    // At a thousand datagrams per millisecond the whole run spans only 200 ms of the server's
    // clock.
    for (uint32_t i = 0; i < 200000; ++i)
    {
        const Endpoint from{0x0000000a + (i % 50000) * 256, uint16_t(i)};
        server.Handle(reinterpret_cast<const unsigned char*>(i % 2 ? &request : &ping),
                      sizeof(LinkDatagram), from, i / 1000);
    }
    // Both counts end exactly at their limits, which shows that the flood filled the tables and
    // that they stopped growing.
    EXPECT_EQ(server.Clients(), 64);
    EXPECT_EQ(server.TrackedAddresses(), 256u);
}
} // namespace
