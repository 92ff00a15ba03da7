// What the font, overlay and scene tests share: a private run tree with the shipped assets, the
// contents of the overlay's buffers read back from the device, and the text those vertices draw.
#pragma once

#include <d3d10.h>

#include "RenderDevice.h"
#include "FontRenderer.h"
#include "StatusOverlay.h"

#include "render_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A run tree in a temporary folder: bin/ (the working directory while the tree exists) and
// Ombrix/ beside it with the shipped effect, font texture and glyph file.
class AssetTree
{
  public:
    AssetTree();
    AssetTree(const AssetTree&) = delete;
    AssetTree& operator=(const AssetTree&) = delete;
    ~AssetTree();

    std::filesystem::path EffectFile() const { return root / "Ombrix" / "shader006.fx"; }
    std::filesystem::path DataDir() const { return root / "Ombrix" / "data"; }
    std::filesystem::path CompileMessageFile() const { return root / "bin" / "shader-error.txt"; }
    void WriteEffect(const std::string& source) const;

    std::filesystem::path root;

  private:
    std::filesystem::path previousDir;
};

// A render device on a shown 800 x 600 window, message boxes recorded, and the base view the scene
// gives the text. When the test ends the device goes, and no stand-in object may be left.
class DeviceTest : public ::testing::Test
{
  protected:
    static constexpr int width = 800;
    static constexpr int height = 600;

    void SetUp() override;
    void TearDown() override;
    // The device's world and orthographic matrices given to the overlay, as the scene gives them.
    void GiveMatrices(StatusOverlay& overlay);

    TestWindow window{0, 0, width, height};
    RenderDevice renderDevice;
    ID3D10Device* device = nullptr;
    Matrix4 baseView;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& contents);

// The buffer's bytes as the device holds them.
std::vector<TextVertex> VerticesOf(ID3D10Buffer* buffer);
std::vector<uint32_t> IndicesOf(ID3D10Buffer* buffer);

// What a line of `vertexCount` vertices must hold for `text` at screen position (x, y) of an
// 800 x 600 screen: the font's layout at the centred position, zeros after it.
std::vector<TextVertex> ExpectedLine(const FontRenderer& font, const char* text, int x, int y,
                                     int vertexCount, int screenWidth = 800,
                                     int screenHeight = 600);

// The characters whose quads the vertices hold, read back through the glyph table, with a space
// wherever the pen skipped more than a glyph's spacing; "?" for a quad matching no glyph.
std::string TextOf(const FontRenderer& font, const std::vector<TextVertex>& vertices);

// Takes the input layout and the buffers of input slot 0 off the device, whose bindings hold
// references of their own, so that the owners' releases are the last ones.
void UnbindInput(ID3D10Device* device);

bool operator==(const TextVertex& a, const TextVertex& b);
