#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The kinds of datagram between the client and its server.
enum LinkKind : int16_t
{
    CONNECT_REQUEST = 1000,
    CONNECT_REPLY = 1001,
    PING = 1002,
    DISCONNECT = 1003,
};

// The 6-byte record of every datagram. Its fields hold their bytes as they travel, least
// significant first, whatever the host's byte order: fill it with MakeLinkDatagram and read
// received bytes with ReadWireInt16.
struct LinkDatagram
{
    int16_t kind;
    int16_t recipient;
    int16_t sender;
};
static_assert(sizeof(LinkDatagram) == 6, "a LinkDatagram is 6 bytes on the wire");

// The recipient that the client writes into everything it sends, and the number it has none of.
constexpr int16_t linkToServer = -2;
constexpr int16_t linkNoNumber = -1;

// Byte offsets of the fields, and how many bytes a reader needs to see each one.
constexpr size_t linkKindOffset = 0;
constexpr size_t linkRecipientOffset = 2;
constexpr size_t linkSenderOffset = 4;
constexpr size_t linkKindBytes = 2;
constexpr size_t linkReplyBytes = 4;

inline int16_t ReadWireInt16(const void* bytes)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    return int16_t(uint16_t(b[0] | (b[1] << 8)));
}

inline void WriteWireInt16(void* bytes, int16_t value)
{
    unsigned char* b = static_cast<unsigned char*>(bytes);
    b[0] = static_cast<unsigned char>(uint16_t(value) & 0xff);
    b[1] = static_cast<unsigned char>(uint16_t(value) >> 8);
}

inline LinkDatagram MakeLinkDatagram(int16_t kind, int16_t recipient, int16_t sender)
{
    unsigned char bytes[sizeof(LinkDatagram)];
    WriteWireInt16(bytes + linkKindOffset, kind);
    WriteWireInt16(bytes + linkRecipientOffset, recipient);
    WriteWireInt16(bytes + linkSenderOffset, sender);
    LinkDatagram datagram;
    std::memcpy(&datagram, bytes, sizeof(datagram));
    return datagram;
}
