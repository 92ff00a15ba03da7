// HLSL to SPIR-V for one entry point of one stage, on glslang, with the log split into notes.
// Not reproduced: the Direct3D compiler's own wording, error numbers and columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin
{
enum class ShaderStage
{
    Vertex,
    Pixel,
};

// One line of the compiler's log; line is 0 when the note names no place in the source.
struct ShaderNote
{
    bool error;
    int line;
    std::string token; // the source text that the note quotes, if any
    std::string text;
};

// An empty entry only checks the source. Runs in the helper process that StartShaderCompiler
// starts (or, in a process that did not, the first compile): the shader compiler does not survive
// every faulty source, and a source that ends the helper, or keeps it far longer than any real
// shader could, is an error of that source; the next compile starts another helper.
bool CompileHlsl(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                 const std::string& entry, std::vector<std::uint32_t>& spirv,
                 std::vector<ShaderNote>& notes);

// Ends the helper where it lives for one effect, once an effect has been compiled.
void EndShaderHelperAfterEffect();

// The same in this process, which a faulty source can take down; call PrepareHlslCompiler first.
bool CompileHlslInProcess(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                          const std::string& entry, std::vector<std::uint32_t>& spirv,
                          std::vector<ShaderNote>& notes);

// Starts the shader compiler and builds its built-in tables, once.
void PrepareHlslCompiler();
} // namespace standin
