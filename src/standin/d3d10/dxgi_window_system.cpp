// The DXGI factory, its one adapter (the OpenGL renderer) and the adapter's outputs, one per
// display of the window system, listing that display's modes.
#include <dxgi.h>

#include "com_object.h"
#include "d3d10_objects_gl.h"
#include "out_of_memory.h"
#include "report.h"
#include "window_system.h"

#include <new>
#include <vector>

namespace
{
const char* const family = "dxgi";

// An enumeration's answer: the injected failure, no place for the answer, DXGI_ERROR_NOT_FOUND
// past the last of count() objects, or the index-th object that make() gives.
template <class Interface, class Count, class Make>
HRESULT Enumerate(const char* call, UINT index, Interface** found, Count count, Make make)
{
    // Comes first so that even a call with no place for the answer counts towards a planned
    // failure.
    const HRESULT injected = standin::d3d10::InjectedFailure(call);
    if (FAILED(injected))
    {
        return injected;
    }
    if (found == nullptr)
    {
        return DXGI_ERROR_INVALID_CALL;
    }
    *found = nullptr;
    // With two objects, indices 0 and 1 succeed and 2 gets DXGI_ERROR_NOT_FOUND, which is how a
    // caller's loop learns to stop. make() runs just for an index in range.
    if (index >= count())
    {
        return DXGI_ERROR_NOT_FOUND;
    }
    // A new object is made on each call, so asking twice for one index gives two pointers. The
    // reference it is created with passes to the caller.
    Interface* created = make();
    if (created == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    *found = created;
    return S_OK;
}

std::vector<DXGI_MODE_DESC> DisplayModes(int display, DXGI_FORMAT format)
{
    std::vector<DXGI_MODE_DESC> modes;
    // Modes set by a test are returned as they are, for whichever display and format was asked.
    if (standin::d3d10::ReplacedDisplayModes(modes))
    {
        return modes;
    }
    for (const standin::window_system::DisplayMode& mode :
         standin::window_system::DisplayModes(display))
    {
        DXGI_MODE_DESC desc{};
        desc.Width = UINT(mode.width);
        desc.Height = UINT(mode.height);
        // Whole hertz over 1, so 60 becomes 60/1, and the division in ApplyFullscreen gets the
        // same 60 back.
        desc.RefreshRate = {UINT(mode.refreshRate), 1};
        desc.Format = format;
        desc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
        desc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
        modes.push_back(desc);
    }
    return modes;
}

// Holds nothing but the display's index; the modes are looked up afresh on each call, so the list
// can change between two calls.
class Output final : public standin::ComObject<IDXGIOutput>
{
  public:
    explicit Output(int display) : ComObject("IDXGIOutput"), display(display) {}

    // Used in two steps: with a null desc it stores the number of modes, and with an array it
    // takes *numModes as the room there and stores the number written.
    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* numModes,
                                                 DXGI_MODE_DESC* desc) override
    {
        const char* const call = "GetDisplayModeList";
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
        // No interlaced modes are listed, so the interlaced flag changes nothing.
        if ((flags & ~(DXGI_ENUM_MODES_INTERLACED | DXGI_ENUM_MODES_SCALING)) != 0)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        // Building the lists can throw, and an exception must not cross a COM interface, so a
        // shortage of memory becomes a result code.
        return standin::FailOnBadAlloc(
            E_OUTOFMEMORY,
            [&]
            {
                const std::vector<DXGI_MODE_DESC> modes = DisplayModes(display, format);
                if (desc == nullptr)
                {
                    *numModes = UINT(modes.size());
                    return S_OK;
                }
                // Read before *numModes is overwritten. With ten modes, room for 4 writes 4 and
                // returns DXGI_ERROR_MORE_DATA, while room for 12 writes 10 and returns S_OK.
                const UINT room = *numModes;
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

    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT output, IDXGIOutput** outputInterface) override
    {
        // The displays are counted on each call. The index is turned into an int after Enumerate
        // has checked it against that count.
        return Enumerate(
            "EnumOutputs", output, outputInterface,
            [] { return UINT(standin::window_system::DisplayCount()); },
            [output]() -> IDXGIOutput* { return new (std::nothrow) Output(int(output)); });
    }
};

class Factory final : public standin::ComObject<IDXGIFactory>
{
  public:
    Factory() : ComObject("IDXGIFactory") {}

    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT adapter, IDXGIAdapter** adapterInterface) override
    {
        // One adapter: whatever renders the OpenGL context.
        return Enumerate(
            "EnumAdapters", adapter, adapterInterface, [] { return 1u; },
            []() -> IDXGIAdapter* { return new (std::nothrow) Adapter(); });
    }
};
} // namespace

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
    // Just the factory's own interface and IUnknown are accepted; *factory is already null by
    // then, as COM expects of a failed request.
    if (riid != __uuidof(IDXGIFactory) && riid != __uuidof(IUnknown))
    {
        return E_NOINTERFACE;
    }
    // The window system must be running before a factory exists, because the adapter's outputs ask
    // it for displays and modes. Refused arguments do not get this far and start nothing.
    if (!standin::window_system::Start(family, call))
    {
        return E_FAIL;
    }
    // Handed out as an IDXGIFactory pointer for both accepted ids, which works because that
    // interface derives from IUnknown.
    auto* created = new (std::nothrow) Factory();
    if (created == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    *factory = static_cast<IDXGIFactory*>(created);
    return S_OK;
}
