// Any bytes at all go to the DDS reader: it must refuse or decode, never crash, hang or read past
// the input, and what it decodes must be consistent.
#include "d3dx10_dds_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    standin::DdsImage image{};
    std::string error;
    if (!standin::ReadDds(data, size, image, error))
    {
        if (error.empty() || !image.levels.empty())
        {
            __builtin_trap();
        }
        return 0;
    }
    uint32_t width = image.width;
    uint32_t height = image.height;
    uint64_t decoded = 0;
    if (image.levels.empty() || width == 0 || height == 0 || width > standin::ddsMaxDimension ||
        height > standin::ddsMaxDimension)
    {
        __builtin_trap();
    }
    for (const standin::DdsLevel& level : image.levels)
    {
        if (level.width != width || level.height != height ||
            level.pixels.size() != size_t(width) * height * 4)
        {
            __builtin_trap();
        }
        decoded += level.pixels.size();
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    if (decoded > standin::ddsMaxDecodedBytes)
    {
        __builtin_trap();
    }
    return 0;
}
