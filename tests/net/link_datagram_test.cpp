/*
 * Checks the link datagram's byte layout in both directions: datagrams from MakeLinkDatagram are
 * compared with literal bytes, and literal bytes are read with ReadWireInt16 at the kind and
 * recipient offsets.
 */
#include "LinkDatagram.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

namespace
{
TEST(LinkDatagram, TheClientsDatagramsHaveTheseBytesOnTheWire)
{
    struct Case
    {
        const char* what;
        LinkDatagram datagram;
        Bytes wire;
    };
    // Kind, recipient and sender follow each other, low byte first: E8 03 is 1000, FE FF is -2.
    // The sender -300 is 0xFED4, so it goes out as D4 FE.
    const Case cases[] = {
        {"connect request", MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber),
         MakeBytes({0xE8, 0x03, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"ping of client 3", MakeLinkDatagram(PING, linkToServer, 3),
         MakeBytes({0xEA, 0x03, 0xFE, 0xFF, 0x03, 0x00})},
        {"disconnect of client 3", MakeLinkDatagram(DISCONNECT, linkToServer, 3),
         MakeBytes({0xEB, 0x03, 0xFE, 0xFF, 0x03, 0x00})},
        {"ping of client 0x1234", MakeLinkDatagram(PING, linkToServer, 0x1234),
         MakeBytes({0xEA, 0x03, 0xFE, 0xFF, 0x34, 0x12})},
        {"ping of client -300", MakeLinkDatagram(PING, linkToServer, -300),
         MakeBytes({0xEA, 0x03, 0xFE, 0xFF, 0xD4, 0xFE})},
    };
    for (const Case& c : cases)
    {
        // Compared as hex text, so that a failure prints readable bytes.
        EXPECT_EQ(Hex(BytesOf(c.datagram)), Hex(c.wire)) << c.what;
    }
}

TEST(LinkDatagram, RepliesAreReadFromTheirBytes)
{
    struct Case
    {
        Bytes wire;
        int16_t kind;
        int16_t recipient;
    };
    // Only the first four bytes are read, so the trailing 55 AA must change nothing. FF 7F and 00
    // 80 are the two ends of the int16_t range, which shows that the sign survives.
    const Case cases[] = {
        {MakeBytes({0xE9, 0x03, 0x03, 0x00, 0x55, 0xAA}), CONNECT_REPLY, 3},
        {MakeBytes({0xE9, 0x03, 0x00, 0x00}), CONNECT_REPLY, 0},
        {MakeBytes({0xE9, 0x03, 0xFF, 0xFF}), CONNECT_REPLY, -1},
        {MakeBytes({0xE9, 0x03, 0xFF, 0x7F}), CONNECT_REPLY, 32767},
        {MakeBytes({0xE9, 0x03, 0x00, 0x80}), CONNECT_REPLY, -32768},
        // The other byte order is another kind altogether.
        {MakeBytes({0x03, 0xE9, 0x01, 0x00}), int16_t(0xE903), 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ReadWireInt16(c.wire.data() + linkKindOffset), c.kind) << Hex(c.wire);
        EXPECT_EQ(ReadWireInt16(c.wire.data() + linkRecipientOffset), c.recipient) << Hex(c.wire);
    }
}
} // namespace
