/*
 * Turns an effect source into lists of variables, samplers, techniques and function names, plus an
 * HLSL text in which the effect-only blocks are blanked. The lexer cuts the source into tokens;
 * the parser then walks them once, one global item at a time, with a position that only moves
 * forward, and adds to the result as it goes. That walk skips the bodies of structs and functions,
 * so a second pass over the same tokens checks brackets and a few constructs everywhere, bodies
 * included. The first error leaves the whole descent by exception, and the blanking is applied
 * only after both passes succeed.
 */
#include "d3dx10_effect_parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <set>
#include <utility>

namespace standin
{
namespace
{
using Token = EffectToken;
using TokenKind = EffectTokenKind;

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          // toupper is undefined for negative values other than EOF, so a byte
                          // above 127 has to pass through unsigned char where char is signed.
                          return std::toupper(static_cast<unsigned char>(x)) ==
                                 std::toupper(static_cast<unsigned char>(y));
                      });
}

std::string Quoted(std::string_view text)
{
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted += '\'';
    return quoted;
}

// A filter name with the settings it stands for. SamplerField copies all four, so a row must be
// complete.
struct NamedFilter
{
    // SamplerField searches both tables with one lambda that reads this member, so NamedAddress
    // has to use the same member name.
    const char* name;
    EffectFilterMode min;
    EffectFilterMode mag;
    EffectFilterMode mip;
    bool anisotropic;
};

constexpr EffectFilterMode P = EffectFilterMode::Point;
constexpr EffectFilterMode L = EffectFilterMode::Linear;
// The modes of a row are in the order min, mag, mip: MIN_MAG_POINT_MIP_LINEAR is point, point,
// linear. ANISOTROPIC has the same three modes as MIN_MAG_MIP_LINEAR, and only the flag tells them
// apart.
constexpr std::array<NamedFilter, 9> filters{{
    {"MIN_MAG_MIP_POINT", P, P, P, false},
    {"MIN_MAG_POINT_MIP_LINEAR", P, P, L, false},
    {"MIN_POINT_MAG_LINEAR_MIP_POINT", P, L, P, false},
    {"MIN_POINT_MAG_MIP_LINEAR", P, L, L, false},
    {"MIN_LINEAR_MAG_MIP_POINT", L, P, P, false},
    {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", L, P, L, false},
    {"MIN_MAG_LINEAR_MIP_POINT", L, L, P, false},
    {"MIN_MAG_MIP_LINEAR", L, L, L, false},
    {"ANISOTROPIC", L, L, L, true},
}};

struct NamedAddress
{
    const char* name;
    EffectAddressMode mode;
};

constexpr std::array<NamedAddress, 4> addressModes{{
    {"WRAP", EffectAddressMode::Wrap},
    {"MIRROR", EffectAddressMode::Mirror},
    {"CLAMP", EffectAddressMode::Clamp},
    {"BORDER", EffectAddressMode::Border},
}};

// One-component vectors: glslang 12 does not survive every use of them (mul of a float1).
constexpr std::array<std::string_view, 7> oneComponentVectors{"float1", "half1",  "double1", "int1",
                                                              "uint1",  "dword1", "bool1"};

// The type of an effect variable: float, float3, uint2, matrix, float4x4, Texture2D ...
bool ReadVariableType(std::string_view name, EffectVariable& type)
{
    // Defaults for the branches below. They are written before the name is known to be a type, so
    // a false result still leaves type changed.
    type.rows = 1;
    type.scalarType = EffectScalarType::Float;
    if (name == "Texture2D")
    {
        type.kind = EffectVariableKind::Texture2D;
        type.columns = 4;
        return true;
    }
    // Tested before the base names, because the loop below would split off "float", find the rest
    // "4x4" and refuse it. That is what happens to other matrix sizes such as float3x3.
    if (name == "matrix" || name == "float4x4")
    {
        type.kind = EffectVariableKind::Matrix;
        type.rows = type.columns = 4;
        return true;
    }
    if (name == "vector")
    {
        type.kind = EffectVariableKind::Vector;
        type.columns = 4;
        return true;
    }
    struct Base
    {
        std::string_view name;
        EffectScalarType type;
    };
    // No base name is the beginning of another, so at most one entry matches and their order does
    // not matter. For uint3, "float" and "int" do not match, "uint" does, and the rest is "3".
    for (const Base base :
         {Base{"float", EffectScalarType::Float}, Base{"int", EffectScalarType::Int},
          Base{"uint", EffectScalarType::Uint}, Base{"dword", EffectScalarType::Uint},
          Base{"bool", EffectScalarType::Bool}})
    {
        if (name.substr(0, base.name.size()) != base.name)
        {
            continue;
        }
        const std::string_view rest = name.substr(base.name.size());
        type.scalarType = base.type;
        if (rest.empty())
        {
            type.kind = EffectVariableKind::Scalar;
            type.columns = 1;
            return true;
        }
        // Only the widths 2 to 4 are read: float3 gives '3' - '0' = 3 columns, while float1 and
        // float5 fall through to the false at the end.
        if (rest.size() == 1 && rest[0] >= '2' && rest[0] <= '4')
        {
            type.kind = EffectVariableKind::Vector;
            type.columns = rest[0] - '0';
            return true;
        }
    }
    return false;
}

// Ends the parse at the first error.
struct Stop
{
};

// The grammar read here, and nothing more ("x*" many, "[x]" optional; HLSL bodies are skipped):
//   effect    = { ";" | technique | sampler | struct | function | variables }
//   technique = "technique10" name "{" { "pass" [name] "{" { state } "}" } "}"
//   state     = ("SetVertexShader" | "SetPixelShader") "(" "CompileShader" "(" profile ","
//               entry "(" ")" ")" ")" ";" | "SetGeometryShader" "(" "NULL" ")" ";"
//   sampler   = "SamplerState" name [register] ["{" { samplerField "=" value ";" } "}"] ";"
//   struct    = "struct" [name] "{" ... "}" ";"
//   function  = modifiers type name "(" ... ")" [":" semantic] ("{" ... "}" | ";")
//   variables = modifiers type name [register] { "," name [register] } ";"
//   register  = ":" "register" "(" ... ")"
// Static globals belong to the shaders and may have initial values.
class Parser
{
  public:
    Parser(std::string_view source, ParsedEffect& out) : source(source), out(out) {}

    void Run()
    {
        // Filled once and not changed afterwards. The methods keep references and pointers to
        // tokens across calls of Next, and a vector that grew would invalidate them.
        tokens = LexEffect(source, out.errors);
        // Copied before any check, so after a failure the caller still gets the text, with nothing
        // blanked.
        out.hlsl.assign(source.begin(), source.end());
        if (!out.errors.empty())
        {
            return;
        }
        try
        {
            while (!AtEnd())
            {
                Item();
            }
            // Runs after the items, over all tokens again. A bracket mistake that upsets an item
            // is therefore reported by that item, in its own words.
            CheckBrackets();
        }
        catch (const Stop&)
        {
            return;
        }
        for (const auto& span : blanked)
        {
            for (std::size_t i = span.first; i < span.second; ++i)
            {
                // Line ends stay and each other byte becomes one space, so positions that the
                // shader compiler reports still fit the source.
                if (out.hlsl[i] != '\n' && out.hlsl[i] != '\r')
                {
                    out.hlsl[i] = ' ';
                }
            }
        }
    }

  private:
    const Token& Peek() const { return tokens[pos]; }

    bool AtEnd() const { return Peek().kind == TokenKind::End; }

    // Stays on the End token once it is reached, so Peek never reads past the vector. A loop that
    // only calls Next has to test AtEnd itself, or it would not finish.
    const Token& Next()
    {
        const Token& token = Peek();
        if (!AtEnd())
        {
            ++pos;
        }
        return token;
    }

    // Compares the first character only. The kind is tested before it, so text[0] is not read from
    // an End token, which need not have any text.
    static bool IsPunct(const Token& token, char c)
    {
        return token.kind == TokenKind::Punct && token.text[0] == c;
    }

    // Case matters here, unlike in the fields and values of a sampler.
    static bool IsWord(const Token& token, std::string_view word)
    {
        return token.kind == TokenKind::Identifier && token.text == word;
    }

    // The message is stored before the throw because Stop carries nothing; Run catches it. Callers
    // rely on this not returning: SamplerField, for one, uses its table iterator right after the
    // failed-search branch.
    [[noreturn]] void Fail(SourcePosition at, std::string text)
    {
        out.errors.push_back({at, std::move(text)});
        throw Stop{};
    }

    [[noreturn]] void Unsupported(const Token& token)
    {
        Fail(token.at, "not supported by this effect compiler: " + Quoted(token.text));
    }

    static std::string Describe(const Token& token)
    {
        return token.kind == TokenKind::End ? std::string("end of file") : Quoted(token.text);
    }

    // A word of the grammar: any other word is a construct of the language that this compiler
    // does not offer.
    const Token& Word(std::string_view what)
    {
        if (Peek().kind != TokenKind::Identifier)
        {
            Fail(Peek().at, "expected " + std::string(what) + ", found " + Describe(Peek()));
        }
        return Next();
    }

    // Another identifier is refused as unsupported. For any other token Word is called only to
    // fail, since the token is already known not to be an identifier. The last Next is thus
    // reached on the keyword alone.
    void Keyword(std::string_view keyword)
    {
        if (!IsWord(Peek(), keyword))
        {
            if (Peek().kind == TokenKind::Identifier)
            {
                Unsupported(Peek());
            }
            Word(Quoted(keyword));
        }
        Next();
    }

    // Initial values, arrays, annotations and literal arguments open where the grammar wants
    // punctuation of its own.
    void Expect(char c, std::string_view context)
    {
        const Token& token = Peek();
        if (IsPunct(token, c))
        {
            Next();
            return;
        }
        if (token.kind == TokenKind::Number || token.kind == TokenKind::String ||
            IsPunct(token, '=') || IsPunct(token, '[') || IsPunct(token, '<'))
        {
            Unsupported(token);
        }
        Fail(token.at, "expected '" + std::string(1, c) + "' " + std::string(context) + ", found " +
                           Describe(token));
    }

    // A bracketed group from its opening token, to its end or the end of the file.
    void SkipGroup(char open, char close)
    {
        // The current token must be the opening one: the loop takes it first and depth becomes 1.
        // With any other token depth would stay 0 and the loop would end after that single token.
        int depth = 0;
        do
        {
            const Token& token = Next();
            // Only the given pair is counted. Brackets of other kinds in between are left for
            // CheckBrackets to match.
            depth += IsPunct(token, open) ? 1 : IsPunct(token, close) ? -1 : 0;
        } while (depth > 0 && !AtEnd());
    }

    // The end is excluded, so callers pass the offset of the closing brace plus one. Nothing is
    // overwritten until Run has finished both passes.
    void Blank(std::size_t begin, std::size_t end) { blanked.emplace_back(begin, end); }

    // Every global name is declared once; functions may be overloaded. The shader compiler does
    // not survive a global declared twice.
    void Declare(const Token& name, bool function)
    {
        // A function clashes only with a name that is no function, which is what allows overloads.
        // Any other name clashes with both sets, and insert tests and records it in one step:
        // second is false when the name was already there.
        const bool known =
            function ? names.count(name.text) != 0
                     : functionNames.count(name.text) != 0 || !names.insert(name.text).second;
        if (known)
        {
            Fail(name.at, "redefinition of " + Quoted(name.text));
        }
        if (function)
        {
            functionNames.insert(name.text);
        }
    }

    // The keyword is only peeked at; the method chosen here consumes it as its first token.
    void Item()
    {
        const Token& token = Peek();
        if (IsPunct(token, ';'))
        {
            Next();
        }
        else if (IsWord(token, "technique10"))
        {
            Technique();
        }
        else if (IsWord(token, "SamplerState"))
        {
            Sampler();
        }
        else if (IsWord(token, "struct"))
        {
            Struct();
        }
        else
        {
            Declaration();
        }
    }

    void Struct()
    {
        Next();
        if (Peek().kind == TokenKind::Identifier)
        {
            // Struct names share one set with variables and samplers, so a struct and a variable
            // of the same name are refused.
            Declare(Next(), false);
        }
        // SkipGroup has to see the brace itself, and Expect would consume it. Expect is therefore
        // called only when it is bound to fail, for its message.
        if (!IsPunct(Peek(), '{'))
        {
            Expect('{', "after 'struct'");
        }
        SkipGroup('{', '}');
        Expect(';', "after the struct");
    }

    // What is being declared shows only after the name. A '(' makes it a function, whose return
    // type may be any word; otherwise static makes it a skipped global; only what remains must
    // have a type that ReadVariableType knows.
    void Declaration()
    {
        bool owned = false;
        bool rowMajor = false;
        // Modifiers may come in any order and may repeat. Of row_major and column_major the last
        // one counts.
        for (;; Next())
        {
            const std::string_view word = Peek().text;
            if (word == "static")
            {
                owned = true;
            }
            else if (word == "row_major" || word == "column_major")
            {
                rowMajor = word == "row_major";
            }
            else if (Peek().kind != TokenKind::Identifier ||
                     (word != "uniform" && word != "extern" && word != "const"))
            {
                break;
            }
        }
        const Token& type = Word("a declaration");
        if (IsPunct(Peek(), '<') && type.text == "Texture2D")
        {
            Next();
            const Token& texel = Word("a texel type");
            EffectVariable texelType{};
            // float, float2 to float4 and vector pass; Texture2D<int4> is refused. This is a check
            // only, and the texel type is not kept in the variable.
            if (!ReadVariableType(texel.text, texelType) ||
                texelType.scalarType != EffectScalarType::Float ||
                (texelType.kind != EffectVariableKind::Scalar &&
                 texelType.kind != EffectVariableKind::Vector))
            {
                Unsupported(texel);
            }
            Expect('>', "after the texel type");
        }
        EffectVariable variable{};
        const bool effectType = ReadVariableType(type.text, variable);
        // Both this call and the next want an identifier. This one only gives the better message
        // when the type has been recognised.
        if (Peek().kind != TokenKind::Identifier && effectType)
        {
            Word("a variable name");
        }
        const Token& name = Word("a name");
        if (IsPunct(Peek(), '('))
        {
            Declare(name, true);
            Function(name);
        }
        else if (owned)
        {
            Declare(name, false);
            // Skips the initial value up to and including the ';'. The variable is not listed in
            // the result. AtEnd is needed because Next keeps returning End when no ';' follows.
            while (!IsPunct(Next(), ';') && !AtEnd())
            {
            }
        }
        else if (!effectType)
        {
            // Constructs with a keyword of their own end up here as well: "cbuffer Frame {" is
            // read as a type and a name, and then refused at the word cbuffer.
            Unsupported(type);
        }
        else
        {
            // column_major and no modifier at all give the same result, Transposed.
            variable.storage =
                rowMajor ? EffectMatrixStorage::AsGiven : EffectMatrixStorage::Transposed;
            variable.offset = -1;
            Variables(variable, name);
        }
    }

    // Every parameter has a name: glslang 12 does not survive an entry point's parameter of a
    // type and a semantic alone.
    void Parameters()
    {
        static const std::set<std::string_view> modifiers{
            "in",     "out",      "inout",           "uniform",       "const",
            "linear", "centroid", "nointerpolation", "noperspective", "sample"};
        int depth = 0;
        // Counts the identifiers of the current parameter that are not modifiers; a type and a
        // name make 2. "float4 p : POSITION" has 2 at the colon and passes, "float4 : POSITION"
        // has 1 and fails, and "()" has 0 and passes.
        int words = 0;
        do
        {
            const Token& token = Next();
            if (depth == 1 && token.kind == TokenKind::Identifier &&
                modifiers.count(token.text) == 0)
            {
                ++words;
            }
            if (depth == 1 && (IsPunct(token, ':') || IsPunct(token, ',') || IsPunct(token, ')')))
            {
                if (words == 1)
                {
                    Fail(token.at, "expected a parameter name, found " + Describe(token));
                }
                // After a colon the count restarts at 2, so that the semantic raises it to 3 and
                // is not taken for a lone type. A comma starts the next parameter at 0.
                words = IsPunct(token, ':') ? 2 : 0;
            }
            // Changed after the checks, so the closing parenthesis is still seen at depth 1 and
            // the last parameter is checked too.
            depth += IsPunct(token, '(') ? 1 : IsPunct(token, ')') ? -1 : 0;
        } while (depth > 0 && !AtEnd());
    }

    // Only a function with a body is listed; a prototype is passed over. Overloads add the same
    // name once for each body.
    void Function(const Token& name)
    {
        Parameters();
        if (IsPunct(Peek(), ':'))
        {
            Next();
            Word("a semantic");
        }
        if (IsPunct(Peek(), '{'))
        {
            out.functions.emplace_back(name.text);
            SkipGroup('{', '}');
        }
        else if (!IsPunct(Peek(), ';'))
        {
            Expect('{', "after the parameters of " + Quoted(name.text));
        }
        else
        {
            Next();
        }
    }

    // The variable is taken by value as a pattern: "float3 a, b;" pushes two entries that share
    // type and storage and differ in name and position.
    void Variables(EffectVariable variable, const Token& first)
    {
        for (const Token* name = &first;; name = &Word("a variable name"))
        {
            Declare(*name, false);
            Register();
            variable.name = std::string(name->text);
            out.variables.push_back({variable, name->at});
            if (IsPunct(Peek(), ','))
            {
                Next();
                continue;
            }
            Expect(';', "after " + Quoted(name->text));
            return;
        }
    }

    // Consumes nothing when there is no colon. A word other than register after the colon, such as
    // a semantic, is refused. What the parentheses hold is skipped unread and stays in the HLSL.
    void Register()
    {
        if (!IsPunct(Peek(), ':'))
        {
            return;
        }
        Next();
        Keyword("register");
        if (!IsPunct(Peek(), '('))
        {
            Expect('(', "after 'register'");
        }
        SkipGroup('(', ')');
    }

    void Sampler()
    {
        Next();
        const Token& name = Word("a SamplerState name");
        Declare(name, false);
        EffectSampler sampler;
        sampler.name = std::string(name.text);
        Register();
        if (IsPunct(Peek(), '{'))
        {
            // Only the braces and their contents are blanked, so the shader compiler still sees
            // "SamplerState name", its register and the final ';'.
            const std::size_t open = Next().offset;
            // This loop ends at the end of the file too, because SamplerField then fails on its
            // first Word.
            while (!IsPunct(Peek(), '}'))
            {
                SamplerField(sampler);
            }
            Blank(open, Next().offset + 1);
        }
        Expect(';', "after SamplerState " + Quoted(name.text));
        out.samplers.push_back(std::move(sampler));
    }

    // Filter, AddressU, AddressV or AddressW = value; names and values in any case.
    void SamplerField(EffectSampler& sampler)
    {
        const Token& field = Word("a sampler state");
        // Null means Filter from here on, once the next check has refused every other name.
        EffectAddressMode* address =
            EqualsIgnoringCase(field.text, "AddressU")   ? &sampler.addressU
            : EqualsIgnoringCase(field.text, "AddressV") ? &sampler.addressV
            : EqualsIgnoringCase(field.text, "AddressW") ? &sampler.addressW
                                                         : nullptr;
        if (address == nullptr && !EqualsIgnoringCase(field.text, "Filter"))
        {
            Unsupported(field);
        }
        Expect('=', "after " + Quoted(field.text));
        const Token& value = Word("a value for " + Quoted(field.text));
        const auto named = [&](const auto& entry)
        { return EqualsIgnoringCase(value.text, entry.name); };
        if (address != nullptr)
        {
            const auto mode = std::find_if(addressModes.begin(), addressModes.end(), named);
            if (mode == addressModes.end())
            {
                Unsupported(value);
            }
            *address = mode->mode;
        }
        else
        {
            const auto filter = std::find_if(filters.begin(), filters.end(), named);
            if (filter == filters.end())
            {
                Unsupported(value);
            }
            // All four settings are replaced together, so a later Filter leaves nothing of an
            // earlier one.
            sampler.minFilter = filter->min;
            sampler.magFilter = filter->mag;
            sampler.mipFilter = filter->mip;
            sampler.anisotropic = filter->anisotropic;
        }
        Expect(';', "after " + Quoted(value.text));
    }

    void Technique()
    {
        // The blanked span starts at the keyword technique10 and runs through the closing brace,
        // since no part of the block is HLSL.
        const std::size_t begin = Next().offset;
        const Token& name = Word("a technique name");
        // Technique names are compared among themselves only; Declare does not see them, so a
        // technique may share its name with a variable or a function.
        for (const ParsedTechnique& known : out.techniques)
        {
            if (known.name == name.text)
            {
                Fail(name.at, "redefinition of technique " + Quoted(name.text));
            }
        }
        Expect('{', "after technique " + Quoted(name.text));
        ParsedTechnique technique{std::string(name.text), name.at, {}};
        while (!IsPunct(Peek(), '}'))
        {
            Keyword("pass");
            Pass(technique);
        }
        Blank(begin, Next().offset + 1);
        // Added only after its closing brace, so a technique that fails halfway is not in the
        // result.
        out.techniques.push_back(std::move(technique));
    }

    void Pass(ParsedTechnique& technique)
    {
        ParsedPass pass{};
        // Technique has just consumed the word pass, so the token before pos is that keyword. It
        // gives a position even to a pass without a name.
        pass.at = tokens[pos - 1].at;
        if (Peek().kind == TokenKind::Identifier)
        {
            pass.name = std::string(Next().text);
        }
        Expect('{', "after pass");
        while (!IsPunct(Peek(), '}'))
        {
            PassState(pass);
        }
        Next();
        // An empty entry marks a shader that no state has set. Both shaders are required, in
        // either order.
        for (const ParsedShader* shader : {&pass.vertex, &pass.pixel})
        {
            if (shader->entry.empty())
            {
                Fail(pass.at, "pass " + Quoted(pass.name) + " sets no " +
                                  (shader == &pass.vertex ? "vertex" : "pixel") + " shader");
            }
        }
        technique.passes.push_back(std::move(pass));
    }

    void PassState(ParsedPass& pass)
    {
        const Token& call = Word("a pass state");
        // Null stands for SetGeometryShader once the next check has passed; that state accepts
        // nothing but NULL and leaves no trace in the pass.
        ParsedShader* shader = call.text == "SetVertexShader"  ? &pass.vertex
                               : call.text == "SetPixelShader" ? &pass.pixel
                                                               : nullptr;
        if (shader == nullptr && call.text != "SetGeometryShader")
        {
            Unsupported(call);
        }
        Expect('(', "after " + Quoted(call.text));
        if (shader == nullptr)
        {
            Keyword("NULL");
        }
        else
        {
            Shader(shader == &pass.vertex ? "vs_4_0" : "ps_4_0", *shader);
        }
        Expect(')', "to close " + Quoted(call.text));
        Expect(';', "after " + Quoted(call.text));
    }

    // CompileShader(profile, Entry())
    void Shader(std::string_view profile, ParsedShader& shader)
    {
        // The entry stays empty until a CompileShader has been read completely, so a filled one
        // means a second state for the same shader.
        if (!shader.entry.empty())
        {
            Fail(Peek().at, std::string("the ") + (profile[0] == 'v' ? "vertex" : "pixel") +
                                " shader of this pass is set twice");
        }
        Keyword("CompileShader");
        Expect('(', "after 'CompileShader'");
        // The profile must fit the state: ps_4_0 inside SetVertexShader is refused as unsupported.
        Keyword(profile);
        Expect(',', "after the shader profile");
        // The name is recorded with its position and not looked up among the functions here.
        const Token& entry = Word("an entry point");
        Expect('(', "after the entry point");
        Expect(')', "after the entry point's '('");
        Expect(')', "to close 'CompileShader'");
        shader = {std::string(profile), std::string(entry.text), entry.at};
    }

    // Two equal signs count as one step only when their offsets touch: "i++" is a step, "a + +b"
    // is not.
    bool IsStep(std::size_t i) const
    {
        return i + 1 < tokens.size() && (IsPunct(tokens[i], '+') || IsPunct(tokens[i], '-')) &&
               tokens[i + 1].text == tokens[i].text && tokens[i + 1].offset == tokens[i].offset + 1;
    }

    // glslang 12 does not survive every increment or decrement of what it cannot find, inside an
    // expression: they stand as a statement of their own ("i++;") or as a loop's step ("; i++)").
    void CheckStep(std::size_t i, std::size_t statement)
    {
        const auto is = [&](std::size_t at, auto test)
        { return at < tokens.size() && test(tokens[at]); };
        const auto word = [](const Token& t) { return t.kind == TokenKind::Identifier; };
        const auto ends = [](const Token& t) { return IsPunct(t, ';') || IsPunct(t, ')'); };
        // In "x = i++;" the tokens are x at 0, '=' at 1, i at 2 and the signs at 3 and 4. The word
        // at 2 is not the statement's start, 0, and the token before it is no ';', so the step is
        // refused. "i++;" alone passes.
        const bool postfix = i > 0 && word(tokens[i - 1]) && is(i + 2, ends) &&
                             (i - 1 == statement || (i > 1 && IsPunct(tokens[i - 2], ';')));
        // The word after the signs must be followed directly by ';' or ')', so "++i;" passes and
        // "++v.x;" does not.
        const bool prefix = is(i + 2, word) && is(i + 3, ends) &&
                            (i == statement || (i > 0 && IsPunct(tokens[i - 1], ';')));
        if (!postfix && !prefix)
        {
            Fail(tokens[i].at, "not supported by this effect compiler: '" +
                                   std::string(tokens[i].text) + std::string(tokens[i].text) +
                                   "' inside an expression");
        }
    }

    // The shader compiler is only given sources whose brackets pair up, and none of the types it
    // does not survive.
    void CheckBrackets()
    {
        // Brackets opened and not yet closed, the innermost last.
        std::vector<const Token*> open;
        // Index of the token after the latest ';', '{' or '}', which is where a statement can
        // begin.
        std::size_t statement = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i)
        {
            const Token& token = tokens[i];
            if (token.kind == TokenKind::Identifier &&
                std::find(oneComponentVectors.begin(), oneComponentVectors.end(), token.text) !=
                    oneComponentVectors.end())
            {
                Unsupported(token);
            }
            if (IsStep(i))
            {
                CheckStep(i, statement);
                // Passes over the second sign; otherwise it could be paired with a third one
                // behind it.
                ++i;
                continue;
            }
            if (IsPunct(token, ';') || IsPunct(token, '{') || IsPunct(token, '}'))
            {
                statement = i + 1;
            }
            if (token.kind != TokenKind::Punct)
            {
                continue;
            }
            const char c = token.text[0];
            if (c == '(' || c == '[' || c == '{')
            {
                open.push_back(&token);
                continue;
            }
            if (c != ')' && c != ']' && c != '}')
            {
                continue;
            }
            // With nothing open the expected character is '\0', which no closing bracket equals,
            // so the comparison below fails and gives the "unexpected" message.
            const char expected = open.empty()                  ? '\0'
                                  : open.back()->text[0] == '(' ? ')'
                                  : open.back()->text[0] == '[' ? ']'
                                                                : '}';
            if (c != expected)
            {
                Fail(token.at, open.empty()
                                   ? "unexpected " + Quoted(token.text)
                                   : Quoted(token.text) + " does not close the " +
                                         Quoted(open.back()->text) + " of line " +
                                         std::to_string(open.back()->at.line) + ", column " +
                                         std::to_string(open.back()->at.column));
            }
            open.pop_back();
        }
        if (!open.empty())
        {
            Fail(open.back()->at, Quoted(open.back()->text) + " is never closed");
        }
    }

    std::string_view source;
    ParsedEffect& out;
    std::vector<Token> tokens;
    std::size_t pos = 0;
    std::vector<std::pair<std::size_t, std::size_t>> blanked;
    // Views into the source, which must therefore outlive the parser. They hold names of
    // variables, samplers and structs; functions have a set of their own.
    std::set<std::string_view> names;
    std::set<std::string_view> functionNames;
};
} // namespace

// The result holds copies and does not depend on the source afterwards. Look at errors first:
// after a failure the lists hold only what was read before it.
ParsedEffect ParseEffect(std::string_view source)
{
    ParsedEffect effect;
    Parser(source, effect).Run();
    return effect;
}
} // namespace standin
