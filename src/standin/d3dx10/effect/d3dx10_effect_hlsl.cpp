/*
 * Compiles HLSL to SPIR-V with glslang inside the calling process and splits glslang's log into
 * notes with a line and a quoted token. The compiler must be prepared once per process before the
 * first real compile. A compile then parses, links and generates code, adds the notes of each step
 * in that order, and stops at the first step that fails. With an empty entry name it stops after
 * the parse, which makes it a mere check of the source.
 */
#include "d3dx10_effect_hlsl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace standin
{
namespace
{
// glslang prints "ERROR: file:line: 'token' : text", or "ERROR: text" for whole-stage notes, and
// closes with a count of the errors, which is left out.
void ReadLog(const std::string& log, const std::string& fileName, std::vector<ShaderNote>& notes)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        ShaderNote note{};
        std::string rest;
        if (line.rfind("ERROR: ", 0) == 0)
        {
            note.error = true;
            rest = line.substr(7);
        }
        else if (line.rfind("WARNING: ", 0) == 0)
        {
            rest = line.substr(9);
        }
        else
        {
            continue;
        }
        // The closing count starts with a digit, as in "2 compilation errors."; the digit is
        // tested so that a message merely containing these words is kept.
        if (rest.find("compilation errors.") != std::string::npos && !rest.empty() &&
            rest[0] >= '0' && rest[0] <= '9')
        {
            continue;
        }
        // The file name is matched as a whole, so a colon inside it does no harm. If no positive
        // number and colon follow, the line stays 0 and the text is kept uncut.
        const std::string place = fileName + ":";
        if (rest.rfind(place, 0) == 0)
        {
            const char* digits = rest.c_str() + place.size();
            char* end = nullptr;
            const long number = std::strtol(digits, &end, 10);
            if (end != digits && end[0] == ':' && number > 0)
            {
                note.line = static_cast<int>(number);
                // The new string is complete before it replaces rest, which matters because end
                // points into rest's own buffer.
                rest = std::string(end + 1);
                if (!rest.empty() && rest[0] == ' ')
                {
                    rest.erase(0, 1);
                }
            }
        }
        if (rest.size() > 1 && rest[0] == '\'')
        {
            const std::size_t close = rest.find('\'', 1);
            if (close != std::string::npos)
            {
                note.token = rest.substr(1, close - 1);
            }
        }
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r'))
        {
            rest.pop_back();
        }
        note.text = rest;
        notes.push_back(note);
    }
}

EShLanguage Language(ShaderStage stage)
{
    return stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
}
} // namespace

void PrepareHlslCompiler()
{
    static std::once_flag prepared;
    // Threads that arrive during the preparation wait for it, and if it throws, the next call
    // tries again. CompileHlslInProcess must not call this function, since entering the same flag
    // from inside would deadlock.
    std::call_once(
        prepared,
        []
        {
            glslang::InitializeProcess();
            // The first parse of each stage builds the built-in tables.
            const std::string source = "float4 Main() : SV_TARGET { return 0; }\n";
            std::vector<std::uint32_t> spirv;
            std::vector<ShaderNote> notes;
            CompileHlslInProcess(source, "built-ins", ShaderStage::Vertex, "", spirv, notes);
            CompileHlslInProcess(source, "built-ins", ShaderStage::Pixel, "", spirv, notes);
        });
}

bool CompileHlslInProcess(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                          const std::string& entry, std::vector<std::uint32_t>& spirv,
                          std::vector<ShaderNote>& notes)
{
    const EShLanguage language = Language(stage);
    glslang::TShader shader(language);
    // The shader object keeps pointers to these arrays and strings and does not copy the text, so
    // they must live until the parse is done.
    const char* strings[] = {hlsl.c_str()};
    const int lengths[] = {static_cast<int>(hlsl.size())};
    const char* names[] = {fileName.c_str()};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setEntryPoint(entry.c_str());
    // HLSL is only accepted for a Vulkan client; the semantics reach the SPIR-V only with the
    // HLSL functionality extension.
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    const EShMessages messages =
        static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages);
    ReadLog(shader.getInfoLog(), fileName, notes);
    // For a check the parse result is the answer, and spirv is left untouched.
    if (!parsed || entry.empty())
    {
        return parsed;
    }
    // Declared after the shader and so destroyed before it, as glslang requires of a program that
    // refers to a shader.
    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(messages);
    ReadLog(program.getInfoLog(), fileName, notes);
    if (!linked)
    {
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false; // legalises what HLSL allows and SPIR-V does not
    spv::SpvBuildLogger logger;
    spirv.clear();
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
    std::istringstream lines(logger.getAllMessages());
    std::string line;
    bool failed = spirv.empty();
    while (std::getline(lines, line))
    {
        const bool error = line.rfind("error", 0) == 0;
        failed = failed || error;
        notes.push_back({error, 0, {}, line});
    }
    return !failed;
}
} // namespace standin
