#include "link_test_support.h"

#include "thread_test_hooks.h"
#include "winsock_test_hooks.h"

#include <condition_variable>
#include <mutex>

namespace
{
using Shutdown = LinkTest;

const Bytes marker = MakeBytes({0x4D, 0x41, 0x52, 0x4B});

int SendMarker(SOCKET s, uint16_t port)
{
    sockaddr_in to;
    ZeroMemory(&to, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    return sendto(s, reinterpret_cast<const char*>(marker.data()), int(marker.size()), 0,
                  reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// Keeps the sockets library started after the link has released it, so that a closed socket
// shows as no socket rather than as a library that is not started.
struct SocketsLibrary
{
    SocketsLibrary()
    {
        WSADATA data;
        WSAStartup(0x0002, &data);
    }
    ~SocketsLibrary() { WSACleanup(); }
};

TEST_F(Shutdown, OfALinkThatNeverConnectedDoesNothing)
{
    ServerLink idle;
    idle.Shutdown();
    idle.Shutdown();
    EXPECT_FALSE(idle.online);
}

TEST_F(Shutdown, AfterARefusedConnectSendsNothingAndLeavesTheSocketOpen)
{
    ASSERT_FALSE(ConnectWith([&](const PeerDatagram& request)
                             { server.SendTo(Reply(-1), request.fromPort); }));
    link.Shutdown();
    link.Shutdown();

    ASSERT_EQ(SendMarker(link.udpSocket, server.Port()), int(marker.size()));
    EXPECT_EQ(NextFromClient(), Hex(marker));
}

TEST_F(Shutdown, OfAnOnlineLinkSendsDisconnectStopsTheReceiverAndClosesTheSocket)
{
    const SocketsLibrary library;
    ConnectAs(3);
    link.Shutdown();
    EXPECT_FALSE(link.online);
    EXPECT_FALSE(link.receiving);
    EXPECT_EQ(NextFromClient(), "EB 03 FE FF 03 00");
    EXPECT_EQ(SendMarker(link.udpSocket, server.Port()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    // A second call must leave alone a new socket that may have the old one's number.
    const SOCKET fresh = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(fresh, INVALID_SOCKET);
    link.Shutdown();
    ASSERT_EQ(SendMarker(fresh, server.Port()), int(marker.size()));
    EXPECT_EQ(NextFromClient(), Hex(marker));
    EXPECT_EQ(closesocket(fresh), 0);
}

// The receiver is held inside one of its receives while Shutdown runs: the socket must stay open
// and Shutdown must not return until the receiver has left its loop; after that, nothing of the
// link is touched any more.
TEST_F(Shutdown, ClosesTheSocketOnlyAfterTheReceiverHasLeftItsLoop)
{
    ConnectAs(3);
    const SOCKET s = link.udpSocket;
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    bool closedWhileHeld = false;
    bool closed = false;
    int receivesAfterClose = 0;
    standin::WatchReceives(
        [&](SOCKET socket, int)
        {
            std::unique_lock<std::mutex> guard(lock);
            if (socket != s)
            {
                return;
            }
            receivesAfterClose += closed ? 1 : 0;
            if (!held && !release)
            {
                held = true;
                changed.notify_all();
                changed.wait(guard, [&] { return release; });
            }
        });
    standin::WatchCloses(
        [&](SOCKET socket)
        {
            std::lock_guard<std::mutex> guard(lock);
            if (socket == s)
            {
                closedWhileHeld = closedWhileHeld || !release;
                closed = true;
                release = true; // a receiver held past the close would keep the test waiting
                changed.notify_all();
            }
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return held; }));
    }

    std::atomic<bool> returned{false};
    std::thread closer(
        [&]
        {
            link.Shutdown();
            returned = true;
        });
    EXPECT_EQ(NextFromClient(), "EB 03 FE FF 03 00") << "Shutdown is under way";
    {
        // Time for a wrong order to close the socket under the held receiver.
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return closed; });
        EXPECT_FALSE(closedWhileHeld) << "the socket was closed under the receiver";
    }
    EXPECT_FALSE(returned) << "Shutdown returned while the receiver was in its loop";
    EXPECT_FALSE(link.online);
    EXPECT_TRUE(link.receiving);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    closer.join();
    EXPECT_FALSE(link.receiving);

    // The receiver's last act was to clear `receiving`: from then on it reads nothing of the link,
    // so a link that says it is online again keeps no thread going.
    link.online = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (standin::RunningThreads() > 0 && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::yield();
    }
    link.online = false;
    EXPECT_EQ(standin::RunningThreads(), 0) << "the receiver still runs after Shutdown";
    standin::WatchReceives(nullptr);
    standin::WatchCloses(nullptr);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(closed);
    EXPECT_EQ(receivesAfterClose, 0) << "the receiver used the socket after it was closed";
}

TEST_F(Shutdown, AfterTheReceiverCouldNotStartSendsDisconnectWithoutWaiting)
{
    const SocketsLibrary library;
    standin::FailThreadCreation(true);
    const bool connected = ConnectWith([&](const PeerDatagram& request)
                                       { server.SendTo(Reply(3), request.fromPort); });
    standin::FailThreadCreation(false);
    ASSERT_FALSE(connected);
    EXPECT_TRUE(link.online);
    EXPECT_FALSE(link.receiving);

    link.Shutdown();
    EXPECT_FALSE(link.online);
    EXPECT_EQ(NextFromClient(), "EB 03 FE FF 03 00");
    EXPECT_EQ(SendMarker(link.udpSocket, server.Port()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}
} // namespace
