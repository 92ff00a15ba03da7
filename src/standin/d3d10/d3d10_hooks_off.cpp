// The shipped program's DXGI and Direct3D 10 hooks: no failure is planned, nothing is recorded or
// counted, and outputs list the display's own modes. Weak, so that a test binary's test-hook
// library takes their place.
#include "d3d10_hooks.h"

namespace standin::d3d10
{
[[gnu::weak]] HRESULT InjectedFailure(const char*)
{
    return S_OK;
}

[[gnu::weak]] void RecordCall(const char*, const void*, UINT, UINT) {}

[[gnu::weak]] void CountDraw() {}

[[gnu::weak]] bool ReplacedDisplayModes(std::vector<DXGI_MODE_DESC>&)
{
    return false;
}
} // namespace standin::d3d10
