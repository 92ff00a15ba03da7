// D3DX10CreateShaderResourceViewFromFileW on DDS files: the view's texels seen through an effect
// on the stand-in's device, every level of the file, sRGB files, and the files it refuses.
#include "loader_test_support.h"

#include "d3d10_test_hooks.h"
#include "dds_files.h"

#include <string>
#include <vector>

namespace
{
// The range constructor keeps zero bytes, which a C string would end at.
std::string Bytes(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A file of the DX10 extension: one format, the levels' texels one after the other.
std::string Dx10File(uint32_t width, uint32_t height, uint32_t dxgiFormat,
                     const std::vector<std::vector<uint8_t>>& levels)
{
    // The header states as many levels as the vector holds. They have to come largest first, each
    // half the size of the one before; neither their order nor their sizes are checked here.
    std::vector<uint8_t> file =
        ddsfiles::Dx10Header(width, height, uint32_t(levels.size()), dxgiFormat);
    for (const std::vector<uint8_t>& level : levels)
    {
        file = ddsfiles::Concat(file, level);
    }
    return Bytes(file);
}

// Repeats one texel: Filled(4, ...) gives 16 bytes, a whole level of 2 by 2.
std::vector<uint8_t> Filled(int texels, std::vector<uint8_t> rgba)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < texels; ++i)
    {
        bytes.insert(bytes.end(), rgba.begin(), rgba.end());
    }
    return bytes;
}

// Adds an effect that writes each sampled texel to the target as it is, so that a pixel of the
// frame tells what the loader put into the texture.
class TextureLoaderTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        // Point sampling and clamping keep neighbouring texels out of a pixel, which lets the
        // tests compare exact values.
        const std::string path =
            folder.Write("sampled.fx", SamplingEffect("MIN_MAG_MIP_POINT", "Clamp"));
        ASSERT_EQ(CreateEffect(path, &effect), S_OK);
        technique = effect->GetTechniqueByName("FontTechnique");
        layout = CreateLayout(technique);
        SetMatrices(effect);
        // Taken last, so that it covers the fixture's own objects. A load that fails has to bring
        // the count back to this number.
        live = standin::LiveObjectCount();
    }

    void TearDown() override
    {
        // The base class expects no live object at its end, so these go first. The technique
        // belongs to the effect and is not released.
        layout->Release();
        effect->Release();
        LoaderTest::TearDown();
    }

    HRESULT Load(const std::string& path, ID3D10ShaderResourceView** view)
    {
        return D3DX10CreateShaderResourceViewFromFileW(device, Wide(path).c_str(), nullptr, nullptr,
                                                       view, nullptr);
    }

    // Draws the quads textured with the view, which the effect lets go of afterwards.
    void Draw(ID3D10ShaderResourceView* view, const std::vector<Vertex>& quads)
    {
        ID3D10EffectShaderResourceVariable* texture =
            effect->GetVariableByName("shaderTexture")->AsShaderResource();
        // The pass takes the variable's value when it is applied, so the view has to be set before
        // the draw. Setting null afterwards gives back the effect's hold on it, and the caller's
        // Release can then end the view.
        ASSERT_EQ(texture->SetResource(view), S_OK);
        DrawWithEveryPass(technique, layout, quads);
        texture->SetResource(nullptr);
    }

    // The refusal of a file, with the reason on standard error.
    void ExpectRefused(const std::string& path, HRESULT expected, const std::string& name)
    {
        // Starts as a pointer that is not null and is only compared, so the check below shows that
        // the loader itself wrote null.
        ID3D10ShaderResourceView* view = reinterpret_cast<ID3D10ShaderResourceView*>(&live);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Load(path, &view), expected) << name;
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(view, nullptr) << name;
        const std::string prefix =
            "stand-in d3dx10: D3DX10CreateShaderResourceViewFromFileW: " + path + ": ";
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the report begins with the prefix.
        EXPECT_EQ(reported.rfind(prefix, 0), 0u) << name << ": " << reported;
        // More than one character has to follow the prefix, so a line break alone is no reason.
        EXPECT_GT(reported.size(), prefix.size() + 1) << name << ": a reason";
        EXPECT_EQ(standin::LiveObjectCount(), live) << name;
    }

    TempFolder folder{"ombrix-loader"};
    ID3D10Effect* effect = nullptr;
    ID3D10EffectTechnique* technique = nullptr;
    ID3D10InputLayout* layout = nullptr;
    int live = 0;
};
} // namespace

TEST_F(TextureLoaderTest, TheFontTextureLoadsWithTheTexelsOfTheFile)
{
    // Read here as its header says it is laid out: 32-bit texels in B, G, R, A order.
    const std::string file = ReadFile(FontTexturePath());
    // Unsigned bytes, because a plain char may be signed and would then not compare equal to the
    // frame's values from 128 up.
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    // GetU32 does not check its range, so the file has to be longer than its header before the
    // fields are read.
    ASSERT_GT(bytes.size(), size_t(ddsfiles::legacyDataOffset));
    const uint32_t width = ddsfiles::GetU32(bytes, ddsfiles::widthOffset);
    const uint32_t height = ddsfiles::GetU32(bytes, ddsfiles::heightOffset);
    ASSERT_EQ(width, 908u);
    ASSERT_EQ(height, 16u);
    ASSERT_EQ(ddsfiles::GetU32(bytes, ddsfiles::bitCountOffset), 32u);
    ASSERT_EQ(ddsfiles::GetU32(bytes, ddsfiles::redMaskOffset), 0x00FF0000u);
    ASSERT_EQ(ddsfiles::GetU32(bytes, ddsfiles::alphaMaskOffset), 0xFF000000u);
    // One level with no padding: 908 * 16 * 4 is 58112 bytes of texels after the header.
    ASSERT_EQ(bytes.size(), ddsfiles::legacyDataOffset + size_t(width) * height * 4);

    ID3D10ShaderResourceView* view = nullptr;
    ASSERT_EQ(Load(FontTexturePath(), &view), S_OK);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(standin::LiveObjectCount("ID3D10ShaderResourceView"), 1);

    // One texel a pixel, the left half of the texture in rows 0 to 15, the right half in rows 100
    // to 115: a texture of any other size would not meet the pixels.
    const int half = int(width) / 2;
    std::vector<Vertex> quads;
    // The 908 texels of a row do not fit the window's 800 pixels, so the texture is drawn as two
    // strips of 454.
    AddPixelQuad(quads, 0, 0, float(half), float(height), 0.0f, 0.5f);
    AddPixelQuad(quads, 0, 100, float(half), 100.0f + float(height), 0.5f, 1.0f);
    Draw(view, quads);
    view->Release();
    const std::vector<uint8_t> frame = Frame();
    int inked = 0;
    int wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* texel = &bytes[ddsfiles::legacyDataOffset + (size_t(y) * width + x) * 4];
            // Finds the pixel a texel was drawn on: texel (500, 3) is in the right half and lands
            // on pixel (46, 103).
            const int row = int(y) + (int(x) < half ? 0 : 100);
            const Rgba pixel = At(frame, int(x) % half, row);
            // The file stores blue first and the frame red first, so indices 0 and 2 change
            // places. A texel adds at most 1, however many of its channels differ.
            wrong += pixel.r != texel[2] || pixel.g != texel[1] || pixel.b != texel[0] ||
                     pixel.a != texel[3];
            // Counted because a blank texture on a black frame would also give no wrong texel.
            inked += texel[2] != 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 500) << "the glyphs have ink";
}

TEST_F(TextureLoaderTest, SrgbFilesAreSampledAsSrgb)
{
    const struct
    {
        const char* name;
        uint32_t format;
        int drawn; // of the stored 128
    } cases[] = {
        {"R8G8B8A8_UNORM", 28, 128},
        // sRGB 128 is linear 0.216.
        {"R8G8B8A8_UNORM_SRGB", 29, 55},
    };
    for (const auto& format : cases)
    {
        // All four texels are alike, so only the conversion of the value can change the result,
        // not the place that is sampled.
        const std::string path = folder.Write(
            "texel.dds", Dx10File(2, 2, format.format, {Filled(4, {128, 128, 128, 255})}));
        ID3D10ShaderResourceView* view = nullptr;
        ASSERT_EQ(Load(path, &view), S_OK) << format.name;
        std::vector<Vertex> quad;
        // Covers pixels 10 to 19 each way, so (15, 15) is well inside. The second case draws over
        // the first one's quad.
        AddPixelQuad(quad, 10, 10, 20, 20);
        Draw(view, quad);
        view->Release();
        const Rgba pixel = At(Frame(), 15, 15);
        // Linear 0.216 times 255 is 55. One step either way is left for rounding.
        EXPECT_NEAR(pixel.r, format.drawn, 1) << format.name;
        EXPECT_NEAR(pixel.b, format.drawn, 1) << format.name;
    }
}

TEST_F(TextureLoaderTest, EveryLevelOfTheFileIsLoaded)
{
    // Levels of 4 by 4, 2 by 2 and 1 by 1 have 16, 4 and 1 texels. Each has a colour of its own,
    // so the colour drawn names the level that was read.
    const std::string path = folder.Write(
        "levels.dds", Dx10File(4, 4, 28,
                               {Filled(16, {255, 0, 0, 255}), Filled(4, {0, 255, 0, 255}),
                                Filled(1, {0, 0, 255, 255})}));
    ID3D10ShaderResourceView* view = nullptr;
    ASSERT_EQ(Load(path, &view), S_OK);
    // The whole texture on 4, 2 and 1 pixels reads levels 0, 1 and 2.
    const struct
    {
        int size;
        Rgba expected;
    } cases[] = {{4, {255, 0, 0, 255}}, {2, {0, 255, 0, 255}}, {1, {0, 0, 255, 255}}};
    for (const auto& level : cases)
    {
        // The quads share their top left corner, so without clearing, a quad that drew nothing
        // would leave the previous level's colour to be read.
        Clear();
        std::vector<Vertex> quad;
        // The size picks the level: 4 texels over 2 pixels are 2 texels a pixel, which is level 1,
        // and over 1 pixel they are 4, which is level 2.
        AddPixelQuad(quad, 40, 40, 40.0f + float(level.size), 40.0f + float(level.size));
        Draw(view, quad);
        const Rgba pixel = At(Frame(), 40, 40);
        EXPECT_EQ(pixel.r, level.expected.r) << level.size << " pixels";
        EXPECT_EQ(pixel.g, level.expected.g) << level.size << " pixels";
        EXPECT_EQ(pixel.b, level.expected.b) << level.size << " pixels";
    }
    view->Release();
}

TEST_F(TextureLoaderTest, FilesThatAreNotWholeTexturesAreRefused)
{
    // The cases up to the volume are cut or changed from a file that loads, so the one change is
    // what gets them refused.
    const std::string font = ReadFile(FontTexturePath());
    std::string badMagic = font;
    badMagic[0] = 'X';
    std::string noWidth = font;
    noWidth.replace(ddsfiles::widthOffset, 4, std::string(4, '\0'));
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"magic only", font.substr(0, 4)},
        {"truncated header", font.substr(0, 100)},
        {"header only", font.substr(0, ddsfiles::legacyDataOffset)},
        {"one byte short", font.substr(0, font.size() - 1)},
        {"bad magic", badMagic},
        {"no width", noWidth},
        {"a volume", Bytes(
                         []
                         {
                             // A complete 2 by 2 texture with its 16 bytes of texels; only the
                             // dimension differs from the 3 that Dx10Header writes.
                             std::vector<uint8_t> file = ddsfiles::Dx10Header(2, 2, 1, 28);
                             ddsfiles::PutU32(file, ddsfiles::dimensionOffset, 4);
                             return ddsfiles::Concat(file, std::vector<uint8_t>(16, 0));
                         }())},
    };
    for (const auto& file : cases)
    {
        // Each case overwrites the same file, so the name given last is what tells them apart in a
        // failure.
        ExpectRefused(folder.Write("font.dds", file.bytes), D3DX10_ERR_INVALID_DATA, file.name);
    }
}

TEST_F(TextureLoaderTest, AFileThatCannotBeOpenedIsNotFound)
{
    ExpectRefused(folder.path.string() + "/absent.dds", D3D10_ERROR_FILE_NOT_FOUND, "missing");
    // The folder exists, but it cannot be read as a file and has to give the same error as a
    // missing one.
    ExpectRefused(folder.path.string(), D3D10_ERROR_FILE_NOT_FOUND, "a folder");
}

// A wide name holding a unit past Unicode converts to no path at all.
TEST_F(TextureLoaderTest, ANameThatIsNoTextIsNotFound)
{
    std::wstring name = Wide(folder.path.string() + "/");
    // One past the last code point, 0x10FFFF. It takes a wchar_t of 32 bits to hold it.
    name += wchar_t(0x110000);
    name += Wide(".dds");
    ID3D10ShaderResourceView* view = reinterpret_cast<ID3D10ShaderResourceView*>(&live);
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DX10CreateShaderResourceViewFromFileW(device, name.c_str(), nullptr, nullptr, &view,
                                                      nullptr),
              D3D10_ERROR_FILE_NOT_FOUND);
    const std::string reported = testing::internal::GetCapturedStderr();
    // The report shows the bad unit as U+FFFD, whose UTF-8 bytes are EF BF BD, and keeps the rest
    // of the path readable.
    EXPECT_EQ(reported.rfind("stand-in d3dx10: D3DX10CreateShaderResourceViewFromFileW: " +
                                 folder.path.string() + "/\xEF\xBF\xBD.dds: ",
                             0),
              0u)
        << reported;
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

TEST_F(TextureLoaderTest, ArgumentsBeyondTheSystemsAreRefused)
{
    // Lends its address to the two pointers below. They only have to be non-null, and the loader
    // has to refuse them without reading what they point to.
    int marker = 0;
    HRESULT asyncResult = S_OK;
    const std::wstring path = Wide(FontTexturePath());
    auto* info = reinterpret_cast<D3DX10_IMAGE_LOAD_INFO*>(&marker);
    auto* pump = reinterpret_cast<ID3DX10ThreadPump*>(&marker);
    const struct
    {
        const char* name;
        D3DX10_IMAGE_LOAD_INFO* info;
        ID3DX10ThreadPump* pump;
        HRESULT* result;
    } cases[] = {
        {"load information", info, nullptr, nullptr},
        {"a thread pump", nullptr, pump, nullptr},
        {"an asynchronous result", nullptr, nullptr, &asyncResult},
    };
    for (const auto& arguments : cases)
    {
        ID3D10ShaderResourceView* view = nullptr;
        testing::internal::CaptureStderr();
        // Each case sets one of the three arguments and leaves the others null, so the refusal can
        // only come from that one.
        EXPECT_EQ(D3DX10CreateShaderResourceViewFromFileW(device, path.c_str(), arguments.info,
                                                          arguments.pump, &view, arguments.result),
                  E_INVALIDARG)
            << arguments.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "stand-in d3dx10: D3DX10CreateShaderResourceViewFromFileW: "),
                  std::string::npos)
            << arguments.name;
        EXPECT_EQ(view, nullptr);
    }
    // The required arguments are left out one at a time: the device, the path, and the place for
    // the view.
    ID3D10ShaderResourceView* view = nullptr;
    EXPECT_EQ(D3DX10CreateShaderResourceViewFromFileW(nullptr, path.c_str(), nullptr, nullptr,
                                                      &view, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(
        D3DX10CreateShaderResourceViewFromFileW(device, nullptr, nullptr, nullptr, &view, nullptr),
        E_INVALIDARG);
    EXPECT_EQ(D3DX10CreateShaderResourceViewFromFileW(device, path.c_str(), nullptr, nullptr,
                                                      nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

TEST_F(TextureLoaderTest, AFailureOfTheDeviceLeavesNothingBehind)
{
    // The view is made from a texture that already exists, so its failure also tests that the
    // loader gives that texture back.
    for (const char* call : {"CreateTexture2D", "CreateShaderResourceView"})
    {
        standin::FailCreationCall(call, 1, E_OUTOFMEMORY);
        ID3D10ShaderResourceView* view = nullptr;
        EXPECT_EQ(Load(FontTexturePath(), &view), E_OUTOFMEMORY) << call;
        EXPECT_EQ(view, nullptr) << call;
        EXPECT_EQ(standin::LiveObjectCount(), live) << call;
    }
}
