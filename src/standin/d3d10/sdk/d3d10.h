// Stand-in: the Direct3D 10 device: buffers, textures, views, states, input layouts, clears, draws.
// Not reproduced: free shaders, queries, non-indexed draws, Get* calls, texture Map, multisampling;
// beside the window's back buffer a depth-stencil view draws into the window's own buffer.
#pragma once

#include "windef.h"
#include "dxgi.h"

typedef unsigned char UINT8;

// Callers pass this as the sdkVersion argument of D3D10CreateDeviceAndSwapChain.
#define D3D10_SDK_VERSION 29
// Goes in AlignedByteOffset to place an element straight after the previous one in its slot: after
// an R32G32B32_FLOAT at offset 0, the next element starts at byte 12.
#define D3D10_APPEND_ALIGNED_ELEMENT 0xffffffff

typedef enum D3D10_DRIVER_TYPE
{
    D3D10_DRIVER_TYPE_HARDWARE = 0
} D3D10_DRIVER_TYPE;

typedef enum D3D10_USAGE
{
    D3D10_USAGE_DEFAULT = 0,
    D3D10_USAGE_IMMUTABLE = 1,
    D3D10_USAGE_DYNAMIC = 2,
    D3D10_USAGE_STAGING = 3
} D3D10_USAGE;

// Single bits, combined with OR in BindFlags: a texture that is both drawn into and sampled has
// 0x20 | 0x8 = 0x28.
typedef enum D3D10_BIND_FLAG
{
    D3D10_BIND_VERTEX_BUFFER = 0x1,
    D3D10_BIND_INDEX_BUFFER = 0x2,
    D3D10_BIND_CONSTANT_BUFFER = 0x4,
    D3D10_BIND_SHADER_RESOURCE = 0x8,
    D3D10_BIND_STREAM_OUTPUT = 0x10,
    D3D10_BIND_RENDER_TARGET = 0x20,
    D3D10_BIND_DEPTH_STENCIL = 0x40
} D3D10_BIND_FLAG;

typedef enum D3D10_CPU_ACCESS_FLAG
{
    D3D10_CPU_ACCESS_WRITE = 0x10000,
    D3D10_CPU_ACCESS_READ = 0x20000
} D3D10_CPU_ACCESS_FLAG;

// Modes, not bits to combine, although READ_WRITE happens to equal READ | WRITE: 5 is
// NO_OVERWRITE, not READ added to DISCARD. WRITE_DISCARD gives up the old contents, while
// WRITE_NO_OVERWRITE is the caller's promise to leave alone data that earlier draws may still
// read.
typedef enum D3D10_MAP
{
    D3D10_MAP_READ = 1,
    D3D10_MAP_WRITE = 2,
    D3D10_MAP_READ_WRITE = 3,
    D3D10_MAP_WRITE_DISCARD = 4,
    D3D10_MAP_WRITE_NO_OVERWRITE = 5
} D3D10_MAP;

// Belongs in Map's mapFlags argument, not in mapType.
typedef enum D3D10_MAP_FLAG
{
    D3D10_MAP_FLAG_DO_NOT_WAIT = 0x100000
} D3D10_MAP_FLAG;

// Bits for ClearDepthStencilView: 0x3 clears both parts, and a part whose bit is absent keeps its
// contents.
typedef enum D3D10_CLEAR_FLAG
{
    D3D10_CLEAR_DEPTH = 0x1,
    D3D10_CLEAR_STENCIL = 0x2
} D3D10_CLEAR_FLAG;

typedef struct D3D10_BUFFER_DESC
{
    // Size of the whole buffer in bytes, not in elements: 24 vertices of 20 bytes need 480.
    UINT ByteWidth;
    D3D10_USAGE Usage;
    // The flag fields are UINT rather than the enum type, because C++ does not convert an OR of
    // enumerators back to the enum without a cast.
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D10_BUFFER_DESC;

typedef struct D3D10_SUBRESOURCE_DATA
{
    const void* pSysMem;
    // Bytes from the start of one texture row to the next: 1024 for a tightly packed row of 256
    // four-byte pixels. It has no meaning for a buffer's data.
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
} D3D10_SUBRESOURCE_DATA;

typedef struct D3D10_TEXTURE2D_DESC
{
    UINT Width;
    UINT Height;
    // By Direct3D 10's rules 0 asks for the full chain down to 1x1, so a 256x256 texture gets 9
    // levels (256, 128, 64, 32, 16, 8, 4, 2, 1).
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D10_TEXTURE2D_DESC;

// The view dimension enums are numbered separately: TEXTURE2D is 4 here and for shader resources
// but 3 for depth-stencil views, so a value must not be carried from one kind of view to another.
typedef enum D3D10_RTV_DIMENSION
{
    D3D10_RTV_DIMENSION_UNKNOWN = 0,
    D3D10_RTV_DIMENSION_TEXTURE2D = 4
} D3D10_RTV_DIMENSION;

typedef struct D3D10_TEX2D_RTV
{
    UINT MipSlice;
} D3D10_TEX2D_RTV;

typedef struct D3D10_RENDER_TARGET_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D10_RTV_DIMENSION ViewDimension;
    // ViewDimension tells which union member applies. The union is anonymous, so callers write
    // desc.Texture2D.MipSlice directly; giving it a name would break them.
    union
    {
        D3D10_TEX2D_RTV Texture2D;
    };
} D3D10_RENDER_TARGET_VIEW_DESC;

typedef enum D3D10_DSV_DIMENSION
{
    D3D10_DSV_DIMENSION_UNKNOWN = 0,
    D3D10_DSV_DIMENSION_TEXTURE2D = 3
} D3D10_DSV_DIMENSION;

typedef struct D3D10_TEX2D_DSV
{
    UINT MipSlice;
} D3D10_TEX2D_DSV;

typedef struct D3D10_DEPTH_STENCIL_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D10_DSV_DIMENSION ViewDimension;
    union
    {
        D3D10_TEX2D_DSV Texture2D;
    };
} D3D10_DEPTH_STENCIL_VIEW_DESC;

typedef enum D3D10_SRV_DIMENSION
{
    D3D10_SRV_DIMENSION_UNKNOWN = 0,
    D3D10_SRV_DIMENSION_TEXTURE2D = 4
} D3D10_SRV_DIMENSION;

typedef struct D3D10_TEX2D_SRV
{
    // MostDetailedMip and MipLevels describe a range: 2 and 3 select levels 2, 3 and 4.
    UINT MostDetailedMip;
    UINT MipLevels;
} D3D10_TEX2D_SRV;

typedef struct D3D10_SHADER_RESOURCE_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D10_SRV_DIMENSION ViewDimension;
    union
    {
        D3D10_TEX2D_SRV Texture2D;
    };
} D3D10_SHADER_RESOURCE_VIEW_DESC;

// Starts at 1, so a description that was merely zeroed holds no valid comparison and DepthFunc and
// StencilFunc must be filled in. The new value stands on the left: LESS passes when the incoming
// depth is less than the stored one.
typedef enum D3D10_COMPARISON_FUNC
{
    D3D10_COMPARISON_NEVER = 1,
    D3D10_COMPARISON_LESS = 2,
    D3D10_COMPARISON_EQUAL = 3,
    D3D10_COMPARISON_LESS_EQUAL = 4,
    D3D10_COMPARISON_GREATER = 5,
    D3D10_COMPARISON_NOT_EQUAL = 6,
    D3D10_COMPARISON_GREATER_EQUAL = 7,
    D3D10_COMPARISON_ALWAYS = 8
} D3D10_COMPARISON_FUNC;

typedef enum D3D10_DEPTH_WRITE_MASK
{
    D3D10_DEPTH_WRITE_MASK_ZERO = 0,
    D3D10_DEPTH_WRITE_MASK_ALL = 1
} D3D10_DEPTH_WRITE_MASK;

// The _SAT forms stop at the ends of the 8-bit range and the plain ones wrap: from 255, INCR_SAT
// stays at 255 while INCR gives 0. Like the comparisons, the values start at 1, so zero is not
// KEEP.
typedef enum D3D10_STENCIL_OP
{
    D3D10_STENCIL_OP_KEEP = 1,
    D3D10_STENCIL_OP_ZERO = 2,
    D3D10_STENCIL_OP_REPLACE = 3,
    D3D10_STENCIL_OP_INCR_SAT = 4,
    D3D10_STENCIL_OP_DECR_SAT = 5,
    D3D10_STENCIL_OP_INVERT = 6,
    D3D10_STENCIL_OP_INCR = 7,
    D3D10_STENCIL_OP_DECR = 8
} D3D10_STENCIL_OP;

typedef struct D3D10_DEPTH_STENCILOP_DESC
{
    // One operation is picked per sample: StencilFailOp when the stencil test fails,
    // StencilDepthFailOp when it passes but the depth test fails, StencilPassOp when both pass.
    D3D10_STENCIL_OP StencilFailOp;
    D3D10_STENCIL_OP StencilDepthFailOp;
    D3D10_STENCIL_OP StencilPassOp;
    D3D10_COMPARISON_FUNC StencilFunc;
} D3D10_DEPTH_STENCILOP_DESC;

typedef struct D3D10_DEPTH_STENCIL_DESC
{
    BOOL DepthEnable;
    // Separate from DepthEnable, so that geometry can be tested against the depth buffer without
    // changing it: DepthEnable TRUE with a mask of ZERO.
    D3D10_DEPTH_WRITE_MASK DepthWriteMask;
    D3D10_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    // ANDed with both the reference value and the stored value before StencilFunc compares them;
    // StencilWriteMask limits which bits an operation may change.
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D10_DEPTH_STENCILOP_DESC FrontFace;
    D3D10_DEPTH_STENCILOP_DESC BackFace;
} D3D10_DEPTH_STENCIL_DESC;

// The values start at 2 here and at 1 for culling, so a zeroed rasterizer description is not a
// valid one.
typedef enum D3D10_FILL_MODE
{
    D3D10_FILL_WIREFRAME = 2,
    D3D10_FILL_SOLID = 3
} D3D10_FILL_MODE;

typedef enum D3D10_CULL_MODE
{
    D3D10_CULL_NONE = 1,
    D3D10_CULL_FRONT = 2,
    D3D10_CULL_BACK = 3
} D3D10_CULL_MODE;

typedef struct D3D10_RASTERIZER_DESC
{
    D3D10_FILL_MODE FillMode;
    D3D10_CULL_MODE CullMode;
    // Decides which winding CullMode refers to: with FALSE, triangles that appear clockwise are
    // front faces, so CULL_BACK drops the counter-clockwise ones. Flipping this field alone swaps
    // the visible side.
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
} D3D10_RASTERIZER_DESC;

// The rectangle is in whole pixels of the render target, with the origin at the top left and
// integer fields. MinDepth and MaxDepth lie within 0 to 1 and give the range that projected depth
// is mapped to.
typedef struct D3D10_VIEWPORT
{
    INT TopLeftX;
    INT TopLeftY;
    UINT Width;
    UINT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
} D3D10_VIEWPORT;

typedef enum D3D10_INPUT_CLASSIFICATION
{
    D3D10_INPUT_PER_VERTEX_DATA = 0,
    D3D10_INPUT_PER_INSTANCE_DATA = 1
} D3D10_INPUT_CLASSIFICATION;

typedef struct D3D10_INPUT_ELEMENT_DESC
{
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    // Counted in bytes from the start of a vertex in its InputSlot, not from the previous element.
    UINT AlignedByteOffset;
    D3D10_INPUT_CLASSIFICATION InputSlotClass;
    // Must be 0 for per-vertex data; for per-instance data it is the number of instances drawn
    // before the element advances.
    UINT InstanceDataStepRate;
} D3D10_INPUT_ELEMENT_DESC;

typedef enum D3D10_PRIMITIVE_TOPOLOGY
{
    D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    // Takes three indices per triangle without sharing between triangles, so 36 indices give 12
    // triangles.
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4
} D3D10_PRIMITIVE_TOPOLOGY;

struct ID3D10Resource : public IUnknown
{
  protected:
    // Protected and non-virtual: deleting through an interface pointer does not compile, so an
    // object's life ends through Release, and the destructor takes no slot in the virtual table.
    // The other interfaces here follow the same pattern.
    ~ID3D10Resource() = default;
};
STANDIN_DECLARE_UUID(ID3D10Resource, 0x9b7e4c01, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6,
                     0x89, 0xf0)

struct ID3D10Buffer : public ID3D10Resource
{
    // The pointer written to data is valid until Unmap, so pair each successful call with one
    // Unmap and do not keep the pointer beyond it.
    virtual HRESULT STDMETHODCALLTYPE Map(D3D10_MAP mapType, UINT mapFlags, void** data) = 0;
    virtual void STDMETHODCALLTYPE Unmap() = 0;

  protected:
    ~ID3D10Buffer() = default;
};
// Several ids here differ only in their first field (0x9b7e4c01 for the resource, 0x9b7e4c02 for
// the buffer), so check that field when copying a declaration: two interfaces with one id could
// not be told apart by QueryInterface.
STANDIN_DECLARE_UUID(ID3D10Buffer, 0x9b7e4c02, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6,
                     0x89, 0xf0)

struct ID3D10Texture2D : public ID3D10Resource
{
  protected:
    ~ID3D10Texture2D() = default;
};
STANDIN_DECLARE_UUID(ID3D10Texture2D, 0x9b7e4c04, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04,
                     0xf6, 0x89, 0xf0)

struct ID3D10ShaderResourceView : public IUnknown
{
  protected:
    ~ID3D10ShaderResourceView() = default;
};
STANDIN_DECLARE_UUID(ID3D10ShaderResourceView, 0x9b7e4c07, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27,
                     0x04, 0xf6, 0x89, 0xf0)

struct ID3D10RenderTargetView : public IUnknown
{
  protected:
    ~ID3D10RenderTargetView() = default;
};
STANDIN_DECLARE_UUID(ID3D10RenderTargetView, 0x9b7e4c08, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27,
                     0x04, 0xf6, 0x89, 0xf0)

struct ID3D10DepthStencilView : public IUnknown
{
  protected:
    ~ID3D10DepthStencilView() = default;
};
STANDIN_DECLARE_UUID(ID3D10DepthStencilView, 0x9b7e4c09, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27,
                     0x04, 0xf6, 0x89, 0xf0)

struct ID3D10InputLayout : public IUnknown
{
  protected:
    ~ID3D10InputLayout() = default;
};
STANDIN_DECLARE_UUID(ID3D10InputLayout, 0x9b7e4c0b, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04,
                     0xf6, 0x89, 0xf0)

struct ID3D10DepthStencilState : public IUnknown
{
  protected:
    ~ID3D10DepthStencilState() = default;
};
STANDIN_DECLARE_UUID(ID3D10DepthStencilState, 0x2b4b1cc8, 0xa4ad, 0x41f8, 0x83, 0x22, 0xca, 0x86,
                     0xfc, 0x3e, 0xc6, 0x75)

struct ID3D10RasterizerState : public IUnknown
{
  protected:
    ~ID3D10RasterizerState() = default;
};
STANDIN_DECLARE_UUID(ID3D10RasterizerState, 0xa2a07292, 0x89af, 0x4345, 0xbe, 0x2e, 0xc5, 0x3d,
                     0x9f, 0xbb, 0x6e, 0x9f)

struct ID3D10Device : public IUnknown
{
    // The Create methods report failure through their HRESULT and hand back the object through the
    // last parameter. The setters, clears and draws further down return void, so a caller gets no
    // result from them to check.
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D10_BUFFER_DESC* desc,
                                                   const D3D10_SUBRESOURCE_DATA* initialData,
                                                   ID3D10Buffer** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc,
                                                      const D3D10_SUBRESOURCE_DATA* initialData,
                                                      ID3D10Texture2D** texture) = 0;
    // Takes the base ID3D10Resource, so a texture from CreateTexture2D or from the swap chain's
    // GetBuffer can be passed without a cast. In Direct3D 10 a null desc asks for a view of mip 0
    // in the resource's own format.
    virtual HRESULT STDMETHODCALLTYPE
    CreateRenderTargetView(ID3D10Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                           ID3D10RenderTargetView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateDepthStencilView(ID3D10Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                           ID3D10DepthStencilView** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateShaderResourceView(ID3D10Resource* resource, const D3D10_SHADER_RESOURCE_VIEW_DESC* desc,
                             ID3D10ShaderResourceView** view) = 0;
    // The elements are matched against a vertex shader's input signature; with effects, the
    // pIAInputSignature and IAInputSignatureSize of a D3D10_PASS_DESC supply these two arguments.
    virtual HRESULT STDMETHODCALLTYPE
    CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, UINT numElements,
                      const void* shaderBytecodeWithInputSignature, SIZE_T bytecodeLength,
                      ID3D10InputLayout** layout) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc,
                                                              ID3D10DepthStencilState** state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc,
                                                            ID3D10RasterizerState** state) = 0;

    // The reference value is passed beside the state object, so one state can serve draws with
    // different references.
    virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D10DepthStencilState* state,
                                                          UINT stencilRef) = 0;
    // Replaces the whole set of bound targets, the depth-stencil view included: passing null for
    // depthStencil unbinds the earlier one.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT numViews,
                                                      ID3D10RenderTargetView* const* renderTargets,
                                                      ID3D10DepthStencilView* depthStencil) = 0;
    virtual void STDMETHODCALLTYPE RSSetState(ID3D10RasterizerState* state) = 0;
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT numViewports,
                                                  const D3D10_VIEWPORT* viewports) = 0;
    // The array parameter is really a pointer, so the compiler does not check that four floats are
    // supplied.
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D10RenderTargetView* view,
                                                         const FLOAT colorRGBA[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D10DepthStencilView* view,
                                                         UINT clearFlags, FLOAT depth,
                                                         UINT8 stencil) = 0;

    virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D10InputLayout* layout) = 0;
    // The three arrays run in parallel with numBuffers entries: entry i sets slot startSlot + i.
    // Strides and offsets are in bytes.
    virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT numBuffers,
                                                      ID3D10Buffer* const* buffers,
                                                      const UINT* strides, const UINT* offsets) = 0;
    // The format gives the index size, R16_UINT for 2 bytes or R32_UINT for 4, and must match what
    // the buffer holds; offset is in bytes.
    virtual void STDMETHODCALLTYPE IASetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format,
                                                    UINT offset) = 0;
    virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY topology) = 0;
    // startIndexLocation counts indices, not bytes. baseVertexLocation is added to each index read
    // and may be negative: index 3 with a base of 100 fetches vertex 103.
    virtual void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndexLocation,
                                               INT baseVertexLocation) = 0;

  protected:
    ~ID3D10Device() = default;
};
STANDIN_DECLARE_UUID(ID3D10Device, 0x9b7e4c0f, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6,
                     0x89, 0xf0)

HRESULT WINAPI D3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                             HMODULE software, UINT flags, UINT sdkVersion,
                                             DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                             IDXGISwapChain** swapChain, ID3D10Device** device);

#include "d3d10effect.h"
