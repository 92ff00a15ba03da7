// Feeds arbitrary bytes to the glyph reader as the glyph file, then lays out text with whatever
// table it read.
#include "FontRenderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace
{
std::filesystem::path treeRoot;

void RemoveTree()
{
    std::filesystem::remove_all(treeRoot);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "glyphfuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::abort();
    }
    treeRoot = pattern;
    std::filesystem::create_directories(treeRoot / "bin");
    std::filesystem::create_directories(treeRoot / "Ombrix" / "data");
    std::filesystem::current_path(treeRoot / "bin");
    std::atexit(RemoveTree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream file("../Ombrix/data/fontdata.txt", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    FontRenderer font;
    if (font.LoadGlyphTable())
    {
        // Every byte value as text, so that each entry and each code outside the table is used.
        char text[256];
        for (int i = 0; i < 255; ++i)
        {
            text[i] = static_cast<char>(i + 1);
        }
        text[255] = '\0';
        std::vector<TextVertex> vertices(255 * 6);
        font.LayoutText(vertices.data(), text, -380.0f, 280.0f);
    }
    font.ReleaseGlyphTable();
    return 0;
}
