// The device's record of the OpenGL state keeps each capability and buffer target it names in a
// slot of its own, and refuses any other aloud instead of keeping it in another's slot.
#include "d3d10_gl_state.h"
#include "device_test.h"
#include "gl_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using Calls = GlCalls::Calls;

// Gives the tests real OpenGL names to bind through GlState objects of their own. The base set-up
// runs first, because generating names needs a current context.
class GlStateTest : public DeviceTest
{
  protected:
    GlStateTest() : DeviceTest({100, 80, 64, 64}) {}

    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
        gl::GenBuffers(1, &buffer);
        gl::GenTextures(1, &texture);
        gl::GenSamplers(1, &sampler);
    }
    void TearDown() override
    {
        // The tests change OpenGL through their own GlState objects, and deleting a bound name
        // resets its binding. What the device has recorded may then no longer hold, so
        // ForgetBindings runs after the deletions and before the base tears the device down.
        gl::DeleteBuffers(1, &buffer);
        gl::DeleteTextures(1, &texture);
        gl::DeleteSamplers(1, &sampler);
        standin::d3d10::ForgetBindings(device);
        DeviceTest::TearDown();
    }

    // Zero is the name glDelete* ignores. GoogleTest runs TearDown even after a fatal failure in
    // SetUp, so names that were never generated are passed as zero.
    GLuint buffer = 0;
    GLuint texture = 0;
    GLuint sampler = 0;
};

TEST_F(GlStateTest, EachKeptCapabilityAndBufferTargetIsSetOnceInASlotOfItsOwn)
{
    const GLenum capabilities[] = {GL_DEPTH_TEST,  GL_STENCIL_TEST,        GL_CULL_FACE,
                                   GL_DEPTH_CLAMP, GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE};
    const GLenum targets[] = {GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, GL_UNIFORM_BUFFER};
    standin::d3d10::GlState state;
    // Records every capability as off, so that turning each one on below is a real change.
    for (GLenum capability : capabilities)
    {
        state.Enable(capability, false);
    }
    GlCalls calls;
    for (GLenum capability : capabilities)
    {
        SCOPED_TRACE(capability);
        calls.Reset();
        // The first call must reach OpenGL and the repeat must not. If two capabilities shared a
        // slot, enabling the earlier would leave true there, and the later would count no call
        // instead of one.
        state.Enable(capability, true);
        state.Enable(capability, true);
        EXPECT_EQ(calls.Made(), (Calls{{"Enable", 1}})) << ToString(calls.Made());
    }
    for (GLenum target : targets)
    {
        SCOPED_TRACE(target);
        calls.Reset();
        // A target sharing an earlier one's slot would find this same buffer already recorded and
        // make no call.
        state.BindBuffer(target, buffer);
        state.BindBuffer(target, buffer);
        EXPECT_EQ(calls.Made(), (Calls{{"BindBuffer", 1}})) << ToString(calls.Made());
    }
}

TEST_F(GlStateTest, WhatItKeepsNoSlotForIsRefusedAloudAndNotPassedOn)
{
    standin::d3d10::GlState state;
    // Gives these two slots known values that differ from what the kept calls ask for later, so
    // those calls cannot be dropped as repeats.
    state.Enable(GL_POLYGON_OFFSET_LINE, false);
    state.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
    const struct
    {
        const char* name;
        // The lambdas share the one state by reference, so the cases build on each other in table
        // order.
        std::function<void()> refused;
        std::string line;
        // The kept state beside it, which is still set as asked.
        std::function<void()> kept;
        // Shows that the refusal left the neighbouring slot alone. Had unit 16 been recorded in
        // slot 15, binding the same texture to unit 15 would look like a repeat and make no call.
        Calls keptCalls;
    } cases[] = {
        {"a capability",
         [&] { state.Enable(GL_BLEND, true); },
         "stand-in d3d10: glEnable: capability 0x0BE2 is not kept by the device's state cache\n",
         [&] { state.Enable(GL_POLYGON_OFFSET_LINE, true); },
         {{"Enable", 1}}},
        {"a buffer target",
         [&] { state.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer); },
         "stand-in d3d10: glBindBuffer: buffer target 0x8893 is not kept by the device's state "
         "cache\n",
         [&] { state.BindBuffer(GL_COPY_WRITE_BUFFER, buffer); },
         {{"BindBuffer", 1}}},
        {"both stencil faces at once",
         [&]
         { state.StencilFace(GL_FRONT_AND_BACK, GL_ALWAYS, 0, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP); },
         "stand-in d3d10: glStencilFuncSeparate: face 0x0408 is not kept by the device's state "
         "cache\n",
         [&] { state.StencilFace(GL_BACK, GL_ALWAYS, 0, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP); },
         {{"StencilFuncSeparate", 1}, {"StencilOpSeparate", 1}}},
        {"a texture unit past the last",
         [&] { state.BindTexture(standin::d3d10::textureUnits, texture); },
         "stand-in d3d10: glBindTexture: texture unit 16 is past the 16 that the device's state "
         "cache keeps\n",
         [&] { state.BindTexture(standin::d3d10::textureUnits - 1, texture); },
         {{"ActiveTexture", 1}, {"BindTexture", 1}}},
        {"a sampler unit past the last",
         [&] { state.BindSampler(standin::d3d10::textureUnits, sampler); },
         "stand-in d3d10: glBindSampler: texture unit 16 is past the 16 that the device's state "
         "cache keeps\n",
         [&] { state.BindSampler(standin::d3d10::textureUnits - 1, sampler); },
         {{"BindSampler", 1}}},
        {"a uniform-buffer binding past the last",
         [&] { state.BindUniformBuffer(standin::d3d10::uniformBufferBindings, buffer); },
         "stand-in d3d10: glBindBufferBase: uniform-buffer binding 14 is past the 14 that the "
         "device's state cache keeps\n",
         [&] { state.BindUniformBuffer(standin::d3d10::uniformBufferBindings - 1, buffer); },
         {{"BindBufferBase", 1}}},
    };
    GlCalls calls;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        calls.Reset();
        testing::internal::CaptureStderr();
        c.refused();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(calls.Made(), Calls{}) << ToString(calls.Made());
        // There is no reset before this call: the refused one was just seen to make no OpenGL
        // call, so whatever is counted now comes from the kept one.
        c.kept();
        EXPECT_EQ(calls.Made(), c.keptCalls) << ToString(calls.Made());
    }
}
} // namespace
