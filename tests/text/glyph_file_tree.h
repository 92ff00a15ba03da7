#pragma once

#include "FontRenderer.h"

#include "run_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

// A run tree of its own with no assets, so that the reader's relative path
// ../Ombrix/data/fontdata.txt lands on a file the test writes.
class GlyphFileTree : public ::testing::Test
{
  protected:
    RunTree tree{RunTree::Assets::None};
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
