#pragma once

#include "text/GlyphMetrics.h"
#include "text/TextVertex.h"

// The bitmap font: the glyph table read from the font's metrics file and the layout of text into
// textured quads.
class FontRenderer
{
  public:
    // Table entry i holds the character with code firstCharacter + i.
    static constexpr int glyphCount = 95;
    static constexpr int firstCharacter = 32;

    FontRenderer() : glyphs(nullptr) {}
    ~FontRenderer() {}

    bool LoadGlyphTable();
    void ReleaseGlyphTable();
    void LayoutText(TextVertex* vertices, const char* text, float drawX, float drawY) const;

    GlyphMetrics* glyphs;
};
