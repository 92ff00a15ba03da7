// Direct3D 10 depth-stencil and rasterizer state objects: checked, kept unique per description as
// Direct3D keeps them, and applied by the device when bound.
#include "d3d10_objects_gl.h"
#include "out_of_memory.h"
#include "report.h"

#include <cstring>
#include <new>

namespace standin::d3d10
{
namespace
{
const char* const family = "d3d10";

// The defined comparisons run from 1 (never) to 8 (always), so a zero-filled description holds 0
// and fails the check. The value is tested as a plain unsigned number because a caller can store a
// number that is no enumerator.
bool ValidComparison(const D3D10_COMPARISON_FUNC& function)
{
    const UINT value = StoredValue(function);
    return value >= D3D10_COMPARISON_NEVER && value <= D3D10_COMPARISON_ALWAYS;
}

// All four fields of a face must be in range, even when StencilEnable is false, because
// CreateDepthStencilState calls this without looking at that flag. As with comparisons, the
// operations run from 1 to 8, so 0 is refused.
bool ValidStencilOp(const D3D10_DEPTH_STENCILOP_DESC& face)
{
    const auto valid = [](const D3D10_STENCIL_OP& op)
    {
        const UINT value = StoredValue(op);
        return value >= D3D10_STENCIL_OP_KEEP && value <= D3D10_STENCIL_OP_DECR;
    };
    return valid(face.StencilFailOp) && valid(face.StencilDepthFailOp) &&
           valid(face.StencilPassOp) && ValidComparison(face.StencilFunc);
}

// These comparisons must stay above FindEqual. The descriptions are global types, so
// argument-dependent lookup does not reach this namespace, and the template finds just the
// operators declared before it.
bool operator==(const D3D10_DEPTH_STENCILOP_DESC& a, const D3D10_DEPTH_STENCILOP_DESC& b)
{
    return a.StencilFailOp == b.StencilFailOp && a.StencilDepthFailOp == b.StencilDepthFailOp &&
           a.StencilPassOp == b.StencilPassOp && a.StencilFunc == b.StencilFunc;
}

// Compared field by field because the two one-byte stencil masks are followed by padding before
// FrontFace. A memcmp would read that padding and could tell equal descriptions apart. BOOL fields
// compare by number, so 1 and 2 give different states although both mean true.
bool operator==(const D3D10_DEPTH_STENCIL_DESC& a, const D3D10_DEPTH_STENCIL_DESC& b)
{
    return a.DepthEnable == b.DepthEnable && a.DepthWriteMask == b.DepthWriteMask &&
           a.DepthFunc == b.DepthFunc && a.StencilEnable == b.StencilEnable &&
           a.StencilReadMask == b.StencilReadMask && a.StencilWriteMask == b.StencilWriteMask &&
           a.FrontFace == b.FrontFace && a.BackFace == b.BackFace;
}

// With no padding between the fields the bytes can be compared directly. The float fields then
// compare by bit pattern: slope biases of 0.0f and -0.0f make two separate states.
bool operator==(const D3D10_RASTERIZER_DESC& a, const D3D10_RASTERIZER_DESC& b)
{
    return std::memcmp(&a, &b, sizeof(D3D10_RASTERIZER_DESC)) == 0; // ten 32-bit fields
}

// Conservatively: an operation that can take effect, through a write mask that lets any bit
// through. The fail operation needs a test that can fail, the depth-fail one a depth test.
bool MayWriteStencil(const D3D10_DEPTH_STENCIL_DESC& desc)
{
    // For example, with the depth test off, a face with function ALWAYS, pass operation KEEP and
    // depth-fail operation INCR yields false: the stencil test cannot fail and the depth test does
    // not run.
    const auto writes = [&desc](const D3D10_DEPTH_STENCILOP_DESC& face)
    {
        return face.StencilPassOp != D3D10_STENCIL_OP_KEEP ||
               (face.StencilFunc != D3D10_COMPARISON_ALWAYS &&
                face.StencilFailOp != D3D10_STENCIL_OP_KEEP) ||
               (desc.DepthEnable && face.StencilDepthFailOp != D3D10_STENCIL_OP_KEEP);
    };
    return desc.StencilEnable && desc.StencilWriteMask != 0 &&
           (writes(desc.FrontFace) || writes(desc.BackFace));
}

// An equal live state is handed out again with one more reference.
template <class State, class Desc>
State* FindEqual(const std::vector<State*>& states, const Desc& desc)
{
    // A linear search that takes no reference itself. The caller must call Hold on the result
    // before handing it out.
    for (State* state : states)
    {
        if (state->desc == desc)
        {
            return state;
        }
    }
    return nullptr;
}
} // namespace

// In the initializers desc is the parameter, not the member, so writesStencil does not depend on
// the order in which the members are set up. The device's list holds a plain pointer and does not
// keep the state alive. If push_back throws, the destructor does not run, and there is no entry to
// remove.
DepthStencilState::DepthStencilState(Device* device, const D3D10_DEPTH_STENCIL_DESC& desc)
    : ComObject("ID3D10DepthStencilState"), DeviceChild(device), desc(desc),
      writesStencil(MayWriteStencil(desc))
{
    device->depthStencilStates.push_back(this);
}

DepthStencilState::~DepthStencilState()
{
    // Takes the state out of the list before its memory goes, so that FindEqual cannot hand out a
    // destroyed state.
    std::erase(device->depthStencilStates, this);
}

RasterizerState::RasterizerState(Device* device, const D3D10_RASTERIZER_DESC& desc)
    : ComObject("ID3D10RasterizerState"), DeviceChild(device), desc(desc)
{
    // Listed by plain pointer, as depth-stencil states are; the destructor removes the entry
    // again.
    device->rasterizerStates.push_back(this);
}

RasterizerState::~RasterizerState()
{
    std::erase(device->rasterizerStates, this);
}

HRESULT Device::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc,
                                        ID3D10DepthStencilState** state)
{
    // Asked before the arguments are looked at, so a call with bad arguments still counts towards
    // a planned failure. An injected failure leaves *state untouched, while the later failures
    // leave it null.
    const HRESULT injected = InjectedFailure("CreateDepthStencilState");
    if (FAILED(injected))
    {
        return injected;
    }
    if (state != nullptr)
    {
        *state = nullptr;
    }
    // The write mask is 0 or 1, so the unsigned upper bound is enough. DepthFunc and both faces
    // are checked even when their tests are disabled.
    if (desc == nullptr || StoredValue(desc->DepthWriteMask) > D3D10_DEPTH_WRITE_MASK_ALL ||
        !ValidComparison(desc->DepthFunc) || !ValidStencilOp(desc->FrontFace) ||
        !ValidStencilOp(desc->BackFace))
    {
        return E_INVALIDARG;
    }
    // A null state asks for validation alone: S_FALSE says that the description would have been
    // accepted.
    if (state == nullptr)
    {
        return S_FALSE;
    }
    DepthStencilState* existing = FindEqual(depthStencilStates, *desc);
    if (existing != nullptr)
    {
        existing->Hold();
        *state = existing;
        return S_OK;
    }
    // The state lists itself with the device as it is made, which may find no memory.
    auto* created = FailOnBadAlloc(static_cast<DepthStencilState*>(nullptr), [this, desc]
                                   { return new (std::nothrow) DepthStencilState(this, *desc); });
    // Null stands for either shortage: the object itself, through the nothrow new, or its place in
    // the device's list, through FailOnBadAlloc.
    if (created == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    *state = created;
    return S_OK;
}

HRESULT Device::CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc,
                                      ID3D10RasterizerState** state)
{
    const char* const call = "CreateRasterizerState";
    const HRESULT injected = InjectedFailure(call);
    if (FAILED(injected))
    {
        return injected;
    }
    if (state != nullptr)
    {
        *state = nullptr;
    }
    // Neither enumeration defines 0: fill modes are 2 and 3, cull modes 1 to 3. A zero-filled
    // description is therefore refused here.
    if (desc == nullptr ||
        (StoredValue(desc->FillMode) != D3D10_FILL_SOLID &&
         StoredValue(desc->FillMode) != D3D10_FILL_WIREFRAME) ||
        StoredValue(desc->CullMode) < D3D10_CULL_NONE ||
        StoredValue(desc->CullMode) > D3D10_CULL_BACK)
    {
        return E_INVALIDARG;
    }
    // Comes after the range checks, so a malformed description fails without a report, and before
    // the null test on state, so S_FALSE is not returned for something that cannot be created.
    if (desc->DepthBiasClamp != 0.0f || desc->ScissorEnable || desc->AntialiasedLineEnable)
    {
        Report(family, call, "depth-bias clamps, scissors and antialiased lines are not supported");
        return E_INVALIDARG;
    }
    if (state == nullptr)
    {
        return S_FALSE;
    }
    // Compares the whole description, so two states that differ just in DepthBias are separate
    // objects.
    RasterizerState* existing = FindEqual(rasterizerStates, *desc);
    if (existing != nullptr)
    {
        existing->Hold();
        *state = existing;
        return S_OK;
    }
    auto* created = FailOnBadAlloc(static_cast<RasterizerState*>(nullptr), [this, desc]
                                   { return new (std::nothrow) RasterizerState(this, *desc); });
    if (created == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    *state = created;
    return S_OK;
}
} // namespace standin::d3d10
