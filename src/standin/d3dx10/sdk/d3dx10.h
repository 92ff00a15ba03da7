// The D3DX10 utility library's umbrella header, over Direct3D 10, for both builds: the functions
// are exported by d3dx10_42.dll on Windows (mingw-w64 has no D3DX10 headers), by the stand-in here.
// Not reproduced: the parts of the library that the system does not call.
#pragma once

#include "d3d10.h"
#include "d3dx10math.h"
#include "d3dx10async.h"
#include "d3dx10tex.h"
