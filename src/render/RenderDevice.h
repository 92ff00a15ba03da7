/*
 * Gives one window's Direct3D interfaces a single holder: Create fills the pointers, the frame
 * calls use them and Destroy releases them.
 */
#pragma once

#include <windows.h>
#include <d3d10.h>

#include "Matrix4.h"

// The Direct3D 10 device with the window's swap chain, the depth buffer, the two depth-stencil
// states, the rasterizer state, the viewport and the three matrices.
class RenderDevice
{
  public:
    RenderDevice();
    // A copy would hold the same pointers, and calling Destroy on both would release them twice.
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;
    ~RenderDevice();

    // The far plane comes before the near plane, the reverse of the D3DX matrix calls; both are
    // floats, so the compiler accepts a swap in silence.
    bool Create(int screenWidth, int screenHeight, bool vsync, HWND window, bool fullScreen,
                float farPlane, float nearPlane);
    void Destroy();
    void BeginFrame();
    void EndFrame();
    ID3D10Device* DeviceHandle();
    void ProjectionMatrix(Matrix4& matrix);
    void WorldMatrix(Matrix4& matrix);
    void OrthoMatrix(Matrix4& matrix);
    void DepthTestOn();
    void DepthTestOff();

    bool vsyncEnabled;
    ID3D10Device* device;
    IDXGISwapChain* swapChain;
    ID3D10RenderTargetView* renderTargetView;
    ID3D10Texture2D* depthStencilBuffer;
    ID3D10DepthStencilState* depthStencilState;
    ID3D10DepthStencilView* depthStencilView;
    ID3D10RasterizerState* rasterState;
    Matrix4 projectionMatrix;
    Matrix4 worldMatrix;
    Matrix4 orthoMatrix;
    ID3D10DepthStencilState* depthDisabledStencilState;

  private:
    bool QueryRefreshRate(int screenWidth, int screenHeight, UINT& numerator, UINT& denominator);
};
