// A render device on a shown window at (100, 80), with the test program and its input layout:
// the fixture of the tests that draw through the device.
#pragma once

#include "RenderDevice.h"

#include "d3d10_test_hooks.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <memory>

class DeviceProgramTest : public ::testing::Test
{
  protected:
    static constexpr int windowX = 100;
    static constexpr int windowY = 80;

    DeviceProgramTest(int width, int height) : windowWidth(width), windowHeight(height) {}

    void SetUp() override
    {
        ASSERT_TRUE(renderDevice.Create(windowWidth, windowHeight, false, window.handle, false,
                                        1000.0f, 0.1f));
        device = renderDevice.DeviceHandle();
        program = std::make_unique<TestProgram>(device);
        layout = program->CreateLayout();
        ASSERT_NE(layout, nullptr);
    }
    void TearDown() override
    {
        if (layout != nullptr)
        {
            layout->Release();
        }
        program.reset();
        renderDevice.Destroy();
        EXPECT_EQ(standin::LiveObjectCount(), 0);
    }

    const int windowWidth;
    const int windowHeight;
    TestWindow window{windowX, windowY, windowWidth, windowHeight};
    RenderDevice renderDevice;
    ID3D10Device* device = nullptr;
    std::unique_ptr<TestProgram> program;
    ID3D10InputLayout* layout = nullptr;
};
