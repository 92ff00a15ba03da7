// The objects behind the Direct3D 10 stand-in's interfaces, shared by its sources and its test
// hooks.
#pragma once

#include <d3d10.h>

#include "com_object.h"
#include "d3d10_device_access.h"
#include "d3d10_gl_state.h"
#include "d3d10_hooks.h"
#include "gl_functions.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace standin::d3d10
{
// The number a caller stored in an enumeration field. Direct3D refuses one that names no
// enumerator, and reading such a value as the enumeration is undefined: checks read it here.
template <class Enum> UINT StoredValue(const Enum& field)
{
    static_assert(std::is_enum_v<Enum> && sizeof(Enum) == sizeof(UINT));
    UINT value;
    std::memcpy(&value, &field, sizeof(value));
    return value;
}

class Device;

// What a depth-stencil buffer's stencil holds, as far as the device can tell: one value
// everywhere, or unknown once anything may have written it otherwise.
struct StencilContents
{
    bool known = false;
    UINT8 value = 0;
};

// Every object that owns OpenGL names counts as a child of its device: the device, and with it the
// context, lives until the last child is gone, even after the system's last Release of the device.
class DeviceChild
{
  public:
    explicit DeviceChild(Device* device);
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;
    ~DeviceChild();
    Device* const device;
};

class Texture2D final : public ComObject<ID3D10Texture2D, ID3D10Resource>, public DeviceChild
{
  public:
    Texture2D(Device* device, const D3D10_TEXTURE2D_DESC& desc, UINT mipLevels, GLuint texture);
    ~Texture2D() override;
    const D3D10_TEXTURE2D_DESC desc;
    const UINT mipLevels; // MipLevels resolved: 0 in the description means the full chain
    const GLuint texture;
    // The swap chain's back buffer when it is the window's own: its render target view draws
    // straight into the window's framebuffer, and Present has nothing to copy.
    bool window = false;
    // Of every level, for a depth-stencil texture.
    StencilContents stencil;
};

class Buffer final : public ComObject<ID3D10Buffer, ID3D10Resource>, public DeviceChild
{
  public:
    Buffer(Device* device, const D3D10_BUFFER_DESC& desc, GLuint buffer);
    ~Buffer() override;
    // What the initial contents tell draws; false when memory for a dynamic vertex buffer's copy
    // cannot be had.
    bool Take(const D3D10_SUBRESOURCE_DATA* initialData);
    HRESULT STDMETHODCALLTYPE Map(D3D10_MAP mapType, UINT mapFlags, void** data) override;
    void STDMETHODCALLTYPE Unmap() override;
    // Where in the storage draws read the contents now.
    GLintptr Base() const { return GLintptr(segment) * GLintptr(desc.ByteWidth); }
    const D3D10_BUFFER_DESC desc;
    const GLuint buffer;
    // Where the buffer is bound to be written: where its draws read it, so that the binding
    // serves both.
    const GLenum target;
    // A dynamic vertex or index buffer holds a few copies of its contents in its storage: a
    // discarding Map writes the next one, which no draw has read, and orphans the storage only
    // when each was written. Constant buffers, which passes bind by name alone, hold one.
    const UINT segments;
    bool mapped = false;
    // The bytes of the contents that draws read up to the last one that is not zero: past it
    // every vertex is zero. The whole buffer where that is not known.
    UINT liveBytes;
    // Of an index buffer: how many of its first indices, read as 16-bit or as 32-bit values, are
    // 0, 1, 2, ... in order.
    UINT countingIndices16 = 0;
    UINT countingIndices32 = 0;

  private:
    void SendCopy();

    UINT segment = 0;
    // A dynamic vertex buffer is written through a copy in memory, of which Unmap sends the
    // storage what is not zero, and the zeros where an earlier content of the segment was not.
    std::vector<unsigned char> copy;
    // Of each segment of the storage: the bytes past which it holds zeros.
    std::vector<UINT> storedBytes;
};

// A view keeps its texture alive and has a framebuffer of its own, so that it can be cleared
// whether or not it is bound.
class RenderTargetView final : public ComObject<ID3D10RenderTargetView>, public DeviceChild
{
  public:
    RenderTargetView(Device* device, Texture2D* texture, bool described,
                     const D3D10_RENDER_TARGET_VIEW_DESC& desc, GLuint framebuffer);
    ~RenderTargetView() override;
    Held<Texture2D> texture;
    const bool described;
    const D3D10_RENDER_TARGET_VIEW_DESC desc;
    const GLuint framebuffer;
};

class DepthStencilView final : public ComObject<ID3D10DepthStencilView>, public DeviceChild
{
  public:
    DepthStencilView(Device* device, Texture2D* texture, bool described,
                     const D3D10_DEPTH_STENCIL_VIEW_DESC& desc, GLuint framebuffer);
    ~DepthStencilView() override;
    Held<Texture2D> texture;
    const bool described;
    const D3D10_DEPTH_STENCIL_VIEW_DESC desc;
    const GLuint framebuffer;
};

class ShaderResourceView final : public ComObject<ID3D10ShaderResourceView>, public DeviceChild
{
  public:
    ShaderResourceView(Device* device, Texture2D* texture);
    Held<Texture2D> texture;
};

class DepthStencilState final : public ComObject<ID3D10DepthStencilState>, public DeviceChild
{
  public:
    DepthStencilState(Device* device, const D3D10_DEPTH_STENCIL_DESC& desc);
    ~DepthStencilState() override;
    const D3D10_DEPTH_STENCIL_DESC desc;
    // Whether a draw may change a stencil value while the state is bound.
    const bool writesStencil;
};

class RasterizerState final : public ComObject<ID3D10RasterizerState>, public DeviceChild
{
  public:
    RasterizerState(Device* device, const D3D10_RASTERIZER_DESC& desc);
    ~RasterizerState() override;
    const D3D10_RASTERIZER_DESC desc;
};

// One vertex attribute as OpenGL reads it, for an element that the input signature uses.
struct VertexAttribute
{
    GLuint location;
    GLint components;
    GLenum type;
    GLboolean normalized;
    UINT slot;
    UINT offset;
};

class InputLayout final : public ComObject<ID3D10InputLayout>, public DeviceChild
{
  public:
    InputLayout(Device* device, std::vector<D3D10_INPUT_ELEMENT_DESC> elements,
                std::vector<std::string> semanticNames, std::vector<VertexAttribute> attributes);
    // Copies of the elements passed, whose semantic names point into semanticNames.
    std::vector<D3D10_INPUT_ELEMENT_DESC> elements;
    const std::vector<std::string> semanticNames;
    const std::vector<VertexAttribute> attributes;
};

class Device final : public ComObject<ID3D10Device>
{
  public:
    Device(HWND window, void* context);
    ~Device() override;

    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D10_BUFFER_DESC* desc,
                                           const D3D10_SUBRESOURCE_DATA* initialData,
                                           ID3D10Buffer** buffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc,
                                              const D3D10_SUBRESOURCE_DATA* initialData,
                                              ID3D10Texture2D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D10Resource* resource,
                                                     const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                                     ID3D10RenderTargetView** view) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D10Resource* resource,
                                                     const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                                     ID3D10DepthStencilView** view) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D10Resource* resource,
                                                       const D3D10_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       ID3D10ShaderResourceView** view) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements,
                                                UINT numElements,
                                                const void* shaderBytecodeWithInputSignature,
                                                SIZE_T bytecodeLength,
                                                ID3D10InputLayout** layout) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc,
                                                      ID3D10DepthStencilState** state) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc,
                                                    ID3D10RasterizerState** state) override;

    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D10DepthStencilState* state,
                                                  UINT stencilRef) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT numViews,
                                              ID3D10RenderTargetView* const* renderTargets,
                                              ID3D10DepthStencilView* depthStencil) override;
    void STDMETHODCALLTYPE RSSetState(ID3D10RasterizerState* state) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT numViewports,
                                          const D3D10_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D10RenderTargetView* view,
                                                 const FLOAT colorRGBA[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D10DepthStencilView* view, UINT clearFlags,
                                                 FLOAT depth, UINT8 stencil) override;

    void STDMETHODCALLTYPE IASetInputLayout(ID3D10InputLayout* layout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT numBuffers,
                                              ID3D10Buffer* const* buffers, const UINT* strides,
                                              const UINT* offsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format,
                                            UINT offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY topology) override;
    void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndexLocation,
                                       INT baseVertexLocation) override;

    void ApplyPassProgram(const PassProgram& pass);
    void UploadUniformBuffer(GLuint buffer, const void* bytes, size_t size);
    void UseProgram(GLuint program);
    void ChildCreated();
    void ChildDestroyed();
    // The framebuffer of the bound views, bound again after the stand-in drew into another one.
    void RestoreFramebuffer();
    // Every next binding is made again: OpenGL names were deleted or rebound behind the device's
    // back.
    void ForgetBindings();
    // Present tells the size of the window it showed: the window's buffers are new when it changed.
    void WindowPresented(int width, int height);
    // Clears the depth-stencil attachment of the draw framebuffer bound, whatever the write masks;
    // everyLevel tells whether it is all of the storage whose stencil the contents describe.
    void ClearDepthStencil(bool clearDepth, bool clearStencil, FLOAT depth, UINT8 stencil,
                           StencilContents& contents, bool everyLevel);
    // OpenGL's state as the device set it.
    GlState glState;

    const HWND window;
    void* const context; // the window system's GL context, destroyed with the device

    // Pipeline state as bound by the system.
    Held<DepthStencilState> depthStencilState;
    UINT stencilRef = 0;
    Held<RasterizerState> rasterizerState;
    Held<RenderTargetView> renderTarget;
    Held<DepthStencilView> depthStencil;
    UINT viewportCount = 0;
    D3D10_VIEWPORT viewport{};
    Held<InputLayout> inputLayout;
    Held<Buffer> vertexBuffers[inputSlots];
    UINT strides[inputSlots] = {};
    UINT offsets[inputSlots] = {};
    Held<Buffer> indexBuffer;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D10_PRIMITIVE_TOPOLOGY topology = D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED;
    PassProgram pass{};

    // Live state objects, found again when an equal description is asked for, as Direct3D does.
    std::vector<DepthStencilState*> depthStencilStates;
    std::vector<RasterizerState*> rasterizerStates;

  protected:
    void LastReferenceDropped() override;

  private:
    // The input-assembly bindings that a vertex array holds.
    struct DrawBindings
    {
        const InputLayout* layout = nullptr;
        GLuint vertexBuffers[inputSlots] = {};
        UINT strides[inputSlots] = {};
        uintptr_t offsets[inputSlots] = {}; // where the slot's vertices start in its storage
        GLuint indexBuffer = 0;
        bool operator==(const DrawBindings&) const = default;
    };
    // A vertex array per recent binding, so that drawing again with one binds it alone; none is
    // known after ForgetBindings, as a name it holds may have been deleted.
    struct VertexArray
    {
        GLuint name = 0;
        GLuint enabledAttributes = 0; // one bit per attribute location
        bool known = false;
        DrawBindings bindings;
    };
    static constexpr int vertexArrayCount = 8;

    void ApplyDepthStencilState();
    void ApplyRasterizerState();
    void ApplyViewport();
    void ClearBindings();
    void ClearWindowStencil();
    void DestroyWhenUnused();
    const D3D10_DEPTH_STENCIL_DESC& BoundDepthStencilDesc() const;
    // The stencil that draws and clears of the bound depth-stencil view reach; null for none.
    StencilContents* BoundStencil();
    bool DrawableState(const char* call);
    UINT IndicesThatDraw(UINT indexCount, UINT startIndexLocation, INT baseVertexLocation) const;
    INT BindInputAssembly();
    void BindPass();

    VertexArray vertexArrays[vertexArrayCount];
    int nextVertexArray = 0; // the one to take for a new binding
    GLuint framebuffer = 0;
    GLuint boundFramebuffer = 0; // the device's framebuffer, or 0 for the window's
    // The window's own depth-stencil buffer, which stands for a view bound beside its back buffer.
    StencilContents windowStencil;
    int windowWidth = 0;
    int windowHeight = 0;
    int children = 0;
    bool released = false;
    bool clearing = false;
};

class SwapChain final : public ComObject<IDXGISwapChain>
{
  public:
    SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, Texture2D* backBuffer,
              GLuint readFramebuffer);
    ~SwapChain() override;
    HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) override;
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override;
    Held<Device> device;
    const DXGI_SWAP_CHAIN_DESC desc;
    Held<Texture2D> backBuffer;
    const GLuint readFramebuffer;

  private:
    int swapInterval = -1; // as last set; -1 before the first Present
    bool syncUnavailableReported = false;
};

// The live device; the stand-in drives one OpenGL context, so there is at most one.
Device* CurrentDevice();

// The swap chain of a new device, with a back buffer of the description's size (the window's where
// the description gives 0); it starts in full-screen mode when the description is not windowed.
HRESULT ValidateSwapChainDesc(const DXGI_SWAP_CHAIN_DESC& desc);
HRESULT CreateSwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, SwapChain** swapChain);

// The framebuffer of a view: one attachment of the texture's mip level, checked for completeness.
// 0 when OpenGL finds it incomplete.
GLuint CreateViewFramebuffer(Device& device, GLenum attachment, const Texture2D& texture,
                             UINT mipSlice);

// A texture as CreateTexture2D makes it, for the device and for the swap chain's back buffer; with
// no texture to fill in, only the description is checked.
HRESULT CreateTexture(Device& device, const D3D10_TEXTURE2D_DESC& desc,
                      const D3D10_SUBRESOURCE_DATA* initialData, Texture2D** texture);
} // namespace standin::d3d10
