/*
 * Runs HLSL effect sources through CompileEffect and checks what comes back: the GLSL of the
 * passes, the layout of the uniform block, the samplers, and the place and text of errors. Small
 * sources are mostly wrapped by Effect(), whose fixed shape lets a case state the exact line and
 * column it expects; ReadMessages and HasError then take the compiler's message text apart. The
 * ErrorCase tables all feed one parameterised test. The helper tests watch the child processes of
 * the test program through /proc, so they need Linux, and since that state belongs to the whole
 * process, those that count children first call StartShaderCompiler. The last test checks how
 * StoreEffectMatrix writes a matrix into a block.
 */
#include "d3dx10_effect_compiler.h"
#include "d3dx10_effect_hlsl.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

using standin::CompileEffect;
using standin::EffectAddressMode;
using standin::EffectCompileResult;
using standin::EffectFilterMode;
using standin::EffectMatrixStorage;
using standin::EffectScalarType;
using standin::EffectVariable;
using standin::EffectVariableKind;

namespace
{
// The name handed to CompileEffect beside the source text. ReadMessages expects each message to
// start with exactly this string and an opening parenthesis, so both sides have to use the same
// constant.
const std::string fileName = "../Ombrix/shader006.fx";

std::string ReadFontEffect()
{
    // Read from the assets directory that the build passes in as OMBRIX_ASSETS, not from fileName,
    // which serves as a label for messages.
    return ReadFile(OMBRIX_ASSETS "/shader006.fx");
}

// One line of the compiler's message text, taken apart. Line and column count from 1. When error
// is false the line was a warning, or was malformed and has already failed the test in
// ReadMessages.
struct Message
{
    int line;
    int column;
    bool error;
    std::string text;
};

// Every line must read "file(line,col): error: text" or the same with "warning".
std::vector<Message> ReadMessages(const std::string& messages)
{
    // Empty input gives an empty list, so a caller that needs an error has to look for one; this
    // function only checks the form of the lines that are there. A malformed line is reported with
    // EXPECT and still added, so the rest of the text is parsed as well.
    std::vector<Message> result;
    std::istringstream lines(messages);
    std::string line;
    while (std::getline(lines, line))
    {
        Message message{};
        char close = 0;
        char comma = 0;
        // Skips the file name and the parenthesis after it. The bound by line.size() matters
        // because substr throws when it starts past the end, which a line shorter than the file
        // name would cause.
        std::istringstream fields(line.substr(std::min(line.size(), fileName.size() + 1)));
        fields >> message.line >> comma >> message.column >> close;
        std::string rest;
        std::getline(fields, rest);
        // The numbers are read before the prefix is known to be right, so a wrong prefix is caught
        // here and not by the extraction. If an extraction fails, comma or close keeps its 0 or a
        // later check on the numbers fails, and the line counts as malformed.
        const bool placed = line.rfind(fileName + "(", 0) == 0 && comma == ',' && close == ')' &&
                            message.line > 0 && message.column > 0;
        message.error = rest.rfind(": error: ", 0) == 0;
        const bool kind = message.error || rest.rfind(": warning: ", 0) == 0;
        EXPECT_TRUE(placed && kind) << "malformed message: " << line;
        // ": error: " has 9 characters and ": warning: " has 11, so what remains is the bare text.
        // The bound again keeps substr from throwing when a malformed line is shorter than that.
        message.text = rest.substr(std::min(rest.size(), std::size_t(message.error ? 9 : 11)));
        EXPECT_FALSE(message.text.empty()) << line;
        result.push_back(message);
    }
    return result;
}

// True when one error matches line, text and column together; warnings never match. A column of 0
// accepts any column, and an empty needle is found in any text. As it goes through ReadMessages,
// each call also checks the form of all messages, not just the one it looks for.
bool HasError(const EffectCompileResult& result, int line, const std::string& needle,
              int column = 0)
{
    for (const Message& message : ReadMessages(result.messages))
    {
        if (message.error && message.line == line && (column == 0 || message.column == column) &&
            message.text.find(needle) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// Returns a pointer into result, or null when no variable has that name. It is valid only while
// result lives and its variable list is unchanged, and callers assert that it is not null before
// they read through it.
const EffectVariable* Variable(const EffectCompileResult& result, const std::string& name)
{
    for (const EffectVariable& variable : result.effect.variables)
    {
        if (variable.name == name)
        {
            return &variable;
        }
    }
    return nullptr;
}

// All three states stand on one line, so that columns can be counted along it. Other cases append
// to this string or put a state in front of it: it is 115 characters long, which fixes where an
// appended state begins.
const std::string standardStates = "SetVertexShader(CompileShader(vs_4_0, VS())); "
                                   "SetPixelShader(CompileShader(ps_4_0, PS())); "
                                   "SetGeometryShader(NULL);";

// The pass states land on line 8 plus the number of lines in `globals`.
std::string Effect(const std::string& globals, const std::string& states = standardStates)
{
    return globals +
           "float4 tint;\n"
           "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }\n"
           "float4 PS() : SV_TARGET { return tint; }\n"
           "technique10 T\n"
           "{\n"
           "    pass P0\n"
           "    {\n"
           "        " +
           states +
           "\n"
           "    }\n"
           "}\n";
}
} // namespace

// Compiles the real font effect and checks the properties its user depends on: names, matrix
// storage, block layout, vertex inputs and the texture with its sampler. Where the test allows
// several answers, as with offsets and input locations, it checks the rule and not a fixed value.
TEST(EffectCompiler, FontEffectMeetsTheFontContract)
{
    const EffectCompileResult result = CompileEffect(ReadFontEffect(), fileName);
    ASSERT_TRUE(result.succeeded) << result.messages;
    EXPECT_EQ(result.messages, "");
    const standin::CompiledEffect& effect = result.effect;
    EXPECT_EQ(effect.uniformBlockName, "_Global");

    // Offset and size of each variable in the block, collected so that overlaps can be looked for
    // once all are known.
    std::vector<std::pair<int, int>> used;
    for (const char* name : {"worldMatrix", "viewMatrix", "projectionMatrix"})
    {
        const EffectVariable* matrix = Variable(result, name);
        ASSERT_NE(matrix, nullptr) << name;
        EXPECT_EQ(matrix->kind, EffectVariableKind::Matrix);
        // The effect's matrices are expected to be stored transposed; StoreEffectMatrix swaps rows
        // and columns for this storage, as the last test shows.
        EXPECT_EQ(matrix->storage, EffectMatrixStorage::Transposed) << name;
        EXPECT_EQ(matrix->size, 64);
        EXPECT_EQ(matrix->offset % 16, 0);
        used.emplace_back(matrix->offset, matrix->size);
    }
    const EffectVariable* color = Variable(result, "pixColor");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->kind, EffectVariableKind::Vector);
    EXPECT_EQ(color->scalarType, EffectScalarType::Float);
    EXPECT_EQ(color->columns, 4);
    EXPECT_EQ(color->size, 16);
    used.emplace_back(color->offset, color->size);
    // Sorting by offset puts neighbours in the block next to each other, so comparing each entry
    // with the one before it is enough to find any overlap.
    std::sort(used.begin(), used.end());
    for (std::size_t i = 0; i < used.size(); ++i)
    {
        // Each variable has to start at or after the end of the one before it. A matrix at offset
        // 64 with size 64, for example, allows the next variable from 128 on. The following check
        // keeps the end of each within the block.
        EXPECT_GE(used[i].first, i == 0 ? 0 : used[i - 1].first + used[i - 1].second);
        EXPECT_LE(used[i].first + used[i].second, effect.uniformBlockSize);
    }
    const EffectVariable* texture = Variable(result, "shaderTexture");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->kind, EffectVariableKind::Texture2D);

    ASSERT_EQ(effect.techniques.size(), 1u);
    EXPECT_EQ(effect.techniques[0].name, "FontTechnique");
    ASSERT_GE(effect.techniques[0].passes.size(), 1u);
    const standin::EffectPass& pass = effect.techniques[0].passes[0];
    // rfind with position 0 can only match at the very start, so this asks for a prefix. GLSL
    // wants the version directive ahead of all other code.
    EXPECT_EQ(pass.vertexGlsl.rfind("#version 330\n", 0), 0u);
    EXPECT_EQ(pass.pixelGlsl.rfind("#version 330\n", 0), 0u);

    // The text vertex: x, y, z as POSITION, then u, v as TEXCOORD index 0.
    ASSERT_EQ(pass.inputs.size(), 2u);
    EXPECT_EQ(pass.inputs[0].semanticName, "POSITION");
    EXPECT_EQ(pass.inputs[0].semanticIndex, 0u);
    // At least 3 and not exactly 3, because a shader may declare the position as float4 although
    // the vertex data holds x, y and z.
    EXPECT_GE(pass.inputs[0].components, 3);
    EXPECT_EQ(pass.inputs[1].semanticName, "TEXCOORD");
    EXPECT_EQ(pass.inputs[1].semanticIndex, 0u);
    EXPECT_EQ(pass.inputs[1].components, 2);
    EXPECT_NE(pass.inputs[0].location, pass.inputs[1].location);

    ASSERT_EQ(pass.textures.size(), 1u);
    EXPECT_EQ(pass.textures[0].texture, "shaderTexture");
    // The binding names the GLSL uniform that stands for a texture and sampler pair, so that exact
    // name has to be declared in the pixel shader; a lookup by a name that is not there would find
    // no uniform.
    EXPECT_NE(pass.pixelGlsl.find("uniform sampler2D " + pass.textures[0].uniformName + ";"),
              std::string::npos);
    ASSERT_EQ(effect.samplers.size(), 1u);
    const standin::EffectSampler& sampler = effect.samplers[0];
    EXPECT_EQ(pass.textures[0].sampler, sampler.name);
    EXPECT_EQ(sampler.minFilter, EffectFilterMode::Linear);
    EXPECT_EQ(sampler.magFilter, EffectFilterMode::Linear);
    EXPECT_EQ(sampler.addressU, EffectAddressMode::Clamp);
    EXPECT_EQ(sampler.addressV, EffectAddressMode::Clamp);
}

// One source that must fail and the place and text of the error it must give. The cases build
// their sources from the strings above, and the places follow from counting through those sources.
struct ErrorCase
{
    // Also becomes the last part of the test's name through the lambdas given to
    // INSTANTIATE_TEST_SUITE_P, so it may hold only letters, digits and underscores and must be
    // unique within its table.
    const char* name;
    std::string source;
    int line;
    int column; // 0: any
    // A part of the expected text. Empty accepts any error on the line, for messages whose wording
    // comes from the shader compiler.
    const char* needle;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

// Faults of the source and what the compiler does not take alike fail the compile with a message
// that names the file and the place of the fault.
class EffectCompileError : public testing::TestWithParam<ErrorCase>
{
};

// The error may be one of several, so the test looks for a match among all messages and prints the
// whole text when there is none.
TEST_P(EffectCompileError, NamesTheFileAndTheTrueLine)
{
    const ErrorCase& c = GetParam();
    const EffectCompileResult result = CompileEffect(c.source, fileName);
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(HasError(result, c.line, c.needle, c.column)) << result.messages;
}

// Effect blocks and comments of several lines come before the error, so that a line lost while
// cutting them out would show.
const std::string blocksFirst = "SamplerState pointSampler\n"
                                "{\n"
                                "    Filter = MIN_MAG_MIP_POINT;\n"
                                "};\n"
                                "technique10 T\n"
                                "{\n"
                                "    pass P0\n"
                                "    {\n"
                                "        SetVertexShader(CompileShader(vs_4_0, VS()));\n"
                                "        SetPixelShader(CompileShader(ps_4_0, PS()));\n"
                                "    }\n"
                                "}\n"
                                "/* a comment\n"
                                "   of two lines */\n"
                                "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }\n"
                                "float4 PS() : SV_TARGET\n"
                                "{\n"
                                "    return undefinedColor;\n"
                                "}\n";

// Each insertion moves the newline from i to i + 1, so the search goes on at i + 2; from i + 1 it
// would find the same newline again and never end. In "a\nb" the newline at 1 moves to 2 and the
// search resumes at 3. The input must not hold CR LF already, or its lines would get a second CR.
std::string WithCrLf(std::string text)
{
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 2))
    {
        text.insert(i, "\r");
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, EffectCompileError,
    testing::Values(
        ErrorCase{"ShaderErrorAfterEffectBlocks", blocksFirst, 18, 12, "undefinedColor"},
        ErrorCase{"ShaderErrorWithCrLfLines", WithCrLf(blocksFirst), 18, 12, "undefinedColor"},
        ErrorCase{"MissingSemicolonInShader",
                  "float4 tint;\n"
                  "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }\n"
                  "float4 PS() : SV_TARGET\n"
                  "{\n"
                  "    float4 c = tint\n"
                  "    return c;\n"
                  "}\n"
                  "technique10 T { pass { " +
                      standardStates + " } }\n",
                  6, 0, ""},
        ErrorCase{"MissingSemicolonBetweenPassStates",
                  Effect("", "SetVertexShader(CompileShader(vs_4_0, VS()))\n"
                             "        SetPixelShader(CompileShader(ps_4_0, PS()));"),
                  9, 9, "expected ';'"},
        ErrorCase{"UnclosedCompileShader",
                  Effect("", "SetVertexShader(CompileShader(vs_4_0, VS());"), 8, 52,
                  "expected ')'"},
        ErrorCase{"UnknownFilter",
                  Effect("SamplerState s\n{\n    Filter = MIN_MAG_MIP_SHINY;\n};\n"), 3, 14,
                  "MIN_MAG_MIP_SHINY"},
        ErrorCase{"UnterminatedComment", Effect("") + "\n  /* never closed\n", 12, 3,
                  "unterminated comment"},
        ErrorCase{"UnterminatedTechnique", "technique10 T\n{\n    pass P0\n    {\n", 5, 1,
                  "end of file"},
        ErrorCase{"MissingVariableName", Effect("float4 ;\n"), 1, 8, "expected a variable name"},
        ErrorCase{"BracketClosedByParenthesis", Effect("float4 Shade(float4 p [ ) { return p; }\n"),
                  1, 25, "does not close the '[' of line 1, column 23"},
        ErrorCase{"StrayClosingBrace", Effect("}\n"), 1, 1, "'}'"},
        ErrorCase{"BodyNeverClosed", Effect("") + "float4 Late() { return tint;\n", 11, 15,
                  "'{' is never closed"},
        // The shader compiler does not survive a global declared twice, or named as a struct.
        ErrorCase{"GlobalDeclaredTwice", Effect("int x;\nbool x;\n"), 2, 6, "redefinition of 'x'"},
        ErrorCase{"ReturnValueEndingInAnIncrement",
                  Effect("int Count()\n{\n    return missing++;\n}\n"), 3, 19,
                  "not supported by this effect compiler: '++' inside an expression"},
        ErrorCase{"IncrementInsideAReturnValue", Effect("int f;\nint Count() { return f+++1; }\n"),
                  2, 23, "'++' inside an expression"},
        ErrorCase{"DecrementOfALiteralInAnExpression", Effect("int G() { return 0---1; }\n"), 1, 19,
                  "'--' inside an expression"},
        ErrorCase{"UnclosedReturnValueEndingInADecrement", Effect("int Count() { return 1-- }\n"),
                  1, 23, "'--' inside an expression"},
        ErrorCase{"ParameterWithoutAName",
                  Effect("float4 Shade(in float4 : POSITION) : SV_POSITION { return 1; }\n"), 1, 24,
                  "expected a parameter name, found ':'"},
        ErrorCase{"WordBetweenParametersAndBody", Effect("int m;\nbool V() m {}\n"), 2, 10,
                  "expected '{' after the parameters of 'V', found 'm'"},
        ErrorCase{"GlobalNamedAsAStruct", Effect("struct G { float a; };\nfloat4 G;\n"), 2, 8,
                  "redefinition of 'G'"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    UnsupportedGlobals, EffectCompileError,
    testing::Values(
        ErrorCase{"ConstantBuffer", Effect("cbuffer Frame { float4 x; };\n"), 1, 1, "cbuffer"},
        ErrorCase{"InitialValue", Effect("float4 start = float4(1, 1, 1, 1);\n"), 1, 14,
                  "not supported by this effect compiler: '='"},
        ErrorCase{"Array", Effect("float4 many[4];\n"), 1, 12,
                  "not supported by this effect compiler: '['"},
        ErrorCase{"Annotation", Effect("float4 named < string ui = \"x\"; >;\n"), 1, 14,
                  "not supported by this effect compiler: '<'"},
        ErrorCase{"SmallMatrix", Effect("float3x3 rotation;\n"), 1, 1, "'float3x3'"},
        ErrorCase{"VolumeTexture", Effect("Texture3D volume;\n"), 1, 1, "Texture3D"},
        ErrorCase{"IntegerTexture", Effect("Texture2D<int4> counts;\n"), 1, 11, "'int4'"},
        ErrorCase{"EffectPool", Effect("shared float4 pooled;\n"), 1, 1, "shared"},
        ErrorCase{"StructVariable", Effect("struct S { float4 a; } s;\n"), 1, 24, "struct"},
        ErrorCase{"PackOffset", Effect("float4 packed : packoffset(c0);\n"), 1, 17, "packoffset"},
        ErrorCase{"BlendState", Effect("BlendState add { BlendEnable[0] = TRUE; };\n"), 1, 1,
                  "BlendState"},
        ErrorCase{"ShaderVariable",
                  "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }\n"
                  "VertexShader compiled = CompileShader(vs_4_0, VS());\n",
                  2, 1, "VertexShader"},
        ErrorCase{"Anisotropy", Effect("SamplerState s { MaxAnisotropy = 4; };\n"), 1, 18,
                  "MaxAnisotropy"},
        ErrorCase{"ComparisonFilter",
                  Effect("SamplerState s { Filter = COMPARISON_MIN_MAG_MIP_LINEAR; };\n"), 1, 27,
                  "'COMPARISON_MIN_MAG_MIP_LINEAR'"},
        ErrorCase{"MirrorOnce", Effect("SamplerState s { AddressU = MIRROR_ONCE; };\n"), 1, 29,
                  "MIRROR_ONCE"},
        ErrorCase{"Include", Effect("#include \"common.fxh\"\n"), 1, 1, "#include"},
        ErrorCase{"PackMatrix", Effect("  #pragma pack_matrix(row_major)\n"), 1, 3, "pack_matrix"},
        ErrorCase{"Technique11", Effect("technique11 Later { pass { } }\n"), 1, 1, "technique11"},
        ErrorCase{"OldTechnique", Effect("technique Old { pass { } }\n"), 1, 1, "'technique'"},
        ErrorCase{"OneComponentVector", Effect("float1 single;\n"), 1, 1, "'float1'"},
        // Control bytes, in comments too: the shader compiler takes some for the end of its input.
        ErrorCase{"ZeroByteInComment", Effect(std::string("float4 a;\n/* \0 */\n", 18)), 2, 4,
                  "not supported by this effect compiler: byte 0x00"},
        ErrorCase{"ControlByteInCode", Effect("float4\x01 b;\n"), 1, 7, "byte 0x01"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    UnsupportedPasses, EffectCompileError,
    testing::Values(
        ErrorCase{"BlendStateInPass",
                  Effect("", "SetBlendState(NoBlend, float4(0, 0, 0, 0), 1); " + standardStates), 8,
                  9, "SetBlendState"},
        ErrorCase{"ShaderModel5",
                  Effect("", "SetVertexShader(CompileShader(vs_5_0, VS())); "
                             "SetPixelShader(CompileShader(ps_4_0, PS()));"),
                  8, 39, "vs_5_0"},
        ErrorCase{"PixelProfileForVertexShader",
                  Effect("", "SetVertexShader(CompileShader(ps_4_0, VS())); "
                             "SetPixelShader(CompileShader(ps_4_0, PS()));"),
                  8, 39, "'ps_4_0'"},
        ErrorCase{"GeometryShader",
                  Effect("", standardStates + " SetGeometryShader(CompileShader(gs_4_0, GS()));"),
                  8, 143, "'CompileShader'"},
        ErrorCase{"UniformArgument",
                  Effect("", "SetVertexShader(CompileShader(vs_4_0, VS(1))); "
                             "SetPixelShader(CompileShader(ps_4_0, PS()));"),
                  8, 50, "not supported by this effect compiler: '1'"},
        ErrorCase{"NoPixelShader",
                  Effect("", "SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(NULL);"),
                  8, 70, "'NULL'"},
        ErrorCase{"PixelShaderMissing", Effect("", "SetVertexShader(CompileShader(vs_4_0, VS()));"),
                  6, 5, "sets no pixel shader"},
        ErrorCase{"VertexShaderTwice",
                  Effect("", "SetVertexShader(CompileShader(vs_4_0, VS())); " + standardStates), 8,
                  0, "set twice"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A name that appears nowhere and a function that is declared without a body must give the same
// error: only a definition can serve as an entry point.
TEST(EffectCompiler, AnEntryPointThatIsNotDefinedIsAnError)
{
    const struct
    {
        std::string globals;
        const char* entry;
    } cases[] = {
        {"", "Nowhere"},
        {"float4 Declared(float4 p : POSITION) : SV_POSITION;\n", "Declared"},
    };
    for (const auto& c : cases)
    {
        const std::string states = std::string("SetVertexShader(CompileShader(vs_4_0, ") + c.entry +
                                   "())); SetPixelShader(CompileShader(ps_4_0, PS()));";
        const EffectCompileResult result = CompileEffect(Effect(c.globals, states), fileName);
        EXPECT_FALSE(result.succeeded) << c.entry;
        const int line = c.globals.empty() ? 8 : 9;
        EXPECT_TRUE(HasError(result, line, std::string("'") + c.entry + "' not found", 47))
            << result.messages;
    }
}

// Two techniques use one vertex shader and two pixel shaders between them. The second pixel shader
// appears in both techniques, and the two pixel shaders have one texture and sampler pair in
// common, so the test can tell shared results from separate ones. State and filter names are
// written in mixed case on purpose to cover both spellings.
TEST(EffectCompiler, PassesKeepTheirOrderAndShareWhatTheyShare)
{
    const std::string source =
        "Texture2D glyphs;\n"
        "Texture2D overlay;\n"
        "SamplerState pointSampler { Filter = MIN_MAG_MIP_POINT; AddressU = Wrap; "
        "AddressV = mirror; AddressW = BORDER; };\n"
        "SamplerState mixedSampler { filter = min_linear_mag_point_mip_linear; };\n"
        "struct V { float4 p : SV_POSITION; float2 uv : TEXCOORD0; };\n"
        "V VS(float3 p : POSITION, float2 uv : TEXCOORD0) { V v; v.p = float4(p, 1); v.uv = uv; "
        "return v; }\n"
        "float4 First(V v) : SV_TARGET { return glyphs.Sample(pointSampler, v.uv); }\n"
        "float4 Second(V v) : SV_TARGET\n"
        "{\n"
        "    return glyphs.Sample(pointSampler, v.uv) + overlay.Sample(mixedSampler, v.uv);\n"
        "}\n"
        "technique10 Twice\n"
        "{\n"
        "    pass A { SetVertexShader(CompileShader(vs_4_0, VS())); "
        "SetPixelShader(CompileShader(ps_4_0, First())); }\n"
        "    pass B { SetVertexShader(CompileShader(vs_4_0, VS())); "
        "SetPixelShader(CompileShader(ps_4_0, Second())); }\n"
        "}\n"
        "technique10 Other { pass { SetPixelShader(CompileShader(ps_4_0, Second())); "
        "SetVertexShader(CompileShader(vs_4_0, VS())); } }\n";
    // Compiled with the default isolation here; the comparison further down repeats it with
    // ShaderIsolation::InProcess.
    const EffectCompileResult result = CompileEffect(source, fileName);
    ASSERT_TRUE(result.succeeded) << result.messages;
    const std::vector<standin::EffectTechnique>& techniques = result.effect.techniques;
    ASSERT_EQ(techniques.size(), 2u);
    EXPECT_EQ(techniques[0].name, "Twice");
    EXPECT_EQ(techniques[1].name, "Other");
    ASSERT_EQ(techniques[0].passes.size(), 2u);
    ASSERT_EQ(techniques[1].passes.size(), 1u);
    const standin::EffectPass& a = techniques[0].passes[0];
    const standin::EffectPass& b = techniques[0].passes[1];
    const standin::EffectPass& other = techniques[1].passes[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(b.name, "B");
    // A pass without a name is valid and keeps an empty one.
    EXPECT_EQ(other.name, "");
    EXPECT_EQ(a.pixelShader, "First");
    EXPECT_EQ(b.pixelShader, "Second");
    // Both passes name VS, so their vertex GLSL must be identical. The pixel GLSL differs between
    // A and B but is equal between B and the pass of the other technique, which also sets its two
    // states in the opposite order.
    EXPECT_EQ(a.vertexGlsl, b.vertexGlsl);
    EXPECT_NE(a.pixelGlsl, b.pixelGlsl);
    EXPECT_EQ(b.pixelGlsl, other.pixelGlsl);

    ASSERT_EQ(a.inputs.size(), 2u);
    EXPECT_EQ(a.inputs[0].components, 3);

    ASSERT_EQ(a.textures.size(), 1u);
    ASSERT_EQ(b.textures.size(), 2u);
    EXPECT_EQ(a.textures[0].texture, "glyphs");
    EXPECT_EQ(a.textures[0].sampler, "pointSampler");
    const auto sameUniform = [&](const standin::EffectTextureBinding& t)
    { return t.uniformName == a.textures[0].uniformName; };
    // The pair of glyphs and pointSampler must have the same uniform name in both passes. The
    // order of the bindings within B is left open, so the pair is looked for by that name.
    const auto shared = std::find_if(b.textures.begin(), b.textures.end(), sameUniform);
    ASSERT_NE(shared, b.textures.end());
    EXPECT_EQ(shared->texture, "glyphs");
    // B has exactly two bindings, as asserted above, so the one that is not shared is at index 1
    // when the shared one is first, and at 0 otherwise.
    const standin::EffectTextureBinding& mixed = b.textures[shared == b.textures.begin() ? 1 : 0];
    EXPECT_EQ(mixed.texture, "overlay");
    EXPECT_EQ(mixed.sampler, "mixedSampler");
    EXPECT_NE(mixed.uniformName, a.textures[0].uniformName);

    // The helper translates each shader and hands the sampler pairs on to the next; compiled
    // here, each pass is the same, its samplers numbered alike.
    const EffectCompileResult here =
        CompileEffect(source, fileName, standin::ShaderIsolation::InProcess);
    ASSERT_TRUE(here.succeeded) << here.messages;
    // The sizes are asserted at each level before indexing, because the loops run over the first
    // result and index the second with the same numbers.
    ASSERT_EQ(here.effect.techniques.size(), techniques.size());
    for (size_t t = 0; t < techniques.size(); ++t)
    {
        ASSERT_EQ(here.effect.techniques[t].passes.size(), techniques[t].passes.size());
        for (size_t p = 0; p < techniques[t].passes.size(); ++p)
        {
            const standin::EffectPass& there = techniques[t].passes[p];
            const standin::EffectPass& local = here.effect.techniques[t].passes[p];
            EXPECT_EQ(local.vertexGlsl, there.vertexGlsl);
            EXPECT_EQ(local.pixelGlsl, there.pixelGlsl);
            ASSERT_EQ(local.textures.size(), there.textures.size());
            for (size_t i = 0; i < there.textures.size(); ++i)
            {
                EXPECT_EQ(local.textures[i].uniformName, there.textures[i].uniformName);
                EXPECT_EQ(local.textures[i].texture, there.textures[i].texture);
            }
        }
    }

    // Samplers are listed in the order of their declaration, so index 0 is pointSampler and 1 is
    // mixedSampler.
    ASSERT_EQ(result.effect.samplers.size(), 2u);
    const standin::EffectSampler& point = result.effect.samplers[0];
    EXPECT_EQ(point.minFilter, EffectFilterMode::Point);
    EXPECT_EQ(point.magFilter, EffectFilterMode::Point);
    EXPECT_EQ(point.mipFilter, EffectFilterMode::Point);
    EXPECT_EQ(point.addressU, EffectAddressMode::Wrap);
    EXPECT_EQ(point.addressV, EffectAddressMode::Mirror);
    EXPECT_EQ(point.addressW, EffectAddressMode::Border);
    const standin::EffectSampler& mixedState = result.effect.samplers[1];
    EXPECT_EQ(mixedState.minFilter, EffectFilterMode::Linear);
    EXPECT_EQ(mixedState.magFilter, EffectFilterMode::Point);
    EXPECT_EQ(mixedState.mipFilter, EffectFilterMode::Linear);
    // mixedSampler sets no address mode, so this checks the default, Clamp.
    EXPECT_EQ(mixedState.addressU, EffectAddressMode::Clamp);
}

// The globals cover scalars, vectors, both matrix layouts, int, bool, a texture and one that no
// shader reads. The static one is a constant inside the shader and not an effect variable, so it
// must be missing from the list, which otherwise keeps the order of declaration.
TEST(EffectCompiler, EveryGlobalHasItsOwnPlaceInTheBlock)
{
    const std::string source =
        "float scale;\n"
        "float3 direction;\n"
        "row_major float4x4 placement;\n"
        "float4x4 projection;\n"
        "int2 cells;\n"
        "bool enabled;\n"
        "Texture2D unusedTexture;\n"
        "float4 unused;\n"
        "static float4 internal = float4(1, 1, 1, 1);\n"
        "float4 VS(float4 p : POSITION) : SV_POSITION\n"
        "{\n"
        "    return mul(p, placement) * scale + float4(direction, 0) + mul(p, projection);\n"
        "}\n"
        "float4 PS() : SV_TARGET { return float4(cells, enabled, 1) * internal; }\n"
        "technique10 T { pass { " +
        standardStates + " } }\n";
    const EffectCompileResult result = CompileEffect(source, fileName);
    ASSERT_TRUE(result.succeeded) << result.messages;
    // Sizes are 4 bytes for each component: direction takes 3 * 4 = 12 and a matrix 16 * 4 = 64.
    // The texture takes no room in the block. The float4 that is not read still has its 16 bytes
    // here, because shaders read other globals of the same block.
    const struct
    {
        const char* name;
        EffectVariableKind kind;
        EffectScalarType type;
        int columns;
        int size;
    } expected[] = {
        {"scale", EffectVariableKind::Scalar, EffectScalarType::Float, 1, 4},
        {"direction", EffectVariableKind::Vector, EffectScalarType::Float, 3, 12},
        {"placement", EffectVariableKind::Matrix, EffectScalarType::Float, 4, 64},
        {"projection", EffectVariableKind::Matrix, EffectScalarType::Float, 4, 64},
        {"cells", EffectVariableKind::Vector, EffectScalarType::Int, 2, 8},
        {"enabled", EffectVariableKind::Scalar, EffectScalarType::Bool, 1, 4},
        {"unusedTexture", EffectVariableKind::Texture2D, EffectScalarType::Float, 4, 0},
        {"unused", EffectVariableKind::Vector, EffectScalarType::Float, 4, 16},
    };
    const std::vector<EffectVariable>& variables = result.effect.variables;
    ASSERT_EQ(variables.size(), std::size(expected));
    // One counter for each byte of the block. Unlike a comparison of sorted neighbours, this also
    // names the byte at which two variables meet.
    std::vector<char> taken(result.effect.uniformBlockSize, 0);
    for (std::size_t i = 0; i < variables.size(); ++i)
    {
        const EffectVariable& v = variables[i];
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.name, expected[i].name);
        EXPECT_EQ(v.kind, expected[i].kind);
        EXPECT_EQ(v.scalarType, expected[i].type);
        EXPECT_EQ(v.columns, expected[i].columns);
        EXPECT_EQ(v.size, expected[i].size);
        if (v.kind == EffectVariableKind::Texture2D)
        {
            // A texture is bound as a sampler uniform and not stored in the block; -1 marks that
            // it has no place there. The loop moves on before the range checks, which an offset of
            // -1 would fail.
            EXPECT_EQ(v.offset, -1);
            continue;
        }
        // These two are assertions, since the loop below indexes taken with the offsets and would
        // otherwise leave the vector.
        ASSERT_GE(v.offset, 0);
        ASSERT_LE(v.offset + v.size, result.effect.uniformBlockSize);
        for (int byte = v.offset; byte < v.offset + v.size; ++byte)
        {
            // The value before the increment is compared, so the first variable to cover a byte
            // sees 0 and a second one sees 1 and fails.
            EXPECT_EQ(taken[byte]++, 0) << "byte " << byte << " is shared";
        }
    }
    // row_major keeps the matrix as the caller gives it, while the default layout needs it
    // transposed.
    EXPECT_EQ(variables[2].storage, EffectMatrixStorage::AsGiven);
    EXPECT_EQ(variables[3].storage, EffectMatrixStorage::Transposed);
}

// When no global is read at all there is no uniform block, which shows as an empty name. The
// variable stays in the list so that it can still be found by name, but with offset -1 and size 0;
// StoreEffectMatrix refuses a variable in that state.
TEST(EffectCompiler, GlobalsThatNoShaderReadsHaveNoPlace)
{
    const std::string source = "float4 unread;\n"
                               "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }\n"
                               "float4 PS() : SV_TARGET { return float4(1, 0, 0, 1); }\n"
                               "technique10 T { pass { " +
                               standardStates + " } }\n";
    const EffectCompileResult result = CompileEffect(source, fileName);
    ASSERT_TRUE(result.succeeded) << result.messages;
    EXPECT_EQ(result.effect.uniformBlockName, "");
    ASSERT_EQ(result.effect.variables.size(), 1u);
    EXPECT_EQ(result.effect.variables[0].offset, -1);
    EXPECT_EQ(result.effect.variables[0].size, 0);
}

// The vertex shader writes texcoord0 and Color1 in lower and mixed case, and the pixel shaders ask
// for them in capitals. Case must not matter, while the index and the type must.
TEST(EffectCompiler, StagesMeetBySemanticWhateverItsCase)
{
    const auto effect = [](const std::string& pixelInput)
    {
        return "struct V { float4 p : SV_POSITION; float2 uv : texcoord0; float4 c : Color1; };\n"
               "V VS(float4 p : POSITION) { V v; v.p = p; v.uv = p.xy; v.c = p; return v; }\n"
               "float4 PS(" +
               pixelInput +
               ") : SV_TARGET { return float4(1, 1, 1, 1) * x.x; }\n"
               "technique10 T\n"
               "{\n"
               "    pass P0 { " +
               standardStates + " }\n}\n";
    };
    const EffectCompileResult matching = CompileEffect(effect("float2 x : TEXCOORD0"), fileName);
    EXPECT_TRUE(matching.succeeded) << matching.messages;
    const EffectCompileResult unwritten = CompileEffect(effect("float2 x : TEXCOORD1"), fileName);
    EXPECT_FALSE(unwritten.succeeded);
    EXPECT_TRUE(HasError(unwritten, 6, "'TEXCOORD1', which the vertex shader does not write", 5))
        << unwritten.messages;
    // COLOR1 is written as a float4 and read as a float3, so the semantic is found but the types
    // disagree.
    const EffectCompileResult retyped = CompileEffect(effect("float3 x : COLOR1"), fileName);
    EXPECT_FALSE(retyped.succeeded);
    EXPECT_TRUE(HasError(retyped, 6, "'COLOR1' with another type")) << retyped.messages;
}

TEST(EffectCompiler, ASourceThatBreaksTheShaderCompilerIsAnError)
{
    // glslang 12 dies on mul() of a one-component vector; the effect must fail, not the process.
    const std::string source = Effect(
        "matrix m;\n"
        "float4 Scaled(float4 p : POSITION) : SV_POSITION { float1 q = p.x; return mul(q, m); }\n",
        "SetVertexShader(CompileShader(vs_4_0, Scaled())); "
        "SetPixelShader(CompileShader(ps_4_0, PS()));");
    const EffectCompileResult result = CompileEffect(source, fileName);
    EXPECT_FALSE(result.succeeded);
    // Only asks for some well formed error and not for a place or wording.
    const std::vector<Message> messages = ReadMessages(result.messages);
    EXPECT_TRUE(
        std::any_of(messages.begin(), messages.end(), [](const Message& m) { return m.error; }))
        << result.messages;
}

// The counterpart of the cases that refuse '++' and '--' inside an expression: as a statement of
// their own and as the step of a for loop both forms must be taken, before and after the name. "-
// -1" holds two separate minus signs, which must not be read as a decrement.
TEST(EffectCompiler, IncrementsAsStatementsAndLoopStepsCompile)
{
    const std::string source = Effect("float4 Sum()\n"
                                      "{\n"
                                      "    float4 sum = 0, step = 1;\n"
                                      "    int n = 0;\n"
                                      "    for (int i = 0; i < 4; i++) { sum += step * i; }\n"
                                      "    for (int j = 4; j > 0; --j) { sum -= step; }\n"
                                      "    n++;\n"
                                      "    --n;\n"
                                      "    return sum * n - -1;\n"
                                      "}\n",
                                      "SetVertexShader(CompileShader(vs_4_0, VS())); "
                                      "SetPixelShader(CompileShader(ps_4_0, PS()));");
    const EffectCompileResult result = CompileEffect(source, fileName);
    EXPECT_TRUE(result.succeeded) << result.messages;
}

// Shaders are counted once however many passes use them: VS is named in each pass but counts as
// one. 63 passes therefore need 1 + 63 = 64 shaders, which is the limit, and 64 passes need 65.
TEST(EffectCompiler, SixtyFourShadersAreTheMost)
{
    // One vertex shader and a pixel shader per pass, each pass on a line of its own.
    const auto effect = [](int passes)
    {
        std::string source = "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }\n";
        for (int i = 0; i < passes; ++i)
        {
            source += "float4 P" + std::to_string(i) + "() : SV_TARGET { return " +
                      std::to_string(i) + "; }\n";
        }
        source += "technique10 T\n{\n";
        for (int i = 0; i < passes; ++i)
        {
            source += "    pass { SetVertexShader(CompileShader(vs_4_0, VS())); "
                      "SetPixelShader(CompileShader(ps_4_0, P" +
                      std::to_string(i) + "())); }\n";
        }
        return source + "}\n";
    };
    const EffectCompileResult most = CompileEffect(effect(63), fileName);
    EXPECT_TRUE(most.succeeded) << most.messages;
    const EffectCompileResult tooMany = CompileEffect(effect(64), fileName);
    EXPECT_FALSE(tooMany.succeeded);
    // The pass that brings the 65th shader: after the 65 functions and two lines, the 64th pass.
    EXPECT_TRUE(HasError(tooMany, 65 + 2 + 64,
                         "not supported by this effect compiler: more than "
                         "64 shaders",
                         5))
        << tooMany.messages;
}

// The children of this process, from every thread.
std::vector<int> Children()
{
    // Linux lists the children by the thread that created them, so the files of all threads are
    // read; looking at the main thread alone would miss a helper started from another. A file that
    // cannot be opened adds nothing. A child that has ended stays listed until it is waited for.
    std::vector<int> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream list(task.path() / "children");
        for (int child = 0; list >> child;)
        {
            children.push_back(child);
        }
    }
    return children;
}

// Process ids are compared and not just their number: a helper that was replaced between compiles
// would leave the count at one but change the id.
TEST(ShaderCompilerHelper, OneHelperServesEveryCompile)
{
    standin::StartShaderCompiler();
    const std::vector<int> started = Children();
    ASSERT_EQ(started.size(), 1u);
    for (int i = 0; i < 3; ++i)
    {
        const EffectCompileResult result = CompileEffect(ReadFontEffect(), fileName);
        EXPECT_TRUE(result.succeeded) << result.messages;
    }
    EXPECT_EQ(Children(), started);
}

// The children of this process once every child that is ending has gone, waiting a while for it.
std::vector<int> ChildrenOnceSettled(size_t expected)
{
    // Checks about once a millisecond, up to 5000 times, so a child that never goes costs some
    // seconds and not a hang. The last list is returned even when it does not have the expected
    // size, and the caller's comparison then fails and prints it.
    std::vector<int> children = Children();
    for (int tries = 0; tries < 5000 && children.size() != expected; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        children = Children();
    }
    return children;
}

// A program that compiles one effect at start-up gives the helper's memory back after it; a
// later compile starts another helper, which ends after its effect too.
TEST(ShaderCompilerHelper, AHelperForOneEffectEndsAfterItAndAnotherComesForTheNext)
{
    // Sets the mode for the whole process, so the helpers that later compiles start follow it too,
    // until the call at the end of this test changes it.
    standin::StartShaderCompiler(standin::ShaderHelperLife::OneEffect);
    ASSERT_EQ(Children().size(), 1u);
    // The first round uses the helper started above. That one has gone by the second round, so
    // CompileEffect has to start another by itself.
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const EffectCompileResult result = CompileEffect(ReadFontEffect(), fileName);
        EXPECT_TRUE(result.succeeded) << result.messages;
        EXPECT_EQ(ChildrenOnceSettled(0), std::vector<int>{});
    }
    // An effect that fails must not leave a helper behind either.
    const EffectCompileResult failed = CompileEffect("technique10 {", fileName);
    EXPECT_FALSE(failed.succeeded);
    EXPECT_NE(failed.messages.find("error"), std::string::npos) << failed.messages;
    EXPECT_EQ(ChildrenOnceSettled(0), std::vector<int>{});
    // Puts back the lasting mode, so that tests run after this one in the same process find a
    // helper that survives its compiles.
    standin::StartShaderCompiler(standin::ShaderHelperLife::EveryCompile);
    EXPECT_EQ(Children().size(), 1u);
}

// The nice value of each thread of a process.
std::vector<int> ThreadNiceness(int process)
{
    std::vector<int> niceness;
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks))
    {
        std::ifstream file(task.path() / "stat");
        // The extra parentheses around the first argument keep this from being read as the
        // declaration of a function.
        const std::string stat((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        // After the name in parentheses: the state, then fields 4 to 18; the nice value is 19th.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string field;
        // i is the number of the field being read. The loop drops 16 of them, 3 to 18, and leaves
        // the stream in front of the 19th. The name was cut off at the last closing parenthesis
        // because it may hold spaces and parentheses itself, which would upset the count.
        for (int i = 3; i < 19 && fields >> field; ++i)
        {
        }
        // Stays 0 if the thread ended after the directory was read and its file gave nothing. Such
        // a thread still adds an entry, so the size of the result can be too large for a moment.
        int nice = 0;
        fields >> nice;
        niceness.push_back(nice);
    }
    return niceness;
}

// A helper started ahead warms up on a thread of the lowest priority, beside its parent's
// start-up; the compile that the parent waits on is answered at the parent's own priority, by the
// one thread left.
TEST(ShaderCompilerHelper, AHelperStartedAheadAnswersAtItsParentsPriority)
{
    // Uses up any helper that earlier tests left and waits until it has gone. Otherwise the next
    // StartShaderCompiler could find one that has already answered compiles, and the test would
    // not see a fresh helper with its warm-up.
    standin::StartShaderCompiler(standin::ShaderHelperLife::OneEffect);
    ASSERT_TRUE(CompileEffect(ReadFontEffect(), fileName).succeeded);
    ASSERT_EQ(ChildrenOnceSettled(0), std::vector<int>{});
    standin::StartShaderCompiler(standin::ShaderHelperLife::EveryCompile);
    const std::vector<int> started = Children();
    ASSERT_EQ(started.size(), 1u);
    const EffectCompileResult result = CompileEffect(ReadFontEffect(), fileName);
    EXPECT_TRUE(result.succeeded) << result.messages;
    // A thread that has been joined can still be listed for a moment while it ends.
    std::vector<int> niceness = ThreadNiceness(started[0]);
    // Waits until one thread is left, with the same limit as ChildrenOnceSettled. Comparing at
    // once could catch the warm-up thread in its last moments.
    for (int tries = 0; tries < 5000 && niceness.size() != 1; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        niceness = ThreadNiceness(started[0]);
    }
    // Compares the whole list, so it checks two things: that one thread remains and that its nice
    // value is the one of this process.
    EXPECT_EQ(niceness, std::vector<int>{getpriority(PRIO_PROCESS, 0)});
}

TEST(ShaderCompilerHelper, ASourceThatEndsTheHelperIsItsErrorAndTheNextCompiles)
{
    // glslang 12 dies on mul() of a one-component vector, which the effect parser refuses: given
    // to the helper directly, it ends it.
    const std::string deadly = "matrix m;\n"
                               "float4 Scaled(float4 p : POSITION) : SV_POSITION\n"
                               "{ float1 q = p.x; return mul(q, m); }\n";
    std::vector<std::uint32_t> spirv;
    std::vector<standin::ShaderNote> notes;
    // CompileHlsl takes plain shader source and skips the effect parser, so this source reaches
    // the helper.
    EXPECT_FALSE(standin::CompileHlsl(deadly, fileName, standin::ShaderStage::Vertex, "Scaled",
                                      spirv, notes));
    // The helper can no longer report anything once it has ended, so the caller gets a single note
    // that blames the source. No further notes may come with it.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].error);
    EXPECT_EQ(notes[0].text, "the shader compiler stopped on this source");

    // Nothing restarts the helper in between: the compile itself has to notice that it is gone and
    // bring up another.
    const EffectCompileResult next = CompileEffect(ReadFontEffect(), fileName);
    EXPECT_TRUE(next.succeeded) << next.messages;
}

// The difference from the test before is when the helper ends. Here it is killed while idle, so
// the source that comes next is not the cause and must compile as if nothing had happened.
TEST(ShaderCompilerHelper, AHelperEndedFromOutsideIsReplacedWithoutBlamingTheSource)
{
    standin::StartShaderCompiler();
    const std::vector<int> started = Children();
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(kill(started[0], SIGKILL), 0);
    // kill returns before the process has ended, so this waits for the end; otherwise the compile
    // could still reach the old helper. WNOWAIT leaves the child waitable, so the code that
    // started it can still collect its exit status. The loop repeats only when a signal interrupts
    // the wait.
    while (waitid(P_PID, static_cast<id_t>(started[0]), nullptr, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR)
    {
    }
    const EffectCompileResult result = CompileEffect(ReadFontEffect(), fileName);
    EXPECT_TRUE(result.succeeded) << result.messages;
    // Exactly one child also means that the killed helper has been waited for, since an ended
    // child would otherwise still be listed beside the new one.
    const std::vector<int> replaced = Children();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(replaced[0], started[0]);
}

// Cuts the font effect after every 9th byte, starting with an empty source, so that cuts fall
// within words, comments and blocks. A failure without any message gives an empty list, for which
// any_of is false, so silent failures are caught too.
TEST(EffectCompiler, EveryFailureOfATruncatedEffectSaysWhy)
{
    const std::string full = ReadFontEffect();
    for (std::size_t length = 0; length < full.size(); length += 9)
    {
        const EffectCompileResult result = CompileEffect(full.substr(0, length), fileName);
        if (result.succeeded)
        {
            continue; // a cut that ends between whole declarations can still be an effect
        }
        const std::vector<Message> messages = ReadMessages(result.messages);
        EXPECT_TRUE(
            std::any_of(messages.begin(), messages.end(), [](const Message& m) { return m.error; }))
            << "length " << length;
    }
}

// Works on a hand-made variable at offset 16 with size 64 inside a block of 96 bytes, which leaves
// 16 bytes on both sides to show writes that go too far.
TEST(EffectCompiler, StoreMatrixFollowsTheStorage)
{
    float matrix[16];
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen different values, 1 to 16, so that each element can be told from the others
        // after the store.
        matrix[i] = static_cast<float>(i + 1);
    }
    EffectVariable variable{"m",
                            EffectVariableKind::Matrix,
                            EffectScalarType::Float,
                            4,
                            4,
                            EffectMatrixStorage::Transposed,
                            16,
                            64};
    std::vector<unsigned char> block(96, 0xAB);
    ASSERT_TRUE(standin::StoreEffectMatrix(variable, matrix, block.data(), block.size()));
    float stored[16];
    // The block is raw bytes, so the floats are copied out and not read through a cast pointer.
    std::memcpy(stored, block.data() + 16, sizeof stored);
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // With the transposed storage, element 1 of the stored matrix is element 4 of the
            // given one: stored[1] is 5, the first value of the second row.
            EXPECT_EQ(stored[row * 4 + column], matrix[column * 4 + row]);
        }
    }
    // The matrix covers bytes 16 to 79. Bytes 15 and 80 are its direct neighbours and must still
    // hold the fill value.
    EXPECT_EQ(block[15], 0xAB);
    EXPECT_EQ(block[80], 0xAB);

    // The same place is written again without transposing, so the bytes must equal the input
    // exactly and replace the values from before.
    variable.storage = EffectMatrixStorage::AsGiven;
    ASSERT_TRUE(standin::StoreEffectMatrix(variable, matrix, block.data(), block.size()));
    std::memcpy(stored, block.data() + 16, sizeof stored);
    EXPECT_EQ(0, std::memcmp(stored, matrix, sizeof stored));

    // Each copy breaks one condition: no place in the block, as for a global that no shader reads;
    // a kind other than Matrix; and a range that leaves the block, since 48 + 64 = 112 is more
    // than 96. The store must return false for each of them.
    EffectVariable unread = variable;
    unread.offset = -1;
    unread.size = 0;
    EffectVariable vector = variable;
    vector.kind = EffectVariableKind::Vector;
    EffectVariable pastTheEnd = variable;
    pastTheEnd.offset = 48;
    for (const EffectVariable& refused : {unread, vector, pastTheEnd})
    {
        EXPECT_FALSE(standin::StoreEffectMatrix(refused, matrix, block.data(), block.size()));
    }
}
