// The D3DX10 effect compiler for fx_4_0: globals, Texture2D, SamplerState, technique10 passes.
// Not reproduced: effect pools, state objects, annotations, initial values, geometry shaders.
#pragma once

#include <cstddef>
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

struct EffectDescription
{
    std::vector<EffectVariable> variables; // in declaration order
    std::vector<EffectSampler> samplers;
    std::vector<EffectTechnique> techniques;
    std::string uniformBlockName; // the std140 block of the numeric variables; empty when unread
    int uniformBlockSize = 0;     // bytes
};

struct EffectCompileResult
{
    bool succeeded = false;
    EffectDescription effect;
    // Errors and warnings as a compiler prints them, one a line: "file(line,col): error: text".
    std::string messages;
};

// Where the shaders are compiled: in the helper process, which a faulty source cannot take this
// process down with, or in this process, where a fault is found where it happens.
enum class ShaderIsolation
{
    HelperProcess,
    InProcess,
};

// fileName only names the source in the messages.
EffectCompileResult CompileEffect(const std::string& source, const std::string& fileName,
                                  ShaderIsolation isolation = ShaderIsolation::HelperProcess);

// Starts the shader compiler's helper process. Called while the process has one thread (the
// process entry does, before the display and GL open), so that the helper is a copy of a process
// without threads; the compile work then never forks.
void StartShaderCompiler();

// SetMatrix: writes a row-vector matrix into the variable's place in the uniform block as its
// storage says. False when the variable is not a stored matrix or the block is too small.
bool StoreEffectMatrix(const EffectVariable& variable, const float matrix[16], unsigned char* block,
                       std::size_t blockSize);
} // namespace standin
