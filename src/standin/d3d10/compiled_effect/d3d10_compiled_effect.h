// The compiled form of an effect, which D3DX10's compiler fills in and Direct3D 10 makes its effect
// object from, as D3D10CreateEffectFromMemory takes the binary that the SDK's compiler writes.
#pragma once

#include <d3d10.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace standin
{
enum class EffectScalarType
{
    Float,
    Int,
    Uint,
    Bool,
};

enum class EffectVariableKind
{
    Scalar,
    Vector,
    Matrix,
    Texture2D,
};

// How SetMatrix stores a row-vector matrix (16 floats, row after row) in the uniform block so that
// the shader sees what Direct3D's effect framework gives it: column_major matrices (the default) go
// in transposed, row_major ones as given.
enum class EffectMatrixStorage
{
    Transposed,
    AsGiven,
};

struct EffectVariable
{
    std::string name;
    EffectVariableKind kind;
    EffectScalarType scalarType; // of the value; of the texels for a texture
    int rows;                    // 4 for matrices, 1 otherwise
    int columns;                 // components of a vector or texel, 4 for matrices, 1 for scalars
    EffectMatrixStorage storage; // matrices only
    int offset;                  // bytes into the uniform block; -1 when no shader reads the block
    int size;                    // bytes in the uniform block; 0 for textures and unread variables
};

enum class EffectFilterMode
{
    Point,
    Linear,
};

enum class EffectAddressMode
{
    Wrap,
    Mirror,
    Clamp,
    Border,
};

// A SamplerState block; the defaults are Direct3D's: trilinear filtering, clamped addressing.
struct EffectSampler
{
    std::string name;
    EffectFilterMode minFilter = EffectFilterMode::Linear;
    EffectFilterMode magFilter = EffectFilterMode::Linear;
    EffectFilterMode mipFilter = EffectFilterMode::Linear;
    bool anisotropic = false;
    EffectAddressMode addressU = EffectAddressMode::Clamp;
    EffectAddressMode addressV = EffectAddressMode::Clamp;
    EffectAddressMode addressW = EffectAddressMode::Clamp;
};

// One element of a pass's input signature: the vertex shader input with that semantic reads the
// GL attribute at `location`.
struct EffectInput
{
    std::string semanticName; // upper case, without the index: "TEXCOORD"
    unsigned semanticIndex;   // the trailing digits: 0 for "TEXCOORD0" and for "POSITION"
    int location;
    EffectScalarType scalarType;
    int components;
};

// A sampler uniform of the pass's GLSL and the texture variable and SamplerState it combines; the
// sampler is empty for a texture that is only read with Load.
struct EffectTextureBinding
{
    std::string uniformName;
    std::string texture;
    std::string sampler;
};

struct EffectPass
{
    std::string name;
    std::string vertexShader; // entry point names
    std::string pixelShader;
    std::string vertexGlsl; // GLSL 3.30 core, each stage complete, ready to link together
    std::string pixelGlsl;
    std::vector<EffectInput> inputs;
    std::vector<EffectTextureBinding> textures;
};

struct EffectTechnique
{
    std::string name;
    std::vector<EffectPass> passes;
};

struct CompiledEffect
{
    std::vector<EffectVariable> variables; // in declaration order
    std::vector<EffectSampler> samplers;
    std::vector<EffectTechnique> techniques;
    std::string uniformBlockName; // the std140 block of the numeric variables; empty when unread
    int uniformBlockSize = 0;     // bytes
};

// SetMatrix: writes a row-vector matrix into the variable's place in the uniform block as its
// storage says. False when the variable is not a stored matrix or the block is too small.
inline bool StoreEffectMatrix(const EffectVariable& variable, const float matrix[16],
                              unsigned char* block, std::size_t blockSize)
{
    constexpr std::size_t bytes = 16 * sizeof(float);
    if (variable.kind != EffectVariableKind::Matrix || variable.offset < 0 ||
        static_cast<std::size_t>(variable.size) < bytes ||
        static_cast<std::size_t>(variable.offset) + bytes > blockSize)
    {
        return false;
    }
    float stored[16];
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            stored[row * 4 + column] = variable.storage == EffectMatrixStorage::Transposed
                                           ? matrix[column * 4 + row]
                                           : matrix[row * 4 + column];
        }
    }
    std::memcpy(block + variable.offset, stored, bytes);
    return true;
}

namespace d3d10
{
// The effect object of a compiled effect on a device of the stand-in: links the passes' programs
// and creates the effect's uniform buffer and sampler objects. E_INVALIDARG for another device;
// when OpenGL refuses a pass, E_FAIL and error says why.
HRESULT CreateEffectFromCompiled(ID3D10Device* device, CompiledEffect effect,
                                 ID3D10Effect** created, std::string& error);
} // namespace d3d10
} // namespace standin
