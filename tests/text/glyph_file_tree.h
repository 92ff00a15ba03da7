#pragma once

#include "FontRenderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

// A private run tree in a temporary folder, bin/ as the working directory, so that the reader's
// relative path ../Ombrix/data/fontdata.txt lands on a file the test writes.
class GlyphFileTree : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        previousDir = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphs.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "bin");
        std::filesystem::create_directories(DataDir());
        std::filesystem::current_path(root / "bin");
    }

    void TearDown() override
    {
        std::filesystem::current_path(previousDir);
        std::filesystem::remove_all(root);
    }

    std::filesystem::path DataDir() const { return root / "Ombrix" / "data"; }

    void WriteGlyphFile(const std::string& contents) const
    {
        std::ofstream file(DataDir() / "fontdata.txt", std::ios::binary);
        file << contents;
        ASSERT_TRUE(file.good());
    }

    std::filesystem::path previousDir;
    std::filesystem::path root;
};

// Reads the glyph file that the run tree ships, from its bin/ as the client does.
inline bool LoadShippedGlyphTable(FontRenderer& font)
{
    const std::filesystem::path previousDir = std::filesystem::current_path();
    std::filesystem::current_path(OMBRIX_RUN_BIN);
    const bool loaded = font.LoadGlyphTable();
    std::filesystem::current_path(previousDir);
    return loaded;
}
