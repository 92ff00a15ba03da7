/*
 * Parses a DDS file held in memory and decodes its mip levels to RGBA8. ReadDds has Describe check
 * the header and fill a Description, with the pixel format matched against a table by
 * DescribeLegacy or DescribeDx10 unless a FourCC settles it directly. It then walks the level
 * chain twice, first to add up sizes and check them against the limit and the file, then to
 * allocate and decode. The first check that fails sets the error text and ends the read, and the
 * caller's image is assigned only after the last level is decoded.
 */
#include "d3dx10_dds_reader.h"

#include "d3dx10_dds_decode.h"

#include <bit>
#include <new>

namespace standin
{
namespace
{
using dds::Encoding;
using dds::PixelLayout;

constexpr uint32_t magic = 0x20534444; // "DDS "
// The header follows the four magic bytes, and its own size field does not count them.
constexpr size_t headerOffset = 4;
constexpr uint32_t headerSize = 124;
constexpr uint32_t pixelFormatSize = 32;
constexpr size_t dx10HeaderSize = 20;

// Header flags.
constexpr uint32_t heightFlag = 0x2;
constexpr uint32_t widthFlag = 0x4;
constexpr uint32_t depthFlag = 0x800000;
// Pixel format flags.
constexpr uint32_t alphaPixels = 0x1;
constexpr uint32_t alphaOnly = 0x2;
constexpr uint32_t fourCc = 0x4;
constexpr uint32_t rgb = 0x40;
constexpr uint32_t yuv = 0x200;
constexpr uint32_t luminance = 0x20000;
// Second caps word.
constexpr uint32_t cubeMap = 0x200;
constexpr uint32_t volume = 0x200000;
// DX10 extension.
constexpr uint32_t dimensionTexture1D = 2;
constexpr uint32_t dimensionTexture2D = 3;
constexpr uint32_t dimensionTexture3D = 4;
constexpr uint32_t miscTextureCube = 0x4;

// Packs the characters in the order in which ReadU32 reads them from the file, so the results can
// serve as case labels. The casts to uint8_t keep a negative char from spreading its sign into the
// higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Reads little-endian on any host and at any alignment. The caller must have checked that four
// bytes are there.
uint32_t ReadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

constexpr PixelLayout Masked(uint32_t bytes, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return PixelLayout{Encoding::Masked, bytes, {r, g, b, a}};
}
// Block layouts leave the pixel size and masks empty, because the block decoder looks only at the
// encoding.
constexpr PixelLayout bc1{Encoding::BC1, 0, {}};
constexpr PixelLayout bc2{Encoding::BC2, 0, {}};
constexpr PixelLayout bc3{Encoding::BC3, 0, {}};

// Legacy uncompressed formats, matched exactly on kind, bit count and masks. The alpha mask takes
// part only when the file says it has alpha, and then it must not be empty.
struct LegacyFormat
{
    DdsFormat format;
    uint32_t kind; // rgb, luminance or alphaOnly
    uint32_t bitCount;
    // Luminance entries keep their one mask in r, with g and b zero as the file must have them.
    uint32_t r, g, b, a;
};

constexpr LegacyFormat legacyFormats[] = {
    {DdsFormat::A8R8G8B8, rgb, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {DdsFormat::X8R8G8B8, rgb, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {DdsFormat::A8B8G8R8, rgb, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
    {DdsFormat::X8B8G8R8, rgb, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
    {DdsFormat::R8G8B8, rgb, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {DdsFormat::R5G6B5, rgb, 16, 0xF800, 0x07E0, 0x001F, 0},
    {DdsFormat::A1R5G5B5, rgb, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {DdsFormat::X1R5G5B5, rgb, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {DdsFormat::A4R4G4B4, rgb, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {DdsFormat::L8, luminance, 8, 0xFF, 0, 0, 0},
    {DdsFormat::A8L8, luminance, 16, 0x00FF, 0, 0, 0xFF00},
    {DdsFormat::A8, alphaOnly, 8, 0, 0, 0, 0xFF},
};

// Ties the format code in the DX10 header to the name reported and the way the bytes are decoded.
// An sRGB entry shares the layout of its plain twin, since decoding leaves the values as they are.
struct DxgiFormat
{
    uint32_t code;
    DdsFormat format;
    PixelLayout layout;
};

// The masks are given in red, green, blue, alpha order whatever the byte order in the file, so the
// BGR entries come out as RGBA too. R8_UNORM, unlike the legacy L8, leaves green and blue at 0.
constexpr DxgiFormat dxgiFormats[] = {
    {28, DdsFormat::R8G8B8A8_UNORM, Masked(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
    {29, DdsFormat::R8G8B8A8_UNORM_SRGB, Masked(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
    {87, DdsFormat::B8G8R8A8_UNORM, Masked(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {88, DdsFormat::B8G8R8X8_UNORM, Masked(4, 0xFF0000, 0xFF00, 0xFF, 0)},
    {61, DdsFormat::R8_UNORM, Masked(1, 0xFF, 0, 0, 0)},
    {65, DdsFormat::A8_UNORM, Masked(1, 0, 0, 0, 0xFF)},
    {71, DdsFormat::BC1_UNORM, bc1},
    {72, DdsFormat::BC1_UNORM_SRGB, bc1},
    {74, DdsFormat::BC2_UNORM, bc2},
    {75, DdsFormat::BC2_UNORM_SRGB, bc2},
    {77, DdsFormat::BC3_UNORM, bc3},
    {78, DdsFormat::BC3_UNORM_SRGB, bc3},
};

// Everything the header decides: format, layout, size, level count and where the pixels start.
struct Description
{
    DdsFormat format;
    PixelLayout layout;
    uint32_t width;
    uint32_t height;
    uint32_t levelCount;
    // Counted from the start of the file, magic included: 128, or 148 when a DX10 header follows.
    size_t dataOffset;
};

// Returns false so that a check can set the reason and leave in one statement.
bool Fail(std::string& error, const char* reason)
{
    error = reason;
    return false;
}

bool DescribeLegacy(const uint8_t* pf, Description& d, std::string& error)
{
    const uint32_t flags = ReadU32(pf + 4);
    // All kind bits take part in the comparison, so a file that sets two of them matches no entry,
    // and neither does one with the yuv bit, which no entry has.
    const uint32_t kind = flags & (rgb | yuv | luminance | alphaOnly);
    const uint32_t bitCount = ReadU32(pf + 12);
    const uint32_t r = ReadU32(pf + 16);
    const uint32_t g = ReadU32(pf + 20);
    const uint32_t b = ReadU32(pf + 24);
    // An alpha-only file counts as having alpha even without the alpha flag.
    const bool hasAlpha = (flags & alphaPixels) != 0 || kind == alphaOnly;
    // Without alpha the mask in the file is ignored: a 32-bit RGB file with 0xFF000000 there but
    // no alpha flag is taken as X8R8G8B8.
    const uint32_t a = hasAlpha ? ReadU32(pf + 28) : 0;
    for (const LegacyFormat& f : legacyFormats)
    {
        // The last condition refuses a file that claims alpha but has an empty alpha mask; it
        // would otherwise match an entry without alpha.
        if (f.kind == kind && f.bitCount == bitCount && f.r == r && f.g == g && f.b == b &&
            f.a == a && (f.a != 0) == hasAlpha)
        {
            d.format = f.format;
            // Luminance feeds red, green and blue alike.
            const uint32_t green = kind == luminance ? f.r : f.g;
            const uint32_t blue = kind == luminance ? f.r : f.b;
            // A8L8, for example, becomes two bytes with 0x00FF for all three colours and 0xFF00
            // for alpha.
            d.layout = Masked(bitCount / 8, f.r, green, blue, f.a);
            return true;
        }
    }
    return Fail(error, "unsupported pixel format");
}

bool DescribeDx10(const uint8_t* data, size_t size, Description& d, std::string& error)
{
    // Describe has already checked that the file reaches dataOffset, so the subtraction cannot
    // wrap. A file of 140 bytes has 12 left here and is refused.
    if (size - d.dataOffset < dx10HeaderSize)
    {
        return Fail(error, "file too short for the DX10 header");
    }
    const uint8_t* dx10 = data + d.dataOffset;
    d.dataOffset += dx10HeaderSize;
    const uint32_t code = ReadU32(dx10);
    const uint32_t dimension = ReadU32(dx10 + 4);
    const uint32_t misc = ReadU32(dx10 + 8);
    const uint32_t arraySize = ReadU32(dx10 + 12);
    if (dimension == dimensionTexture3D)
    {
        return Fail(error, "volume textures are not supported");
    }
    if (dimension == dimensionTexture1D)
    {
        return Fail(error, "1D textures are not supported");
    }
    if (dimension != dimensionTexture2D)
    {
        return Fail(error, "bad resource dimension");
    }
    if ((misc & miscTextureCube) != 0)
    {
        return Fail(error, "cube maps are not supported");
    }
    if (arraySize == 0)
    {
        return Fail(error, "array size is zero");
    }
    if (arraySize != 1)
    {
        return Fail(error, "texture arrays are not supported");
    }
    for (const DxgiFormat& f : dxgiFormats)
    {
        if (f.code == code)
        {
            d.format = f.format;
            d.layout = f.layout;
            return true;
        }
    }
    return Fail(error, "unsupported DXGI format");
}

// Expects d.dataOffset to be set by nobody else: it is filled in here before DescribeDx10 reads
// and advances it. On failure d may be partly filled and must not be used.
bool Describe(const uint8_t* data, size_t size, Description& d, std::string& error)
{
    // This one length check covers every fixed offset read below and in DescribeLegacy, as all of
    // them lie within the 124 header bytes.
    if (size < headerOffset + headerSize)
    {
        return Fail(error, "file too short for a DDS header");
    }
    if (ReadU32(data) != magic)
    {
        return Fail(error, "not a DDS file");
    }
    const uint8_t* header = data + headerOffset;
    const uint8_t* pf = header + 72;
    if (ReadU32(header) != headerSize)
    {
        return Fail(error, "header size is not 124");
    }
    if (ReadU32(pf) != pixelFormatSize)
    {
        return Fail(error, "pixel format size is not 32");
    }
    const uint32_t flags = ReadU32(header + 4);
    if ((flags & (widthFlag | heightFlag)) != (widthFlag | heightFlag))
    {
        return Fail(error, "header lacks the width or height flag");
    }
    d.height = ReadU32(header + 8);
    d.width = ReadU32(header + 12);
    if (d.width == 0 || d.height == 0)
    {
        return Fail(error, "width or height is zero");
    }
    // The bound also keeps the rounding up to whole blocks in LevelBytes from overflowing 32 bits.
    if (d.width > ddsMaxDimension || d.height > ddsMaxDimension)
    {
        return Fail(error, "width or height is too large");
    }
    const uint32_t caps2 = ReadU32(header + 108);
    if ((caps2 & cubeMap) != 0)
    {
        return Fail(error, "cube maps are not supported");
    }
    // A depth flag with a depth of 0 or 1 still describes a flat texture and is accepted.
    if ((caps2 & volume) != 0 || ((flags & depthFlag) != 0 && ReadU32(header + 20) > 1))
    {
        return Fail(error, "volume textures are not supported");
    }
    // A count beyond the 1 x 1 level is clamped; zero means the one level there is.
    const uint32_t possibleLevels =
        uint32_t(std::bit_width(d.width > d.height ? d.width : d.height));
    const uint32_t mipCount = ReadU32(header + 24);
    // The bit width of the longer side is the length of the full chain: 256 x 64 allows 9 levels,
    // so a count of 12 becomes 9.
    d.levelCount = mipCount == 0 ? 1 : (mipCount < possibleLevels ? mipCount : possibleLevels);
    d.dataOffset = headerOffset + headerSize;

    // The FourCC flag decides alone; when it is set, the bit count and masks are not looked at.
    if ((ReadU32(pf + 4) & fourCc) == 0)
    {
        return DescribeLegacy(pf, d, error);
    }
    switch (ReadU32(pf + 8))
    {
    case FourCc('D', 'X', 'T', '1'):
        d.format = DdsFormat::DXT1;
        d.layout = bc1;
        return true;
    case FourCc('D', 'X', 'T', '3'):
        d.format = DdsFormat::DXT3;
        d.layout = bc2;
        return true;
    case FourCc('D', 'X', 'T', '5'):
        d.format = DdsFormat::DXT5;
        d.layout = bc3;
        return true;
    case FourCc('D', 'X', '1', '0'):
        return DescribeDx10(data, size, d, error);
    default:
        return Fail(error, "unsupported FourCC");
    }
}

// Stops at 1 so that the shorter side of an oblong image stays valid while the longer one shrinks:
// 8 x 2, 4 x 1, 2 x 1, 1 x 1.
uint32_t Half(uint32_t extent)
{
    return extent > 1 ? extent / 2 : 1;
}
} // namespace

bool ReadDds(const uint8_t* data, size_t size, DdsImage& image, std::string& error)
{
    Description d{};
    if (!Describe(data, size, d, error))
    {
        return false;
    }
    // Sizes first, so that nothing is allocated for a file too large or too short.
    uint64_t encodedBytes = 0;
    uint64_t decodedBytes = 0;
    for (uint32_t level = 0, w = d.width, h = d.height; level < d.levelCount;
         ++level, w = Half(w), h = Half(h))
    {
        // A 4 x 4 DXT1 image with three levels adds up to 8 + 8 + 8 = 24 encoded bytes, because
        // small levels still take a whole block, and 64 + 16 + 4 = 84 decoded ones.
        encodedBytes += dds::LevelBytes(d.layout, w, h);
        decodedBytes += uint64_t(w) * h * 4;
    }
    if (decodedBytes > ddsMaxDecodedBytes)
    {
        return Fail(error, "decoded image is too large");
    }
    // Describe never leaves dataOffset beyond the size, so the subtraction cannot wrap. Extra
    // bytes after the last level are accepted and ignored.
    if (encodedBytes > size - d.dataOffset)
    {
        return Fail(error, "pixel data is truncated");
    }

    DdsImage result{d.width, d.height, d.format, {}};
    result.levels.resize(d.levelCount);
    const uint8_t* source = data + d.dataOffset;
    // Must step through the same sizes as the loop above, since the truncation check holds only
    // for that sum.
    for (uint32_t level = 0, w = d.width, h = d.height; level < d.levelCount;
         ++level, w = Half(w), h = Half(h))
    {
        DdsLevel& out = result.levels[level];
        out.width = w;
        out.height = h;
        out.pixels.resize(size_t(w) * h * 4);
        dds::DecodeLevel(d.layout, source, w, h, out.pixels.data());
        // Levels follow one another in the file without padding.
        source += dds::LevelBytes(d.layout, w, h);
    }
    // Moved only now, so that neither a refused file nor a failed allocation changes the caller's
    // image.
    image = std::move(result);
    return true;
}
} // namespace standin
