// Test hooks for the DXGI and Direct3D 10 stand-in: failing creation calls, descriptions read back
// from the objects, bound state, recorded calls, draw and live-object counts, display modes,
// pixels.
#pragma once

#include <d3d10.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin
{
// Creation calls are the calls that hand out an object or fill in data: CreateDXGIFactory,
// EnumAdapters, EnumOutputs, GetDisplayModeList, D3D10CreateDeviceAndSwapChain, GetBuffer, the
// device's Create* calls and Map. One failure is planned at a time; it returns `result` and
// creates nothing.
void FailCreationCall(const char* call, int occurrence = 1, HRESULT result = E_FAIL);
void FailNthCreationCall(int n, HRESULT result = E_FAIL);
void ClearCreationFailure();

// Objects handed out and not yet destroyed, in all or of one interface ("ID3D10Texture2D").
int LiveObjectCount();
int LiveObjectCount(const char* interfaceName);

int DrawCallCount();
void ResetDrawCallCount();

// Release (first: references left), Present (sync interval, flags) and SetFullscreenState
// (fullscreen, target is non-null) as the system called them, while recording is on.
struct RecordedCall
{
    std::string call;
    const void* object;
    UINT first;
    UINT second;
};
void RecordCalls(bool record);
std::vector<RecordedCall> RecordedCalls();
void ClearRecordedCalls();

// The descriptions that created the objects, as passed.
DXGI_SWAP_CHAIN_DESC DescriptionOf(IDXGISwapChain* swapChain);
D3D10_TEXTURE2D_DESC DescriptionOf(ID3D10Texture2D* texture);
D3D10_BUFFER_DESC DescriptionOf(ID3D10Buffer* buffer);
D3D10_DEPTH_STENCIL_DESC DescriptionOf(ID3D10DepthStencilState* state);
D3D10_RASTERIZER_DESC DescriptionOf(ID3D10RasterizerState* state);

template <class Desc> struct ViewDescription
{
    ID3D10Resource* resource;
    bool described; // false when the view was created without a description
    Desc desc;      // as passed, or as Direct3D fills it in for a view of the whole resource
};
ViewDescription<D3D10_RENDER_TARGET_VIEW_DESC> DescriptionOf(ID3D10RenderTargetView* view);
ViewDescription<D3D10_DEPTH_STENCIL_VIEW_DESC> DescriptionOf(ID3D10DepthStencilView* view);

struct InputElement
{
    std::string semanticName;
    D3D10_INPUT_ELEMENT_DESC desc; // SemanticName points into the layout
};
std::vector<InputElement> DescriptionOf(ID3D10InputLayout* layout);

// The output-merger and rasterizer bindings of a device, without added references.
struct OutputBindings
{
    ID3D10RenderTargetView* renderTarget;
    ID3D10DepthStencilView* depthStencil;
    ID3D10DepthStencilState* depthStencilState;
    UINT stencilRef;
    ID3D10RasterizerState* rasterizerState;
    UINT viewportCount;
    D3D10_VIEWPORT viewport;
};
OutputBindings BoundOutput(ID3D10Device* device);

// The modes that every output lists from now on, in place of the display's.
void SetDisplayModes(const std::vector<DXGI_MODE_DESC>& modes);
void UseRealDisplayModes();

// The swap chain's back buffer as 8-bit RGBA, rows from the top.
std::vector<uint8_t> ReadBackBuffer(IDXGISwapChain* swapChain);
} // namespace standin
