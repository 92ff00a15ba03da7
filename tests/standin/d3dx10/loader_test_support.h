// What the effect and texture loader tests share: a device drawing into a shown window of the
// stand-in, the system's matrices and its text quads, and a draw with
// every pass of a technique.
#pragma once

#include <windows.h>
#include <d3d10.h>
#include <d3dx10.h>

#include "render_test_support.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

struct Rgba
{
    int r;
    int g;
    int b;
    int a;
};

std::wstring Wide(const std::string& path);

// A quad covering pixels [left, right) x [top, bottom) of the window, in the centred coordinates
// of the orthographic projection (y up), with texture coordinates u0..u1 and 0..1.
void AddPixelQuad(std::vector<Vertex>& vertices, float left, float top, float right, float bottom,
                  float u0 = 0.0f, float u1 = 1.0f);

// A device with its swap chain on a shown window, the back buffer bound with a full viewport. At
// the end every stand-in object is gone again.
class LoaderTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // The effect compiled as the system compiles it.
    HRESULT CreateEffect(const std::string& path, ID3D10Effect** effect,
                         ID3D10Blob** errors = nullptr);
    // A view of a texture made from RGBA8 texels, rows from the top.
    ID3D10ShaderResourceView* CreateView(int width, int height, const std::vector<uint8_t>& texels);
    // The system's matrices: world identity (or a move by x, y), a camera 10 units before the
    // origin, the window's orthographic projection with its near and far planes.
    void SetMatrices(ID3D10Effect* effect, float worldX = 0.0f, float worldY = 0.0f);
    // The input layout of the overlay's vertices, from pass 0's signature.
    ID3D10InputLayout* CreateLayout(ID3D10EffectTechnique* technique);
    // Binds the quads in fresh buffers and draws them with each pass of the technique in turn.
    void DrawWithEveryPass(ID3D10EffectTechnique* technique, ID3D10InputLayout* layout,
                           const std::vector<Vertex>& vertices);
    void Clear();
    std::vector<uint8_t> Frame();
    Rgba At(const std::vector<uint8_t>& frame, int x, int y) const;

    std::optional<TestWindow> shownWindow;
    HWND window = nullptr;
    ID3D10Device* device = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D10RenderTargetView* target = nullptr;
};

// Every pixel of the frame inside [left, right] x [top, bottom] that is not black, and none
// outside: the bounds of what was drawn.
struct Bounds
{
    int left;
    int top;
    int right;
    int bottom;
};
Bounds DrawnBounds(const std::vector<uint8_t>& frame, int width, int height);

// The font effect and texture of the assets.
std::string FontEffectPath();
std::string FontTexturePath();

// The globals and the vertex stage of the font effect, for effects of the tests' own.
std::string EffectHead();
// An effect whose technique "FontTechnique" draws the texture's texels as they are sampled with
// the filter and the address mode in u that are given.
std::string SamplingEffect(const std::string& filter, const std::string& addressU);
