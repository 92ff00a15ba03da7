// The font's Direct3D half on a real device: the effect, its technique and variables, the input
// layout, the texture, the compile message file and the boxes, what Destroy releases, the passes.
#include "FontRenderer.h"
#include "StatusOverlay.h"

#include "RenderDevice.h"
#include "ViewCamera.h"

#include "d3d10_test_hooks.h"
#include "font_effects.h"
#include "msgbox_test_hooks.h"
#include "overlay_test_support.h"
#include "render_test_support.h"
#include "run_tree.h"
#include "test_files.h"

#include <d3dx10.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Each test starts from a count of live objects and must be back at it when it ends, so a leaked
// object fails the test that made it. The run tree exists before SetUp runs, and a test changes
// its files before it calls Create.
class FontRendererTest : public OverlayTest
{
  protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        // Taken after the base fixture is up, so that whatever it made is part of the baseline and
        // not mistaken for a leak.
        baseline = standin::LiveObjectCount();
    }

    void TearDown() override
    {
        // A test that stopped at a failed assertion may leave a forced failure or the recording
        // switched on, so both are undone first. The count is read after Destroy but before the
        // base fixture goes, because the baseline was taken with that fixture in place.
        standin::ClearCreationFailure();
        standin::RecordCalls(false);
        font.Destroy();
        EXPECT_EQ(standin::LiveObjectCount(), baseline);
        OverlayTest::TearDown();
    }

    bool Create() { return font.Create(device, window.handle, baseView); }

    // The technique and the variables belong to the effect and are not released by themselves.
    // They must still be cleared, since after the effect's release they would point at nothing.
    void ExpectAllNull() const
    {
        EXPECT_EQ(font.effect, nullptr);
        EXPECT_EQ(font.technique, nullptr);
        EXPECT_EQ(font.layout, nullptr);
        EXPECT_EQ(font.worldMatrixVariable, nullptr);
        EXPECT_EQ(font.viewMatrixVariable, nullptr);
        EXPECT_EQ(font.projectionMatrixVariable, nullptr);
        EXPECT_EQ(font.textureVariable, nullptr);
        EXPECT_EQ(font.colorVariable, nullptr);
        EXPECT_EQ(font.texture, nullptr);
        EXPECT_EQ(font.glyphs, nullptr);
    }

    // Destroy releases exactly the objects given, once each and for good, in that order, and
    // leaves the device's own objects alive; a second Destroy changes nothing.
    void ExpectDestroyReleases(const std::vector<const void*>& expected)
    {
        // Drops what Create recorded, so that only releases made by Destroy are looked at.
        standin::ClearRecordedCalls();
        standin::RecordCalls(true);
        font.Destroy();
        standin::RecordCalls(false);
        std::vector<const void*> released;
        for (const standin::RecordedCall& call : standin::RecordedCalls())
        {
            if (call.call == "Release" && call.first == 0)
            {
                released.push_back(call.object);
            }
        }
        // The effect lets go of what it made itself; those are not the font's to count.
        std::vector<const void*> ours;
        // Keeps the expected objects in the order they were released, repeats included. An object
        // released twice therefore appears twice and a forgotten one is absent, and either makes
        // the comparison below fail.
        for (const void* object : released)
        {
            for (const void* wanted : expected)
            {
                if (object == wanted)
                {
                    ours.push_back(object);
                }
            }
        }
        EXPECT_EQ(ours, expected);
        ExpectAllNull();
        EXPECT_EQ(standin::LiveObjectCount(), baseline);
        font.Destroy();
        ExpectAllNull();
        EXPECT_EQ(standin::LiveObjectCount(), baseline);
    }

    RunTree tree;
    int baseline = 0;
    FontRenderer font;
};

TEST_F(FontRendererTest, CreateMakesEveryPartAndDestroyReleasesEachOwnedObjectOnce)
{
    // Without a file in place beforehand, a start that emptied or removed it would look the same
    // as one that left it alone.
    WriteFile(tree.CompileMessageFile(), "messages of an earlier run");
    ASSERT_TRUE(Create());
    EXPECT_EQ(std::memcmp(&font.baseViewMatrix, &baseView, sizeof(Matrix4)), 0);
    EXPECT_NE(font.effect, nullptr);
    EXPECT_NE(font.technique, nullptr);
    EXPECT_NE(font.layout, nullptr);
    EXPECT_NE(font.worldMatrixVariable, nullptr);
    EXPECT_NE(font.viewMatrixVariable, nullptr);
    EXPECT_NE(font.projectionMatrixVariable, nullptr);
    EXPECT_NE(font.textureVariable, nullptr);
    EXPECT_NE(font.colorVariable, nullptr);
    EXPECT_NE(font.texture, nullptr);
    // Stops the test on null, because the next check reads from the table.
    ASSERT_NE(font.glyphs, nullptr);
    // The table starts at the space, so 'F', code 70, is entry 38.
    EXPECT_EQ(font.glyphs['F' - 32].width, 8) << "the shipped glyph file was read";
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    EXPECT_EQ(ReadFile(tree.CompileMessageFile()), "messages of an earlier run")
        << "a successful start leaves the message file alone";

    const std::vector<standin::InputElement> elements = standin::DescriptionOf(font.layout);
    // Stops the test on another count, because the loop below indexes both elements.
    ASSERT_EQ(elements.size(), 2u);
    struct Expected
    {
        const char* semantic;
        DXGI_FORMAT format;
        UINT offset;
    };
    // The position's three floats take bytes 0 to 11, so the appended texture coordinate lands at
    // byte 12. The description keeps the append constant as it was passed, not the 12 it works out
    // to.
    const Expected expected[] = {
        {"POSITION", DXGI_FORMAT_R32G32B32_FLOAT, 0},
        {"TEXCOORD", DXGI_FORMAT_R32G32_FLOAT, D3D10_APPEND_ALIGNED_ELEMENT}};
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(expected[i].semantic);
        EXPECT_EQ(elements[i].semanticName, expected[i].semantic);
        EXPECT_EQ(elements[i].desc.SemanticIndex, 0u);
        EXPECT_EQ(elements[i].desc.Format, expected[i].format);
        EXPECT_EQ(elements[i].desc.InputSlot, 0u);
        EXPECT_EQ(elements[i].desc.AlignedByteOffset, expected[i].offset);
        EXPECT_EQ(elements[i].desc.InputSlotClass, D3D10_INPUT_PER_VERTEX_DATA);
        EXPECT_EQ(elements[i].desc.InstanceDataStepRate, 0u);
    }

    // The reverse of the order in which Create makes them: the effect, then the layout, then the
    // texture.
    ExpectDestroyReleases({font.texture, font.layout, font.effect});
}

// Effect files that fail: which box comes up, and what the message file holds afterwards.
struct EffectCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and free of
    // blanks and punctuation.
    const char* name;
    // Spoils the tree's effect file; it runs before Create compiles it.
    std::function<void(const RunTree&)> prepare;
    const char* box; // nullptr: none
    // When true, the message file must hold exactly the compiler's text; when false, it must not
    // exist at all.
    bool messagesWritten;
    // True for a file that compiles but lacks the technique: Create fails, yet the effect is there
    // for Destroy to release.
    bool effectMade;
};

class EffectFailure : public FontRendererTest, public ::testing::WithParamInterface<EffectCase>
{
};

// Compared letter for letter, including the two blanks after the full stop.
const char* const compileBox = "Error compiling shader.  Check shader-error.txt for message.";
const char* const missingBox = "Could not find file: ../Ombrix/shader006.fx";
const char* const olderMessages =
    "An older run's messages, longer than anything the compiler will write over them.\n"
    "They must be gone once the file has been written again, every line of them.\n"
    "The file is emptied, not overwritten in place, so no tail of this may survive.\n";

// The messages the compiler itself gives for the tree's effect file.
std::string CompilerMessages(ID3D10Device* device)
{
    ID3D10Effect* effect = nullptr;
    ID3D10Blob* messages = nullptr;
    // Compiles the file directly instead of keeping a fixed text, so the expectation follows the
    // compiler in use. The path is relative and needs the run tree's working directory.
    const HRESULT result = D3DX10CreateEffectFromFileW(
        L"../Ombrix/shader006.fx", nullptr, nullptr, "fx_4_0", D3D10_SHADER_ENABLE_STRICTNESS, 0,
        device, nullptr, nullptr, &effect, &messages, nullptr);
    EXPECT_TRUE(FAILED(result));
    EXPECT_EQ(effect, nullptr);
    std::string text;
    if (messages != nullptr)
    {
        // Takes the length the blob reports, so a closing zero byte, if it has one, takes part in
        // the comparison as well.
        text.assign(static_cast<const char*>(messages->GetBufferPointer()),
                    messages->GetBufferSize());
        // The blob belongs to the caller, who has to release it once the text is copied.
        messages->Release();
    }
    return text;
}

TEST_P(EffectFailure, FailsCreateWithItsOwnBoxAndMessageFile)
{
    const EffectCase& c = GetParam();
    // The order matters: the effect file is spoiled first, then compiled for the expected text,
    // and the older messages are planted last, just before Create has to replace them.
    c.prepare(tree);
    std::string expectedMessages;
    if (c.messagesWritten)
    {
        expectedMessages = CompilerMessages(device);
        ASSERT_FALSE(expectedMessages.empty());
        WriteFile(tree.CompileMessageFile(), olderMessages);
    }

    EXPECT_FALSE(Create());

    const std::vector<standin::RecordedMessageBox> boxes = standin::RecordedMessageBoxes();
    if (c.box == nullptr)
    {
        EXPECT_TRUE(boxes.empty());
    }
    else
    {
        // Stops the test on another count, because the lines below read the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, window.handle);
        EXPECT_EQ(boxes[0].caption, "Shader Error");
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    }
    if (c.messagesWritten)
    {
        EXPECT_EQ(ReadFile(tree.CompileMessageFile()), expectedMessages);
    }
    else
    {
        // Nothing was planted in these cases, so a file found here could only have come from
        // Create.
        EXPECT_FALSE(std::filesystem::exists(tree.CompileMessageFile()));
    }

    EXPECT_EQ(font.effect != nullptr, c.effectMade);
    EXPECT_EQ(font.technique, nullptr);
    EXPECT_EQ(font.layout, nullptr);
    EXPECT_EQ(font.texture, nullptr) << "nothing after the effect is attempted";
    EXPECT_EQ(font.glyphs, nullptr);
    // The effect pointer is copied into the list before the call, as Destroy clears the member.
    ExpectDestroyReleases(c.effectMade ? std::vector<const void*>{font.effect}
                                       : std::vector<const void*>{});
}

// Only the syntax error yields compiler messages. A missing technique shows no box, since the file
// itself compiles.
INSTANTIATE_TEST_SUITE_P(
    Effects, EffectFailure,
    ::testing::Values(EffectCase{"MissingFile",
                                 [](const RunTree& t) { std::filesystem::remove(t.EffectFile()); },
                                 missingBox, false, false},
                      EffectCase{"UnreadableFile",
                                 [](const RunTree& t)
                                 {
                                     // A folder in the file's place exists but cannot be read as a
                                     // file, and must bring up the same box as a missing one.
                                     std::filesystem::remove(t.EffectFile());
                                     std::filesystem::create_directory(t.EffectFile());
                                 },
                                 missingBox, false, false},
                      EffectCase{"SyntaxError",
                                 [](const RunTree& t) { t.WriteEffect(font_effects::syntaxError); },
                                 compileBox, true, false},
                      EffectCase{"MissingTechnique",
                                 [](const RunTree& t)
                                 { t.WriteEffect(font_effects::otherTechniqueOnly); },
                                 nullptr, false, true}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return info.param.name; });

// Failures after the effect: no box, and Destroy releases what exists, nothing more.
struct LaterFailure
{
    const char* name;
    std::function<void(const RunTree&)> prepare;
    bool layoutMade;
    // Also decides whether the glyph table is expected, because the table is allocated only after
    // the texture has loaded.
    bool textureMade;
};

class LaterStepFailure : public FontRendererTest, public ::testing::WithParamInterface<LaterFailure>
{
};

TEST_P(LaterStepFailure, FailsCreateSilentlyAndDestroyReleasesWhatWasMade)
{
    const LaterFailure& c = GetParam();
    c.prepare(tree);
    EXPECT_FALSE(Create());
    // Lifts the forced failure as soon as Create has returned, so that it cannot reach a later
    // creation.
    standin::ClearCreationFailure();
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    EXPECT_FALSE(std::filesystem::exists(tree.CompileMessageFile()));

    ASSERT_NE(font.effect, nullptr);
    EXPECT_NE(font.technique, nullptr);
    EXPECT_EQ(font.layout != nullptr, c.layoutMade);
    EXPECT_EQ(font.texture != nullptr, c.textureMade);
    // Filled in the order Destroy releases: texture, layout, effect. A missing glyph file leaves
    // all three, a missing texture the last two, and the two earlier failures the effect alone.
    std::vector<const void*> owned;
    if (c.textureMade)
    {
        owned.push_back(font.texture);
        EXPECT_NE(font.glyphs, nullptr) << "the table stays allocated for Destroy";
    }
    else
    {
        EXPECT_EQ(font.glyphs, nullptr);
    }
    if (c.layoutMade)
    {
        owned.push_back(font.layout);
    }
    owned.push_back(font.effect);
    ExpectDestroyReleases(owned);
}

// The cases follow Create's steps. A technique without passes is found but has no pass signature
// to build the input layout from, so it stops at the same point as a refused layout.
INSTANTIATE_TEST_SUITE_P(
    Steps, LaterStepFailure,
    ::testing::Values(
        LaterFailure{"InputLayout",
                     [](const RunTree&) { standin::FailCreationCall("CreateInputLayout"); }, false,
                     false},
        LaterFailure{"TechniqueWithoutPasses",
                     [](const RunTree& t) { t.WriteEffect(font_effects::noPasses); }, false, false},
        LaterFailure{"Texture",
                     [](const RunTree& t) { std::filesystem::remove(t.DataDir() / "font.dds"); },
                     true, false},
        LaterFailure{"GlyphFile", [](const RunTree& t) { std::filesystem::remove(t.GlyphFile()); },
                     true, true}),
    [](const ::testing::TestParamInfo<LaterFailure>& info) { return info.param.name; });

// The overlay's three lines drawn with a technique of two passes, on black.
TEST_F(FontRendererTest, EveryPassOfTheTechniqueDrawsEachLineInOrder)
{
    // Has to be written before Create, which compiles the file.
    tree.WriteEffect(font_effects::twoPasses);
    StatusOverlay overlay;
    ASSERT_TRUE(overlay.Create(device, window.handle, width, height, baseView));
    ASSERT_TRUE(overlay.SetFrameRate(0)) << "red";

    renderDevice.BeginFrame();
    GiveMatrices(overlay);
    // Reset after the frame has begun, so that only the overlay's own draws are counted.
    standin::ResetDrawCallCount();
    renderDevice.DepthTestOff();
    overlay.Draw(device);
    renderDevice.DepthTestOn();
    // Three lines times two passes.
    EXPECT_EQ(standin::DrawCallCount(), 6);

    // "Fps: 0" starts with F at (20, 20), 8 pixels wide and 16 high.
    const Pixels frame = BackBuffer(renderDevice.swapChain);
    // The quad covers rows 20 to 35, so row 23 lies in its upper half and row 32 in its lower
    // half. Were the passes run the other way round, pass 0 would cover the blue and row 23 would
    // be red.
    EXPECT_EQ(frame.At(24, 23), blue) << "pass 1 drew the upper half after pass 0";
    EXPECT_EQ(frame.At(24, 32), red) << "pass 0 filled the quad";
    EXPECT_EQ(frame.At(24, 43), blue) << "the processor line";
    // The lower half of the second line keeps that line's own colour from pass 0.
    EXPECT_EQ(frame.At(24, 52), green);
    // One column left of the quad's corner, and below that one row above it, so a shift of a
    // single pixel shows.
    EXPECT_EQ(frame.At(19, 23), black) << "left of the text";
    EXPECT_EQ(frame.At(24, 19), black) << "above the text";
    // Takes the overlay's buffers off the device before they are destroyed, since a bound buffer
    // stays referenced.
    UnbindInput(device);
    overlay.Destroy();
}
} // namespace
