/*
 * Draws small scenes through the Direct3D device and compares single pixels with the expected
 * colours, to pin down culling, orientation, texture binding, buffer rewriting, depth and stencil,
 * and viewports. A test usually calls BeginFrame, sets the state it needs, draws, and reads the
 * back buffer through Frame; the tests about the visible window use ScreenShowing, which presents
 * the frame and captures the screen instead. Back-buffer pixels count from the window's corner,
 * screen pixels from the screen's, so the latter need windowX and windowY added. Tests that switch
 * the depth state end with DepthTestOn, so that the next draws find the usual state.
 */
#include "RenderDevice.h"

#include "d3d10_test_hooks.h"
#include "gl_functions.h"
#include "device_program_test.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace
{
constexpr int width = 800;
constexpr int height = 600;

// Only 0 and 1 are used, which an 8-bit channel stores exactly as 0 and 255, so pixels can be
// compared for equality.
const float redColor[4] = {1, 0, 0, 1};
const float greenColor[4] = {0, 1, 0, 1};
const float blueColor[4] = {0, 0, 1, 1};

// The window pixel that Direct3D maps a clip-space point to: y grows downwards.
int PixelX(float x)
{
    // With a width of 800, x = -0.5 gives 0.25 * 800 = 200. The right edge, x = 1, gives 800, one
    // past the last column.
    return int((x + 1.0f) / 2.0f * width);
}
int PixelY(float y)
{
    // The subtraction turns the axis round: with a height of 600, y = 0.5 gives 0.25 * 600 = 150,
    // in the upper half.
    return int((1.0f - y) / 2.0f * height);
}

class DrawingTest : public DeviceProgramTest
{
  protected:
    DrawingTest() : DeviceProgramTest(width, height) {}

    // Adds to the current frame without clearing it, so several calls build up one picture. With
    // the default texture 0 the triangles get the plain colour.
    void Draw(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
              const float color[4], unsigned int texture = 0)
    {
        program->Apply(color, texture);
        DrawIndexedTriangles(device, layout, vertices, indices);
    }

    // Reads what has been drawn but not yet presented, so it needs no waiting for the window.
    Pixels Frame() { return BackBuffer(renderDevice.swapChain); }

    // The screen, once the window shows what `shown` expects: mapping the window and handing the
    // image to the X server take their time, so the frame is presented again until then.
    Pixels ScreenShowing(const std::function<bool(const Pixels&)>& shown)
    {
        // Holds the last capture even when the time runs out, so callers must check the pixels
        // again instead of relying on the return.
        Pixels screen;
        // A busy X server may take its time to show the frame; the guard only stops a hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp)
        {
            renderDevice.EndFrame();
            gl::Finish();
            // A failed capture counts as not shown yet; the short circuit keeps `shown` from
            // judging an image that was not captured.
            if (CaptureScreen(screen) && shown(screen))
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return screen;
    }
};

TEST_F(DrawingTest, BeginFrameAndEndFrameLeaveTheWindowBlack)
{
    const int centreX = windowX + width / 2;
    const int centreY = windowY + height / 2;
    const float red[4] = {1, 0, 0, 1};
    // The window is made red first: black seen later then proves that BeginFrame cleared it, not
    // merely that nothing was ever drawn.
    device->ClearRenderTargetView(renderDevice.renderTargetView, red);
    // The local array `red` hides the pixel colour of the same name, hence the `::`.
    Pixels screen = ScreenShowing([&](const Pixels& s) { return s.At(centreX, centreY) == ::red; });
    ASSERT_EQ(screen.At(centreX, centreY), ::red) << "the window never showed its first frame";

    renderDevice.BeginFrame();
    screen = ScreenShowing([&](const Pixels& s) { return s.At(centreX, centreY) == black; });
    // Both ends and the middle of each axis give nine points; the last column is windowX + 799,
    // since windowX + 800 is already outside.
    const int xs[] = {windowX, centreX, windowX + width - 1};
    const int ys[] = {windowY, centreY, windowY + height - 1};
    for (const int x : xs)
    {
        for (const int y : ys)
        {
            EXPECT_EQ(screen.At(x, y), black) << x << "," << y << " " << ToString(screen.At(x, y));
        }
    }
}

TEST_F(DrawingTest, OnlyTheClockwiseTriangleIsDrawnWhereDirect3DPutsIt)
{
    renderDevice.BeginFrame();
    // Top-left: top-left, top-right, bottom-right corners, clockwise on screen.
    Draw({{-0.9f, 0.9f, 0.5f, 0, 0}, {-0.1f, 0.9f, 0.5f, 0, 0}, {-0.1f, 0.1f, 0.5f, 0, 0}},
         {0, 1, 2}, greenColor);
    // Top-right: the same corners, counter-clockwise.
    Draw({{0.1f, 0.9f, 0.5f, 0, 0}, {0.9f, 0.1f, 0.5f, 0, 0}, {0.9f, 0.9f, 0.5f, 0, 0}}, {0, 1, 2},
         redColor);

    // The diagonal of the left triangle runs from (-0.9, 0.9) to (-0.1, 0.1), so at x = -0.3 it is
    // at y = 0.3 and the point at y = 0.7 lies inside. The point (0.7, 0.7) checked below lies
    // inside the right triangle in the same way, so it would be red without culling.
    const int insideX = windowX + PixelX(-0.3f);
    const int insideY = windowY + PixelY(0.7f);
    const Pixels screen =
        ScreenShowing([&](const Pixels& s) { return s.At(insideX, insideY) == green; });
    EXPECT_EQ(screen.At(insideX, insideY), green);
    // Below the diagonal of the clockwise triangle, nothing.
    EXPECT_EQ(screen.At(windowX + PixelX(-0.7f), windowY + PixelY(0.3f)), black);
    // The counter-clockwise one is culled.
    EXPECT_EQ(screen.At(windowX + PixelX(0.7f), windowY + PixelY(0.7f)), black);
    // Nothing was flipped to the bottom half.
    EXPECT_EQ(screen.At(insideX, windowY + PixelY(-0.7f)), black);
}

TEST_F(DrawingTest, TextureRowZeroIsSampledAtTheTop)
{
    // Red and green in the first row, blue and white in the second.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The same four colours with the red and blue bytes exchanged, so that both formats must give
    // the same picture.
    const uint8_t bgra[] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    // Rows padded past their width, as a pitch may be.
    uint8_t padded[32] = {};
    // A row has 2 texels of 4 bytes. The second row starts at byte 16, and bytes 8 to 15 stay
    // zero: code that ignored the pitch would read those zeros as the second row.
    std::memcpy(padded, rgba, 8);
    std::memcpy(padded + 16, rgba + 8, 8);
    const struct
    {
        const char* name;
        DXGI_FORMAT format;
        const uint8_t* texels;
        UINT pitch;
    } cases[] = {
        {"R8G8B8A8_UNORM", DXGI_FORMAT_R8G8B8A8_UNORM, rgba, 8},
        {"R8G8B8A8_UNORM with a wider pitch", DXGI_FORMAT_R8G8B8A8_UNORM, padded, 16},
        {"B8G8R8A8_UNORM", DXGI_FORMAT_B8G8R8A8_UNORM, bgra, 8},
    };
    GLuint sampler = 0;
    gl::GenSamplers(1, &sampler);
    // Nearest filtering keeps the four texels from blending, so each quarter of the window shows
    // one exact colour.
    gl::SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An immutable texture cannot be written after its creation, so its texels must be handed
        // over in the same call.
        const D3D10_TEXTURE2D_DESC desc{
            2, 2, 1, 1, c.format, {1, 0}, D3D10_USAGE_IMMUTABLE, D3D10_BIND_SHADER_RESOURCE, 0, 0};
        const D3D10_SUBRESOURCE_DATA data{c.texels, c.pitch, 0};
        ID3D10Texture2D* texture = nullptr;
        ASSERT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
        ID3D10ShaderResourceView* view = nullptr;
        ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        // The view keeps its own reference to the texture, which therefore lives until the view is
        // released.
        texture->Release();

        renderDevice.BeginFrame();
        // If the texture were not sampled, the quad would be plain red and three of the four
        // corner checks would fail.
        program->Apply(redColor, standin::d3d10::GlTexture(view), sampler);
        DrawIndexedTriangles(device, layout, Quad(-1, -1, 1, 1, 0.5f), quadIndices);
        const Pixels frame = Frame();
        view->Release();
        EXPECT_EQ(frame.At(10, 10), red);
        EXPECT_EQ(frame.At(width - 10, 10), green);
        EXPECT_EQ(frame.At(10, height - 10), blue);
        EXPECT_EQ(frame.At(width - 10, height - 10), white);
    }
    gl::DeleteSamplers(1, &sampler);
}

// A draw binds again only what differs from the draw before it; each must still sample the texture
// that its own pass names: one made under a released texture's name, and one that a texture
// created since the last draw may have displaced from its unit.
TEST_F(DrawingTest, EachDrawSamplesTheTextureOfItsOwnPass)
{
    GLuint sampler = 0;
    gl::GenSamplers(1, &sampler);
    gl::SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Makes a one-texel texture, so that every sample gives its colour. The caller owns the
    // returned view and must release it.
    const auto solidView = [this](uint8_t r, uint8_t g, uint8_t b)
    {
        const uint8_t texel[] = {r, g, b, 255};
        const D3D10_TEXTURE2D_DESC desc{1,
                                        1,
                                        1,
                                        1,
                                        DXGI_FORMAT_R8G8B8A8_UNORM,
                                        {1, 0},
                                        D3D10_USAGE_IMMUTABLE,
                                        D3D10_BIND_SHADER_RESOURCE,
                                        0,
                                        0};
        const D3D10_SUBRESOURCE_DATA data{texel, 4, 0};
        ID3D10Texture2D* texture = nullptr;
        ID3D10ShaderResourceView* view = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return the view.
        EXPECT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
        EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        texture->Release();
        return view;
    };
    // Each column is 0.4 wide in clip space, which is 160 pixels: index 2 spans -0.2 to 0.2,
    // pixels 320 to 480.
    const auto drawColumn = [this, sampler](int index, ID3D10ShaderResourceView* view)
    {
        // Blue belongs to none of the textures, so a blue column shows that no texture was
        // sampled.
        program->Apply(blueColor, standin::d3d10::GlTexture(view), sampler);
        DrawIndexedTriangles(
            device, layout,
            Quad(-1.0f + 0.4f * float(index), -1, -0.6f + 0.4f * float(index), 1, 0.5f),
            quadIndices);
    };
    ID3D10ShaderResourceView* redView = solidView(255, 0, 0);
    ID3D10ShaderResourceView* greenView = solidView(0, 255, 0);

    renderDevice.BeginFrame();
    renderDevice.DepthTestOff();
    drawColumn(0, redView);
    drawColumn(1, greenView);
    // The view held the last reference to its texture, so the texture goes with it, and the next
    // one created may get the same OpenGL name. Column 2 would come out green if a draw took the
    // equal name for the same texture.
    greenView->Release();
    ID3D10ShaderResourceView* whiteView = solidView(255, 255, 255);
    drawColumn(2, whiteView);
    // Never drawn itself: creating it between two draws with the white view may change what is
    // bound. Column 3 would come out black if the second draw wrongly skipped its binding.
    ID3D10ShaderResourceView* blackView = solidView(0, 0, 0);
    drawColumn(3, whiteView);
    // With no view the colour alone must show, although the draw before it used a texture.
    drawColumn(4, nullptr);
    renderDevice.DepthTestOn();

    const Pixels frame = Frame();
    const Rgb expected[] = {red, green, white, white, blue};
    for (int index = 0; index < 5; ++index)
    {
        // Samples the middle of each column: index 0 is at x = -0.8, about pixel 80, and index 2
        // at 0, pixel 400.
        const Rgb seen = frame.At(PixelX(-0.8f + 0.4f * float(index)), height / 2);
        EXPECT_EQ(seen, expected[index]) << "column " << index << ": " << ToString(seen);
    }
    redView->Release();
    whiteView->Release();
    blackView->Release();
    gl::DeleteSamplers(1, &sampler);
}

// A discarding Map hands out memory that no draw still reads: the draws made before it, in the
// same frame or in frames already presented, keep the vertices they were given.
TEST_F(DrawingTest, AVertexBufferRewrittenThroughDiscardKeepsWhatEarlierDrawsRead)
{
    const std::vector<Vertex> left = Quad(-0.9f, -0.4f, -0.5f, 0.4f, 0.5f);
    // Mapping with discard needs a dynamic buffer with CPU write access. It is created without
    // contents, because every draw fills it first.
    const D3D10_BUFFER_DESC vertexDesc{UINT(left.size() * sizeof(Vertex)), D3D10_USAGE_DYNAMIC,
                                       D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE, 0};
    const D3D10_BUFFER_DESC indexDesc{UINT(quadIndices.size() * 4), D3D10_USAGE_DEFAULT,
                                      D3D10_BIND_INDEX_BUFFER, 0, 0};
    const D3D10_SUBRESOURCE_DATA indexData{quadIndices.data(), 0, 0};
    ID3D10Buffer* vertexBuffer = nullptr;
    ID3D10Buffer* indexBuffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&vertexDesc, nullptr, &vertexBuffer), S_OK);
    ASSERT_EQ(device->CreateBuffer(&indexDesc, &indexData, &indexBuffer), S_OK);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    // Rewrites the whole buffer and then draws from it, so two calls in one frame use the same
    // buffer object with different vertices.
    const auto drawThroughMap = [&](const std::vector<Vertex>& quad)
    {
        void* mapped = nullptr;
        ASSERT_EQ(vertexBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped, quad.data(), quad.size() * sizeof(Vertex));
        // The buffer must be unmapped before the draw, since Direct3D does not draw from a mapped
        // resource.
        vertexBuffer->Unmap();
        program->Apply(greenColor);
        device->IASetInputLayout(layout);
        device->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
        device->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R32_UINT, 0);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->DrawIndexed(UINT(quadIndices.size()), 0, 0);
    };
    const int middleY = height / 2;
    // Several frames are drawn so that memory used by a frame already presented may come round
    // again.
    for (int frame = 0; frame < 4; ++frame)
    {
        SCOPED_TRACE(frame);
        renderDevice.BeginFrame();
        drawThroughMap(left);
        drawThroughMap(Quad(0.5f, -0.4f, 0.9f, 0.4f, 0.5f));
        // Read only after both draws: had the second Map overwritten the first quad's vertices,
        // both draws would give the right quad and the left would stay black.
        const Pixels shown = Frame();
        EXPECT_EQ(shown.At(PixelX(-0.7f), middleY), green) << "the first draw kept its quad";
        EXPECT_EQ(shown.At(PixelX(0.7f), middleY), green);
        EXPECT_EQ(shown.At(PixelX(0.0f), middleY), black);
        renderDevice.EndFrame();
    }
    vertexBuffer->Release();
    indexBuffer->Release();
}

TEST_F(DrawingTest, DepthTestingFollowsTheBoundState)
{
    const struct
    {
        const char* name;
        bool depthTest;
        Rgb expected;
    } cases[] = {
        {"depth test on: the nearer quad drawn first stays", true, green},
        {"depth test off: the later, farther quad covers it", false, red},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        renderDevice.BeginFrame();
        if (c.depthTest)
        {
            renderDevice.DepthTestOn();
        }
        else
        {
            renderDevice.DepthTestOff();
        }
        // Smaller depth is nearer. Green at 0.2 comes first and red at 0.8 second, so in the
        // centre the depth test alone decides which one stays.
        Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.2f), quadIndices, greenColor);
        Draw(Quad(-0.8f, -0.8f, 0.8f, 0.8f, 0.8f), quadIndices, redColor);
        const Pixels frame = Frame();
        EXPECT_EQ(frame.At(width / 2, height / 2), c.expected);
        // This point lies only in the larger red quad, which shows in both cases that the second
        // draw took place.
        EXPECT_EQ(frame.At(PixelX(-0.7f), PixelY(0.7f)), red);
        // Restores the state within the loop, so neither the next case nor later code inherits the
        // switched-off test.
        renderDevice.DepthTestOn();
    }
}

TEST_F(DrawingTest, BeginFrameResetsDepthAndKeepsStencil)
{
    renderDevice.BeginFrame();
    // Only the stencil flag is given, so the stencil becomes 0 and the depth value 1.0 passed
    // along is not used.
    device->ClearDepthStencilView(renderDevice.depthStencilView, D3D10_CLEAR_STENCIL, 1.0f, 0);
    // A quad that passes the depth test, then one behind it over its left half: there the depth
    // test fails on front faces and the depth-on state increments the stencil to 1.
    Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f), quadIndices, greenColor);
    Draw(Quad(-0.5f, -0.5f, 0.0f, 0.5f, 0.7f), quadIndices, redColor);

    renderDevice.BeginFrame();
    // After the clear the depth is 1.0 everywhere again: a quad at 0.99 passes everywhere.
    Draw(Quad(-1, -1, 1, 1, 0.99f), quadIndices, greenColor);
    // Where the first quad left a depth of 0.5, a quad at 0.99 would have failed without the
    // clear, and the left half would not be green.
    Pixels frame = Frame();
    EXPECT_EQ(frame.At(PixelX(-0.25f), PixelY(0.0f)), green);
    EXPECT_EQ(frame.At(PixelX(0.9f), PixelY(0.9f)), green);

    // Blue only where the stencil equals the reference 1, red only where it equals 0.
    ID3D10DepthStencilState* state = StencilEqualState(device, 0x00);
    ASSERT_NE(state, nullptr);
    renderDevice.BeginFrame();
    // The second argument is the stencil reference. It is set after BeginFrame, so the draws below
    // are sure to use this state.
    device->OMSetDepthStencilState(state, 1);
    Draw(Quad(-1, -1, 1, 1, 0.5f), quadIndices, blueColor);
    device->OMSetDepthStencilState(state, 0);
    Draw(Quad(-1, -1, 1, 1, 0.5f), quadIndices, redColor);
    // Binds the usual state again before the test gives up its reference to this one.
    renderDevice.DepthTestOn();
    state->Release();

    frame = Frame();
    // x = -0.25 lies in the left half, where the count reached 1 before the second BeginFrame;
    // blue there means that the stencil outlived two frame starts. The other two points, in the
    // right half and outside the quads, still hold 0.
    EXPECT_EQ(frame.At(PixelX(-0.25f), PixelY(0.0f)), blue);
    EXPECT_EQ(frame.At(PixelX(0.25f), PixelY(0.0f)), red);
    EXPECT_EQ(frame.At(PixelX(0.9f), PixelY(0.9f)), red);
}

TEST_F(DrawingTest, ViewportsCountFromTheTopLeftCorner)
{
    renderDevice.BeginFrame();
    // The quad covers all of clip space, so it fills just the viewport: here the 400 by 300 pixels
    // from the corner (0, 0).
    const D3D10_VIEWPORT topLeft{0, 0, width / 2, height / 2, 0.0f, 1.0f};
    device->RSSetViewports(1, &topLeft);
    Draw(Quad(-1, -1, 1, 1, 0.5f), quadIndices, greenColor);
    const D3D10_VIEWPORT bottomRight{width / 2, height / 2, width / 2, height / 2, 0.0f, 1.0f};
    device->RSSetViewports(1, &bottomRight);
    Draw(Quad(-1, -1, 1, 1, 0.5f), quadIndices, blueColor);
    const Pixels frame = Frame();
    EXPECT_EQ(frame.At(10, 10), green);
    // Pixel (399, 299) is the last one inside the first viewport, which checks its far edge.
    EXPECT_EQ(frame.At(width / 2 - 1, height / 2 - 1), green);
    EXPECT_EQ(frame.At(width / 2 + 10, height / 2 + 10), blue);
    // OpenGL counts viewports from the bottom; without a conversion the green quad would appear in
    // this corner and the blue one at the top right.
    EXPECT_EQ(frame.At(10, height - 10), black);
    EXPECT_EQ(frame.At(width - 10, 10), black);
}
} // namespace
