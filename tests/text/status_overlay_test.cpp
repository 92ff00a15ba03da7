// The three status lines on a real device: their buffers, texts, limits and colours as the device
// holds them, failed updates, failed creation at every step, and what a draw binds.
#include "StatusOverlay.h"
#include "FontRenderer.h"

#include "RenderDevice.h"
#include "ViewCamera.h"

#include "counting_allocator.h"
#include "d3d10_device_access.h"
#include "d3d10_test_hooks.h"
#include "msgbox_test_hooks.h"
#include "overlay_test_support.h"
#include "render_test_support.h"
#include "run_tree.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct Color
{
    float red;
    float green;
    float blue;
    // Exact comparison is enough, as the colours are made of 0 and 1 only.
    bool operator==(const Color&) const = default;
};
constexpr Color green{0.0f, 1.0f, 0.0f};
constexpr Color yellow{1.0f, 1.0f, 0.0f};
constexpr Color red{1.0f, 0.0f, 0.0f};

Color ColorOf(const TextLine* line)
{
    // Reads the colour stored in the line; it is not part of the vertices, so the buffer checks do
    // not cover it.
    return {line->red, line->green, line->blue};
}

std::string ToString(const Color& c)
{
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
           std::to_string(c.blue) + ")";
}

class StatusOverlayTest : public OverlayTest
{
  protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        baselineObjects = standin::LiveObjectCount();
        baselineAllocations = counting_allocator::Live();
    }

    void TearDown() override
    {
        standin::ClearCreationFailure();
        counting_allocator::RefuseNth(0);
        overlay.Destroy();
        ExpectNothingLeft();
        OverlayTest::TearDown();
    }

    bool Create() { return overlay.Create(device, window.handle, width, height, baseView); }

    void ExpectNothingLeft() const
    {
        // Null pointers alone would not prove a release and matching counts would not reveal a
        // dangling pointer, so both are checked.
        EXPECT_EQ(overlay.font, nullptr);
        EXPECT_EQ(overlay.frameRateLine, nullptr);
        EXPECT_EQ(overlay.cpuLine, nullptr);
        EXPECT_EQ(overlay.latencyLine, nullptr);
        EXPECT_EQ(standin::LiveObjectCount(), baselineObjects);
        EXPECT_EQ(counting_allocator::Live(), baselineAllocations);
    }

    // The line's vertex buffer holds `text` laid out at the line's place, and zeros after it.
    void ExpectLineShows(const TextLine* line, const char* text, int y) const
    {
        // The vertices come back from the device, so an update that never reached the buffer is
        // noticed. The decoded text gives a readable failure; the comparison after it also covers
        // positions, texture coordinates and the zeros up to the line's capacity.
        const std::vector<TextVertex> held = VerticesOf(line->vertexBuffer);
        EXPECT_EQ(TextOf(*overlay.font, held), text);
        EXPECT_TRUE(held == ExpectedLine(*overlay.font, text, 20, y, line->vertexCount)) << text;
    }

    RunTree tree;
    int baselineObjects = 0;
    int baselineAllocations = 0;
    Matrix4 baseView;
    StatusOverlay overlay;
};

TEST_F(StatusOverlayTest, CreateBuildsTheThreeLinesWithTheirBuffersAndInitialTexts)
{
    ASSERT_TRUE(Create());
    EXPECT_EQ(overlay.screenWidth, width);
    EXPECT_EQ(overlay.screenHeight, height);
    ASSERT_NE(overlay.font, nullptr);
    EXPECT_NE(overlay.font->effect, nullptr);

    struct Line
    {
        const char* name;
        TextLine* line;
        int capacity;
        const char* text;
        int y;
    };
    // The lines share x = 20 and lie 20 pixels apart, which leaves 4 pixels between texts 16 high.
    const Line lines[] = {{"frame rate", overlay.frameRateLine, 16, "Fps: 0", 20},
                          {"processor load", overlay.cpuLine, 16, "Cpu: 0%", 40},
                          {"latency", overlay.latencyLine, 32, "Latency: 0 ms", 60}};
    for (const Line& l : lines)
    {
        SCOPED_TRACE(l.name);
        ASSERT_NE(l.line, nullptr);
        EXPECT_EQ(l.line->maxLength, l.capacity);
        // Each character has six vertices of its own with nothing shared between its triangles, so
        // there are as many indices as vertices.
        EXPECT_EQ(l.line->vertexCount, l.capacity * 6);
        EXPECT_EQ(l.line->indexCount, l.capacity * 6);
        EXPECT_EQ(ColorOf(l.line), green);

        const D3D10_BUFFER_DESC vertexDesc = standin::DescriptionOf(l.line->vertexBuffer);
        // A vertex is five floats, 20 bytes: 16 characters need 1920 bytes and 32 need 3840.
        EXPECT_EQ(vertexDesc.ByteWidth, UINT(l.capacity * 6 * 20));
        // Each new text is written into the same buffer through Map, which requires dynamic usage
        // and CPU write access.
        EXPECT_EQ(vertexDesc.Usage, D3D10_USAGE_DYNAMIC);
        EXPECT_EQ(vertexDesc.BindFlags, UINT(D3D10_BIND_VERTEX_BUFFER));
        EXPECT_EQ(vertexDesc.CPUAccessFlags, UINT(D3D10_CPU_ACCESS_WRITE));
        EXPECT_EQ(vertexDesc.MiscFlags, 0u);

        const D3D10_BUFFER_DESC indexDesc = standin::DescriptionOf(l.line->indexBuffer);
        // Four bytes for each 32-bit index, so 384 bytes for 16 characters.
        EXPECT_EQ(indexDesc.ByteWidth, UINT(l.capacity * 6 * 4));
        // The indices do not depend on the text, so this buffer needs no CPU access.
        EXPECT_EQ(indexDesc.Usage, D3D10_USAGE_DEFAULT);
        EXPECT_EQ(indexDesc.BindFlags, UINT(D3D10_BIND_INDEX_BUFFER));
        EXPECT_EQ(indexDesc.CPUAccessFlags, 0u);
        EXPECT_EQ(indexDesc.MiscFlags, 0u);

        const std::vector<uint32_t> indices = IndicesOf(l.line->indexBuffer);
        ASSERT_EQ(indices.size(), size_t(l.capacity * 6));
        for (size_t i = 0; i < indices.size(); ++i)
        {
            // Index i names vertex i, so the vertices are drawn in the order in which the layout
            // wrote them.
            ASSERT_EQ(indices[i], i);
        }
        ExpectLineShows(l.line, l.text, l.y);
    }
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
}

// One setter call, what the line then shows and in which colour.
struct SetterCase
{
    const char* setter;
    int value;
    const char* text;
    Color color;
};

class Setters : public StatusOverlayTest, public ::testing::WithParamInterface<SetterCase>
{
};

TEST_P(Setters, ComposeLimitColourAndRewriteTheirLine)
{
    ASSERT_TRUE(Create());
    const SetterCase& c = GetParam();
    const std::string setter = c.setter;
    TextLine* line = nullptr;
    int y = 0;
    bool updated = false;
    // The name selects the setter, the line and its height together. Any name other than the first
    // two is taken as SetLatency.
    if (setter == "SetFrameRate")
    {
        line = overlay.frameRateLine;
        y = 20;
        updated = overlay.SetFrameRate(c.value);
    }
    else if (setter == "SetCpu")
    {
        line = overlay.cpuLine;
        y = 40;
        updated = overlay.SetCpu(c.value);
    }
    else
    {
        line = overlay.latencyLine;
        y = 60;
        updated = overlay.SetLatency(c.value);
    }
    EXPECT_TRUE(updated);
    EXPECT_EQ(ColorOf(line), c.color) << ToString(ColorOf(line));
    ExpectLineShows(line, c.text, y);
}

// The frame rate is green from 60, yellow from 30 to 59 and red below; the other two lines stay
// green. Frame rate and latency are cut to 9999 at the top, while the processor load is not cut
// and negative values pass through. The longest text, "Latency: -2147483648 ms", has 23 characters
// and fits the line's 32.
INSTANTIATE_TEST_SUITE_P(
    Values, Setters,
    ::testing::Values(SetterCase{"SetFrameRate", 60, "Fps: 60", green},
                      SetterCase{"SetFrameRate", 1000, "Fps: 1000", green},
                      SetterCase{"SetFrameRate", 59, "Fps: 59", yellow},
                      SetterCase{"SetFrameRate", 30, "Fps: 30", yellow},
                      SetterCase{"SetFrameRate", 29, "Fps: 29", red},
                      SetterCase{"SetFrameRate", 0, "Fps: 0", red},
                      SetterCase{"SetFrameRate", 12345, "Fps: 9999", green},
                      SetterCase{"SetFrameRate", -7, "Fps: -7", red},
                      SetterCase{"SetCpu", 100, "Cpu: 100%", green},
                      SetterCase{"SetCpu", 0, "Cpu: 0%", green},
                      SetterCase{"SetCpu", 12345, "Cpu: 12345%", green},
                      SetterCase{"SetLatency", 12345, "Latency: 9999 ms", green},
                      SetterCase{"SetLatency", 1000, "Latency: 1000 ms", green},
                      SetterCase{"SetLatency", 999, "Latency: 999 ms", green},
                      SetterCase{"SetLatency", INT_MIN, "Latency: -2147483648 ms", green}),
    [](const ::testing::TestParamInfo<SetterCase>& info)
    {
        // GoogleTest does not allow a minus sign in test names, so it is spelled out. The value is
        // widened before it is negated, because INT_MIN has no positive counterpart in an int.
        std::string name = std::string(info.param.setter) + "_" +
                           (info.param.value < 0 ? "minus" : "") +
                           std::to_string(info.param.value < 0 ? -int64_t(info.param.value)
                                                               : int64_t(info.param.value));
        return name;
    });

TEST_F(StatusOverlayTest, ATextOfTheLinesCapacityIsAcceptedAndOneMoreIsRefused)
{
    ASSERT_TRUE(Create());
    // Sixteen characters without a space use all 96 vertices, leaving no zeros at the end.
    EXPECT_TRUE(overlay.UpdateLine(overlay.frameRateLine, "0123456789ABCDEF", 20, 20, 0, 1, 0));
    ExpectLineShows(overlay.frameRateLine, "0123456789ABCDEF", 20);

    // The new colour is asked for on purpose: it changes although the text is refused, so a false
    // result does not mean that the line is as it was.
    EXPECT_FALSE(overlay.UpdateLine(overlay.frameRateLine, "0123456789ABCDEFG", 20, 20, 1, 1, 0));
    EXPECT_EQ(ColorOf(overlay.frameRateLine), yellow) << "the colour is stored before the test";
    ExpectLineShows(overlay.frameRateLine, "0123456789ABCDEF", 20);

    // The lowest load makes a text of 17 characters, which the processor line refuses.
    EXPECT_TRUE(overlay.SetCpu(42));
    // Five characters of "Cpu: ", eleven of "-2147483648" and the percent sign make 17. The
    // earlier text stays in the buffer.
    EXPECT_FALSE(overlay.SetCpu(INT_MIN));
    ExpectLineShows(overlay.cpuLine, "Cpu: 42%", 40);
}

TEST_F(StatusOverlayTest, TheTextFillsItsQuadsAndEveryVertexAfterThemIsZero)
{
    ASSERT_TRUE(Create());
    ASSERT_TRUE(overlay.SetLatency(0));
    std::vector<TextVertex> held = VerticesOf(overlay.latencyLine->vertexBuffer);
    ASSERT_EQ(held.size(), 192u);
    const TextVertex zero{0, 0, 0, 0, 0};
    for (size_t i = 0; i < held.size(); ++i)
    {
        // "Latency: 0 ms" has 11 drawn characters, hence 66 vertices. The comparison works both
        // ways: a zero vertex before 66 fails, and so does anything else from there on.
        EXPECT_EQ(held[i] == zero, i >= 66) << "vertex " << i;
    }

    ASSERT_TRUE(overlay.SetLatency(1000));
    held = VerticesOf(overlay.latencyLine->vertexBuffer);
    // Vertex 83 is the last of the 14 quads, and the next check needs it to have been in use.
    EXPECT_FALSE(held[83] == zero) << "\"Latency: 1000 ms\" has 14 quads";
    ASSERT_TRUE(overlay.SetLatency(5));
    held = VerticesOf(overlay.latencyLine->vertexBuffer);
    // The shorter text must also clear vertices 66 to 83, or the end of the longer one would stay
    // on the screen.
    for (size_t i = 0; i < held.size(); ++i)
    {
        EXPECT_EQ(held[i] == zero, i >= 66) << "vertex " << i;
    }
    ExpectLineShows(overlay.latencyLine, "Latency: 5 ms", 60);
}

TEST_F(StatusOverlayTest, AFailedUpdateKeepsTheOldVerticesWithTheNewColour)
{
    ASSERT_TRUE(Create());
    ASSERT_TRUE(overlay.SetFrameRate(60));
    // Taken after a successful update, so it holds just what the overlay keeps between updates.
    const int liveBefore = counting_allocator::Live();

    // Mapping fails once the new vertices have been laid out in temporary memory, so this path
    // must free them itself.
    standin::FailCreationCall("Map");
    EXPECT_FALSE(overlay.SetFrameRate(29));
    standin::ClearCreationFailure();
    EXPECT_EQ(ColorOf(overlay.frameRateLine), red);
    ExpectLineShows(overlay.frameRateLine, "Fps: 60", 20);

    EXPECT_EQ(counting_allocator::Live(), liveBefore) << "the temporary vertices are freed";

    // Refuses the very next allocation. The size below identifies it as the array for 96 vertices,
    // 1920 bytes; an allocation made earlier in the update would be caught in its place and show
    // another size.
    counting_allocator::RefuseNth(1);
    EXPECT_FALSE(overlay.SetFrameRate(45));
    EXPECT_EQ(counting_allocator::RefusedSize(), 96 * sizeof(TextVertex));
    // Disarmed before the checks, which allocate vectors of their own.
    counting_allocator::RefuseNth(0);
    EXPECT_EQ(ColorOf(overlay.frameRateLine), yellow);
    ExpectLineShows(overlay.frameRateLine, "Fps: 60", 20);
    EXPECT_EQ(counting_allocator::Live(), liveBefore);
}

TEST_F(StatusOverlayTest, UpdatesHalveTheScreenInIntegers)
{
    ASSERT_TRUE(Create());
    // The size is changed directly because UpdateLine reads it at each call. Odd numbers tell
    // integer halving from a division in floats, which would give -380.5 and 260.5 below.
    overlay.screenWidth = 801;
    overlay.screenHeight = 601;
    ASSERT_TRUE(overlay.UpdateLine(overlay.cpuLine, "Cpu: 7%", 20, 40, 0, 1, 0));
    const std::vector<TextVertex> held = VerticesOf(overlay.cpuLine->vertexBuffer);
    EXPECT_EQ(held[0].x, -380.0f) << "801 / 2 is 400";
    EXPECT_EQ(held[0].y, 260.0f) << "601 / 2 is 300";
    EXPECT_TRUE(held == ExpectedLine(*overlay.font, "Cpu: 7%", 20, 40, 96, 801, 601));
}

TEST_F(StatusOverlayTest, DrawBindsEachLineAndDrawsItWithTheFont)
{
    ASSERT_TRUE(Create());
    GiveMatrices(overlay);
    standin::ResetDrawCallCount();
    overlay.Draw(device);
    EXPECT_EQ(standin::DrawCallCount(), 3) << "one pass, three lines";

    // The last line's binding is what the device holds afterwards.
    const standin::d3d10::InputAssembly bound = standin::d3d10::BoundInputAssembly(device);
    EXPECT_EQ(bound.layout, overlay.font->layout);
    EXPECT_EQ(bound.vertexBuffers[0], overlay.latencyLine->vertexBuffer);
    EXPECT_EQ(bound.strides[0], 20u);
    EXPECT_EQ(bound.offsets[0], 0u);
    EXPECT_EQ(bound.indexBuffer, overlay.latencyLine->indexBuffer);
    EXPECT_EQ(bound.indexFormat, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(bound.indexOffset, 0u);
    EXPECT_EQ(bound.topology, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    UnbindInput(device);
}

TEST_F(StatusOverlayTest, ACreateThatFailsAtTheFontLeavesNoLines)
{
    std::filesystem::remove(tree.EffectFile());
    EXPECT_FALSE(Create());
    // The font object is kept although its own creation failed, so Destroy has to clean up after
    // it; the lines are only made once the font is complete.
    ASSERT_NE(overlay.font, nullptr);
    EXPECT_EQ(overlay.frameRateLine, nullptr);
    EXPECT_EQ(overlay.cpuLine, nullptr);
    EXPECT_EQ(overlay.latencyLine, nullptr);
    ASSERT_EQ(standin::RecordedMessageBoxes().size(), 1u) << "only the font's own box";
    EXPECT_EQ(standin::RecordedMessageBoxes()[0].caption, "Shader Error");
    overlay.Destroy();
    ExpectNothingLeft();
}

// Each creation call of the stand-in, and each allocation, made to fail in turn: Create fails
// without a box of its own, and Destroy gives back every object and every allocation.
TEST_F(StatusOverlayTest, EveryFailingCallOfCreateIsUndoneByDestroy)
{
    struct Failure
    {
        const char* kind;
        // Arms the n-th call of this kind to fail.
        std::function<void(int)> plan;
        // Tells whether the plan took effect. It is null for creation calls, where a failed Create
        // is taken as the sign.
        std::function<bool()> planned;
    };
    // For allocations the counter itself says whether one was refused, so a Create that reports
    // success despite a refused allocation is caught below.
    const Failure failures[] = {
        {"creation call", [](int n) { standin::FailNthCreationCall(n); }, nullptr},
        {"allocation", [](int n) { counting_allocator::RefuseNth(n); },
         [] { return counting_allocator::RefusedSize() != 0; }},
    };
    for (const Failure& failure : failures)
    {
        bool succeeded = false;
        int failedRuns = 0;
        // Each round fails one call later than the one before, until Create runs to its end
        // untouched. The bound stops the loop if that never happens, and the check after it then
        // fails.
        for (int n = 1; n < 400 && !succeeded; ++n)
        {
            SCOPED_TRACE(std::string(failure.kind) + " " + std::to_string(n));
            // The recorded boxes would otherwise add up over the rounds.
            standin::ClearRecordedMessageBoxes();
            failure.plan(n);
            const bool created = Create();
            // Read before the plans are cleared, so that the answer belongs to this run.
            const bool refused = failure.planned ? failure.planned() : !created;
            // Both kinds are disarmed whichever was set, so Destroy and the checks run
            // undisturbed.
            standin::ClearCreationFailure();
            counting_allocator::RefuseNth(0);
            if (!refused)
            {
                EXPECT_TRUE(created);
                succeeded = true;
            }
            else
            {
                ++failedRuns;
                EXPECT_FALSE(created);
                // A box is allowed when the font's effect fails, and the caption tells it from one
                // shown by the overlay.
                for (const standin::RecordedMessageBox& box : standin::RecordedMessageBoxes())
                {
                    EXPECT_EQ(box.caption, "Shader Error") << "the overlay shows no box itself";
                }
            }
            // The same overlay is used in every round, so each Create must start from an empty
            // one.
            overlay.Destroy();
            ExpectNothingLeft();
        }
        EXPECT_TRUE(succeeded) << failure.kind;
        // Guards against an empty pass: had the plans had no effect, the first round would succeed
        // with nothing tested.
        EXPECT_GT(failedRuns, 8) << failure.kind;
    }
}
} // namespace
