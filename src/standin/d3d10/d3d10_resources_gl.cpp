// Direct3D 10 buffers, 2D textures and their views on OpenGL buffers, textures and framebuffers,
// with the descriptions checked as Direct3D checks them.
#include "d3d10_objects_gl.h"
#include "out_of_memory.h"
#include "report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace standin::d3d10
{
namespace
{
// Turns Direct3D 10 creation calls into OpenGL objects: each call checks its arguments, returns
// S_FALSE when they pass but there is no output pointer, and otherwise wraps the result in a COM
// object. Buffer and texture objects own their OpenGL name and delete it in their destructor;
// render-target and depth-stencil views own a framebuffer, and all views hold their texture.
// Dynamic buffers are renamed by moving through segments of one OpenGL buffer, so Map and Unmap
// change the offset that draws must use. The accessors at the end give drawing code the current
// names and offset.
const char* const family = "d3d10";

// The last format of the enumeration that Direct3D 10 knows (DXGI_FORMAT_B8G8R8X8_UNORM).
constexpr UINT lastFormat = 88;
constexpr UINT maxTextureExtent = 8192;
constexpr UINT maxArraySize = 512;
// 4096 constants of 16 bytes each, so 65536 bytes.
constexpr UINT maxConstantBufferBytes = 4096 * 16;
// The seven bind flags from D3D10_BIND_VERTEX_BUFFER (0x1) to D3D10_BIND_DEPTH_STENCIL (0x40); a
// bit above them makes a description invalid.
constexpr UINT knownBindFlags = 0x7F;
constexpr UINT knownTextureMiscFlags = 0x7; // GENERATE_MIPS, SHARED, TEXTURECUBE

// One row pairs a Direct3D format with the OpenGL storage format and the layout of the caller's
// pixels. uploadFormat and uploadType describe memory, internalFormat describes the texture, which
// is how BGRA data can land in GL_RGBA8 storage.
struct TextureFormat
{
    DXGI_FORMAT format;
    UINT bindFlags; // what Direct3D 10 allows for the format
    GLenum internalFormat;
    GLenum uploadFormat;
    GLenum uploadType;
    // Feeds the smallest accepted row pitch and the repacking of rows. With 4 bytes in every
    // entry, a packed row is a multiple of 4 bytes, which suits OpenGL's default unpack alignment;
    // a format with smaller pixels would need that looked at.
    UINT pixelBytes;
};

const TextureFormat textureFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET, GL_RGBA8,
     GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {DXGI_FORMAT_B8G8R8A8_UNORM, D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET, GL_RGBA8,
     GL_BGRA, GL_UNSIGNED_BYTE, 4},
    // Drawing into an sRGB target would need the framebuffer's sRGB conversion, which the device
    // leaves off: these textures are only sampled.
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, D3D10_BIND_SHADER_RESOURCE, GL_SRGB8_ALPHA8, GL_RGBA,
     GL_UNSIGNED_BYTE, 4},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_BIND_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8, 4},
};

const TextureFormat* FindTextureFormat(DXGI_FORMAT format)
{
    for (const TextureFormat& entry : textureFormats)
    {
        if (entry.format == format)
        {
            return &entry;
        }
    }
    return nullptr;
}

// Halves the extent once per level and stops at 1, since a narrow texture reaches 1 in one
// direction first: for 256x64, level 7 is 2 wide, and 64 >> 7 is 0, so its height becomes 1.
UINT Extent(UINT extent, UINT mip)
{
    const UINT reduced = extent >> mip;
    return reduced == 0 ? 1 : reduced;
}

// Counts the levels down to 1x1, led by the larger side: 256x64 gives 9 levels (256, 128, and so
// on to 1), and the largest accepted extent, 8192, gives 14. Mip numbers below this count keep the
// shifts in Extent far under the width of a UINT.
UINT FullMipChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT extent = width > height ? width : height; extent > 1; extent >>= 1)
    {
        ++levels;
    }
    return levels;
}

// For requests that may be valid Direct3D but have no implementation here: the caller gets the
// same E_INVALIDARG as for a bad argument, and the report tells the two apart.
HRESULT Unsupported(const char* call, const char* reason)
{
    Report(family, call, reason);
    return E_INVALIDARG;
}

const char* const createTexture = "CreateTexture2D";

// What Direct3D itself refuses in a texture description, and the format and the resolved mip count
// of one it accepts.
HRESULT CheckTextureDesc(const D3D10_TEXTURE2D_DESC& desc, bool hasInitialData,
                         const TextureFormat*& format, UINT& mipLevels)
{
    // Plain range checks come first, before the format lookup, so that a malformed description
    // fails without a report while a known but unlisted format is reported below.
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > maxTextureExtent ||
        desc.Height > maxTextureExtent || desc.ArraySize == 0 || desc.ArraySize > maxArraySize ||
        desc.Format == DXGI_FORMAT_UNKNOWN || UINT(desc.Format) > lastFormat ||
        desc.SampleDesc.Count == 0 || StoredValue(desc.Usage) > D3D10_USAGE_STAGING ||
        (desc.BindFlags & ~knownBindFlags) != 0 || (desc.MiscFlags & ~knownTextureMiscFlags) != 0)
    {
        return E_INVALIDARG;
    }
    format = FindTextureFormat(desc.Format);
    if (format == nullptr)
    {
        return Unsupported(createTexture, "the format is not supported");
    }
    // Needs the entry found above. An sRGB texture that asks for D3D10_BIND_RENDER_TARGET stops
    // here, because its entry allows sampling alone.
    if ((desc.BindFlags & ~format->bindFlags) != 0)
    {
        return E_INVALIDARG;
    }
    const UINT fullChain = FullMipChain(desc.Width, desc.Height);
    if (desc.MipLevels > fullChain)
    {
        return E_INVALIDARG;
    }
    // Zero asks for the full chain. From here on mipLevels is at least 1, which the upload relies
    // on when it computes mipLevels - 1.
    mipLevels = desc.MipLevels == 0 ? fullChain : desc.MipLevels;
    if (desc.SampleDesc.Count == 1 && desc.SampleDesc.Quality != 0)
    {
        return E_INVALIDARG;
    }
    if (desc.Usage != D3D10_USAGE_DEFAULT && desc.Usage != D3D10_USAGE_IMMUTABLE)
    {
        return Unsupported(createTexture,
                           "only D3D10_USAGE_DEFAULT and IMMUTABLE textures are supported");
    }
    // An immutable texture can't be filled later, so it must come with its data.
    if (desc.CPUAccessFlags != 0 || (desc.Usage == D3D10_USAGE_IMMUTABLE && !hasInitialData))
    {
        return E_INVALIDARG;
    }
    return S_OK;
}

// What the stand-in cannot make of a description that Direct3D accepts.
HRESULT CheckTextureSupport(const D3D10_TEXTURE2D_DESC& desc, bool hasInitialData)
{
    if (desc.SampleDesc.Count > 1)
    {
        return Unsupported(createTexture, "multisampled textures are not supported");
    }
    if (desc.ArraySize > 1)
    {
        return Unsupported(createTexture, "texture arrays are not supported");
    }
    if (desc.MiscFlags != 0)
    {
        return Unsupported(createTexture, "misc flags are not supported");
    }
    if (hasInitialData && (desc.BindFlags & D3D10_BIND_DEPTH_STENCIL) != 0)
    {
        return Unsupported(createTexture, "depth-stencil textures cannot take initial data");
    }
    return S_OK;
}

// Direct3D's own rules run before the limits of this implementation, so an invalid description is
// not reported as merely unsupported. On success, format is not null and mipLevels is the resolved
// count. The caller's initialData must have one element for each of those levels.
HRESULT ValidateTexture(const D3D10_TEXTURE2D_DESC& desc, const D3D10_SUBRESOURCE_DATA* initialData,
                        const TextureFormat*& format, UINT& mipLevels)
{
    const bool hasInitialData = initialData != nullptr;
    HRESULT result = CheckTextureDesc(desc, hasInitialData, format, mipLevels);
    if (SUCCEEDED(result))
    {
        result = CheckTextureSupport(desc, hasInitialData);
    }
    if (FAILED(result) || !hasInitialData)
    {
        return result;
    }
    // Every level's rows, as long as the level's width needs at least.
    for (UINT mip = 0; mip < mipLevels; ++mip)
    {
        // The pitch may be larger than the row but not smaller. For a texture 100 wide, level 2 is
        // 25 pixels, so at least 100 bytes. Indexing by mip alone is enough because texture arrays
        // were refused above. The product can't overflow: 8192 * 4 is 32768.
        if (initialData[mip].pSysMem == nullptr ||
            initialData[mip].SysMemPitch < Extent(desc.Width, mip) * format->pixelBytes)
        {
            return E_INVALIDARG;
        }
    }
    return S_OK;
}

// Uploads the texture's levels, rows from the top as Direct3D lays them out: row 0 lands at texture
// coordinate 0, so v = 0 samples the top row as it does in Direct3D. The texture is named before
// rows that need repacking are copied, so that it can be deleted when that copy finds no memory.
void UploadTexture(GlState& state, const D3D10_TEXTURE2D_DESC& desc, const TextureFormat& format,
                   UINT mipLevels, const D3D10_SUBRESOURCE_DATA* initialData, GLuint& texture)
{
    gl::GenTextures(1, &texture);
    state.BindTexture(0, texture);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // OpenGL's default maximum level is 1000, so a texture with a shortened chain would count as
    // incomplete under mipmap filtering. Naming the last level that exists prevents that.
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(mipLevels - 1));
    std::vector<unsigned char> packed;
    for (UINT mip = 0; mip < mipLevels; ++mip)
    {
        const UINT width = Extent(desc.Width, mip);
        const UINT height = Extent(desc.Height, mip);
        // A null pointer makes glTexImage2D allocate the level and leave its contents undefined,
        // as happens for a texture created without initial data.
        const void* pixels = nullptr;
        const UINT rowBytes = width * format.pixelBytes;
        if (initialData != nullptr)
        {
            pixels = initialData[mip].pSysMem;
            // Rows with padding are copied tightly together, as the upload call is given no pitch.
            // A level 5 pixels wide has 20-byte rows; with a pitch of 32, row 2 is read from byte
            // 64 and written to byte 40. Levels whose pitch already matches are uploaded straight
            // from the caller's memory.
            if (initialData[mip].SysMemPitch != rowBytes)
            {
                packed.resize(size_t(rowBytes) * height);
                for (UINT row = 0; row < height; ++row)
                {
                    std::memcpy(&packed[size_t(row) * rowBytes],
                                static_cast<const unsigned char*>(pixels) +
                                    size_t(row) * initialData[mip].SysMemPitch,
                                rowBytes);
                }
                pixels = packed.data();
            }
        }
        gl::TexImage2D(GL_TEXTURE_2D, GLint(mip), GLint(format.internalFormat), GLsizei(width),
                       GLsizei(height), 0, format.uploadFormat, format.uploadType, pixels);
    }
}

// A new depth-stencil texture's stencil is zeroed, level by level, so that the device knows it.
void ZeroStencil(Device& device, Texture2D& texture)
{
    StencilContents level;
    bool zeroed = true;
    for (UINT mip = 0; mip < texture.mipLevels; ++mip)
    {
        // Each level gets a temporary framebuffer. CreateViewFramebuffer puts the device's own
        // framebuffer back before it returns, so the new one has to be bound again for the clear.
        const GLuint framebuffer =
            CreateViewFramebuffer(device, GL_DEPTH_STENCIL_ATTACHMENT, texture, mip);
        zeroed = zeroed && framebuffer != 0;
        if (framebuffer != 0)
        {
            device.glState.BindDrawFramebuffer(framebuffer);
            device.ClearDepthStencil(false, true, 0.0f, 0, level, true);
            device.RestoreFramebuffer();
            gl::DeleteFramebuffers(1, &framebuffer);
        }
    }
    // The stencil is recorded as known to be 0 when every level had a complete framebuffer; one
    // failure leaves it unknown, though the other levels were still cleared.
    texture.stencil = {zeroed, 0};
}

// The bytes up to the last that is not zero.
UINT LiveBytes(const unsigned char* bytes, UINT size)
{
    // Eight bytes at a time from the end, then single bytes. With 20 bytes whose last nonzero one
    // is at index 9, bytes 12 to 19 are dropped as one word, the word at 4 to 11 stops the loop,
    // and the byte loop goes from 12 to 10. An all-zero buffer gives 0. The memcpy avoids
    // unaligned reads.
    while (size >= sizeof(uint64_t))
    {
        uint64_t word = 0;
        std::memcpy(&word, bytes + size - sizeof word, sizeof word);
        if (word != 0)
        {
            break;
        }
        size -= sizeof word;
    }
    while (size > 0 && bytes[size - 1] == 0)
    {
        --size;
    }
    return size;
}

// Length of the run 0, 1, 2, ... at the start of the bytes, read as the given index type: indices
// 0, 1, 2, 5 give 3. A trailing piece shorter than one index is not read, so 7 bytes hold at most
// three 16-bit indices.
template <class Index> UINT CountingIndices(const unsigned char* bytes, UINT size)
{
    UINT count = 0;
    for (; size_t(count + 1) * sizeof(Index) <= size; ++count)
    {
        Index index = 0;
        std::memcpy(&index, bytes + size_t(count) * sizeof(Index), sizeof index);
        if (index != Index(count))
        {
            break;
        }
    }
    return count;
}

// How many copies of the buffer its OpenGL storage holds. CreateBuffer sizes the storage with this
// and the Buffer constructor stores the same result, so the two must agree or a later segment
// would lie outside the storage. Dynamic constant buffers get one segment and therefore fresh
// storage at every Map.
UINT Segments(const D3D10_BUFFER_DESC& desc)
{
    constexpr UINT discardsPerStorage = 8;
    return desc.Usage == D3D10_USAGE_DYNAMIC && (desc.BindFlags & D3D10_BIND_CONSTANT_BUFFER) == 0
               ? discardsPerStorage
               : 1;
}

// Where a buffer is written: vertex buffers where the draws bind them, constant buffers at the
// general uniform-buffer binding, anything else apart.
GLenum WriteTarget(const D3D10_BUFFER_DESC& desc)
{
    // The vertex flag wins when a buffer is also an index buffer. A pure index buffer goes to
    // GL_COPY_WRITE_BUFFER because the element-array binding belongs to the bound vertex array
    // object, and writing through it would change what that object draws with.
    if ((desc.BindFlags & D3D10_BIND_VERTEX_BUFFER) != 0)
    {
        return GL_ARRAY_BUFFER;
    }
    return (desc.BindFlags & D3D10_BIND_CONSTANT_BUFFER) != 0 ? GL_UNIFORM_BUFFER
                                                              : GL_COPY_WRITE_BUFFER;
}

HRESULT ValidateBuffer(const D3D10_BUFFER_DESC& desc, const D3D10_SUBRESOURCE_DATA* initialData)
{
    const char* const call = "CreateBuffer";
    const UINT bind = desc.BindFlags;
    if (desc.ByteWidth == 0 || StoredValue(desc.Usage) > D3D10_USAGE_STAGING ||
        desc.MiscFlags != 0 || (bind & ~knownBindFlags) != 0 ||
        (bind & (D3D10_BIND_RENDER_TARGET | D3D10_BIND_DEPTH_STENCIL)) != 0)
    {
        return E_INVALIDARG;
    }
    // A constant buffer can't share its memory with another use, and its size must be whole
    // 16-byte constants: 64 bytes pass, 72 do not.
    if ((bind & D3D10_BIND_CONSTANT_BUFFER) != 0 &&
        (bind != D3D10_BIND_CONSTANT_BUFFER || desc.ByteWidth % 16 != 0 ||
         desc.ByteWidth > maxConstantBufferBytes))
    {
        return E_INVALIDARG;
    }
    // Values beyond the enumeration were refused above, so the four cases cover all that reach
    // this switch.
    switch (desc.Usage)
    {
    case D3D10_USAGE_DEFAULT:
    case D3D10_USAGE_IMMUTABLE:
        if (bind == 0 || desc.CPUAccessFlags != 0 ||
            (desc.Usage == D3D10_USAGE_IMMUTABLE && initialData == nullptr))
        {
            return E_INVALIDARG;
        }
        break;
    case D3D10_USAGE_DYNAMIC:
        if (bind == 0 || desc.CPUAccessFlags != D3D10_CPU_ACCESS_WRITE)
        {
            return E_INVALIDARG;
        }
        break;
    case D3D10_USAGE_STAGING:
        return Unsupported(call, "staging buffers are not supported");
    }
    if ((bind & (D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_STREAM_OUTPUT)) != 0)
    {
        return Unsupported(call, "shader-resource and stream-output buffers are not supported");
    }
    if (initialData != nullptr && initialData->pSysMem == nullptr)
    {
        return E_INVALIDARG;
    }
    return S_OK;
}

} // namespace

// Takes over the OpenGL texture name. The member mipLevels is the resolved count, while desc keeps
// what the caller passed, where MipLevels may still be 0; code that needs the number of levels
// must use the member.
Texture2D::Texture2D(Device* device, const D3D10_TEXTURE2D_DESC& desc, UINT mipLevels,
                     GLuint texture)
    : ComObject("ID3D10Texture2D"), DeviceChild(device), desc(desc), mipLevels(mipLevels),
      texture(texture)
{
}

Texture2D::~Texture2D()
{
    gl::DeleteTextures(1, &texture);
}

// Takes over the OpenGL buffer name. liveBytes starts at the full width, since without initial
// data nothing is known about the contents.
Buffer::Buffer(Device* device, const D3D10_BUFFER_DESC& desc, GLuint buffer)
    : ComObject("ID3D10Buffer"), DeviceChild(device), desc(desc), buffer(buffer),
      target(WriteTarget(desc)), segments(Segments(desc)), liveBytes(desc.ByteWidth)
{
}

// Second half of construction, separate because it can run out of memory: returns false then, and
// the caller releases the object. It records how much of the initial data is not trailing zeros,
// measures counting index runs, and sets up the copy for dynamic vertex buffers.
bool Buffer::Take(const D3D10_SUBRESOURCE_DATA* initialData)
{
    const auto* bytes =
        initialData != nullptr ? static_cast<const unsigned char*>(initialData->pSysMem) : nullptr;
    if (bytes != nullptr)
    {
        liveBytes = LiveBytes(bytes, desc.ByteWidth);
    }
    // Dynamic buffers are left out because Map resets the counts anyway, once new contents can be
    // written.
    if (bytes != nullptr && (desc.BindFlags & D3D10_BIND_INDEX_BUFFER) != 0 &&
        desc.Usage != D3D10_USAGE_DYNAMIC)
    {
        countingIndices16 = CountingIndices<uint16_t>(bytes, desc.ByteWidth);
        countingIndices32 = CountingIndices<uint32_t>(bytes, desc.ByteWidth);
    }
    // The flags are compared for equality: a dynamic buffer that is both vertex and index buffer
    // keeps no copy and is mapped through OpenGL instead. An empty copy is what Map and Unmap test
    // to choose their path.
    if (desc.Usage != D3D10_USAGE_DYNAMIC || desc.BindFlags != D3D10_BIND_VERTEX_BUFFER)
    {
        return true;
    }
    return FailOnBadAlloc(false,
                          [&]
                          {
                              copy.assign(desc.ByteWidth, 0);
                              // For each segment, the bytes that may differ from zero. Fresh
                              // storage has undefined contents, so every segment starts at the
                              // full width and its first upload covers all of it. Segment 0
                              // already holds the initial data, so its live size is enough.
                              storedBytes.assign(segments, desc.ByteWidth);
                              if (bytes != nullptr)
                              {
                                  std::memcpy(copy.data(), bytes, desc.ByteWidth);
                                  storedBytes[0] = liveBytes;
                              }
                              return true;
                          });
}

Buffer::~Buffer()
{
    gl::DeleteBuffers(1, &buffer);
}

// Hands out memory for a whole new set of contents, from the copy or from OpenGL. The buffer
// counts as mapped only on success, so a second Map fails until Unmap. D3D10_MAP_FLAG_DO_NOT_WAIT
// is accepted without further effect, because the mapping does not wait.
HRESULT Buffer::Map(D3D10_MAP mapType, UINT mapFlags, void** data)
{
    const HRESULT injected = InjectedFailure("Map");
    if (FAILED(injected))
    {
        return injected;
    }
    if (data == nullptr)
    {
        return E_INVALIDARG;
    }
    *data = nullptr;
    if (mapped || desc.Usage != D3D10_USAGE_DYNAMIC ||
        (mapFlags & ~UINT(D3D10_MAP_FLAG_DO_NOT_WAIT)) != 0)
    {
        return E_INVALIDARG;
    }
    if (mapType == D3D10_MAP_WRITE_NO_OVERWRITE && desc.BindFlags != D3D10_BIND_CONSTANT_BUFFER)
    {
        return Unsupported("Map", "only D3D10_MAP_WRITE_DISCARD is supported");
    }
    if (mapType != D3D10_MAP_WRITE_DISCARD)
    {
        return E_INVALIDARG;
    }
    if (!copy.empty())
    {
        mapped = true;
        *data = copy.data();
        return S_OK;
    }
    // The caller writes straight into OpenGL's memory and the bytes are never examined, so the
    // whole width counts as live and the index runs found in the initial data no longer hold.
    liveBytes = desc.ByteWidth;
    countingIndices16 = 0;
    countingIndices32 = 0;
    // Discarding hands out memory that no draw still reads, as Direct3D renames the buffer: the
    // next segment of the storage, or fresh storage under the same name once every segment was
    // written, the old one orphaned to the draws that read it. Neither waits for them.
    device->glState.BindBuffer(target, buffer);
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    // With 8 segments of 256 bytes, the storage is 2048 bytes. Maps move forward to segment 7, and
    // the next one allocates new storage and starts at 0. The unsynchronized mapping depends on
    // this: a segment must not be handed out twice from the same storage. With one segment this
    // branch is never taken.
    if (segment + 1 < segments)
    {
        ++segment;
        access |= GL_MAP_INVALIDATE_RANGE_BIT;
    }
    else
    {
        segment = 0;
        gl::BufferData(target, GLsizeiptr(desc.ByteWidth) * segments, nullptr, GL_STREAM_DRAW);
        access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    }
    void* memory = gl::MapBufferRange(target, Base(), GLsizeiptr(desc.ByteWidth), access);
    if (memory == nullptr)
    {
        Report(family, "Map", "the OpenGL buffer could not be mapped");
        return E_OUTOFMEMORY;
    }
    mapped = true;
    *data = memory;
    return S_OK;
}

// Ends either kind of mapping. Without a preceding successful Map it does nothing, so a failed Map
// followed by Unmap leaves the buffer as it was.
void Buffer::Unmap()
{
    if (!mapped)
    {
        return;
    }
    if (!copy.empty())
    {
        SendCopy();
        return;
    }
    device->glState.BindBuffer(target, buffer);
    // OpenGL returns GL_FALSE when the storage was corrupted while mapped. Unmap has no result to
    // return, so this is reported and the buffer still becomes unmapped.
    if (gl::UnmapBuffer(target) == GL_FALSE)
    {
        Report(family, "Unmap", "the OpenGL buffer's contents were lost");
    }
    mapped = false;
}

// Into the next segment, which no draw still reads (draws read a segment only until the next
// Unmap, and each segment waits its turn behind the others), as Direct3D renames the buffer.
void Buffer::SendCopy()
{
    mapped = false;
    segment = (segment + 1) % segments;
    liveBytes = LiveBytes(copy.data(), desc.ByteWidth);
    // Sends enough to cover the new live bytes and to overwrite what the segment held before. If
    // the segment had 300 live bytes and the copy now has 100, 300 are sent, and the zeros in the
    // copy erase bytes 100 to 299. Sending 100 would leave old vertices behind. Where both are 0,
    // nothing needs sending.
    const UINT sent = std::max(liveBytes, storedBytes[segment]);
    if (sent > 0)
    {
        device->glState.BindBuffer(target, buffer);
        gl::BufferSubData(target, Base(), GLsizeiptr(sent), copy.data());
    }
    // Everything past liveBytes in this segment is now zero, which is what the next upload to it
    // relies on.
    storedBytes[segment] = liveBytes;
}

// Takes over the framebuffer name and holds the texture. described records whether the caller gave
// a description, as desc is filled in either way.
RenderTargetView::RenderTargetView(Device* device, Texture2D* viewed, bool described,
                                   const D3D10_RENDER_TARGET_VIEW_DESC& desc, GLuint framebuffer)
    : ComObject("ID3D10RenderTargetView"), DeviceChild(device), described(described), desc(desc),
      framebuffer(framebuffer)
{
    texture.Set(viewed);
}

RenderTargetView::~RenderTargetView()
{
    // A view of the window's back buffer has framebuffer 0 here, which glDeleteFramebuffers
    // ignores.
    gl::DeleteFramebuffers(1, &framebuffer);
}

DepthStencilView::DepthStencilView(Device* device, Texture2D* viewed, bool described,
                                   const D3D10_DEPTH_STENCIL_VIEW_DESC& desc, GLuint framebuffer)
    : ComObject("ID3D10DepthStencilView"), DeviceChild(device), described(described), desc(desc),
      framebuffer(framebuffer)
{
    texture.Set(viewed);
}

DepthStencilView::~DepthStencilView()
{
    gl::DeleteFramebuffers(1, &framebuffer);
}

ShaderResourceView::ShaderResourceView(Device* device, Texture2D* viewed)
    : ComObject("ID3D10ShaderResourceView"), DeviceChild(device)
{
    texture.Set(viewed);
}

// Builds a framebuffer around one level of the texture and restores the device's framebuffer
// before returning. The caller owns the name; 0 means the framebuffer was incomplete and has been
// deleted.
GLuint CreateViewFramebuffer(Device& device, GLenum attachment, const Texture2D& texture,
                             UINT mipSlice)
{
    GLuint framebuffer = 0;
    gl::GenFramebuffers(1, &framebuffer);
    device.glState.BindFramebuffer(framebuffer);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture.texture,
                             GLint(mipSlice));
    // Without a colour attachment, the default draw and read buffers would name a missing image,
    // which can make the framebuffer incomplete, so both are turned off before the check.
    if (attachment != GL_COLOR_ATTACHMENT0)
    {
        gl::DrawBuffer(GL_NONE);
        gl::ReadBuffer(GL_NONE);
    }
    const bool complete = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    device.RestoreFramebuffer();
    if (!complete)
    {
        gl::DeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    return framebuffer;
}

// Validation comes before the output pointer is considered, so a call without one tests the
// description and creates nothing.
HRESULT Device::CreateBuffer(const D3D10_BUFFER_DESC* desc,
                             const D3D10_SUBRESOURCE_DATA* initialData, ID3D10Buffer** buffer)
{
    const HRESULT injected = InjectedFailure("CreateBuffer");
    if (FAILED(injected))
    {
        return injected;
    }
    if (buffer != nullptr)
    {
        *buffer = nullptr;
    }
    if (desc == nullptr)
    {
        return E_INVALIDARG;
    }
    const HRESULT valid = ValidateBuffer(*desc, initialData);
    if (FAILED(valid))
    {
        return valid;
    }
    if (buffer == nullptr)
    {
        return S_FALSE;
    }
    GLuint name = 0;
    gl::GenBuffers(1, &name);
    const GLenum target = WriteTarget(*desc);
    glState.BindBuffer(target, name);
    // Storage for all segments is allocated at once, but the initial data fills just the first
    // ByteWidth bytes.
    gl::BufferData(target, GLsizeiptr(desc->ByteWidth) * Segments(*desc), nullptr,
                   desc->Usage == D3D10_USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    if (initialData != nullptr)
    {
        gl::BufferSubData(target, 0, GLsizeiptr(desc->ByteWidth), initialData->pSysMem);
    }
    auto* created = new (std::nothrow) Buffer(this, *desc, name);
    if (created == nullptr)
    {
        gl::DeleteBuffers(1, &name);
        return E_OUTOFMEMORY;
    }
    // The object now owns the OpenGL name, so this failure releases the object, whereas the one
    // above had to delete the name itself.
    if (!created->Take(initialData))
    {
        created->Release();
        return E_OUTOFMEMORY;
    }
    *buffer = created;
    return S_OK;
}

// Works on the concrete Texture2D so that its result can be used without a cast. A null output
// pointer asks for validation alone. The output is written on S_OK and left untouched otherwise,
// so callers must initialise it.
HRESULT CreateTexture(Device& device, const D3D10_TEXTURE2D_DESC& desc,
                      const D3D10_SUBRESOURCE_DATA* initialData, Texture2D** texture)
{
    const TextureFormat* format = nullptr;
    UINT mipLevels = 0;
    const HRESULT valid = ValidateTexture(desc, initialData, format, mipLevels);
    if (FAILED(valid))
    {
        return valid;
    }
    if (texture == nullptr)
    {
        return S_FALSE;
    }
    GLuint name = 0;
    const bool uploaded = FailOnBadAlloc(false,
                                         [&]
                                         {
                                             UploadTexture(device.glState, desc, *format, mipLevels,
                                                           initialData, name);
                                             return true;
                                         });
    auto* created =
        uploaded ? new (std::nothrow) Texture2D(&device, desc, mipLevels, name) : nullptr;
    if (created == nullptr)
    {
        // Reached when repacking or the object itself found no memory. Deleting a bound texture
        // resets OpenGL's binding to 0, so the device's record of its bindings must be dropped
        // too, or a later bind could be skipped as redundant.
        gl::DeleteTextures(1, &name);
        device.ForgetBindings();
        return E_OUTOFMEMORY;
    }
    if ((desc.BindFlags & D3D10_BIND_DEPTH_STENCIL) != 0)
    {
        ZeroStencil(device, *created);
    }
    *texture = created;
    return S_OK;
}

HRESULT Device::CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc,
                                const D3D10_SUBRESOURCE_DATA* initialData,
                                ID3D10Texture2D** texture)
{
    const HRESULT injected = InjectedFailure("CreateTexture2D");
    if (FAILED(injected))
    {
        return injected;
    }
    if (texture != nullptr)
    {
        *texture = nullptr;
    }
    if (desc == nullptr)
    {
        return E_INVALIDARG;
    }
    Texture2D* created = nullptr;
    // Passing null on keeps the validation-only case, so created can be non-null only where
    // texture is too.
    const HRESULT result =
        CreateTexture(*this, *desc, initialData, texture != nullptr ? &created : nullptr);
    if (created != nullptr)
    {
        *texture = created;
    }
    return result;
}

namespace
{
// Every view is of a 2D texture that was created for the view's use; S_OK with the texture, and
// the view cleared where there is one.
template <class Interface>
HRESULT ViewedTexture(const char* call, ID3D10Resource* resource, Interface** view, UINT bindFlag,
                      Texture2D*& texture)
{
    const HRESULT injected = InjectedFailure(call);
    if (FAILED(injected))
    {
        return injected;
    }
    if (view != nullptr)
    {
        *view = nullptr;
    }
    if (resource == nullptr)
    {
        return E_INVALIDARG;
    }
    // Adds no reference: the pointer is borrowed from the caller until the view's constructor
    // stores it.
    texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr)
    {
        return Unsupported(call, "only views of 2D textures are supported");
    }
    if ((texture->desc.BindFlags & bindFlag) == 0)
    {
        return E_INVALIDARG;
    }
    return S_OK;
}

// Render-target and depth-stencil views share their checks: no description or one of the whole of
// one of the texture's levels, and a framebuffer to draw through.
template <class View, class Interface, class Desc, class Dimension>
HRESULT CreateAttachmentView(Device& device, const char* call, ID3D10Resource* resource,
                             const Desc* desc, Interface** view, UINT bindFlag, Dimension dimension,
                             GLenum attachment)
{
    Texture2D* texture = nullptr;
    const HRESULT viewed = ViewedTexture(call, resource, view, bindFlag, texture);
    if (FAILED(viewed))
    {
        return viewed;
    }
    // Without a description, the view gets the texture's format and, from the zeroed structure,
    // level 0. A given description is kept as passed, so its format may stay DXGI_FORMAT_UNKNOWN.
    Desc effective{};
    effective.Format = texture->desc.Format;
    effective.ViewDimension = dimension;
    if (desc != nullptr)
    {
        if ((desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != texture->desc.Format) ||
            desc->ViewDimension != dimension || desc->Texture2D.MipSlice >= texture->mipLevels)
        {
            return E_INVALIDARG;
        }
        effective = *desc;
    }
    if (view == nullptr)
    {
        return S_FALSE;
    }
    // A view of the window's back buffer draws through the window's own framebuffer, 0.
    const GLuint framebuffer =
        texture->window
            ? 0
            : CreateViewFramebuffer(device, attachment, *texture, effective.Texture2D.MipSlice);
    // 0 is a valid result for the window and a failure for any other texture, so both conditions
    // are needed.
    if (framebuffer == 0 && !texture->window)
    {
        Report(family, call, "the OpenGL framebuffer is incomplete");
        return E_FAIL;
    }
    auto* created =
        new (std::nothrow) View(&device, texture, desc != nullptr, effective, framebuffer);
    if (created == nullptr)
    {
        gl::DeleteFramebuffers(1, &framebuffer);
        return E_OUTOFMEMORY;
    }
    *view = created;
    return S_OK;
}
} // namespace

HRESULT Device::CreateRenderTargetView(ID3D10Resource* resource,
                                       const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D10RenderTargetView** view)
{
    return CreateAttachmentView<RenderTargetView>(
        *this, "CreateRenderTargetView", resource, desc, view, D3D10_BIND_RENDER_TARGET,
        D3D10_RTV_DIMENSION_TEXTURE2D, GL_COLOR_ATTACHMENT0);
}

HRESULT Device::CreateDepthStencilView(ID3D10Resource* resource,
                                       const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D10DepthStencilView** view)
{
    return CreateAttachmentView<DepthStencilView>(
        *this, "CreateDepthStencilView", resource, desc, view, D3D10_BIND_DEPTH_STENCIL,
        D3D10_DSV_DIMENSION_TEXTURE2D, GL_DEPTH_STENCIL_ATTACHMENT);
}

// A shader-resource view shows every level of a 2D texture that was created for one; the view
// holds the texture.
HRESULT Device::CreateShaderResourceView(ID3D10Resource* resource,
                                         const D3D10_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D10ShaderResourceView** view)
{
    const char* const call = "CreateShaderResourceView";
    Texture2D* texture = nullptr;
    const HRESULT viewed = ViewedTexture(call, resource, view, D3D10_BIND_SHADER_RESOURCE, texture);
    if (FAILED(viewed))
    {
        return viewed;
    }
    if (desc != nullptr)
    {
        if ((desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != texture->desc.Format) ||
            desc->ViewDimension != D3D10_SRV_DIMENSION_TEXTURE2D ||
            desc->Texture2D.MostDetailedMip >= texture->mipLevels)
        {
            return E_INVALIDARG;
        }
        // The description is valid here but may select part of the chain. For a texture of 5
        // levels, MostDetailedMip 0 with MipLevels 5 or -1 passes; starting at level 1 is reported
        // as unsupported, because sampling uses the texture itself with its full range of levels.
        if (desc->Texture2D.MostDetailedMip != 0 ||
            (desc->Texture2D.MipLevels != UINT(-1) &&
             desc->Texture2D.MipLevels != texture->mipLevels))
        {
            return Unsupported(call, "only views of every level of the texture are supported");
        }
    }
    if (view == nullptr)
    {
        return S_FALSE;
    }
    // No OpenGL object is made for this view, so there is nothing to delete if the allocation
    // fails.
    auto* created = new (std::nothrow) ShaderResourceView(this, texture);
    if (created == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    *view = created;
    return S_OK;
}

unsigned int GlBuffer(ID3D10Buffer* buffer)
{
    return buffer != nullptr ? static_cast<Buffer*>(buffer)->buffer : 0;
}

// Must be asked again after each Map or Unmap of a dynamic buffer: the name from GlBuffer stays
// the same while the current segment, and with it the offset, moves.
size_t GlBufferOffset(ID3D10Buffer* buffer)
{
    return buffer != nullptr ? size_t(static_cast<Buffer*>(buffer)->Base()) : 0;
}

unsigned int GlTexture(ID3D10ShaderResourceView* view)
{
    return view != nullptr ? static_cast<ShaderResourceView*>(view)->texture.Get()->texture : 0;
}
} // namespace standin::d3d10
