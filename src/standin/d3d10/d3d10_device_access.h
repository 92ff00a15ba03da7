// What the stand-in's effects and the tests that draw with programs of their own need from its
// device: the OpenGL names behind its objects, the device's input-assembler bindings, the program
// that an applied effect pass binds for the device's draws, and the stand-in's own input-signature
// format.
#pragma once

#include <d3d10.h>

#include <cstddef>
#include <string>
#include <vector>

namespace standin::d3d10
{
// OpenGL names behind the interfaces; 0 for null.
unsigned int GlBuffer(ID3D10Buffer* buffer);
unsigned int GlTexture(ID3D10ShaderResourceView* view);
// Where in its OpenGL buffer a buffer's contents are: a discarding Map moves them.
size_t GlBufferOffset(ID3D10Buffer* buffer);

constexpr unsigned int inputSlots = 16;

// The input-assembler bindings of a device, without added references.
struct InputAssembly
{
    ID3D10InputLayout* layout;
    ID3D10Buffer* vertexBuffers[inputSlots];
    UINT strides[inputSlots];
    UINT offsets[inputSlots];
    ID3D10Buffer* indexBuffer;
    DXGI_FORMAT indexFormat;
    UINT indexOffset;
    D3D10_PRIMITIVE_TOPOLOGY topology;
};
InputAssembly BoundInputAssembly(ID3D10Device* device);

constexpr unsigned int uniformBufferBindings = 14;
constexpr unsigned int textureUnits = 16;

// What an effect pass binds for the draws that follow it. The program is linked with the attribute
// locations of the pass's input signature; its vertex shader ends by remapping depth from 0..1 to
// OpenGL's -1..1. Names stay owned by the effect, which keeps them alive while they are bound.
struct PassProgram
{
    unsigned int program;                               // 0 draws nothing
    unsigned int uniformBuffers[uniformBufferBindings]; // by uniform-block binding; 0 for none
    unsigned int textures[textureUnits];                // 2D textures by unit; 0 for none
    unsigned int samplers[textureUnits];                // sampler objects by unit; 0 for none
    // Its vertex shader reads neither the vertex's nor the instance's number: vertices of equal
    // attributes land on one point, and a triangle of them draws nothing.
    bool verticesFromAttributes;
};
void ApplyPassProgram(ID3D10Device* device, const PassProgram& pass);
// A draw rebinds only what changed since the last one; after code outside the device has bound a
// program or deleted names that a pass bound, the next draw binds everything again.
void ForgetBindings(ID3D10Device* device);
// Fills a uniform buffer, bound where the device can bind it again without a call.
void UploadUniformBuffer(ID3D10Device* device, unsigned int buffer, const void* bytes, size_t size);
// Puts a program in use as the device's draws do, so that the device knows which one is: for an
// effect that sets a program's uniforms, or takes its programs out of use before deleting them.
void UseProgram(ID3D10Device* device, unsigned int program);

// One input of a vertex shader: the semantic it reads and the attribute location it reads it from.
struct InputSignatureEntry
{
    std::string semanticName;
    unsigned int semanticIndex;
    unsigned int location;
};

// The bytes handed to CreateInputLayout as the shader's input signature: "OSG1", then a 32-bit
// entry count, then per entry the semantic index, the location and the name's length as 32-bit
// little-endian values followed by the name's bytes. At most 16 entries, locations below 16.
std::vector<unsigned char> EncodeInputSignature(const std::vector<InputSignatureEntry>& entries);
// False for bytes that are not a whole, well-formed signature.
bool DecodeInputSignature(const void* bytes, size_t size,
                          std::vector<InputSignatureEntry>& entries);
} // namespace standin::d3d10
