// DDS files as D3DX10 loads them into a 2D texture: legacy and DX10 headers, the common
// uncompressed formats and BC1 to BC3, every mip level decoded to RGBA8. No cube maps, volumes or
// arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace standin
{
// The format as the file describes it: legacy pixel formats by their Direct3D 9 names, the DX10
// extension by its DXGI names. sRGB formats keep their bytes; the name says how to read them.
enum class DdsFormat
{
    A8R8G8B8,
    X8R8G8B8,
    A8B8G8R8,
    X8B8G8R8,
    R8G8B8,
    R5G6B5,
    A1R5G5B5,
    X1R5G5B5,
    A4R4G4B4,
    L8,
    A8L8,
    A8,
    DXT1,
    DXT3,
    DXT5,
    R8G8B8A8_UNORM,
    R8G8B8A8_UNORM_SRGB,
    B8G8R8A8_UNORM,
    B8G8R8X8_UNORM,
    R8_UNORM,
    A8_UNORM,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_UNORM,
    BC3_UNORM_SRGB,
};

struct DdsLevel
{
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> pixels; // R8G8B8A8, tightly packed, top row first
};

struct DdsImage
{
    uint32_t width;
    uint32_t height;
    DdsFormat format;
    std::vector<DdsLevel> levels; // the largest first, halving down to the count the header gives
};

// Largest width or height accepted, and the most decoded bytes (all levels) one file may yield.
constexpr uint32_t ddsMaxDimension = 16384;
constexpr uint64_t ddsMaxDecodedBytes = uint64_t(512) << 20;

// Reads a whole DDS file held in memory. On failure the image is left as it was and error holds a
// short reason; running out of memory throws std::bad_alloc, which the loader answers with
// E_OUTOFMEMORY.
bool ReadDds(const uint8_t* data, size_t size, DdsImage& image, std::string& error);
bool ReadDdsFile(const std::filesystem::path& path, DdsImage& image, std::string& error);
} // namespace standin
