// D3DX10CreateShaderResourceViewFromFileW for DDS files: the DDS reader decodes every level to
// RGBA8, and the device's own CreateTexture2D and CreateShaderResourceView make the texture and the
// view of it. It reaches the device through the public interface alone, so that the same loader
// also serves the Windows tests on the platform's Direct3D 10.
#include <d3dx10.h>

#include "d3dx10_dds_reader.h"
#include "out_of_memory.h"
#include "report.h"
#include "wide_text.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace
{
const char* const family = "d3dx10";
const char* const call = "D3DX10CreateShaderResourceViewFromFileW";

bool IsSrgb(standin::DdsFormat format)
{
    using standin::DdsFormat;
    return format == DdsFormat::R8G8B8A8_UNORM_SRGB || format == DdsFormat::BC1_UNORM_SRGB ||
           format == DdsFormat::BC2_UNORM_SRGB || format == DdsFormat::BC3_UNORM_SRGB;
}

// Wide names are UTF-16 on Windows and UTF-32 on Linux; a path converts either as such, where
// wchar_t itself would go through the locale.
std::filesystem::path PathOf(LPCWSTR name)
{
    using Unit = std::conditional_t<sizeof(WCHAR) == 2, char16_t, char32_t>;
    std::basic_string<Unit> units;
    for (; *name != 0; ++name)
    {
        units.push_back(Unit(*name));
    }
    return std::filesystem::path(units);
}

bool IsReadableFile(const std::filesystem::path& path)
{
    std::error_code failed;
    return std::filesystem::is_regular_file(path, failed) &&
           std::ifstream(path, std::ios::binary).is_open();
}

void ReportFile(const std::string& name, const std::string& reason)
{
    standin::Report(family, call, (name + ": " + reason).c_str());
}

HRESULT CreateView(ID3D10Device* device, LPCWSTR srcFile, D3DX10_IMAGE_LOAD_INFO* loadInfo,
                   ID3DX10ThreadPump* pump, ID3D10ShaderResourceView** view, HRESULT* result)
{
    if (device == nullptr || srcFile == nullptr || view == nullptr)
    {
        return E_INVALIDARG;
    }
    if (loadInfo != nullptr || pump != nullptr || result != nullptr)
    {
        standin::Report(family, call,
                        "load information, thread pumps and asynchronous results are not "
                        "supported");
        return E_INVALIDARG;
    }
    const std::string name = standin::ToUtf8(srcFile);
    std::filesystem::path path;
    try
    {
        path = PathOf(srcFile);
    }
    catch (const std::filesystem::filesystem_error&)
    {
        ReportFile(name, "the name is no path");
        return D3D10_ERROR_FILE_NOT_FOUND;
    }
    if (!IsReadableFile(path))
    {
        ReportFile(name, "cannot open the file");
        return D3D10_ERROR_FILE_NOT_FOUND;
    }
    standin::DdsImage image{};
    std::string error;
    if (!standin::ReadDdsFile(path, image, error))
    {
        ReportFile(name, error);
        return D3DX10_ERR_INVALID_DATA;
    }

    D3D10_TEXTURE2D_DESC desc{};
    desc.Width = image.width;
    desc.Height = image.height;
    desc.MipLevels = UINT(image.levels.size());
    desc.ArraySize = 1;
    desc.Format =
        IsSrgb(image.format) ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = D3D10_BIND_SHADER_RESOURCE;
    std::vector<D3D10_SUBRESOURCE_DATA> levels;
    for (const standin::DdsLevel& level : image.levels)
    {
        levels.push_back({level.pixels.data(), level.width * 4, 0});
    }
    ID3D10Texture2D* texture = nullptr;
    const HRESULT created = device->CreateTexture2D(&desc, levels.data(), &texture);
    if (FAILED(created))
    {
        return created;
    }
    const HRESULT viewed = device->CreateShaderResourceView(texture, nullptr, view);
    // The view holds the texture from here on; this reference is the loader's own.
    texture->Release();
    return viewed;
}
} // namespace

HRESULT WINAPI D3DX10CreateShaderResourceViewFromFileW(ID3D10Device* device, LPCWSTR srcFile,
                                                       D3DX10_IMAGE_LOAD_INFO* loadInfo,
                                                       ID3DX10ThreadPump* pump,
                                                       ID3D10ShaderResourceView** view,
                                                       HRESULT* result)
{
    if (view != nullptr)
    {
        *view = nullptr;
    }
    return standin::FailOnBadAlloc(
        E_OUTOFMEMORY, [=] { return CreateView(device, srcFile, loadInfo, pump, view, result); });
}
