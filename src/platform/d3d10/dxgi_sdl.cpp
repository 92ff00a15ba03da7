// The DXGI factory, its one adapter (the OpenGL renderer) and the adapter's outputs, one per SDL2
// display, listing that display's modes.
#include <dxgi.h>

#include "com_object.h"
#include "d3d10_gl_private.h"
#include "d3d10_seam.h"
#include "out_of_memory.h"
#include "report.h"
#include "sdl_functions.h"
#include "sdl_video.h"

#include <mutex>
#include <new>
#include <vector>

namespace
{
const char* const family = "dxgi";

// Guards modesSet and setModes together: SetDisplayModes and UseRealDisplayModes write the pair,
// and DisplayModes reads it. Any new access to either one needs this lock.
std::mutex modesLock;
// Kept apart from the list because an empty replacement is valid: with the flag set and no
// entries, GetDisplayModeList reports zero modes instead of asking SDL.
bool modesSet = false;
std::vector<DXGI_MODE_DESC> setModes;

// A replacement list wins and is returned as it was given, whatever the display and format
// arguments say. Otherwise the list is built afresh from SDL, in SDL's order, with the requested
// format written into each entry.
std::vector<DXGI_MODE_DESC> DisplayModes(int display, DXGI_FORMAT format)
{
    {
        // The block ends the lock before the SDL calls below, so they run without it. The returned
        // copy is made while the lock is still held.
        std::lock_guard<std::mutex> guard(modesLock);
        if (modesSet)
        {
            return setModes;
        }
    }
    // SDL lists each size and refresh rate once per pixel format; every 32-bit mode can show the
    // back buffer's format. Refresh rates are whole hertz (0 where the display does not tell).
    std::vector<DXGI_MODE_DESC> modes;
    // SDL returns a negative number on failure; the loop then never runs and the display has an
    // empty list.
    const int count = standin::sdl::GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode mode{};
        // SDL gives 24 bits per pixel for the 32-bit formats without alpha, such as XRGB8888, so
        // the limit has to be 24 and not 32. 16-bit modes such as RGB565 are dropped, and so is a
        // mode SDL cannot describe.
        if (standin::sdl::GetDisplayMode(display, i, &mode) != 0 ||
            SDL_BITSPERPIXEL(mode.format) < 24)
        {
            continue;
        }
        DXGI_MODE_DESC desc{};
        desc.Width = UINT(mode.w);
        desc.Height = UINT(mode.h);
        desc.RefreshRate = {UINT(mode.refresh_rate), 1};
        desc.Format = format;
        desc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
        desc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
        bool listed = false;
        for (const DXGI_MODE_DESC& other : modes)
        {
            // Comparing numerators is enough because the denominator is 1 in each entry. 1920x1080
            // at 60 Hz in two pixel formats becomes one entry, while 59 Hz and 60 Hz stay two.
            listed = listed || (other.Width == desc.Width && other.Height == desc.Height &&
                                other.RefreshRate.Numerator == desc.RefreshRate.Numerator);
        }
        if (!listed)
        {
            modes.push_back(desc);
        }
    }
    return modes;
}

class Output final : public standin::ComObject<IDXGIOutput>
{
  public:
    explicit Output(int display) : ComObject("IDXGIOutput"), display(display) {}

    // Works in two steps for the caller: with a null desc it stores only the number of modes, and
    // with an array it reads numModes as the array's capacity and then overwrites it with the
    // number written.
    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* numModes,
                                                 DXGI_MODE_DESC* desc) override
    {
        const char* const call = "GetDisplayModeList";
        // Asked before the arguments are checked, so an injected failure wins over any argument
        // error and leaves numModes untouched.
        const HRESULT injected = standin::d3d10::InjectedFailure(call);
        if (FAILED(injected))
        {
            return injected;
        }
        if (numModes == nullptr)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        if (format != DXGI_FORMAT_R8G8B8A8_UNORM)
        {
            standin::Report(family, call, "only DXGI_FORMAT_R8G8B8A8_UNORM modes are listed");
            return DXGI_ERROR_INVALID_CALL;
        }
        // SDL lists no interlaced modes, so the interlaced flag changes nothing.
        if ((flags & ~(DXGI_ENUM_MODES_INTERLACED | DXGI_ENUM_MODES_SCALING)) != 0)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        // Building the vector can throw std::bad_alloc, and no C++ exception may leave a COM
        // method.
        return standin::FailOnBadAlloc(
            E_OUTOFMEMORY,
            [&]
            {
                // Built again on each call, so the list can differ between the counting call and
                // the filling call; the capacity check below covers a list that has grown.
                const std::vector<DXGI_MODE_DESC> modes = DisplayModes(display, format);
                if (desc == nullptr)
                {
                    *numModes = UINT(modes.size());
                    return S_OK;
                }
                const UINT room = *numModes;
                // With 10 modes and room for 4, four are written, numModes becomes 4 and the
                // result is DXGI_ERROR_MORE_DATA. With room for 12, ten are written and the result
                // is S_OK.
                const UINT written = room < modes.size() ? room : UINT(modes.size());
                for (UINT i = 0; i < written; ++i)
                {
                    desc[i] = modes[i];
                }
                *numModes = written;
                return written < modes.size() ? DXGI_ERROR_MORE_DATA : S_OK;
            });
    }

  private:
    const int display;
};

class Adapter final : public standin::ComObject<IDXGIAdapter>
{
  public:
    Adapter() : ComObject("IDXGIAdapter") {}

    // Makes a new Output on each success, so asking twice for one index gives two separate
    // objects. The index is SDL's display index and is handed on to DisplayModes.
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT output, IDXGIOutput** outputInterface) override
    {
        const HRESULT injected = standin::d3d10::InjectedFailure("EnumOutputs");
        if (FAILED(injected))
        {
            return injected;
        }
        if (outputInterface == nullptr)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        *outputInterface = nullptr;
        const int displays = standin::sdl::GetNumVideoDisplays();
        // The sign is tested before the cast: a failure value of -1 would become 4294967295 as a
        // UINT and let almost any index through.
        if (displays < 0 || output >= UINT(displays))
        {
            return DXGI_ERROR_NOT_FOUND;
        }
        auto* created = new (std::nothrow) Output(int(output));
        if (created == nullptr)
        {
            return E_OUTOFMEMORY;
        }
        *outputInterface = created;
        return S_OK;
    }
};

class Factory final : public standin::ComObject<IDXGIFactory>
{
  public:
    Factory() : ComObject("IDXGIFactory") {}

    // Index 0 succeeds and index 1 gives DXGI_ERROR_NOT_FOUND, which ends the usual loop that
    // counts up until that result.
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT adapter, IDXGIAdapter** adapterInterface) override
    {
        const HRESULT injected = standin::d3d10::InjectedFailure("EnumAdapters");
        if (FAILED(injected))
        {
            return injected;
        }
        if (adapterInterface == nullptr)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        *adapterInterface = nullptr;
        // One adapter: whatever renders the OpenGL context.
        if (adapter != 0)
        {
            return DXGI_ERROR_NOT_FOUND;
        }
        auto* created = new (std::nothrow) Adapter();
        if (created == nullptr)
        {
            return E_OUTOFMEMORY;
        }
        *adapterInterface = created;
        return S_OK;
    }
};
} // namespace

// The order of checks decides what the caller sees: an injected failure, then a null pointer, then
// the output is cleared, and only after that can the interface or SDL fail. From there on, a
// failure leaves the output null.
HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory)
{
    const char* const call = "CreateDXGIFactory";
    const HRESULT injected = standin::d3d10::InjectedFailure(call);
    if (FAILED(injected))
    {
        return injected;
    }
    if (factory == nullptr)
    {
        return E_POINTER;
    }
    *factory = nullptr;
    if (riid != __uuidof(IDXGIFactory) && riid != __uuidof(IUnknown))
    {
        return E_NOINTERFACE;
    }
    // SDL must have its video part running before it can count displays or list their modes, which
    // the objects reached from this factory do.
    if (!standin::EnsureSdlVideo(family, call))
    {
        return E_FAIL;
    }
    auto* created = new (std::nothrow) Factory();
    if (created == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    *factory = static_cast<IDXGIFactory*>(created);
    return S_OK;
}

namespace standin
{
// Replaces the modes of all displays at once. Output objects that already exist follow it on their
// next call, since they keep no list of their own.
void SetDisplayModes(const std::vector<DXGI_MODE_DESC>& modes)
{
    std::lock_guard<std::mutex> guard(modesLock);
    modesSet = true;
    setModes = modes;
}

// Clearing the flag is what sends DisplayModes back to SDL; the old entries are dropped with it.
void UseRealDisplayModes()
{
    std::lock_guard<std::mutex> guard(modesLock);
    modesSet = false;
    setModes.clear();
}
} // namespace standin
