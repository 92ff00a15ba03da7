// The Direct3D 10 device on one OpenGL 3.3 core context: its creation and lifetime, the pipeline
// bindings with Direct3D's conventions, the clears and DrawIndexed.
#include "d3d10_objects_gl.h"
#include "report.h"
#include "window_system.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace standin::d3d10
{
namespace
{
const char* const family = "d3d10";
Device* liveDevice = nullptr;

// Descriptions are checked when the states are created; the tables follow the enumerations.
GLenum Comparison(D3D10_COMPARISON_FUNC function)
{
    static const GLenum functions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                       GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return functions[function - D3D10_COMPARISON_NEVER];
}

GLenum StencilOperation(D3D10_STENCIL_OP operation)
{
    // Direct3D's INCR_SAT and DECR_SAT clamp like OpenGL's INCR and DECR; its INCR and DECR wrap.
    static const GLenum operations[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                        GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return operations[operation - D3D10_STENCIL_OP_KEEP];
}

// What Direct3D uses while no state object is bound.
constexpr D3D10_DEPTH_STENCILOP_DESC defaultStencilFace = {
    D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_COMPARISON_ALWAYS};
constexpr D3D10_DEPTH_STENCIL_DESC defaultDepthStencil = {
    TRUE, D3D10_DEPTH_WRITE_MASK_ALL, D3D10_COMPARISON_LESS, FALSE, 0xFF,
    0xFF, defaultStencilFace,         defaultStencilFace};

D3D10_RASTERIZER_DESC DefaultRasterizer()
{
    return {D3D10_FILL_SOLID, D3D10_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
}

void ApplyStencilFace(GlState& state, GLenum face, const D3D10_DEPTH_STENCILOP_DESC& op,
                      UINT reference, UINT8 readMask)
{
    state.StencilFace(face, Comparison(op.StencilFunc), GLint(reference & 0xFF), readMask,
                      StencilOperation(op.StencilFailOp), StencilOperation(op.StencilDepthFailOp),
                      StencilOperation(op.StencilPassOp));
}

UINT MipExtent(UINT extent, UINT mip)
{
    const UINT reduced = extent >> mip;
    return reduced == 0 ? 1 : reduced;
}
} // namespace

Device* CurrentDevice()
{
    return liveDevice;
}

// Creating or destroying a child may rebind a texture unit or delete a name that a draw bound.
DeviceChild::DeviceChild(Device* device) : device(device)
{
    device->ChildCreated();
}

DeviceChild::~DeviceChild()
{
    device->ChildDestroyed();
}

Device::Device(HWND window, void* context)
    : ComObject("ID3D10Device"), window(window), context(context)
{
    liveDevice = this;
    window_system::DrawableSize(window, windowWidth, windowHeight);
    ClearWindowStencil();
    gl::GenFramebuffers(1, &framebuffer);
    boundFramebuffer = framebuffer;
    glState.BindFramebuffer(framebuffer);
    gl::DrawBuffer(GL_NONE);
    // Rows of system memory are packed as Direct3D's pitches give them.
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    ApplyDepthStencilState();
    ApplyRasterizerState();
}

Device::~Device()
{
    gl::DeleteFramebuffers(1, &framebuffer);
    for (const VertexArray& array : vertexArrays)
    {
        if (array.name != 0)
        {
            gl::DeleteVertexArrays(1, &array.name);
        }
    }
    window_system::DeleteGlContext(context);
    liveDevice = nullptr;
}

void Device::LastReferenceDropped()
{
    // Like Direct3D, the device lets go of what is bound to it once the system lets go of it.
    released = true;
    clearing = true;
    ClearBindings();
    clearing = false;
    DestroyWhenUnused();
}

void Device::ChildCreated()
{
    ++children;
    ForgetBindings();
}

void Device::ChildDestroyed()
{
    --children;
    ForgetBindings();
    if (!clearing)
    {
        DestroyWhenUnused();
    }
}

void Device::DestroyWhenUnused()
{
    if (released && children == 0)
    {
        delete this;
    }
}

void Device::ClearBindings()
{
    depthStencilState.Set(nullptr);
    rasterizerState.Set(nullptr);
    renderTarget.Set(nullptr);
    depthStencil.Set(nullptr);
    inputLayout.Set(nullptr);
    for (Held<Buffer>& buffer : vertexBuffers)
    {
        buffer.Set(nullptr);
    }
    indexBuffer.Set(nullptr);
    pass = PassProgram{};
}

void Device::RestoreFramebuffer()
{
    glState.BindFramebuffer(boundFramebuffer);
}

void Device::ForgetBindings()
{
    for (VertexArray& array : vertexArrays)
    {
        array.known = false;
    }
    glState.ForgetBindings();
}

// The window's buffers start, and start again at each new size, with what the driver gives them:
// their stencil is zeroed so that it is known, as a new depth-stencil texture's is.
void Device::ClearWindowStencil()
{
    glState.BindDrawFramebuffer(0);
    ClearDepthStencil(false, true, 0.0f, 0, windowStencil, true);
}

void Device::WindowPresented(int width, int height)
{
    if (width == windowWidth && height == windowHeight)
    {
        return;
    }
    windowWidth = width;
    windowHeight = height;
    ClearWindowStencil();
    RestoreFramebuffer();
}

const D3D10_DEPTH_STENCIL_DESC& Device::BoundDepthStencilDesc() const
{
    return depthStencilState.Get() != nullptr ? depthStencilState.Get()->desc : defaultDepthStencil;
}

StencilContents* Device::BoundStencil()
{
    if (depthStencil.Get() == nullptr)
    {
        return nullptr;
    }
    return boundFramebuffer == 0 ? &windowStencil : &depthStencil.Get()->texture.Get()->stencil;
}

void Device::ApplyDepthStencilState()
{
    const D3D10_DEPTH_STENCIL_DESC& desc = BoundDepthStencilDesc();
    // The window's framebuffer has a depth-stencil buffer of its own, which must be left alone
    // while no depth-stencil view is bound.
    const bool hasDepthStencil = boundFramebuffer != 0 || depthStencil.Get() != nullptr;
    glState.Enable(GL_DEPTH_TEST, desc.DepthEnable && hasDepthStencil);
    glState.DepthMask(desc.DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    glState.DepthFunc(Comparison(desc.DepthFunc));
    glState.Enable(GL_STENCIL_TEST, desc.StencilEnable && hasDepthStencil);
    // Front and back are told apart by the same winding rule as culling.
    ApplyStencilFace(glState, GL_FRONT, desc.FrontFace, stencilRef, desc.StencilReadMask);
    ApplyStencilFace(glState, GL_BACK, desc.BackFace, stencilRef, desc.StencilReadMask);
    glState.StencilMask(desc.StencilWriteMask);
}

void Device::ApplyRasterizerState()
{
    const D3D10_RASTERIZER_DESC desc =
        rasterizerState.Get() != nullptr ? rasterizerState.Get()->desc : DefaultRasterizer();
    glState.Enable(GL_CULL_FACE, desc.CullMode != D3D10_CULL_NONE);
    if (desc.CullMode != D3D10_CULL_NONE)
    {
        glState.CullFace(desc.CullMode == D3D10_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // The back buffer reaches the window unflipped, so the winding seen on screen is the winding in
    // OpenGL's window coordinates.
    glState.FrontFace(desc.FrontCounterClockwise ? GL_CCW : GL_CW);
    glState.PolygonMode(desc.FillMode == D3D10_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    glState.Enable(GL_DEPTH_CLAMP, !desc.DepthClipEnable);
    const bool biased = desc.DepthBias != 0 || desc.SlopeScaledDepthBias != 0.0f;
    glState.Enable(GL_POLYGON_OFFSET_FILL, biased);
    glState.Enable(GL_POLYGON_OFFSET_LINE, biased);
    if (biased)
    {
        glState.PolygonOffset(desc.SlopeScaledDepthBias, GLfloat(desc.DepthBias));
    }
}

void Device::ApplyViewport()
{
    if (viewportCount == 0)
    {
        return;
    }
    // Direct3D counts TopLeftY from the top of the target, OpenGL from its bottom.
    UINT targetHeight = UINT(viewport.TopLeftY) + viewport.Height;
    if (renderTarget.Get() != nullptr)
    {
        const RenderTargetView& view = *renderTarget.Get();
        targetHeight = MipExtent(view.texture.Get()->desc.Height, view.desc.Texture2D.MipSlice);
    }
    else if (depthStencil.Get() != nullptr)
    {
        const DepthStencilView& view = *depthStencil.Get();
        targetHeight = MipExtent(view.texture.Get()->desc.Height, view.desc.Texture2D.MipSlice);
    }
    glState.Viewport(viewport.TopLeftX,
                     GLint(targetHeight) - viewport.TopLeftY - GLint(viewport.Height),
                     GLsizei(viewport.Width), GLsizei(viewport.Height));
    glState.DepthRange(viewport.MinDepth, viewport.MaxDepth);
}

void Device::OMSetDepthStencilState(ID3D10DepthStencilState* state, UINT reference)
{
    depthStencilState.Set(static_cast<DepthStencilState*>(state));
    stencilRef = reference;
    ApplyDepthStencilState();
}

void Device::OMSetRenderTargets(UINT numViews, ID3D10RenderTargetView* const* renderTargets,
                                ID3D10DepthStencilView* view)
{
    if (numViews > 1)
    {
        Report(family, "OMSetRenderTargets", "only one render target is supported");
        return;
    }
    auto* target = numViews == 1 && renderTargets != nullptr
                       ? static_cast<RenderTargetView*>(renderTargets[0])
                       : nullptr;
    renderTarget.Set(target);
    depthStencil.Set(static_cast<DepthStencilView*>(view));
    const DepthStencilView* depth = depthStencil.Get();
    // The window's back buffer comes with the window's own depth-stencil buffer, which stands
    // for the view bound beside it.
    boundFramebuffer = target != nullptr && target->texture.Get()->window ? 0 : framebuffer;
    RestoreFramebuffer();
    if (boundFramebuffer != 0)
    {
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                 target != nullptr ? target->texture.Get()->texture : 0,
                                 target != nullptr ? GLint(target->desc.Texture2D.MipSlice) : 0);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                 depth != nullptr ? depth->texture.Get()->texture : 0,
                                 depth != nullptr ? GLint(depth->desc.Texture2D.MipSlice) : 0);
        gl::DrawBuffer(target != nullptr ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    }
    ApplyDepthStencilState();
    ApplyViewport();
}

void Device::RSSetState(ID3D10RasterizerState* state)
{
    rasterizerState.Set(static_cast<RasterizerState*>(state));
    ApplyRasterizerState();
}

void Device::RSSetViewports(UINT numViewports, const D3D10_VIEWPORT* viewports)
{
    if (numViewports > 0 && viewports == nullptr)
    {
        return;
    }
    // Without a geometry shader choosing one, Direct3D rasterizes into the first viewport only.
    viewportCount = numViewports;
    if (numViewports > 0)
    {
        viewport = viewports[0];
    }
    ApplyViewport();
}

void Device::ClearRenderTargetView(ID3D10RenderTargetView* view, const FLOAT colorRGBA[4])
{
    if (view == nullptr || colorRGBA == nullptr)
    {
        return;
    }
    // A bound view is cleared in the device's framebuffer; another one in its own.
    const auto* target = static_cast<RenderTargetView*>(view);
    const bool bound = target == renderTarget.Get();
    if (!bound)
    {
        glState.BindDrawFramebuffer(target->framebuffer);
    }
    gl::ClearBufferfv(GL_COLOR, 0, colorRGBA);
    if (!bound)
    {
        RestoreFramebuffer();
    }
}

void Device::ClearDepthStencilView(ID3D10DepthStencilView* view, UINT clearFlags, FLOAT depth,
                                   UINT8 stencil)
{
    const bool clearDepth = (clearFlags & D3D10_CLEAR_DEPTH) != 0;
    const bool clearStencil = (clearFlags & D3D10_CLEAR_STENCIL) != 0;
    if (view == nullptr || (!clearDepth && !clearStencil))
    {
        return;
    }
    auto* target = static_cast<DepthStencilView*>(view);
    Texture2D& texture = *target->texture.Get();
    const bool bound = target == depthStencil.Get();
    // A bound view beside the window's back buffer is the window's own depth-stencil buffer.
    const bool window = bound && boundFramebuffer == 0;
    if (!bound)
    {
        glState.BindDrawFramebuffer(target->framebuffer);
    }
    ClearDepthStencil(clearDepth, clearStencil, depth, stencil,
                      window ? windowStencil : texture.stencil, window || texture.mipLevels == 1);
    if (!bound)
    {
        RestoreFramebuffer();
    }
}

void Device::ClearDepthStencil(bool clearDepth, bool clearStencil, FLOAT depth, UINT8 stencil,
                               StencilContents& contents, bool everyLevel)
{
    // A stencil of one value everywhere is cleared to that value with the depth: the contents are
    // the same, and one clear of both is cheaper than one that keeps the stencil.
    if (clearDepth && !clearStencil && contents.known)
    {
        clearStencil = true;
        stencil = contents.value;
    }
    // OpenGL's clears obey the write masks; Direct3D's do not.
    if (clearDepth)
    {
        glState.DepthMask(GL_TRUE);
    }
    if (clearStencil)
    {
        glState.StencilMask(0xFF);
    }
    if (clearDepth && clearStencil)
    {
        gl::ClearBufferfi(GL_DEPTH_STENCIL, 0, depth, GLint(stencil));
    }
    else if (clearDepth)
    {
        gl::ClearBufferfv(GL_DEPTH, 0, &depth);
    }
    else
    {
        const GLint value = stencil;
        gl::ClearBufferiv(GL_STENCIL, 0, &value);
    }
    if (clearStencil)
    {
        const bool oneValue = everyLevel || (contents.known && contents.value == stencil);
        contents = {oneValue, stencil};
    }
    const D3D10_DEPTH_STENCIL_DESC& desc = BoundDepthStencilDesc();
    glState.DepthMask(desc.DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    glState.StencilMask(desc.StencilWriteMask);
}

void Device::IASetInputLayout(ID3D10InputLayout* layout)
{
    inputLayout.Set(static_cast<InputLayout*>(layout));
}

void Device::IASetVertexBuffers(UINT startSlot, UINT numBuffers, ID3D10Buffer* const* buffers,
                                const UINT* bufferStrides, const UINT* bufferOffsets)
{
    if (startSlot >= inputSlots || numBuffers > inputSlots - startSlot ||
        (numBuffers > 0 &&
         (buffers == nullptr || bufferStrides == nullptr || bufferOffsets == nullptr)))
    {
        return;
    }
    for (UINT i = 0; i < numBuffers; ++i)
    {
        vertexBuffers[startSlot + i].Set(static_cast<Buffer*>(buffers[i]));
        strides[startSlot + i] = bufferStrides[i];
        offsets[startSlot + i] = bufferOffsets[i];
    }
}

void Device::IASetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format, UINT offset)
{
    indexBuffer.Set(static_cast<Buffer*>(buffer));
    indexFormat = format;
    indexOffset = offset;
}

void Device::IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY primitiveTopology)
{
    topology = primitiveTopology;
}

void Device::ApplyPassProgram(const PassProgram& applied)
{
    pass = applied;
}

void Device::UploadUniformBuffer(GLuint buffer, const void* bytes, size_t size)
{
    glState.BindBuffer(GL_UNIFORM_BUFFER, buffer);
    gl::BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(size), bytes, GL_DYNAMIC_DRAW);
}

void Device::UseProgram(GLuint program)
{
    glState.UseProgram(program);
}

// Reports what keeps a draw from being made; DrawIndexed draws nothing then.
bool Device::DrawableState(const char* call)
{
    if (topology != D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST)
    {
        Report(family, call, "only D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST is supported");
        return false;
    }
    if (pass.program == 0)
    {
        Report(family, call, "no effect pass has been applied");
        return false;
    }
    const Buffer* indices = indexBuffer.Get();
    if (indices == nullptr)
    {
        Report(family, call, "no index buffer is bound");
        return false;
    }
    if (indexFormat != DXGI_FORMAT_R16_UINT && indexFormat != DXGI_FORMAT_R32_UINT)
    {
        Report(family, call, "the index format is neither R16_UINT nor R32_UINT");
        return false;
    }
    bool mapped = indices->mapped;
    if (inputLayout.Get() != nullptr)
    {
        for (const VertexAttribute& attribute : inputLayout.Get()->attributes)
        {
            const Buffer* vertices = vertexBuffers[attribute.slot].Get();
            mapped = mapped || (vertices != nullptr && vertices->mapped);
        }
    }
    if (mapped)
    {
        Report(family, call, "a bound buffer is still mapped");
        return false;
    }
    return true;
}

// The vertex array that holds the bound layout, vertex buffers and index buffer, made again only
// for a binding that none holds: a buffer's storage may change under its name (a discarding Map),
// its name not. Where the layout reads one slot, the segment of that buffer that draws read is
// reached by the vertices' base, so that a discarding Map needs no other array; the vertices to
// skip for it are returned.
INT Device::BindInputAssembly()
{
    const InputLayout* layout = inputLayout.Get();
    bool oneSlot = layout != nullptr && !layout->attributes.empty();
    const UINT firstSlot = oneSlot ? layout->attributes.front().slot : 0;
    for (UINT i = 0; oneSlot && i < layout->attributes.size(); ++i)
    {
        oneSlot = layout->attributes[i].slot == firstSlot;
    }
    const Buffer* shifted = oneSlot ? vertexBuffers[firstSlot].Get() : nullptr;
    INT skipped = 0;
    if (shifted != nullptr && strides[firstSlot] != 0 &&
        shifted->Base() % GLintptr(strides[firstSlot]) == 0)
    {
        skipped = INT(shifted->Base() / GLintptr(strides[firstSlot]));
    }
    else
    {
        shifted = nullptr;
    }
    DrawBindings wanted;
    wanted.layout = layout;
    for (UINT slot = 0; slot < inputSlots; ++slot)
    {
        const Buffer* vertices = vertexBuffers[slot].Get();
        wanted.vertexBuffers[slot] = vertices != nullptr ? vertices->buffer : 0;
        wanted.strides[slot] = strides[slot];
        wanted.offsets[slot] = uintptr_t(offsets[slot]);
        if (vertices != nullptr && vertices != shifted)
        {
            wanted.offsets[slot] += uintptr_t(vertices->Base());
        }
    }
    wanted.indexBuffer = indexBuffer.Get()->buffer;
    for (const VertexArray& array : vertexArrays)
    {
        if (array.known && array.bindings == wanted)
        {
            glState.BindVertexArray(array.name);
            return skipped;
        }
    }
    VertexArray& array = vertexArrays[nextVertexArray];
    nextVertexArray = (nextVertexArray + 1) % vertexArrayCount;
    if (array.name == 0)
    {
        gl::GenVertexArrays(1, &array.name);
    }
    glState.BindVertexArray(array.name);
    GLuint enabled = 0;
    if (layout != nullptr)
    {
        for (const VertexAttribute& attribute : layout->attributes)
        {
            const Buffer* vertices = vertexBuffers[attribute.slot].Get();
            if (vertices == nullptr)
            {
                // An empty slot reads as zeros.
                gl::VertexAttrib4f(attribute.location, 0.0f, 0.0f, 0.0f, 0.0f);
                continue;
            }
            glState.BindBuffer(GL_ARRAY_BUFFER, vertices->buffer);
            const uintptr_t offset = wanted.offsets[attribute.slot] + attribute.offset;
            gl::VertexAttribPointer(attribute.location, attribute.components, attribute.type,
                                    attribute.normalized, GLsizei(strides[attribute.slot]),
                                    reinterpret_cast<const void*>(offset));
            enabled |= 1u << attribute.location;
        }
    }
    for (GLuint location = 0; location < inputSlots; ++location)
    {
        const GLuint bit = 1u << location;
        if ((enabled & bit) != 0 && (array.enabledAttributes & bit) == 0)
        {
            gl::EnableVertexAttribArray(location);
        }
        else if ((enabled & bit) == 0 && (array.enabledAttributes & bit) != 0)
        {
            gl::DisableVertexAttribArray(location);
        }
    }
    array.enabledAttributes = enabled;
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, wanted.indexBuffer);
    array.bindings = wanted;
    array.known = true;
    return skipped;
}

// The applied pass's program, uniform buffers, textures and samplers; the state binds only what
// differs from what is bound.
void Device::BindPass()
{
    glState.UseProgram(pass.program);
    for (GLuint binding = 0; binding < uniformBufferBindings; ++binding)
    {
        glState.BindUniformBuffer(binding, pass.uniformBuffers[binding]);
    }
    for (GLuint unit = 0; unit < textureUnits; ++unit)
    {
        glState.BindTexture(unit, pass.textures[unit]);
        glState.BindSampler(unit, pass.samplers[unit]);
    }
}

// The indices of a draw that can put anything on screen. Where the index buffer counts 0, 1, 2,
// ... and every vertex past some point is zero, the triangles made only of those vertices land
// on one point and draw nothing, and are left out: a text line's buffer is mostly such triangles.
UINT Device::IndicesThatDraw(UINT indexCount, UINT startIndexLocation, INT baseVertexLocation) const
{
    const InputLayout* layout = inputLayout.Get();
    const RasterizerState* rasterizer = rasterizerState.Get();
    if (startIndexLocation != 0 || baseVertexLocation != 0 || indexOffset != 0 ||
        !pass.verticesFromAttributes || layout == nullptr || layout->attributes.empty() ||
        (rasterizer != nullptr && rasterizer->desc.FillMode != D3D10_FILL_SOLID))
    {
        return indexCount;
    }
    const UINT slot = layout->attributes.front().slot;
    for (const VertexAttribute& attribute : layout->attributes)
    {
        if (attribute.slot != slot)
        {
            return indexCount;
        }
    }
    const Buffer* vertices = vertexBuffers[slot].Get();
    const Buffer* indices = indexBuffer.Get();
    const UINT counting = indexFormat == DXGI_FORMAT_R32_UINT ? indices->countingIndices32
                                                              : indices->countingIndices16;
    if (vertices == nullptr || offsets[slot] != 0 || strides[slot] == 0 || counting < indexCount)
    {
        return indexCount;
    }
    const UINT liveVertices = (vertices->liveBytes + strides[slot] - 1) / strides[slot];
    const UINT liveTriangles = (liveVertices + 2) / 3;
    return std::min(indexCount, liveTriangles * 3);
}

void Device::DrawIndexed(UINT indexCount, UINT startIndexLocation, INT baseVertexLocation)
{
    CountDraw();
    if (indexCount == 0 || topology == D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED ||
        !DrawableState("DrawIndexed"))
    {
        return;
    }
    indexCount = IndicesThatDraw(indexCount, startIndexLocation, baseVertexLocation);
    if (indexCount == 0)
    {
        return;
    }
    const INT skipped = BindInputAssembly();
    BindPass();
    StencilContents* stencil = BoundStencil();
    if (stencil != nullptr && depthStencilState.Get() != nullptr &&
        depthStencilState.Get()->writesStencil)
    {
        stencil->known = false;
    }
    const bool wide = indexFormat == DXGI_FORMAT_R32_UINT;
    const uintptr_t first = uintptr_t(indexBuffer.Get()->Base()) + uintptr_t(indexOffset) +
                            uintptr_t(startIndexLocation) * (wide ? 4 : 2);
    gl::DrawElementsBaseVertex(GL_TRIANGLES, GLsizei(indexCount),
                               wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(first), baseVertexLocation + skipped);
}

void ApplyPassProgram(ID3D10Device* device, const PassProgram& pass)
{
    static_cast<Device*>(device)->ApplyPassProgram(pass);
}

void ForgetBindings(ID3D10Device* device)
{
    static_cast<Device*>(device)->ForgetBindings();
}

void UploadUniformBuffer(ID3D10Device* device, unsigned int buffer, const void* bytes, size_t size)
{
    static_cast<Device*>(device)->UploadUniformBuffer(buffer, bytes, size);
}

void UseProgram(ID3D10Device* device, unsigned int program)
{
    static_cast<Device*>(device)->UseProgram(program);
}

InputAssembly BoundInputAssembly(ID3D10Device* device)
{
    const Device& d = *static_cast<Device*>(device);
    InputAssembly assembly{};
    assembly.layout = d.inputLayout.Get();
    for (UINT slot = 0; slot < inputSlots; ++slot)
    {
        assembly.vertexBuffers[slot] = d.vertexBuffers[slot].Get();
        assembly.strides[slot] = d.strides[slot];
        assembly.offsets[slot] = d.offsets[slot];
    }
    assembly.indexBuffer = d.indexBuffer.Get();
    assembly.indexFormat = d.indexFormat;
    assembly.indexOffset = d.indexOffset;
    assembly.topology = d.topology;
    return assembly;
}
} // namespace standin::d3d10

namespace standin::d3d10
{
namespace
{
const char* const createDevice = "D3D10CreateDeviceAndSwapChain";

// The output window must be one that OpenGL can draw into, and no other device may be alive.
HRESULT CheckOutputWindow(HWND window)
{
    if (!window_system::IsGlWindow(window))
    {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (CurrentDevice() != nullptr)
    {
        standin::Report(family, createDevice, "only one device can exist at a time");
        return E_FAIL;
    }
    return S_OK;
}

// An OpenGL 3.3 core context on the window, current, with every function of the list resolved;
// null, with a line on standard error, when the driver cannot give one.
window_system::GlContext CreateContext(HWND window)
{
    window_system::GlContext context = window_system::CreateGlContext(window, 3, 3);
    if (context == nullptr)
    {
        standin::Report(family, createDevice, window_system::LastError());
        return nullptr;
    }
    const char* missing = nullptr;
    if (!gl::Load(&missing))
    {
        char reason[128];
        std::snprintf(reason, sizeof reason, "%s is missing", missing);
        standin::Report(family, createDevice, reason);
        window_system::DeleteGlContext(context);
        return nullptr;
    }
    GLint major = 0;
    GLint minor = 0;
    gl::GetIntegerv(GL_MAJOR_VERSION, &major);
    gl::GetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 3 || (major == 3 && minor < 3))
    {
        standin::Report(family, createDevice, "OpenGL 3.3 core is not available");
        window_system::DeleteGlContext(context);
        return nullptr;
    }
    return context;
}
} // namespace
} // namespace standin::d3d10

HRESULT WINAPI D3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                             HMODULE software, UINT flags, UINT sdkVersion,
                                             DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                             IDXGISwapChain** swapChain, ID3D10Device** device)
{
    using namespace standin::d3d10;
    const HRESULT injected = InjectedFailure(createDevice);
    if (FAILED(injected))
    {
        return injected;
    }
    if (swapChainDesc == nullptr || swapChain == nullptr || device == nullptr ||
        sdkVersion != D3D10_SDK_VERSION)
    {
        return E_INVALIDARG;
    }
    *swapChain = nullptr;
    *device = nullptr;
    if (adapter != nullptr || driverType != D3D10_DRIVER_TYPE_HARDWARE || software != nullptr)
    {
        standin::Report(family, createDevice,
                        "only the default adapter's hardware driver is supported");
        return E_INVALIDARG;
    }
    if (flags != 0)
    {
        standin::Report(family, createDevice, "creation flags are not supported");
        return E_INVALIDARG;
    }
    const HRESULT valid = ValidateSwapChainDesc(*swapChainDesc);
    if (FAILED(valid))
    {
        return valid;
    }
    if (!standin::window_system::Start(family, createDevice))
    {
        return E_FAIL;
    }
    const HWND window = swapChainDesc->OutputWindow;
    const HRESULT usable = CheckOutputWindow(window);
    if (FAILED(usable))
    {
        return usable;
    }
    const standin::window_system::GlContext context = CreateContext(window);
    if (context == nullptr)
    {
        return E_FAIL;
    }
    auto* created = new (std::nothrow) Device(window, context);
    if (created == nullptr)
    {
        standin::window_system::DeleteGlContext(context);
        return E_OUTOFMEMORY;
    }
    SwapChain* chain = nullptr;
    const HRESULT result = CreateSwapChain(created, *swapChainDesc, &chain);
    if (FAILED(result))
    {
        created->Drop();
        return result;
    }
    *swapChain = chain;
    *device = created;
    return S_OK;
}
