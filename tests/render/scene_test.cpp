// The scene on a real window: its settings, the boxes each failure shows, what Destroy releases,
// the values reaching the overlay, and the frame it draws, with the text always in its place.
#include "Scene.h"

#include "RenderDevice.h"
#include "ViewCamera.h"
#include "FontRenderer.h"
#include "StatusOverlay.h"

#include "counting_allocator.h"
#include "d3d10_test_hooks.h"
#include "font_effects.h"
#include "msgbox_test_hooks.h"
#include "overlay_test_support.h"
#include "render_test_support.h"
#include "run_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr int width = 800;
constexpr int height = 600;

// What distinguishes one expected message box from another. The owner window and the button type
// are the same for them all and are checked in ExpectBoxes.
struct Box
{
    std::string caption;
    std::string text;
};

// Gives each test a file tree, a real window and an empty scene, and checks at the end that
// destroying the scene leaves no Direct3D object and no allocation behind. The scene is declared
// last, so it is destroyed before the window it was created on.
class SceneTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        standin::RecordMessageBoxes(true);
        standin::ClearRecordedMessageBoxes();
        // Taken once the fixture's members exist, so that memory held by the tree and the window
        // does not count as left over by the scene.
        baselineAllocations = counting_allocator::Live();
    }

    void TearDown() override
    {
        // A test that stopped early may have left a failure or a refusal armed; both are switched
        // off before anything else runs.
        standin::ClearCreationFailure();
        counting_allocator::RefuseNth(0);
        // Many tests have destroyed the scene already, so this also relies on a repeated Destroy
        // being harmless.
        scene.Destroy();
        ExpectDestroyed();
        standin::RecordMessageBoxes(false);
    }

    bool Create() { return scene.Create(width, height, window.handle); }

    // Holds for a scene that was destroyed or never created: no owned pointer is set, no Direct3D
    // object lives, and allocations are back at the count taken in SetUp.
    void ExpectDestroyed() const
    {
        EXPECT_EQ(scene.renderDevice, nullptr);
        EXPECT_EQ(scene.camera, nullptr);
        EXPECT_EQ(scene.overlay, nullptr);
        EXPECT_EQ(standin::LiveObjectCount(), 0);
        EXPECT_EQ(counting_allocator::Live(), baselineAllocations);
    }

    void ExpectBoxes(const std::vector<Box>& expected) const
    {
        const std::vector<standin::RecordedMessageBox> boxes = standin::RecordedMessageBoxes();
        // Stops before the loop can index past the end of expected. The assertion leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(boxes.size(), expected.size());
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            EXPECT_EQ(boxes[i].owner, window.handle);
            EXPECT_EQ(boxes[i].caption, expected[i].caption);
            EXPECT_EQ(boxes[i].text, expected[i].text);
            EXPECT_EQ(boxes[i].type, UINT(MB_OK));
        }
    }

    // Needs a created scene, as it reads through the render device without a null check.
    Pixels Frame() const { return BackBuffer(scene.renderDevice->swapChain); }

    // Holds the effect and glyph files that the failure cases remove or overwrite before Create
    // runs.
    RunTree tree;
    TestWindow window{0, 0, width, height};
    int baselineAllocations = 0;
    Scene scene;
};

TEST_F(SceneTest, CreateReadiesTheDeviceTheCameraAndTheOverlayWithTheFixedSettings)
{
    ASSERT_TRUE(Create());
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    ASSERT_NE(scene.renderDevice, nullptr);
    ASSERT_NE(scene.camera, nullptr);
    ASSERT_NE(scene.overlay, nullptr);

    const DXGI_SWAP_CHAIN_DESC swapChain = standin::DescriptionOf(scene.renderDevice->swapChain);
    EXPECT_EQ(swapChain.Windowed, TRUE);
    EXPECT_EQ(swapChain.OutputWindow, window.handle);
    EXPECT_EQ(swapChain.BufferDesc.Width, UINT(width));
    EXPECT_EQ(swapChain.BufferDesc.Height, UINT(height));
    EXPECT_EQ(swapChain.BufferDesc.RefreshRate.Numerator, 0u) << "vertical sync off";
    EXPECT_FALSE(scene.renderDevice->vsyncEnabled);
    Matrix4 ortho;
    // Built with the same function and arguments that the scene is expected to use, so the
    // matrices can be compared byte for byte. Another near or far plane would change the depth
    // scale 1 / 999.9 and the offset.
    D3DXMatrixOrthoLH(&ortho, float(width), float(height), 0.1f, 1000.0f);
    EXPECT_EQ(std::memcmp(&scene.renderDevice->orthoMatrix, &ortho, sizeof(Matrix4)), 0)
        << "near plane 0.1, far plane 1000";

    EXPECT_EQ(scene.camera->positionX, 0.0f);
    EXPECT_EQ(scene.camera->positionY, 0.0f);
    EXPECT_EQ(scene.camera->positionZ, -1.0f);
    // An eye at z = -1 with no rotation looks along +z, so the origin serves as the point looked
    // at. The font must have kept this view from creation time.
    D3DXVECTOR3 eye{0.0f, 0.0f, -1.0f};
    D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
    Matrix4 baseView;
    D3DXMatrixLookAtLH(&baseView, &eye, &at, &up);
    EXPECT_EQ(std::memcmp(&scene.overlay->font->baseViewMatrix, &baseView, sizeof(Matrix4)), 0);
    EXPECT_EQ(scene.overlay->screenWidth, width);
    EXPECT_EQ(scene.overlay->screenHeight, height);

    scene.PlaceCamera();
    // The camera moves back to z = -10 for drawing frames, while the text keeps the view from z =
    // -1 checked above.
    EXPECT_EQ(scene.camera->positionZ, -10.0f);
}

TEST_F(SceneTest, DestroyOnASceneNeverCreatedDoesNothing)
{
    scene.Destroy();
    ExpectDestroyed();
}

// What fails, which boxes come up in which order, and which of the three objects then exist.
struct FailureCase
{
    const char* name;
    // Runs after the fixture is set up and before Create, so it can damage the files or arm a
    // failing call.
    std::function<void(const RunTree&)> prepare;
    std::vector<Box> boxes;
    // These flags say whether the pointer is set after the failed Create, not whether the object
    // is usable. An object whose own initialisation failed stays in place until Destroy.
    bool device;
    bool camera;
    bool overlay;
};

class SceneFailure : public SceneTest, public ::testing::WithParamInterface<FailureCase>
{
};

const Box direct3dBox{"Error", "Could not initialize Direct3D"};
const Box interfaceBox{"Error", "Could not initialize the user interface."};

TEST_P(SceneFailure, ShowsOnlyItsOwnBoxesAndDestroyReleasesWhatExists)
{
    const FailureCase& c = GetParam();
    c.prepare(tree);
    EXPECT_FALSE(Create());
    // Both hooks are disarmed before the checks, so that an unused failure cannot strike later
    // work.
    standin::ClearCreationFailure();
    counting_allocator::RefuseNth(0);
    // Has to match in number and order: a shader problem shows its own box first and the general
    // interface box after it.
    ExpectBoxes(c.boxes);
    EXPECT_EQ(scene.renderDevice != nullptr, c.device);
    EXPECT_EQ(scene.camera != nullptr, c.camera);
    EXPECT_EQ(scene.overlay != nullptr, c.overlay);
    scene.Destroy();
    ExpectDestroyed();
}

// A device failure leaves the device object set but stops before the camera; the remaining cases
// fail inside the overlay, when all three objects exist. Only the missing file and the syntax
// error bring up a shader box as well. The names become test-name suffixes, so each must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Failures, SceneFailure,
    ::testing::Values(
        FailureCase{"Device",
                    [](const RunTree&)
                    { standin::FailCreationCall("D3D10CreateDeviceAndSwapChain"); },
                    {direct3dBox},
                    true,
                    false,
                    false},
        FailureCase{"EffectMissing",
                    [](const RunTree& t) { std::filesystem::remove(t.EffectFile()); },
                    {{"Shader Error", "Could not find file: ../Ombrix/shader006.fx"}, interfaceBox},
                    true,
                    true,
                    true},
        FailureCase{
            "EffectSyntax",
            [](const RunTree& t) { t.WriteEffect(font_effects::syntaxError); },
            {{"Shader Error", "Error compiling shader.  Check shader-error.txt for message."},
             interfaceBox},
            true,
            true,
            true},
        FailureCase{"EffectTechnique",
                    [](const RunTree& t) { t.WriteEffect(font_effects::otherTechniqueOnly); },
                    {interfaceBox},
                    true,
                    true,
                    true},
        FailureCase{"GlyphFile",
                    [](const RunTree& t) { std::filesystem::remove(t.GlyphFile()); },
                    {interfaceBox},
                    true,
                    true,
                    true},
        FailureCase{"FirstLineUpdate",
                    [](const RunTree&) { standin::FailCreationCall("Map"); },
                    {interfaceBox},
                    true,
                    true,
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Every allocation of Create refused in turn: where it was the device's, the camera's or the
// overlay's own, no box comes up and nothing after it exists; Destroy undoes every case.
TEST_F(SceneTest, EveryRefusedAllocationFailsCreateAndDestroyUndoesIt)
{
    // Recognises the refusal of an object the scene allocates itself. Size alone is not enough,
    // since another allocation may have the same size. The object must also be missing, and
    // everything that comes before it must be ready.
    struct Owned
    {
        const char* name;
        size_t size;
        std::function<bool(const Scene&)> missing;
        std::function<bool(const Scene&)> reached; // everything before it is ready
    };
    // The depth-off state is the last thing device creation makes, so once it is set the device is
    // complete. A refusal of the camera's size inside device creation is therefore not mistaken
    // for the camera's own.
    const Owned owned[] = {
        {"renderDevice", sizeof(RenderDevice), [](const Scene& s) { return !s.renderDevice; },
         [](const Scene&) { return true; }},
        {"camera", sizeof(ViewCamera), [](const Scene& s) { return !s.camera; },
         [](const Scene& s)
         { return s.renderDevice && s.renderDevice->depthDisabledStencilState; }},
        {"overlay", sizeof(StatusOverlay), [](const Scene& s) { return !s.overlay; },
         [](const Scene& s) { return s.camera != nullptr; }},
    };
    int ownedRefusals = 0;
    bool succeeded = false;
    // Refuses the first allocation, then the second, and so on until Create gets through
    // untouched. The limit of 2000 only keeps the loop finite if that never happens.
    for (int n = 1; n < 2000 && !succeeded; ++n)
    {
        SCOPED_TRACE(n);
        standin::ClearRecordedMessageBoxes();
        counting_allocator::RefuseNth(n);
        const bool created = Create();
        const size_t refused = counting_allocator::RefusedSize();
        counting_allocator::RefuseNth(0);
        // A size of 0 means Create finished before reaching its nth allocation, so every one has
        // been refused in an earlier round.
        if (refused == 0)
        {
            EXPECT_TRUE(created) << "with every allocation granted, Create succeeds";
            succeeded = true;
        }
        for (size_t k = 0; k < std::size(owned); ++k)
        {
            if (refused == owned[k].size && owned[k].missing(scene) && owned[k].reached(scene))
            {
                SCOPED_TRACE(owned[k].name);
                ++ownedRefusals;
                EXPECT_FALSE(created);
                EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
                // Objects are made in table order. If the device is refused, both the camera and
                // the overlay must be missing; if the camera is refused, only the overlay is left
                // to check.
                for (size_t later = k + 1; later < std::size(owned); ++later)
                {
                    EXPECT_TRUE(owned[later].missing(scene)) << owned[later].name;
                }
            }
        }
        // Each round must start from an empty scene and the baseline allocation count, or the next
        // n would mean a different allocation.
        scene.Destroy();
        ExpectDestroyed();
    }
    EXPECT_TRUE(succeeded);
    // Each of the three objects must have been caught exactly once; otherwise the checks inside
    // the loop might never have run.
    EXPECT_EQ(ownedRefusals, int(std::size(owned)));
}

TEST_F(SceneTest, TheShowOperationsHandTheirValuesUnchangedToTheOverlay)
{
    ASSERT_TRUE(Create());
    const FontRenderer& font = *scene.overlay->font;
    struct Shown
    {
        std::function<bool()> show;
        const TextLine* line;
        const char* text;
        float red;
    };
    const StatusOverlay& overlay = *scene.overlay;
    // The limits are the overlay's work, so values beyond them show that the scene passes numbers
    // on as they are: 12345 ends as 9999, while -3 stays -3. A rate of 29 turns the line's red on
    // after 12345 had left it off.
    const Shown shown[] = {
        {[this] { return scene.ShowFrameRate(12345); }, overlay.frameRateLine, "Fps: 9999", 0.0f},
        {[this] { return scene.ShowFrameRate(29); }, overlay.frameRateLine, "Fps: 29", 1.0f},
        {[this] { return scene.ShowCpu(100); }, overlay.cpuLine, "Cpu: 100%", 0.0f},
        {[this] { return scene.ShowLatency(12345); }, overlay.latencyLine, "Latency: 9999 ms",
         0.0f},
        {[this] { return scene.ShowLatency(-3); }, overlay.latencyLine, "Latency: -3 ms", 0.0f},
    };
    for (const Shown& s : shown)
    {
        SCOPED_TRACE(s.text);
        EXPECT_TRUE(s.show());
        // The text is read back from the glyph vertices, so this checks what would be drawn and
        // not a stored string.
        EXPECT_EQ(TextOf(font, VerticesOf(s.line->vertexBuffer)), s.text);
        EXPECT_EQ(s.line->red, s.red);
    }
    EXPECT_FALSE(scene.ShowCpu(INT_MIN)) << "the overlay's refusal is passed on";
}

// Where a frame has ink: any channel above black.
bool Inked(const Pixels& frame, int x, int y)
{
    const Rgb c = frame.At(x, y);
    return c.r != 0 || c.g != 0 || c.b != 0;
}

// Whether the first line's box, 16 pixels high from (20, 20), has ink.
bool FirstLineInked(const Pixels& frame)
{
    for (int y = 20; y < 36; ++y)
    {
        for (int x = 20; x < 100; ++x)
        {
            if (Inked(frame, x, y))
            {
                return true;
            }
        }
    }
    return false;
}

TEST_F(SceneTest, DrawShowsTheThreeLinesAtTheirPlacesInTheirColours)
{
    ASSERT_TRUE(Create());
    ASSERT_TRUE(scene.ShowFrameRate(45));
    ASSERT_TRUE(scene.ShowCpu(7));
    ASSERT_TRUE(scene.ShowLatency(123));
    scene.PlaceCamera();
    scene.Draw();
    const Pixels frame = Frame();

    struct Line
    {
        const char* name;
        int top;
        bool yellow;
    };
    // The lines are 20 pixels apart. A frame rate of 45 gives yellow, with red and green equal;
    // the other two lines have no red, which leaves green.
    const Line lines[] = {
        {"frame rate", 20, true}, {"processor", 40, false}, {"latency", 60, false}};
    for (const Line& line : lines)
    {
        SCOPED_TRACE(line.name);
        // The bounds start inside out, so a line without any ink fails the checks below: left
        // would still be 800 and right -1.
        int left = width;
        int right = -1;
        int top = height;
        int bottom = -1;
        // The band reaches 4 pixels above the line and 4 below its 16-pixel glyphs, to catch ink
        // that strays. For the line at 40 that is rows 36 to 59, which touches neither neighbour's
        // glyphs.
        for (int y = line.top - 4; y < line.top + 20; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                if (!Inked(frame, x, y))
                {
                    continue;
                }
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                const Rgb c = frame.At(x, y);
                EXPECT_EQ(c.b, 0) << x << "," << y;
                if (line.yellow)
                {
                    // Comparing the two channels instead of a fixed value lets the darker pixels
                    // at glyph edges pass.
                    EXPECT_EQ(c.r, c.g) << x << "," << y << " " << ToString(c);
                }
                else
                {
                    EXPECT_EQ(c.r, 0) << x << "," << y << " " << ToString(c);
                }
            }
        }
        // Glyph quads start at the line's corner and are 16 pixels high.
        EXPECT_GE(left, 20);
        EXPECT_LE(left, 22);
        EXPECT_GE(top, line.top);
        EXPECT_LE(top, line.top + 4);
        EXPECT_LT(bottom, line.top + 16);
        EXPECT_GT(right, left + 40);
        EXPECT_LT(right, 20 + 16 * 10);
    }
    // Nothing else on the frame.
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The area the three lines may use: rows 20 to 75, as the last line starts at 60 and
            // is 16 high, and columns 20 to 179, the same right limit as above.
            if (y >= 20 && y < 76 && x >= 20 && x < 180)
            {
                continue;
            }
            // Stops at the first stray pixel, as a wrongly cleared frame would otherwise report
            // hundreds of thousands of failures.
            ASSERT_FALSE(Inked(frame, x, y)) << x << "," << y;
        }
    }
}

TEST_F(SceneTest, TheTextStaysInPlaceWhateverTheCameraDoes)
{
    ASSERT_TRUE(Create());
    ASSERT_TRUE(scene.ShowFrameRate(60));
    ASSERT_TRUE(scene.ShowCpu(50));
    ASSERT_TRUE(scene.ShowLatency(40));
    // Drawn before PlaceCamera, with the camera still where the text's view was taken; this frame
    // is the reference for all the moves.
    scene.Draw();
    const Pixels atCreation = Frame();

    struct Move
    {
        const char* name;
        std::function<void(ViewCamera&)> move;
    };
    // The first entry changes nothing after PlaceCamera, which alone already moves the camera from
    // z = -1 to z = -10. In the last one the camera faces away, so text drawn with its view would
    // disappear.
    const Move moves[] = {
        {"placed", [](ViewCamera&) {}},
        {"moved", [](ViewCamera& c) { c.SetPosition(123.0f, -45.0f, 67.0f); }},
        {"turned", [](ViewCamera& c) { c.SetRotation(10.0f, 75.0f, 5.0f); }},
        {"turned around", [](ViewCamera& c) { c.SetRotation(0.0f, 180.0f, 0.0f); }},
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.name);
        scene.PlaceCamera();
        m.move(*scene.camera);
        scene.Draw();
        // Without this difference the equal frames below would prove nothing, since both views
        // would be the same.
        EXPECT_NE(std::memcmp(&scene.camera->viewMatrix, &scene.overlay->font->baseViewMatrix,
                              sizeof(Matrix4)),
                  0)
            << "the frame's camera differs from the text's";
        EXPECT_TRUE(Frame().bytes == atCreation.bytes);
    }
    // Blank frames would be equal as well, so the reference must really show text.
    EXPECT_TRUE(FirstLineInked(atCreation));
}

TEST_F(SceneTest, TheTextIsDrawnWithDepthTestingOffAndItIsBackOnWhenTheFramePresents)
{
    ASSERT_TRUE(Create());
    RenderDevice& renderDevice = *scene.renderDevice;
    ID3D10Device* device = renderDevice.DeviceHandle();

    // A depth-enabled state that lets nothing through: text drawn under it would not show.
    D3D10_DEPTH_STENCIL_DESC desc = standin::DescriptionOf(renderDevice.depthStencilState);
    desc.DepthFunc = D3D10_COMPARISON_NEVER;
    ID3D10DepthStencilState* never = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&desc, &never), S_OK);
    // The scene's own state is set aside while the test's takes its place in the member. It has to
    // go back before the scene is destroyed, or Destroy would release the wrong object.
    ID3D10DepthStencilState* const original = renderDevice.depthStencilState;
    renderDevice.depthStencilState = never;
    // Binds the state now held in the member, so drawing starts with the test that rejects every
    // pixel.
    renderDevice.DepthTestOn();

    standin::ClearRecordedCalls();
    standin::RecordCalls(true);
    scene.Draw();
    standin::RecordCalls(false);
    int presents = 0;
    for (const standin::RecordedCall& call : standin::RecordedCalls())
    {
        if (call.call == "Present")
        {
            ++presents;
            EXPECT_EQ(call.first, 0u) << "vertical sync off";
        }
    }
    EXPECT_EQ(presents, 1);
    // The rejecting state is bound again after Draw, so the depth test was switched back on once
    // the text was done.
    EXPECT_EQ(standin::BoundOutput(device).depthStencilState, never);
    EXPECT_TRUE(FirstLineInked(Frame())) << "the text was drawn past the depth test";

    renderDevice.depthStencilState = original;
    // Binds the original again, so the device no longer uses the test's state when its last
    // reference is given up below. Without that release the live-object check in TearDown would
    // fail.
    renderDevice.DepthTestOn();
    never->Release();
}
} // namespace
