// The DXGI and Direct3D 10 stand-in beyond what RenderDevice exercises: Direct3D's checks of
// descriptions, reference counting, state sharing, input signatures, Map and the display modes.
#include "RenderDevice.h"

#include "d3d10_test_hooks.h"
#include "device_test.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The device fixture, with the count of live objects once the device is made.
class StandinTest : public DeviceTest
{
  protected:
    // The baseline is taken after the base set-up, so it includes the device and all that was
    // created with it. Tests compare against it to show that they leave nothing behind.
    void SetUp() override
    {
        DeviceTest::SetUp();
        live = standin::LiveObjectCount();
    }

    int live = 0;
};

// Stores a number in an enumeration field as a caller's bytes may, whether it names an enumerator
// or not.
void StoreNumber(void* field, UINT number)
{
    // Copying bytes avoids converting an out-of-range number to the enumeration type, which C++
    // may leave undefined. The field must be as wide as a UINT, as the Direct3D enumerations used
    // here are.
    std::memcpy(field, &number, sizeof(number));
}

// An enumeration field of a description, by its offset, with numbers that name none of its
// enumerators.
struct BadNumbers
{
    const char* name;
    size_t offset;
    std::vector<UINT> numbers;
};

// Calls check with a copy of valid for every bad number of every field.
template <class Desc, class Check>
void ForEachBadNumber(const Desc& valid, const std::vector<BadNumbers>& fields, Check check)
{
    for (const BadNumbers& f : fields)
    {
        for (const UINT number : f.numbers)
        {
            SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(number));
            // A fresh copy for each number keeps all the other fields valid, so a rejection can
            // only come from the one field being overwritten.
            Desc bad = valid;
            // The offset counts bytes from the start of the description, so members of nested
            // structures such as FrontFace.StencilFunc are reached the same way as direct ones.
            StoreNumber(reinterpret_cast<char*>(&bad) + f.offset, number);
            check(bad);
        }
    }
}

// Takes the usage as a plain number so that cases can pass values such as 7 that name no
// enumerator. The field first gets a valid usage and is then overwritten through StoreNumber.
D3D10_BUFFER_DESC BufferDesc(UINT bytes, UINT usage, UINT bind, UINT cpu)
{
    D3D10_BUFFER_DESC desc{bytes, D3D10_USAGE_DEFAULT, bind, cpu, 0};
    StoreNumber(&desc.Usage, usage);
    return desc;
}

// Fills in the plainest valid remainder: one mip level, one array slice, one sample of quality 0,
// default usage and no CPU access. A case changes only the field it is about.
D3D10_TEXTURE2D_DESC TextureDesc(UINT w, UINT h, DXGI_FORMAT format, UINT bind)
{
    return {w, h, 1, 1, format, {1, 0}, D3D10_USAGE_DEFAULT, bind, 0, 0};
}
} // namespace

// Uses no device fixture, so no other object should be alive and the final count can be compared
// with zero rather than with a baseline.
TEST(Dxgi, OutputsListTheDisplaysRealModes)
{
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    IDXGIAdapter* second = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    EXPECT_EQ(factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(second, nullptr);
    IDXGIOutput* output = nullptr;
    IDXGIOutput* secondOutput = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    EXPECT_EQ(adapter->EnumOutputs(1, &secondOutput), DXGI_ERROR_NOT_FOUND);

    // The list is fetched in two calls: with no array the call only reports how many modes there
    // are, then the array of that size is filled. The second call must report the same count.
    UINT count = 0;
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED,
                                         &count, nullptr),
              S_OK);
    ASSERT_GT(count, 0u);
    std::vector<DXGI_MODE_DESC> modes(count);
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED,
                                         &count, modes.data()),
              S_OK);
    ASSERT_EQ(count, modes.size());
    bool screenMode = false;
    for (const DXGI_MODE_DESC& mode : modes)
    {
        screenMode = screenMode || (mode.Width == 1024 && mode.Height == 768);
        EXPECT_EQ(mode.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_NE(mode.RefreshRate.Denominator, 0u);
    }
    EXPECT_TRUE(screenMode) << "the virtual display's own 1024 x 768";

    // Offers room for one mode fewer than were listed. The call must fail and leave the number as
    // it was. It passes 0 instead of the interlaced flag, so the check relies on the list being no
    // shorter without that flag.
    UINT room = count - 1;
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &room, modes.data()),
              DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(room, count - 1);
    // With neither a count nor an array there is nowhere to put an answer, which is an invalid
    // call rather than a request for the count.
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, nullptr, nullptr),
              DXGI_ERROR_INVALID_CALL);

    output->Release();
    adapter->Release();
    factory->Release();
    // A factory can only be asked for by a factory interface. The device's identifier is refused,
    // and nothing is created that would upset the count below.
    void* other = nullptr;
    EXPECT_EQ(CreateDXGIFactory(__uuidof(ID3D10Device), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(standin::LiveObjectCount(), 0);
}

// Each rejected case breaks a rule while the rest of its description stays plausible, and the last
// three cases are valid. After every case the live count must be back at the baseline, whether or
// not a buffer was made.
TEST_F(StandinTest, BufferDescriptionsAreCheckedAsDirect3DChecksThem)
{
    // Sixteen 4-byte numbers make 64 bytes, as many as the largest buffer in the table, so initial
    // data never falls short of ByteWidth.
    const uint32_t data[16] = {};
    const D3D10_SUBRESOURCE_DATA initial{data, 0, 0};
    const struct
    {
        const char* name;
        D3D10_BUFFER_DESC desc;
        // Whether initial data is passed. An immutable buffer must have it, since it can't be
        // written later, while a dynamic one may go without.
        bool withData;
        // Constant buffers come in multiples of 16 bytes and take no other bind flag. So 40 bytes,
        // two and a half times 16, is refused, and 64 bytes is refused only when the vertex-buffer
        // flag is added.
        HRESULT expected;
    } cases[] = {
        {"zero bytes", BufferDesc(0, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0), true,
         E_INVALIDARG},
        {"no bind flag", BufferDesc(64, D3D10_USAGE_DEFAULT, 0, 0), true, E_INVALIDARG},
        {"render-target bind flag",
         BufferDesc(64, D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0), true, E_INVALIDARG},
        {"unknown bind flag", BufferDesc(64, D3D10_USAGE_DEFAULT, 0x1000, 0), true, E_INVALIDARG},
        {"constant buffer of 40 bytes",
         BufferDesc(40, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0), true, E_INVALIDARG},
        {"constant buffer that is also a vertex buffer",
         BufferDesc(64, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER | D3D10_BIND_VERTEX_BUFFER,
                    0),
         true, E_INVALIDARG},
        {"dynamic without CPU write",
         BufferDesc(64, D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER, 0), false, E_INVALIDARG},
        {"dynamic with CPU read",
         BufferDesc(64, D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER,
                    D3D10_CPU_ACCESS_WRITE | D3D10_CPU_ACCESS_READ),
         false, E_INVALIDARG},
        {"default with CPU write",
         BufferDesc(64, D3D10_USAGE_DEFAULT, D3D10_BIND_INDEX_BUFFER, D3D10_CPU_ACCESS_WRITE), true,
         E_INVALIDARG},
        {"immutable without data",
         BufferDesc(64, D3D10_USAGE_IMMUTABLE, D3D10_BIND_INDEX_BUFFER, 0), false, E_INVALIDARG},
        {"unknown usage", BufferDesc(64, 7, D3D10_BIND_INDEX_BUFFER, 0), true, E_INVALIDARG},
        {"usage one past staging", BufferDesc(64, 4, D3D10_BIND_INDEX_BUFFER, 0), true,
         E_INVALIDARG},
        {"usage with every bit set", BufferDesc(64, 0xFFFFFFFF, D3D10_BIND_INDEX_BUFFER, 0), true,
         E_INVALIDARG},
        {"the overlay's vertex buffer",
         BufferDesc(64, D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE),
         true, S_OK},
        {"the overlay's index buffer",
         BufferDesc(64, D3D10_USAGE_DEFAULT, D3D10_BIND_INDEX_BUFFER, 0), true, S_OK},
        {"a constant buffer",
         BufferDesc(64, D3D10_USAGE_DYNAMIC, D3D10_BIND_CONSTANT_BUFFER, D3D10_CPU_ACCESS_WRITE),
         false, S_OK},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts the out pointer at a non-null address that is no buffer, so the check for null
        // after a failure proves that CreateBuffer cleared it. It is used as a buffer only after
        // success.
        ID3D10Buffer* buffer = reinterpret_cast<ID3D10Buffer*>(&live);
        EXPECT_EQ(device->CreateBuffer(&c.desc, c.withData ? &initial : nullptr, &buffer),
                  c.expected);
        if (c.expected == S_OK)
        {
            ASSERT_NE(buffer, nullptr);
            const D3D10_BUFFER_DESC back = standin::DescriptionOf(buffer);
            EXPECT_EQ(back.ByteWidth, c.desc.ByteWidth);
            EXPECT_EQ(back.BindFlags, c.desc.BindFlags);
            // A return of zero shows that the caller held the only reference, so creation leaves
            // no hidden counted one.
            EXPECT_EQ(buffer->Release(), 0u);
        }
        else
        {
            EXPECT_EQ(buffer, nullptr);
        }
        EXPECT_EQ(standin::LiveObjectCount(), live);
    }
}

// Works like the buffer test: one departure from a valid description per case, an out pointer that
// must be cleared on failure, and a live count that must return to the baseline.
TEST_F(StandinTest, TextureDescriptionsAreCheckedAsDirect3DChecksThem)
{
    // A 16 x 8 texture has five levels: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. Six is therefore
    // one too many, while 0 asks for the full chain.
    auto withMips = [](UINT mips)
    {
        D3D10_TEXTURE2D_DESC desc =
            TextureDesc(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE);
        desc.MipLevels = mips;
        return desc;
    };
    // A sample count of 0 is invalid, and with a single sample the only quality level is 0, so {1,
    // 1} is refused as well.
    auto withSamples = [](UINT count, UINT quality)
    {
        D3D10_TEXTURE2D_DESC desc =
            TextureDesc(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET);
        desc.SampleDesc = {count, quality};
        return desc;
    };
    auto withUsage = [](UINT usage)
    {
        D3D10_TEXTURE2D_DESC desc =
            TextureDesc(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE);
        StoreNumber(&desc.Usage, usage);
        return desc;
    };
    // Default usage allows no CPU access, so setting the write flag alone makes the description
    // invalid.
    auto withCpu = []
    {
        D3D10_TEXTURE2D_DESC desc =
            TextureDesc(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE);
        desc.CPUAccessFlags = D3D10_CPU_ACCESS_WRITE;
        return desc;
    };
    const struct
    {
        const char* name;
        D3D10_TEXTURE2D_DESC desc;
        // The size limit for a Direct3D 10 texture is 8192 on a side, so a height of 8193 is the
        // first that fails.
        HRESULT expected;
    } cases[] = {
        {"zero width", TextureDesc(0, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET),
         E_INVALIDARG},
        {"too high", TextureDesc(8, 8193, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET),
         E_INVALIDARG},
        {"unknown format", TextureDesc(8, 8, DXGI_FORMAT_UNKNOWN, D3D10_BIND_RENDER_TARGET),
         E_INVALIDARG},
        {"format past the last", TextureDesc(8, 8, DXGI_FORMAT(200), D3D10_BIND_RENDER_TARGET),
         E_INVALIDARG},
        {"depth binding of a colour format",
         TextureDesc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_DEPTH_STENCIL), E_INVALIDARG},
        {"render-target binding of a depth format",
         TextureDesc(8, 8, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_BIND_RENDER_TARGET), E_INVALIDARG},
        {"vertex-buffer binding of a texture",
         TextureDesc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_VERTEX_BUFFER), E_INVALIDARG},
        {"more mip levels than the chain has", withMips(6), E_INVALIDARG},
        {"no samples", withSamples(0, 0), E_INVALIDARG},
        {"one sample of quality 1", withSamples(1, 1), E_INVALIDARG},
        {"CPU access to a default texture", withCpu(), E_INVALIDARG},
        {"usage one past staging", withUsage(4), E_INVALIDARG},
        {"usage with every bit set", withUsage(0xFFFFFFFF), E_INVALIDARG},
        {"the full mip chain", withMips(0), S_OK},
        {"the depth buffer",
         TextureDesc(800, 600, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_BIND_DEPTH_STENCIL), S_OK},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ID3D10Texture2D* texture = reinterpret_cast<ID3D10Texture2D*>(&live);
        EXPECT_EQ(device->CreateTexture2D(&c.desc, nullptr, &texture), c.expected);
        if (c.expected == S_OK)
        {
            ASSERT_NE(texture, nullptr);
            // The recorded description keeps the number as it was passed: the full-chain case must
            // read back 0, not the five levels it stands for.
            EXPECT_EQ(standin::DescriptionOf(texture).MipLevels, c.desc.MipLevels);
            EXPECT_EQ(texture->Release(), 0u);
        }
        else
        {
            EXPECT_EQ(texture, nullptr);
        }
        EXPECT_EQ(standin::LiveObjectCount(), live);
    }
}

// A shader-resource view shows a whole texture made for sampling: no description, or one of every
// level; a description of fewer levels is beyond the stand-in, which says so.
TEST_F(StandinTest, ShaderResourceViewsAreOfWholeSampledTextures)
{
    D3D10_TEXTURE2D_DESC sampledDesc =
        TextureDesc(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE);
    // Three of the five possible levels, which leaves room for views that are valid, that start
    // too far down, and that cover only part of the texture.
    sampledDesc.MipLevels = 3;
    ID3D10Texture2D* sampled = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&sampledDesc, nullptr, &sampled), S_OK);
    // Has no shader-resource bind flag, so a view of it must be refused even without a
    // description.
    const D3D10_TEXTURE2D_DESC targetDesc =
        TextureDesc(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET);
    ID3D10Texture2D* target = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&targetDesc, nullptr, &target), S_OK);
    // A second baseline that includes the two textures, because they stay alive through the whole
    // table.
    const int withTextures = standin::LiveObjectCount();

    const auto levels = [](DXGI_FORMAT format, UINT first, UINT count)
    {
        D3D10_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = format;
        desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D = {first, count};
        return desc;
    };
    D3D10_SHADER_RESOURCE_VIEW_DESC noDimension = levels(DXGI_FORMAT_UNKNOWN, 0, 3);
    noDimension.ViewDimension = D3D10_SRV_DIMENSION_UNKNOWN;
    // A count of all ones asks for every level from the first to the last, and an unknown format
    // takes the texture's own. This must therefore be accepted just as the explicit three levels
    // are.
    const D3D10_SHADER_RESOURCE_VIEW_DESC every = levels(DXGI_FORMAT_UNKNOWN, 0, UINT(-1));
    const D3D10_SHADER_RESOURCE_VIEW_DESC three = levels(DXGI_FORMAT_R8G8B8A8_UNORM, 0, 3);
    const D3D10_SHADER_RESOURCE_VIEW_DESC otherFormat = levels(DXGI_FORMAT_B8G8R8A8_UNORM, 0, 3);
    // The levels are numbered 0 to 2, so a view starting at 3 has nothing to show.
    const D3D10_SHADER_RESOURCE_VIEW_DESC pastTheLast = levels(DXGI_FORMAT_UNKNOWN, 3, 1);
    const D3D10_SHADER_RESOURCE_VIEW_DESC firstOnly = levels(DXGI_FORMAT_UNKNOWN, 0, 1);
    // Covers levels 1 and 2, which the texture does have. The refusal comes from the view leaving
    // out level 0, not from a range error, and so it must be reported.
    const D3D10_SHADER_RESOURCE_VIEW_DESC fromSecond = levels(DXGI_FORMAT_UNKNOWN, 1, 2);
    const struct
    {
        const char* name;
        ID3D10Resource* resource;
        const D3D10_SHADER_RESOURCE_VIEW_DESC* desc;
        HRESULT expected;
        // Whether a message must appear on stderr. Both kinds of refusal return E_INVALIDARG, so
        // only the message tells a description that Direct3D forbids from one that is merely
        // unsupported here.
        bool reported;
    } cases[] = {
        {"no description", sampled, nullptr, S_OK, false},
        {"every level", sampled, &every, S_OK, false},
        {"the three levels in the texture's format", sampled, &three, S_OK, false},
        {"no resource", nullptr, nullptr, E_INVALIDARG, false},
        {"a render target", target, nullptr, E_INVALIDARG, false},
        {"another format", sampled, &otherFormat, E_INVALIDARG, false},
        {"no dimension", sampled, &noDimension, E_INVALIDARG, false},
        {"a first level past the last", sampled, &pastTheLast, E_INVALIDARG, false},
        {"the first level alone", sampled, &firstOnly, E_INVALIDARG, true},
        {"from the second level", sampled, &fromSecond, E_INVALIDARG, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ID3D10ShaderResourceView* view = reinterpret_cast<ID3D10ShaderResourceView*>(&live);
        testing::internal::CaptureStderr();
        EXPECT_EQ(device->CreateShaderResourceView(c.resource, c.desc, &view), c.expected);
        const std::string reported = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the output begins with the prefix. The rest of the message is left free.
        EXPECT_EQ(reported.rfind("stand-in d3d10: CreateShaderResourceView: ", 0) == 0, c.reported)
            << reported;
        if (c.expected == S_OK)
        {
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->Release(), 0u);
        }
        else
        {
            EXPECT_EQ(view, nullptr);
        }
        EXPECT_EQ(standin::LiveObjectCount(), withTextures);
    }
    // The view holds its texture: released first, the texture lives on until the view goes.
    const int textures = standin::LiveObjectCount("ID3D10Texture2D");
    ID3D10ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(sampled, nullptr, &view), S_OK);
    // The one reference left is the view's. From here on the caller's pointer must not be used, as
    // the texture lives only as long as the view does.
    EXPECT_EQ(sampled->Release(), 1u);
    EXPECT_EQ(standin::LiveObjectCount("ID3D10Texture2D"), textures);
    EXPECT_EQ(view->Release(), 0u);
    // Releasing the view drops the last reference to the sampled texture, so the count falls by
    // one and only the render target's texture remains of the two.
    EXPECT_EQ(standin::LiveObjectCount("ID3D10Texture2D"), textures - 1);
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

TEST_F(StandinTest, StateDescriptionsAreCheckedAsDirect3DChecksThem)
{
    // A valid starting point from which each bad copy differs in one field. The stencil stays
    // disabled because the rest is zeroed, yet bad stencil operations and comparisons must still
    // be refused.
    D3D10_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = TRUE;
    depth.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D10_COMPARISON_LESS;
    depth.FrontFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                       D3D10_COMPARISON_ALWAYS};
    depth.BackFace = depth.FrontFace;
    D3D10_RASTERIZER_DESC raster{
        D3D10_FILL_SOLID, D3D10_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};

    // Every enumeration field, with numbers between, beside and far past its enumerators.
    // Comparisons and stencil operations both run from 1 to 8.
    const std::vector<UINT> outsideOneToEight{0, 9, 16, 0xFFFFFFFF};
    using DepthStencil = D3D10_DEPTH_STENCIL_DESC;
    // The write mask has the enumerators 0 and 1, so 2 is the first number past them. Both stencil
    // faces are listed in full, so a check that covers only one of them is noticed.
    const std::vector<BadNumbers> depthFields = {
        {"DepthWriteMask", offsetof(DepthStencil, DepthWriteMask), {2, 0xFFFFFFFF}},
        {"DepthFunc", offsetof(DepthStencil, DepthFunc), outsideOneToEight},
        {"FrontFace.StencilFailOp", offsetof(DepthStencil, FrontFace.StencilFailOp),
         outsideOneToEight},
        {"FrontFace.StencilDepthFailOp", offsetof(DepthStencil, FrontFace.StencilDepthFailOp),
         outsideOneToEight},
        {"FrontFace.StencilPassOp", offsetof(DepthStencil, FrontFace.StencilPassOp),
         outsideOneToEight},
        {"FrontFace.StencilFunc", offsetof(DepthStencil, FrontFace.StencilFunc), outsideOneToEight},
        {"BackFace.StencilFailOp", offsetof(DepthStencil, BackFace.StencilFailOp),
         outsideOneToEight},
        {"BackFace.StencilDepthFailOp", offsetof(DepthStencil, BackFace.StencilDepthFailOp),
         outsideOneToEight},
        {"BackFace.StencilPassOp", offsetof(DepthStencil, BackFace.StencilPassOp),
         outsideOneToEight},
        {"BackFace.StencilFunc", offsetof(DepthStencil, BackFace.StencilFunc), outsideOneToEight},
    };
    ForEachBadNumber(depth, depthFields,
                     [&](const D3D10_DEPTH_STENCIL_DESC& bad)
                     {
                         // Starts from a non-null address, so the null check shows that a failed
                         // call clears the pointer.
                         auto* state = reinterpret_cast<ID3D10DepthStencilState*>(&live);
                         EXPECT_EQ(device->CreateDepthStencilState(&bad, &state), E_INVALIDARG);
                         EXPECT_EQ(state, nullptr);
                     });
    ID3D10DepthStencilState* noDesc = nullptr;
    EXPECT_EQ(device->CreateDepthStencilState(nullptr, &noDesc), E_INVALIDARG);
    EXPECT_EQ(noDesc, nullptr);

    // Fill modes are 2 and 3, so 0, 1 and 4 lie just outside. Cull modes run from 1 to 3, so 0 and
    // 4 do.
    const std::vector<BadNumbers> rasterFields = {
        {"FillMode", offsetof(D3D10_RASTERIZER_DESC, FillMode), {0, 1, 4, 0xFFFFFFFF}},
        {"CullMode", offsetof(D3D10_RASTERIZER_DESC, CullMode), {0, 4, 0xFFFFFFFF}},
    };
    ForEachBadNumber(raster, rasterFields,
                     [&](const D3D10_RASTERIZER_DESC& bad)
                     {
                         auto* state = reinterpret_cast<ID3D10RasterizerState*>(&live);
                         EXPECT_EQ(device->CreateRasterizerState(&bad, &state), E_INVALIDARG);
                         EXPECT_EQ(state, nullptr);
                     });

    // Without somewhere to put the object, a valid description is only checked.
    EXPECT_EQ(device->CreateDepthStencilState(&depth, nullptr), S_FALSE);
    // This call and the one before also show that the two starting descriptions are valid, so the
    // rejections above were caused by the stored numbers and nothing else.
    EXPECT_EQ(device->CreateRasterizerState(&raster, nullptr), S_FALSE);
    const D3D10_BUFFER_DESC buffer =
        BufferDesc(16, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0);
    // The same holds for buffers: S_FALSE reports a description that passed, and the count below
    // shows that no object was made.
    EXPECT_EQ(device->CreateBuffer(&buffer, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

TEST_F(StandinTest, EqualStatesAreOneObject)
{
    // The rasterizer state that Create made is still bound and held: asking again hands it out.
    D3D10_RASTERIZER_DESC desc = standin::DescriptionOf(renderDevice.rasterState);
    ID3D10RasterizerState* again = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&desc, &again), S_OK);
    // Sharing is judged by pointer, not by equal contents. The live count stays the same, but the
    // call still hands out a reference, which the release below gives back.
    EXPECT_EQ(again, renderDevice.rasterState);
    EXPECT_EQ(standin::LiveObjectCount(), live);
    again->Release();

    // One differing field is enough to make another state, so exactly one more object appears.
    desc.CullMode = D3D10_CULL_NONE;
    ID3D10RasterizerState* other = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&desc, &other), S_OK);
    EXPECT_NE(other, renderDevice.rasterState);
    EXPECT_EQ(standin::LiveObjectCount(), live + 1);
    // Nothing else holds a counted reference to this state, so the caller's release ends it at
    // once.
    EXPECT_EQ(other->Release(), 0u);
    EXPECT_EQ(standin::LiveObjectCount(), live);
}

// Follows one buffer's reference count through AddRef, QueryInterface and Release, then shows that
// the buffer keeps its device alive.
TEST_F(StandinTest, ObjectsAreCountedAndAnswerTheirInterfaces)
{
    const D3D10_BUFFER_DESC desc = BufferDesc(16, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0);
    ID3D10Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    EXPECT_EQ(standin::LiveObjectCount("ID3D10Buffer"), 1);
    EXPECT_EQ(buffer->AddRef(), 2u);
    void* resource = nullptr;
    EXPECT_EQ(buffer->QueryInterface(__uuidof(ID3D10Resource), &resource), S_OK);
    // Compares with the address of the ID3D10Resource part of the buffer, since a void pointer
    // from QueryInterface must point at the interface asked for.
    EXPECT_EQ(resource, static_cast<ID3D10Resource*>(buffer));
    void* unknown = nullptr;
    EXPECT_EQ(buffer->QueryInterface(__uuidof(IUnknown), &unknown), S_OK);
    // A buffer is not a texture, so this call must clear the pointer and take no reference.
    void* texture = &live;
    EXPECT_EQ(buffer->QueryInterface(__uuidof(ID3D10Texture2D), &texture), E_NOINTERFACE);
    EXPECT_EQ(texture, nullptr);
    // The count stood at 4: one from creation, one from AddRef and one from each of the two
    // successful queries. Three releases bring it down to the reference that creation gave.
    EXPECT_EQ(buffer->Release(), 3u);
    EXPECT_EQ(buffer->Release(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);

    // The device lives on for the objects it made; the buffer is released after everything else.
    renderDevice.Destroy();
    EXPECT_EQ(standin::LiveObjectCount("ID3D10Device"), 1);
    // The two objects left are the buffer and the device it holds. Releasing the buffer therefore
    // frees both, and the count goes from 2 straight to 0.
    EXPECT_EQ(standin::LiveObjectCount(), 2);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(standin::LiveObjectCount(), 0);
}

// Goes through the refused ways of mapping first, then a full cycle of mapping, writing and
// unmapping. The order matters, because whether a buffer is already mapped decides the later
// results.
TEST_F(StandinTest, MapWritesWholeDynamicBuffersWithDiscardOnly)
{
    const D3D10_BUFFER_DESC dynamicDesc =
        BufferDesc(64, D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE);
    const D3D10_BUFFER_DESC defaultDesc =
        BufferDesc(64, D3D10_USAGE_DEFAULT, D3D10_BIND_INDEX_BUFFER, 0);
    ID3D10Buffer* dynamicBuffer = nullptr;
    ID3D10Buffer* defaultBuffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&dynamicDesc, nullptr, &dynamicBuffer), S_OK);
    ASSERT_EQ(device->CreateBuffer(&defaultDesc, nullptr, &defaultBuffer), S_OK);

    void* memory = &live;
    // Only a dynamic buffer can be written this way. The pointer must also be cleared, so that a
    // caller who ignores the result does not write through an old address.
    EXPECT_EQ(defaultBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &memory), E_INVALIDARG);
    EXPECT_EQ(memory, nullptr);
    // The buffer was made for CPU writing, but a plain write would promise to keep the old
    // contents, so only the discarding kind is accepted.
    EXPECT_EQ(dynamicBuffer->Map(D3D10_MAP_WRITE, 0, &memory), E_INVALIDARG);
    EXPECT_EQ(dynamicBuffer->Map(D3D10_MAP_READ, 0, &memory), E_INVALIDARG);
    // The map type is valid here, so the refusal comes from the flag alone. The one flag this test
    // sees accepted is D3D10_MAP_FLAG_DO_NOT_WAIT, further down.
    EXPECT_EQ(dynamicBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0x1, &memory), E_INVALIDARG);
    ASSERT_EQ(dynamicBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &memory), S_OK);
    ASSERT_NE(memory, nullptr);
    // Writes all 64 bytes of ByteWidth, so the memory handed out must be as large as the whole
    // buffer.
    std::memset(memory, 0xAB, 64);
    void* twice = nullptr;
    // The buffer is still mapped, so a second Map must fail until Unmap is called.
    EXPECT_EQ(dynamicBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &twice), E_INVALIDARG);
    dynamicBuffer->Unmap();
    // Succeeds only because Unmap ended the first mapping.
    EXPECT_EQ(dynamicBuffer->Map(D3D10_MAP_WRITE_DISCARD, D3D10_MAP_FLAG_DO_NOT_WAIT, &memory),
              S_OK);
    dynamicBuffer->Unmap();
    // The buffer is no longer mapped at this point. Unmap returns nothing, so all that is asked is
    // that the extra call does no harm to what follows.
    dynamicBuffer->Unmap();

    // The arguments below are the same as in the call that succeeded, so E_FAIL can only come from
    // the forced failure. It is cleared once it has been seen.
    standin::FailCreationCall("Map");
    EXPECT_EQ(dynamicBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &memory), E_FAIL);
    standin::ClearCreationFailure();
    dynamicBuffer->Release();
    defaultBuffer->Release();
}

TEST_F(StandinTest, InputLayoutsAreCheckedAgainstTheInputSignature)
{
    using standin::d3d10::EncodeInputSignature;
    // Each entry gives a semantic name, its index and the shader's input location.
    const auto both = EncodeInputSignature({{"POSITION", 0, 0}, {"TEXCOORD", 0, 1}});
    // Location 3 differs from the element's place in the layout, which is 0, so the match has to
    // be made by semantic rather than by position.
    const auto positionOnly = EncodeInputSignature({{"POSITION", 0, 3}});
    const auto secondTexcoord = EncodeInputSignature({{"POSITION", 0, 0}, {"TEXCOORD", 1, 1}});
    const auto lowerCase = EncodeInputSignature({{"position", 0, 0}, {"TexCoord", 0, 1}});
    // Opens with the tag of compiled Direct3D shader bytecode, but it did not come from
    // EncodeInputSignature, so it must not be read as a signature.
    const std::vector<unsigned char> notASignature = {'D', 'X', 'B', 'C', 0, 0, 0, 0};

    // The appended element starts where POSITION ends, after three 4-byte floats, at byte 12.
    const D3D10_INPUT_ELEMENT_DESC overlay[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT,
         D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    // The names differ only in case, and the second element starts at byte 12, right behind the
    // first. The repeated semantic is the only reason to refuse them.
    const D3D10_INPUT_ELEMENT_DESC duplicate[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"Position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    // A 32-bit component must start at a multiple of 4 bytes, which 2 is not.
    const D3D10_INPUT_ELEMENT_DESC misaligned[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 2, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    // A step rate counts instances, so it must be 0 for data that advances with each vertex.
    const D3D10_INPUT_ELEMENT_DESC stepRate[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 1},
    };
    // Direct3D 10 has the input slots 0 to 15, so 16 is the first one past the last.
    const D3D10_INPUT_ELEMENT_DESC badSlot[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 16, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    const D3D10_INPUT_ELEMENT_DESC noFormat[] = {
        {"POSITION", 0, DXGI_FORMAT_UNKNOWN, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    const struct
    {
        const char* name;
        const D3D10_INPUT_ELEMENT_DESC* elements;
        // May be smaller than the array: passing 1 for the overlay's elements leaves out TEXCOORD,
        // which is how the case of an absent semantic is made.
        UINT count;
        // A reference to one of the vectors above, which are locals of this test and outlive the
        // table.
        const std::vector<unsigned char>& signature;
        HRESULT expected;
    } cases[] = {
        {"the overlay's layout", overlay, 2, both, S_OK},
        {"an element the shader does not read", overlay, 2, positionOnly, S_OK},
        {"semantics match without regard to case", overlay, 2, lowerCase, S_OK},
        {"a semantic the shader reads is missing", overlay, 1, both, E_INVALIDARG},
        {"a semantic index the layout lacks", overlay, 2, secondTexcoord, E_INVALIDARG},
        {"bytes that are no signature", overlay, 2, notASignature, E_INVALIDARG},
        {"the same semantic twice", duplicate, 2, positionOnly, E_INVALIDARG},
        {"a misaligned offset", misaligned, 1, positionOnly, E_INVALIDARG},
        {"a step rate for per-vertex data", stepRate, 1, positionOnly, E_INVALIDARG},
        {"a slot past the last", badSlot, 1, positionOnly, E_INVALIDARG},
        {"no format", noFormat, 1, positionOnly, E_INVALIDARG},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ID3D10InputLayout* layout = reinterpret_cast<ID3D10InputLayout*>(&live);
        EXPECT_EQ(device->CreateInputLayout(c.elements, c.count, c.signature.data(),
                                            c.signature.size(), &layout),
                  c.expected);
        if (c.expected == S_OK)
        {
            ASSERT_NE(layout, nullptr);
            const auto elements = standin::DescriptionOf(layout);
            ASSERT_EQ(elements.size(), c.count);
            for (UINT i = 0; i < c.count; ++i)
            {
                EXPECT_EQ(elements[i].semanticName, c.elements[i].SemanticName);
                EXPECT_EQ(elements[i].desc.Format, c.elements[i].Format);
                // Offsets come back as they were given, so the appended element must still read
                // D3D10_APPEND_ALIGNED_ELEMENT and not the 12 it works out to.
                EXPECT_EQ(elements[i].desc.AlignedByteOffset, c.elements[i].AlignedByteOffset);
            }
            layout->Release();
        }
        else
        {
            EXPECT_EQ(layout, nullptr);
        }
        EXPECT_EQ(standin::LiveObjectCount(), live);
    }
}

TEST(InputSignature, RoundTripsAndRejectsAnythingElse)
{
    using namespace standin::d3d10;
    // Includes a repeated name with another index, a gap in the indices, and location 15, the
    // highest accepted, as 16 is refused below.
    const std::vector<InputSignatureEntry> entries = {
        {"POSITION", 0, 0}, {"TEXCOORD", 0, 1}, {"TEXCOORD", 3, 15}};
    const std::vector<unsigned char> bytes = EncodeInputSignature(entries);
    std::vector<InputSignatureEntry> decoded;
    ASSERT_TRUE(DecodeInputSignature(bytes.data(), bytes.size(), decoded));
    ASSERT_EQ(decoded.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(decoded[i].semanticName, entries[i].semanticName);
        EXPECT_EQ(decoded[i].semanticIndex, entries[i].semanticIndex);
        EXPECT_EQ(decoded[i].location, entries[i].location);
    }
    // Cuts the bytes short at every length from 0 to one less than the whole. Each must be
    // refused, and the output must be empty although the successful decoding before the loop had
    // filled it with three entries.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        EXPECT_FALSE(DecodeInputSignature(bytes.data(), size, decoded)) << size;
        EXPECT_TRUE(decoded.empty());
    }
    // One byte too many is refused as well, so the size must match the contents exactly.
    std::vector<unsigned char> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(DecodeInputSignature(longer.data(), longer.size(), decoded));
    EXPECT_FALSE(DecodeInputSignature(nullptr, 0, decoded));
    // Encoding accepts a location or a name that decoding does not, which lets the test build
    // these bad signatures with the encoder itself.
    const auto pastLocations = EncodeInputSignature({{"POSITION", 0, 16}});
    EXPECT_FALSE(DecodeInputSignature(pastLocations.data(), pastLocations.size(), decoded));
    const auto unnamed = EncodeInputSignature({{"", 0, 0}});
    EXPECT_FALSE(DecodeInputSignature(unnamed.data(), unnamed.size(), decoded));
    // Alters one byte of a signature without entries, which must then be refused. Writing to index
    // 4 relies on that encoding being at least five bytes long.
    std::vector<unsigned char> hugeCount = EncodeInputSignature({});
    hugeCount[4] = 0xFF;
    EXPECT_FALSE(DecodeInputSignature(hugeCount.data(), hugeCount.size(), decoded));
}

// Draws the same quad twice, without and then with an applied pass. Both draws must be counted,
// but only the second may change the picture.
TEST_F(StandinTest, DrawsAreCountedAndDrawNothingWithoutAPass)
{
    renderDevice.BeginFrame();
    TestProgram program(device);
    ID3D10InputLayout* layout = program.CreateLayout();
    // The corners span -1 to 1 in x and y, so the quad covers the whole target and any pixel will
    // do for the check. Indices 0, 1, 2 and 0, 2, 3 split it along the diagonal from corner 0 to
    // corner 2.
    const std::vector<Vertex> quad = {
        {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 0, 0}, {-1, -1, 0.5f, 0, 0}};
    // Clears whatever was counted before, so the numbers below belong to this test's own draws.
    standin::ResetDrawCallCount();
    DrawIndexedTriangles(device, layout, quad, {0, 1, 2, 0, 2, 3});
    EXPECT_EQ(standin::DrawCallCount(), 1);
    // The draw was counted, yet the pixel keeps the black it had, because no pass has been applied
    // so far.
    EXPECT_EQ(BackBuffer(renderDevice.swapChain).At(400, 300), black);

    const float green[4] = {0, 1, 0, 1};
    // Only this step differs between the two draws. The green pixel afterwards shows that the
    // layout and the quad were good all along, and that the pass was what the first draw lacked.
    program.Apply(green);
    DrawIndexedTriangles(device, layout, quad, {0, 1, 2, 0, 2, 3});
    EXPECT_EQ(standin::DrawCallCount(), 2);
    // The scope operator picks the expected pixel colour declared at global scope, because the
    // local array of the same name hides it here.
    EXPECT_EQ(BackBuffer(renderDevice.swapChain).At(400, 300), ::green);
    layout->Release();
}
