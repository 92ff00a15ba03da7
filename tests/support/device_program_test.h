// The device fixture with the test program and its input layout: the fixture of the tests that
// draw through the device.
#pragma once

#include "device_test.h"
#include "render_test_support.h"

#include <memory>

class DeviceProgramTest : public DeviceTest
{
  protected:
    DeviceProgramTest(int width, int height) : DeviceTest({100, 80, width, height}) {}

    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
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
        DeviceTest::TearDown();
    }

    std::unique_ptr<TestProgram> program;
    ID3D10InputLayout* layout = nullptr;
};
