// Reads the effect structure of an fx_4_0 source and leaves the HLSL for the shader compiler.
// Not reproduced: the preprocessor, so macros and #if do not reach the effect blocks.
#pragma once

#include "d3dx10_effect_compiler.h"
#include "d3dx10_effect_lexer.h"

#include <string>
#include <string_view>
#include <vector>

namespace standin
{
struct ParsedVariable
{
    EffectVariable variable; // offset and size unknown yet
    SourcePosition at;
};

// A CompileShader(profile, Entry()) of a pass.
struct ParsedShader
{
    std::string profile;
    std::string entry;
    SourcePosition at;
};

struct ParsedPass
{
    std::string name;
    SourcePosition at;
    ParsedShader vertex;
    ParsedShader pixel;
};

struct ParsedTechnique
{
    std::string name;
    SourcePosition at;
    std::vector<ParsedPass> passes;
};

struct ParsedEffect
{
    // The source with the technique10 blocks and the SamplerState bodies blanked out; every line
    // and column of what remains is where it was.
    std::string hlsl;
    std::vector<ParsedVariable> variables;
    std::vector<EffectSampler> samplers;
    std::vector<ParsedTechnique> techniques;
    std::vector<std::string> functions; // names of the functions defined at global scope
    std::vector<EffectDiagnostic> errors;
};

ParsedEffect ParseEffect(std::string_view source);
} // namespace standin
