/*
 * Checks a render device from creation to destruction by reading back the descriptions of its
 * Direct3D 10 objects, the output state bound on the device and the calls recorded by the test
 * hooks. Each test calls CreateDevice itself, so it can choose vsync and full screen, or leave the
 * device uncreated. The display-mode list and the call record are shared by the tests, so the
 * fixture's teardown resets both, even after a test that stopped at a failed assertion. A test
 * that creates several devices in one body destroys each before making the next, because all of
 * them go into the same renderDevice.
 */
#include "RenderDevice.h"

#include "d3d10_test_hooks.h"
#include "device_test.h"
#include "render_test_support.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
// 800 / 600 is not a whole number, which lets the matrix test tell a floating-point aspect ratio
// from an integer one.
constexpr int width = 800;
constexpr int height = 600;

// The device fixture, each test making the device itself.
class RenderDeviceTest : public DeviceTest
{
  protected:
    RenderDeviceTest() : DeviceTest({100, 80, width, height}) {}
    // Replaces the base set-up with nothing, so a test can also start from a device that was never
    // created.
    void SetUp() override {}
    void TearDown() override
    {
        // Runs again after tests that have destroyed the device themselves; a second Destroy makes
        // no further calls.
        renderDevice.Destroy();
        standin::UseRealDisplayModes();
        standin::RecordCalls(false);
        // Comes after Destroy and after recording has stopped. If a failed assertion left
        // recording on, the releases made by the Destroy above are dropped here too and do not
        // reach the next test.
        standin::ClearRecordedCalls();
        DeviceTest::TearDown();
    }
};

// Builds one entry for the display-mode list. The rate stays a fraction, so 59940/1000 can be told
// from 60/1; only the scanline order has a default, as a single entry needs another one.
DXGI_MODE_DESC Mode(UINT w, UINT h, UINT numerator, UINT denominator,
                    DXGI_MODE_SCANLINE_ORDER order = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE)
{
    return {w,
            h,
            {numerator, denominator},
            DXGI_FORMAT_R8G8B8A8_UNORM,
            order,
            DXGI_MODE_SCALING_UNSPECIFIED};
}

// The two depth-stencil states differ in DepthEnable alone, so one check serves both. The stencil
// stays enabled even with the depth test off. Front and back faces differ only where the depth
// test fails: front faces increment the stencil value, back faces decrement it.
void ExpectDepthStencilDesc(const D3D10_DEPTH_STENCIL_DESC& desc, BOOL depthEnable)
{
    EXPECT_EQ(desc.DepthEnable, depthEnable);
    EXPECT_EQ(desc.DepthWriteMask, D3D10_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(desc.DepthFunc, D3D10_COMPARISON_LESS);
    EXPECT_EQ(desc.StencilEnable, TRUE);
    EXPECT_EQ(desc.StencilReadMask, 0xFF);
    EXPECT_EQ(desc.StencilWriteMask, 0xFF);
    EXPECT_EQ(desc.FrontFace.StencilFailOp, D3D10_STENCIL_OP_KEEP);
    EXPECT_EQ(desc.FrontFace.StencilDepthFailOp, D3D10_STENCIL_OP_INCR);
    EXPECT_EQ(desc.FrontFace.StencilPassOp, D3D10_STENCIL_OP_KEEP);
    EXPECT_EQ(desc.FrontFace.StencilFunc, D3D10_COMPARISON_ALWAYS);
    EXPECT_EQ(desc.BackFace.StencilFailOp, D3D10_STENCIL_OP_KEEP);
    EXPECT_EQ(desc.BackFace.StencilDepthFailOp, D3D10_STENCIL_OP_DECR);
    EXPECT_EQ(desc.BackFace.StencilPassOp, D3D10_STENCIL_OP_KEEP);
    EXPECT_EQ(desc.BackFace.StencilFunc, D3D10_COMPARISON_ALWAYS);
}
} // namespace

TEST_F(RenderDeviceTest, SwapChainAndDepthBufferAreDescribedAsTabled)
{
    ASSERT_TRUE(CreateDevice());
    const DXGI_SWAP_CHAIN_DESC chain = standin::DescriptionOf(renderDevice.swapChain);
    EXPECT_EQ(chain.BufferDesc.Width, UINT(width));
    EXPECT_EQ(chain.BufferDesc.Height, UINT(height));
    // 0/1 means that no refresh rate is asked for; the refresh-rate test below covers the cases
    // that give another value.
    EXPECT_EQ(chain.BufferDesc.RefreshRate.Numerator, 0u);
    EXPECT_EQ(chain.BufferDesc.RefreshRate.Denominator, 1u);
    EXPECT_EQ(chain.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(chain.BufferDesc.ScanlineOrdering, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED);
    EXPECT_EQ(chain.BufferDesc.Scaling, DXGI_MODE_SCALING_UNSPECIFIED);
    EXPECT_EQ(chain.SampleDesc.Count, 1u);
    EXPECT_EQ(chain.SampleDesc.Quality, 0u);
    EXPECT_EQ(chain.BufferUsage, DXGI_USAGE_RENDER_TARGET_OUTPUT);
    EXPECT_EQ(chain.BufferCount, 1u);
    EXPECT_EQ(chain.OutputWindow, window.handle);
    EXPECT_EQ(chain.Windowed, TRUE);
    EXPECT_EQ(chain.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
    EXPECT_EQ(chain.Flags, 0u);

    const D3D10_TEXTURE2D_DESC depth = standin::DescriptionOf(renderDevice.depthStencilBuffer);
    EXPECT_EQ(depth.Width, UINT(width));
    EXPECT_EQ(depth.Height, UINT(height));
    EXPECT_EQ(depth.MipLevels, 1u);
    EXPECT_EQ(depth.ArraySize, 1u);
    EXPECT_EQ(depth.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(depth.SampleDesc.Count, 1u);
    EXPECT_EQ(depth.SampleDesc.Quality, 0u);
    EXPECT_EQ(depth.Usage, D3D10_USAGE_DEFAULT);
    EXPECT_EQ(depth.BindFlags, UINT(D3D10_BIND_DEPTH_STENCIL));
    EXPECT_EQ(depth.CPUAccessFlags, 0u);
    EXPECT_EQ(depth.MiscFlags, 0u);
}

TEST_F(RenderDeviceTest, StatesAndViewsAreDescribedAsTabled)
{
    ASSERT_TRUE(CreateDevice());
    ExpectDepthStencilDesc(standin::DescriptionOf(renderDevice.depthStencilState), TRUE);
    ExpectDepthStencilDesc(standin::DescriptionOf(renderDevice.depthDisabledStencilState), FALSE);
    // Switching the depth test binds one object or the other, so the two must be separate.
    EXPECT_NE(renderDevice.depthStencilState, renderDevice.depthDisabledStencilState);

    const auto depthView = standin::DescriptionOf(renderDevice.depthStencilView);
    EXPECT_EQ(depthView.resource, renderDevice.depthStencilBuffer);
    EXPECT_TRUE(depthView.described);
    EXPECT_EQ(depthView.desc.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(depthView.desc.ViewDimension, D3D10_DSV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(depthView.desc.Texture2D.MipSlice, 0u);

    // The render-target view is of back buffer 0 and was made without a description.
    ID3D10Texture2D* backBuffer = nullptr;
    ASSERT_EQ(renderDevice.swapChain->GetBuffer(0, __uuidof(ID3D10Texture2D),
                                                reinterpret_cast<void**>(&backBuffer)),
              S_OK);
    const auto targetView = standin::DescriptionOf(renderDevice.renderTargetView);
    EXPECT_EQ(targetView.resource, backBuffer);
    // A view made without a description takes its format and dimension from the texture itself.
    EXPECT_FALSE(targetView.described);
    // GetBuffer added a reference. Without this release the back buffer would outlive the device's
    // Destroy.
    backBuffer->Release();

    const D3D10_RASTERIZER_DESC raster = standin::DescriptionOf(renderDevice.rasterState);
    EXPECT_EQ(raster.FillMode, D3D10_FILL_SOLID);
    EXPECT_EQ(raster.CullMode, D3D10_CULL_BACK);
    EXPECT_EQ(raster.FrontCounterClockwise, FALSE);
    EXPECT_EQ(raster.DepthBias, 0);
    EXPECT_EQ(raster.DepthBiasClamp, 0.0f);
    EXPECT_EQ(raster.SlopeScaledDepthBias, 0.0f);
    EXPECT_EQ(raster.DepthClipEnable, TRUE);
    EXPECT_EQ(raster.ScissorEnable, FALSE);
    EXPECT_EQ(raster.MultisampleEnable, FALSE);
    EXPECT_EQ(raster.AntialiasedLineEnable, FALSE);
}

TEST_F(RenderDeviceTest, CreateLeavesTheOutputBoundWithTheDepthTestOn)
{
    ASSERT_TRUE(CreateDevice());
    // Read straight after creation, with no other call in between, so these bindings are the work
    // of creation itself.
    const standin::OutputBindings bound = standin::BoundOutput(renderDevice.device);
    EXPECT_EQ(bound.renderTarget, renderDevice.renderTargetView);
    EXPECT_EQ(bound.depthStencil, renderDevice.depthStencilView);
    EXPECT_EQ(bound.depthStencilState, renderDevice.depthStencilState);
    EXPECT_EQ(bound.stencilRef, 1u);
    EXPECT_EQ(bound.rasterizerState, renderDevice.rasterState);
    ASSERT_EQ(bound.viewportCount, 1u);
    EXPECT_EQ(bound.viewport.TopLeftX, 0);
    EXPECT_EQ(bound.viewport.TopLeftY, 0);
    EXPECT_EQ(bound.viewport.Width, UINT(width));
    EXPECT_EQ(bound.viewport.Height, UINT(height));
    EXPECT_EQ(bound.viewport.MinDepth, 0.0f);
    EXPECT_EQ(bound.viewport.MaxDepth, 1.0f);
    // The depth-off state is made up front although it is not the one bound, so DepthTestOff has
    // something to switch to.
    EXPECT_NE(renderDevice.depthDisabledStencilState, nullptr);
}

TEST_F(RenderDeviceTest, DepthTestOffAndOnSwitchStatesWithReferenceOne)
{
    ASSERT_TRUE(CreateDevice());
    renderDevice.DepthTestOff();
    standin::OutputBindings bound = standin::BoundOutput(renderDevice.device);
    EXPECT_EQ(bound.depthStencilState, renderDevice.depthDisabledStencilState);
    // Direct3D sets the state and the stencil reference in one call, so each switch has to pass
    // the 1 again; a switch that passed 0 would show here.
    EXPECT_EQ(bound.stencilRef, 1u);
    renderDevice.DepthTestOn();
    bound = standin::BoundOutput(renderDevice.device);
    EXPECT_EQ(bound.depthStencilState, renderDevice.depthStencilState);
    EXPECT_EQ(bound.stencilRef, 1u);
}

TEST_F(RenderDeviceTest, MatricesAreBuiltForTheWindow)
{
    ASSERT_TRUE(CreateDevice());
    Matrix4 projection;
    Matrix4 world;
    Matrix4 ortho;
    renderDevice.ProjectionMatrix(projection);
    renderDevice.WorldMatrix(world);
    renderDevice.OrthoMatrix(ortho);
    // The vertical scale is the cotangent of half the field of view. For 45 degrees that is 1 /
    // tan(22.5°) = 1 + √2, about 2.414. The horizontal scale divides it by 4/3, giving about
    // 1.811; an integer aspect ratio of 1 would leave it at 2.414.
    const double yScale = 1.0 + std::sqrt(2.0);
    // Four thirds, not the integer quotient 1.
    EXPECT_FLOAT_EQ(projection.m[0][0], float(yScale * 0.75));
    EXPECT_FLOAT_EQ(projection.m[1][1], float(yScale));
    // With near plane 0.1 and far plane 1000 the depth range is 999.9. The scale is far / range
    // and the offset is -near * far / range, which is -100 / 999.9.
    EXPECT_FLOAT_EQ(projection.m[2][2], float(1000.0 / 999.9));
    EXPECT_FLOAT_EQ(projection.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(projection.m[3][2], float(-100.0 / 999.9));
    EXPECT_FLOAT_EQ(projection.m[3][3], 0.0f);
    // An orthographic matrix scales by 2 / width and 2 / height: 2 / 800 = 1 / 400 and 2 / 600 = 1
    // / 300.
    EXPECT_FLOAT_EQ(ortho.m[0][0], 1.0f / 400.0f);
    EXPECT_FLOAT_EQ(ortho.m[1][1], 1.0f / 300.0f);
    EXPECT_FLOAT_EQ(ortho.m[2][2], float(1.0 / 999.9));
    EXPECT_FLOAT_EQ(ortho.m[3][2], float(-0.1 / 999.9));
    EXPECT_FLOAT_EQ(ortho.m[3][3], 1.0f);
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            EXPECT_EQ(world.m[row][column], row == column ? 1.0f : 0.0f);
            // Entries given a value above are skipped; the rest of the projection must be exactly
            // zero. The corner at row 3, column 3 is not skipped, since a perspective matrix has 0
            // there. The orthographic matrix has 1 there, so its check below leaves out the whole
            // diagonal.
            const bool projectionNamed = (row == column && row < 3) || (row == 2 && column == 3) ||
                                         (row == 3 && column == 2);
            if (!projectionNamed)
            {
                EXPECT_EQ(projection.m[row][column], 0.0f) << row << "," << column;
            }
            if (row != column && !(row == 3 && column == 2))
            {
                EXPECT_EQ(ortho.m[row][column], 0.0f) << row << "," << column;
            }
        }
    }
}

TEST_F(RenderDeviceTest, RefreshRateComesFromTheLastMatchingModeOnlyWithVsync)
{
    // Three entries are 800 by 600, and the last of them, 59940/1000, must win over 60/1 and 75/1.
    // The 640 by 480 entry stands after it, so taking simply the last entry of the list would give
    // 50/1 and fail.
    const std::vector<DXGI_MODE_DESC> modes = {
        Mode(800, 600, 60, 1),
        Mode(1024, 768, 85, 1),
        Mode(800, 600, 75, 1, DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST),
        Mode(800, 600, 59940, 1000),
        Mode(640, 480, 50, 1),
    };
    const struct
    {
        const char* name;
        bool vsync;
        std::vector<DXGI_MODE_DESC> modes;
        UINT numerator;
        UINT denominator;
    } cases[] = {
        {"vsync off", false, modes, 0, 1},
        {"vsync on", true, modes, 59940, 1000},
        {"vsync on, one matching mode", true, {Mode(800, 600, 72, 1)}, 72, 1},
        {"vsync on, no mode of the size", true, {Mode(1024, 768, 60, 1)}, 0, 1},
        {"vsync on, no modes", true, {}, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Has to come before CreateDevice, which reads the mode list while it makes the swap
        // chain.
        standin::SetDisplayModes(c.modes);
        ASSERT_TRUE(CreateDevice(c.vsync));
        EXPECT_EQ(renderDevice.vsyncEnabled, c.vsync);
        const DXGI_SWAP_CHAIN_DESC chain = standin::DescriptionOf(renderDevice.swapChain);
        EXPECT_EQ(chain.BufferDesc.RefreshRate.Numerator, c.numerator);
        EXPECT_EQ(chain.BufferDesc.RefreshRate.Denominator, c.denominator);
        renderDevice.Destroy();
    }
}

TEST_F(RenderDeviceTest, EndFramePresentsWithTheSyncIntervalOfVsync)
{
    for (const bool vsync : {false, true})
    {
        SCOPED_TRACE(vsync ? "vsync on" : "vsync off");
        ASSERT_TRUE(CreateDevice(vsync));
        // Drops the calls of the previous round; otherwise the second round would count four
        // instead of two.
        standin::ClearRecordedCalls();
        standin::RecordCalls(true);
        // One BeginFrame and two EndFrame calls must leave exactly two records, so BeginFrame adds
        // none and each EndFrame presents once.
        renderDevice.BeginFrame();
        renderDevice.EndFrame();
        renderDevice.EndFrame();
        standin::RecordCalls(false);
        const auto calls = standin::RecordedCalls();
        ASSERT_EQ(calls.size(), 2u);
        for (const standin::RecordedCall& call : calls)
        {
            EXPECT_EQ(call.call, "Present");
            EXPECT_EQ(call.object, renderDevice.swapChain);
            // The first argument of Present is the sync interval: 1 waits for a vertical blank, 0
            // presents at once. The second holds the flags.
            EXPECT_EQ(call.first, vsync ? 1u : 0u);
            EXPECT_EQ(call.second, 0u);
        }
        renderDevice.Destroy();
    }
}

TEST_F(RenderDeviceTest, DestroyLeavesFullScreenThenReleasesInOrderOnce)
{
    ASSERT_TRUE(CreateDevice());
    // Built before Destroy, which sets these members to null. The swap chain has to leave full
    // screen before it is released, as DXGI does not allow releasing one that is still full
    // screen. The views go before the buffers they refer to, and the device goes last.
    const std::vector<standin::RecordedCall> expected = {
        {"SetFullscreenState", renderDevice.swapChain, 0, 0},
        {"Release", renderDevice.rasterState, 0, 0},
        {"Release", renderDevice.depthStencilView, 0, 0},
        {"Release", renderDevice.depthDisabledStencilState, 0, 0},
        {"Release", renderDevice.depthStencilState, 0, 0},
        {"Release", renderDevice.depthStencilBuffer, 0, 0},
        {"Release", renderDevice.renderTargetView, 0, 0},
        {"Release", renderDevice.swapChain, 0, 0},
        {"Release", renderDevice.device, 0, 0},
    };
    standin::RecordCalls(true);
    renderDevice.Destroy();
    // The second call must add nothing, so the record stays at the nine expected entries.
    renderDevice.Destroy();
    standin::RecordCalls(false);
    const auto calls = standin::RecordedCalls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].call, expected[i].call) << i;
        EXPECT_EQ(calls[i].object, expected[i].object) << i;
    }
    // The loop above compares only the call and the object, so the null output argument is checked
    // separately.
    EXPECT_EQ(calls[0].second, 0u) << "no target output";
    EXPECT_EQ(renderDevice.device, nullptr);
    EXPECT_EQ(renderDevice.swapChain, nullptr);
    EXPECT_EQ(renderDevice.renderTargetView, nullptr);
    EXPECT_EQ(renderDevice.depthStencilBuffer, nullptr);
    EXPECT_EQ(renderDevice.depthStencilState, nullptr);
    EXPECT_EQ(renderDevice.depthStencilView, nullptr);
    EXPECT_EQ(renderDevice.rasterState, nullptr);
    EXPECT_EQ(renderDevice.depthDisabledStencilState, nullptr);
    EXPECT_EQ(standin::LiveObjectCount(), 0);
}

TEST_F(RenderDeviceTest, DestroyWithoutCreateTouchesNothing)
{
    standin::RecordCalls(true);
    renderDevice.Destroy();
    standin::RecordCalls(false);
    // With a null swap chain even the switch out of full screen must be skipped.
    EXPECT_TRUE(standin::RecordedCalls().empty());
    EXPECT_EQ(renderDevice.device, nullptr);
}

TEST_F(RenderDeviceTest, FullScreenStartsTheSwapChainInFullScreenAndDestroyLeavesIt)
{
    ASSERT_TRUE(CreateDevice(false, true));
    EXPECT_EQ(standin::DescriptionOf(renderDevice.swapChain).Windowed, FALSE);
    // The test window's handle is an SDL window in disguise, which lets SDL report whether it is
    // full screen.
    SDL_Window* sdlWindow = reinterpret_cast<SDL_Window*>(window.handle);
    EXPECT_NE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN, 0u);
    standin::RecordCalls(true);
    renderDevice.Destroy();
    standin::RecordCalls(false);
    const auto calls = standin::RecordedCalls();
    // Guards front() below, which is undefined on an empty vector.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().call, "SetFullscreenState");
    // The first argument is the full-screen flag, so 0 asks for windowed mode.
    EXPECT_EQ(calls.front().first, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN, 0u);
}
