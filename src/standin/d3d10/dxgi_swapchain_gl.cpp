// The DXGI swap chain on the window's OpenGL context. A back buffer of the window's size is the
// window's own framebuffer, drawn into directly and swapped at Present; OpenGL's window
// coordinates already put Direct3D's top row at the top of the window. A back buffer of another
// size, or one that shaders read, is a texture of its own, blitted to the window at Present.
#include "d3d10_objects_gl.h"
#include "report.h"
#include "window_system.h"

#include <new>

namespace standin::d3d10
{
namespace
{
const char* const family = "dxgi";
// Limits checked by Present and ValidateSwapChainDesc; a larger value is refused without a report.
constexpr UINT maxSyncInterval = 4;
constexpr UINT maxBufferCount = 16;
constexpr UINT supportedUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;

HRESULT Unsupported(const char* call, const char* reason)
{
    Report(family, call, reason);
    return DXGI_ERROR_INVALID_CALL;
}

// The refresh rate is a fraction and the window system takes whole hertz, so the division drops
// the rest: 60000/1001 becomes 59. A zero denominator gives 0 instead of a division by zero. The
// mode is not used when leaving fullscreen.
HRESULT ApplyFullscreen(HWND window, const DXGI_MODE_DESC& mode, bool fullscreen)
{
    if (fullscreen)
    {
        const window_system::DisplayMode wanted = {
            int(mode.Width), int(mode.Height),
            mode.RefreshRate.Denominator != 0
                ? int(mode.RefreshRate.Numerator / mode.RefreshRate.Denominator)
                : 0};
        if (!window_system::EnterFullscreen(window, wanted))
        {
            Report(family, "SetFullscreenState", window_system::LastError());
            return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
        }
        return S_OK;
    }
    if (!window_system::LeaveFullscreen(window))
    {
        Report(family, "SetFullscreenState", window_system::LastError());
        return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    }
    return S_OK;
}
} // namespace

HRESULT ValidateSwapChainDesc(const DXGI_SWAP_CHAIN_DESC& desc)
{
    const char* const call = "D3D10CreateDeviceAndSwapChain";
    const DXGI_MODE_DESC& mode = desc.BufferDesc;
    // The casts to UINT turn a negative enumerator into a large number, so one upper bound covers
    // both ends of the range.
    if (mode.Format == DXGI_FORMAT_UNKNOWN ||
        UINT(mode.ScanlineOrdering) > DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST ||
        UINT(mode.Scaling) > DXGI_MODE_SCALING_STRETCHED || desc.SampleDesc.Count == 0 ||
        desc.BufferCount == 0 || desc.BufferCount > maxBufferCount ||
        desc.OutputWindow == nullptr || UINT(desc.SwapEffect) > DXGI_SWAP_EFFECT_SEQUENTIAL ||
        (desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0)
    {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (mode.Format != DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        return Unsupported(call, "only DXGI_FORMAT_R8G8B8A8_UNORM back buffers are supported");
    }
    if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0)
    {
        return Unsupported(call, "multisampled back buffers are not supported");
    }
    if ((desc.BufferUsage & ~supportedUsage) != 0 || desc.Flags != 0)
    {
        return Unsupported(call, "only shader-input and render-target usage, and no flags");
    }
    return S_OK;
}

// Expects a description that ValidateSwapChainDesc has accepted, since it does not check the
// format, the samples or the usage again.
HRESULT CreateSwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, SwapChain** swapChain)
{
    int drawableWidth = 0;
    int drawableHeight = 0;
    window_system::DrawableSize(device->window, drawableWidth, drawableHeight);
    D3D10_TEXTURE2D_DESC bufferDesc{};
    // Each side is defaulted on its own: a request for 800 by 0 on a 1280 by 720 drawable gives
    // 800 by 720, which then needs a texture because the width differs.
    bufferDesc.Width = desc.BufferDesc.Width != 0 ? desc.BufferDesc.Width : UINT(drawableWidth);
    bufferDesc.Height = desc.BufferDesc.Height != 0 ? desc.BufferDesc.Height : UINT(drawableHeight);
    bufferDesc.MipLevels = 1;
    bufferDesc.ArraySize = 1;
    bufferDesc.Format = desc.BufferDesc.Format;
    bufferDesc.SampleDesc = desc.SampleDesc;
    bufferDesc.Usage = D3D10_USAGE_DEFAULT;
    bufferDesc.BindFlags = D3D10_BIND_RENDER_TARGET;
    if ((desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0)
    {
        bufferDesc.BindFlags |= D3D10_BIND_SHADER_RESOURCE;
    }
    // Shader input rules the window out even at the same size, because OpenGL cannot sample the
    // default framebuffer as a texture.
    const bool window = bufferDesc.Width == UINT(drawableWidth) &&
                        bufferDesc.Height == UINT(drawableHeight) &&
                        (desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) == 0;
    Texture2D* backBuffer = nullptr;
    if (window)
    {
        backBuffer = new (std::nothrow) Texture2D(device, bufferDesc, 1, 0);
        if (backBuffer == nullptr)
        {
            return E_OUTOFMEMORY;
        }
        // Present reads this flag to decide between a plain swap and a blit.
        backBuffer->window = true;
    }
    else
    {
        const HRESULT created = CreateTexture(*device, bufferDesc, nullptr, &backBuffer);
        if (FAILED(created))
        {
            return created;
        }
    }
    const GLuint framebuffer =
        window ? 0 : CreateViewFramebuffer(*device, GL_COLOR_ATTACHMENT0, *backBuffer, 0);
    // Zero is the right framebuffer for the window but means failure for a texture, hence the test
    // of both.
    if (framebuffer == 0 && !window)
    {
        Report(family, "D3D10CreateDeviceAndSwapChain", "the back buffer is incomplete");
        backBuffer->Drop();
        return E_FAIL;
    }
    auto* chain = new (std::nothrow) SwapChain(device, desc, backBuffer, framebuffer);
    // Gives up the creating reference once the chain has been handed the buffer. It comes before
    // the null test so that the buffer is also let go when the chain could not be allocated.
    backBuffer->Drop();
    if (chain == nullptr)
    {
        // OpenGL ignores the name 0, so this needs no special case for a window back buffer. The
        // destructor relies on the same rule.
        gl::DeleteFramebuffers(1, &framebuffer);
        return E_OUTOFMEMORY;
    }
    // A refused switch is reported by ApplyFullscreen but does not fail the creation; the caller
    // still gets its chain.
    if (!desc.Windowed)
    {
        ApplyFullscreen(device->window, desc.BufferDesc, true);
    }
    *swapChain = chain;
    return S_OK;
}

SwapChain::SwapChain(Device* owner, const DXGI_SWAP_CHAIN_DESC& desc, Texture2D* buffer,
                     GLuint readFramebuffer)
    : ComObject("IDXGISwapChain"), desc(desc), readFramebuffer(readFramebuffer)
{
    device.Set(owner);
    backBuffer.Set(buffer);
}

SwapChain::~SwapChain()
{
    gl::DeleteFramebuffers(1, &readFramebuffer);
}

HRESULT SwapChain::Present(UINT syncInterval, UINT flags)
{
    // Recorded ahead of the checks, so refused presents appear in the record as well.
    RecordCall("Present", static_cast<IDXGISwapChain*>(this), syncInterval, flags);
    if (syncInterval > maxSyncInterval)
    {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (flags != 0)
    {
        return Unsupported("Present", "presentation flags are not supported");
    }
    const HWND window = device.Get()->window;
    // The window system is asked just when the interval changes. The new value is stored even if
    // it is refused, so the request is not repeated on each frame.
    if (int(syncInterval) != swapInterval)
    {
        swapInterval = int(syncInterval);
        // A display that cannot change the interval (Xvfb refuses even 0) does not throttle either,
        // so only a refused wait for the vertical blank is worth a line.
        if (!window_system::SetSwapInterval(swapInterval) && swapInterval != 0 &&
            !syncUnavailableReported)
        {
            Report(family, "Present", "vertical sync is not available; presenting without it");
            syncUnavailableReported = true;
        }
    }
    const Texture2D& buffer = *backBuffer.Get();
    Device& owner = *device.Get();
    int width = 0;
    int height = 0;
    window_system::DrawableSize(window, width, height);
    // The frame is already in the window's framebuffer, so no binding changes and nothing has to
    // be restored.
    if (buffer.window)
    {
        window_system::SwapBuffers(window);
        owner.WindowPresented(width, height);
        return S_OK;
    }
    // Equal sizes are copied pixel for pixel; linear filtering is kept for a blit that has to
    // scale. The size is read at each present, so a resized window is filled by the next one.
    const bool sameSize = UINT(width) == buffer.desc.Width && UINT(height) == buffer.desc.Height;
    owner.glState.BindReadFramebuffer(readFramebuffer);
    owner.glState.BindDrawFramebuffer(0);
    gl::BlitFramebuffer(0, 0, GLint(buffer.desc.Width), GLint(buffer.desc.Height), 0, 0, width,
                        height, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    window_system::SwapBuffers(window);
    owner.WindowPresented(width, height);
    // The blit left framebuffer 0 bound for drawing; without this the application's next draw
    // would miss its own render target.
    owner.RestoreFramebuffer();
    return S_OK;
}

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface)
{
    const HRESULT injected = InjectedFailure("GetBuffer");
    if (FAILED(injected))
    {
        return injected;
    }
    if (surface == nullptr)
    {
        return DXGI_ERROR_INVALID_CALL;
    }
    *surface = nullptr;
    // With the discard swap effect only the first buffer can be reached.
    if (buffer != 0)
    {
        return DXGI_ERROR_INVALID_CALL;
    }
    // QueryInterface adds the reference that the caller must release, and decides which interfaces
    // the buffer answers to.
    return backBuffer.Get()->QueryInterface(riid, surface);
}

HRESULT SwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput* target)
{
    RecordCall("SetFullscreenState", static_cast<IDXGISwapChain*>(this), fullscreen ? 1 : 0,
               target != nullptr ? 1 : 0);
    // The output is refused whether entering or leaving fullscreen, and before the window is
    // touched.
    if (target != nullptr)
    {
        return Unsupported("SetFullscreenState",
                           "only the window's own output (null) is supported");
    }
    // Uses the mode in the chain's stored description, where a size given as 0 at creation is not
    // replaced by the drawable's size.
    return ApplyFullscreen(device.Get()->window, desc.BufferDesc, fullscreen != FALSE);
}
} // namespace standin::d3d10
