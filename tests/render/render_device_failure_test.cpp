#include "RenderDevice.h"

#include "d3d10_test_hooks.h"
#include "device_test.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>

// The mode list is the only array the render code allocates without throwing; this binary's own
// allocation functions let a test refuse it and see that it is freed.
namespace
{
bool refuseNextArray = false;
std::set<void*> liveArrays;
} // namespace

// Every unaligned array allocation comes from malloc here, so that one delete[] frees them all.
void* operator new[](std::size_t size)
{
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
    {
        throw std::bad_alloc();
    }
    return memory;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (refuseNextArray)
    {
        refuseNextArray = false;
        return nullptr;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory != nullptr)
    {
        liveArrays.insert(memory);
    }
    return memory;
}

void operator delete[](void* memory) noexcept
{
    if (memory != nullptr)
    {
        liveArrays.erase(memory);
    }
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    operator delete[](memory);
}

namespace
{
// The members in the order Create makes them; the device and the swap chain come together.
enum Made
{
    Nothing,
    DeviceAndSwapChain,
    RenderTargetView,
    DepthStencilBuffer,
    DepthStencilState,
    DepthStencilView,
    RasterState,
    Everything,
};

struct FailureCase
{
    const char* call; // nullptr: the mode list's allocation
    int occurrence;
    Made made;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << (c.call != nullptr ? c.call : "mode list allocation") << " #" << c.occurrence;
}

class RenderDeviceFailureTest : public ::testing::TestWithParam<FailureCase>
{
  protected:
    void TearDown() override
    {
        standin::ClearCreationFailure();
        refuseNextArray = false;
    }
    TestWindow window{100, 80, 800, 600};
};

TEST_P(RenderDeviceFailureTest, CreateFailsReleasingItsTemporariesAndKeepingItsMembers)
{
    const FailureCase& c = GetParam();
    if (c.call != nullptr)
    {
        standin::FailCreationCall(c.call, c.occurrence, E_OUTOFMEMORY);
    }
    else
    {
        refuseNextArray = true;
    }
    RenderDevice renderDevice;
    EXPECT_FALSE(CreateRenderDevice(renderDevice, window.handle, 800, 600));
    standin::ClearCreationFailure();

    EXPECT_EQ(standin::LiveObjectCount("IDXGIFactory"), 0);
    EXPECT_EQ(standin::LiveObjectCount("IDXGIAdapter"), 0);
    EXPECT_EQ(standin::LiveObjectCount("IDXGIOutput"), 0);
    EXPECT_TRUE(liveArrays.empty()) << "the mode list is not freed";

    EXPECT_EQ(renderDevice.device != nullptr, c.made >= DeviceAndSwapChain);
    EXPECT_EQ(renderDevice.swapChain != nullptr, c.made >= DeviceAndSwapChain);
    EXPECT_EQ(renderDevice.renderTargetView != nullptr, c.made >= RenderTargetView);
    EXPECT_EQ(renderDevice.depthStencilBuffer != nullptr, c.made >= DepthStencilBuffer);
    EXPECT_EQ(renderDevice.depthStencilState != nullptr, c.made >= DepthStencilState);
    EXPECT_EQ(renderDevice.depthStencilView != nullptr, c.made >= DepthStencilView);
    EXPECT_EQ(renderDevice.rasterState != nullptr, c.made >= RasterState);
    EXPECT_EQ(renderDevice.depthDisabledStencilState, nullptr);

    if (renderDevice.swapChain != nullptr)
    {
        // Only the swap chain and the render-target view still hold the back buffer.
        ID3D10Texture2D* backBuffer = nullptr;
        ASSERT_EQ(renderDevice.swapChain->GetBuffer(0, __uuidof(ID3D10Texture2D),
                                                    reinterpret_cast<void**>(&backBuffer)),
                  S_OK);
        EXPECT_EQ(backBuffer->Release(), renderDevice.renderTargetView != nullptr ? 2u : 1u);
    }

    renderDevice.Destroy();
    EXPECT_EQ(standin::LiveObjectCount(), 0);
    renderDevice.Destroy();
    EXPECT_EQ(renderDevice.device, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EachTestedStep, RenderDeviceFailureTest,
    ::testing::Values(
        FailureCase{"CreateDXGIFactory", 1, Nothing}, FailureCase{"EnumAdapters", 1, Nothing},
        FailureCase{"EnumOutputs", 1, Nothing}, FailureCase{"GetDisplayModeList", 1, Nothing},
        FailureCase{nullptr, 1, Nothing}, FailureCase{"GetDisplayModeList", 2, Nothing},
        FailureCase{"D3D10CreateDeviceAndSwapChain", 1, Nothing},
        FailureCase{"GetBuffer", 1, DeviceAndSwapChain},
        FailureCase{"CreateRenderTargetView", 1, DeviceAndSwapChain},
        FailureCase{"CreateTexture2D", 1, RenderTargetView},
        FailureCase{"CreateDepthStencilState", 1, DepthStencilBuffer},
        FailureCase{"CreateDepthStencilView", 1, DepthStencilState},
        FailureCase{"CreateRasterizerState", 1, DepthStencilView},
        FailureCase{"CreateDepthStencilState", 2, RasterState}));

TEST(RenderDeviceFailure, TheNthCreationCallCountsEveryStepInOrder)
{
    // Factory, adapter, output, two mode lists, device and swap chain, back buffer, view, depth
    // buffer, depth state, depth view, rasterizer state, depth-off state: thirteen calls.
    TestWindow window{100, 80, 800, 600};
    for (int n = 1; n <= 13; ++n)
    {
        SCOPED_TRACE(n);
        standin::FailNthCreationCall(n);
        RenderDevice renderDevice;
        EXPECT_FALSE(CreateRenderDevice(renderDevice, window.handle, 800, 600));
        renderDevice.Destroy();
        EXPECT_EQ(standin::LiveObjectCount(), 0);
    }
    standin::FailNthCreationCall(14);
    RenderDevice renderDevice;
    EXPECT_TRUE(CreateRenderDevice(renderDevice, window.handle, 800, 600));
    standin::ClearCreationFailure();
    renderDevice.Destroy();
    EXPECT_EQ(standin::LiveObjectCount(), 0);
}
} // namespace
