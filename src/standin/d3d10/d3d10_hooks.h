// Where the DXGI and Direct3D 10 stand-in lets a test binary in: failures planned for creation
// calls, the calls and draws it records, and display modes in place of the display's. In the
// shipped program the hooks do nothing (d3d10_hooks_off.cpp); the test-hook library that test
// binaries link defines them in their place (d3d10_test_hooks.cpp).
#pragma once

#include <d3d10.h>

#include <vector>

namespace standin::d3d10
{
// The failure a test asked for this call to have, or S_OK.
HRESULT InjectedFailure(const char* call);
void RecordCall(const char* call, const void* object, UINT first, UINT second);
void CountDraw();
// True, with the modes, when a test set the modes that every output lists.
bool ReplacedDisplayModes(std::vector<DXGI_MODE_DESC>& modes);
} // namespace standin::d3d10
