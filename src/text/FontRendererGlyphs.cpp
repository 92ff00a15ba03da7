#include "FontRenderer.h"

#include <fstream>
#include <new>

namespace
{
const char* const glyphFileName = "../Ombrix/data/fontdata.txt";
constexpr float glyphHeight = 16.0f;
constexpr float spaceAdvance = 3.0f;
constexpr float glyphSpacing = 1.0f;

// Consumes characters up to and including the next space; false if the file ends first.
bool SkipPastSpace(std::istream& file)
{
    char c = 0;
    while (file.get(c))
    {
        if (c == ' ')
        {
            return true;
        }
    }
    return false;
}

// One record: a free-form field, the glyph's own character, then left, right and width. The
// previous record's line end is swallowed by the first field.
bool ReadGlyphRecord(std::istream& file, GlyphMetrics& glyph)
{
    if (!SkipPastSpace(file))
    {
        return false;
    }
    char character = 0;
    if (!file.get(character))
    {
        return false;
    }
    if (character != ' ' && !SkipPastSpace(file))
    {
        return false;
    }
    file >> glyph.left >> glyph.right >> glyph.width;
    return !file.fail();
}

void WriteVertex(TextVertex& vertex, float x, float y, float u, float v)
{
    vertex.x = x;
    vertex.y = y;
    vertex.z = 0.0f;
    vertex.u = u;
    vertex.v = v;
}
} // namespace

bool FontRenderer::LoadGlyphTable()
{
    glyphs = new (std::nothrow) GlyphMetrics[glyphCount];
    if (glyphs == nullptr)
    {
        return false;
    }

    std::ifstream file(glyphFileName);
    if (!file.is_open())
    {
        return false;
    }
    for (int i = 0; i < glyphCount; ++i)
    {
        if (!ReadGlyphRecord(file, glyphs[i]))
        {
            return false;
        }
    }
    file.close();
    return true;
}

void FontRenderer::ReleaseGlyphTable()
{
    delete[] glyphs;
    glyphs = nullptr;
}

void FontRenderer::LayoutText(TextVertex* vertices, const char* text, float drawX,
                              float drawY) const
{
    float penX = drawX;
    const float top = drawY;
    const float bottom = drawY - glyphHeight;
    int k = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        // The space, and every code the table has no entry for (controls, the upper half),
        // moves the pen by the space advance and draws nothing.
        const int index = static_cast<unsigned char>(*c) - firstCharacter;
        if (index <= 0 || index >= glyphCount)
        {
            penX += spaceAdvance;
            continue;
        }

        const GlyphMetrics& glyph = glyphs[index];
        const float left = penX;
        const float right = penX + static_cast<float>(glyph.width);
        WriteVertex(vertices[k], left, top, glyph.left, 0.0f);
        WriteVertex(vertices[k + 1], right, bottom, glyph.right, 1.0f);
        WriteVertex(vertices[k + 2], left, bottom, glyph.left, 1.0f);
        WriteVertex(vertices[k + 3], left, top, glyph.left, 0.0f);
        WriteVertex(vertices[k + 4], right, top, glyph.right, 0.0f);
        WriteVertex(vertices[k + 5], right, bottom, glyph.right, 1.0f);
        k += 6;
        penX = right + glyphSpacing;
    }
}
