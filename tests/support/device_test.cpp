#include "device_test.h"

#include "d3d10_test_hooks.h"

bool CreateRenderDevice(RenderDevice& renderDevice, HWND window, int width, int height, bool vsync,
                        bool fullScreen)
{
    return renderDevice.Create(width, height, vsync, window, fullScreen, sceneFar, sceneNear);
}

DeviceTest::DeviceTest(WindowPlace place)
    : windowX(place.x), windowY(place.y), windowWidth(place.width), windowHeight(place.height)
{
}

void DeviceTest::SetUp()
{
    ASSERT_TRUE(CreateDevice());
}

void DeviceTest::TearDown()
{
    // Must come before the count, which would otherwise include the objects that the device still
    // holds.
    renderDevice.Destroy();
    device = nullptr;
    EXPECT_EQ(standin::LiveObjectCount(), 0);
}

bool DeviceTest::CreateDevice(bool vsync, bool fullScreen)
{
    const bool created = CreateRenderDevice(renderDevice, window.handle, windowWidth, windowHeight,
                                            vsync, fullScreen);
    // Fetched again on every creation, so that tests do not go on using the handle of an earlier
    // device.
    device = renderDevice.DeviceHandle();
    return created;
}
