/*
 * Puts a Direct3D 10 device and swap chain on a shown window and gives the loader tests what they
 * need to draw textured quads through an effect and read the pixels back. A typical test makes an
 * effect, takes its layout, sets the matrices, collects quads in window pixels, draws them with
 * the technique's passes and looks at single pixels of the frame or at the bounds of what was
 * drawn. The drawing methods rely on the device, swap chain and target that SetUp stores. TearDown
 * expects no live object at all, so a test has to release what it creates.
 */
#include "loader_test_support.h"

#include "d3d10_device_access.h"
#include "d3d10_test_hooks.h"

// Each byte becomes one wide unit with no UTF-8 decoding, so a path has to be ASCII to keep its
// meaning.
std::wstring Wide(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

void AddPixelQuad(std::vector<Vertex>& vertices, float left, float top, float right, float bottom,
                  float u0, float u1)
{
    // The origin moves from the window's left edge to its middle: in a window 800 wide, pixel 0
    // becomes -400 and pixel 20 becomes -380.
    const float x0 = left - windowWidth / 2.0f;
    const float x1 = right - windowWidth / 2.0f;
    // y also turns over, since pixels count down and the projection counts up: in a window 600
    // high, top 0 becomes 300 and bottom 16 becomes 284.
    const float y0 = windowHeight / 2.0f - top;
    const float y1 = windowHeight / 2.0f - bottom;
    // Clockwise as seen on screen, as the overlay winds its glyphs.
    vertices.push_back({x0, y0, 0.0f, u0, 0.0f});
    // The order top left, top right, bottom right, bottom left matters: DrawWithEveryPass joins
    // the corners by their position in the vector.
    vertices.push_back({x1, y0, 0.0f, u1, 0.0f});
    vertices.push_back({x1, y1, 0.0f, u1, 1.0f});
    vertices.push_back({x0, y1, 0.0f, u0, 1.0f});
}

void LoaderTest::SetUp()
{
    shownWindow.emplace(0, 0, windowWidth, windowHeight);
    window = shownWindow->handle;
    ASSERT_NE(window, nullptr);

    DXGI_SWAP_CHAIN_DESC desc = WindowedSwapChainDesc(window, windowWidth, windowHeight);
    ASSERT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                            D3D10_SDK_VERSION, &desc, &swapChain, &device),
              S_OK);
    ID3D10Texture2D* backBuffer = nullptr;
    ASSERT_EQ(
        swapChain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&backBuffer)),
        S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &target), S_OK);
    // GetBuffer added a reference and the view holds the buffer by one of its own; keeping this
    // one would leave an object alive at TearDown.
    backBuffer->Release();
    device->OMSetRenderTargets(1, &target, nullptr);
    // The viewport covers the whole window, so one unit of the projection in SetMatrices is one
    // pixel.
    const D3D10_VIEWPORT viewport{0, 0, windowWidth, windowHeight, 0.0f, 1.0f};
    device->RSSetViewports(1, &viewport);
    Clear();
}

void LoaderTest::TearDown()
{
    // TearDown also runs after an assertion stopped SetUp halfway, so each of these may still be
    // null.
    if (target != nullptr)
    {
        target->Release();
    }
    if (swapChain != nullptr)
    {
        swapChain->Release();
    }
    if (device != nullptr)
    {
        device->Release();
    }
    // The window goes only after the swap chain that presents to it.
    shownWindow.reset();
    standin::ClearCreationFailure();
    EXPECT_EQ(standin::LiveObjectCount(), 0);
}

HRESULT LoaderTest::CreateEffect(const std::string& path, ID3D10Effect** effect,
                                 ID3D10Blob** errors)
{
    // Without a thread pump the effect is ready, or the failure known, when the call returns.
    return D3DX10CreateEffectFromFileW(Wide(path).c_str(), nullptr, nullptr, "fx_4_0",
                                       D3D10_SHADER_ENABLE_STRICTNESS, 0, device, nullptr, nullptr,
                                       effect, errors, nullptr);
}

ID3D10ShaderResourceView* LoaderTest::CreateView(int width, int height,
                                                 const std::vector<uint8_t>& texels)
{
    // The texels have to fill width * height * 4 bytes, as their count is not checked here. The
    // caller releases the view.
    const D3D10_TEXTURE2D_DESC desc{UINT(width),
                                    UINT(height),
                                    1,
                                    1,
                                    DXGI_FORMAT_R8G8B8A8_UNORM,
                                    {1, 0},
                                    D3D10_USAGE_DEFAULT,
                                    D3D10_BIND_SHADER_RESOURCE,
                                    0,
                                    0};
    // The row pitch is in bytes: a row of 2 texels takes 8. The slice pitch has no meaning for a
    // 2D texture.
    const D3D10_SUBRESOURCE_DATA data{texels.data(), UINT(width) * 4, 0};
    ID3D10Texture2D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
    ID3D10ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    texture->Release();
    return view;
}

void LoaderTest::SetMatrices(ID3D10Effect* effect, float worldX, float worldY)
{
    D3DXMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    // The effect multiplies row vectors from the left, so a move belongs in the fourth row.
    world._41 = worldX;
    world._42 = worldY;
    const D3DXVECTOR3 eye{0.0f, 0.0f, -10.0f};
    const D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};
    const D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMATRIX ortho;
    // Quads lie at z 0, which is 10 units from the eye and so between the near plane at 0.1 and
    // the far plane at 1000.
    D3DXMatrixOrthoLH(&ortho, float(windowWidth), float(windowHeight), 0.1f, 1000.0f);
    EXPECT_EQ(effect->GetVariableByName("worldMatrix")->AsMatrix()->SetMatrix(&world.m[0][0]),
              S_OK);
    EXPECT_EQ(effect->GetVariableByName("viewMatrix")->AsMatrix()->SetMatrix(&view.m[0][0]), S_OK);
    EXPECT_EQ(effect->GetVariableByName("projectionMatrix")->AsMatrix()->SetMatrix(&ortho.m[0][0]),
              S_OK);
}

ID3D10InputLayout* LoaderTest::CreateLayout(ID3D10EffectTechnique* technique)
{
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT,
         D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    D3D10_PASS_DESC pass{};
    // The layout is checked against the vertex inputs of this pass, so its shader has to take
    // POSITION and TEXCOORD. The caller releases the layout.
    EXPECT_EQ(technique->GetPassByIndex(0)->GetDesc(&pass), S_OK);
    ID3D10InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(elements, 2, pass.pIAInputSignature,
                                        pass.IAInputSignatureSize, &layout),
              S_OK);
    return layout;
}

// One layout stays bound for all passes, so they have to take the same vertex inputs.
void LoaderTest::DrawWithEveryPass(ID3D10EffectTechnique* technique, ID3D10InputLayout* layout,
                                   const std::vector<Vertex>& vertices)
{
    std::vector<uint32_t> indices;
    // Two triangles share the diagonal from corner 0 to corner 2: the second quad gives 4, 5, 6
    // and 4, 6, 7. Vertices beyond a multiple of four are not drawn.
    for (uint32_t quad = 0; quad < vertices.size() / 4; ++quad)
    {
        for (uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
        {
            indices.push_back(quad * 4 + corner);
        }
    }
    BindIndexedTriangles(device, layout, vertices, indices);
    D3D10_TECHNIQUE_DESC desc{};
    ASSERT_EQ(technique->GetDesc(&desc), S_OK);
    for (UINT pass = 0; pass < desc.Passes; ++pass)
    {
        // Apply sets the pass's shaders and resources on the device, so it has to come before the
        // draw.
        EXPECT_EQ(technique->GetPassByIndex(pass)->Apply(0), S_OK);
        device->DrawIndexed(UINT(indices.size()), 0, 0);
    }
    // The device holds the bound buffers until they are replaced.
    UnbindInput(device);
}

void LoaderTest::Clear()
{
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->ClearRenderTargetView(target, black);
}

std::vector<uint8_t> LoaderTest::Frame()
{
    return standin::ReadBackBuffer(swapChain);
}

Rgba LoaderTest::At(const std::vector<uint8_t>& frame, int x, int y) const
{
    // Four bytes a pixel with no gap between rows: pixel (15, 15) of a row of 800 starts at byte
    // 48060. The caller keeps x and y inside the window.
    const uint8_t* pixel = &frame[(size_t(y) * windowWidth + size_t(x)) * 4];
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

Bounds DrawnBounds(const std::vector<uint8_t>& frame, int width, int height)
{
    // The bounds start inside out, so the first pixel found sets all four sides. A black frame
    // returns them unchanged, with left greater than right.
    Bounds bounds{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* pixel = &frame[(size_t(y) * width + size_t(x)) * 4];
            // Alpha does not count, as the cleared background has alpha 1 too.
            if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0)
            {
                bounds.left = std::min(bounds.left, x);
                bounds.top = std::min(bounds.top, y);
                bounds.right = std::max(bounds.right, x);
                bounds.bottom = std::max(bounds.bottom, y);
            }
        }
    }
    return bounds;
}

std::string FontEffectPath()
{
    return OMBRIX_ASSETS "/shader006.fx";
}

std::string FontTexturePath()
{
    return OMBRIX_ASSETS "/data/font.dds";
}

std::string EffectHead()
{
    // SetMatrices and the tests look up these globals by name, so a renamed one has to change
    // there as well.
    return R"(
matrix worldMatrix;
matrix viewMatrix;
matrix projectionMatrix;
Texture2D shaderTexture;
float4 pixColor;

struct VertexIn
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct PixelIn
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

PixelIn Place(VertexIn vertex)
{
    PixelIn pixel;
    vertex.position.w = 1.0f;
    pixel.position = mul(vertex.position, worldMatrix);
    pixel.position = mul(pixel.position, viewMatrix);
    pixel.position = mul(pixel.position, projectionMatrix);
    pixel.uv = vertex.uv;
    return pixel;
}
)";
}

std::string SamplingEffect(const std::string& filter, const std::string& addressU)
{
    // Both arguments go into the source as they are and have to be words of the effect language,
    // such as MIN_MAG_MIP_POINT and Clamp.
    return EffectHead() + "SamplerState testSampler\n{\n    Filter = " + filter +
           ";\n    AddressU = " + addressU + R"(;
    AddressV = Clamp;
};

float4 Sampled(PixelIn pixel) : SV_TARGET
{
    return shaderTexture.Sample(testSampler, pixel.uv);
}

technique10 FontTechnique
{
    pass sampled
    {
        SetVertexShader(CompileShader(vs_4_0, Place()));
        SetPixelShader(CompileShader(ps_4_0, Sampled()));
        SetGeometryShader(NULL);
    }
}
)";
}
