/*
 * Parses effect source by recursive descent over the tokens of LexEffect and fills a ParsedEffect
 * with the global variables, samplers, techniques and function names. It also keeps a copy of the
 * source for the shader compiler, in which sampler bodies and technique blocks are overwritten
 * with spaces. Each global item is handled by one method that moves the shared position past it. A
 * mistake is recorded with its place and the parser skips to a likely restart point, so one run
 * can report several errors. The blanking is done last, from spans noted during the parse.
 */
#include "d3dx10_effect_parser.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace standin
{
namespace
{
using Token = EffectToken;
using TokenKind = EffectTokenKind;

// Used for sampler state names and values, which match in any case; keywords and type names are
// compared exactly. The casts matter because toupper is undefined for a negative char.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
        {
            return false;
        }
    }
    return true;
}

std::string Quoted(std::string_view text)
{
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted += '\'';
    return quoted;
}

// A Filter value and the mode it gives each of the three stages: MIN_POINT_MAG_LINEAR_MIP_POINT is
// point, linear, point.
struct NamedFilter
{
    const char* name;
    EffectFilterMode min;
    EffectFilterMode mag;
    EffectFilterMode mip;
};

constexpr EffectFilterMode P = EffectFilterMode::Point;
constexpr EffectFilterMode L = EffectFilterMode::Linear;
// The array size must equal the number of rows. With a larger one the spare entries would have a
// null name, which Filter would turn into a string_view.
constexpr std::array<NamedFilter, 8> filters{{
    {"MIN_MAG_MIP_POINT", P, P, P},
    {"MIN_MAG_POINT_MIP_LINEAR", P, P, L},
    {"MIN_POINT_MAG_LINEAR_MIP_POINT", P, L, P},
    {"MIN_POINT_MAG_MIP_LINEAR", P, L, L},
    {"MIN_LINEAR_MAG_MIP_POINT", L, P, P},
    {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", L, P, L},
    {"MIN_MAG_LINEAR_MIP_POINT", L, L, P},
    {"MIN_MAG_MIP_LINEAR", L, L, L},
}};

// An address mode value, shared by AddressU, AddressV and AddressW.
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

// Effect objects and resource types that an effect may declare but this compiler does not offer.
constexpr std::array<const char*, 31> unsupportedObjects{{
    "BlendState",        "DepthStencilState",  "RasterizerState",  "SamplerComparisonState",
    "VertexShader",      "PixelShader",        "GeometryShader",   "ComputeShader",
    "HullShader",        "DomainShader",       "Texture1D",        "Texture1DArray",
    "Texture2DArray",    "Texture2DMS",        "Texture2DMSArray", "Texture3D",
    "TextureCube",       "TextureCubeArray",   "Buffer",           "StructuredBuffer",
    "ByteAddressBuffer", "RWTexture1D",        "RWTexture2D",      "RWTexture3D",
    "RWBuffer",          "RWStructuredBuffer", "texture",          "sampler",
    "sampler1D",         "sampler2D",          "samplerCUBE",
}};

// The shape of a numeric type name, in the terms of EffectVariable: float3 is a float vector of 1
// row and 3 columns.
struct NumericType
{
    EffectVariableKind kind;
    EffectScalarType scalarType;
    int rows;
    int columns;
};

// float, float3, uint2, matrix, float4x4 ...; false for any other name.
bool ReadNumericType(std::string_view name, NumericType& type)
{
    if (name == "matrix")
    {
        type = {EffectVariableKind::Matrix, EffectScalarType::Float, 4, 4};
        return true;
    }
    if (name == "vector")
    {
        type = {EffectVariableKind::Vector, EffectScalarType::Float, 1, 4};
        return true;
    }
    struct Base
    {
        const char* name;
        EffectScalarType type;
    };
    // Tries each base name as a prefix and judges what is left: "uint2" fails on float and int,
    // matches uint and leaves "2", a vector of two. "int4x4" matches int, but a matrix must be
    // float, so the loop runs out and the answer is false.
    for (const Base base :
         {Base{"float", EffectScalarType::Float}, Base{"int", EffectScalarType::Int},
          Base{"uint", EffectScalarType::Uint}, Base{"dword", EffectScalarType::Uint},
          Base{"bool", EffectScalarType::Bool}})
    {
        const std::string_view prefix = base.name;
        if (name.substr(0, prefix.size()) != prefix)
        {
            continue;
        }
        const std::string_view rest = name.substr(prefix.size());
        if (rest.empty())
        {
            type = {EffectVariableKind::Scalar, base.type, 1, 1};
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
        {
            type = {EffectVariableKind::Vector, base.type, 1, rest[0] - '0'};
            return true;
        }
        if (rest == "4x4" && base.type == EffectScalarType::Float)
        {
            type = {EffectVariableKind::Matrix, base.type, 4, 4};
            return true;
        }
    }
    return false;
}

// Tells whether a name ends in digit, x, digit with the first x between them, as float3x3 or
// int4x4 do. Variables asks this after ReadNumericType has refused the name, and just to choose
// the clearer message, so the part before the digits is not checked.
bool IsMatrixName(std::string_view name)
{
    const std::size_t x = name.find('x');
    return x != std::string_view::npos && x > 0 && x + 2 == name.size() &&
           std::isdigit(static_cast<unsigned char>(name[x - 1])) &&
           std::isdigit(static_cast<unsigned char>(name[x + 1]));
}

// Holds the token list, the position in it and the spans to blank. The list is filled once in Run
// and not changed afterwards, so token references taken from Peek and Next stay valid while the
// position moves on. The source and the result must outlive the parser.
class Parser
{
  public:
    Parser(std::string_view source, ParsedEffect& out) : source(source), out(out) {}

    void Run()
    {
        tokens = LexEffect(source, out.errors);
        out.hlsl.assign(source.begin(), source.end());
        // Ends because TopLevelItem takes at least one token on each path. A new kind of item must
        // do the same, its error paths included.
        while (!AtEnd())
        {
            TopLevelItem();
        }
        // Skipped after other errors, where an unbalanced bracket would often be a second report
        // of the same mistake.
        if (out.errors.empty())
        {
            CheckBrackets();
        }
        for (const auto& span : blanked)
        {
            for (std::size_t i = span.first; i < span.second; ++i)
            {
                // Line breaks are kept and other bytes become spaces, so the copy has the length
                // of the source and what remains keeps its line and column. Places named by the
                // shader compiler then fit the original text.
                if (out.hlsl[i] != '\n' && out.hlsl[i] != '\r')
                {
                    out.hlsl[i] = ' ';
                }
            }
        }
    }

  private:
    // Looking past the end gives the last token again. The skipping loops stop at an End token, so
    // the list must not be empty and must finish with one.
    const Token& Peek(std::size_t ahead = 0) const
    {
        return tokens[pos + ahead < tokens.size() ? pos + ahead : tokens.size() - 1];
    }

    bool AtEnd() const { return Peek().kind == TokenKind::End; }

    // Stays on the End token once it is reached, so an extra call at the end of the file does no
    // harm.
    const Token& Next()
    {
        const Token& token = Peek();
        if (!AtEnd())
        {
            ++pos;
        }
        return token;
    }

    // The length is compared too, so a longer punctuation token is not taken for its first
    // character.
    static bool IsPunct(const Token& token, char c)
    {
        return token.kind == TokenKind::Punct && token.text.size() == 1 && token.text[0] == c;
    }

    static bool IsWord(const Token& token, std::string_view word)
    {
        return token.kind == TokenKind::Identifier && token.text == word;
    }

    void Error(const Token& at, std::string text)
    {
        out.errors.push_back({at.at, std::move(text)});
    }

    static std::string Describe(const Token& token)
    {
        return token.kind == TokenKind::End ? std::string("end of file") : Quoted(token.text);
    }

    // Takes the token when it matches. Otherwise it reports the mismatch and leaves the token in
    // place, so the caller's recovery starts at the offending token and can still see a '}' there.
    bool Expect(char c, std::string_view context)
    {
        if (IsPunct(Peek(), c))
        {
            Next();
            return true;
        }
        Error(Peek(), "expected '" + std::string(1, c) + "' " + std::string(context) + ", found " +
                          Describe(Peek()));
        return false;
    }

    // Skips a bracketed group from its opening token; stops at the end of the file if unbalanced.
    void SkipGroup(char open, char close)
    {
        // Counts just the given pair. Other kinds of bracket inside the group are passed over
        // here, and CheckBrackets looks at how they nest.
        int depth = 0;
        while (!AtEnd())
        {
            const Token& token = Next();
            if (IsPunct(token, open))
            {
                ++depth;
            }
            else if (IsPunct(token, close) && --depth == 0)
            {
                return;
            }
        }
    }

    // Recovery after an error at global scope: up to the next ';' outside braces, or to the end
    // of a braced block (and its ';').
    void SkipItem()
    {
        int depth = 0;
        while (!AtEnd())
        {
            const Token& token = Next();
            if (IsPunct(token, '{'))
            {
                // Semicolons within braces do not end the item, so a refused cbuffer is skipped as
                // a whole and its members are not read as globals.
                ++depth;
            }
            else if (IsPunct(token, '}') && depth > 0 && --depth == 0)
            {
                if (IsPunct(Peek(), ';'))
                {
                    Next();
                }
                return;
            }
            else if (IsPunct(token, ';') && depth == 0)
            {
                return;
            }
        }
    }

    // Recovery inside a block: up to the next ';' of this level, or to the block's '}' (kept).
    void SkipStatement()
    {
        int depth = 0;
        while (!AtEnd())
        {
            // Looks before it takes, because the '}' that closes the enclosing block belongs to
            // the caller's loop.
            const Token& token = Peek();
            if (IsPunct(token, '}') && depth == 0)
            {
                return;
            }
            Next();
            if (IsPunct(token, '{') || IsPunct(token, '('))
            {
                // An error can lie inside parentheses that were opened before the skip began, so
                // closers at depth 0 are ignored. After a wrong profile in
                // SetVertexShader(CompileShader(vs_5_0, VS())); the parentheses of VS bring the
                // depth to 1 and back to 0, the next two are ignored, and the ';' ends the skip.
                ++depth;
            }
            else if ((IsPunct(token, '}') || IsPunct(token, ')')) && depth > 0)
            {
                --depth;
            }
            else if (IsPunct(token, ';') && depth == 0)
            {
                return;
            }
        }
    }

    // Recovery inside a braced block: past its '}' and the ';' after it.
    void SkipRestOfBlock()
    {
        int depth = 0;
        while (!AtEnd())
        {
            const Token& token = Next();
            if (IsPunct(token, '{'))
            {
                ++depth;
            }
            else if (IsPunct(token, '}') && depth-- == 0)
            {
                if (IsPunct(Peek(), ';'))
                {
                    Next();
                }
                return;
            }
        }
    }

    // The shader compiler is only given sources whose brackets pair up: it does not survive every
    // unclosed '[' in a parameter list.
    void CheckBrackets()
    {
        // Open brackets wait here as a stack, innermost last, so that an error can name the place
        // of the bracket that was left open.
        std::vector<const Token*> open;
        for (const Token& token : tokens)
        {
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
            // With nothing open the expected closer is '\0', which no closing bracket equals, so a
            // stray one is always reported. Declaration can pass over a stray '}' in front of a
            // function, and this is where it comes to light.
            const char expected = open.empty()                  ? '\0'
                                  : open.back()->text[0] == '(' ? ')'
                                  : open.back()->text[0] == '[' ? ']'
                                                                : '}';
            if (c != expected)
            {
                Error(token, open.empty() ? "unexpected " + Quoted(token.text)
                                          : Quoted(token.text) + " does not close the " +
                                                Quoted(open.back()->text) + " of line " +
                                                std::to_string(open.back()->at.line) + ", column " +
                                                std::to_string(open.back()->at.column));
                // Stops at the first mismatch, since the brackets after it would be matched
                // against the wrong partners.
                return;
            }
            open.pop_back();
        }
        if (!open.empty())
        {
            Error(*open.back(), Quoted(open.back()->text) + " is never closed");
        }
    }

    // Notes a half-open range of byte offsets, from begin up to but not including end, for Run to
    // overwrite once parsing is done.
    void Blank(std::size_t begin, std::size_t end) { blanked.emplace_back(begin, end); }

    // Picks the method for the next item by its first token. What is not a known keyword, a stray
    // ';' or an attribute in square brackets goes to Declaration, which tells functions from
    // variables.
    void TopLevelItem()
    {
        const Token& token = Peek();
        if (IsPunct(token, ';'))
        {
            Next();
            return;
        }
        if (IsPunct(token, '['))
        {
            SkipGroup('[', ']');
            return;
        }
        if (token.kind == TokenKind::Identifier)
        {
            if (token.text == "technique10")
            {
                Technique();
                return;
            }
            if (token.text == "technique" || token.text == "technique11" || token.text == "fxgroup")
            {
                Error(token, Quoted(token.text) + " blocks are not supported; use technique10");
                SkipItem();
                return;
            }
            if (token.text == "SamplerState")
            {
                Sampler();
                return;
            }
            if (token.text == "cbuffer" || token.text == "tbuffer")
            {
                Error(token,
                      Quoted(token.text) +
                          " blocks are not supported; declare the variables at global scope");
                SkipItem();
                return;
            }
            if (token.text == "struct")
            {
                Struct();
                return;
            }
            // The typedef stays in the text for the shader compiler. Its new name is not recorded
            // here, so Variables does not know it as a type.
            if (token.text == "typedef")
            {
                SkipItem();
                return;
            }
            // These types get a message of their own, ahead of the general one for unknown types
            // in Variables.
            for (const char* name : unsupportedObjects)
            {
                if (token.text == name)
                {
                    Error(token, Quoted(token.text) + " is not supported in effects");
                    SkipItem();
                    return;
                }
            }
        }
        Declaration();
    }

    // Accepts a struct definition, named or not, that ends right after its '}'. Its members are
    // skipped and its text stays for the shader compiler. A name after the '}' would declare a
    // variable and is refused.
    void Struct()
    {
        const Token& keyword = Next();
        if (Peek().kind == TokenKind::Identifier)
        {
            Next();
        }
        if (!IsPunct(Peek(), '{'))
        {
            Error(Peek(),
                  "expected '{' after " + Quoted(keyword.text) + ", found " + Describe(Peek()));
            SkipItem();
            return;
        }
        SkipGroup('{', '}');
        if (!IsPunct(Peek(), ';'))
        {
            Error(Peek(), "variables of struct type are not supported in effects");
            SkipItem();
            return;
        }
        Next();
    }

    // A function (definition or prototype) or a declaration of global variables.
    void Declaration()
    {
        // Scans ahead without taking tokens until something decides the matter. In "float4
        // PS(VsOut i)" the '(' comes first, at 2, so it is a function and the token at 1 is its
        // name. In "float4 c : register(c0)" the ':' comes first, so it is a variable and its
        // parenthesis is never reached.
        for (std::size_t ahead = 0;; ++ahead)
        {
            const Token& token = Peek(ahead);
            if (token.kind == TokenKind::End || IsPunct(token, ';') || IsPunct(token, '{') ||
                IsPunct(token, '=') || IsPunct(token, ':') || IsPunct(token, '[') ||
                IsPunct(token, ','))
            {
                break;
            }
            if (IsPunct(token, '('))
            {
                const Token name = ahead > 0 ? Peek(ahead - 1) : token;
                // Moves to the '(' itself, where Function expects to start.
                pos += ahead;
                Function(name);
                return;
            }
        }
        Variables();
    }

    // Records the names of functions that have a body; a prototype is passed over. The body is
    // skipped unread, and overloads put the same name in the list more than once.
    void Function(const Token& name)
    {
        SkipGroup('(', ')');
        // Passes over what may stand between the parameters and the body, such as ": SV_Target".
        while (!AtEnd() && !IsPunct(Peek(), '{') && !IsPunct(Peek(), ';'))
        {
            Next();
        }
        if (IsPunct(Peek(), ';'))
        {
            Next();
            return;
        }
        if (name.kind == TokenKind::Identifier)
        {
            out.functions.emplace_back(name.text);
        }
        SkipGroup('{', '}');
    }

    // Parses qualifiers, one type and a comma-separated list of names. Names accepted before an
    // error stay in the result, so in "float a, b[2];" a is kept although b is refused; callers
    // must go by the error list.
    void Variables()
    {
        bool rowMajor = false;
        while (Peek().kind == TokenKind::Identifier)
        {
            const std::string_view word = Peek().text;
            if (word == "static" || word == "groupshared")
            {
                // Not effect variables: the shaders own them.
                SkipItem();
                return;
            }
            if (word == "shared")
            {
                Error(Peek(), "shared variables (effect pools) are not supported");
                SkipItem();
                return;
            }
            if (word == "row_major" || word == "column_major")
            {
                // Qualifiers may come in any order, and the last of row_major and column_major
                // wins.
                rowMajor = word == "row_major";
            }
            else if (word != "uniform" && word != "extern" && word != "const" &&
                     word != "volatile" && word != "precise")
            {
                break;
            }
            Next();
        }
        const Token& typeToken = Peek();
        if (typeToken.kind != TokenKind::Identifier)
        {
            Error(typeToken, "expected a declaration, found " + Describe(typeToken));
            SkipItem();
            return;
        }
        Next();
        EffectVariable base{};
        NumericType numeric{};
        if (typeToken.text == "Texture2D")
        {
            // A plain Texture2D has four float components; Texture2D<float2> has two, and
            // Texture2D<float> has one.
            base.kind = EffectVariableKind::Texture2D;
            base.scalarType = EffectScalarType::Float;
            base.rows = 1;
            base.columns = 4;
            if (IsPunct(Peek(), '<'))
            {
                Next();
                const Token& element = Next();
                if (!ReadNumericType(element.text, numeric) ||
                    numeric.kind == EffectVariableKind::Matrix ||
                    numeric.scalarType != EffectScalarType::Float)
                {
                    Error(element,
                          "only float texels are supported in Texture2D, not " + Describe(element));
                    SkipItem();
                    return;
                }
                base.columns = numeric.columns;
                if (!Expect('>', "after the texel type"))
                {
                    SkipItem();
                    return;
                }
            }
        }
        else if (ReadNumericType(typeToken.text, numeric))
        {
            base.kind = numeric.kind;
            base.scalarType = numeric.scalarType;
            base.rows = numeric.rows;
            base.columns = numeric.columns;
            // Just 'matrix' and float4x4 give a matrix here, so the '<' is reported as the
            // template form and not as a missing variable name.
            if (numeric.kind == EffectVariableKind::Matrix && IsPunct(Peek(), '<'))
            {
                Error(Peek(), "the template form of 'matrix' is not supported; use float4x4");
                SkipItem();
                return;
            }
        }
        else if (IsMatrixName(typeToken.text))
        {
            Error(typeToken, "only float4x4 matrices are supported as effect variables, not " +
                                 Quoted(typeToken.text));
            SkipItem();
            return;
        }
        else
        {
            Error(typeToken,
                  "type " + Quoted(typeToken.text) + " is not supported for effect variables");
            SkipItem();
            return;
        }
        base.storage = rowMajor ? EffectMatrixStorage::AsGiven : EffectMatrixStorage::Transposed;
        // The parser knows nothing of the uniform block's layout, so a variable leaves here marked
        // as one that no shader reads.
        base.offset = -1;
        base.size = 0;
        for (;;)
        {
            const Token& name = Peek();
            if (name.kind != TokenKind::Identifier)
            {
                Error(name, "expected a variable name, found " + Describe(name));
                SkipItem();
                return;
            }
            Next();
            if (!VariableTail(name))
            {
                SkipItem();
                return;
            }
            for (const ParsedVariable& known : out.variables)
            {
                if (known.variable.name == name.text)
                {
                    // The duplicate is still added and parsing goes on; the recorded error is what
                    // marks the effect as bad.
                    Error(name, "redefinition of " + Quoted(name.text));
                }
            }
            EffectVariable variable = base;
            variable.name = std::string(name.text);
            out.variables.push_back({variable, name.at});
            if (IsPunct(Peek(), ';'))
            {
                Next();
                return;
            }
            // VariableTail returned true, so the token is ',' or ';', and the ';' was handled
            // above. This takes the comma before the next name.
            Next();
        }
    }

    // What may follow a variable's name: a semantic or a register, then ',' or ';' (not consumed).
    bool VariableTail(const Token& name)
    {
        if (IsPunct(Peek(), ':'))
        {
            Next();
            const Token& what = Next();
            if (IsWord(what, "packoffset"))
            {
                Error(what, "packoffset is not supported");
                return false;
            }
            if (what.kind != TokenKind::Identifier)
            {
                Error(what, "expected a semantic or register after ':', found " + Describe(what));
                return false;
            }
            // A plain semantic was already taken as one word, while a register carries a group in
            // parentheses. Neither is stored.
            if (IsWord(what, "register"))
            {
                if (!IsPunct(Peek(), '('))
                {
                    Error(Peek(), "expected '(' after 'register', found " + Describe(Peek()));
                    return false;
                }
                SkipGroup('(', ')');
            }
        }
        // Arrays, annotations and initial values get a message each, so that valid HLSL outside
        // the supported set is not reported as a missing ';'.
        const Token& next = Peek();
        if (IsPunct(next, '['))
        {
            Error(next, "arrays are not supported as effect variables");
            return false;
        }
        if (IsPunct(next, '<'))
        {
            Error(next, "annotations are not supported");
            return false;
        }
        if (IsPunct(next, '='))
        {
            Error(next, "initial values of effect variables are not supported: " +
                            Quoted(name.text) + " must be set by the application");
            return false;
        }
        if (IsPunct(next, ',') || IsPunct(next, ';'))
        {
            return true;
        }
        Error(next, "expected ';' after " + Quoted(name.text) + ", found " + Describe(next));
        return false;
    }

    // Parses a SamplerState with an optional register and an optional body, and adds it when the
    // whole declaration is correct. Without a body it keeps the defaults of EffectSampler, which
    // are linear filtering and clamped addressing.
    void Sampler()
    {
        Next();
        const Token& name = Peek();
        if (name.kind != TokenKind::Identifier)
        {
            Error(name, "expected a SamplerState name, found " + Describe(name));
            SkipItem();
            return;
        }
        Next();
        for (const EffectSampler& known : out.samplers)
        {
            if (known.name == name.text)
            {
                Error(name, "redefinition of " + Quoted(name.text));
            }
        }
        EffectSampler sampler;
        sampler.name = std::string(name.text);
        if (IsPunct(Peek(), '['))
        {
            Error(Peek(), "arrays of SamplerState are not supported");
            SkipItem();
            return;
        }
        if (IsPunct(Peek(), ':'))
        {
            Next();
            if (!IsWord(Peek(), "register") || !IsPunct(Peek(1), '('))
            {
                Error(Peek(), "expected 'register(...)' after ':', found " + Describe(Peek()));
                SkipItem();
                return;
            }
            Next();
            SkipGroup('(', ')');
        }
        if (IsPunct(Peek(), '{'))
        {
            const Token& open = Next();
            if (!SamplerStates(sampler))
            {
                // The error lies inside the braces, so recovery must look for their end. SkipItem
                // would stop at the first ';' among the states and leave the rest to be read as
                // globals.
                SkipRestOfBlock();
                return;
            }
            const Token& close = Next();
            // Blanks the body with both braces and keeps the declaration. In "SamplerState s {
            // Filter = ANISOTROPIC; };" at the start of a file the braces are at 15 and 39, so
            // bytes 15 to 39 are cleared and "SamplerState s", spaces and ";" remain.
            Blank(open.offset, close.offset + 1);
        }
        if (!Expect(';', "after SamplerState " + Quoted(name.text)))
        {
            SkipItem();
            return;
        }
        out.samplers.push_back(sampler);
    }

    // The "Name = VALUE;" lines of a SamplerState body, up to its '}' (not consumed).
    bool SamplerStates(EffectSampler& sampler)
    {
        std::vector<std::string_view> seen;
        while (!IsPunct(Peek(), '}'))
        {
            const Token& state = Peek();
            // This also ends the loop at the end of the file, because the End token is not an
            // identifier.
            if (state.kind != TokenKind::Identifier)
            {
                Error(state, "expected a sampler state in " + Quoted(sampler.name) + ", found " +
                                 Describe(state));
                return false;
            }
            Next();
            // Compared without regard to case, so "AddressU" and "addressu" count as the same
            // state.
            for (const std::string_view known : seen)
            {
                if (EqualsIgnoringCase(known, state.text))
                {
                    Error(state, Quoted(state.text) + " is set twice");
                    return false;
                }
            }
            seen.push_back(state.text);
            // Stays null for Filter, which sets several fields of the sampler; an address state
            // points at the one field it sets. Names other than these four are refused.
            EffectAddressMode* address = nullptr;
            if (EqualsIgnoringCase(state.text, "AddressU"))
            {
                address = &sampler.addressU;
            }
            else if (EqualsIgnoringCase(state.text, "AddressV"))
            {
                address = &sampler.addressV;
            }
            else if (EqualsIgnoringCase(state.text, "AddressW"))
            {
                address = &sampler.addressW;
            }
            else if (!EqualsIgnoringCase(state.text, "Filter"))
            {
                Error(state, "sampler state " + Quoted(state.text) + " is not supported");
                return false;
            }
            if (!Expect('=', "after " + Quoted(state.text)))
            {
                return false;
            }
            const Token& value = Peek();
            if (value.kind != TokenKind::Identifier)
            {
                Error(value,
                      "expected a value for " + Quoted(state.text) + ", found " + Describe(value));
                return false;
            }
            // The value is taken before it is checked. Address and Filter do not move the position
            // themselves and use the token just to report errors.
            Next();
            const bool known =
                address != nullptr ? Address(value, *address) : Filter(value, sampler);
            if (!known || !Expect(';', "after " + Quoted(value.text)))
            {
                return false;
            }
        }
        return true;
    }

    // Looks the name up and sets the three modes together. ANISOTROPIC is not in the table because
    // it also sets the flag: it gives linear modes with anisotropic on, while the table's filters
    // turn it off.
    bool Filter(const Token& value, EffectSampler& sampler)
    {
        if (EqualsIgnoringCase(value.text, "ANISOTROPIC"))
        {
            sampler.minFilter = sampler.magFilter = sampler.mipFilter = EffectFilterMode::Linear;
            sampler.anisotropic = true;
            return true;
        }
        for (const NamedFilter& filter : filters)
        {
            if (EqualsIgnoringCase(value.text, filter.name))
            {
                sampler.minFilter = filter.min;
                sampler.magFilter = filter.mag;
                sampler.mipFilter = filter.mip;
                sampler.anisotropic = false;
                return true;
            }
        }
        // The 11 characters are the length of "COMPARISON_", so COMPARISON_ANISOTROPIC is called
        // unsupported and not unknown.
        if (value.text.size() >= 11 && EqualsIgnoringCase(value.text.substr(0, 11), "COMPARISON_"))
        {
            Error(value, "comparison filters are not supported");
            return false;
        }
        Error(value, "unknown filter " + Quoted(value.text));
        return false;
    }

    // Sets mode when the value is in the table and leaves it alone otherwise. MIRROR_ONCE is a
    // real Direct3D mode without a counterpart in EffectAddressMode, hence its own message.
    bool Address(const Token& value, EffectAddressMode& mode)
    {
        for (const NamedAddress& address : addressModes)
        {
            if (EqualsIgnoringCase(value.text, address.name))
            {
                mode = address.mode;
                return true;
            }
        }
        if (EqualsIgnoringCase(value.text, "MIRROR_ONCE"))
        {
            Error(value, "address mode MIRROR_ONCE is not supported");
            return false;
        }
        Error(value, "unknown address mode " + Quoted(value.text));
        return false;
    }

    // Parses a technique10 block and adds the technique once its '}' is found. Passes with errors
    // are left out of it, but the technique itself is still added.
    void Technique()
    {
        const Token& keyword = Next();
        const Token& name = Peek();
        if (name.kind != TokenKind::Identifier)
        {
            Error(name, "expected a technique name, found " + Describe(name));
            SkipItem();
            return;
        }
        Next();
        for (const ParsedTechnique& known : out.techniques)
        {
            if (known.name == name.text)
            {
                Error(name, "redefinition of technique " + Quoted(name.text));
            }
        }
        if (IsPunct(Peek(), '<'))
        {
            Error(Peek(), "annotations are not supported");
            SkipItem();
            return;
        }
        if (!Expect('{', "after technique " + Quoted(name.text)))
        {
            SkipItem();
            return;
        }
        ParsedTechnique technique{std::string(name.text), name.at, {}};
        while (!IsPunct(Peek(), '}'))
        {
            // Also reports a file that ends inside a pass, since Pass returns there without a
            // message. Without this test the loop would not end.
            if (AtEnd())
            {
                Error(Peek(), "unexpected end of file in technique " + Quoted(name.text));
                return;
            }
            if (!IsWord(Peek(), "pass"))
            {
                Error(Peek(), "expected 'pass' in technique " + Quoted(name.text) + ", found " +
                                  Describe(Peek()));
                SkipStatement();
                continue;
            }
            Pass(technique);
        }
        const Token& close = Next();
        // The shader compiler does not need the technique, so it is blanked from the keyword to
        // the '}'. A ';' after it stays in the text, and TopLevelItem passes over it as an empty
        // item.
        Blank(keyword.offset, close.offset + 1);
        out.techniques.push_back(std::move(technique));
    }

    // Parses one pass, whose name is optional, and adds it when its states are all correct and
    // both shaders are set. Otherwise it is left out and an error says why.
    void Pass(ParsedTechnique& technique)
    {
        const Token& keyword = Next();
        ParsedPass pass{};
        pass.at = keyword.at;
        if (Peek().kind == TokenKind::Identifier)
        {
            pass.name = std::string(Next().text);
        }
        if (IsPunct(Peek(), '<'))
        {
            Error(Peek(), "annotations are not supported");
        }
        if (!Expect('{', "after pass"))
        {
            SkipStatement();
            return;
        }
        // Goes false when a state fails. The rest of the pass is still read for more errors, but
        // the checks for missing shaders are skipped, as they could blame the pass for a shader
        // whose line was already reported.
        bool complete = true;
        while (!IsPunct(Peek(), '}'))
        {
            if (AtEnd())
            {
                return;
            }
            if (!PassState(pass))
            {
                complete = false;
                SkipStatement();
            }
        }
        Next();
        if (!complete)
        {
            return;
        }
        // An empty entry means that the shader was not set. Shader fills it from an identifier, so
        // a shader that was set cannot look empty.
        if (pass.vertex.entry.empty())
        {
            out.errors.push_back({pass.at, "pass " + Quoted(pass.name) + " sets no vertex shader"});
            return;
        }
        if (pass.pixel.entry.empty())
        {
            out.errors.push_back({pass.at, "pass " + Quoted(pass.name) + " sets no pixel shader"});
            return;
        }
        technique.passes.push_back(std::move(pass));
    }

    // One of SetVertexShader(CompileShader(vs_4_0, Entry())); SetPixelShader(...);
    // SetGeometryShader(NULL);
    bool PassState(ParsedPass& pass)
    {
        const Token& call = Peek();
        if (call.kind != TokenKind::Identifier)
        {
            Error(call, "expected a pass state, found " + Describe(call));
            return false;
        }
        // Stays null for SetGeometryShader, which has nothing to store. The branches below use
        // this: NULL is accepted just when target is null, and CompileShader just when it is not.
        ParsedShader* target = nullptr;
        std::string_view stage;
        if (call.text == "SetVertexShader")
        {
            target = &pass.vertex;
            stage = "vs";
        }
        else if (call.text == "SetPixelShader")
        {
            target = &pass.pixel;
            stage = "ps";
        }
        else if (call.text != "SetGeometryShader")
        {
            // Names that begin with "Set", such as SetBlendState, are taken for states this
            // compiler does not offer; others are called no pass state at all.
            Error(call, Quoted(call.text) + (call.text.substr(0, 3) == "Set"
                                                 ? " is not supported in passes"
                                                 : " is not a pass state"));
            return false;
        }
        Next();
        if (!Expect('(', "after " + Quoted(call.text)))
        {
            return false;
        }
        if (IsWord(Peek(), "NULL"))
        {
            if (target != nullptr)
            {
                Error(Peek(), std::string("passes without a ") +
                                  (target == &pass.vertex ? "vertex" : "pixel") +
                                  " shader are not supported");
                return false;
            }
            Next();
        }
        else if (target == nullptr)
        {
            Error(Peek(), "geometry shaders are not supported; use SetGeometryShader(NULL)");
            return false;
        }
        else if (!Shader(stage, *target))
        {
            return false;
        }
        return Expect(')', "to close " + Quoted(call.text)) &&
               Expect(';', "after " + Quoted(call.text));
    }

    // CompileShader(profile, Entry())
    bool Shader(std::string_view stage, ParsedShader& shader)
    {
        // Refuses a second SetVertexShader or SetPixelShader in one pass, going by the entry that
        // the first one stored.
        if (!shader.entry.empty())
        {
            Error(Peek(), std::string("the ") + (stage == "vs" ? "vertex" : "pixel") +
                              " shader of this pass is set twice");
            return false;
        }
        if (!IsWord(Peek(), "CompileShader"))
        {
            Error(Peek(), "expected CompileShader(...) or NULL, found " + Describe(Peek()));
            return false;
        }
        Next();
        if (!Expect('(', "after 'CompileShader'"))
        {
            return false;
        }
        const Token& profile = Peek();
        if (profile.kind != TokenKind::Identifier)
        {
            Error(profile, "expected a shader profile, found " + Describe(profile));
            return false;
        }
        // The profile must fit the stage as well as the version: ps_4_0 inside SetVertexShader is
        // refused with the advice to use vs_4_0.
        if (profile.text != std::string(stage) + "_4_0")
        {
            Error(profile, "shader profile " + Quoted(profile.text) +
                               " is not supported here; use " + std::string(stage) + "_4_0");
            return false;
        }
        Next();
        if (!Expect(',', "after the shader profile"))
        {
            return false;
        }
        const Token& entry = Peek();
        if (entry.kind != TokenKind::Identifier)
        {
            Error(entry, "expected an entry point, found " + Describe(entry));
            return false;
        }
        Next();
        if (!Expect('(', "after the entry point"))
        {
            return false;
        }
        // Arguments here would be values for uniform parameters of the entry point, and
        // ParsedShader is given no place for them.
        if (!IsPunct(Peek(), ')'))
        {
            Error(Peek(), "entry points with uniform arguments are not supported");
            return false;
        }
        Next();
        if (!Expect(')', "to close 'CompileShader'"))
        {
            return false;
        }
        // Stored last, so a call that fails earlier leaves the entry empty. The name is not looked
        // up among the functions here, as the function may be defined further down; its place is
        // kept with it.
        shader = {std::string(profile.text), std::string(entry.text), entry.at};
        return true;
    }

    std::string_view source;
    ParsedEffect& out;
    std::vector<Token> tokens;
    std::size_t pos = 0;
    std::vector<std::pair<std::size_t, std::size_t>> blanked;
};
} // namespace

// Always returns a result, even for a faulty source. What was parsed is complete just when its
// error list is empty, so callers must look at that first.
ParsedEffect ParseEffect(std::string_view source)
{
    ParsedEffect effect;
    Parser(source, effect).Run();
    return effect;
}
} // namespace standin
