/*
 * Runs device tests with message boxes recorded, and turns the overlay's buffers back into values
 * a test can compare. VerticesOf and IndicesOf read bytes through one OpenGL mapping, so the
 * device must still live. ExpectedLine builds the vertices to compare with, while TextOf goes the
 * other way, from quads to characters.
 */
#include "overlay_test_support.h"

#include "msgbox_test_hooks.h"

#include "ViewCamera.h"

#include "d3d10_device_access.h"
#include "d3d10_test_hooks.h"
#include "gl_functions.h"

#include <gtest/gtest.h>

#include <cstring>

void OverlayTest::SetUp()
{
    // Recording starts before the device is made, so that a box raised while making it is caught
    // too.
    standin::RecordMessageBoxes(true);
    standin::ClearRecordedMessageBoxes();
    DeviceTest::SetUp();
    ViewCamera camera;
    camera.SetPosition(0.0f, 0.0f, -1.0f);
    camera.UpdateView();
    camera.ViewMatrix(baseView);
}

void OverlayTest::GiveMatrices(StatusOverlay& overlay)
{
    Matrix4 world;
    Matrix4 ortho;
    renderDevice.WorldMatrix(world);
    renderDevice.OrthoMatrix(ortho);
    overlay.SetMatrices(world, ortho);
}

void OverlayTest::TearDown()
{
    DeviceTest::TearDown();
    standin::RecordMessageBoxes(false);
}

namespace
{
std::vector<uint8_t> BytesOf(ID3D10Buffer* buffer)
{
    const D3D10_BUFFER_DESC desc = standin::DescriptionOf(buffer);
    std::vector<uint8_t> bytes(desc.ByteWidth);
    // The copy-read target is used for the mapping, which leaves the vertex and index bindings
    // alone.
    gl::BindBuffer(GL_COPY_READ_BUFFER, standin::d3d10::GlBuffer(buffer));
    const void* mapped =
        gl::MapBufferRange(GL_COPY_READ_BUFFER, GLintptr(standin::d3d10::GlBufferOffset(buffer)),
                           GLsizeiptr(desc.ByteWidth), GL_MAP_READ_BIT);
    // A failed mapping fails the test but still returns the full size, all zeros.
    EXPECT_NE(mapped, nullptr);
    if (mapped != nullptr)
    {
        std::memcpy(bytes.data(), mapped, bytes.size());
        gl::UnmapBuffer(GL_COPY_READ_BUFFER);
    }
    gl::BindBuffer(GL_COPY_READ_BUFFER, 0);
    return bytes;
}
} // namespace

std::vector<TextVertex> VerticesOf(ID3D10Buffer* buffer)
{
    const std::vector<uint8_t> bytes = BytesOf(buffer);
    std::vector<TextVertex> vertices(bytes.size() / sizeof(TextVertex));
    std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(TextVertex));
    return vertices;
}

std::vector<uint32_t> IndicesOf(ID3D10Buffer* buffer)
{
    const std::vector<uint8_t> bytes = BytesOf(buffer);
    std::vector<uint32_t> indices(bytes.size() / sizeof(uint32_t));
    std::memcpy(indices.data(), bytes.data(), indices.size() * sizeof(uint32_t));
    return indices;
}

std::vector<TextVertex> ExpectedLine(const FontRenderer& font, const char* text, int x, int y,
                                     int vertexCount, int screenWidth, int screenHeight)
{
    std::vector<TextVertex> vertices(size_t(vertexCount), TextVertex{0, 0, 0, 0, 0});
    // Moves the origin from the top left corner to the centre, with y upwards: (10, 20) on 800 x
    // 600 becomes (-390, 280).
    font.LayoutText(vertices.data(), text, float(x - screenWidth / 2), float(screenHeight / 2 - y));
    return vertices;
}

std::string TextOf(const FontRenderer& font, const std::vector<TextVertex>& vertices)
{
    std::string text;
    float pen = 0.0f;
    // Six vertices make a quad; an incomplete one at the end is ignored.
    for (size_t k = 0; k + 5 < vertices.size(); k += 6)
    {
        const TextVertex& topLeft = vertices[k];
        const TextVertex& topRight = vertices[k + 4];
        if (topLeft == TextVertex{0, 0, 0, 0, 0} && topRight == TextVertex{0, 0, 0, 0, 0})
        {
            break;
        }
        // A gap gives one space however wide it is, and none before the first character.
        if (!text.empty() && topLeft.x > pen)
        {
            text += ' ';
        }
        char found = '?';
        // Entry 0 is never tried, so a quad matching only that one reads as "?".
        for (int i = 1; i < FontRenderer::glyphCount; ++i)
        {
            const GlyphMetrics& glyph = font.glyphs[i];
            if (glyph.left == topLeft.u && glyph.right == topRight.u &&
                float(glyph.width) == topRight.x - topLeft.x)
            {
                found = char(FontRenderer::firstCharacter + i);
                break;
            }
        }
        text += found;
        pen = topRight.x + 1.0f;
    }
    return text;
}

// Exact, without tolerance: floats computed in another order may differ.
bool operator==(const TextVertex& a, const TextVertex& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v;
}
