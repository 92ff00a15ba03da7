#include "link_test_support.h"

namespace
{
// Each case starts the link at another clock reading, some so that the clock wraps on the way.
class Online : public LinkTest, public ::testing::WithParamInterface<uint32_t>
{
  protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        start = GetParam();
        SetClock(start);
        ConnectAs(3);
    }

    void At(uint32_t sinceConnect) { SetClock(start + sinceConnect); }

    uint32_t start = 0;
};

const Bytes echo = MakeBytes({0xEA, 0x03, 0xFE, 0xFF, 0x03, 0x00});
const std::string ping = "EA 03 FE FF 03 00";
const std::string disconnect = "EB 03 FE FF 03 00";

TEST_P(Online, PingsEvery5000MsFromTheConnectDueAtExactly5000)
{
    At(4999);
    link.Tick();
    At(5000);
    link.Tick();
    link.Tick();
    At(9999);
    link.Tick();
    At(10000);
    link.Tick();
    link.Shutdown();

    // In order on loopback: a ping too many would show before the disconnect.
    EXPECT_EQ(NextFromClient(), ping);
    EXPECT_EQ(NextFromClient(), ping);
    EXPECT_EQ(NextFromClient(), disconnect);
}

TEST_P(Online, LatencyIsTheTimeSinceTheLastPingAndKeepsItsValueWhenEchoesStop)
{
    EXPECT_EQ(link.LatencyMs(), 0);
    At(5000);
    link.Tick();
    ASSERT_EQ(NextFromClient(), ping);
    EXPECT_EQ(link.LatencyMs(), 0);

    At(5037);
    server.SendTo(echo, clientPort);
    EXPECT_EQ(AwaitLatencyOtherThan(0), 37);

    // A ping that is never echoed, then only datagrams that are no echo from the server.
    At(10037);
    link.Tick();
    ASSERT_EQ(NextFromClient(), ping);
    At(10100);
    ScriptedPeer otherPort("127.0.0.1");
    server.SendTo(Reply(5), clientPort);
    server.SendTo(MakeBytes({0xE8, 0x03, 0xFE, 0xFF, 0xFF, 0xFF}), clientPort);
    server.SendTo(MakeBytes({0xEB, 0x03, 0xFE, 0xFF, 0x03, 0x00}), clientPort);
    server.SendTo(MakeBytes({0xEA}), clientPort);
    server.SendTo(Bytes{}, clientPort);
    Bytes oversized = echo;
    oversized.resize(4097);
    server.SendTo(oversized, clientPort);
    elsewhere.SendTo(echo, clientPort);
    otherPort.SendTo(echo, clientPort);
    ASSERT_TRUE(WaitUntilTaken(clientPort));
    EXPECT_EQ(link.LatencyMs(), 37);

    // Any bytes after the kind make an echo; it is timed from the newest ping.
    server.SendTo(MakeBytes({0xEA, 0x03, 0x12, 0x34, 0x56, 0x78}), clientPort);
    EXPECT_EQ(AwaitLatencyOtherThan(37), 63);
}

TEST_P(Online, AnEchoBeforeAnyPingIsTimedFromTheConnect)
{
    At(123);
    server.SendTo(MakeBytes({0xEA, 0x03}), clientPort);
    EXPECT_EQ(AwaitLatencyOtherThan(0), 123);
}

// A ping sent by the main thread while the receiver times an echo: the receiver's clock reading
// comes first and the newer ping in between, so that the echo belongs to the older ping.
TEST_P(Online, APingSentWhileAnEchoIsTimedNeverMakesTheLatencyNegative)
{
    At(5000);
    link.Tick();
    ASSERT_EQ(NextFromClient(), ping);
    At(5040);
    standin::AfterNextReading(standin::Clock::MultimediaTimer,
                              [this]
                              {
                                  At(10000);
                                  link.Tick();
                              });
    server.SendTo(echo, clientPort);
    EXPECT_EQ(AwaitLatencyOtherThan(0), 40);
    EXPECT_EQ(NextFromClient(), ping) << "the ping in between went out";
}

INSTANTIATE_TEST_SUITE_P(ConnectedAt, Online,
                         ::testing::Values(connectTime, 0xFFFFEC78u, 0xFFFFFFFFu));
} // namespace
