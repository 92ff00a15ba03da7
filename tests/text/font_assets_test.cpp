/*
 * Checks the font texture and the glyph file beside it against each other, once for the folder in
 * OMBRIX_ASSET_DIR and once for a folder the generator fills during the run. SetUp picks the
 * folder, loads font.dds whole and takes width and height from its header, and the texel helpers
 * index the raw bytes with those two numbers. The tests then check the header and texels, the
 * order of the lines in fontdata.txt, and that the spans the font's own reader returns cover the
 * ink exactly.
 */
#include "glyph_file_tree.h"
#include "FontRenderer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct AtlasSource
{
    const char* name;
    bool regenerate;
};

// The generator's output in a fresh folder, made once for the whole run and removed at its end.
class RegeneratedFolder
{
  public:
    RegeneratedFolder()
    {
        // The single quotes keep a path with blanks in it as one argument. Only standard output is
        // dropped, so the generator's error messages still reach the test log.
        const std::string command = std::string("'") + OMBRIX_FONTGEN + "' '" + OMBRIX_FONT_FILE +
                                    "' '" + folder.path.string() + "' >/dev/null";
        // The path is tested first, so the generator is not started with an empty output folder.
        generated = !folder.path.empty() && std::system(command.c_str()) == 0;
    }
    // Empty when the generator failed.
    std::filesystem::path Path() const { return generated ? folder.path : std::filesystem::path(); }

  private:
    TempFolder folder{"fontgen"};
    bool generated = false;
};

std::filesystem::path RegeneratedDir()
{
    // Built on the first call, so the generator runs only when a regenerated case does, and a
    // failed run is not tried again.
    static const RegeneratedFolder folder;
    return folder.Path();
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    const std::string bytes = ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads a little-endian 32-bit value: 7C 00 00 00 gives 124. The caller must make sure that offset
// + 3 lies within the bytes.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
    // would reach the sign bit of an int.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

class FontAssets : public GlyphFileTree, public ::testing::WithParamInterface<AtlasSource>
{
  protected:
    void SetUp() override
    {
        GlyphFileTree::SetUp();
        sourceDir = GetParam().regenerate ? RegeneratedDir() : OMBRIX_ASSET_DIR;
        ASSERT_FALSE(sourceDir.empty()) << "the generator failed";
        dds = ReadBytes(sourceDir / "font.dds");
        // 128 is the four-byte magic and the 124-byte header. A shorter file stops the test here,
        // before Word reads past its end.
        ASSERT_GE(dds.size(), 128u);
        width = Word(dds, 16);
        height = Word(dds, 12);
    }

    // Alpha of the texel at column x, row y (bytes are B, G, R, A).
    uint8_t Alpha(uint32_t x, uint32_t y) const { return dds[128 + (y * width + x) * 4 + 3]; }

    bool ColumnHasInk(uint32_t x) const
    {
        for (uint32_t y = 0; y < height; ++y)
        {
            if (Alpha(x, y) != 0)
            {
                return true;
            }
        }
        return false;
    }

    std::filesystem::path sourceDir;
    std::vector<uint8_t> dds;
    uint32_t width = 0;
    uint32_t height = 0;
};

TEST_P(FontAssets, TheTextureIsAnUncompressedWhiteA8R8G8B8Row)
{
    EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
    EXPECT_EQ(Word(dds, 4), 124u);
    // The flags for caps, height, width and pixel format; other flags may be set too, so only
    // these four are compared.
    const uint32_t required = 0x1 | 0x2 | 0x4 | 0x1000;
    EXPECT_EQ(Word(dds, 8) & required, required);
    EXPECT_EQ(height, 16u);
    // The codes 33 to 126 are 94 glyphs, and a column of ink and an empty one for each already
    // take 188.
    EXPECT_GT(width, 94u * 2);
    EXPECT_EQ(Word(dds, 20), width * 4) << "pitch";
    EXPECT_LE(Word(dds, 28), 1u) << "mip levels";
    EXPECT_EQ(Word(dds, 76), 32u) << "pixel format size";
    EXPECT_EQ(Word(dds, 80), 0x40u | 0x1u) << "RGB with alpha";
    EXPECT_EQ(Word(dds, 84), 0u) << "no FourCC";
    EXPECT_EQ(Word(dds, 88), 32u);
    EXPECT_EQ(Word(dds, 92), 0x00ff0000u);
    EXPECT_EQ(Word(dds, 96), 0x0000ff00u);
    EXPECT_EQ(Word(dds, 100), 0x000000ffu);
    EXPECT_EQ(Word(dds, 104), 0xff000000u);
    EXPECT_EQ(Word(dds, 108) & 0x1000u, 0x1000u) << "texture caps";
    EXPECT_EQ(Word(dds, 112), 0u) << "no cube map or volume";
    ASSERT_EQ(dds.size(), 128u + width * height * 4);
    // Four equal bytes mean white scaled by coverage: all 0 is an empty texel, all 255 is full
    // ink.
    for (size_t i = 128; i < dds.size(); i += 4)
    {
        ASSERT_TRUE(dds[i] == dds[i + 1] && dds[i] == dds[i + 2] && dds[i] == dds[i + 3])
            << "texel " << (i - 128) / 4 << " is not white ink";
    }
}

TEST_P(FontAssets, TheGlyphFileHasOneLinePerCodeInOrder)
{
    std::ifstream file(sourceDir / "fontdata.txt", std::ios::binary);
    std::string line;
    int code = 32;
    while (std::getline(file, line))
    {
        // For the space this is "32" and three blanks, the middle one being the character itself.
        const std::string start = std::to_string(code) + ' ' + static_cast<char>(code) + ' ';
        EXPECT_EQ(line.substr(0, start.size()), start);
        ++code;
    }
    // Counting from 32, 95 lines end at 127.
    EXPECT_EQ(code, 127);
}

TEST_P(FontAssets, EveryGlyphHasItsOwnInkedSpanMatchingTheTexture)
{
    std::filesystem::copy_file(sourceDir / "fontdata.txt", tree.GlyphFile());
    FontRenderer font;
    ASSERT_TRUE(font.LoadGlyphTable());
    EXPECT_EQ(font.glyphs[0].left, 0.0f);
    EXPECT_EQ(font.glyphs[0].right, 0.0f);

    std::vector<bool> inSpan(width, false);
    // With -1 the first glyph may start at column 0, as -1 + 1 is 0.
    long previousRight = -1;
    for (int i = 1; i < FontRenderer::glyphCount; ++i)
    {
        SCOPED_TRACE(std::string("glyph ") + static_cast<char>(32 + i));
        const GlyphMetrics& glyph = font.glyphs[i];
        // Edges are stored as fractions of the width, so column 3 of 256 is 0.01171875.
        // Multiplying back may miss the whole number by a float's rounding, which the tolerance
        // below allows for.
        const double x0 = static_cast<double>(glyph.left) * width;
        const double x1 = static_cast<double>(glyph.right) * width;
        const long column0 = std::lround(x0);
        const long column1 = std::lround(x1);
        EXPECT_NEAR(x0, column0, 1e-3) << "left edge between columns";
        EXPECT_NEAR(x1, column1, 1e-3) << "right edge between columns";
        EXPECT_GT(column1, column0) << "empty span";
        EXPECT_EQ(glyph.width, column1 - column0) << "width differs from the span";
        EXPECT_GE(column0, previousRight + 1) << "no empty column before the glyph";
        // These two stop the test, because the loop below indexes inSpan with the columns.
        ASSERT_LE(column1, static_cast<long>(width));
        ASSERT_GE(column0, 0);

        bool inked = false;
        for (long x = column0; x < column1; ++x)
        {
            inSpan[x] = true;
            inked = inked || ColumnHasInk(static_cast<uint32_t>(x));
        }
        EXPECT_TRUE(inked) << "no ink in the span";
        if (previousRight >= 0)
        {
            // Spans exclude their right edge, so previousRight is the first column after the
            // previous glyph.
            EXPECT_FALSE(ColumnHasInk(static_cast<uint32_t>(previousRight)))
                << "the column before the glyph has ink";
        }
        previousRight = column1;
    }
    for (uint32_t x = 0; x < width; ++x)
    {
        if (!inSpan[x])
        {
            EXPECT_FALSE(ColumnHasInk(x)) << "ink outside every span at column " << x;
        }
    }
    font.ReleaseGlyphTable();
}

INSTANTIATE_TEST_SUITE_P(Atlas, FontAssets,
                         ::testing::Values(AtlasSource{"Committed", false},
                                           AtlasSource{"Regenerated", true}),
                         [](const ::testing::TestParamInfo<AtlasSource>& info)
                         { return info.param.name; });
} // namespace
