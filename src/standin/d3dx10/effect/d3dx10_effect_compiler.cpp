/*
 * Turns the text of an effect into its techniques, variables, samplers and GLSL shaders, or into
 * messages that say why it cannot. The source is parsed, the entry points that the passes name are
 * looked up, each distinct shader is compiled, and the result is then put together from the parsed
 * effect and the compiled stages. Errors collected in one step end the compile before the next, so
 * a later step may rely on what an earlier one has checked. The shaders share one message
 * collector and one list of texture and sampler pairs.
 */
#include "d3dx10_effect_compiler.h"

#include "d3dx10_effect_glsl.h"
#include "d3dx10_effect_hlsl.h"
#include "d3dx10_effect_parser.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <utility>
#include <string_view>

namespace standin
{
namespace
{
// Each shader compiles the whole source: an effect of a megabyte and thousands of passes would
// keep start-up waiting for minutes. Real effects have a few.
constexpr std::size_t largestShaderCount = 64;

// Collects the messages as a compiler prints them, once each, with columns found in the source.
class MessageText
{
  public:
    // Records the offset at which each line begins, so that Column can cut a line out of the
    // source. For "a\r\nb" the offsets are 0 and 3: the pair \r\n is one break, as is a lone \r or
    // \n.
    MessageText(const std::string& fileName, std::string_view source)
        : fileName(fileName), source(source)
    {
        lineStarts.push_back(0);
        for (std::size_t i = 0; i < source.size(); ++i)
        {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
            {
                ++i;
            }
            if (source[i] == '\n' || source[i] == '\r')
            {
                lineStarts.push_back(i + 1);
            }
        }
    }

    // The whole printed line is the key for duplicates. Shaders of one effect are compiled from
    // the same text and tend to report the same problem again; it is then neither printed nor
    // counted twice.
    void Add(bool error, SourcePosition at, const std::string& text)
    {
        const std::string line = fileName + "(" + std::to_string(at.line) + "," +
                                 std::to_string(at.column) +
                                 "): " + (error ? "error: " : "warning: ") + text + "\n";
        if (!seen.insert(line).second)
        {
            return;
        }
        lines.push_back(line);
        errors += error ? 1 : 0;
    }

    // A note of the shader compiler: its line, and the column of the text it quotes on that line;
    // a note of no line belongs to the pass's reference to the shader.
    void AddNote(const ShaderNote& note, SourcePosition shader)
    {
        if (note.line <= 0)
        {
            Add(note.error, shader, note.text);
            return;
        }
        Add(note.error, {note.line, Column(note.line, note.token)}, note.text);
    }

    int Errors() const { return errors; }

    std::string Text() const
    {
        std::string text;
        for (const std::string& line : lines)
        {
            text += line;
        }
        return text;
    }

  private:
    // Finds the column, counted from 1, of the first place on the line where the token stands. In
    // "  return foo;" the token "foo" is found at offset 9, which gives column 10. Without a
    // token, or when it is not on the line, the first character that is no blank is taken.
    int Column(int line, const std::string& token) const
    {
        // A line number past the end of the source has no entry in lineStarts. AddNote has already
        // turned away numbers below 1, so the index line - 1 below stays in range.
        if (static_cast<std::size_t>(line) > lineStarts.size())
        {
            return 1;
        }
        const std::size_t begin = lineStarts[line - 1];
        // The last line has no successor in lineStarts and runs to the end of the source.
        const std::size_t end =
            static_cast<std::size_t>(line) < lineStarts.size() ? lineStarts[line] : source.size();
        const std::string_view text = source.substr(begin, end - begin);
        std::size_t column = token.empty() ? std::string_view::npos : text.find(token);
        if (column == std::string_view::npos)
        {
            column = text.find_first_not_of(" \t");
        }
        return column == std::string_view::npos ? 1 : static_cast<int>(column) + 1;
    }

    std::string fileName;
    // Only a view: the text given to the constructor must outlive this object.
    std::string_view source;
    std::vector<std::size_t> lineStarts;
    std::vector<std::string> lines;
    std::set<std::string> seen;
    // Counts distinct errors and no warnings; Compile decides by it whether to go on.
    int errors = 0;
};

// The outcome for one stage and entry point, which together are its key. Failed shaders are kept
// too, with succeeded false.
struct CompiledShader
{
    ShaderStage stage;
    std::string entry;
    bool succeeded;
    GlslStage glsl;
};

class EffectCompiler
{
  public:
    // Keeps references to both strings, so they must outlive the compiler. The isolation is looked
    // at only here; afterwards the two function pointers stand for it.
    EffectCompiler(const std::string& source, const std::string& fileName,
                   ShaderIsolation isolation)
        : source(source), fileName(fileName), messages(fileName, source),
          compileHlsl(isolation == ShaderIsolation::InProcess ? InProcess : CompileHlsl),
          compileStage(isolation == ShaderIsolation::InProcess ? StageInProcess : CompileStage)
    {
    }

    EffectCompileResult Run()
    {
        EffectCompileResult result;
        if (Compile(result.effect))
        {
            result.succeeded = true;
        }
        // The messages are handed over on success as well, since warnings do not stop a compile.
        result.messages = messages.Text();
        return result;
    }

  private:
    bool Compile(CompiledEffect& effect)
    {
        // The techniques, functions, variables and shader text used by the other methods all come
        // from this one parse.
        parsed = ParseEffect(source);
        for (const EffectDiagnostic& error : parsed.errors)
        {
            messages.Add(true, error.at, error.text);
        }
        if (messages.Errors() > 0)
        {
            return false;
        }
        // Counts distinct pairs of stage and entry: one vertex shader used by ten passes counts
        // once, while one name used for both stages counts twice.
        std::set<std::pair<ShaderStage, std::string>> shaders;
        for (const ParsedTechnique& technique : parsed.techniques)
        {
            for (const ParsedPass& pass : technique.passes)
            {
                CheckEntry(pass.vertex);
                CheckEntry(pass.pixel);
                shaders.emplace(ShaderStage::Vertex, pass.vertex.entry);
                shaders.emplace(ShaderStage::Pixel, pass.pixel.entry);
                // The limit is checked before any shader is compiled, so an effect with 65 of them
                // is refused without that cost. The test for earlier errors keeps the message from
                // being repeated for each further pass.
                if (shaders.size() > largestShaderCount && messages.Errors() == 0)
                {
                    messages.Add(true, pass.at,
                                 "not supported by this effect compiler: more than " +
                                     std::to_string(largestShaderCount) + " shaders");
                }
            }
        }
        if (messages.Errors() > 0)
        {
            return false;
        }
        for (const ParsedTechnique& technique : parsed.techniques)
        {
            for (const ParsedPass& pass : technique.passes)
            {
                Shader(ShaderStage::Vertex, pass.vertex);
                Shader(ShaderStage::Pixel, pass.pixel);
            }
        }
        // Nothing was compiled because no technique has a pass.
        if (compiled.empty())
        {
            CheckSource();
        }
        if (messages.Errors() > 0)
        {
            return false;
        }
        Describe(effect);
        // Describe can add errors of its own, for varyings that do not match and for globals the
        // parser did not read. The effect is already filled in by then, so only the returned flag
        // tells whether it may be used.
        return messages.Errors() == 0;
    }

    void CheckEntry(const ParsedShader& shader)
    {
        // The names are copied into a set at the first call, as each pass asks twice. A source
        // without functions leaves the set empty, and each entry is then reported as not found.
        if (functions.empty())
        {
            functions.insert(parsed.functions.begin(), parsed.functions.end());
        }
        if (functions.count(shader.entry) == 0)
        {
            messages.Add(true, shader.at, "entry point '" + shader.entry + "' not found");
        }
    }

    // The shaders are checked whole even when no pass compiles one.
    void CheckSource()
    {
        std::vector<std::uint32_t> spirv;
        std::vector<ShaderNote> notes;
        // The empty entry name asks for a check without SPIR-V. What is wrong with the source
        // arrives in the notes, and a note without a line is placed at 1,1.
        compileHlsl(parsed.hlsl, fileName, ShaderStage::Pixel, std::string(), spirv, notes);
        for (const ShaderNote& note : notes)
        {
            messages.AddNote(note, {1, 1});
        }
    }

    // Each entry point of each stage is compiled once, however many passes use it.
    void Shader(ShaderStage stage, const ParsedShader& shader)
    {
        // Compile has limited the list to 64 entries, so a linear search is enough.
        for (const CompiledShader& known : compiled)
        {
            if (known.stage == stage && known.entry == shader.entry)
            {
                return;
            }
        }
        CompiledShader result{stage, shader.entry, false, {}};
        // The pairs go in and may come back longer, so the numbering of the sampler uniforms
        // continues from one shader to the next.
        StageCompile compile = compileStage(parsed.hlsl, fileName, stage, shader.entry, pairs);
        const std::vector<ShaderNote>& notes = compile.notes;
        for (const ShaderNote& note : notes)
        {
            messages.AddNote(note, shader.at);
        }
        // A stage can fail in two places. If SPIR-V was made but no GLSL, the translation's error
        // is reported. If there is no SPIR-V, the notes normally say why, and a general message is
        // added only when none of them is an error, so that a failed stage always counts as one.
        if (compile.compiled)
        {
            result.succeeded = compile.translated;
            result.glsl = std::move(compile.glsl);
            if (!result.succeeded)
            {
                messages.Add(true, shader.at, compile.error);
            }
        }
        else if (std::none_of(notes.begin(), notes.end(),
                              [](const ShaderNote& n) { return n.error; }))
        {
            messages.Add(true, shader.at, "cannot compile '" + shader.entry + "'");
        }
        // Stored after a failure too, so that another pass with the same shader does not compile
        // it again.
        compiled.push_back(std::move(result));
    }

    void Describe(CompiledEffect& effect)
    {
        // The layout of the globals comes from the first compiled shader that has a block; it can
        // stand for the others because they are all compiled from the same text. It stays null
        // when no shader has one.
        const GlslStage* block = nullptr;
        for (const CompiledShader& shader : compiled)
        {
            if (shader.glsl.hasBlock)
            {
                block = &shader.glsl;
                break;
            }
        }
        Variables(block, effect);
        effect.samplers = parsed.samplers;
        for (const ParsedTechnique& parsedTechnique : parsed.techniques)
        {
            EffectTechnique technique{parsedTechnique.name, {}};
            for (const ParsedPass& parsedPass : parsedTechnique.passes)
            {
                technique.passes.push_back(Pass(parsedPass));
            }
            effect.techniques.push_back(std::move(technique));
        }
    }

    // Gives the parsed variables their offset and size in the uniform block, matched by name. Each
    // match is taken out of the map, so what is left at the end are members the parser did not
    // recognise as variables. The keys are views of names held in the compiled shaders, which must
    // not change meanwhile.
    void Variables(const GlslStage* block, CompiledEffect& effect)
    {
        std::map<std::string_view, const BlockMember*> members;
        if (block != nullptr)
        {
            effect.uniformBlockName = globalBlockName;
            effect.uniformBlockSize = block->blockSize;
            for (const BlockMember& member : block->block)
            {
                members.emplace(member.name, &member);
            }
        }
        for (const ParsedVariable& parsedVariable : parsed.variables)
        {
            EffectVariable variable = parsedVariable.variable;
            const auto found = members.find(variable.name);
            // A variable without a member, and a texture in any case, stays as the parser
            // described it.
            if (variable.kind != EffectVariableKind::Texture2D && found != members.end())
            {
                const BlockMember& member = *found->second;
                variable.offset = member.offset;
                variable.size = member.size;
                if (variable.kind == EffectVariableKind::Matrix)
                {
                    variable.storage = member.transposed ? EffectMatrixStorage::Transposed
                                                         : EffectMatrixStorage::AsGiven;
                }
            }
            if (found != members.end())
            {
                members.erase(found);
            }
            effect.variables.push_back(variable);
        }
        // An application could not set such a global through the effect, so each one is an error
        // and the compile fails.
        for (const auto& unread : members)
        {
            messages.Add(true, {1, 1},
                         "global variable '" + std::string(unread.first) +
                             "' is declared in a form this compiler does not read");
        }
    }

    // The reference points into the list of compiled shaders, so nothing may be added to it while
    // a pass is being built. The list must not be empty.
    const CompiledShader& Find(ShaderStage stage, const std::string& entry) const
    {
        for (const CompiledShader& shader : compiled)
        {
            if (shader.stage == stage && shader.entry == entry)
            {
                return shader;
            }
        }
        return compiled.front(); // every entry of every pass was compiled before
    }

    EffectPass Pass(const ParsedPass& parsedPass)
    {
        const CompiledShader& vertex = Find(ShaderStage::Vertex, parsedPass.vertex.entry);
        const CompiledShader& pixel = Find(ShaderStage::Pixel, parsedPass.pixel.entry);
        EffectPass pass;
        pass.name = parsedPass.name;
        pass.vertexShader = vertex.entry;
        pass.pixelShader = pixel.entry;
        pass.vertexGlsl = vertex.glsl.glsl;
        pass.pixelGlsl = pixel.glsl.glsl;
        for (const StageValue& input : vertex.glsl.inputs)
        {
            // Splits a semantic into name and index by walking back over its digits. "TEXCOORD12"
            // has 10 characters, the walk stops at 8, and the parts are "TEXCOORD" and 12.
            // "POSITION" has no digits and gets index 0.
            std::size_t digits = input.semantic.size();
            while (digits > 0 && input.semantic[digits - 1] >= '0' &&
                   input.semantic[digits - 1] <= '9')
            {
                --digits;
            }
            const std::string index = input.semantic.substr(digits);
            // At most nine digits are converted: 999999999 fits an unsigned, so std::stoul cannot
            // throw here. A longer index becomes 0.
            pass.inputs.push_back(
                {input.semantic.substr(0, digits),
                 index.empty() || index.size() > 9 ? 0u : static_cast<unsigned>(std::stoul(index)),
                 input.location, input.scalarType, input.components});
        }
        // A pair read by both stages has the same uniform name in each, so it is listed once, at
        // its place among the vertex shader's textures.
        for (const CompiledShader* shader : {&vertex, &pixel})
        {
            for (const EffectTextureBinding& binding : shader->glsl.textures)
            {
                if (std::none_of(pass.textures.begin(), pass.textures.end(),
                                 [&](const EffectTextureBinding& b)
                                 { return b.uniformName == binding.uniformName; }))
                {
                    pass.textures.push_back(binding);
                }
            }
        }
        CheckVaryings(parsedPass, vertex, pixel);
        return pass;
    }

    // GLSL 3.30 links the stages by name and type, so each value the pixel shader reads must be
    // written by the vertex shader with the same type.
    void CheckVaryings(const ParsedPass& pass, const CompiledShader& vertex,
                       const CompiledShader& pixel)
    {
        // Goes by what the pixel shader reads; an output of the vertex shader that nobody reads is
        // allowed. Built-in values such as the position are not in these lists, since the
        // translation leaves them out.
        for (const StageValue& input : pixel.glsl.inputs)
        {
            const auto output =
                std::find_if(vertex.glsl.outputs.begin(), vertex.glsl.outputs.end(),
                             [&](const StageValue& v) { return v.semantic == input.semantic; });
            if (output == vertex.glsl.outputs.end())
            {
                messages.Add(true, pass.at,
                             "pass '" + pass.name + "': the pixel shader reads '" + input.semantic +
                                 "', which the vertex shader does not write");
            }
            else if (output->scalarType != input.scalarType ||
                     output->components != input.components)
            {
                messages.Add(true, pass.at,
                             "pass '" + pass.name + "': the pixel shader reads '" + input.semantic +
                                 "' with another type than the vertex shader writes");
            }
        }
    }

    // Has the signature of CompileHlsl, so that one pointer can hold either. The preparation does
    // its work only the first time, so asking for it before each compile costs little.
    static bool InProcess(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                          const std::string& entry, std::vector<std::uint32_t>& spirv,
                          std::vector<ShaderNote>& notes)
    {
        PrepareHlslCompiler();
        return CompileHlslInProcess(hlsl, fileName, stage, entry, spirv, notes);
    }

    static StageCompile StageInProcess(const std::string& hlsl, const std::string& fileName,
                                       ShaderStage stage, const std::string& entry,
                                       SamplerPairs& pairs)
    {
        PrepareHlslCompiler();
        return CompileStageInProcess(hlsl, fileName, stage, entry, pairs);
    }

    const std::string& source;
    const std::string& fileName;
    MessageText messages;
    decltype(&CompileHlsl) compileHlsl;
    decltype(&CompileStage) compileStage;
    ParsedEffect parsed;
    std::set<std::string> functions;
    // In order of first use by the passes; Shader adds to it and Describe only reads it.
    std::vector<CompiledShader> compiled;
    // Entries are only appended, as their position is part of the uniform names in GLSL already
    // made.
    SamplerPairs pairs;
};
} // namespace

EffectCompileResult CompileEffect(const std::string& source, const std::string& fileName,
                                  ShaderIsolation isolation)
{
    // The helper's work for this effect is done however the compile ends.
    struct HelperDone
    {
        ShaderIsolation isolation;
        ~HelperDone()
        {
            // A compile in this process asks no helper, so there is none to end on its account.
            if (isolation == ShaderIsolation::HelperProcess)
            {
                EndShaderHelperAfterEffect();
            }
        }
    } done{isolation};
    try
    {
        return EffectCompiler(source, fileName, isolation).Run();
    }
    // Running out of memory is no fault of the source; the loader answers it with E_OUTOFMEMORY.
    catch (const std::bad_alloc&)
    {
        // This handler has to stand before the general one, because std::bad_alloc is itself a
        // std::exception.
        throw;
    }
    catch (const std::exception& failure)
    {
        // The compiler object is gone by now, and the messages it had collected with it; the
        // result carries this one alone.
        EffectCompileResult result;
        result.messages = fileName + "(1,1): error: " + failure.what() + "\n";
        return result;
    }
}
} // namespace standin
