// A steady frame of the scene as the stand-in serves it: the OpenGL calls that do the frame's work
// and nothing else, and no allocation of the stand-in's own.
#include "Scene.h"

#include "RenderDevice.h"
#include "StatusOverlay.h"

#include "counting_allocator.h"
#include "d3d10_test_hooks.h"
#include "gl_calls.h"
#include "overlay_test_support.h"
#include "render_test_support.h"
#include "run_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
constexpr int width = 800;
constexpr int height = 600;

using Calls = GlCalls::Calls;

class SteadyFrameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.Create(width, height, window.handle));
        // Whatever the first frames bind for the first time.
        for (int frame = 0; frame < 3; ++frame)
        {
            Update(frame);
            scene.Draw();
        }
    }
    void TearDown() override
    {
        scene.Destroy();
        EXPECT_EQ(standin::LiveObjectCount(), 0);
    }

    void Update(int frame)
    {
        ASSERT_TRUE(scene.ShowFrameRate(60 + frame));
        ASSERT_TRUE(scene.ShowCpu(frame % 100));
        ASSERT_TRUE(scene.ShowLatency(frame % 50));
    }

    RunTree tree;
    TestWindow window{0, 0, width, height};
    Scene scene;
};

// The colour clear, one clear of depth with the stencil it keeps, the depth test off and on
// around the text, and per line its vertex array and its draw; the constants are as they were.
TEST_F(SteadyFrameTest, ADrawnFrameMakesOnlyTheCallsThatDoItsWork)
{
    GlCalls calls;
    for (int frame = 3; frame < 6; ++frame)
    {
        SCOPED_TRACE(frame);
        scene.Draw();
        EXPECT_EQ(calls.Made(), (Calls{{"BindVertexArray", 3},
                                       {"ClearBufferfi", 1},
                                       {"ClearBufferfv", 1},
                                       {"Disable", 1},
                                       {"DrawElementsBaseVertex", 3},
                                       {"Enable", 1}}))
            << ToString(calls.Made());
        calls.Reset();
    }
}

// The overlay's updates allocate their temporary text; the stand-in's calls of a frame, its
// discarding maps among them, allocate nothing.
TEST_F(SteadyFrameTest, TheStandInAllocatesNothingInAFrame)
{
    StatusOverlay& overlay = *scene.overlay;
    ID3D10Buffer* const buffers[] = {overlay.frameRateLine->vertexBuffer,
                                     overlay.cpuLine->vertexBuffer,
                                     overlay.latencyLine->vertexBuffer};
    for (int frame = 3; frame < 6; ++frame)
    {
        SCOPED_TRACE(frame);
        counting_allocator::RefuseNthOfAny(0);
        for (ID3D10Buffer* buffer : buffers)
        {
            void* mapped = nullptr;
            ASSERT_EQ(buffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
            buffer->Unmap();
        }
        scene.Draw();
        EXPECT_EQ(counting_allocator::CountedOfAny(), 0);
    }
}
} // namespace
