#pragma once

// Where one glyph sits in the font texture's single row, and how wide it is drawn.
struct GlyphMetrics
{
    float left;
    float right;
    int width;
};
