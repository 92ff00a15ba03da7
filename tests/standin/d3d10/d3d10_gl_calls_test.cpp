// What the device asks of OpenGL: nothing for a setting that is already in place, one clear of
// depth and stencil where the stencil is known to hold one value, and discarding maps and
// presents that never wait for a frame to finish; the pixels stay what Direct3D draws.
#include "RenderDevice.h"

#include "d3d10_device_access.h"
#include "d3d10_test_hooks.h"
#include "gl_calls.h"
#include "device_program_test.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int width = 400;
constexpr int height = 300;

const float greenColor[4] = {0, 1, 0, 1};
const float blueColor[4] = {0, 0, 1, 1};

using Calls = GlCalls::Calls;

const std::vector<Vertex> wholeTarget = Quad(-1, -1, 1, 1, 0.5f);

class GlCallsTest : public DeviceProgramTest
{
  protected:
    GlCallsTest() : DeviceProgramTest(width, height) {}

    void Draw(const std::vector<Vertex>& vertices, const float color[4])
    {
        program->Apply(color);
        DrawIndexedTriangles(device, layout, vertices, quadIndices);
    }

    // The stencil value that the whole target holds, found by drawing where it equals each
    // candidate in turn; -1 when it holds none of them everywhere.
    int StencilEverywhere(const std::vector<int>& candidates)
    {
        ID3D10DepthStencilState* equal = StencilEqualState(device, 0xFF);
        int found = -1;
        for (int candidate : candidates)
        {
            const float black[4] = {0, 0, 0, 1};
            device->ClearRenderTargetView(renderDevice.renderTargetView, black);
            device->OMSetDepthStencilState(equal, UINT(candidate));
            Draw(wholeTarget, greenColor);
            const Pixels frame = BackBuffer(renderDevice.swapChain);
            if (frame.At(0, 0) == green && frame.At(width - 1, height - 1) == green &&
                frame.At(width / 2, height / 2) == green)
            {
                found = candidate;
            }
        }
        renderDevice.DepthTestOn();
        equal->Release();
        return found;
    }
};

TEST_F(GlCallsTest, SettingWhatIsBoundMakesNoCallAndTheNextDrawOnlyDraws)
{
    renderDevice.BeginFrame();
    renderDevice.DepthTestOff();
    Draw(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f), greenColor);
    const standin::d3d10::InputAssembly bound = standin::d3d10::BoundInputAssembly(device);
    const D3D10_VIEWPORT viewport{0, 0, width, height, 0.0f, 1.0f};
    GlCalls calls;
    const struct
    {
        const char* name;
        std::function<void()> set;
    } settings[] = {
        {"the depth-stencil state",
         [&] { device->OMSetDepthStencilState(renderDevice.depthDisabledStencilState, 1); }},
        {"the rasterizer state", [&] { device->RSSetState(renderDevice.rasterState); }},
        {"the viewport", [&] { device->RSSetViewports(1, &viewport); }},
        {"the input layout", [&] { device->IASetInputLayout(bound.layout); }},
        {"the vertex buffer",
         [&]
         {
             device->IASetVertexBuffers(0, 1, &bound.vertexBuffers[0], &bound.strides[0],
                                        &bound.offsets[0]);
         }},
        {"the index buffer", [&]
         { device->IASetIndexBuffer(bound.indexBuffer, bound.indexFormat, bound.indexOffset); }},
        {"the topology", [&] { device->IASetPrimitiveTopology(bound.topology); }},
    };
    for (const auto& setting : settings)
    {
        SCOPED_TRACE(setting.name);
        calls.Reset();
        setting.set();
        EXPECT_EQ(calls.Made(), Calls{}) << ToString(calls.Made());
    }
    calls.Reset();
    device->DrawIndexed(UINT(quadIndices.size()), 0, 0);
    EXPECT_EQ(calls.Made(), (Calls{{"DrawElementsBaseVertex", 1}})) << ToString(calls.Made());

    // The draws leave what they drew: the state that was set again is the state drawn with.
    const Pixels frame = BackBuffer(renderDevice.swapChain);
    EXPECT_EQ(frame.At(width / 2, height / 2), green);
    EXPECT_EQ(frame.At(5, 5), black);
    renderDevice.DepthTestOn();
}

// The render device clears depth alone each frame. While nothing can have written the stencil
// since it was made or cleared, that is one clear of both with the value it holds; after a draw
// that may have written it, the depth is cleared alone and the stencil kept.
TEST_F(GlCallsTest, ADepthClearTakesTheStencilAlongOnlyWhileItHoldsOneKnownValue)
{
    const auto depthClear = [&]
    { device->ClearDepthStencilView(renderDevice.depthStencilView, D3D10_CLEAR_DEPTH, 1.0f, 0); };
    const struct
    {
        const char* name;
        std::function<void()> before;
        Calls clear;
        int stencil; // what the stencil holds everywhere after the clear; -1 for no one value
    } cases[] = {
        {"as made: zero", [] {}, {{"ClearBufferfi", 1}}, 0},
        {"cleared to 7",
         [&] {
             device->ClearDepthStencilView(renderDevice.depthStencilView, D3D10_CLEAR_STENCIL, 0,
                                           7);
         },
         {{"ClearBufferfi", 1}},
         7},
        {"drawn with a state that keeps it",
         [&]
         {
             device->ClearDepthStencilView(renderDevice.depthStencilView, D3D10_CLEAR_STENCIL, 0,
                                           7);
             renderDevice.DepthTestOff();
             Draw(wholeTarget, blueColor);
             renderDevice.DepthTestOn();
         },
         {{"ClearBufferfi", 1}},
         7},
        // The depth-on state increments the stencil where the depth test fails on front faces:
        // the quad behind the first one, over its left half.
        {"drawn where the depth test fails",
         [&]
         {
             device->ClearDepthStencilView(renderDevice.depthStencilView,
                                           D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 1.0f, 7);
             Draw(Quad(-1, -1, 1, 1, 0.5f), blueColor);
             Draw(Quad(-1, -1, 0, 1, 0.7f), blueColor);
         },
         {{"ClearBufferfv", 1}},
         -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.before();
        GlCalls calls;
        depthClear();
        EXPECT_EQ(calls.Made(), c.clear) << ToString(calls.Made());
        EXPECT_EQ(StencilEverywhere({0, 7, 8}), c.stencil);
    }

    // The kept stencil: 8 on the left half, 7 on the right.
    ID3D10DepthStencilState* equal = StencilEqualState(device, 0xFF);
    const float black[4] = {0, 0, 0, 1};
    device->ClearRenderTargetView(renderDevice.renderTargetView, black);
    device->OMSetDepthStencilState(equal, 8);
    Draw(wholeTarget, greenColor);
    device->OMSetDepthStencilState(equal, 7);
    Draw(wholeTarget, blueColor);
    renderDevice.DepthTestOn();
    equal->Release();
    const Pixels frame = BackBuffer(renderDevice.swapChain);
    EXPECT_EQ(frame.At(width / 4, height / 2), green);
    EXPECT_EQ(frame.At(3 * width / 4, height / 2), blue);

    // Depth was cleared all the same: a quad at 0.99 passes everywhere.
    renderDevice.BeginFrame();
    Draw(Quad(-1, -1, 1, 1, 0.99f), greenColor);
    const Pixels cleared = BackBuffer(renderDevice.swapChain);
    EXPECT_EQ(cleared.At(width / 4, height / 2), green);
    EXPECT_EQ(cleared.At(3 * width / 4, height / 2), green);
}

// A discarding Map writes storage that no draw reads, which needs no fence and no wait: the next
// of the copies that the buffer's storage holds, and new storage only once all were written. A
// dynamic vertex buffer is written through a copy in memory, which its Unmap sends in one call.
// Present swaps and asks nothing else of OpenGL.
TEST_F(GlCallsTest, DiscardingMapsAndPresentsNeitherFenceNorWait)
{
    const UINT bytes = UINT(wholeTarget.size() * sizeof(Vertex));
    const struct
    {
        const char* name;
        D3D10_BUFFER_DESC desc;
        Calls map;
        bool newStorage; // now and then
    } buffers[] = {
        {"vertex buffer",
         {bytes, D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE, 0},
         {{"BufferSubData", 1}},
         false},
        {"index buffer",
         {bytes, D3D10_USAGE_DYNAMIC, D3D10_BIND_INDEX_BUFFER, D3D10_CPU_ACCESS_WRITE, 0},
         {{"MapBufferRange", 1}, {"UnmapBuffer", 1}},
         true},
    };
    for (const auto& b : buffers)
    {
        SCOPED_TRACE(b.name);
        ID3D10Buffer* buffer = nullptr;
        ASSERT_EQ(device->CreateBuffer(&b.desc, nullptr, &buffer), S_OK);
        GlCalls calls;
        int maps = 0;
        int newStorages = 0;
        for (int frame = 0; frame < 4; ++frame)
        {
            SCOPED_TRACE(frame);
            renderDevice.BeginFrame();
            for (int map = 0; map < 3; ++map)
            {
                calls.Reset();
                void* mapped = nullptr;
                ASSERT_EQ(buffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
                std::memcpy(mapped, wholeTarget.data(), bytes);
                buffer->Unmap();
                Calls made = calls.Made();
                ++maps;
                newStorages += made.erase("BufferData") != 0 ? 1 : 0;
                made.erase("BindBuffer");
                EXPECT_EQ(made, b.map) << ToString(made);
            }
            calls.Reset();
            renderDevice.EndFrame();
            EXPECT_EQ(calls.Made(), Calls{}) << ToString(calls.Made());
        }
        EXPECT_LT(newStorages, maps / 2);
        EXPECT_EQ(newStorages > 0, b.newStorage);
        buffer->Release();
    }
}

// A quad's two triangles as a list of six vertices, as a text line holds its glyphs.
std::vector<Vertex> QuadTriangles(float left, float bottom, float right, float top)
{
    const std::vector<Vertex> corners = Quad(left, bottom, right, top, 0.5f);
    std::vector<Vertex> triangles;
    for (const uint32_t index : quadIndices)
    {
        triangles.push_back(corners[index]);
    }
    return triangles;
}

// The index count of each DrawElementsBaseVertex while one lives.
class DrawnIndices
{
  public:
    DrawnIndices()
    {
        real = gl::DrawElementsBaseVertex;
        counts.clear();
        gl::DrawElementsBaseVertex = &Record;
    }
    DrawnIndices(const DrawnIndices&) = delete;
    DrawnIndices& operator=(const DrawnIndices&) = delete;
    ~DrawnIndices() { gl::DrawElementsBaseVertex = real; }
    static inline std::vector<int> counts;

  private:
    static void APIENTRY Record(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                GLint base)
    {
        counts.push_back(int(count));
        real(mode, count, type, indices, base);
    }
    static inline decltype(gl::DrawElementsBaseVertex) real = nullptr;
};

// Triangles made only of zero vertices land on one point and draw nothing: where the index
// buffer counts 0, 1, 2, ... from the start of the draw, those after the last vertex that is not
// zero are left out, and the pixels stay what the whole draw gives.
TEST_F(GlCallsTest, ADrawLeavesOutTheTrianglesOfTheZeroVerticesAtItsEnd)
{
    const std::vector<Vertex> quad = QuadTriangles(-0.5f, -0.5f, 0.5f, 0.5f);
    const auto zeros = [](size_t count) { return std::vector<Vertex>(count, Vertex{}); };
    const auto join = [](std::vector<Vertex> a, const std::vector<Vertex>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto counting = [](uint32_t count)
    {
        std::vector<uint32_t> indices(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            indices[i] = i;
        }
        return indices;
    };
    // A triangle whose last vertex is the origin with texture coordinates (0, 0): all zero.
    const std::vector<Vertex> cornerAtOrigin = {
        {-0.5f, 0.5f, 0.0f, 0, 0}, {0.0f, 0.5f, 0.0f, 1, 0}, {0.0f, 0.0f, 0.0f, 0, 0}};
    const struct
    {
        const char* name;
        std::vector<Vertex> vertices;
        std::vector<uint32_t> indices;
        UINT count;
        UINT start;
        INT base;
        std::vector<int> drawn;
        Rgb atQuad; // at (-0.25, 0.25) in clip space, inside the quad and the corner triangle
    } cases[] = {
        {"a quad, then zeros", join(quad, zeros(18)), counting(24), 24, 0, 0, {6}, green},
        {"zeros alone", zeros(24), counting(24), 24, 0, 0, {}, black},
        {"a last triangle with one zero vertex",
         join(cornerAtOrigin, zeros(9)),
         counting(12),
         12,
         0,
         0,
         {3},
         green},
        {"indices that come back to the quad",
         join(quad, zeros(6)),
         {6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5},
         12,
         0,
         0,
         {12},
         green},
        {"a start index and a base vertex",
         join(quad, zeros(6)),
         counting(12),
         6,
         6,
         -6,
         {6},
         green},
        {"fewer indices than the buffer counts",
         join(quad, zeros(18)),
         counting(24),
         12,
         0,
         0,
         {6},
         green},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        renderDevice.BeginFrame();
        renderDevice.DepthTestOff();
        program->Apply(greenColor);
        BindIndexedTriangles(device, layout, c.vertices, c.indices);
        {
            DrawnIndices drawn;
            device->DrawIndexed(c.count, c.start, c.base);
            EXPECT_EQ(DrawnIndices::counts, c.drawn);
        }
        const Pixels frame = BackBuffer(renderDevice.swapChain);
        EXPECT_EQ(frame.At(width * 3 / 8, height * 3 / 8), c.atQuad);
        EXPECT_EQ(frame.At(5, 5), black);
        renderDevice.DepthTestOn();
    }
}

// A dynamic vertex buffer's segments of storage each keep the zeros past a shorter content than
// the one they held before, so that a draw that reads every vertex finds no vertex of old.
TEST_F(GlCallsTest, AShorterContentLeavesNoVertexOfALongerOneInAnySegment)
{
    const std::vector<Vertex> left = QuadTriangles(-1, -1, 0, 1);
    const std::vector<Vertex> right = QuadTriangles(0, -1, 1, 1);
    std::vector<Vertex> both = left;
    both.insert(both.end(), right.begin(), right.end());
    const D3D10_BUFFER_DESC desc{UINT(both.size() * sizeof(Vertex)), D3D10_USAGE_DYNAMIC,
                                 D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE, 0};
    ID3D10Buffer* vertexBuffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &vertexBuffer), S_OK);
    // The right quad's first, so that no triangle is left out and every vertex is read.
    const std::vector<uint32_t> rightFirst = {6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5};
    BindIndexedTriangles(device, layout, both, rightFirst);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    device->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    for (int map = 0; map < 20; ++map)
    {
        SCOPED_TRACE(map);
        const bool whole = map % 7 == 0;
        void* mapped = nullptr;
        ASSERT_EQ(vertexBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memset(mapped, 0, desc.ByteWidth);
        std::memcpy(mapped, both.data(), (whole ? both.size() : left.size()) * sizeof(Vertex));
        vertexBuffer->Unmap();
        renderDevice.BeginFrame();
        renderDevice.DepthTestOff();
        program->Apply(greenColor);
        device->DrawIndexed(UINT(rightFirst.size()), 0, 0);
        const Pixels frame = BackBuffer(renderDevice.swapChain);
        EXPECT_EQ(frame.At(width / 4, height / 2), green);
        EXPECT_EQ(frame.At(3 * width / 4, height / 2), whole ? green : black);
        renderDevice.DepthTestOn();
    }
    UnbindInput(device);
    vertexBuffer->Release();
}
} // namespace
