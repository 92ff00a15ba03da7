// D3DX10CreateShaderResourceViewFromFileW for DDS files: the stand-in's DDS reader decodes every
// level to RGBA8, and the device's own CreateTexture2D makes the texture that the view shows.
#include <d3dx10.h>

#include "com_object.h"
#include "d3d10_gl_objects.h"
#include "d3dx10_dds_reader.h"
#include "out_of_memory.h"
#include "report.h"
#include "wide_text.h"

#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const family = "d3dx10";
const char* const call = "D3DX10CreateShaderResourceViewFromFileW";

// The decoder converts no colour space, so the texture format has to carry this answer on to
// sampling. Legacy formats such as DXT1 are not in the list and load as plain UNORM.
bool IsSrgb(standin::DdsFormat format)
{
    using standin::DdsFormat;
    return format == DdsFormat::R8G8B8A8_UNORM_SRGB || format == DdsFormat::BC1_UNORM_SRGB ||
           format == DdsFormat::BC2_UNORM_SRGB || format == DdsFormat::BC3_UNORM_SRGB;
}

// stat follows symbolic links, so a link to a regular file passes, while a directory or a pipe is
// turned away before anything opens it. Asking here lets CreateView tell a file it cannot open
// from one whose contents are bad.
bool IsReadableFile(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

void ReportFile(const std::string& path, const std::string& reason)
{
    standin::Report(family, call, (path + ": " + reason).c_str());
}

// Returns the device's own failure codes unchanged and without a report; only unsupported
// arguments and file problems are reported. It does not clear *view itself but relies on the
// exported function having done so.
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
    const std::string path = standin::ToUtf8(srcFile);
    if (!IsReadableFile(path))
    {
        ReportFile(path, "cannot open the file");
        return D3D10_ERROR_FILE_NOT_FOUND;
    }
    standin::DdsImage image{};
    std::string error;
    if (!standin::ReadDdsFile(path, image, error))
    {
        ReportFile(path, error);
        return D3DX10_ERR_INVALID_DATA;
    }

    D3D10_TEXTURE2D_DESC desc{};
    desc.Width = image.width;
    desc.Height = image.height;
    // At least 1, since the reader takes a level count of zero as one.
    desc.MipLevels = UINT(image.levels.size());
    desc.ArraySize = 1;
    desc.Format =
        IsSrgb(image.format) ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = D3D10_BIND_SHADER_RESOURCE;
    // These entries only point into the pixel vectors of image, so image has to stay alive and
    // unchanged until CreateTexture2D returns.
    std::vector<D3D10_SUBRESOURCE_DATA> levels;
    for (const standin::DdsLevel& level : image.levels)
    {
        // The row pitch is that of the decoded pixels, four bytes each without padding, even when
        // the file held blocks: a level 256 wide has 1024 bytes per row.
        levels.push_back({level.pixels.data(), level.width * 4, 0});
    }
    ID3D10Texture2D* texture = nullptr;
    const HRESULT created = device->CreateTexture2D(&desc, levels.data(), &texture);
    if (FAILED(created))
    {
        return created;
    }
    const HRESULT viewed = standin::d3d10::CreateShaderResourceView(device, texture, view);
    // The view holds the texture from here on; this reference is the loader's own.
    dynamic_cast<standin::ComObject<ID3D10Texture2D, ID3D10Resource>*>(texture)->Drop();
    return viewed;
}
} // namespace

HRESULT WINAPI D3DX10CreateShaderResourceViewFromFileW(ID3D10Device* device, LPCWSTR srcFile,
                                                       D3DX10_IMAGE_LOAD_INFO* loadInfo,
                                                       ID3DX10ThreadPump* pump,
                                                       ID3D10ShaderResourceView** view,
                                                       HRESULT* result)
{
    // Cleared before any work, so that the early returns and an allocation failure leave the
    // caller a null view. A null view pointer is let through here because CreateView rejects it.
    if (view != nullptr)
    {
        *view = nullptr;
    }
    return standin::FailOnBadAlloc(
        E_OUTOFMEMORY, [=] { return CreateView(device, srcFile, loadInfo, pump, view, result); });
}
