// Pixel decoding for the DDS reader: channel-masked pixels and BC1 to BC3 blocks to RGBA8.
// Takes layouts the reader has already checked; it validates nothing and converts no colour space.
#pragma once

#include <cstdint>

namespace standin::dds
{
enum class Encoding
{
    Masked,
    BC1,
    BC2,
    BC3
};

// How one format stores its pixels. A masked format names, for red, green, blue and alpha, the
// contiguous bits (at most 8) that hold the channel; a zero mask reads as 0 for a colour and 255
// for alpha, and luminance gives its one mask to all three colours.
struct PixelLayout
{
    Encoding encoding;
    uint32_t bytesPerPixel; // masked only: 1 to 4
    uint32_t masks[4];
};

// Bytes that one level of the given size takes in the file.
uint64_t LevelBytes(const PixelLayout& layout, uint32_t width, uint32_t height);

// Decodes one level of LevelBytes bytes into width * height * 4 bytes, top row first.
void DecodeLevel(const PixelLayout& layout, const uint8_t* source, uint32_t width, uint32_t height,
                 uint8_t* rgba);
} // namespace standin::dds
