// What the render tests share: a shown window of the stand-in, a capture of the X screen, the back
// buffer's pixels, and a small GLSL program bound as an effect pass would bind it.
#pragma once

#include <windows.h>
#include <d3d10.h>

#include "d3d10_device_access.h"

#include <cstdint>
#include <string>
#include <vector>

struct Rgb
{
    int r;
    int g;
    int b;
    bool operator==(const Rgb& other) const = default;
};
std::string ToString(const Rgb& color);

constexpr Rgb black{0, 0, 0};
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb blue{0, 0, 255};
constexpr Rgb white{255, 255, 255};

// A borderless pop-up window of the stand-in, shown at (x, y).
class TestWindow
{
  public:
    TestWindow(int x, int y, int width, int height);
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow();
    HWND handle;
};

// Pixels with rows from the top.
struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    int channels = 3;
    Rgb At(int x, int y) const;
};

// The whole X screen as a person sees it: ImageMagick's import of the root window.
bool CaptureScreen(Pixels& screen);
Pixels BackBuffer(IDXGISwapChain* swapChain);

// A vertex as the overlay's text has it: position, then texture coordinates.
struct Vertex
{
    float x;
    float y;
    float z;
    float u;
    float v;
};

// A rectangle in Direct3D clip space, wound clockwise as seen on screen, and its two triangles.
std::vector<Vertex> Quad(float left, float bottom, float right, float top, float z);
extern const std::vector<uint32_t> quadIndices;

// A program that places POSITION as given in Direct3D clip space (remapping depth to OpenGL's at
// the end) and paints a colour from a uniform buffer, or samples a texture at TEXCOORD.
class TestProgram
{
  public:
    explicit TestProgram(ID3D10Device* device);
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;
    ~TestProgram();

    // Fills the uniform buffer through Map and binds the program as an applied pass would.
    void Apply(const float color[4], unsigned int texture = 0, unsigned int sampler = 0);
    // Input layout for Vertex, checked against this program's input signature.
    ID3D10InputLayout* CreateLayout();
    std::vector<unsigned char> signature;

  private:
    ID3D10Device* device;
    unsigned int program = 0;
    ID3D10Buffer* uniforms = nullptr;
};

// A swap chain of one windowed RGBA8 back buffer on the window, as the render device asks for one.
DXGI_SWAP_CHAIN_DESC WindowedSwapChainDesc(HWND window, UINT width, UINT height);

// Binds the geometry in fresh buffers as an indexed triangle list; the device keeps the buffers.
void BindIndexedTriangles(ID3D10Device* device, ID3D10InputLayout* layout,
                          const std::vector<Vertex>& vertices,
                          const std::vector<uint32_t>& indices);
// Takes the input layout and the buffers of input slot 0 off the device, whose bindings hold
// references of their own, so that the owners' releases are the last ones.
void UnbindInput(ID3D10Device* device);

// A state that passes where the stencil equals the reference, with the depth test off and the
// given stencil write mask; null when the device refuses it.
ID3D10DepthStencilState* StencilEqualState(ID3D10Device* device, UINT8 writeMask);

// The same, drawn with DrawIndexed.
void DrawIndexedTriangles(ID3D10Device* device, ID3D10InputLayout* layout,
                          const std::vector<Vertex>& vertices,
                          const std::vector<uint32_t>& indices);
