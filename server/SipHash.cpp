/*
 * Computes a keyed 64-bit hash: SipHash24 seeds four words from the key, absorbs the data eight
 * bytes at a time, then the tail, and mixes before folding them together.
 */
#include "SipHash.h"

namespace
{
uint64_t Rotate(uint64_t x, int bits)
{
    // Needs bits from 1 to 63: 0 would shift right by 64, which is undefined.
    return (x << bits) | (x >> (64 - bits));
}

struct State
{
    uint64_t v0, v1, v2, v3;

    void Round()
    {
        v0 += v1;
        v1 = Rotate(v1, 13) ^ v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotate(v1, 17) ^ v2;
        v2 = Rotate(v2, 32);
    }

    void Absorb(uint64_t word)
    {
        v3 ^= word;
        Round();
        Round();
        v0 ^= word;
    }
};

uint64_t LittleEndian(const unsigned char* bytes, size_t count)
{
    uint64_t word = 0;
    for (size_t i = 0; i < count; ++i)
    {
        word |= uint64_t(bytes[i]) << (8 * i);
    }
    return word;
}
} // namespace

uint64_t SipHash24(const SipKey& key, const void* data, size_t length)
{
    State s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
            key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t at = 0;
    for (; at + 8 <= length; at += 8)
    {
        s.Absorb(LittleEndian(bytes + at, 8));
    }
    // At most 7 bytes remain, so the top byte is free for the length: 11 bytes leave 3 in bits 0
    // to 23, and 11 goes in from bit 56.
    s.Absorb(LittleEndian(bytes + at, length - at) | (uint64_t(length & 0xff) << 56));
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
    {
        s.Round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}
