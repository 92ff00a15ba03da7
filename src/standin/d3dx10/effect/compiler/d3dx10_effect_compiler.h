// The D3DX10 effect compiler for fx_4_0: globals, Texture2D, SamplerState, technique10 passes.
// Not reproduced: effect pools, state objects, annotations, initial values, geometry shaders.
#pragma once

#include "d3d10_compiled_effect.h"

#include <string>

namespace standin
{
struct EffectCompileResult
{
    bool succeeded = false;
    CompiledEffect effect;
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

// How long the shader compiler's helper process lives: for every compile of this process, or
// for one effect, after which it ends and gives back its memory; a later compile starts another.
enum class ShaderHelperLife
{
    EveryCompile,
    OneEffect,
};

// Starts the shader compiler's helper process. Called while the process has one thread (the
// process entry does, before the display and GL open), so that the helper is a copy of a process
// without threads; the compile work then forks only for a helper started again.
void StartShaderCompiler(ShaderHelperLife life = ShaderHelperLife::EveryCompile);
} // namespace standin
