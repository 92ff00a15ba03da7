// Files written by ImageMagick's DDS writer, and files ImageMagick reads back: both readers must
// see the same pixels, and lossless files the pixels of their source.
#include "d3dx10_dds_reader.h"

#include "dds_files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

using namespace ddsfiles;
using standin::DdsFormat;
using standin::DdsImage;
using standin::ReadDdsFile;

namespace
{
// Cases go through real files: a test puts bytes into its temporary folder, has ImageMagick's
// convert write or read a DDS file there, and compares the pixels with the reader's. The convert
// program must be found by the shell, or the cases fail rather than skip.
class ImageMagick : public testing::Test
{
  protected:
    std::string PathOf(const std::string& name) const { return (dir.path / name).string(); }

    // WriteFile takes its contents as a string. Building the string from a begin and end pair
    // keeps zero bytes, which DDS headers are full of.
    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
    }

    static std::vector<uint8_t> ReadBytes(const std::string& path)
    {
        const std::string bytes = ReadFile(path);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Writes the RGBA source with ImageMagick's DDS writer and the given options.
    void WriteDds(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                  const std::string& options, const std::string& path)
    {
        // Raw RGBA has no header, so the size and the depth of 8 bits have to be given on the
        // command line, ahead of the input name.
        const std::string source = PathOf("source.rgba");
        WriteBytes(source, rgba);
        const std::string command = "convert -size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " -depth 8 rgba:'" + source + "' " +
                                    options + " '" + path + "'";
        // A fatal assertion here leaves only this helper, not the test that called it; the caller
        // carries on to its own checks.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The pixels ImageMagick reads from a DDS file (its first level).
    static std::vector<uint8_t> ImageMagickPixels(const std::string& path)
    {
        // The output name "rgba:-" sends headerless RGBA bytes to standard output, in the same
        // channel order as the reader's pixels, so the two vectors compare directly.
        const std::string command = "convert '" + path + "' -depth 8 rgba:-";
        std::vector<uint8_t> pixels;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
        {
            // An empty result cannot equal the pixels of a decoded level, so the caller's
            // comparison fails too.
            return pixels;
        }
        uint8_t buffer[4096];
        size_t got = 0;
        // A pipe hands over its data in pieces, so only a count of zero ends the loop.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        {
            pixels.insert(pixels.end(), buffer, buffer + got);
        }
        // Closing the pipe waits for convert and gives its exit status. This is EXPECT because a
        // fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(::pclose(pipe), 0) << command;
        return pixels;
    }

    // A folder of its own, whatever the case's name holds (a parameterised one holds a '/').
    TempFolder dir{"dds_imagemagick"};
};

// A source with every channel varying and alpha from 0 to 255.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height, bool opaque)
{
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            // The casts wrap modulo 256, which is wanted on wide images. At x = 2, y = 3 the pixel
            // is 38, 113, 116, and as 5 % 3 is not zero its alpha is 255 - 18 = 237. Where x + y
            // divides by three, alpha follows the row instead, so (0, 0) is fully transparent.
            rgba.insert(rgba.end(), {uint8_t(x * 19), uint8_t(y * 37 + x), uint8_t(x * y * 11 + 50),
                                     uint8_t(opaque        ? 255
                                             : (x + y) % 3 ? 255 - x * 9
                                                           : y * 30)});
        }
    }
    return rgba;
}

// Every 4 x 4 block holds two colours that 5:6:5 stores exactly and two alpha values: the block
// compressors lose nothing on it.
std::vector<uint8_t> TwoColorBlocks(uint32_t width, uint32_t height, bool opaque)
{
    const uint32_t blocksWide = (width + 3) / 4;
    // Eight noise bytes per block: three for the first colour, three for the second, two for the
    // alphas. Partial blocks at the edges count as whole ones.
    const std::vector<uint8_t> noise = NoiseBytes(size_t(blocksWide) * ((height + 3) / 4) * 8, 7);
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            // Every pixel of a block must find the same eight bytes. With 16 blocks across, pixel
            // (5, 6) lies in block column 1, row 1, so its bytes start at (16 + 1) * 8 = 136.
            const uint8_t* block = &noise[((y / 4) * blocksWide + x / 4) * 8];
            // x * y + x is odd only for odd x and even y, so the second colour takes 4 of the 16
            // pixels in a full block.
            const uint8_t* color = block + ((x * y + x) % 2) * 3;
            // Dropping the low bits and then repeating the top ones gives a value that a 5:6:5
            // endpoint can hold. A red of 183 becomes 22 in five bits and 181 when widened again.
            const uint32_t r = color[0] >> 3, g = color[1] >> 2, b = color[2] >> 3;
            rgba.insert(rgba.end(), {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4),
                                     uint8_t(b << 3 | b >> 2),
                                     uint8_t(opaque ? 255 : block[6 + (x + y / 2) % 2])});
        }
    }
    return rgba;
}

struct WriterCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores, and
    // must be unique in the table.
    const char* name;
    uint32_t width, height;
    bool opaque; // written without alpha
    std::string options;
    DdsFormat format;
    // Counts the full-size level as well, so dds:mipmaps=4 gives 5 here.
    uint32_t levels;
    // When set, the first level must equal the source itself, not just what ImageMagick reads
    // back.
    bool lossless;
};

// The 13 x 7 cases leave partial blocks at both edges. A 16 x 8 image with five levels runs down
// to 1 x 1, while 32 x 8 with four stops at 4 x 1.
const WriterCase writerCases[] = {
    {"none", 13, 7, false, "-define dds:compression=none -define dds:mipmaps=0",
     DdsFormat::A8R8G8B8, 1, true},
    {"none_opaque", 13, 7, true, "-alpha off -define dds:compression=none -define dds:mipmaps=0",
     DdsFormat::R8G8B8, 1, true},
    {"dxt1", 13, 7, true, "-define dds:compression=dxt1 -define dds:mipmaps=0", DdsFormat::DXT1, 1,
     false},
    {"dxt5", 13, 7, false, "-define dds:compression=dxt5 -define dds:mipmaps=0", DdsFormat::DXT5, 1,
     false},
    {"none_mipmaps", 16, 8, false, "-define dds:compression=none -define dds:mipmaps=4",
     DdsFormat::A8R8G8B8, 5, true},
    {"none_opaque_mipmaps", 32, 8, true,
     "-alpha off -define dds:compression=none -define dds:mipmaps=3", DdsFormat::R8G8B8, 4, true},
    {"dxt1_mipmaps", 16, 8, true, "-define dds:compression=dxt1 -define dds:mipmaps=2",
     DdsFormat::DXT1, 3, false},
    {"dxt5_mipmaps", 16, 32, false, "-define dds:compression=dxt5 -define dds:mipmaps=5",
     DdsFormat::DXT5, 6, false},
};

class ImageMagickWriter : public ImageMagick, public testing::WithParamInterface<WriterCase>
{
};

// Bytes one level takes in the file, for cutting levels out.
uint64_t LevelBytes(DdsFormat format, uint32_t width, uint32_t height)
{
    // Rows are packed without padding: 13 x 7 takes 273 bytes as R8G8B8. Block formats round up to
    // whole blocks, 4 x 2 of them here, so 64 bytes as DXT1 and 128 as DXT5.
    switch (format)
    {
    case DdsFormat::A8R8G8B8:
        return uint64_t(width) * height * 4;
    case DdsFormat::R8G8B8:
        return uint64_t(width) * height * 3;
    default:
        return uint64_t((width + 3) / 4) * ((height + 3) / 4) *
               (format == DdsFormat::DXT1 ? 8 : 16);
    }
}

TEST_P(ImageMagickWriter, EveryLevelDecodesAsImageMagickReadsIt)
{
    const WriterCase& c = GetParam();
    const std::vector<uint8_t> source = Gradient(c.width, c.height, c.opaque);
    const std::string path = PathOf("written.dds");
    WriteDds(source, c.width, c.height, c.options, path);

    DdsImage image{};
    std::string error;
    ASSERT_TRUE(ReadDdsFile(path, image, error)) << error;
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // Fatal, because the loop below indexes the levels by the expected count.
    ASSERT_EQ(image.levels.size(), c.levels);
    if (c.lossless)
    {
        EXPECT_EQ(image.levels[0].pixels, source);
    }

    // ImageMagick reads only the first level, so each level is cut out into a file of its own.
    const std::vector<uint8_t> file = ReadBytes(path);
    // The pixel data starts right after the 128-byte header; these files carry no DX10 extension.
    size_t offset = legacyDataOffset;
    for (uint32_t level = 0, w = c.width, h = c.height; level < c.levels; ++level)
    {
        SCOPED_TRACE(testing::Message() << "level " << level << ", " << w << "x" << h);
        EXPECT_EQ(image.levels[level].width, w);
        EXPECT_EQ(image.levels[level].height, h);
        const size_t bytes = size_t(LevelBytes(c.format, w, h));
        // Checked before the copy, since iterators past the end of the file would be undefined
        // behaviour.
        ASSERT_LE(offset + bytes, file.size());
        // The copied header keeps the pixel format the writer chose; only the size and the level
        // count are changed to describe the one level.
        std::vector<uint8_t> single(file.begin(), file.begin() + legacyDataOffset);
        PutU32(single, widthOffset, w);
        PutU32(single, heightOffset, h);
        PutU32(single, mipCountOffset, 1);
        single.insert(single.end(), file.begin() + offset, file.begin() + offset + bytes);
        const std::string levelPath = PathOf("level" + std::to_string(level) + ".dds");
        WriteBytes(levelPath, single);
        EXPECT_EQ(image.levels[level].pixels, ImageMagickPixels(levelPath));
        offset += bytes;
        // Each side halves, rounding down, but never falls below 1: 32 x 8 goes to 16 x 4, 8 x 2
        // and 4 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // The levels cut out fill the file exactly, so the layout was read as the writer wrote it.
    EXPECT_EQ(offset, file.size());
}

INSTANTIATE_TEST_SUITE_P(Dds, ImageMagickWriter, testing::ValuesIn(writerCases),
                         [](const testing::TestParamInfo<WriterCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ImageMagick, BlockFilesOfExactColorsDecodeToTheirSource)
{
    struct Case
    {
        const char* options;
        bool opaque;
        DdsFormat format;
    };
    const Case cases[] = {
        {"-define dds:compression=dxt1 -define dds:mipmaps=0", true, DdsFormat::DXT1},
        {"-define dds:compression=dxt5 -define dds:mipmaps=0", false, DdsFormat::DXT5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        // 61 x 30 needs 16 x 8 blocks; the last column is one pixel wide and the last row two
        // pixels high, so padding inside partial blocks is covered too.
        const std::vector<uint8_t> source = TwoColorBlocks(61, 30, c.opaque);
        const std::string path = PathOf("exact.dds");
        WriteDds(source, 61, 30, c.options, path);
        DdsImage image{};
        std::string error;
        ASSERT_TRUE(ReadDdsFile(path, image, error)) << error;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.levels[0].pixels, source);
    }
}

// ImageMagick does not write DXT3 nor BC1's one-bit alpha, but reads them: blocks of every kind,
// from noise, over a size that leaves partial blocks at the right and bottom edges.
TEST_F(ImageMagick, HandMadeBlocksDecodeAsImageMagickReadsThem)
{
    struct Case
    {
        const char fourCc[5];
        uint32_t blockBytes;
    };
    const Case cases[] = {{"DXT1", 8}, {"DXT3", 16}, {"DXT5", 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fourCc);
        const uint32_t width = 37, height = 29;
        const size_t blocks = size_t((width + 3) / 4) * ((height + 3) / 4);
        const std::string path = PathOf("noise.dds");
        // The seed differs per format, for example 8 + '1' = 57 for DXT1, so the formats do not
        // share their noise. 37 x 29 takes 10 x 8 blocks, which is 640 bytes with 8-byte blocks
        // and 1280 with 16-byte ones.
        WriteBytes(path, Concat(Header(width, height, 1, Compressed(c.fourCc)),
                                NoiseBytes(blocks * c.blockBytes, c.blockBytes + c.fourCc[3])));
        DdsImage image{};
        std::string error;
        ASSERT_TRUE(ReadDdsFile(path, image, error)) << error;
        const std::vector<uint8_t> expected = ImageMagickPixels(path);
        // Stops here when convert gave nothing or a wrong size, before a failed comparison prints
        // thousands of bytes.
        ASSERT_EQ(expected.size(), size_t(width) * height * 4);
        EXPECT_EQ(image.levels[0].pixels, expected);
    }
}
} // namespace
