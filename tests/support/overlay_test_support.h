// What the font, overlay and scene tests share: the contents of the overlay's buffers read back
// from the device, and the text those vertices draw.
#pragma once

#include <d3d10.h>

#include "RenderDevice.h"
#include "FontRenderer.h"
#include "StatusOverlay.h"

#include "device_test.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The device fixture on an 800 x 600 window at the screen's corner, message boxes recorded, and
// the base view the scene gives the text.
class OverlayTest : public DeviceTest
{
  protected:
    static constexpr int width = 800;
    static constexpr int height = 600;

    OverlayTest() : DeviceTest({0, 0, width, height}) {}
    void SetUp() override;
    void TearDown() override;
    // The device's world and orthographic matrices given to the overlay, as the scene gives them.
    void GiveMatrices(StatusOverlay& overlay);

    Matrix4 baseView;
};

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

bool operator==(const TextVertex& a, const TextVertex& b);
