// The DXGI and Direct3D 10 stand-in's test hooks, and the bookkeeping behind them: the test-hook
// library that test binaries link, whose hooks take the place of the shipped program's
// (d3d10_hooks_off.cpp).
#include "d3d10_objects_gl.h"
#include "d3d10_test_hooks.h"
#include "out_of_memory.h"
#include "report.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
// Guards the planned failure, the live counts, the recorded calls and the replaced modes;
// drawCalls does without it. The mutex is not recursive, so a function that holds it must not call
// another that takes it.
std::mutex lock;

// One plan exists at a time, and setting another replaces it. The field remaining counts down over
// matching calls, not over all calls.
struct PlannedFailure
{
    bool planned = false;
    std::string call; // empty: any creation call
    int remaining = 0;
    HRESULT result = S_OK;
} failure;

// Live objects by interface name, in a table that counting never has to grow: a creation call
// that counts its object allocates nothing more than the object.
struct LiveCount
{
    // The pointer is kept, not the text, so the name must outlive the table, as a string literal
    // does. Null marks a free entry.
    const char* interfaceName;
    int count;
};
// Static storage starts zeroed, so all 32 entries begin free. Entries are taken from the front and
// not given back, even when their count returns to 0.
LiveCount liveObjects[32];
int liveTotal = 0;

// Returns the entry for the name, or else the first free one, whose count is 0; null means that
// the table is full and the name is new. Names are compared as text because equal literals in
// different files may have different addresses. Call it with the lock held.
LiveCount* FindLiveCount(const char* interfaceName)
{
    for (LiveCount& entry : liveObjects)
    {
        if (entry.interfaceName == nullptr || std::strcmp(entry.interfaceName, interfaceName) == 0)
        {
            return &entry;
        }
    }
    return nullptr;
}

// Relaxed order is enough, because the number is a plain tally and no other data is published
// through it.
std::atomic<int> drawCalls{0};

bool recording = false;
std::vector<standin::RecordedCall> recorded;

bool modesSet = false;
std::vector<DXGI_MODE_DESC> setModes;

// Gives null for a null pointer and for an object of another class, which lets the DescriptionOf
// overloads answer with an empty description instead of reading foreign memory.
template <class Object, class Interface> Object* StandinObject(Interface* object)
{
    return dynamic_cast<Object*>(object);
}
} // namespace

namespace standin
{
void CountLiveObject(const char* interfaceName, int delta)
{
    std::lock_guard<std::mutex> guard(lock);
    LiveCount* entry = FindLiveCount(interfaceName);
    // Neither count changes here, so liveTotal stays the sum of the entries in the table.
    if (entry == nullptr)
    {
        Report("d3d10", "live-object count", "more interfaces than the table holds");
        return;
    }
    // Claims the entry if it was free; otherwise the name it replaces has the same text.
    entry->interfaceName = interfaceName;
    entry->count += delta;
    liveTotal += delta;
}

// Takes no lock itself, since RecordCall does and a second lock on the same thread would be
// undefined. The address identifies the object and is not followed.
void RecordReleaseCall(const void* object, ULONG remaining)
{
    d3d10::RecordCall("Release", object, remaining, 0);
}

namespace d3d10
{
// Answers S_OK unless this is the call that the plan names. A call of another name leaves the
// countdown as it is.
HRESULT InjectedFailure(const char* call)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!failure.planned || (!failure.call.empty() && failure.call != call))
    {
        return S_OK;
    }
    // With occurrence 3 the count goes 3 to 2, then to 1, both answered S_OK, and the third
    // matching call reaches 0 and fails. An occurrence of 0 or less fails the first matching call.
    if (--failure.remaining > 0)
    {
        return S_OK;
    }
    // A plan fires once; calls after it succeed until another is set.
    failure.planned = false;
    return failure.result;
}

void RecordCall(const char* call, const void* object, UINT first, UINT second)
{
    std::lock_guard<std::mutex> guard(lock);
    // Testing recording first means that nothing is allocated while it is off. Running out of
    // memory loses this one entry but not the call being recorded, and push_back leaves the
    // earlier entries intact.
    if (recording && !FailOnBadAlloc(false,
                                     [&]
                                     {
                                         recorded.push_back({call, object, first, second});
                                         return true;
                                     }))
    {
        Report("d3d10", call, "out of memory; the call is not recorded");
    }
}

void CountDraw()
{
    drawCalls.fetch_add(1, std::memory_order_relaxed);
}

bool ReplacedDisplayModes(std::vector<DXGI_MODE_DESC>& modes)
{
    std::lock_guard<std::mutex> guard(lock);
    // The flag is separate from the list so that an empty replacement counts too and gives a
    // display without modes. When it is false, modes is left alone and the caller fills it from
    // the window system.
    if (modesSet)
    {
        modes = setModes;
    }
    return modesSet;
}
} // namespace d3d10

void FailCreationCall(const char* call, int occurrence, HRESULT result)
{
    std::lock_guard<std::mutex> guard(lock);
    // The name is copied into a string, so the caller's text need not outlive this call, but it
    // must not be null.
    failure = {true, call, occurrence, result};
}

void FailNthCreationCall(int n, HRESULT result)
{
    std::lock_guard<std::mutex> guard(lock);
    // With no name in the plan, n counts calls to InjectedFailure of whatever name: for n = 2, a
    // CreateRasterizerState followed by a GetBuffer fails the GetBuffer.
    failure = {true, std::string(), n, result};
}

void ClearCreationFailure()
{
    std::lock_guard<std::mutex> guard(lock);
    failure = PlannedFailure();
}

int LiveObjectCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return liveTotal;
}

int LiveObjectCount(const char* interfaceName)
{
    std::lock_guard<std::mutex> guard(lock);
    const LiveCount* entry = FindLiveCount(interfaceName);
    // An unknown name gives 0 in either case: from the free entry that the search returns, or from
    // null when the table is full.
    return entry != nullptr ? entry->count : 0;
}

int DrawCallCount()
{
    return drawCalls.load(std::memory_order_relaxed);
}

void ResetDrawCallCount()
{
    drawCalls.store(0, std::memory_order_relaxed);
}

// Switching off keeps what was recorded, and switching on again appends to it; ClearRecordedCalls
// empties the list.
void RecordCalls(bool record)
{
    std::lock_guard<std::mutex> guard(lock);
    recording = record;
}

std::vector<RecordedCall> RecordedCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    // A copy made under the lock, so calls recorded later do not change what the test is reading.
    return recorded;
}

void ClearRecordedCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.clear();
}

void SetDisplayModes(const std::vector<DXGI_MODE_DESC>& modes)
{
    std::lock_guard<std::mutex> guard(lock);
    modesSet = true;
    setModes = modes;
}

void UseRealDisplayModes()
{
    std::lock_guard<std::mutex> guard(lock);
    modesSet = false;
    setModes.clear();
}

DXGI_SWAP_CHAIN_DESC DescriptionOf(IDXGISwapChain* swapChain)
{
    const auto* object = StandinObject<d3d10::SwapChain>(swapChain);
    return object != nullptr ? object->desc : DXGI_SWAP_CHAIN_DESC{};
}

D3D10_TEXTURE2D_DESC DescriptionOf(ID3D10Texture2D* texture)
{
    const auto* object = StandinObject<d3d10::Texture2D>(texture);
    return object != nullptr ? object->desc : D3D10_TEXTURE2D_DESC{};
}

D3D10_BUFFER_DESC DescriptionOf(ID3D10Buffer* buffer)
{
    const auto* object = StandinObject<d3d10::Buffer>(buffer);
    return object != nullptr ? object->desc : D3D10_BUFFER_DESC{};
}

D3D10_DEPTH_STENCIL_DESC DescriptionOf(ID3D10DepthStencilState* state)
{
    const auto* object = StandinObject<d3d10::DepthStencilState>(state);
    return object != nullptr ? object->desc : D3D10_DEPTH_STENCIL_DESC{};
}

D3D10_RASTERIZER_DESC DescriptionOf(ID3D10RasterizerState* state)
{
    const auto* object = StandinObject<d3d10::RasterizerState>(state);
    return object != nullptr ? object->desc : D3D10_RASTERIZER_DESC{};
}

ViewDescription<D3D10_RENDER_TARGET_VIEW_DESC> DescriptionOf(ID3D10RenderTargetView* view)
{
    const auto* object = StandinObject<d3d10::RenderTargetView>(view);
    if (object == nullptr)
    {
        return {};
    }
    return {object->texture.Get(), object->described, object->desc};
}

ViewDescription<D3D10_DEPTH_STENCIL_VIEW_DESC> DescriptionOf(ID3D10DepthStencilView* view)
{
    const auto* object = StandinObject<d3d10::DepthStencilView>(view);
    if (object == nullptr)
    {
        return {};
    }
    return {object->texture.Get(), object->described, object->desc};
}

std::vector<InputElement> DescriptionOf(ID3D10InputLayout* layout)
{
    std::vector<InputElement> elements;
    const auto* object = StandinObject<d3d10::InputLayout>(layout);
    if (object != nullptr)
    {
        for (const D3D10_INPUT_ELEMENT_DESC& element : object->elements)
        {
            // The name is passed beside the element because the element's own SemanticName is just
            // a pointer to text.
            elements.push_back({element.SemanticName, element});
        }
    }
    return elements;
}

OutputBindings BoundOutput(ID3D10Device* device)
{
    const auto* object = StandinObject<d3d10::Device>(device);
    if (object == nullptr)
    {
        return {};
    }
    // Filled by position, so the order here must match the order of the members of OutputBindings.
    return {object->renderTarget.Get(),
            object->depthStencil.Get(),
            object->depthStencilState.Get(),
            object->stencilRef,
            object->rasterizerState.Get(),
            object->viewportCount,
            object->viewport};
}

std::vector<uint8_t> ReadBackBuffer(IDXGISwapChain* swapChain)
{
    const auto* object = StandinObject<d3d10::SwapChain>(swapChain);
    if (object == nullptr)
    {
        return {};
    }
    const d3d10::Texture2D& texture = *object->backBuffer.Get();
    // Four bytes a pixel keep each row a multiple of 4, so OpenGL's default pack alignment adds no
    // padding: a width of 3 gives 12 bytes.
    const size_t rowBytes = size_t(texture.desc.Width) * 4;
    std::vector<uint8_t> bottomUp(rowBytes * texture.desc.Height);
    object->device.Get()->glState.BindReadFramebuffer(object->readFramebuffer);
    // The window's own back buffer (framebuffer 0) is read as it is: a swap that copies, as
    // Xvfb's does, leaves the presented frame in it.
    gl::ReadPixels(0, 0, GLsizei(texture.desc.Width), GLsizei(texture.desc.Height), GL_RGBA,
                   GL_UNSIGNED_BYTE, bottomUp.data());
    // The read binding was changed above, so the device's own framebuffer is put back before its
    // next draw or clear.
    object->device.Get()->RestoreFramebuffer();
    // OpenGL's row 0 is the bottom one; the swap chain shows it at the bottom of the window.
    std::vector<uint8_t> pixels(bottomUp.size());
    // Turns the image over: with a height of 3, row 0 is copied from row 2, row 1 from itself and
    // row 2 from row 0.
    for (UINT row = 0; row < texture.desc.Height; ++row)
    {
        std::memcpy(&pixels[row * rowBytes], &bottomUp[(texture.desc.Height - 1 - row) * rowBytes],
                    rowBytes);
    }
    return pixels;
}
} // namespace standin
