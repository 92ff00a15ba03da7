#include "link_test_support.h"

#include "thread_seam.h"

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

TEST_F(Shutdown, AfterTheReceiverCouldNotStartSendsDisconnectWithoutWaiting)
{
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
}
} // namespace
