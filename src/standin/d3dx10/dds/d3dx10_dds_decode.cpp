/*
 * Turns the encoded pixels of one mip level into tightly packed RGBA8. DecodeLevel picks the path
 * by encoding: masked pixels go one by one through four Channel readers, while BC blocks are first
 * decoded into a 16-pixel scratch block and then copied out, cropped to the level. LevelBytes does
 * the same block arithmetic as the decoder, so that a caller can check the input's length and find
 * the next level. No state is kept between calls, and the caller must provide LevelBytes readable
 * bytes and width * height * 4 writable ones.
 */
#include "d3dx10_dds_decode.h"

#include <bit>

namespace standin::dds
{
namespace
{
// Assembles the value byte by byte, so neither the host's byte order nor the source's alignment
// matters. Bytes 34 12 (hex) give 0x1234. The count must not exceed 4, as a larger one would shift
// past 32 bits.
uint32_t ReadLittle(const uint8_t* bytes, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        value |= uint32_t(bytes[i]) << (8 * i);
    }
    return value;
}

// One channel of a masked format, scaled to 8 bits with rounding.
struct Channel
{
    uint32_t mask;
    uint32_t shift;
    uint32_t maximum;
    uint8_t fill;

    uint8_t Read(uint32_t pixel) const
    {
        if (mask == 0)
        {
            return fill;
        }
        const uint32_t value = (pixel & mask) >> shift;
        // Adding half the maximum before dividing rounds to nearest. A 5-bit 16 gives (4080 + 15)
        // / 31 = 132, and 31 gives exactly 255.
        return uint8_t((value * 255 + maximum / 2) / maximum);
    }
};

Channel MakeChannel(uint32_t mask, uint8_t fill)
{
    if (mask == 0)
    {
        // An empty mask has no lowest set bit: countr_zero would return 32, and shifting by that
        // is undefined. Read answers with the fill before it would divide by the maximum.
        return Channel{0, 0, 1, fill};
    }
    // For example, 0x07E0 gives shift 5 and maximum 63.
    const uint32_t shift = uint32_t(std::countr_zero(mask));
    return Channel{mask, shift, mask >> shift, fill};
}

void DecodeMasked(const PixelLayout& layout, const uint8_t* source, uint32_t width, uint32_t height,
                  uint8_t* rgba)
{
    const Channel channels[4] = {MakeChannel(layout.masks[0], 0), MakeChannel(layout.masks[1], 0),
                                 MakeChannel(layout.masks[2], 0),
                                 MakeChannel(layout.masks[3], 255)};
    const uint64_t count = uint64_t(width) * height;
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint32_t pixel = ReadLittle(source + i * layout.bytesPerPixel, layout.bytesPerPixel);
        for (int c = 0; c < 4; ++c)
        {
            rgba[i * 4 + c] = channels[c].Read(pixel);
        }
    }
}

using BlockPixels = uint8_t[16][4];

// Block endpoints widen by bit replication and the colours and alphas between them truncate, as
// the common software decoders do, so that their results and ours agree bit for bit.
void Expand565(uint32_t color, uint8_t* out)
{
    const uint32_t r = (color >> 11) & 31;
    const uint32_t g = (color >> 5) & 63;
    const uint32_t b = color & 31;
    // The top bits are repeated in the freed low bits so that the full range is reached: 31
    // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    out[0] = uint8_t(r << 3 | r >> 2);
    out[1] = uint8_t(g << 2 | g >> 4);
    out[2] = uint8_t(b << 3 | b >> 2);
    out[3] = 255;
}

// The colour half of every BC block. Only BC1 has the three-colour mode with transparent black;
// BC2 and BC3 always interpolate four colours.
void DecodeColors(const uint8_t* block, bool threeColorMode, BlockPixels& out)
{
    const uint32_t c0 = ReadLittle(block, 2);
    const uint32_t c1 = ReadLittle(block + 2, 2);
    uint8_t palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    // In BC1 the order of the two endpoints selects the mode, and equal endpoints fall into the
    // three-colour one.
    if (c0 > c1 || !threeColorMode)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Endpoints 255 and 0 give 170 and 85 here.
            palette[2][c] = uint8_t((2 * palette[0][c] + palette[1][c]) / 3);
            palette[3][c] = uint8_t((palette[0][c] + 2 * palette[1][c]) / 3);
        }
        palette[2][3] = 255;
        palette[3][3] = 255;
    }
    else
    {
        for (int c = 0; c < 3; ++c)
        {
            palette[2][c] = uint8_t((palette[0][c] + palette[1][c]) / 2);
            palette[3][c] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
    // Two bits for each pixel, the top left one in the lowest bits, then row by row.
    const uint32_t indices = ReadLittle(block + 4, 4);
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t* color = palette[(indices >> (2 * i)) & 3];
        for (int c = 0; c < 4; ++c)
        {
            out[i][c] = color[c];
        }
    }
}

// Four bits for each pixel, low nibble first. Multiplying by 17 repeats the nibble, so 15 becomes
// 255. Only the alpha bytes are written.
void DecodeExplicitAlpha(const uint8_t* block, BlockPixels& out)
{
    for (int i = 0; i < 16; ++i)
    {
        const uint32_t nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
        out[i][3] = uint8_t(nibble * 17);
    }
}

void DecodeInterpolatedAlpha(const uint8_t* block, BlockPixels& out)
{
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint8_t palette[8] = {uint8_t(a0), uint8_t(a1)};
    if (a0 > a1)
    {
        for (uint32_t j = 1; j <= 6; ++j)
        {
            // With a0 = 240 and a1 = 100, entry 2 is (6 * 240 + 100) / 7 = 220.
            palette[j + 1] = uint8_t(((7 - j) * a0 + j * a1) / 7);
        }
    }
    else
    {
        for (uint32_t j = 1; j <= 4; ++j)
        {
            // Only four steps lie between the endpoints here, which leaves the last two entries
            // for exact 0 and 255. With a0 = 100 and a1 = 200, entry 2 is (4 * 100 + 200) / 5 =
            // 120.
            palette[j + 1] = uint8_t(((5 - j) * a0 + j * a1) / 5);
        }
        palette[6] = 0;
        palette[7] = 255;
    }
    // The sixteen 3-bit indices fill 48 bits, more than ReadLittle can return, so they are read as
    // two 24-bit halves of eight pixels each.
    const uint64_t indices = uint64_t(ReadLittle(block + 2, 3)) | uint64_t(ReadLittle(block + 5, 3))
                                                                      << 24;
    for (int i = 0; i < 16; ++i)
    {
        out[i][3] = palette[(indices >> (3 * i)) & 7];
    }
}

void DecodeBlocks(const PixelLayout& layout, const uint8_t* source, uint32_t width, uint32_t height,
                  uint8_t* rgba)
{
    const uint32_t blockBytes = layout.encoding == Encoding::BC1 ? 8 : 16;
    // Rounds up, so a width of 5 takes two blocks and a width of 1 still takes one.
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    for (uint32_t by = 0; by < blocksHigh; ++by)
    {
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            const uint8_t* block = source + (uint64_t(by) * blocksWide + bx) * blockBytes;
            BlockPixels pixels;
            switch (layout.encoding)
            {
            case Encoding::BC1:
                DecodeColors(block, true, pixels);
                break;
            case Encoding::BC2:
                // The colour half follows the 8 alpha bytes. It must be decoded first, because
                // DecodeColors also writes an alpha of 255, which the alpha decoder then replaces.
                DecodeColors(block + 8, false, pixels);
                DecodeExplicitAlpha(block, pixels);
                break;
            // Only BC3 arrives here, since DecodeLevel sends masked layouts elsewhere.
            default:
                DecodeColors(block + 8, false, pixels);
                DecodeInterpolatedAlpha(block, pixels);
                break;
            }
            // Blocks along the right and bottom edges hang over a size that is not a multiple of 4.
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
            {
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                {
                    uint8_t* out = rgba + ((uint64_t(by) * 4 + y) * width + bx * 4 + x) * 4;
                    for (int c = 0; c < 4; ++c)
                    {
                        out[c] = pixels[y * 4 + x][c];
                    }
                }
            }
        }
    }
}
} // namespace

// Must count blocks as DecodeBlocks does, or the levels after the first would be read from the
// wrong place. A 5 x 5 BC3 level takes 2 * 2 * 16 = 64 bytes, and a 1 x 1 BC1 level a whole block
// of 8.
uint64_t LevelBytes(const PixelLayout& layout, uint32_t width, uint32_t height)
{
    if (layout.encoding == Encoding::Masked)
    {
        return uint64_t(width) * height * layout.bytesPerPixel;
    }
    const uint64_t blockBytes = layout.encoding == Encoding::BC1 ? 8 : 16;
    return uint64_t((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
}

void DecodeLevel(const PixelLayout& layout, const uint8_t* source, uint32_t width, uint32_t height,
                 uint8_t* rgba)
{
    if (layout.encoding == Encoding::Masked)
    {
        DecodeMasked(layout, source, width, height, rgba);
    }
    else
    {
        DecodeBlocks(layout, source, width, height, rgba);
    }
}
} // namespace standin::dds
