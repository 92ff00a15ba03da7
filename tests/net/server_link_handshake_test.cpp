/*
 * Runs the client's side of the connection handshake against a scripted server and checks what
 * Connect makes of each answer, time-out and send failure. Most tests go through ConnectWith:
 * Connect blocks on the test's thread while a lambda on a second thread answers the client's
 * request, and the return value, the online flag and the assigned number are compared afterwards.
 * The parametrised suites keep their cases in tables whose texts CaseName turns into test names.
 * The clock moves only when a test sets it, so the lambdas and the receive watcher decide when the
 * 2000 ms are over.
 */
#include "link_test_support.h"

#include "winsock_test_hooks.h"

#include <cctype>
#include <string>
#include <vector>

namespace
{
using Handshake = LinkTest;

TEST_F(Handshake, SendsOneConnectRequestAndTakesTheNumberOfAPromptReply)
{
    ConnectAs(3);
    // The player thread filled requestBytes, and ConnectWith joined that thread before returning,
    // so it can be read here without a lock.
    EXPECT_EQ(Hex(requestBytes), "E8 03 FE FF FF FF");
    EXPECT_TRUE(link.online);
}

// The first datagram from the server decides, unless it is too short to read: a kind needs 2
// bytes, a reply's number 4. Such a datagram counts as nothing and the wait goes on.
struct FirstDatagrams
{
    // Becomes the test's name through CaseName, so two texts in one table must still differ once
    // their punctuation is replaced.
    const char* what;
    // Sent in this order. Where laterReply follows, the result tells whether the first datagram
    // was skipped (number 5) or ended the handshake (no connection).
    std::vector<Bytes> fromServer;
    bool connected;
    // Compared only when `connected` is true; the 0 in the failing cases is a filler.
    int16_t number;
};

// LinkTest already derives from ::testing::Test, so only the parameter interface is added. Each
// table has a class of its own because a suite's instantiation applies to all the TEST_P of that
// class.
class HandshakeAnswer : public LinkTest, public ::testing::WithParamInterface<FirstDatagrams>
{
};

TEST_P(HandshakeAnswer, DecidesTheConnect)
{
    const FirstDatagrams& c = GetParam();
    const bool connected = ConnectWith(
        [&](const PeerDatagram& request)
        {
            // The script does not wait for the client between datagrams, so a later reply is sent
            // even when the first one has already ended the handshake.
            for (const Bytes& datagram : c.fromServer)
            {
                server.SendTo(datagram, request.fromPort);
            }
        });
    EXPECT_EQ(connected, c.connected);
    EXPECT_EQ(link.online, c.connected);
    if (c.connected)
    {
        EXPECT_EQ(link.clientNumber, c.number);
    }
}

// No other reply in the table carries 5, so this number can only have come from here.
const Bytes laterReply = Reply(5);

// Lengthens a datagram with zero bytes: the 6 bytes of Reply(3) padded to 4096 gain 4090 zeros. A
// length below the present size would cut the datagram instead.
Bytes Padded(Bytes bytes, size_t length)
{
    bytes.resize(length, 0x00);
    return bytes;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "-1 assigns no
// number" becomes "_1_assigns_no_number".
template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char* p = info.param.what; *p != 0; ++p)
    {
        // The cast matters where char is signed: std::isalnum is undefined for negative values
        // other than EOF.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    FirstFromServer, HandshakeAnswer,
    ::testing::Values(
        FirstDatagrams{"number 3 whatever bytes 4 and 5 hold",
                       {MakeBytes({0xE9, 0x03, 0x03, 0x00, 0xAB, 0xCD})},
                       true,
                       3},
        FirstDatagrams{"number 0", {MakeBytes({0xE9, 0x03, 0x00, 0x00, 0x00, 0x00})}, true, 0},
        FirstDatagrams{"negative numbers but -1 are numbers",
                       {MakeBytes({0xE9, 0x03, 0xFE, 0xFF, 0x00, 0x00})},
                       true,
                       -2},
        FirstDatagrams{
            "a reply of 4 bytes holds its number", {MakeBytes({0xE9, 0x03, 0x07, 0x00})}, true, 7},
        FirstDatagrams{"a reply that fills the buffer", {Padded(Reply(3), 4096)}, true, 3},
        FirstDatagrams{
            "-1 assigns no number", {MakeBytes({0xE9, 0x03, 0xFF, 0xFF, 0x03, 0x00})}, false, 0},
        FirstDatagrams{"a ping first",
                       {MakeBytes({0xEA, 0x03, 0x03, 0x00, 0x00, 0x00}), laterReply},
                       false,
                       0},
        FirstDatagrams{"a ping of just its kind", {MakeBytes({0xEA, 0x03}), laterReply}, false, 0},
        FirstDatagrams{
            "a connect request", {MakeBytes({0xE8, 0x03, 0xFE, 0xFF, 0xFF, 0xFF})}, false, 0},
        FirstDatagrams{"a disconnect", {MakeBytes({0xEB, 0x03, 0x03, 0x00, 0x00, 0x00})}, false, 0},
        FirstDatagrams{"the reply's kind in network byte order",
                       {MakeBytes({0x03, 0xE9, 0x03, 0x00, 0x00, 0x00})},
                       false,
                       0},
        FirstDatagrams{"an empty datagram is nothing", {Bytes{}, laterReply}, true, 5},
        FirstDatagrams{"one byte is nothing", {MakeBytes({0xE9}), laterReply}, true, 5},
        FirstDatagrams{"a reply without its number is nothing",
                       {MakeBytes({0xE9, 0x03, 0x07}), laterReply},
                       true,
                       5},
        FirstDatagrams{
            "too large for the buffer is nothing", {Padded(Reply(3), 4097), laterReply}, true, 5}),
    CaseName<FirstDatagrams>);

TEST_F(Handshake, DropsDatagramsFromAnotherHostOrPortAndWaitsOn)
{
    // Another host on the server's port, and another port on the server's host.
    ScriptedPeer otherHost("127.0.0.2", server.Port());
    // Given no port, unlike otherHost, this peer shares the server's address and differs from it
    // in the port alone.
    ScriptedPeer otherPort("127.0.0.1");
    const bool connected = ConnectWith(
        [&](const PeerDatagram& request)
        {
            // Each of the three would decide the handshake if it were accepted: the first would
            // connect with number 9, the ping and the -1 would make Connect fail.
            for (ScriptedPeer* stranger : {&otherHost, &otherPort})
            {
                stranger->SendTo(Reply(9), request.fromPort);
                stranger->SendTo(MakeBytes({0xEA, 0x03, 0x00, 0x00, 0x00, 0x00}), request.fromPort);
                stranger->SendTo(Reply(-1), request.fromPort);
            }
            // The strangers' datagrams must be taken before the real reply goes out, or it could
            // not be told that the wait went on after them. A failing ASSERT leaves only this
            // lambda; ConnectWith then forces the time-out and the test fails below.
            ASSERT_TRUE(WaitUntilTaken(request.fromPort));
            server.SendTo(Reply(4), request.fromPort);
        });
    ASSERT_TRUE(connected);
    EXPECT_EQ(link.clientNumber, 4);
}

// The wait ends without a reply once more than 2000 ms have passed; a reply that arrives then
// counts for nothing, also in the pass that finds the time up.
struct WaitTiming
{
    const char* what;
    uint32_t start;
    // Added to `start` in 32-bit unsigned arithmetic: 0xFFFFFC00 lies 1024 ms before the wrap, so
    // 2000 ms later the clock reads 976.
    uint32_t elapsed;
    bool reply;
    bool connected;
};

class HandshakeTiming : public LinkTest, public ::testing::WithParamInterface<WaitTiming>
{
};

TEST_P(HandshakeTiming, TimesOutOnlyAfterMoreThan2000Ms)
{
    const WaitTiming& c = GetParam();
    // Must come before ConnectWith, because Connect takes the start of its wait from this clock.
    SetClock(c.start);
    const bool connected = ConnectWith(
        [&](const PeerDatagram& request)
        {
            // Moving the clock before Connect has read its start would make the elapsed time count
            // as 0, and the 2001 ms cases would never time out.
            AwaitHandshakeWait();
            SetClock(c.start + c.elapsed);
            if (c.reply)
            {
                server.SendTo(Reply(6), request.fromPort);
            }
        });
    EXPECT_EQ(connected, c.connected);
    EXPECT_EQ(link.online, c.connected);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, HandshakeTiming,
    ::testing::Values(
        WaitTiming{"a reply at exactly 2000 ms", connectTime, 2000, true, true},
        WaitTiming{"a reply at 2001 ms", connectTime, 2001, true, false},
        WaitTiming{"no reply", connectTime, 2001, false, false},
        WaitTiming{"a reply at 2000 ms across the wrap", 0xFFFFFC00u, 2000, true, true},
        WaitTiming{"a reply at 2001 ms across the wrap", 0xFFFFFC00u, 2001, true, false}),
    CaseName<WaitTiming>);

// The reply is taken in the very pass whose clock reading decides: the clock moves inside the
// receive that brings the reply, before the link reads the time.
class HandshakeLastPass : public LinkTest, public ::testing::WithParamInterface<WaitTiming>
{
  protected:
    // Takes the watcher away even when a test ends early, and before the base class shuts the link
    // down.
    void TearDown() override
    {
        standin::WatchReceives(nullptr);
        LinkTest::TearDown();
    }
};

TEST_P(HandshakeLastPass, AReplyTakenInThePassThatFindsTheTimeUpIsNoReply)
{
    const WaitTiming& c = GetParam();
    SetClock(c.start);
    standin::WatchReceives(
        [&c](SOCKET, int result)
        {
            // Only a receive that brought bytes moves the clock; an empty or failed one leaves the
            // time at the start, so the wait goes on until the reply is there.
            if (result > 0)
            {
                SetClock(c.start + c.elapsed);
            }
        });
    const bool connected = ConnectWith([&](const PeerDatagram& request)
                                       { server.SendTo(Reply(6), request.fromPort); });
    standin::WatchReceives(nullptr);
    EXPECT_EQ(connected, c.connected);
    EXPECT_EQ(link.online, c.connected);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, HandshakeLastPass,
    ::testing::Values(WaitTiming{"taken at exactly 2000 ms", connectTime, 2000, true, true},
                      WaitTiming{"taken at 2001 ms", connectTime, 2001, true, false},
                      WaitTiming{"taken at 2001 ms across the wrap", 0xFFFFFC00u, 2001, true,
                                 false}),
    CaseName<WaitTiming>);

// Connect is called without a player thread, and nobody moves the clock. It has to fail on the
// send itself, since a wait for a reply would not time out.
TEST_F(Handshake, FailsWhenTheRequestCannotBeSent)
{
    // Text that is no address reads as 255.255.255.255, where a socket may not send unasked.
    EXPECT_FALSE(link.Connect("no address", server.Port()));
    EXPECT_FALSE(link.online);
}
} // namespace
