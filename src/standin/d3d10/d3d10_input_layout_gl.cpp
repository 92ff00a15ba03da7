// Direct3D 10 input layouts as OpenGL vertex attributes, checked against the stand-in's own
// input-signature format, which this file also reads and writes.
#include "d3d10_objects_gl.h"
#include "out_of_memory.h"
#include "report.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace standin::d3d10
{
namespace
{
const char* const family = "d3d10";
// Opens every encoded signature. The four characters are stored without a terminating zero, so
// sizeof gives exactly the bytes to write and compare.
const char signatureMagic[4] = {'O', 'S', 'G', '1'};
// The longest name, in bytes, that DecodeInputSignature accepts.
constexpr size_t maxSemanticName = 256;
constexpr UINT lastFormat = 88; // DXGI_FORMAT_B8G8R8X8_UNORM, the last one Direct3D 10 knows

// How OpenGL reads one element format. The byte count is what an appended element in the same slot
// is moved along by.
struct VertexFormat
{
    DXGI_FORMAT format;
    GLint components;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

// The formats that elements may have. GL_TRUE makes OpenGL scale bytes to the range 0 to 1, so 255
// reads as 1.0. Every size is a multiple of 4, which keeps appended offsets aligned after an
// aligned element.
const VertexFormat vertexFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 4, GL_FLOAT, GL_FALSE, 16},
    {DXGI_FORMAT_R32G32B32_FLOAT, 3, GL_FLOAT, GL_FALSE, 12},
    {DXGI_FORMAT_R32G32_FLOAT, 2, GL_FLOAT, GL_FALSE, 8},
    {DXGI_FORMAT_R32_FLOAT, 1, GL_FLOAT, GL_FALSE, 4},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4},
};

// Null means that the format has no entry; ResolveElements turns that into an error before
// MatchSignature looks the format up again.
const VertexFormat* FindVertexFormat(DXGI_FORMAT format)
{
    for (const VertexFormat& entry : vertexFormats)
    {
        if (entry.format == format)
        {
            return &entry;
        }
    }
    return nullptr;
}

// Writes the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void PutWord(std::vector<unsigned char>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// Reads what PutWord wrote and moves the cursor past it. With fewer than four bytes left, neither
// the cursor nor the value changes.
bool TakeWord(const unsigned char*& cursor, const unsigned char* end, uint32_t& value)
{
    if (end - cursor < 4)
    {
        return false;
    }
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would not fit after a shift by 24.
    value = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8 | uint32_t(cursor[2]) << 16 |
            uint32_t(cursor[3]) << 24;
    cursor += 4;
    return true;
}

// Semantic names compare without regard to case, as in Direct3D.
bool SameSemantic(const char* name, UINT index, const std::string& otherName, UINT otherIndex)
{
    return index == otherIndex && strcasecmp(name, otherName.c_str()) == 0;
}
} // namespace

// The layout is the magic, the entry count, then for each entry its semantic index, location, name
// length and the name without a terminator. One entry named POSITION takes 4 + 4 + 12 + 8 = 28
// bytes. The limits are checked on decoding, not here, so entries beyond them encode but do not
// decode.
std::vector<unsigned char> EncodeInputSignature(const std::vector<InputSignatureEntry>& entries)
{
    std::vector<unsigned char> bytes(signatureMagic, signatureMagic + sizeof(signatureMagic));
    PutWord(bytes, uint32_t(entries.size()));
    for (const InputSignatureEntry& entry : entries)
    {
        PutWord(bytes, entry.semanticIndex);
        PutWord(bytes, entry.location);
        PutWord(bytes, uint32_t(entry.semanticName.size()));
        bytes.insert(bytes.end(), entry.semanticName.begin(), entry.semanticName.end());
    }
    return bytes;
}

// The counterpart of EncodeInputSignature. On any false return the entries are empty, so a caller
// never sees half a signature.
bool DecodeInputSignature(const void* data, size_t size, std::vector<InputSignatureEntry>& entries)
{
    entries.clear();
    if (data == nullptr || size < sizeof(signatureMagic) ||
        std::memcmp(data, signatureMagic, sizeof(signatureMagic)) != 0)
    {
        return false;
    }
    const auto* cursor = static_cast<const unsigned char*>(data) + sizeof(signatureMagic);
    const auto* end = static_cast<const unsigned char*>(data) + size;
    uint32_t count = 0;
    // The count is bounded before the loop, and so is the number of entries built from it.
    if (!TakeWord(cursor, end, count) || count > inputSlots)
    {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        InputSignatureEntry entry;
        uint32_t nameLength = 0;
        // The order matters: the three words are read before the location and length are judged,
        // and the length is compared with the bytes left before the name is copied.
        if (!TakeWord(cursor, end, entry.semanticIndex) || !TakeWord(cursor, end, entry.location) ||
            !TakeWord(cursor, end, nameLength) || entry.location >= inputSlots || nameLength == 0 ||
            nameLength > maxSemanticName || size_t(end - cursor) < nameLength)
        {
            entries.clear();
            return false;
        }
        entry.semanticName.assign(reinterpret_cast<const char*>(cursor), nameLength);
        cursor += nameLength;
        entries.push_back(std::move(entry));
    }
    // Bytes after the last entry make the whole signature invalid, so the size passed must be
    // exact.
    if (cursor != end)
    {
        entries.clear();
        return false;
    }
    return true;
}

InputLayout::InputLayout(Device* device, std::vector<D3D10_INPUT_ELEMENT_DESC> elements,
                         std::vector<std::string> semanticNames,
                         std::vector<VertexAttribute> attributes)
    : ComObject("ID3D10InputLayout"), DeviceChild(device), elements(std::move(elements)),
      semanticNames(std::move(semanticNames)), attributes(std::move(attributes))
{
    // The copies' names point into the layout's own strings, which no longer move.
    for (size_t i = 0; i < this->elements.size(); ++i)
    {
        // The parameters share the members' names and have been moved from, hence this->. Both
        // vectors must have the same length, with the name of element i at index i.
        this->elements[i].SemanticName = this->semanticNames[i].c_str();
    }
}

namespace
{
// Checks the elements as Direct3D does and resolves their byte offsets; names are the elements'
// semantic names, copied.
HRESULT ResolveElements(const D3D10_INPUT_ELEMENT_DESC* elements, UINT numElements,
                        std::vector<std::string>& names, std::vector<UINT>& offsets)
{
    const char* const call = "CreateInputLayout";
    // For each input slot, the byte just past the element last placed there. In one slot,
    // appending three floats, a four-byte color and two floats gives offsets 0, 12 and 16, and
    // leaves the end at 24.
    UINT slotEnd[inputSlots] = {};
    for (UINT i = 0; i < numElements; ++i)
    {
        const D3D10_INPUT_ELEMENT_DESC& element = elements[i];
        // Invalid descriptions fail here without a report. The reports further down are for
        // elements that are valid in Direct3D but not supported here.
        if (element.SemanticName == nullptr || element.SemanticName[0] == '\0' ||
            element.InputSlot >= inputSlots || element.Format == DXGI_FORMAT_UNKNOWN ||
            UINT(element.Format) > lastFormat ||
            (element.InputSlotClass != D3D10_INPUT_PER_VERTEX_DATA &&
             element.InputSlotClass != D3D10_INPUT_PER_INSTANCE_DATA) ||
            (element.InputSlotClass == D3D10_INPUT_PER_VERTEX_DATA &&
             element.InstanceDataStepRate != 0))
        {
            return E_INVALIDARG;
        }
        // Names holds exactly the elements before this one, so each pair is compared once. This
        // uniqueness lets MatchSignature stop at its first match.
        for (UINT j = 0; j < i; ++j)
        {
            if (SameSemantic(element.SemanticName, element.SemanticIndex, names[j],
                             elements[j].SemanticIndex))
            {
                return E_INVALIDARG;
            }
        }
        if (element.InputSlotClass == D3D10_INPUT_PER_INSTANCE_DATA)
        {
            Report(family, call, "per-instance data is not supported");
            return E_INVALIDARG;
        }
        const VertexFormat* format = FindVertexFormat(element.Format);
        if (format == nullptr)
        {
            Report(family, call, "the element format is not supported");
            return E_INVALIDARG;
        }
        const UINT offset = element.AlignedByteOffset == D3D10_APPEND_ALIGNED_ELEMENT
                                ? slotEnd[element.InputSlot]
                                : element.AlignedByteOffset;
        if (offset % 4 != 0)
        {
            return E_INVALIDARG;
        }
        // An explicit offset moves the end as well, even backwards: the next appended element
        // follows the one listed last, not the furthest one.
        slotEnd[element.InputSlot] = offset + format->bytes;
        // One name and one offset are added per element, so both lists share the elements'
        // indices.
        names.emplace_back(element.SemanticName);
        offsets.push_back(offset);
    }
    return S_OK;
}

// Every input the shader reads must come from an element; extra elements are allowed.
HRESULT MatchSignature(const std::vector<InputSignatureEntry>& signature,
                       const D3D10_INPUT_ELEMENT_DESC* elements, UINT numElements,
                       const std::vector<UINT>& offsets, std::vector<VertexAttribute>& attributes)
{
    for (const InputSignatureEntry& input : signature)
    {
        // The element count stands for not found, as no index reaches it; the loop stops once this
        // changes.
        UINT found = numElements;
        for (UINT i = 0; i < numElements && found == numElements; ++i)
        {
            if (SameSemantic(elements[i].SemanticName, elements[i].SemanticIndex,
                             input.semanticName, input.semanticIndex))
            {
                found = i;
            }
        }
        if (found == numElements)
        {
            return E_INVALIDARG;
        }
        // Cannot be null, because ResolveElements has already found an entry for every element's
        // format. Attributes come out in the signature's order, with the shader's location and the
        // element's slot and offset.
        const VertexFormat& format = *FindVertexFormat(elements[found].Format);
        attributes.push_back({input.location, format.components, format.type, format.normalized,
                              elements[found].InputSlot, offsets[found]});
    }
    return S_OK;
}
} // namespace

// Decodes the signature, resolves the elements, then matches the two, and creates the layout only
// when all of that succeeded. The bytecode must be what EncodeInputSignature produces, not a
// compiled Direct3D shader.
HRESULT Device::CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, UINT numElements,
                                  const void* shaderBytecodeWithInputSignature,
                                  SIZE_T bytecodeLength, ID3D10InputLayout** layout)
{
    const HRESULT injected = InjectedFailure("CreateInputLayout");
    if (FAILED(injected))
    {
        return injected;
    }
    // Cleared ahead of the checks below, so that their failures leave the caller with null and not
    // a stale pointer.
    if (layout != nullptr)
    {
        *layout = nullptr;
    }
    // The vectors and strings built inside may throw std::bad_alloc, while a COM method reports
    // failure through its HRESULT.
    return FailOnBadAlloc(
        E_OUTOFMEMORY,
        [&]
        {
            std::vector<InputSignatureEntry> signature;
            // A null element array is accepted with a count of 0; the layout then succeeds only if
            // the signature is empty too.
            if (numElements > inputSlots || (numElements > 0 && elements == nullptr) ||
                !DecodeInputSignature(shaderBytecodeWithInputSignature, bytecodeLength, signature))
            {
                return E_INVALIDARG;
            }
            std::vector<std::string> names;
            std::vector<UINT> offsets;
            std::vector<VertexAttribute> attributes;
            HRESULT result = ResolveElements(elements, numElements, names, offsets);
            if (SUCCEEDED(result))
            {
                result = MatchSignature(signature, elements, numElements, offsets, attributes);
            }
            // Without a place for the result the call is a check only: valid arguments give
            // S_FALSE and no object is made.
            if (FAILED(result) || layout == nullptr)
            {
                return FAILED(result) ? result : S_FALSE;
            }
            // The copies still hold the caller's name pointers at this point; the InputLayout
            // constructor redirects them to its own strings.
            std::vector<D3D10_INPUT_ELEMENT_DESC> copies(elements, elements + numElements);
            auto* created = new (std::nothrow)
                InputLayout(this, std::move(copies), std::move(names), std::move(attributes));
            if (created == nullptr)
            {
                return E_OUTOFMEMORY;
            }
            *layout = created;
            return S_OK;
        });
}
} // namespace standin::d3d10
