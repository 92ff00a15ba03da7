/*
 * Sets up a Direct3D 10 device and its swap chain for one window, then clears, presents and
 * switches depth testing frame by frame. Create builds the parts in order of need: refresh rate,
 * device and swap chain, colour target, depth buffer and its states, rasterizer state, viewport,
 * matrices. It stops at the first failure and leaves what it has made to Destroy, which skips null
 * pointers. After a successful Create, drawing goes between BeginFrame and EndFrame, and the
 * matrices are handed out as copies.
 */
#include "RenderDevice.h"

#include <new>

namespace
{
// Both depth-stencil states come from this one description, so they differ in DepthEnable alone.
// With depth off, Direct3D neither tests nor writes depth, whatever the write mask says, and since
// the depth test then counts as passed, the stencil keeps its values.
void FillDepthStencilDesc(D3D10_DEPTH_STENCIL_DESC& desc, BOOL depthEnable)
{
    ZeroMemory(&desc, sizeof(desc));
    desc.DepthEnable = depthEnable;
    desc.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
    // Strictly less: after the clear to 1.0, a pixel at 0.4 is drawn and a later one at the same
    // 0.4 is rejected, so the first drawn wins a tie.
    desc.DepthFunc = D3D10_COMPARISON_LESS;
    desc.StencilEnable = TRUE;
    desc.StencilReadMask = 0xFF;
    desc.StencilWriteMask = 0xFF;
    desc.FrontFace.StencilFailOp = D3D10_STENCIL_OP_KEEP;
    // Where depth hides a pixel, front faces add one to the stencil and back faces take one away,
    // both wrapping within 8 bits: 255 goes to 0, and 0 to 255.
    desc.FrontFace.StencilDepthFailOp = D3D10_STENCIL_OP_INCR;
    desc.FrontFace.StencilPassOp = D3D10_STENCIL_OP_KEEP;
    desc.FrontFace.StencilFunc = D3D10_COMPARISON_ALWAYS;
    desc.BackFace.StencilFailOp = D3D10_STENCIL_OP_KEEP;
    desc.BackFace.StencilDepthFailOp = D3D10_STENCIL_OP_DECR;
    desc.BackFace.StencilPassOp = D3D10_STENCIL_OP_KEEP;
    desc.BackFace.StencilFunc = D3D10_COMPARISON_ALWAYS;
}
} // namespace

// Destroy tests these pointers, so they start as null to let it run even when Create was not
// called or stopped early.
RenderDevice::RenderDevice()
    : device(nullptr), swapChain(nullptr), renderTargetView(nullptr), depthStencilBuffer(nullptr),
      depthStencilState(nullptr), depthStencilView(nullptr), rasterState(nullptr),
      depthDisabledStencilState(nullptr)
{
}

// Releases nothing; the owner must call Destroy before the object goes.
RenderDevice::~RenderDevice() {}

// The display-mode query only learns a refresh rate; its temporaries are gone when it returns,
// whether it succeeds or not.
bool RenderDevice::QueryRefreshRate(int screenWidth, int screenHeight, UINT& numerator,
                                    UINT& denominator)
{
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), (void**)&factory)))
    {
        return false;
    }
    IDXGIAdapter* adapter = nullptr;
    if (FAILED(factory->EnumAdapters(0, &adapter)))
    {
        factory->Release();
        return false;
    }
    IDXGIOutput* adapterOutput = nullptr;
    if (FAILED(adapter->EnumOutputs(0, &adapterOutput)))
    {
        adapter->Release();
        factory->Release();
        return false;
    }
    // The first call, given no array, only counts the modes; the second fills an array of that
    // size. If the list has grown in between, the second call fails and the query with it.
    UINT numModes = 0;
    if (FAILED(adapterOutput->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM,
                                                 DXGI_ENUM_MODES_INTERLACED, &numModes, nullptr)))
    {
        adapterOutput->Release();
        adapter->Release();
        factory->Release();
        return false;
    }
    DXGI_MODE_DESC* displayModeList = new (std::nothrow) DXGI_MODE_DESC[numModes];
    if (displayModeList == nullptr)
    {
        adapterOutput->Release();
        adapter->Release();
        factory->Release();
        return false;
    }
    if (FAILED(adapterOutput->GetDisplayModeList(
            DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_ENUM_MODES_INTERLACED, &numModes, displayModeList)))
    {
        delete[] displayModeList;
        adapterOutput->Release();
        adapter->Release();
        factory->Release();
        return false;
    }
    // Every mode of the window's size is taken in turn, so the last one in the list wins.
    for (UINT i = 0; i < numModes; i++)
    {
        if (displayModeList[i].Width == (UINT)screenWidth &&
            displayModeList[i].Height == (UINT)screenHeight)
        {
            // The rate is a fraction: 60000 over 1001 is about 59.94 Hz. Without a match, the
            // caller's starting values stay and the query still succeeds.
            numerator = displayModeList[i].RefreshRate.Numerator;
            denominator = displayModeList[i].RefreshRate.Denominator;
        }
    }
    delete[] displayModeList;
    adapterOutput->Release();
    adapter->Release();
    factory->Release();
    return true;
}

bool RenderDevice::Create(int screenWidth, int screenHeight, bool vsync, HWND window,
                          bool fullScreen, float farPlane, float nearPlane)
{
    vsyncEnabled = vsync;

    // Without a mode of the window's size, 0 over 1 leaves the refresh rate to DXGI, which then
    // presents at the display's own rate.
    UINT numerator = 0;
    UINT denominator = 1;
    if (!QueryRefreshRate(screenWidth, screenHeight, numerator, denominator))
    {
        return false;
    }

    DXGI_SWAP_CHAIN_DESC swapChainDesc;
    ZeroMemory(&swapChainDesc, sizeof(swapChainDesc));
    swapChainDesc.BufferDesc.Width = screenWidth;
    swapChainDesc.BufferDesc.Height = screenHeight;
    // The queried rate goes unused without vsync, though the query must still have succeeded.
    if (vsyncEnabled)
    {
        swapChainDesc.BufferDesc.RefreshRate.Numerator = numerator;
        swapChainDesc.BufferDesc.RefreshRate.Denominator = denominator;
    }
    else
    {
        swapChainDesc.BufferDesc.RefreshRate.Numerator = 0;
        swapChainDesc.BufferDesc.RefreshRate.Denominator = 1;
    }
    swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    swapChainDesc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    swapChainDesc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    // One sample for each pixel. The depth buffer below must have the same sample count and size,
    // or the two cannot be bound together.
    swapChainDesc.SampleDesc.Count = 1;
    swapChainDesc.SampleDesc.Quality = 0;
    swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapChainDesc.BufferCount = 1;
    swapChainDesc.OutputWindow = window;
    swapChainDesc.Windowed = fullScreen ? FALSE : TRUE;
    // DISCARD leaves the back buffer's contents undefined after a present, so a frame cannot build
    // on the one before it and has to start with a clear.
    swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    swapChainDesc.Flags = 0;

    if (FAILED(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                             D3D10_SDK_VERSION, &swapChainDesc, &swapChain,
                                             &device)))
    {
        return false;
    }

    ID3D10Texture2D* backBufferPtr = nullptr;
    if (FAILED(swapChain->GetBuffer(0, __uuidof(ID3D10Texture2D), (LPVOID*)&backBufferPtr)))
    {
        return false;
    }
    const HRESULT viewResult =
        device->CreateRenderTargetView(backBufferPtr, nullptr, &renderTargetView);
    // The view keeps its own reference to the back buffer, so the one from GetBuffer is dropped
    // before the result is tested, on success and failure alike.
    backBufferPtr->Release();
    backBufferPtr = nullptr;
    if (FAILED(viewResult))
    {
        return false;
    }

    D3D10_TEXTURE2D_DESC depthBufferDesc;
    ZeroMemory(&depthBufferDesc, sizeof(depthBufferDesc));
    depthBufferDesc.Width = screenWidth;
    depthBufferDesc.Height = screenHeight;
    depthBufferDesc.MipLevels = 1;
    depthBufferDesc.ArraySize = 1;
    depthBufferDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthBufferDesc.SampleDesc.Count = 1;
    depthBufferDesc.SampleDesc.Quality = 0;
    depthBufferDesc.Usage = D3D10_USAGE_DEFAULT;
    depthBufferDesc.BindFlags = D3D10_BIND_DEPTH_STENCIL;
    depthBufferDesc.CPUAccessFlags = 0;
    depthBufferDesc.MiscFlags = 0;
    if (FAILED(device->CreateTexture2D(&depthBufferDesc, nullptr, &depthStencilBuffer)))
    {
        return false;
    }

    D3D10_DEPTH_STENCIL_DESC depthStencilDesc;
    FillDepthStencilDesc(depthStencilDesc, TRUE);
    if (FAILED(device->CreateDepthStencilState(&depthStencilDesc, &depthStencilState)))
    {
        return false;
    }
    // The 1 is the stencil reference. Neither state reads it, as their comparison is ALWAYS and no
    // operation is a replace.
    device->OMSetDepthStencilState(depthStencilState, 1);

    D3D10_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc;
    ZeroMemory(&depthStencilViewDesc, sizeof(depthStencilViewDesc));
    depthStencilViewDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthStencilViewDesc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    depthStencilViewDesc.Texture2D.MipSlice = 0;
    if (FAILED(device->CreateDepthStencilView(depthStencilBuffer, &depthStencilViewDesc,
                                              &depthStencilView)))
    {
        return false;
    }

    device->OMSetRenderTargets(1, &renderTargetView, depthStencilView);

    D3D10_RASTERIZER_DESC rasterDesc;
    ZeroMemory(&rasterDesc, sizeof(rasterDesc));
    rasterDesc.FillMode = D3D10_FILL_SOLID;
    rasterDesc.CullMode = D3D10_CULL_BACK;
    // Triangles that run clockwise on screen are front faces and the others are culled, so
    // reversing the index order makes a triangle vanish.
    rasterDesc.FrontCounterClockwise = FALSE;
    rasterDesc.DepthBias = 0;
    rasterDesc.DepthBiasClamp = 0.0f;
    rasterDesc.SlopeScaledDepthBias = 0.0f;
    rasterDesc.DepthClipEnable = TRUE;
    rasterDesc.ScissorEnable = FALSE;
    rasterDesc.MultisampleEnable = FALSE;
    rasterDesc.AntialiasedLineEnable = FALSE;
    if (FAILED(device->CreateRasterizerState(&rasterDesc, &rasterState)))
    {
        return false;
    }
    device->RSSetState(rasterState);

    D3D10_VIEWPORT viewport;
    viewport.TopLeftX = 0;
    viewport.TopLeftY = 0;
    viewport.Width = screenWidth;
    viewport.Height = screenHeight;
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    device->RSSetViewports(1, &viewport);

    // 45 degrees from top to bottom. The casts matter to the aspect ratio: 800 by 600 gives 1.333,
    // where integer division would give 1.
    const float fieldOfView = (float)D3DX_PI / 4.0f;
    const float screenAspect = (float)screenWidth / (float)screenHeight;
    D3DXMatrixPerspectiveFovLH(&projectionMatrix, fieldOfView, screenAspect, nearPlane, farPlane);
    // Zeros with ones on the diagonal make the identity, so the world transform moves nothing.
    ZeroMemory(&worldMatrix, sizeof(worldMatrix));
    worldMatrix._11 = 1.0f;
    worldMatrix._22 = 1.0f;
    worldMatrix._33 = 1.0f;
    worldMatrix._44 = 1.0f;
    // One unit is one pixel, with the origin at the centre: at 800 by 600, x runs from -400 to 400
    // and y from -300 at the bottom to 300 at the top.
    D3DXMatrixOrthoLH(&orthoMatrix, (float)screenWidth, (float)screenHeight, nearPlane, farPlane);

    D3D10_DEPTH_STENCIL_DESC depthStencilDesc2;
    FillDepthStencilDesc(depthStencilDesc2, FALSE);
    if (FAILED(device->CreateDepthStencilState(&depthStencilDesc2, &depthDisabledStencilState)))
    {
        return false;
    }
    return true;
}

void RenderDevice::Destroy()
{
    // A swap chain is taken out of full-screen mode before it is released, whatever its mode.
    if (swapChain)
    {
        // DXGI does not allow a swap chain to be released while it is full-screen.
        swapChain->SetFullscreenState(FALSE, nullptr);
    }
    if (rasterState)
    {
        rasterState->Release();
        rasterState = nullptr;
    }
    if (depthStencilView)
    {
        depthStencilView->Release();
        depthStencilView = nullptr;
    }
    if (depthDisabledStencilState)
    {
        depthDisabledStencilState->Release();
        depthDisabledStencilState = nullptr;
    }
    if (depthStencilState)
    {
        depthStencilState->Release();
        depthStencilState = nullptr;
    }
    if (depthStencilBuffer)
    {
        depthStencilBuffer->Release();
        depthStencilBuffer = nullptr;
    }
    if (renderTargetView)
    {
        renderTargetView->Release();
        renderTargetView = nullptr;
    }
    if (swapChain)
    {
        swapChain->Release();
        swapChain = nullptr;
    }
    // The device goes last, after everything made from it. Each pointer is nulled on release, so a
    // second Destroy does nothing.
    if (device)
    {
        device->Release();
        device = nullptr;
    }
}

void RenderDevice::BeginFrame()
{
    const float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->ClearRenderTargetView(renderTargetView, color);
    // Depth only: the stencil values stay as they were.
    device->ClearDepthStencilView(depthStencilView, D3D10_CLEAR_DEPTH, 1.0f, 0);
}

void RenderDevice::EndFrame()
{
    // An interval of 1 waits for the next vertical blank; 0 presents at once.
    swapChain->Present(vsyncEnabled ? 1 : 0, 0);
}

ID3D10Device* RenderDevice::DeviceHandle()
{
    // Lent without an added reference: the caller must not release it, nor use it after Destroy.
    return device;
}

void RenderDevice::ProjectionMatrix(Matrix4& matrix)
{
    matrix = projectionMatrix;
}

void RenderDevice::WorldMatrix(Matrix4& matrix)
{
    matrix = worldMatrix;
}

void RenderDevice::OrthoMatrix(Matrix4& matrix)
{
    matrix = orthoMatrix;
}

// Binds the state that Create left bound, so this undoes DepthTestOff.
void RenderDevice::DepthTestOn()
{
    device->OMSetDepthStencilState(depthStencilState, 1);
}

void RenderDevice::DepthTestOff()
{
    device->OMSetDepthStencilState(depthDisabledStencilState, 1);
}
