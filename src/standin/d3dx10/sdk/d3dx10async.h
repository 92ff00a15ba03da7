// D3DX10's effect compilation from a file, for both builds. The stand-in compiles the fx_4_0
// profile at once; it does not reproduce macros, include handlers, effect pools, thread pumps or
// asynchronous results.
#pragma once

#include "d3d10.h"

// Only ever passed as null; never defined.
struct ID3DX10ThreadPump;

extern "C"
{
    // On a failed compile, errors receives a blob of the compiler's messages, one a line:
    // "file(line,column): error: text". A file that cannot be read gives no blob.
    HRESULT WINAPI D3DX10CreateEffectFromFileW(LPCWSTR fileName, const D3D10_SHADER_MACRO* defines,
                                               ID3D10Include* include, LPCSTR profile,
                                               UINT hlslFlags, UINT fxFlags, ID3D10Device* device,
                                               ID3D10EffectPool* effectPool,
                                               ID3DX10ThreadPump* pump, ID3D10Effect** effect,
                                               ID3D10Blob** errors, HRESULT* result);
}
