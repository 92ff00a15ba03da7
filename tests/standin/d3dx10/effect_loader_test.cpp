// D3DX10CreateEffectFromFileW and the effect it hands out, as the font renderer uses them: files
// that cannot be read, compile messages, techniques, passes, variables, and drawing through the
// effect on the stand-in's device.
#include "loader_test_support.h"

#include "d3d10_device_access.h"
#include "d3d10_test_hooks.h"
#include "d3dx10_effect_compiler.h"
#include "gl_calls.h"
#include "gl_functions.h"

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// Swaps the first occurrence of what in a copy of the text. If what is absent, the test is marked
// as failed but goes on with the text unchanged, so a test source that has drifted from the edits
// made to it is reported here by the string that was not found.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos)
    {
        text.replace(at, what.size(), with);
    }
    return text;
}

// 2 x 2 texels, rows from the top: ink (white) everywhere but the bottom-right texel.
std::vector<uint8_t> InkButBottomRight()
{
    // Four bytes of red, green, blue and alpha per texel, so the last four are the bottom-right
    // one. Its alpha is zero as well as its colour.
    return {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0};
}

// Pass 0 paints red where the texture has ink, pass 1 paints pixColor on the right half only.
const char* const twoPasses = R"(
SamplerState pointSampler
{
    Filter = MIN_MAG_MIP_POINT;
};

float4 Red(PixelIn pixel) : SV_TARGET
{
    return float4(1.0f, 0.0f, 0.0f, 1.0f) * shaderTexture.Sample(pointSampler, pixel.uv).r;
}

float4 RightHalf(PixelIn pixel) : SV_TARGET
{
    clip(pixel.uv.x - 0.5f);
    return pixColor;
}

technique10 Other
{
    pass only
    {
        SetVertexShader(CompileShader(vs_4_0, Place()));
        SetPixelShader(CompileShader(ps_4_0, RightHalf()));
        SetGeometryShader(NULL);
    }
}

technique10 FontTechnique
{
    pass first
    {
        SetVertexShader(CompileShader(vs_4_0, Place()));
        SetPixelShader(CompileShader(ps_4_0, Red()));
        SetGeometryShader(NULL);
    }
    pass second
    {
        SetVertexShader(CompileShader(vs_4_0, Place()));
        SetPixelShader(CompileShader(ps_4_0, RightHalf()));
        SetGeometryShader(NULL);
    }
}
)";

// The tolerance of 2 absorbs the rounding of colours that do not fall on a byte: 0.5 is 127.5 and
// 0.25 is 63.75, which the tests write as 128 and 64.
void ExpectColor(const Rgba& pixel, int r, int g, int b, const std::string& where)
{
    EXPECT_NEAR(pixel.r, r, 2) << where;
    EXPECT_NEAR(pixel.g, g, 2) << where;
    EXPECT_NEAR(pixel.b, b, 2) << where;
}

// No tolerance here: a pixel that was not painted, or was painted without ink, has to be exactly
// zero. Alpha is not looked at.
void ExpectBlack(const Rgba& pixel, const std::string& where)
{
    EXPECT_TRUE(pixel.r == 0 && pixel.g == 0 && pixel.b == 0) << where;
}

// Fixture that owns one effect and one input layout at a time. LoadFontEffect fills the members
// and TearDown releases what is not null, so a test that releases one early has to set it to null
// itself.
class EffectLoaderTest : public LoaderTest
{
  protected:
    // The font effect, its technique and the layout of the overlay's vertices.
    void LoadFontEffect(const std::string& path = FontEffectPath())
    {
        // The ASSERT macros leave this function and not the calling test, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE. The members are overwritten without a release, so a
        // second load in one test has to release the first effect and layout beforehand.
        ASSERT_EQ(CreateEffect(path, &effect), S_OK);
        technique = effect->GetTechniqueByName("FontTechnique");
        ASSERT_NE(technique, nullptr);
        layout = CreateLayout(technique);
        ASSERT_NE(layout, nullptr);
    }

    // The layout and the effect go before the base class cleans up, because the effect holds a
    // reference to the device. Null checks cover tests that never loaded an effect, or released it
    // themselves.
    void TearDown() override
    {
        if (layout != nullptr)
        {
            layout->Release();
        }
        if (effect != nullptr)
        {
            effect->Release();
        }
        LoaderTest::TearDown();
    }

    // Needs a loaded effect. Alpha is fixed at 1, and the result is handed back so that a test can
    // assert on it.
    HRESULT SetColor(float r, float g, float b)
    {
        float color[4] = {r, g, b, 1.0f};
        // The chain needs no null checks: a name or kind that does not fit gives an invalid
        // variable object, whose setter returns E_FAIL.
        return effect->GetVariableByName("pixColor")->AsVector()->SetFloatVector(color);
    }

    // Draws a quad with the effect's texture set to a fresh view of the texels, and lets go of the
    // view again.
    void DrawTextured(int width, int height, const std::vector<uint8_t>& texels,
                      const std::vector<Vertex>& vertices)
    {
        // A failure here leaves DrawTextured before anything is drawn; the calling test carries on
        // and fails again on its pixels.
        ID3D10ShaderResourceView* view = CreateView(width, height, texels);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(effect->GetVariableByName("shaderTexture")->AsShaderResource()->SetResource(view),
                  S_OK);
        // The effect took its own reference in SetResource, so the view lives through the draw
        // below and on until another view replaces it or the effect is released.
        view->Release();
        // One draw call per pass of the technique, which is what the tests with one and two passes
        // count.
        DrawWithEveryPass(technique, layout, vertices);
    }

    TempFolder folder{"ombrix-loader"};
    ID3D10Effect* effect = nullptr;
    // Belongs to the effect and has no release of its own; it must not be used after the effect is
    // gone.
    ID3D10EffectTechnique* technique = nullptr;
    ID3D10InputLayout* layout = nullptr;
};
} // namespace

// Covers three ways a path can be unreadable: no such file, a folder in place of a file, and a
// file in a folder that does not exist. They give the same result code, and no message blob, since
// nothing was compiled.
TEST_F(EffectLoaderTest, AFileThatCannotBeReadFailsWithoutMessages)
{
    const std::string missing[] = {folder.path.string() + "/absent.fx", folder.path.string(),
                                   folder.path.string() + "/no/such/folder/shader006.fx"};
    const int live = standin::LiveObjectCount();
    int marker = 0;
    for (const std::string& path : missing)
    {
        // Both outputs start as non-null pointers, so finding null afterwards proves that the call
        // wrote them. Starting from null would hide a loader that leaves them alone. The address
        // is never dereferenced.
        ID3D10Effect* failed = reinterpret_cast<ID3D10Effect*>(&marker);
        ID3D10Blob* errors = reinterpret_cast<ID3D10Blob*>(&marker);
        EXPECT_EQ(CreateEffect(path, &failed, &errors), D3D10_ERROR_FILE_NOT_FOUND) << path;
        EXPECT_EQ(failed, nullptr) << path;
        EXPECT_EQ(errors, nullptr) << path;
    }
    // Failing must not leave a half-made effect or blob behind.
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

// Breaks the font effect in three ways and compares the blob with what the compiler itself says
// about the same source, so the loader may neither add to the messages nor cut them.
TEST_F(EffectLoaderTest, AFailedCompileHandsBackExactlyTheCompilersMessages)
{
    const struct
    {
        const char* name;
        const char* replace;
        const char* with;
        // Holds an opening bracket, the line number and a comma; the column is left open.
        const char* line; // where the first message points
    } cases[] = {
        {"missing semicolon", "fragment.uv = corner.uv;", "fragment.uv = corner.uv", "(39,"},
        {"unknown entry point", "CompileShader(ps_4_0, GlyphPixelShader())",
         "CompileShader(ps_4_0, MissingPixelShader())", "(57,"},
        {"undeclared variable", "pixColor.rgb * coverage", "pixColour.rgb * coverage", "(49,"},
    };
    const int live = standin::LiveObjectCount();
    for (const auto& broken : cases)
    {
        // Each case starts again from the intact font effect, so the faults do not add up.
        const std::string source =
            Replaced(ReadFile(FontEffectPath()), broken.replace, broken.with);
        const std::string path = folder.Write("shader006.fx", source);
        // The compiler is given the same path as the loader, because the path is part of the
        // message text and the two are compared whole.
        const std::string expected = standin::CompileEffect(source, path).messages;
        // As a compiler prints them: the file as named, line, column, the error.
        const std::string first = path + broken.line;
        // Compares just the start of the messages. For the first case that is the path followed by
        // "(39,".
        ASSERT_EQ(expected.compare(0, first.size(), first), 0) << broken.name << ": " << expected;
        EXPECT_NE(expected.find("): error: "), std::string::npos) << expected;

        ID3D10Blob* errors = nullptr;
        ID3D10Effect* failed = nullptr;
        EXPECT_EQ(CreateEffect(path, &failed, &errors), E_FAIL) << broken.name;
        EXPECT_EQ(failed, nullptr);
        ASSERT_NE(errors, nullptr) << broken.name;
        const auto* bytes = static_cast<const char*>(errors->GetBufferPointer());
        // The blob's size counts the messages without the terminator, so the byte checked next
        // lies one past that size.
        EXPECT_EQ(std::string(bytes, errors->GetBufferSize()), expected) << broken.name;
        // A terminator follows the messages for readers that take them as a string.
        EXPECT_EQ(bytes[errors->GetBufferSize()], '\0');
        // A count of zero shows that the caller held the sole reference to the blob.
        EXPECT_EQ(errors->Release(), 0u);
    }
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

// Tests both sides of the limit: 1048576 bytes load, one byte more is refused, and so is a file
// ten times the limit.
TEST_F(EffectLoaderTest, AFileLargerThanOneMegabyteIsRefusedWithAMessage)
{
    // The font effect, then comment lines up to the size.
    const auto padded = [](std::size_t bytes)
    {
        // The resize fills the file with blanks up to the exact size and the last byte becomes a
        // line end. The loop below overwrites bytes in place, so the size stays as asked.
        std::string text = ReadFile(FontEffectPath());
        text.resize(bytes, ' ');
        text[text.size() - 1] = '\n';
        // Starts two characters after the last closing brace, past the brace and the character
        // that follows it. Each round makes one line of 80 bytes: two slashes, 77 blanks and a
        // line end. A remainder of up to 80 bytes stays blank, which the compiler skips as white
        // space.
        for (std::size_t line = text.find_last_of('}') + 2; line + 80 < bytes; line += 80)
        {
            text.replace(line, 2, "//");
            text[line + 79] = '\n';
        }
        return text;
    };
    const int live = standin::LiveObjectCount();
    const struct
    {
        std::size_t bytes;
        HRESULT result;
    } cases[] = {{1024 * 1024, S_OK}, {1024 * 1024 + 1, E_FAIL}, {10 * 1024 * 1024, E_FAIL}};
    for (const auto& c : cases)
    {
        const std::string path = folder.Write("large.fx", padded(c.bytes));
        ID3D10Blob* errors = nullptr;
        ID3D10Effect* created = nullptr;
        EXPECT_EQ(CreateEffect(path, &created, &errors), c.result) << c.bytes;
        if (c.result == S_OK)
        {
            // The file at the limit must yield a working effect and not merely a success code, so
            // its technique is looked up too.
            ASSERT_NE(created, nullptr) << c.bytes;
            EXPECT_NE(created->GetTechniqueByName("FontTechnique"), nullptr);
            created->Release();
            continue;
        }
        EXPECT_EQ(created, nullptr);
        ASSERT_NE(errors, nullptr) << c.bytes;
        // The whole text is compared, including the position (1,1), which stands in for a line
        // because the size concerns the file as a whole.
        EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer()),
                              errors->GetBufferSize()),
                  path + "(1,1): error: not supported by this effect compiler: a file larger "
                         "than 1048576 bytes\n");
        EXPECT_EQ(errors->Release(), 0u);
    }
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

// Starts from one set of arguments that works and changes a single one per case, so a refusal can
// be put down to that argument.
TEST_F(EffectLoaderTest, ArgumentsBeyondTheSystemsAreRefused)
{
    // Lends its address to the include handler, pool and pump cases. It is not such an object, so
    // the loader has to refuse these pointers without calling through them.
    int marker = 0;
    const D3D10_SHADER_MACRO macros[] = {{"WIDTH", "2"}, {nullptr, nullptr}};
    // A list holding just its terminator defines nothing and has to be accepted like a null list.
    const D3D10_SHADER_MACRO noMacros[] = {{nullptr, nullptr}};
    HRESULT asyncResult = S_OK;
    struct Arguments
    {
        const char* name;
        const char* profile;
        const D3D10_SHADER_MACRO* defines;
        ID3D10Include* include;
        UINT hlslFlags;
        UINT fxFlags;
        ID3D10EffectPool* pool;
        ID3DX10ThreadPump* pump;
        HRESULT* result;
        // States whether the fixture's device is passed or null in its place.
        bool device;
        HRESULT expected;
    };
    const Arguments system{"as the system passes them",
                           "fx_4_0",
                           nullptr,
                           nullptr,
                           D3D10_SHADER_ENABLE_STRICTNESS,
                           0,
                           nullptr,
                           nullptr,
                           nullptr,
                           true,
                           S_OK};
    // Copies the working arguments, applies one change to the copy and records the expected
    // result. The change is a generic parameter because each lambda has a type of its own.
    auto with = [&](const char* name, auto change, HRESULT expected)
    {
        Arguments arguments = system;
        arguments.name = name;
        change(arguments);
        arguments.expected = expected;
        return arguments;
    };
    const Arguments cases[] = {
        system,
        with(
            "no flags", [](Arguments& a) { a.hlslFlags = 0; }, S_OK),
        with(
            "an empty macro list", [&](Arguments& a) { a.defines = noMacros; }, S_OK),
        with(
            "profile fx_4_1", [](Arguments& a) { a.profile = "fx_4_1"; }, E_INVALIDARG),
        with(
            "profile fx_5_0", [](Arguments& a) { a.profile = "fx_5_0"; }, E_INVALIDARG),
        with(
            "profile vs_4_0", [](Arguments& a) { a.profile = "vs_4_0"; }, E_INVALIDARG),
        with(
            "macros", [&](Arguments& a) { a.defines = macros; }, E_INVALIDARG),
        with(
            "an include handler",
            [&](Arguments& a) { a.include = reinterpret_cast<ID3D10Include*>(&marker); },
            E_INVALIDARG),
        with(
            "row-major packing", [](Arguments& a) { a.hlslFlags |= 0x8; }, E_INVALIDARG),
        with(
            "debug shaders", [](Arguments& a) { a.hlslFlags |= 0x1; }, E_INVALIDARG),
        with(
            "effect flags", [](Arguments& a) { a.fxFlags = 1; }, E_INVALIDARG),
        with(
            "an effect pool",
            [&](Arguments& a) { a.pool = reinterpret_cast<ID3D10EffectPool*>(&marker); },
            E_INVALIDARG),
        with(
            "a thread pump",
            [&](Arguments& a) { a.pump = reinterpret_cast<ID3DX10ThreadPump*>(&marker); },
            E_INVALIDARG),
        with(
            "an asynchronous result", [&](Arguments& a) { a.result = &asyncResult; }, E_INVALIDARG),
        with(
            "no device", [](Arguments& a) { a.device = false; }, E_INVALIDARG),
        with(
            "no profile", [](Arguments& a) { a.profile = nullptr; }, E_INVALIDARG),
    };
    const std::wstring path = Wide(FontEffectPath());
    for (const Arguments& arguments : cases)
    {
        ID3D10Effect* created = nullptr;
        ID3D10Blob* errors = nullptr;
        // The capture wraps this one call, so the text read back belongs to the current case. It
        // must be ended before the next round starts another.
        testing::internal::CaptureStderr();
        const HRESULT result = D3DX10CreateEffectFromFileW(
            path.c_str(), arguments.defines, arguments.include, arguments.profile,
            arguments.hlslFlags, arguments.fxFlags, arguments.device ? device : nullptr,
            arguments.pool, arguments.pump, &created, &errors, arguments.result);
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, arguments.expected) << arguments.name;
        EXPECT_EQ(created != nullptr, arguments.expected == S_OK) << arguments.name;
        // A refused argument gives no blob either; the reason goes to stderr, which is checked
        // below.
        EXPECT_EQ(errors, nullptr) << arguments.name;
        // What the stand-in cannot do is said; a call Direct3D itself refuses needs no word.
        const bool unsupported =
            arguments.expected != S_OK && arguments.device && arguments.profile != nullptr;
        // Searching backwards from position 0 finds the prefix at the very start or not at all.
        // The macro case must begin with it, while the cases without a device or profile, and
        // those that succeed, must not.
        EXPECT_EQ(reported.rfind("stand-in d3dx10: D3DX10CreateEffectFromFileW: ", 0) == 0,
                  unsupported)
            << arguments.name << ": " << reported;
        if (created != nullptr)
        {
            created->Release();
        }
    }
    // The other arguments match the accepted "no flags" case, so the refusal comes from the null
    // output pointers.
    EXPECT_EQ(D3DX10CreateEffectFromFileW(path.c_str(), nullptr, nullptr, "fx_4_0", 0, 0, device,
                                          nullptr, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
}

// The effect declares Other before FontTechnique, so a lookup that went by position instead of by
// name would hand back the wrong one.
TEST_F(EffectLoaderTest, TechniquesAndPassesDescribeThemselves)
{
    const std::string path = folder.Write("two-passes.fx", EffectHead() + twoPasses);
    ASSERT_NO_FATAL_FAILURE(LoadFontEffect(path));
    EXPECT_TRUE(effect->IsValid());
    EXPECT_TRUE(technique->IsValid());
    D3D10_TECHNIQUE_DESC desc{};
    ASSERT_EQ(technique->GetDesc(&desc), S_OK);
    EXPECT_STREQ(desc.Name, "FontTechnique");
    EXPECT_EQ(desc.Passes, 2u);
    EXPECT_EQ(desc.Annotations, 0u);
    EXPECT_EQ(technique->GetDesc(nullptr), E_INVALIDARG);

    ID3D10EffectTechnique* other = effect->GetTechniqueByName("Other");
    ASSERT_NE(other, nullptr);
    // The description is reused from the first technique, so its name and pass count must be
    // overwritten for these checks to hold.
    ASSERT_EQ(other->GetDesc(&desc), S_OK);
    EXPECT_STREQ(desc.Name, "Other");
    EXPECT_EQ(desc.Passes, 1u);
    EXPECT_EQ(effect->GetTechniqueByName("FontTechnique"), technique) << "the same handle";

    // Names are matched exactly; the system relies on null for a technique the effect lacks.
    for (const char* name : {"fonttechnique", "FontTechnique ", "Missing", ""})
    {
        EXPECT_EQ(effect->GetTechniqueByName(name), nullptr) << name;
    }
    EXPECT_EQ(effect->GetTechniqueByName(nullptr), nullptr);

    const char* const passNames[] = {"first", "second"};
    for (UINT index = 0; index < 2; ++index)
    {
        ID3D10EffectPass* pass = technique->GetPassByIndex(index);
        ASSERT_NE(pass, nullptr);
        EXPECT_TRUE(pass->IsValid());
        D3D10_PASS_DESC passDesc{};
        ASSERT_EQ(pass->GetDesc(&passDesc), S_OK);
        EXPECT_STREQ(passDesc.Name, passNames[index]);
        std::vector<standin::d3d10::InputSignatureEntry> inputs;
        // The signature is decoded to see that it carries what an input layout is matched against:
        // the semantic names and indices of the vertex shader's inputs.
        ASSERT_TRUE(standin::d3d10::DecodeInputSignature(passDesc.pIAInputSignature,
                                                         passDesc.IAInputSignatureSize, inputs));
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[0].semanticName, "POSITION");
        EXPECT_EQ(inputs[0].semanticIndex, 0u);
        EXPECT_EQ(inputs[1].semanticName, "TEXCOORD");
        EXPECT_EQ(inputs[1].semanticIndex, 0u);
        // Two inputs sharing a location would read the same vertex attribute.
        EXPECT_NE(inputs[0].location, inputs[1].location);
        EXPECT_EQ(pass->GetDesc(nullptr), E_INVALIDARG);
    }

    // Index 2 is the first past the end, and UINT_MAX would come out as -1 if it were treated as
    // signed. Unlike an unknown technique, an unknown pass is a non-null object that reports
    // itself invalid and fails its calls.
    for (UINT index : {2u, 3u, UINT(UINT_MAX)})
    {
        ID3D10EffectPass* pass = technique->GetPassByIndex(index);
        ASSERT_NE(pass, nullptr) << index;
        EXPECT_FALSE(pass->IsValid());
        D3D10_PASS_DESC passDesc{};
        EXPECT_EQ(pass->GetDesc(&passDesc), E_FAIL);
        EXPECT_EQ(pass->Apply(0), E_FAIL);
    }
}

// Sets good values first, then tries setters that must fail, and finally draws to see that the
// good values survived.
TEST_F(EffectLoaderTest, VariablesTheEffectLacksAreInvalidAndHarmless)
{
    ASSERT_NO_FATAL_FAILURE(LoadFontEffect());
    SetMatrices(effect);
    ASSERT_EQ(SetColor(1.0f, 0.5f, 0.25f), S_OK);

    ID3D10EffectVariable* missing = effect->GetVariableByName("missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->IsValid());
    EXPECT_FALSE(effect->GetVariableByName(nullptr)->IsValid());
    EXPECT_FALSE(effect->GetVariableByName("PIXCOLOR")->IsValid());
    EXPECT_EQ(effect->GetVariableByName("pixColor"), effect->GetVariableByName("pixColor"));

    // Serves as a matrix with all 16 values and as a vector with the first four. Those four are
    // opaque green, so a wrongly accepted SetFloatVector would show in the final colour check.
    float values[16] = {0.0f, 1.0f, 0.0f, 1.0f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ID3D10ShaderResourceView* view = CreateView(2, 2, std::vector<uint8_t>(16, 255));
    // Each asks the effect for a kind of variable that the name does not have.
    const struct
    {
        const char* name;
        const char* kind;
    } mismatches[] = {
        {"missing", "matrix"},          {"missing", "vector"},       {"missing", "resource"},
        {"pixColor", "matrix"},         {"pixColor", "resource"},    {"worldMatrix", "vector"},
        {"worldMatrix", "resource"},    {"shaderTexture", "matrix"}, {"shaderTexture", "vector"},
        {"projectionMatrix", "vector"},
    };
    for (const auto& mismatch : mismatches)
    {
        ID3D10EffectVariable* variable = effect->GetVariableByName(mismatch.name);
        const std::string kind = mismatch.kind;
        const std::string what = std::string(mismatch.name) + " as " + kind;
        if (kind == "matrix")
        {
            // Asking for the wrong kind gives a non-null object whose IsValid is false, so chained
            // calls fail with E_FAIL instead of crashing.
            ID3D10EffectMatrixVariable* matrix = variable->AsMatrix();
            ASSERT_NE(matrix, nullptr) << what;
            EXPECT_FALSE(matrix->IsValid()) << what;
            EXPECT_EQ(matrix->SetMatrix(values), E_FAIL) << what;
            EXPECT_EQ(matrix->AsMatrix(), matrix) << what;
        }
        else if (kind == "vector")
        {
            ID3D10EffectVectorVariable* vector = variable->AsVector();
            ASSERT_NE(vector, nullptr) << what;
            EXPECT_FALSE(vector->IsValid()) << what;
            EXPECT_EQ(vector->SetFloatVector(values), E_FAIL) << what;
        }
        else
        {
            ID3D10EffectShaderResourceVariable* resource = variable->AsShaderResource();
            ASSERT_NE(resource, nullptr) << what;
            EXPECT_FALSE(resource->IsValid()) << what;
            EXPECT_EQ(resource->SetResource(view), E_FAIL) << what;
        }
    }
    view->Release();
    // The test gave up its own reference just above, so a view still alive would mean that a
    // failed SetResource had kept one.
    EXPECT_EQ(standin::LiveObjectCount("ID3D10ShaderResourceView"), 0) << "no view was kept";

    // None of it reached the effect: the quad has the colour and place that were set.
    std::vector<Vertex> quad;
    AddPixelQuad(quad, 20, 20, 120, 120);
    DrawTextured(2, 2, InkButBottomRight(), quad);
    const std::vector<uint8_t> frame = Frame();
    // Orange from SetColor, not the green that the failed vector calls carried.
    ExpectColor(At(frame, 40, 40), 255, 128, 64, "top-left texel");
    const Bounds bounds = DrawnBounds(frame, windowWidth, windowHeight);
    EXPECT_EQ(bounds.left, 20);
    EXPECT_EQ(bounds.top, 20);
}

// The numeric globals reach OpenGL in one call when a pass is applied after their bytes changed,
// and not at all when they were set to what they hold.
TEST_F(EffectLoaderTest, APassSendsTheConstantsOnlyWhenTheirBytesChanged)
{
    ASSERT_NO_FATAL_FAILURE(LoadFontEffect());
    SetMatrices(effect);
    ASSERT_EQ(SetColor(1.0f, 0.5f, 0.25f), S_OK);
    ID3D10EffectPass* pass = technique->GetPassByIndex(0);
    // This first pass sends the values set above and is not counted, so the cases start with
    // OpenGL holding the same bytes as the effect.
    ASSERT_EQ(pass->Apply(0), S_OK);
    GlCalls calls;
    const std::map<std::string, int> none;
    const std::map<std::string, int> upload = {{"BufferData", 1}};
    const struct
    {
        const char* name;
        std::function<void()> set;
        // A reference to one of the two maps above, which therefore have to outlive the table.
        const std::map<std::string, int>& made;
    } cases[] = {
        {"nothing set", [] {}, none},
        {"the colour it has", [&] { SetColor(1.0f, 0.5f, 0.25f); }, none},
        {"the matrices they are", [&] { SetMatrices(effect); }, none},
        {"a new colour", [&] { SetColor(0.0f, 1.0f, 0.0f); }, upload},
        {"a change undone before the pass",
         [&]
         {
             // White followed by the green already sent leaves the bytes as they were. A mere flag
             // raised by the setter would cause an upload here; comparing the bytes when the pass
             // is applied does not.
             SetColor(1.0f, 1.0f, 1.0f);
             SetColor(0.0f, 1.0f, 0.0f);
         },
         none},
        {"the first colour again", [&] { SetColor(1.0f, 0.5f, 0.25f); }, upload},
        {"a moved world", [&] { SetMatrices(effect, 10.0f, 5.0f); }, upload},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.set();
        // Clears the count after the setters have run, so what remains comes from Apply alone.
        calls.Reset();
        ASSERT_EQ(pass->Apply(0), S_OK);
        // The whole map is compared, so a second upload or another kind of counted call fails the
        // case as well.
        EXPECT_EQ(calls.Made(), c.made);
    }
}

// Making an effect puts its programs in use through the device, which so keeps knowing what it has
// bound: the next draw with the pass applied before sets that pass's program again and binds
// nothing else anew.
TEST_F(EffectLoaderTest, MakingAnotherEffectLeavesTheDevicesBindingsInPlace)
{
    ASSERT_NO_FATAL_FAILURE(LoadFontEffect());
    SetMatrices(effect);
    ASSERT_EQ(SetColor(1.0f, 0.5f, 0.25f), S_OK);
    ID3D10ShaderResourceView* view = CreateView(2, 2, InkButBottomRight());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(effect->GetVariableByName("shaderTexture")->AsShaderResource()->SetResource(view),
              S_OK);
    view->Release();
    std::vector<Vertex> quad;
    AddPixelQuad(quad, 10, 25, 110, 125);
    // Two triangles that share the quad's diagonal from corner 0 to corner 2.
    BindIndexedTriangles(device, layout, quad, {0, 1, 2, 0, 2, 3});
    ASSERT_EQ(technique->GetPassByIndex(0)->Apply(0), S_OK);
    // This draw establishes the bindings that the second draw is expected to find still in place.
    device->DrawIndexed(6, 0, 0);

    ID3D10Effect* other = nullptr;
    ASSERT_EQ(CreateEffect(FontEffectPath(), &other), S_OK);
    // Created after the second effect, so the calls made while compiling it are not counted, just
    // those of the next draw.
    GlCalls calls;
    device->DrawIndexed(6, 0, 0);
    // No pass is applied in between, so the device itself has to notice that another program is in
    // use. A repeated buffer, texture or sampler binding would add an entry and fail the
    // comparison.
    EXPECT_EQ(calls.Made(), (GlCalls::Calls{{"DrawElementsBaseVertex", 1}, {"UseProgram", 1}}))
        << ToString(calls.Made());
    other->Release();
    // The input was left bound for the second draw, so it is unbound by hand here.
    UnbindInput(device);
}

TEST_F(EffectLoaderTest, TheFontEffectDrawsWhereDirect3DWouldInPixColor)
{
    ASSERT_NO_FATAL_FAILURE(LoadFontEffect());
    // The world moves the quad 10 pixels right and 5 up, onto pixels 20 to 119 both ways.
    SetMatrices(effect, 10.0f, 5.0f);
    ASSERT_EQ(SetColor(1.0f, 0.5f, 0.25f), S_OK);
    std::vector<Vertex> first;
    // The right and bottom edges are exclusive: 110 plus the shift of 10 is 120, so the last
    // column drawn is 119. Vertically, 25 less 5 gives the first row, 20.
    AddPixelQuad(first, 10, 25, 110, 125);
    standin::ResetDrawCallCount();
    DrawTextured(2, 2, InkButBottomRight(), first);
    EXPECT_EQ(standin::DrawCallCount(), 1);

    std::vector<uint8_t> frame = Frame();
    const Bounds bounds = DrawnBounds(frame, windowWidth, windowHeight);
    EXPECT_EQ(bounds.left, 20);
    EXPECT_EQ(bounds.top, 20);
    EXPECT_EQ(bounds.right, 119);
    EXPECT_EQ(bounds.bottom, 119);
    // Texel centres and beyond them, away from the blend between texels.
    ExpectColor(At(frame, 40, 40), 255, 128, 64, "top-left texel");
    // Two texels over 100 pixels have their centres at 45 and 95 on both axes. Coordinates 40 and
    // 100 lie outside that span, where neighbouring texels do not mix.
    ExpectColor(At(frame, 100, 40), 255, 128, 64, "top-right texel");
    ExpectColor(At(frame, 40, 100), 255, 128, 64, "bottom-left texel");
    ExpectBlack(At(frame, 100, 100), "bottom-right texel, without ink");
    ExpectBlack(At(frame, 119, 119), "bottom-right corner");

    // A new colour reaches the next draw and leaves what is drawn as it was.
    ASSERT_EQ(SetColor(0.0f, 1.0f, 0.0f), S_OK);
    std::vector<Vertex> second;
    // The world matrix still applies, so this quad lands on columns 300 to 399 and rows 200 to
    // 299. The last two checks below look one pixel outside it, at column 299 and row 199.
    AddPixelQuad(second, 290, 205, 390, 305);
    DrawTextured(2, 2, InkButBottomRight(), second);
    frame = Frame();
    ExpectColor(At(frame, 40, 40), 255, 128, 64, "first quad");
    ExpectColor(At(frame, 320, 220), 0, 255, 0, "second quad");
    ExpectBlack(At(frame, 380, 280), "second quad, without ink");
    ExpectBlack(At(frame, 299, 225), "left of the second quad");
    ExpectBlack(At(frame, 325, 199), "above the second quad");
}

// Draws one white texel, so pass 0 paints the whole quad red and the result depends on the order
// of the passes.
TEST_F(EffectLoaderTest, ATechniqueWithTwoPassesDrawsTwicePassZeroFirst)
{
    ASSERT_NO_FATAL_FAILURE(
        LoadFontEffect(folder.Write("two-passes.fx", EffectHead() + twoPasses)));
    SetMatrices(effect);
    ASSERT_EQ(SetColor(0.0f, 1.0f, 0.0f), S_OK);
    std::vector<Vertex> quad;
    AddPixelQuad(quad, 100, 100, 300, 200);
    standin::ResetDrawCallCount();
    DrawTextured(1, 1, {255, 255, 255, 255}, quad);
    EXPECT_EQ(standin::DrawCallCount(), 2);

    // Pass 1 drew over pass 0 on the right half.
    const std::vector<uint8_t> frame = Frame();
    ExpectColor(At(frame, 150, 150), 255, 0, 0, "left half: pass 0 only");
    // Column 250 is u = 0.75, where clip keeps the pixel and green covers the red; with the passes
    // swapped it would be red. Column 150 is u = 0.25, where clip gets a negative value and drops
    // the pixel.
    ExpectColor(At(frame, 250, 150), 0, 255, 0, "right half: pass 1 last");
    const Bounds bounds = DrawnBounds(frame, windowWidth, windowHeight);
    EXPECT_EQ(bounds.left, 100);
    EXPECT_EQ(bounds.right, 299);
}

TEST_F(EffectLoaderTest, SamplerStatesFilterAndAddressAsDeclared)
{
    // A texture of two texels, white then opaque black, stretched over 400 pixels with u from 0
    // to 2: each texel covers 100 pixels, and past u = 1 the address mode decides.
    const std::vector<uint8_t> texels = {255, 255, 255, 255, 0, 0, 0, 255};
    const int left = 100;
    // One unit of u spans 200 pixels, so u = 0.25 is column 150 and u = 1.75 is column 450.
    auto column = [&](float u) { return left + int(u * 200.0f); };
    struct Sample
    {
        float u;
        int value; // red, green and blue
        int alpha;
    };
    // Under Mirror, u = 1.25 reads as 0.75, which is black, and 1.75 as 0.25, which is white: the
    // reverse of Wrap. At u = 0.5 linear filtering gives half of 255, about 127, while point
    // filtering has just reached the black texel. The texture is magnified, so in the last two
    // cases the magnification filter decides and the minification filter has no effect.
    const struct
    {
        const char* filter;
        const char* address;
        std::vector<Sample> samples;
    } cases[] = {
        {"MIN_MAG_MIP_POINT",
         "Wrap",
         {{0.25f, 255, 255}, {0.75f, 0, 255}, {1.25f, 255, 255}, {1.75f, 0, 255}}},
        {"MIN_MAG_MIP_POINT",
         "Clamp",
         {{0.25f, 255, 255}, {0.75f, 0, 255}, {1.25f, 0, 255}, {1.75f, 0, 255}}},
        {"MIN_MAG_MIP_POINT",
         "Mirror",
         {{0.25f, 255, 255}, {0.75f, 0, 255}, {1.25f, 0, 255}, {1.75f, 255, 255}}},
        // Direct3D's default border colour is transparent black.
        {"MIN_MAG_MIP_POINT", "Border", {{0.25f, 255, 255}, {1.25f, 0, 0}, {1.75f, 0, 0}}},
        // Halfway between the texel centres, linear magnification blends the two.
        {"MIN_MAG_MIP_LINEAR", "Clamp", {{0.25f, 255, 255}, {0.5f, 127, 255}, {1.5f, 0, 255}}},
        {"MIN_POINT_MAG_LINEAR_MIP_POINT", "Clamp", {{0.5f, 127, 255}}},
        {"MIN_LINEAR_MAG_MIP_POINT", "Clamp", {{0.5f, 0, 255}}},
    };
    for (const auto& state : cases)
    {
        const std::string where = std::string(state.filter) + ", " + state.address;
        ASSERT_NO_FATAL_FAILURE(LoadFontEffect(
            folder.Write("sampler.fx", SamplingEffect(state.filter, state.address))));
        // Matrices are held by the effect, so each newly loaded one needs them again.
        SetMatrices(effect);
        // Wipes the quad of the case before, which covers the same pixels and could otherwise pass
        // for this one.
        Clear();
        std::vector<Vertex> quad;
        AddPixelQuad(quad, float(left), 100, float(left + 400), 150, 0.0f, 2.0f);
        DrawTextured(2, 1, texels, quad);
        const std::vector<uint8_t> frame = Frame();
        for (const Sample& sample : state.samples)
        {
            // Row 125 is halfway down the quad, well away from its top and bottom edges.
            const Rgba pixel = At(frame, column(sample.u), 125);
            const std::string at = where + " at u = " + std::to_string(sample.u);
            EXPECT_NEAR(pixel.r, sample.value, 3) << at;
            EXPECT_NEAR(pixel.g, sample.value, 3) << at;
            // Alpha tells the border colour from a black texel: both have zero colour, but the
            // texel is opaque.
            EXPECT_NEAR(pixel.a, sample.alpha, 3) << at;
        }
        // The next round loads a new effect over these members, so both are released first.
        // Setting them to null keeps TearDown from releasing them a second time after the last
        // round.
        layout->Release();
        layout = nullptr;
        effect->Release();
        effect = nullptr;
    }
}

TEST_F(EffectLoaderTest, ReleasingTheEffectReleasesItsProgramsAndTheViewItHolds)
{
    // Taken before the effect is loaded, so the count at the end covers the effect, its layout and
    // its views together.
    const int live = standin::LiveObjectCount();
    ASSERT_NO_FATAL_FAILURE(LoadFontEffect());
    SetMatrices(effect);
    ID3D10EffectShaderResourceVariable* texture =
        effect->GetVariableByName("shaderTexture")->AsShaderResource();

    // A view that the effect holds outlives the system's reference, until it is replaced.
    ID3D10ShaderResourceView* replaced = CreateView(1, 1, {255, 255, 255, 255});
    ASSERT_EQ(texture->SetResource(replaced), S_OK);
    replaced->Release();
    EXPECT_EQ(standin::LiveObjectCount("ID3D10ShaderResourceView"), 1);
    ID3D10ShaderResourceView* view = CreateView(1, 1, {255, 255, 255, 255});
    ASSERT_EQ(texture->SetResource(view), S_OK);
    // Still one view: the effect let go of the first, whose last reference it held, when it took
    // the second.
    EXPECT_EQ(standin::LiveObjectCount("ID3D10ShaderResourceView"), 1) << "the first is gone";
    view->Release();

    std::vector<Vertex> quad;
    AddPixelQuad(quad, 20, 20, 40, 40);
    // Draws with a view that the effect alone keeps alive, and leaves the effect's program and
    // sampler bound for the queries below.
    DrawWithEveryPass(technique, layout, quad);
    GLint program = 0;
    gl::GetIntegerv(GL_CURRENT_PROGRAM, &program);
    // The sampler binding is a property of the active texture unit, so unit 0 has to be selected
    // before asking for it.
    gl::ActiveTexture(GL_TEXTURE0);
    GLint sampler = 0;
    gl::GetIntegerv(GL_SAMPLER_BINDING, &sampler);
    // Proves that both names are live now; without this, finding them gone later would mean
    // nothing.
    ASSERT_TRUE(gl::IsProgram(GLuint(program)));
    ASSERT_TRUE(gl::IsSampler(GLuint(sampler)));
    EXPECT_EQ(standin::LiveObjectCount("ID3D10Effect"), 1);

    layout->Release();
    layout = nullptr;
    EXPECT_EQ(effect->Release(), 0u);
    effect = nullptr;
    // OpenGL keeps a deleted program for as long as it is in use, so this also shows that
    // releasing the effect took the program out of use.
    EXPECT_FALSE(gl::IsProgram(GLuint(program)));
    EXPECT_FALSE(gl::IsSampler(GLuint(sampler)));
    EXPECT_EQ(standin::LiveObjectCount("ID3D10ShaderResourceView"), 0);
    EXPECT_EQ(standin::LiveObjectCount("ID3D10Texture2D"), 1) << "the back buffer alone";
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

// Gives up the fixture's other objects first, so that the effect's reference is the last one to
// the device.
TEST_F(EffectLoaderTest, AnEffectKeepsItsDeviceUntilItIsReleased)
{
    ASSERT_NO_FATAL_FAILURE(LoadFontEffect());
    layout->Release();
    layout = nullptr;
    // The render target and swap chain are released too, since the count expected from the device
    // leaves room for no reference but the effect's.
    target->Release();
    target = nullptr;
    swapChain->Release();
    swapChain = nullptr;
    EXPECT_EQ(device->Release(), 1u) << "the effect's reference";
    device = nullptr;
    EXPECT_EQ(standin::LiveObjectCount("ID3D10Device"), 1);
    // Releasing the effect gives up the last reference to the device, so both go and the total
    // below falls to zero.
    EXPECT_EQ(effect->Release(), 0u);
    effect = nullptr;
    EXPECT_EQ(standin::LiveObjectCount(), 0);
}
