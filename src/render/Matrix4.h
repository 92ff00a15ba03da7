#pragma once

#include <d3dx10.h>

// Sixteen 32-bit floats row after row, left-handed, for row vectors (a point multiplies the matrix
// from the left; a translation sits in the fourth row), depth 0 at the near plane.
typedef D3DXMATRIX Matrix4;
