/*
 * Tests how the font reads its glyph file into a table of 95 entries, one for each code from 32 to
 * 126. Small builders make the text of a well-formed file from values that can be predicted, and
 * each test changes that text in one place, writes it into its own run tree and loads it. A good
 * file must give exactly the expected entries, while a bad or missing one must fail and still
 * leave a table that ReleaseGlyphTable clears.
 */
#include "glyph_file_tree.h"
#include "FontRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Values that print exactly in decimal and differ from entry to entry.
GlyphMetrics ExpectedEntry(int i)
{
    // Entry 33, the 'A', gets 33 / 128 = 0.2578125, then 0.7578125, and width 33 % 13 = 7.
    return GlyphMetrics{static_cast<float>(i) / 128.0f, static_cast<float>(i) / 128.0f + 0.5f,
                        i % 13};
}

// The separator is used only from the character onwards. The code is always followed by one plain
// blank, because the reader takes a tab there as part of the first field.
std::string Record(int i, const GlyphMetrics& glyph, const std::string& lineEnd,
                   const std::string& separator = " ")
{
    const int code = 32 + i;
    std::ostringstream out;
    // The default of six digits would cut 0.5078125 short, and the exact comparison in ExpectEntry
    // would fail.
    out.precision(9);
    out << code << ' ' << static_cast<char>(code) << separator << glyph.left << separator
        << glyph.right << separator << glyph.width << lineEnd;
    return out.str();
}

std::string Records(int count, const std::string& lineEnd, const std::string& separator = " ")
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        text += Record(i, ExpectedEntry(i % 95), lineEnd, separator);
    }
    return text;
}

// Every record but the space's, for tests that write their own line 0.
std::string RecordsAfterTheSpace()
{
    // Builds the space's record on its own only to learn how many characters to cut from the
    // front.
    return Records(95, "\n").substr(Records(1, "\n").size());
}

// Compares floats exactly, which works because both sides come from the same decimal text or from
// values that text holds in full.
void ExpectEntry(const GlyphMetrics& actual, const GlyphMetrics& expected, int i)
{
    EXPECT_EQ(actual.left, expected.left) << "entry " << i;
    EXPECT_EQ(actual.right, expected.right) << "entry " << i;
    EXPECT_EQ(actual.width, expected.width) << "entry " << i;
}

void ExpectStandardTable(const FontRenderer& font)
{
    // Ends only this helper when the table is missing; the calling test carries on.
    ASSERT_NE(font.glyphs, nullptr);
    for (int i = 0; i < FontRenderer::glyphCount; ++i)
    {
        ExpectEntry(font.glyphs[i], ExpectedEntry(i), i);
    }
}

using GlyphTableFile = GlyphFileTree;

TEST(GlyphTable, AFreshFontHasNoTableAndReleasingItIsHarmless)
{
    FontRenderer font;
    EXPECT_EQ(font.glyphs, nullptr);
    font.ReleaseGlyphTable();
    EXPECT_EQ(font.glyphs, nullptr);
}

TEST(GlyphTable, ReadsTheShippedFileFromTheRunTree)
{
    // An independent reading of the same file, line by line.
    std::ifstream source(OMBRIX_ASSET_DIR "/fontdata.txt");
    std::vector<GlyphMetrics> expected;
    std::string line;
    while (std::getline(source, line))
    {
        int code = 0;
        GlyphMetrics glyph{};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d", &code), 1) << line;
        // The blank in the format skips every blank in the line, including the one that is the
        // character. For the space, %*c would then take the first digit of the left edge, so that
        // line is read without it. Skipped fields are not counted, hence the 3.
        const char* format = code == 32 ? "%*d %f %f %d" : "%*d %*c %f %f %d";
        ASSERT_EQ(std::sscanf(line.c_str(), format, &glyph.left, &glyph.right, &glyph.width), 3)
            << line;
        ASSERT_EQ(code, 32 + static_cast<int>(expected.size())) << line;
        expected.push_back(glyph);
    }
    // Stops the test on another count, because the loop below indexes this list up to entry 94.
    ASSERT_EQ(expected.size(), 95u);

    FontRenderer font;
    ASSERT_TRUE(LoadShippedGlyphTable(font));
    for (int i = 0; i < FontRenderer::glyphCount; ++i)
    {
        ExpectEntry(font.glyphs[i], expected[i], i);
    }
    font.ReleaseGlyphTable();
    EXPECT_EQ(font.glyphs, nullptr);
}

struct LineEndCase
{
    const char* name;
    std::string text;
};

class GlyphTableLineEnds : public GlyphFileTree, public ::testing::WithParamInterface<LineEndCase>
{
};

TEST_P(GlyphTableLineEnds, ReadTheSameTable)
{
    tree.WriteGlyphFile(GetParam().text);
    FontRenderer font;
    EXPECT_TRUE(font.LoadGlyphTable());
    ExpectStandardTable(font);
    font.ReleaseGlyphTable();
}

std::string WithoutLastLineEnd(std::string text)
{
    // Removes one character, so it suits texts that end in a bare line feed.
    text.pop_back();
    return text;
}

// Reading must stop after 95 records, so the surplus ones carry values found nowhere else and are
// followed by text that would fail if it were parsed.
INSTANTIATE_TEST_SUITE_P(
    GlyphTable, GlyphTableLineEnds,
    ::testing::Values(LineEndCase{"LineFeed", Records(95, "\n")},
                      LineEndCase{"CarriageReturnLineFeed", Records(95, "\r\n")},
                      LineEndCase{"NoLineEndAfterTheLast", WithoutLastLineEnd(Records(95, "\n"))},
                      LineEndCase{"MoreThan95Records", Records(95, "\n") +
                                                           Record(95, {9.0f, 9.5f, 99}, "\n") +
                                                           Record(96, {8.0f, 8.5f, 88}, "\n") +
                                                           "junk that never parses"},
                      LineEndCase{"TabsAndBlanksBetweenTheNumbers", Records(95, "\n", " \t\t ")}),
    [](const ::testing::TestParamInfo<LineEndCase>& info) { return info.param.name; });

TEST_F(GlyphTableFile, TheSpaceRecordTakesItsOwnSpaceAsTheCharacter)
{
    // Line 0's second field is the space itself, with or without a blank after it; the next
    // record must still line up.
    for (const char* start : {"32  ", "32   "})
    {
        SCOPED_TRACE(std::string("line 0 starts with \"") + start + "\"");
        // With two blanks the first ends the code, the second is the character, and the number
        // follows at once. The third blank in the other case is an ordinary separator.
        tree.WriteGlyphFile(start + std::string("0.25 0.75 7\n") + RecordsAfterTheSpace());
        FontRenderer font;
        ASSERT_TRUE(font.LoadGlyphTable());
        ExpectEntry(font.glyphs[0], {0.25f, 0.75f, 7}, 0);
        for (int i = 1; i < FontRenderer::glyphCount; ++i)
        {
            ExpectEntry(font.glyphs[i], ExpectedEntry(i), i);
        }
        font.ReleaseGlyphTable();
    }
}

TEST_F(GlyphTableFile, ATabInTheFirstFieldBelongsToIt)
{
    // Were the tab a separator, "X" would be the character and "A" would have to be a number.
    std::string text = Records(95, "\n");
    // Rebuilt exactly as Records wrote it, so that it can be found. If the two ever differed,
    // replace would throw on the failed search.
    const std::string plain = Record(33, ExpectedEntry(33), "\n");
    // The first field is now "65", the tab and "X", up to the blank; "A" is the character. Entry
    // 34 is checked below to show that the next record still starts in the right place.
    text.replace(text.find(plain), plain.size(), "65\tX A 0.125 0.375 5\n");
    tree.WriteGlyphFile(text);
    FontRenderer font;
    ASSERT_TRUE(font.LoadGlyphTable());
    ExpectEntry(font.glyphs[33], {0.125f, 0.375f, 5}, 33);
    ExpectEntry(font.glyphs[34], ExpectedEntry(34), 34);
    font.ReleaseGlyphTable();
}

struct BadFileCase
{
    const char* name;
    std::string text;
};

class GlyphTableBadFile : public GlyphFileTree, public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P(GlyphTableBadFile, FailsAndKeepsTheTableForRelease)
{
    tree.WriteGlyphFile(GetParam().text);
    FontRenderer font;
    EXPECT_FALSE(font.LoadGlyphTable());
    // A failed load does not free the table itself, so whoever called it still has to release it.
    EXPECT_NE(font.glyphs, nullptr);
    font.ReleaseGlyphTable();
    EXPECT_EQ(font.glyphs, nullptr);
}

// Defined ahead of the suite that uses it, because objects in one source file are initialised in
// the order they are written.
const std::string records94 = Records(94, "\n");

// Most cases spoil only the last record, code 126, so 94 good ones come first and must not make
// the load succeed. The cuts fall after each field in turn. 99999999999 does not fit a 32-bit int,
// and 1e999999 does not fit a float. The length 9 is given because the text would otherwise end at
// its first zero byte: six characters and three zeros.
INSTANTIATE_TEST_SUITE_P(
    GlyphTable, GlyphTableBadFile,
    ::testing::Values(BadFileCase{"Empty", ""}, BadFileCase{"OnlyLineEnds", std::string(300, '\n')},
                      BadFileCase{"OnlySpaces", std::string(1000, ' ')},
                      BadFileCase{"NoSpaceAtAll", std::string(100000, 'x')},
                      BadFileCase{"Records94", records94},
                      BadFileCase{"EndsAfterTheFirstField", records94 + "126 "},
                      BadFileCase{"EndsAfterTheCharacter", records94 + "126 ~ "},
                      BadFileCase{"EndsAfterLeft", records94 + "126 ~ 0.5"},
                      BadFileCase{"EndsAfterRight", records94 + "126 ~ 0.5 0.75\n"},
                      BadFileCase{"LeftIsNoNumber", "32   abc 0 0\n" + RecordsAfterTheSpace()},
                      BadFileCase{"WidthIsNoNumber", records94 + "126 ~ 0.5 0.75 x\n"},
                      BadFileCase{"WidthIsTooLarge", records94 + "126 ~ 0.5 0.75 99999999999\n"},
                      BadFileCase{"RightIsOutOfRange", records94 + "126 ~ 0.5 1e999999 4\n"},
                      BadFileCase{"NulBytesInPlaceOfNumbers",
                                  records94 + std::string("126 ~ \0\0\0", 9)}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

TEST_F(GlyphTableFile, AMissingFileFailsAndKeepsTheTableForRelease)
{
    std::filesystem::remove(tree.GlyphFile());
    FontRenderer font;
    EXPECT_FALSE(font.LoadGlyphTable());
    EXPECT_NE(font.glyphs, nullptr);
    font.ReleaseGlyphTable();
    EXPECT_EQ(font.glyphs, nullptr);
    // A second release finds no table and must change nothing.
    font.ReleaseGlyphTable();
    EXPECT_EQ(font.glyphs, nullptr);
}

TEST_F(GlyphTableFile, TheFileIsFoundRelativeToTheWorkingDirectory)
{
    tree.WriteGlyphFile(Records(95, "\n"));
    // From the root the same relative path leads somewhere else, so the load fails although the
    // file exists.
    std::filesystem::current_path(tree.Root());
    FontRenderer font;
    EXPECT_FALSE(font.LoadGlyphTable());
    // The failed load left its table allocated, so it is released before the font loads again.
    font.ReleaseGlyphTable();
    std::filesystem::current_path(tree.BinDir());
    EXPECT_TRUE(font.LoadGlyphTable());
    font.ReleaseGlyphTable();
}
} // namespace
