// Hand-made files: every format's pixels, BC blocks, mip chains, and the files that are refused.
#include "d3dx10_dds_reader.h"

#include "dds_files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace ddsfiles;
using standin::DdsFormat;
using standin::DdsImage;
using standin::ReadDds;
using standin::ReadDdsFile;

namespace
{
using Rgba = std::array<uint8_t, 4>;

// Groups the reader's flat bytes by four, so that tests can index whole pixels and a mismatch
// prints as one. The division drops an incomplete pixel at the end.
std::vector<Rgba> Pixels(const std::vector<uint8_t>& rgba)
{
    std::vector<Rgba> pixels(rgba.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        pixels[i] = {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
    }
    return pixels;
}

// Hands the reader the vector's exact size, which the truncation tests rely on.
bool Read(const std::vector<uint8_t>& file, DdsImage& image, std::string& error)
{
    return ReadDds(file.data(), file.size(), image, error);
}

// Leaves both the alpha flag and the alpha mask unset, so the pixels must read as opaque. RgbAlpha
// sets the two together.
PixelFormat Rgb(uint32_t bits, uint32_t r, uint32_t g, uint32_t b)
{
    return PixelFormat{rgbFlag, 0, bits, {r, g, b, 0}};
}
PixelFormat RgbAlpha(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return PixelFormat{rgbFlag | alphaPixelsFlag, 0, bits, {r, g, b, a}};
}

// One row of pixels in a format, and what they must read as.
struct FormatCase
{
    // May hold spaces; the name generator below turns them into underscores.
    const char* name;
    PixelFormat pf;      // legacy header, when there is no DXGI format
    // Zero selects the legacy header and pf; any other value selects the DX10 header, and pf is
    // then ignored.
    uint32_t dxgiFormat; // DX10 header
    DdsFormat format;
    std::vector<uint8_t> data;
    // Its length is also the image's width, so data must hold exactly that many pixels.
    std::vector<Rgba> expected;
};

// Data bytes are in file order, which is little-endian. The R5G6B5 pair E3 18 is 0x18E3: red 3,
// green 7, blue 3. Red widens to 3 * 255 / 31 = 24.7, so 25, where repeating the top bits would
// give 24. Formats without alpha read as 255, alpha-only ones leave the colour at zero, and
// R8_UNORM leaves green and blue at zero. The sRGB format gives the stored bytes with no
// conversion.
const FormatCase formatCases[] = {
    {"A8R8G8B8",
     RgbAlpha(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
     0,
     DdsFormat::A8R8G8B8,
     {0x10, 0x40, 0xFF, 0x80, 0x01, 0x02, 0x03, 0x00},
     {{0xFF, 0x40, 0x10, 0x80}, {0x03, 0x02, 0x01, 0x00}}},
    {"X8R8G8B8",
     Rgb(32, 0xFF0000, 0xFF00, 0xFF),
     0,
     DdsFormat::X8R8G8B8,
     {0x10, 0x40, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x7F},
     {{0xFF, 0x40, 0x10, 0xFF}, {0x03, 0x02, 0x01, 0xFF}}},
    {"A8B8G8R8",
     RgbAlpha(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
     0,
     DdsFormat::A8B8G8R8,
     {0x10, 0x40, 0xFF, 0x80},
     {{0x10, 0x40, 0xFF, 0x80}}},
    {"X8B8G8R8",
     Rgb(32, 0xFF, 0xFF00, 0xFF0000),
     0,
     DdsFormat::X8B8G8R8,
     {0x10, 0x40, 0xFF, 0x00},
     {{0x10, 0x40, 0xFF, 0xFF}}},
    // An alpha mask without the alpha flag is not alpha.
    {"A8R8G8B8 without the alpha flag",
     PixelFormat{rgbFlag, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
     0,
     DdsFormat::X8R8G8B8,
     {0x10, 0x40, 0xFF, 0x00},
     {{0xFF, 0x40, 0x10, 0xFF}}},
    {"R8G8B8",
     Rgb(24, 0xFF0000, 0xFF00, 0xFF),
     0,
     DdsFormat::R8G8B8,
     {0x10, 0x40, 0xFF, 0x01, 0x02, 0x03},
     {{0xFF, 0x40, 0x10, 0xFF}, {0x03, 0x02, 0x01, 0xFF}}},
    // 5- and 6-bit channels widen to the nearest 8-bit value.
    {"R5G6B5",
     Rgb(16, 0xF800, 0x07E0, 0x001F),
     0,
     DdsFormat::R5G6B5,
     {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xE3, 0x18, 0x10, 0x84},
     {{255, 0, 0, 255},
      {0, 255, 0, 255},
      {0, 0, 255, 255},
      {25, 28, 25, 255},
      {132, 130, 132, 255}}},
    {"A1R5G5B5",
     RgbAlpha(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
     0,
     DdsFormat::A1R5G5B5,
     {0x00, 0xFC, 0x63, 0x0C, 0xE0, 0x03},
     {{255, 0, 0, 255}, {25, 25, 25, 0}, {0, 255, 0, 0}}},
    {"X1R5G5B5",
     Rgb(16, 0x7C00, 0x03E0, 0x001F),
     0,
     DdsFormat::X1R5G5B5,
     {0x00, 0xFC, 0x63, 0x0C},
     {{255, 0, 0, 255}, {25, 25, 25, 255}}},
    {"A4R4G4B4",
     RgbAlpha(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
     0,
     DdsFormat::A4R4G4B4,
     {0x4C, 0xF8, 0x00, 0x01},
     {{136, 68, 204, 255}, {17, 0, 0, 0}}},
    {"L8",
     PixelFormat{luminanceFlag, 0, 8, {0xFF, 0, 0, 0}},
     0,
     DdsFormat::L8,
     {0x00, 0x80, 0xFF},
     {{0, 0, 0, 255}, {0x80, 0x80, 0x80, 255}, {255, 255, 255, 255}}},
    {"A8L8",
     PixelFormat{luminanceFlag | alphaPixelsFlag, 0, 16, {0xFF, 0, 0, 0xFF00}},
     0,
     DdsFormat::A8L8,
     {0xC0, 0x40, 0x00, 0xFF},
     {{0xC0, 0xC0, 0xC0, 0x40}, {0, 0, 0, 255}}},
    {"A8",
     PixelFormat{alphaOnlyFlag, 0, 8, {0, 0, 0, 0xFF}},
     0,
     DdsFormat::A8,
     {0x7F, 0x00},
     {{0, 0, 0, 0x7F}, {0, 0, 0, 0}}},
    {"R8G8B8A8_UNORM",
     {},
     28,
     DdsFormat::R8G8B8A8_UNORM,
     {0x10, 0x40, 0xFF, 0x80},
     {{0x10, 0x40, 0xFF, 0x80}}},
    {"R8G8B8A8_UNORM_SRGB",
     {},
     29,
     DdsFormat::R8G8B8A8_UNORM_SRGB,
     {0x10, 0x40, 0xFF, 0x80},
     {{0x10, 0x40, 0xFF, 0x80}}},
    {"B8G8R8A8_UNORM",
     {},
     87,
     DdsFormat::B8G8R8A8_UNORM,
     {0x10, 0x40, 0xFF, 0x80},
     {{0xFF, 0x40, 0x10, 0x80}}},
    {"B8G8R8X8_UNORM",
     {},
     88,
     DdsFormat::B8G8R8X8_UNORM,
     {0x10, 0x40, 0xFF, 0x00},
     {{0xFF, 0x40, 0x10, 0xFF}}},
    {"R8_UNORM", {}, 61, DdsFormat::R8_UNORM, {0x9A, 0x01}, {{0x9A, 0, 0, 255}, {1, 0, 0, 255}}},
    {"A8_UNORM", {}, 65, DdsFormat::A8_UNORM, {0x9A}, {{0, 0, 0, 0x9A}}},
};

class Formats : public testing::TestWithParam<FormatCase>
{
};

TEST_P(Formats, PixelsReadAsRgba)
{
    const FormatCase& c = GetParam();
    const uint32_t width = uint32_t(c.expected.size());
    // A height of one row and a single level keep the layout out of these cases; only the decoding
    // of a pixel is tested.
    const std::vector<uint8_t> header =
        c.dxgiFormat != 0 ? Dx10Header(width, 1, 1, c.dxgiFormat) : Header(width, 1, 1, c.pf);
    DdsImage image{};
    std::string error;
    ASSERT_TRUE(Read(Concat(header, c.data), image, error)) << error;
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, 1u);
    // Fatal, because the checks below read the first level.
    ASSERT_EQ(image.levels.size(), 1u);
    EXPECT_EQ(image.levels[0].width, width);
    EXPECT_EQ(Pixels(image.levels[0].pixels), c.expected);
}

// GoogleTest accepts only letters, digits and underscores in a test name, so "A8R8G8B8 without the
// alpha flag" becomes A8R8G8B8_without_the_alpha_flag. Names must still differ after the
// replacement.
INSTANTIATE_TEST_SUITE_P(Dds, Formats, testing::ValuesIn(formatCases),
                         [](const testing::TestParamInfo<FormatCase>& info)
                         {
                             std::string name = info.param.name;
                             for (char& ch : name)
                             {
                                 // The cast keeps the argument in the range isalnum is defined
                                 // for; a negative char would be undefined behaviour.
                                 ch = std::isalnum(uint8_t(ch)) ? ch : '_';
                             }
                             return name;
                         });

// One 4 x 4 block and some of its pixels (index in the block, row by row).
struct BlockCase
{
    const char* name;
    const char* fourCc;
    std::vector<uint8_t> block;
    // Only the listed pixels are checked. The index is row * 4 + column, so 15 is the bottom right
    // one.
    std::vector<std::pair<int, Rgba>> expected;
};

// Colour indices take two bits per pixel, lowest first, so the byte 0xE4 reads 0, 1, 2, 3 along a
// row. Index 2 between red and blue is two thirds of the first: 170, 0, 85. DXT5 alpha indices
// take three bits, so 88 C6 FA holds 0 to 7 for two rows. Interpolated values are cut, not
// rounded: alpha index 2 between 255 and 0 is 6 * 255 / 7 = 218.57, read as 218, and the one-bit
// midpoint is 127.
const BlockCase blockCases[] = {
    // Red and blue endpoints, indices 0, 1, 2, 3 along each row.
    {"BC1 four colours",
     "DXT1",
     {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},
     {{0, {255, 0, 0, 255}},
      {1, {0, 0, 255, 255}},
      {2, {170, 0, 85, 255}},
      {15, {85, 0, 170, 255}}}},
    // The first endpoint not above the second: the midpoint and transparent black.
    {"BC1 one-bit alpha",
     "DXT1",
     {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
     {{0, {0, 0, 255, 255}}, {1, {255, 0, 0, 255}}, {2, {127, 0, 127, 255}}, {3, {0, 0, 0, 0}}}},
    {"BC1 equal endpoints",
     "DXT1",
     {0xE0, 0x07, 0xE0, 0x07, 0xFF, 0xFF, 0xFF, 0x00},
     {{0, {0, 0, 0, 0}}, {12, {0, 255, 0, 255}}}},
    // Nibbles 0 to 15 as alpha; the same endpoints as the one-bit case stay four colours here.
    {"BC2 explicit alpha",
     "DXT3",
     {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF,
      0xFF},
     {{0, {170, 0, 85, 0}},
      {1, {170, 0, 85, 17}},
      {9, {170, 0, 85, 153}},
      {15, {170, 0, 85, 255}}}},
    // Alpha 255 then 0: six steps between, indices 0 to 7 along the first two rows.
    {"BC3 eight alphas",
     "DXT5",
     {0xFF, 0x00, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0xE0, 0x07, 0xE0, 0x07, 0x00, 0x00, 0x00,
      0x00},
     {{0, {0, 255, 0, 255}},
      {1, {0, 255, 0, 0}},
      {2, {0, 255, 0, 218}},
      {3, {0, 255, 0, 182}},
      {4, {0, 255, 0, 145}},
      {5, {0, 255, 0, 109}},
      {6, {0, 255, 0, 72}},
      {7, {0, 255, 0, 36}}}},
    // Alpha 0 then 255: four steps between, then 0 and 255.
    {"BC3 six alphas",
     "DXT5",
     {0x00, 0xFF, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0xE0, 0x07, 0xE0, 0x07, 0x00, 0x00, 0x00,
      0x00},
     {{2, {0, 255, 0, 51}},
      {3, {0, 255, 0, 102}},
      {4, {0, 255, 0, 153}},
      {5, {0, 255, 0, 204}},
      {6, {0, 255, 0, 0}},
      {7, {0, 255, 0, 255}},
      {15, {0, 255, 0, 255}}}},
};

TEST(DdsBlocks, DecodeToTheirPalettes)
{
    for (const BlockCase& c : blockCases)
    {
        SCOPED_TRACE(c.name);
        // Compressed takes a reference to an array of five chars, which a pointer cannot bind to,
        // so the code is copied with its terminator.
        char code[5] = {c.fourCc[0], c.fourCc[1], c.fourCc[2], c.fourCc[3], 0};
        DdsImage image{};
        std::string error;
        ASSERT_TRUE(Read(Concat(Header(4, 4, 1, Compressed(code)), c.block), image, error))
            << error;
        const std::vector<Rgba> pixels = Pixels(image.levels[0].pixels);
        for (const auto& [index, rgba] : c.expected)
        {
            EXPECT_EQ(pixels[index], rgba) << "pixel " << index;
        }
    }
}

// The same block data goes behind a legacy header and a DX10 header. The formats must be reported
// as different, yet the pixels must be equal, for the sRGB variants too: the reader does not
// convert them.
TEST(DdsBlocks, Dx10BlockFormatsMatchTheirFourCcs)
{
    struct Pair
    {
        uint32_t dxgi;
        const char fourCc[5];
        uint32_t blockBytes;
        DdsFormat format;
    };
    const Pair pairs[] = {
        {71, "DXT1", 8, DdsFormat::BC1_UNORM},  {72, "DXT1", 8, DdsFormat::BC1_UNORM_SRGB},
        {74, "DXT3", 16, DdsFormat::BC2_UNORM}, {75, "DXT3", 16, DdsFormat::BC2_UNORM_SRGB},
        {77, "DXT5", 16, DdsFormat::BC3_UNORM}, {78, "DXT5", 16, DdsFormat::BC3_UNORM_SRGB}};
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.dxgi);
        // 10 x 6 with three levels: 3 x 2 blocks, then 2 x 1, then 1.
        const std::vector<uint8_t> data = NoiseBytes(9 * p.blockBytes, p.dxgi);
        DdsImage legacy{};
        DdsImage dx10{};
        std::string error;
        ASSERT_TRUE(Read(Concat(Header(10, 6, 3, Compressed(p.fourCc)), data), legacy, error));
        ASSERT_TRUE(Read(Concat(Dx10Header(10, 6, 3, p.dxgi), data), dx10, error)) << error;
        EXPECT_EQ(dx10.format, p.format);
        // Fatal, because the loop indexes three levels.
        ASSERT_EQ(dx10.levels.size(), 3u);
        for (size_t level = 0; level < 3; ++level)
        {
            EXPECT_EQ(dx10.levels[level].pixels, legacy.levels[level].pixels) << level;
        }
    }
}

TEST(DdsLevels, FollowTheMipCountDownToOnePixel)
{
    struct Case
    {
        uint32_t width, height, mipCount;
        // Width and height of each level the reader must return, largest first.
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
    // Halving rounds down and stops at 1 for each side on its own: 5 x 3 gives 2 x 1, then 1 x 1,
    // and 8 x 2 keeps a height of 1 while its width still shrinks. A count below the full chain,
    // as for 16 x 16, is taken as it stands.
    const Case cases[] = {
        {5, 3, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {5, 3, 40, {{5, 3}, {2, 1}, {1, 1}}}, // clamped to what 5 x 3 has
        {5, 3, 0, {{5, 3}}},                  // no count: one level
        {8, 2, 5, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        {1, 8, 4, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {16, 16, 2, {{16, 16}, {8, 8}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " count " << c.mipCount);
        // Each level one flat colour, its index in red, so that a level read from the wrong
        // place shows.
        std::vector<uint8_t> file =
            Header(c.width, c.height, c.mipCount, Rgb(24, 0xFF0000, 0xFF00, 0xFF));
        // The data follows the expected sizes rather than the header's count, so the case with a
        // count of 40 holds just three levels and reads only if the count is clamped before the
        // length is checked.
        for (size_t level = 0; level < c.sizes.size(); ++level)
        {
            for (uint32_t i = 0; i < c.sizes[level].first * c.sizes[level].second; ++i)
            {
                // Bytes are blue, green, red, so the level's number plus one lands in red. Rows
                // have no padding: one of 5 pixels takes 15 bytes.
                file.insert(file.end(), {0x33, 0x22, uint8_t(level + 1)});
            }
        }
        DdsImage image{};
        std::string error;
        ASSERT_TRUE(Read(file, image, error)) << error;
        ASSERT_EQ(image.levels.size(), c.sizes.size());
        for (size_t level = 0; level < c.sizes.size(); ++level)
        {
            const standin::DdsLevel& l = image.levels[level];
            EXPECT_EQ(l.width, c.sizes[level].first) << level;
            EXPECT_EQ(l.height, c.sizes[level].second) << level;
            // The level's own size was compared above with EXPECT, so a wrong size shows here as a
            // second failure, not as a crash.
            const std::vector<Rgba> expected(l.width * l.height,
                                             Rgba{uint8_t(level + 1), 0x22, 0x33, 255});
            EXPECT_EQ(Pixels(l.pixels), expected) << level;
        }
    }
}

TEST(DdsLevels, SmallBlockLevelsStillTakeAWholeBlock)
{
    // 8 x 8 BC1 with four levels: 4 blocks, then one block for each of 4 x 4, 2 x 2 and 1 x 1.
    std::vector<uint8_t> data;
    // Four red blocks fill the 8 x 8 level; green, blue and white then stand for the three smaller
    // ones. A reader that took less than a block for a small level would show the wrong colour in
    // the next.
    for (uint16_t color : {0xF800, 0xF800, 0xF800, 0xF800, 0x07E0, 0x001F, 0xFFFF})
    {
        // The first endpoint is the colour, low byte first; the second endpoint and all indices
        // are zero, so every pixel takes the first endpoint.
        data.insert(data.end(), {uint8_t(color), uint8_t(color >> 8), 0, 0, 0, 0, 0, 0});
    }
    const std::vector<uint8_t> file = Concat(Header(8, 8, 4, Compressed("DXT1")), data);
    DdsImage image{};
    std::string error;
    ASSERT_TRUE(Read(file, image, error)) << error;
    ASSERT_EQ(image.levels.size(), 4u);
    const Rgba firsts[] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (size_t level = 0; level < 4; ++level)
    {
        const std::vector<Rgba> pixels = Pixels(image.levels[level].pixels);
        // Pixels beyond the level's edge are dropped from its block: the counts are 64, 16, 4 and
        // 1.
        EXPECT_EQ(pixels.size(), size_t(64) >> (2 * level));
        for (const Rgba& p : pixels)
        {
            ASSERT_EQ(p, firsts[level]) << level;
        }
    }
    // The 1 x 1 level needs all 8 bytes of its block although one pixel is kept, so 55 of the 56
    // data bytes are not enough.
    std::vector<uint8_t> shorter(file.begin(), file.end() - 1);
    EXPECT_FALSE(Read(shorter, image, error));
    EXPECT_EQ(error, "pixel data is truncated");
}

TEST(DdsLevels, BytesAfterTheLastLevelAreIgnored)
{
    // Two 24-bit pixels take the first six bytes. The bytes 7, 8 and 9 are left over and must
    // neither cause a refusal nor show up in the pixels.
    std::vector<uint8_t> file =
        Concat(Header(2, 1, 1, Rgb(24, 0xFF0000, 0xFF00, 0xFF)), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    DdsImage image{};
    std::string error;
    ASSERT_TRUE(Read(file, image, error)) << error;
    EXPECT_EQ(Pixels(image.levels[0].pixels), (std::vector<Rgba>{{3, 2, 1, 255}, {6, 5, 4, 255}}));
}

// Valid files that the refusal cases start from.
std::vector<uint8_t> LegacyBase()
{
    // 4 x 4 A8R8G8B8 with 3 levels: 16 + 4 + 1 pixels.
    return Concat(Header(4, 4, 3, RgbAlpha(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
                  NoiseBytes(21 * 4, 1));
}
// Two DXT5 blocks of 16 bytes side by side. The refusals of unknown FourCCs start here because its
// pixel format already has the FourCC flag set.
std::vector<uint8_t> BlockBase()
{
    return Concat(Header(8, 4, 1, Compressed("DXT5")), NoiseBytes(2 * 16, 2));
}
// 4 x 2 pixels of R8G8B8A8_UNORM, 32 bytes after the 148 bytes of headers.
std::vector<uint8_t> Dx10Base()
{
    return Concat(Dx10Header(4, 2, 1, 28), NoiseBytes(8 * 4, 3));
}

// Overwrites a whole 32-bit field, flags included, so the value must repeat the bits that are to
// stay.
struct Patch
{
    size_t offset;
    uint32_t value;
};

struct Refusal
{
    const char* name;
    // A function rather than stored bytes: each case patches a fresh file of its own.
    std::vector<uint8_t> (*base)();
    std::vector<Patch> patches;
    size_t cutBytes; // taken off the end after patching
    // Compared word for word, so rewording a message in the reader means changing it here.
    const char* error;
};

// The expected reasons also fix the order of the reader's checks. A file patched to 16384 x 16384
// holds only 84 bytes of pixels, yet must be refused for its decoded size, not as truncated; 16384
// is therefore still an allowed side and 16385 is not. With width 8 the levels need 32 + 8 + 2
// pixels, 168 bytes, so that case does run out of data. Cutting 8 * 4 + 1 bytes from the DX10 base
// leaves 147, one short of its two headers.
const Refusal refusals[] = {
    {"bad magic", LegacyBase, {{magicOffset, 0x20534443}}, 0, "not a DDS file"},
    {"header size 0", LegacyBase, {{headerSizeOffset, 0}}, 0, "header size is not 124"},
    {"header size 128", LegacyBase, {{headerSizeOffset, 128}}, 0, "header size is not 124"},
    {"pixel format size 0",
     LegacyBase,
     {{pixelFormatSizeOffset, 0}},
     0,
     "pixel format size is not 32"},
    {"pixel format size 24",
     LegacyBase,
     {{pixelFormatSizeOffset, 24}},
     0,
     "pixel format size is not 32"},
    {"no width flag",
     LegacyBase,
     {{flagsOffset, 0x1 | 0x2 | 0x1000}},
     0,
     "header lacks the width or height flag"},
    {"no height flag",
     LegacyBase,
     {{flagsOffset, 0x1 | 0x4 | 0x1000}},
     0,
     "header lacks the width or height flag"},
    {"width 0", LegacyBase, {{widthOffset, 0}}, 0, "width or height is zero"},
    {"height 0", LegacyBase, {{heightOffset, 0}}, 0, "width or height is zero"},
    {"width 16385", LegacyBase, {{widthOffset, 16385}}, 0, "width or height is too large"},
    {"height 2^32-1", LegacyBase, {{heightOffset, 0xFFFFFFFF}}, 0, "width or height is too large"},
    {"16384 x 16384 decodes past the budget",
     LegacyBase,
     {{widthOffset, 16384}, {heightOffset, 16384}},
     0,
     "decoded image is too large"},
    {"cube map", LegacyBase, {{caps2Offset, 0x200 | 0xFC00}}, 0, "cube maps are not supported"},
    {"volume", LegacyBase, {{caps2Offset, 0x200000}}, 0, "volume textures are not supported"},
    {"depth 2",
     LegacyBase,
     {{flagsOffset, 0x1007 | 0x800000}, {depthOffset, 2}},
     0,
     "volume textures are not supported"},
    {"FourCC DXT2", BlockBase, {{fourCcOffset, FourCc("DXT2")}}, 0, "unsupported FourCC"},
    {"FourCC ATI2", BlockBase, {{fourCcOffset, FourCc("ATI2")}}, 0, "unsupported FourCC"},
    {"FourCC zero", BlockBase, {{fourCcOffset, 0}}, 0, "unsupported FourCC"},
    {"10-bit channels",
     LegacyBase,
     {{redMaskOffset, 0x3FF00000},
      {greenMaskOffset, 0xFFC00},
      {blueMaskOffset, 0x3FF},
      {alphaMaskOffset, 0xC0000000}},
     0,
     "unsupported pixel format"},
    {"overlapping masks",
     LegacyBase,
     {{greenMaskOffset, 0x00FFFF00}},
     0,
     "unsupported pixel format"},
    {"mask past the bit count", LegacyBase, {{bitCountOffset, 24}}, 0, "unsupported pixel format"},
    {"bit count 0", LegacyBase, {{bitCountOffset, 0}}, 0, "unsupported pixel format"},
    {"bit count 64", LegacyBase, {{bitCountOffset, 64}}, 0, "unsupported pixel format"},
    {"alpha flag without alpha mask",
     LegacyBase,
     {{alphaMaskOffset, 0}},
     0,
     "unsupported pixel format"},
    {"no kind flag",
     LegacyBase,
     {{pixelFormatFlagsOffset, alphaPixelsFlag}},
     0,
     "unsupported pixel format"},
    {"RGB and luminance",
     LegacyBase,
     {{pixelFormatFlagsOffset, rgbFlag | luminanceFlag | alphaPixelsFlag}},
     0,
     "unsupported pixel format"},
    {"YUV", LegacyBase, {{pixelFormatFlagsOffset, 0x200}}, 0, "unsupported pixel format"},
    {"last level one byte short", LegacyBase, {}, 1, "pixel data is truncated"},
    {"levels beyond the data", LegacyBase, {{widthOffset, 8}}, 0, "pixel data is truncated"},
    {"block data one byte short", BlockBase, {}, 1, "pixel data is truncated"},
    {"DX10 header cut", Dx10Base, {}, 8 * 4 + 1, "file too short for the DX10 header"},
    {"DX10 volume", Dx10Base, {{dimensionOffset, 4}}, 0, "volume textures are not supported"},
    {"DX10 1D", Dx10Base, {{dimensionOffset, 2}}, 0, "1D textures are not supported"},
    {"DX10 buffer", Dx10Base, {{dimensionOffset, 1}}, 0, "bad resource dimension"},
    {"DX10 dimension 0", Dx10Base, {{dimensionOffset, 0}}, 0, "bad resource dimension"},
    {"DX10 cube", Dx10Base, {{miscFlagsOffset, 0x4}}, 0, "cube maps are not supported"},
    {"DX10 array size 0", Dx10Base, {{arraySizeOffset, 0}}, 0, "array size is zero"},
    {"DX10 array of 6", Dx10Base, {{arraySizeOffset, 6}}, 0, "texture arrays are not supported"},
    {"DX10 unknown format", Dx10Base, {{dxgiFormatOffset, 0}}, 0, "unsupported DXGI format"},
    {"DX10 float format", Dx10Base, {{dxgiFormatOffset, 2}}, 0, "unsupported DXGI format"},
    {"DX10 BC7", Dx10Base, {{dxgiFormatOffset, 98}}, 0, "unsupported DXGI format"},
    {"DX10 data one byte short", Dx10Base, {}, 1, "pixel data is truncated"},
};

TEST(DdsRefusals, MalformedFilesAreRefusedWithTheirReason)
{
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> file = r.base();
        for (const Patch& p : r.patches)
        {
            PutU32(file, p.offset, p.value);
        }
        // The cut comes after the patches, so every patched offset still lies inside the file.
        file.resize(file.size() - r.cutBytes);
        // Starts from recognisable values, so the checks below show that a refused file leaves the
        // caller's size and levels as they were.
        DdsImage image{77, 55, DdsFormat::L8, {}};
        std::string error;
        EXPECT_FALSE(Read(file, image, error));
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(image.width, 77u);
        EXPECT_EQ(image.height, 55u);
        EXPECT_TRUE(image.levels.empty());
    }
}

// Works only while the base files end exactly with their last level: 212, 160 and 180 bytes. With
// a spare byte at the end, the longest cut would be read successfully, since trailing bytes are
// ignored.
TEST(DdsRefusals, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> files[] = {LegacyBase(), BlockBase(), Dx10Base()};
    for (const std::vector<uint8_t>& whole : files)
    {
        DdsImage image{};
        std::string error;
        // The whole file must read first; otherwise the refusals below would prove nothing about
        // the cut.
        ASSERT_TRUE(Read(whole, image, error)) << error;
        for (size_t size = 0; size < whole.size(); ++size)
        {
            // A buffer of exactly the cut size, so that a sanitizer sees any read past it.
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
            EXPECT_FALSE(Read(cut, image, error)) << size;
            EXPECT_FALSE(error.empty()) << size;
        }
    }
}

TEST(DdsFile, ReadsTheFileOnDiskAsInMemory)
{
    const TempFolder folder{"dds_reader"};
    const std::vector<uint8_t> bytes = LegacyBase();
    // The string is built from the byte range so that zero bytes reach the disk; the path comes
    // back from Write.
    const std::string path = folder.Write("image.dds", std::string(bytes.begin(), bytes.end()));
    DdsImage fromFile{};
    DdsImage fromMemory{};
    std::string error;
    ASSERT_TRUE(ReadDdsFile(path, fromFile, error)) << error;
    ASSERT_TRUE(Read(bytes, fromMemory, error));
    // Fatal, as the loop indexes three levels.
    ASSERT_EQ(fromFile.levels.size(), 3u);
    for (size_t level = 0; level < 3; ++level)
    {
        EXPECT_EQ(fromFile.levels[level].pixels, fromMemory.levels[level].pixels);
    }
}

// Three failures at three stages, each with its own message: opening, reading, and parsing what
// was read.
TEST(DdsFile, MissingUnreadableAndEmptyFilesAreRefused)
{
    const TempFolder folder{"dds_reader"};
    const std::filesystem::path dir = folder.path;
    folder.Write("empty.dds", "");
    struct Case
    {
        std::filesystem::path path;
        const char* error;
    };
    // A directory can be opened for reading on Linux but reading from it fails, which gives the
    // second message. The empty file opens and reads well, and is refused only for its length.
    const Case cases[] = {{dir / "missing.dds", "cannot open the file"},
                          {dir, "cannot read the file"},
                          {dir / "empty.dds", "file too short for a DDS header"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.string());
        DdsImage image{};
        std::string error;
        EXPECT_FALSE(ReadDdsFile(c.path.string(), image, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(DdsFile, TheFontTextureReads)
{
    // OMBRIX_SOURCE_DIR has to be defined by the build as the root of the source tree.
    const std::filesystem::path font =
        std::filesystem::path(OMBRIX_SOURCE_DIR) / "assets/data/font.dds";
    if (!std::filesystem::exists(font))
    {
        // A tree without the texture skips the case rather than failing it.
        GTEST_SKIP() << "no font texture in this tree";
    }
    DdsImage image{};
    std::string error;
    ASSERT_TRUE(ReadDdsFile(font.string(), image, error)) << error;
    ASSERT_FALSE(image.levels.empty());
    // All glyphs side by side in one row.
    EXPECT_GT(image.width, image.height);
    // Whatever format the texture is stored in, the decoded level has four bytes per pixel and no
    // row padding.
    EXPECT_EQ(image.levels[0].pixels.size(), size_t(image.width) * image.height * 4);
}
} // namespace
