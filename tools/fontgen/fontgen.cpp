// Rasterises the printable ASCII glyphs of a font into the overlay's font texture (one row,
// 16 pixels high, white ink with coverage in every channel) and writes the matching glyph file.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Builds a one-row font sheet and its text table from a font file. Rendering tries pixel sizes
// from large to small until the glyphs' combined height fits, and keeps for each glyph a copy of
// its coverage with its position relative to pen and baseline. FreeType is then shut down, and the
// rest works on those copies: cells are placed left to right, ink is copied into a shared coverage
// sheet, and the sheet and table are written. The baseline chosen during rendering is what keeps
// the later copying inside the sheet.
constexpr int textureHeight = 16;
constexpr int firstPrintable = 33;
constexpr int lastPrintable = 126;
constexpr int largestPixelSize = 16;
constexpr int smallestPixelSize = 6;

// The bitmap fields are in pixels, left measured from the pen position and top upwards from the
// baseline. Rendering fills everything but x0, which is known only once the glyphs are laid out.
struct Glyph
{
    int code;
    int bitmapLeft;
    int bitmapTop;
    int bitmapWidth;
    int bitmapRows;
    // One byte per pixel, packed without row padding.
    std::vector<uint8_t> coverage;
    int cellLeft;
    int cellWidth;
    int x0;
};

bool RenderGlyph(FT_Face face, int code, Glyph& glyph)
{
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0)
    {
        return false;
    }
    // The slot belongs to the face and is overwritten by the next load, so all that is needed
    // later is copied out.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A glyph without ink has no pixels to read, so its pixel mode does not matter.
    if (bitmap.width > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        return false;
    }
    glyph.code = code;
    glyph.bitmapLeft = slot->bitmap_left;
    glyph.bitmapTop = slot->bitmap_top;
    glyph.bitmapWidth = static_cast<int>(bitmap.width);
    glyph.bitmapRows = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<size_t>(glyph.bitmapWidth) * glyph.bitmapRows, 0);
    for (int row = 0; row < glyph.bitmapRows; ++row)
    {
        // FreeType's rows are pitch bytes apart, which can be more than the width, so they are
        // copied one at a time.
        const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        std::copy(source, source + glyph.bitmapWidth,
                  glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.bitmapWidth);
    }

    // The overlay advances by width + 1, so a cell one pixel narrower than the font's advance
    // keeps its spacing; ink that reaches past the advance widens the cell.
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    // The cell starts at the pen, or further left when ink does. With advance 9, left -1 and
    // bitmap width 8, cellLeft is -1, cellRight is max(8, 7, 0) = 8 and the cell is 9 wide. The
    // last term of the maximum keeps each cell at least one pixel wide.
    glyph.cellLeft = std::min(0, glyph.bitmapLeft);
    const int cellRight =
        std::max({advance - 1, glyph.bitmapLeft + glyph.bitmapWidth, glyph.cellLeft + 1});
    glyph.cellWidth = cellRight - glyph.cellLeft;
    return true;
}

// Picks the largest pixel size at which every glyph fits the texture's height.
bool RenderAll(FT_Face face, std::vector<Glyph>& glyphs, int& pixelSize, int& baseline)
{
    for (pixelSize = largestPixelSize; pixelSize >= smallestPixelSize; --pixelSize)
    {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        {
            return false;
        }
        // Starts afresh at each size, dropping the glyphs of the size that was too tall.
        glyphs.assign(lastPrintable - firstPrintable + 1, Glyph{});
        int highest = 0;
        int lowest = 0;
        for (int code = firstPrintable; code <= lastPrintable; ++code)
        {
            Glyph& glyph = glyphs[code - firstPrintable];
            if (!RenderGlyph(face, code, glyph))
            {
                std::fprintf(stderr, "fontgen: cannot render character %d\n", code);
                return false;
            }
            // Inkless glyphs have no extent. As both limits start at 0, the baseline itself always
            // counts as part of the height.
            if (glyph.bitmapRows > 0)
            {
                highest = std::max(highest, glyph.bitmapTop);
                lowest = std::min(lowest, glyph.bitmapTop - glyph.bitmapRows);
            }
        }
        if (highest - lowest <= textureHeight)
        {
            // Rows from the texture's top down to the baseline, with spare rows split evenly. For
            // highest 11 and lowest -3 the ink takes 14 rows, so the baseline is 11 + 1 = 12 and
            // one row stays free above and below.
            baseline = highest + (textureHeight - (highest - lowest)) / 2;
            return true;
        }
    }
    std::fprintf(stderr, "fontgen: the glyphs do not fit %d pixels\n", textureHeight);
    return false;
}

void PutLittleEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// An uncompressed 32-bit A8R8G8B8 DDS with one mip level.
std::vector<uint8_t> EncodeDds(const std::vector<uint8_t>& coverage, int width, int height)
{
    constexpr uint32_t caps = 0x1, heightFlag = 0x2, widthFlag = 0x4, pitch = 0x8,
                       pixelFormat = 0x1000, mipMapCount = 0x20000;
    constexpr uint32_t alphaPixels = 0x1, rgb = 0x40;
    constexpr uint32_t textureCaps = 0x1000;

    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    // The header size, which leaves out the four magic bytes; the fields written below must add up
    // to it, so pixels start at byte 128.
    PutLittleEndian32(out, 124);
    PutLittleEndian32(out, caps | heightFlag | widthFlag | pitch | pixelFormat | mipMapCount);
    PutLittleEndian32(out, static_cast<uint32_t>(height));
    PutLittleEndian32(out, static_cast<uint32_t>(width));
    PutLittleEndian32(out, static_cast<uint32_t>(width) * 4);
    PutLittleEndian32(out, 0);
    PutLittleEndian32(out, 1);
    for (int i = 0; i < 11; ++i)
    {
        PutLittleEndian32(out, 0);
    }
    PutLittleEndian32(out, 32);
    PutLittleEndian32(out, rgb | alphaPixels);
    PutLittleEndian32(out, 0);
    PutLittleEndian32(out, 32);
    PutLittleEndian32(out, 0x00ff0000);
    PutLittleEndian32(out, 0x0000ff00);
    PutLittleEndian32(out, 0x000000ff);
    PutLittleEndian32(out, 0xff000000);
    PutLittleEndian32(out, textureCaps);
    for (int i = 0; i < 4; ++i)
    {
        PutLittleEndian32(out, 0);
    }
    for (const uint8_t c : coverage)
    {
        // The multiplication repeats the byte in all four channels: 0x80 becomes 0x80808080.
        // Colour is thus already scaled by alpha.
        PutLittleEndian32(out, 0x01010101u * c);
    }
    return out;
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        std::fprintf(stderr, "fontgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    // Closing comes first in the condition so that it happens even after a short write; it also
    // flushes, so a late write error is caught here.
    return std::fclose(file) == 0 && written;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr,
                     "usage: %s FONT.ttf OUTPUT-DIR\n"
                     "writes OUTPUT-DIR/font.dds and OUTPUT-DIR/fontdata.txt\n",
                     argv[0]);
        return 2;
    }
    // The directory must already exist, since opening a file for writing does not create it.
    const std::string outputDir = argv[2];

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0)
    {
        std::fprintf(stderr, "fontgen: cannot open font %s\n", argv[1]);
        return 1;
    }
    std::vector<Glyph> glyphs;
    int pixelSize = 0;
    int baseline = 0;
    const bool rendered = RenderAll(face, glyphs, pixelSize, baseline);
    // The face goes before the library that owns it, and both can go now because the glyphs hold
    // their own pixels.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!rendered)
    {
        return 1;
    }

    // One empty column before, between and after the glyphs keeps filtering from bleeding.
    int width = 1;
    for (Glyph& glyph : glyphs)
    {
        // A first cell 7 wide takes columns 1 to 7, column 8 stays empty and the next cell starts
        // at 9.
        glyph.x0 = width;
        width += glyph.cellWidth + 1;
    }
    std::vector<uint8_t> coverage(static_cast<size_t>(width) * textureHeight, 0);
    for (const Glyph& glyph : glyphs)
    {
        // Subtracting cellLeft keeps ink that starts left of the pen inside its own cell: with x0
        // 20 and both offsets -1, it starts at column 20.
        const int left = glyph.x0 + glyph.bitmapLeft - glyph.cellLeft;
        const int top = baseline - glyph.bitmapTop;
        for (int row = 0; row < glyph.bitmapRows; ++row)
        {
            for (int column = 0; column < glyph.bitmapWidth; ++column)
            {
                coverage[static_cast<size_t>(top + row) * width + left + column] =
                    glyph.coverage[static_cast<size_t>(row) * glyph.bitmapWidth + column];
            }
        }
    }

    // The space has no cell in the texture, so its entry is written by hand with zeros.
    std::string table = "32   0 0 0\n";
    for (const Glyph& glyph : glyphs)
    {
        // The right edge is exclusive. Both edges are stored as fractions of the texture width, so
        // the table can be written only after layout, and nine significant digits let a float be
        // read back exactly.
        const int x1 = glyph.x0 + glyph.cellWidth;
        char line[96];
        std::snprintf(line, sizeof line, "%d %c %.9g %.9g %d\n", glyph.code, glyph.code,
                      static_cast<double>(static_cast<float>(glyph.x0) / width),
                      static_cast<double>(static_cast<float>(x1) / width), glyph.cellWidth);
        table += line;
    }

    const std::vector<uint8_t> dds = EncodeDds(coverage, width, textureHeight);
    // The table is not written if the texture fails, but a texture already written stays when the
    // table fails.
    if (!WriteFile(outputDir + "/font.dds", dds.data(), dds.size()) ||
        !WriteFile(outputDir + "/fontdata.txt", table.data(), table.size()))
    {
        return 1;
    }
    std::printf("fontgen: %d glyphs at %d pixels, texture %d x %d\n",
                static_cast<int>(glyphs.size()), pixelSize, width, textureHeight);
    return 0;
}
