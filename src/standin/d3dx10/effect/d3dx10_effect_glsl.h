// SPIR-V of one HLSL stage to GLSL 3.30 core on SPIRV-Cross, and what the effect reads of it.
// Not reproduced: interpolation modifiers across stages; SV_POSITION in a pixel shader (GL's rows).
#pragma once

#include "d3dx10_effect_compiler.h"
#include "d3dx10_effect_hlsl.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin
{
// A vertex input, or a value passed from the vertex to the pixel stage.
struct StageValue
{
    std::string semantic; // upper case, with the index: "TEXCOORD0"
    int location;
    EffectScalarType scalarType;
    int components;
};

struct BlockMember
{
    std::string name;
    int offset;
    int size;
    bool transposed; // rows of the GLSL matrix hold the columns of the HLSL one
};

struct GlslStage
{
    std::string glsl;
    std::vector<StageValue> inputs;
    std::vector<StageValue> outputs;
    bool hasBlock = false;
    std::vector<BlockMember> block;
    int blockSize = 0;
    std::vector<EffectTextureBinding> textures;
};

// The texture and sampler pairs of the whole effect, in order; pair i is the uniform
// "fx_sampler<i>" in every stage, so a pair read by both stages of a pass is one uniform.
using SamplerPairs = std::vector<std::pair<std::string, std::string>>;

// The uniform block of the globals in every stage.
inline constexpr const char* globalBlockName = "_Global";

bool TranslateToGlsl(std::vector<std::uint32_t> spirv, ShaderStage stage, SamplerPairs& pairs,
                     GlslStage& out, std::string& error);

// One entry point of one stage from HLSL to GLSL, as a pass needs it.
struct StageCompile
{
    bool compiled = false; // to SPIR-V, with the notes of the compile
    std::vector<ShaderNote> notes;
    bool translated = false; // to GLSL; error says why not
    std::string error;
    GlslStage glsl;
};

// In the helper process, like CompileHlsl: what a faulty source does to the compiler, or to the
// translation, stays there, and this process reads back only GLSL text and checked figures.
StageCompile CompileStage(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                          const std::string& entry, SamplerPairs& pairs);
// The same in this process; call PrepareHlslCompiler first.
StageCompile CompileStageInProcess(const std::string& hlsl, const std::string& fileName,
                                   ShaderStage stage, const std::string& entry,
                                   SamplerPairs& pairs);
} // namespace standin
