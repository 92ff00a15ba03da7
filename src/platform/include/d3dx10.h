// Stand-in: the D3DX10 utility library's umbrella header, over Direct3D 10.
// Not reproduced: the parts of the library that the system does not call.
#pragma once

#include "d3d10.h"
#include "d3dx10math.h"
#include "d3dx10async.h"
#include "d3dx10tex.h"
