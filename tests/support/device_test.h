// A render device on a shown window of the stand-in, made as the scene makes it: the fixture of
// the tests that work through the device. When the test ends the device goes, and no stand-in
// object may be left.
#pragma once

#include "RenderDevice.h"

#include "render_test_support.h"

#include <gtest/gtest.h>

// The scene's depth range.
constexpr float sceneFar = 1000.0f;
constexpr float sceneNear = 0.1f;

// The device on the window with the scene's depth range, windowed unless asked otherwise.
bool CreateRenderDevice(RenderDevice& renderDevice, HWND window, int width, int height,
                        bool vsync = false, bool fullScreen = false);

// Where the fixture's window shows, and its size.
struct WindowPlace
{
    int x = 100;
    int y = 80;
    int width = 800;
    int height = 600;
};

class DeviceTest : public ::testing::Test
{
  protected:
    explicit DeviceTest(WindowPlace place = {});

    // Makes the device; a test of the making itself overrides this and calls CreateDevice.
    void SetUp() override;
    void TearDown() override;

    bool CreateDevice(bool vsync = false, bool fullScreen = false);

    const int windowX;
    const int windowY;
    const int windowWidth;
    const int windowHeight;
    TestWindow window{windowX, windowY, windowWidth, windowHeight};
    RenderDevice renderDevice;
    ID3D10Device* device = nullptr;
};
