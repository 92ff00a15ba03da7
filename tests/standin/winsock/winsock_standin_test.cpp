// The Windows Sockets behaviour that the link relies on, as the stand-in gives it.
#include "scripted_peer.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace
{
// Sends datagrams over loopback between the sockets under test and a ScriptedPeer, then checks
// return values, error codes and received bytes. The fixture starts the library before each test;
// afterwards it closes the sockets that OpenUdp recorded, and only then cleans up. No test binds
// its socket: the first send gives it a port, so a test that needs the peer to answer calls PortOf
// first and sends to the port it returns. The tests without the fixture check layouts, constants,
// byte order and start-up itself.
class Sockets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    }

    void TearDown() override
    {
        for (SOCKET s : opened)
        {
            closesocket(s);
        }
        WSACleanup();
    }

    SOCKET OpenUdp()
    {
        const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
        // ASSERT_NE cannot stand in a function that returns a value, so after a failure the test
        // goes on with the invalid socket.
        EXPECT_NE(s, INVALID_SOCKET);
        opened.push_back(s);
        return s;
    }

    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in address;
        // Clears the padding in sin_zero too, which no line below sets.
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        return address;
    }

    static int SendTo(SOCKET s, const Bytes& bytes, uint16_t port)
    {
        const sockaddr_in to = Loopback(port);
        return sendto(s, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    // The port that the system gave a socket at its first send, as the peer sees it.
    uint16_t PortOf(SOCKET s)
    {
        // The datagram is sent for its side effect: it makes the system bind the socket. Receiving
        // it below also leaves the peer's queue without it.
        EXPECT_EQ(SendTo(s, MakeBytes({1}), peer.Port()), 1);
        PeerDatagram seen;
        EXPECT_TRUE(peer.Receive(seen));
        return seen.fromPort;
    }

    static void NonBlocking(SOCKET s)
    {
        u_long setting = 1;
        ASSERT_EQ(ioctlsocket(s, FIONBIO, &setting), 0);
    }

    ScriptedPeer peer;
    std::vector<SOCKET> opened;
};

TEST(SocketsLibrary, RecordsAndConstantsHaveWindowsValues)
{
    static_assert(sizeof(sockaddr_in) == 16);
    static_assert(offsetof(sockaddr_in, sin_port) == 2);
    static_assert(offsetof(sockaddr_in, sin_addr) == 4);
    // Offset 16 is the 64-bit layout: four 16-bit fields, then an 8-byte pointer, come before the
    // strings.
    static_assert(offsetof(WSADATA, szDescription) == 16);
    static_assert(offsetof(WSAPROTOCOL_INFOW, iSocketType) == 88);
    static_assert(offsetof(WSAPROTOCOL_INFOW, szProtocol) == 116);
    EXPECT_EQ(INVALID_SOCKET, ~SOCKET(0));
    EXPECT_EQ(SOCKET_ERROR, -1);
    // The cast compares the 32 bits alone, whatever the width and sign of the constant's type.
    EXPECT_EQ(uint32_t(FIONBIO), 0x8004667Eu);
    EXPECT_EQ(WSAEWOULDBLOCK, 10035);
    EXPECT_EQ(WSAEMSGSIZE, 10040);
}

TEST(SocketsLibrary, StartUpGrantsTheVersionAskedForUpTo22)
{
    struct Case
    {
        WORD requested;
        int result;
        WORD granted;
    };
    // The low byte is the major version and the high byte the minor one. So 0x0302 asks for 2.3
    // and 0x0003 for 3.0, and both get 2.2, while 0x0500 asks for 0.5 and is refused, as every
    // major version 0 here is.
    const Case cases[] = {
        {0x0002, 0, 0x0002},
        {0x0202, 0, 0x0202},
        {0x0101, 0, 0x0101},
        {0x0001, 0, 0x0001},
        {0x0302, 0, 0x0202},
        {0x0003, 0, 0x0202},
        {0x0000, WSAVERNOTSUPPORTED, 0},
        {0x0500, WSAVERNOTSUPPORTED, 0},
    };
    for (const Case& c : cases)
    {
        WSADATA data;
        // Filled with a pattern so that a field the call leaves unwritten cannot pass for a right
        // value.
        std::memset(&data, 0xCC, sizeof(data));
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        // A refused start-up is not counted, so only a granted one is paired with a clean-up.
        if (c.result == 0)
        {
            EXPECT_EQ(data.wVersion, c.granted) << std::hex << c.requested;
            // The highest version supported, which stays 2.2 even when 1.1 is granted.
            EXPECT_EQ(data.wHighVersion, 0x0202);
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
}

TEST_F(Sockets, TheProtocolCatalogueTellsItsSizeThenFillsTheListedEntries)
{
    // With no room given, the call fails but writes the size it needs. The null protocol list asks
    // for every entry.
    DWORD size = 0;
    EXPECT_EQ(WSAEnumProtocolsW(nullptr, nullptr, &size), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
    EXPECT_EQ(size, 2 * sizeof(WSAPROTOCOL_INFOW));

    // The list of protocols ends with a 0.
    int udpOnly[] = {IPPROTO_UDP, 0};
    DWORD udpSize = 0;
    EXPECT_EQ(WSAEnumProtocolsW(udpOnly, nullptr, &udpSize), SOCKET_ERROR);
    EXPECT_EQ(udpSize, sizeof(WSAPROTOCOL_INFOW));

    std::vector<WSAPROTOCOL_INFOW> entries(2);
    // Room for one entry where two are asked for: the call fails and raises the size to that of
    // both.
    DWORD tooSmall = sizeof(WSAPROTOCOL_INFOW);
    int both[] = {IPPROTO_TCP, IPPROTO_UDP, 0};
    EXPECT_EQ(WSAEnumProtocolsW(both, entries.data(), &tooSmall), SOCKET_ERROR);
    EXPECT_EQ(tooSmall, 2 * sizeof(WSAPROTOCOL_INFOW));

    // The first call left the size of two entries in size, which is just what the vector holds.
    ASSERT_EQ(WSAEnumProtocolsW(both, entries.data(), &size), 2);
    EXPECT_EQ(entries[0].iProtocol, IPPROTO_TCP);
    EXPECT_EQ(entries[0].iSocketType, SOCK_STREAM);
    EXPECT_EQ(entries[1].iProtocol, IPPROTO_UDP);
    EXPECT_EQ(entries[1].iSocketType, SOCK_DGRAM);
    for (const WSAPROTOCOL_INFOW& entry : entries)
    {
        EXPECT_EQ(entry.iAddressFamily, AF_INET);
        EXPECT_EQ(entry.iMaxSockAddr, int(sizeof(sockaddr_in)));
        EXPECT_EQ(entry.ProtocolChain.ChainLen, BASE_PROTOCOL);
        EXPECT_NE(entry.szProtocol[0], 0);
    }

    // A list that matches nothing gives a count of 0, not an error.
    int none[] = {99, 0};
    EXPECT_EQ(WSAEnumProtocolsW(none, entries.data(), &size), 0);
}

TEST_F(Sockets, ANonBlockingReceiveWithNothingWaitingFailsWithWouldBlock)
{
    const SOCKET s = OpenUdp();
    NonBlocking(s);
    // Called for its send alone: a receive needs a bound socket, and without one the error would
    // not be about an empty queue.
    PortOf(s);
    char buffer[16];
    sockaddr_in from;
    int fromLength = sizeof(from);
    EXPECT_EQ(
        recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// Windows answers a datagram sent to a closed port with WSAECONNRESET at the next receive; the
// stand-in does not reproduce that (as winsock2.h says): the datagram is lost without a word.
TEST_F(Sockets, ADatagramToAClosedPortIsLostWithoutAnError)
{
    uint16_t closedPort = 0;
    {
        // The peer lives only in this block, so its port is given up before the datagram is sent
        // there.
        const ScriptedPeer gone;
        closedPort = gone.Port();
    }
    const SOCKET s = OpenUdp();
    NonBlocking(s);
    // The send still reports its one byte, as it does not wait to learn whether anybody receives
    // it.
    ASSERT_EQ(SendTo(s, MakeBytes({1}), closedPort), 1);
    char buffer[16];
    EXPECT_EQ(recvfrom(s, buffer, sizeof(buffer), 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_NE(PortOf(s), 0) << "the socket still sends";
}

TEST_F(Sockets, DatagramsArriveWholeWithTheirSourceOrFailWhenTooLargeForTheBuffer)
{
    // The socket stays blocking, so each receive below waits for its datagram.
    const SOCKET s = OpenUdp();
    const uint16_t port = PortOf(s);

    // Bytes 0 to 99 all differ, so the comparison below shows that the first ten were kept and not
    // some other ten.
    Bytes large(100);
    for (size_t i = 0; i < large.size(); ++i)
    {
        large[i] = uint8_t(i);
    }
    // Exactly as long as the buffer: the largest datagram that must not count as cut off.
    const Bytes exact = MakeBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    peer.SendTo(large, port);
    peer.SendTo(exact, port);
    peer.SendTo(Bytes{}, port);

    char buffer[10];
    sockaddr_in from;
    int fromLength = sizeof(from);
    // The head of a larger datagram fills the buffer, the rest is lost, and the call fails.
    EXPECT_EQ(
        recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
        SOCKET_ERROR);
    // The failed call has still consumed the datagram, or the next receive would not find the
    // ten-byte one.
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(Hex(Bytes(buffer, buffer + 10)), Hex(Bytes(large.begin(), large.begin() + 10)));

    // The failed receive may have filled the address already; clearing it makes the checks below
    // depend on this call. The length is both input and output, so it is set to the full room
    // again.
    std::memset(&from, 0, sizeof(from));
    fromLength = sizeof(from);
    ASSERT_EQ(
        recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
        10);
    EXPECT_EQ(Hex(Bytes(buffer, buffer + 10)), Hex(exact));
    EXPECT_EQ(fromLength, int(sizeof(sockaddr_in)));
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(from.sin_port, htons(peer.Port()));
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));

    // A result of 0 is an empty datagram that arrived, not the end of a connection.
    EXPECT_EQ(
        recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 0);
}

TEST_F(Sockets, ArgumentsThatWindowsRefusesFailWithItsCodes)
{
    const SOCKET s = OpenUdp();
    char buffer[16];
    sockaddr_in from;
    // One byte too few for the address. Nothing is on its way to this blocking socket, so the
    // length must be refused before any wait, or the test would hang.
    int shortLength = sizeof(from) - 1;
    EXPECT_EQ(
        recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &shortLength),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    const sockaddr_in to = Loopback(peer.Port());
    EXPECT_EQ(sendto(s, buffer, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to) - 1),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    sockaddr_in broadcast = to;
    broadcast.sin_addr.s_addr = INADDR_NONE;
    EXPECT_EQ(
        sendto(s, buffer, 1, 0, reinterpret_cast<const sockaddr*>(&broadcast), sizeof(broadcast)),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);

    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Sockets, AClosedSocketIsNoSocketAnyMore)
{
    // Opened without OpenUdp, so that TearDown does not close the same handle once more.
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(SendTo(s, MakeBytes({1}), peer.Port()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(SocketsLibrary, AddressAndPortAreInNetworkByteOrder)
{
    const u_short port = htons(0x1D6B);
    const u_long address = inet_addr("127.0.0.2");
    // Where u_long has 64 bits, this keeps just the four address bytes for the comparison.
    const uint32_t address32 = uint32_t(address);
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<const uint8_t*>(&port),
                        reinterpret_cast<const uint8_t*>(&port) + 2)),
              "1D 6B");
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<const uint8_t*>(&address32),
                        reinterpret_cast<const uint8_t*>(&address32) + 4)),
              "7F 00 00 02");
    EXPECT_EQ(inet_addr("no address"), INADDR_NONE);
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}
} // namespace
