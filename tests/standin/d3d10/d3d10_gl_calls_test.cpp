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
// of the copies that the buffer's storage holds, and new storage only once all were written.
// Present swaps and asks nothing else of OpenGL.
TEST_F(GlCallsTest, DiscardingMapsAndPresentsNeitherFenceNorWait)
{
    const D3D10_BUFFER_DESC vertexDesc{UINT(wholeTarget.size() * sizeof(Vertex)),
                                       D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER,
                                       D3D10_CPU_ACCESS_WRITE, 0};
    ID3D10Buffer* vertexBuffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&vertexDesc, nullptr, &vertexBuffer), S_OK);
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
            ASSERT_EQ(vertexBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
            std::memcpy(mapped, wholeTarget.data(), wholeTarget.size() * sizeof(Vertex));
            vertexBuffer->Unmap();
            Calls made = calls.Made();
            ++maps;
            newStorages += made.erase("BufferData") != 0 ? 1 : 0;
            made.erase("BindBuffer");
            EXPECT_EQ(made, (Calls{{"MapBufferRange", 1}, {"UnmapBuffer", 1}})) << ToString(made);
        }
        calls.Reset();
        renderDevice.EndFrame();
        EXPECT_EQ(calls.Made(), Calls{}) << ToString(calls.Made());
    }
    EXPECT_LT(newStorages, maps / 2);
    vertexBuffer->Release();
}
} // namespace
