// D3DX10's shader-resource view from a file, with the loader's defaults, for both builds. The
// stand-in's loader reads DDS files; it does not reproduce other file formats, load information,
// thread pumps or asynchronous results.
#pragma once

#include "d3d10.h"

#define D3DX10_ERR_INVALID_DATA ((HRESULT)0x88760B59)

// Only ever passed as null; never defined.
struct D3DX10_IMAGE_LOAD_INFO;
struct ID3DX10ThreadPump;

extern "C"
{
    // The texture's texels as R8G8B8A8_UNORM, or R8G8B8A8_UNORM_SRGB for sRGB files, every level
    // of the file; compressed files are decoded.
    HRESULT WINAPI D3DX10CreateShaderResourceViewFromFileW(ID3D10Device* device, LPCWSTR srcFile,
                                                           D3DX10_IMAGE_LOAD_INFO* loadInfo,
                                                           ID3DX10ThreadPump* pump,
                                                           ID3D10ShaderResourceView** view,
                                                           HRESULT* result);
}
