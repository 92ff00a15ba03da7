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
    kMagic = 0,
    kHeaderSize = 4,
    kFlags = 8,
    kHeight = 12,
    kWidth = 16,
    kDepth = 24,
    kMipCount = 28,
    kPixelFormatSize = 76,
    kPixelFormatFlags = 80,
    kFourCc = 84,
    kBitCount = 88,
    kRedMask = 92,
    kGreenMask = 96,
    kBlueMask = 100,
    kAlphaMask = 104,
    kCaps2 = 112,
    kLegacyData = 128,
    kDxgiFormat = 128,
    kDimension = 132,
    kMiscFlags = 136,
    kArraySize = 140,
    kDx10Data = 148,
};

constexpr uint32_t kRgb = 0x40;
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kLuminance = 0x20000;
constexpr uint32_t kAlphaOnly = 0x2;
constexpr uint32_t kFourCcFlag = 0x4;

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
    return PixelFormat{kFourCcFlag, FourCc(code), 0, {0, 0, 0, 0}};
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
    std::vector<uint8_t> file(kLegacyData, 0);
    PutU32(file, kMagic, 0x20534444);
    PutU32(file, kHeaderSize, 124);
    PutU32(file, kFlags, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    PutU32(file, kHeight, height);
    PutU32(file, kWidth, width);
    PutU32(file, kMipCount, mipCount);
    PutU32(file, kPixelFormatSize, 32);
    PutU32(file, kPixelFormatFlags, pf.flags);
    PutU32(file, kFourCc, pf.fourCc);
    PutU32(file, kBitCount, pf.bitCount);
    for (int i = 0; i < 4; ++i)
    {
        PutU32(file, kRedMask + 4 * i, pf.masks[i]);
    }
    PutU32(file, 108, 0x1000); // caps: texture
    return file;
}

// Header with the "DX10" FourCC and the extension for a 2D texture of one slice.
inline std::vector<uint8_t> Dx10Header(uint32_t width, uint32_t height, uint32_t mipCount,
                                       uint32_t dxgiFormat)
{
    std::vector<uint8_t> file = Header(width, height, mipCount, Compressed("DX10"));
    file.resize(kDx10Data, 0);
    PutU32(file, kDxgiFormat, dxgiFormat);
    PutU32(file, kDimension, 3);
    PutU32(file, kArraySize, 1);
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
