// D3DX10CreateShaderResourceViewFromFileW for the Windows tests: the DDS file read by the
// project's own reader into an RGBA8 texture with every mip level, on the platform's device.
// Not supported: load information, thread pumps, and every image format but DDS.
#include <windows.h>

#include <d3d10.h>
#include <d3dx10.h>

#include "d3dx10_dds_reader.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Turns a DDS file on disk into an immutable Direct3D 10 texture and hands the caller a shader
// resource view of it. The path runs from the argument checks through reading the whole file and
// decoding it into RGBA8 levels to creating the texture and then the view. Each exit passes
// through Finish, so the returned code and the optional out-parameter agree. Block-compressed
// sources end up in the same RGBA8 format as plain ones, and only their sRGB marking is carried
// over.
bool IsSrgb(standin::DdsFormat format)
{
    return format == standin::DdsFormat::R8G8B8A8_UNORM_SRGB ||
           format == standin::DdsFormat::BC1_UNORM_SRGB ||
           format == standin::DdsFormat::BC2_UNORM_SRGB ||
           format == standin::DdsFormat::BC3_UNORM_SRGB;
}

HRESULT Finish(HRESULT result, HRESULT* resultOut)
{
    if (resultOut != nullptr)
    {
        *resultOut = result;
    }
    return result;
}
} // namespace

extern "C" HRESULT WINAPI D3DX10CreateShaderResourceViewFromFileW(
    ID3D10Device* device, LPCWSTR srcFile, D3DX10_IMAGE_LOAD_INFO* loadInfo,
    ID3DX10ThreadPump* pump, ID3D10ShaderResourceView** view, HRESULT* resultOut)
{
    // This check comes before the view is cleared, because clearing it writes through the pointer;
    // failures after that point leave the caller a null view unless Direct3D sets it.
    if (device == nullptr || srcFile == nullptr || view == nullptr)
    {
        return Finish(E_INVALIDARG, resultOut);
    }
    *view = nullptr;
    if (loadInfo != nullptr || pump != nullptr)
    {
        std::fprintf(stderr, "test d3dx10: D3DX10CreateShaderResourceViewFromFileW: no load "
                             "information or thread pump\n");
        return Finish(E_NOTIMPL, resultOut);
    }
    std::ifstream in(std::filesystem::path(srcFile), std::ios::binary);
    if (!in)
    {
        return Finish(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), resultOut);
    }
    // An empty file gives an empty vector, which goes to the reader with a size of zero.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    standin::DdsImage image{};
    std::string error;
    if (!standin::ReadDds(bytes.data(), bytes.size(), image, error))
    {
        std::fprintf(stderr, "test d3dx10: %ls: %s\n", srcFile, error.c_str());
        return Finish(E_FAIL, resultOut);
    }

    D3D10_TEXTURE2D_DESC desc{};
    desc.Width = image.width;
    desc.Height = image.height;
    desc.MipLevels = UINT(image.levels.size());
    desc.ArraySize = 1;
    desc.Format =
        IsSrgb(image.format) ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D10_USAGE_IMMUTABLE;
    desc.BindFlags = D3D10_BIND_SHADER_RESOURCE;
    std::vector<D3D10_SUBRESOURCE_DATA> levels;
    for (const standin::DdsLevel& level : image.levels)
    {
        // Each entry only borrows its level's pixels, so the loop takes references and image must
        // outlive CreateTexture2D. The row pitch is four bytes per pixel: a level 256 wide has
        // 1024 bytes per row.
        levels.push_back({level.pixels.data(), level.width * 4, 0});
    }
    ID3D10Texture2D* texture = nullptr;
    HRESULT result = device->CreateTexture2D(&desc, levels.data(), &texture);
    if (SUCCEEDED(result))
    {
        result = device->CreateShaderResourceView(texture, nullptr, view);
        // The view holds its own reference to the texture, so this drops only the local one,
        // whether or not the view was created.
        texture->Release();
    }
    return Finish(result, resultOut);
}
