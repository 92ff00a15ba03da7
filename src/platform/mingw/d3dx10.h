// The D3DX10 utility library's umbrella header for the Windows build: Direct3D 10 from mingw-w64,
// and our own declarations of the D3DX10 functions the system calls.
#pragma once

#include <d3d10.h>

#include "d3dx10math.h"

// Declared from their documented signatures, exported by d3dx10_42.dll. The system passes no load
// information and no thread pump, so both stay incomplete.
struct D3DX10_IMAGE_LOAD_INFO;
struct ID3DX10ThreadPump;

extern "C"
{
    HRESULT WINAPI D3DX10CreateEffectFromFileW(LPCWSTR fileName, const D3D10_SHADER_MACRO* defines,
                                               ID3D10Include* include, LPCSTR profile,
                                               UINT hlslFlags, UINT fxFlags, ID3D10Device* device,
                                               ID3D10EffectPool* effectPool,
                                               ID3DX10ThreadPump* pump, ID3D10Effect** effect,
                                               ID3D10Blob** errors, HRESULT* result);
    HRESULT WINAPI D3DX10CreateShaderResourceViewFromFileW(ID3D10Device* device, LPCWSTR srcFile,
                                                           D3DX10_IMAGE_LOAD_INFO* loadInfo,
                                                           ID3DX10ThreadPump* pump,
                                                           ID3D10ShaderResourceView** view,
                                                           HRESULT* result);
}
