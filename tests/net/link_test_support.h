// Running the link against a scripted server on loopback, with the multimedia timer held by the
// test.
#pragma once

#include "ServerLink.h"

#include <windows.h>
#include <mmsystem.h>

#include "scripted_peer.h"

#include "clock_test_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A CONNECT_REPLY carrying `number`.
inline Bytes Reply(int16_t number)
{
    return BytesOf(MakeLinkDatagram(CONNECT_REPLY, number, 0));
}

// The clock reading at which most tests connect.
constexpr uint32_t connectTime = 100000;

class LinkTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        standin::SetClock(standin::Clock::MultimediaTimer, connectTime);
        ASSERT_TRUE(link.StartUp());
    }

    void TearDown() override
    {
        link.Shutdown();
        standin::UseRealClock(standin::Clock::MultimediaTimer);
    }

    static void SetClock(uint32_t milliseconds)
    {
        standin::SetClock(standin::Clock::MultimediaTimer, milliseconds);
    }

    // Runs Connect on this thread while `script` plays the server on another. The script gets the
    // client's CONNECT_REQUEST. Should Connect hang on a fault, the time-out is forced after a
    // while, so that the test fails instead of hanging.
    bool ConnectWith(const std::function<void(const PeerDatagram& request)>& script)
    {
        std::atomic<bool> done{false};
        const uint32_t waitStart = timeGetTime();
        std::thread player(
            [&]
            {
                PeerDatagram request;
                if (server.Receive(request))
                {
                    clientPort = request.fromPort;
                    requestBytes = request.bytes;
                    script(request);
                }
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!done && std::chrono::steady_clock::now() < giveUp)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (!done)
                {
                    SetClock(waitStart + 100000);
                }
            });
        const bool connected = link.Connect("127.0.0.1", server.Port());
        done = true;
        player.join();
        return connected;
    }

    // Connects, the server answering at once with `number`.
    void ConnectAs(int16_t number)
    {
        ASSERT_TRUE(ConnectWith([&](const PeerDatagram& request)
                                { server.SendTo(Reply(number), request.fromPort); }));
        ASSERT_EQ(link.clientNumber, number);
    }

    // Returns once the handshake is under way: a datagram from another host has been taken and
    // dropped, which happens only inside the wait that follows the clock reading of its start.
    void AwaitHandshakeWait()
    {
        elsewhere.SendTo(Reply(99), clientPort);
        ASSERT_TRUE(WaitUntilTaken(clientPort));
    }

    // Waits until the receiver thread has written a latency other than `previous`.
    int32_t AwaitLatencyOtherThan(int32_t previous)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (link.LatencyMs() == previous && std::chrono::steady_clock::now() < giveUp)
        {
            std::this_thread::yield();
        }
        return link.LatencyMs();
    }

    // The next datagram from the client, as hex; empty when none comes.
    std::string NextFromClient()
    {
        PeerDatagram datagram;
        return server.Receive(datagram) ? Hex(datagram.bytes) : std::string();
    }

    ServerLink link;
    ScriptedPeer server{"127.0.0.1"};
    // Another host: a second loopback address.
    ScriptedPeer elsewhere{"127.0.0.2"};
    uint16_t clientPort = 0;
    Bytes requestBytes;
};
