/*
 * Tests how LayoutText turns a string into quads of two triangles, with positions in units whose y
 * grows upwards and texture coordinates taken from the glyph table. The fixture lends the font a
 * table of known values between guard entries and fills the vertices with a marker. Each test lays
 * out a text and compares the quads corner by corner, then checks that the vertices behind them
 * still hold the marker. A last test does the same sums with the shipped glyph file.
 */
#include "FontRenderer.h"
#include "glyph_file_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A whole number that a float holds exactly and that lies far from the coordinates used here, so
// it can be compared with ==.
constexpr float untouched = -12345.0f;

// A table whose neighbours in memory are poisoned: a read outside it would draw a huge glyph.
struct GuardedTable
{
    // Wide enough for any wrong index a char can give: code 1 lands 31 entries before the table,
    // code 128 read as -128 lands 160 before it, and code 255 read unsigned is index 223, which
    // falls in the guard behind.
    GlyphMetrics before[224];
    GlyphMetrics table[FontRenderer::glyphCount];
    GlyphMetrics after[161];
};

class Layout : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (GlyphMetrics& g : guarded.before)
        {
            // So wide that a single stray read moves the pen far off, and the next quad's check
            // fails.
            g = {-1.0f, -1.0f, 100000};
        }
        for (GlyphMetrics& g : guarded.after)
        {
            g = {-1.0f, -1.0f, 100000};
        }
        for (int i = 0; i < FontRenderer::glyphCount; ++i)
        {
            const float code = static_cast<float>(32 + i);
            // Dividing by 256 keeps both edges exact. Widths run from 5 to 8: '!' is entry 1 and
            // gets 33 / 256 and width 6.
            guarded.table[i] = {code / 256.0f, (code + 0.5f) / 256.0f, 5 + i % 4};
        }
        // Only lent to the font: the array is a member of this fixture, so TearDown takes the
        // pointer back before the font is destroyed.
        font.glyphs = guarded.table;
        // Room for ten quads, twice what the longest text here writes, so an overrun lands on
        // marked vertices.
        vertices.assign(64, TextVertex{untouched, untouched, untouched, untouched, untouched});
    }

    void TearDown() override { font.glyphs = nullptr; }

    // Takes only the characters from the space to '~'; others would reach into the guards.
    GlyphMetrics& Entry(char c) { return guarded.table[c - 32]; }

    void Lay(const char* text, float drawX, float drawY)
    {
        font.LayoutText(vertices.data(), text, drawX, drawY);
    }

    // Vertices the layout must not have written.
    void ExpectUntouchedFrom(size_t first) const
    {
        for (size_t i = first; i < vertices.size(); ++i)
        {
            const TextVertex& v = vertices[i];
            ASSERT_TRUE(v.x == untouched && v.y == untouched && v.z == untouched &&
                        v.u == untouched && v.v == untouched)
                << "vertex " << i;
        }
    }

    // The six corners of a quad from x0 to x1, top edge at top: top left, bottom right, bottom
    // left, then top left, top right, bottom right.
    void ExpectQuad(size_t k, float x0, float x1, float top, const GlyphMetrics& glyph) const
    {
        // Glyphs are 16 units high, and down is the smaller y.
        const float bottom = top - 16.0f;
        const TextVertex expected[6] = {
            {x0, top, 0.0f, glyph.left, 0.0f},    {x1, bottom, 0.0f, glyph.right, 1.0f},
            {x0, bottom, 0.0f, glyph.left, 1.0f}, {x0, top, 0.0f, glyph.left, 0.0f},
            {x1, top, 0.0f, glyph.right, 0.0f},   {x1, bottom, 0.0f, glyph.right, 1.0f},
        };
        for (size_t j = 0; j < 6; ++j)
        {
            const TextVertex& v = vertices[k + j];
            EXPECT_EQ(v.x, expected[j].x) << "vertex " << k + j;
            EXPECT_EQ(v.y, expected[j].y) << "vertex " << k + j;
            EXPECT_EQ(v.z, expected[j].z) << "vertex " << k + j;
            EXPECT_EQ(v.u, expected[j].u) << "vertex " << k + j;
            EXPECT_EQ(v.v, expected[j].v) << "vertex " << k + j;
        }
    }

    GuardedTable guarded;
    FontRenderer font;
    std::vector<TextVertex> vertices;
};

TEST_F(Layout, FpsZeroAtTheFrameRatePosition)
{
    Entry('F') = {0.125f, 0.15625f, 7};
    Entry('p') = {0.5f, 0.53125f, 8};
    Entry('s') = {0.625f, 0.6484375f, 6};
    Entry(':') = {0.25f, 0.2578125f, 2};
    Entry('0') = {0.375f, 0.40625f, 8};
    Lay("Fps: 0", -380.0f, 280.0f);

    // The first quad spelled out corner by corner.
    const TextVertex first[6] = {
        {-380.0f, 280.0f, 0.0f, 0.125f, 0.0f},   {-373.0f, 264.0f, 0.0f, 0.15625f, 1.0f},
        {-380.0f, 264.0f, 0.0f, 0.125f, 1.0f},   {-380.0f, 280.0f, 0.0f, 0.125f, 0.0f},
        {-373.0f, 280.0f, 0.0f, 0.15625f, 0.0f}, {-373.0f, 264.0f, 0.0f, 0.15625f, 1.0f},
    };
    for (size_t j = 0; j < 6; ++j)
    {
        EXPECT_EQ(vertices[j].x, first[j].x) << j;
        EXPECT_EQ(vertices[j].y, first[j].y) << j;
        EXPECT_EQ(vertices[j].z, first[j].z) << j;
        EXPECT_EQ(vertices[j].u, first[j].u) << j;
        EXPECT_EQ(vertices[j].v, first[j].v) << j;
    }
    // Each glyph starts one unit after the previous right edge; the space adds three.
    ExpectQuad(6, -372.0f, -364.0f, 280.0f, Entry('p'));
    ExpectQuad(12, -363.0f, -357.0f, 280.0f, Entry('s'));
    ExpectQuad(18, -356.0f, -354.0f, 280.0f, Entry(':'));
    // The colon ends at -354; one unit of gap and three for the space lead to -350.
    ExpectQuad(24, -350.0f, -342.0f, 280.0f, Entry('0'));
    // Five quads of six vertices; the space writes none.
    ExpectUntouchedFrom(30);
}

TEST_F(Layout, BothTrianglesWindClockwiseOnScreen)
{
    Lay("Wi!~", 10.0f, -20.0f);
    // Four glyphs of two triangles each.
    for (size_t t = 0; t < 8; ++t)
    {
        const TextVertex& a = vertices[3 * t];
        const TextVertex& b = vertices[3 * t + 1];
        const TextVertex& c = vertices[3 * t + 2];
        // With y upwards a negative signed area is clockwise.
        const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        // The first triangle of 'W', which is 8 wide, gives 8 * -16 - 0 * -16 = -128.
        EXPECT_LT(area, 0.0f) << "triangle " << t;
    }
}

TEST_F(Layout, EmptyTextsAndSpacesWriteNothing)
{
    for (const char* text : {"", " ", "          "})
    {
        Lay(text, 0.0f, 0.0f);
        ExpectUntouchedFrom(0);
    }
}

TEST_F(Layout, ASpaceAdvancesThreeWhateverItsRecordSays)
{
    // A width of 50 would put the 'B' far to the right if the layout used the space's own record.
    Entry(' ') = {0.0f, 0.5f, 50};
    Entry('A').width = 9;
    Lay("A B", 100.0f, 50.0f);
    ExpectQuad(0, 100.0f, 109.0f, 50.0f, Entry('A'));
    // The 'A' ends at 109, and the gap and the space bring the pen to 113.
    ExpectQuad(6, 100.0f + 9.0f + 1.0f + 3.0f, 113.0f + Entry('B').width, 50.0f, Entry('B'));
    ExpectUntouchedFrom(12);
}

TEST_F(Layout, AZeroWidthGlyphIsAFlatQuadAndMovesThePenByOne)
{
    // Both edges fall together, yet the six vertices are still written and the gap still counts,
    // so the pen goes from -4 to -3 to -2.
    Entry('i').width = 0;
    Lay("ii:", -4.0f, 8.0f);
    ExpectQuad(0, -4.0f, -4.0f, 8.0f, Entry('i'));
    ExpectQuad(6, -3.0f, -3.0f, 8.0f, Entry('i'));
    ExpectQuad(12, -2.0f, -2.0f + Entry(':').width, 8.0f, Entry(':'));
    ExpectUntouchedFrom(18);
}

TEST_F(Layout, CodesWithoutAnEntryLeaveASpaceAndReadNothingOutsideTheTable)
{
    // Starts at 1, because a zero would end the text.
    for (int code = 1; code < 256; ++code)
    {
        if (code >= 32 && code <= 126)
        {
            continue;
        }
        SCOPED_TRACE(code);
        // Called again to wipe the vertices of the previous code, which would otherwise hide a
        // quad that was not written.
        SetUp();
        Entry('A').width = 6;
        // Codes from 128 up become negative where char is signed, which is how they could index
        // before the table.
        const char text[] = {'A', static_cast<char>(code), 'B', '\0'};
        Lay(text, 0.0f, 0.0f);
        ExpectQuad(0, 0.0f, 6.0f, 0.0f, Entry('A'));
        // 6 for the 'A', 1 for the gap and 3 for the code without an entry.
        ExpectQuad(6, 10.0f, 10.0f + Entry('B').width, 0.0f, Entry('B'));
        ExpectUntouchedFrom(12);
    }
}

TEST_F(Layout, TheFirstAndLastEntriesAreReachable)
{
    // '!' is entry 1, the first that draws, as the space before it writes nothing; '~' is entry
    // 94, the last.
    Lay("!~", 0.0f, 0.0f);
    ExpectQuad(0, 0.0f, static_cast<float>(Entry('!').width), 0.0f, Entry('!'));
    // '!' is 6 wide, so '~' starts at 7 and, being 7 wide itself, ends at 14.
    const float tildeX = Entry('!').width + 1.0f;
    ExpectQuad(6, tildeX, tildeX + Entry('~').width, 0.0f, Entry('~'));
    ExpectUntouchedFrom(12);
}

TEST(LayoutShippedFont, FpsZeroLandsOnWholePixelsOfItsLine)
{
    FontRenderer font;
    ASSERT_TRUE(LoadShippedGlyphTable(font));

    // Six characters at six vertices each; the space leaves the last six unused.
    std::vector<TextVertex> vertices(36);
    font.LayoutText(vertices.data(), "Fps: 0", -380.0f, 280.0f);
    float expectedLeft = -380.0f;
    size_t k = 0;
    for (const char c : std::string("Fps: 0"))
    {
        if (c == ' ')
        {
            expectedLeft += 3.0f;
            continue;
        }
        const GlyphMetrics& glyph = font.glyphs[c - 32];
        EXPECT_EQ(vertices[k].x, expectedLeft) << c;
        // The fifth vertex of a quad is its top right corner.
        EXPECT_EQ(vertices[k + 4].x, expectedLeft + glyph.width) << c;
        expectedLeft += glyph.width + 1.0f;
        for (size_t j = k; j < k + 6; ++j)
        {
            // A position between two pixels would blur the glyph when it is sampled, so each x
            // must equal its rounded self.
            EXPECT_EQ(vertices[j].x, std::round(vertices[j].x)) << j;
            EXPECT_TRUE(vertices[j].y == 280.0f || vertices[j].y == 264.0f) << j;
        }
        k += 6;
    }
    // Shows that the loop has checked five quads, one for each character but the space.
    EXPECT_EQ(k, 30u);
    font.ReleaseGlyphTable();
}
} // namespace
