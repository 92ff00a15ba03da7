// Effect sources of any content, through the whole compile in this process: the parser, glslang
// and SPIRV-Cross, so that a fault in any of them is a finding. The compiler answers with a
// description or with its messages.
#include "d3dx10_effect_compiler.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An effect file is a few kilobytes; longer inputs only slow each run down.
    if (size > 8192)
    {
        return 0;
    }
    const std::string source(reinterpret_cast<const char*>(data), size);
    const standin::EffectCompileResult result =
        standin::CompileEffect(source, "fuzz.fx", standin::ShaderIsolation::InProcess);
    if (!result.succeeded && result.messages.find(": error: ") == std::string::npos)
    {
        __builtin_trap(); // a failure always says why
    }
    return 0;
}
