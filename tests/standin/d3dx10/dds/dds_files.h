// DDS files put together byte by byte, and where their fields sit, for the reader's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ddsfiles
{
// Byte offsets of the fields in a whole file (after the 4-byte magic come the header and the
// optional DX10 header).
enum Offset : size_t
{
    magicOffset = 0,
    headerSizeOffset = 4,
    flagsOffset = 8,
    heightOffset = 12,
    widthOffset = 16,
    depthOffset = 24,
    mipCountOffset = 28,
    pixelFormatSizeOffset = 76,
    pixelFormatFlagsOffset = 80,
    fourCcOffset = 84,
    bitCountOffset = 88,
    redMaskOffset = 92,
    greenMaskOffset = 96,
    blueMaskOffset = 100,
    alphaMaskOffset = 104,
    caps2Offset = 112,
    legacyDataOffset = 128,
    dxgiFormatOffset = 128,
    dimensionOffset = 132,
    miscFlagsOffset = 136,
    arraySizeOffset = 140,
    dx10DataOffset = 148,
};

constexpr uint32_t rgbFlag = 0x40;
constexpr uint32_t alphaPixelsFlag = 0x1;
constexpr uint32_t luminanceFlag = 0x20000;
constexpr uint32_t alphaOnlyFlag = 0x2;
constexpr uint32_t fourCcFlag = 0x4;

struct PixelFormat
{
    uint32_t flags;
    uint32_t fourCc;
    uint32_t bitCount;
    uint32_t masks[4]; // red, green, blue, alpha
};

inline constexpr uint32_t FourCc(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

inline PixelFormat Compressed(const char (&code)[5])
{
    return PixelFormat{fourCcFlag, FourCc(code), 0, {0, 0, 0, 0}};
}

inline void PutU32(std::vector<uint8_t>& file, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        file[offset + i] = uint8_t(value >> (8 * i));
    }
}

inline uint32_t GetU32(const std::vector<uint8_t>& file, size_t offset)
{
    return uint32_t(file[offset]) | uint32_t(file[offset + 1]) << 8 |
           uint32_t(file[offset + 2]) << 16 | uint32_t(file[offset + 3]) << 24;
}

// Magic and a 124-byte header with the caps, width, height, pixel-format and mip-count flags set.
inline std::vector<uint8_t> Header(uint32_t width, uint32_t height, uint32_t mipCount,
                                   const PixelFormat& pf)
{
    std::vector<uint8_t> file(legacyDataOffset, 0);
    PutU32(file, magicOffset, 0x20534444);
    PutU32(file, headerSizeOffset, 124);
    PutU32(file, flagsOffset, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    PutU32(file, heightOffset, height);
    PutU32(file, widthOffset, width);
    PutU32(file, mipCountOffset, mipCount);
    PutU32(file, pixelFormatSizeOffset, 32);
    PutU32(file, pixelFormatFlagsOffset, pf.flags);
    PutU32(file, fourCcOffset, pf.fourCc);
    PutU32(file, bitCountOffset, pf.bitCount);
    for (int i = 0; i < 4; ++i)
    {
        PutU32(file, redMaskOffset + 4 * i, pf.masks[i]);
    }
    PutU32(file, 108, 0x1000); // caps: texture
    return file;
}

// Header with the "DX10" FourCC and the extension for a 2D texture of one slice.
inline std::vector<uint8_t> Dx10Header(uint32_t width, uint32_t height, uint32_t mipCount,
                                       uint32_t dxgiFormat)
{
    std::vector<uint8_t> file = Header(width, height, mipCount, Compressed("DX10"));
    file.resize(dx10DataOffset, 0);
    PutU32(file, dxgiFormatOffset, dxgiFormat);
    PutU32(file, dimensionOffset, 3);
    PutU32(file, arraySizeOffset, 1);
    return file;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Deterministic bytes for block data.
inline std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes)
    {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    return bytes;
}
} // namespace ddsfiles
