// The D3DX10 utility library's umbrella header for the Windows build: Direct3D 10 from mingw-w64,
// and our own declarations of the D3DX10 functions the system calls.
#pragma once

#include <d3d10.h>

#include "d3dx10math.h"
