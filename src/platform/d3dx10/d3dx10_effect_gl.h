// The stand-in's effect object on OpenGL, made from a compiled effect description.
// Not reproduced: pass state, anisotropy, and an unset texture reads (0, 0, 0, 1), not zero.
#pragma once

#include <d3d10.h>

#include "com_object.h"
#include "d3dx10_effect_compiler.h"

#include <string>

namespace standin::fx
{
// Links the passes' programs and creates the uniform buffer and sampler objects of the effect.
// When OpenGL refuses a pass, fails with E_FAIL and error says why.
HRESULT CreateEffect(ComObject<ID3D10Device>* device, EffectDescription description,
                     ID3D10Effect** effect, std::string& error);
} // namespace standin::fx
