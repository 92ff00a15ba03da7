// Tokens of an fx_4_0 source with their lines and columns, as the shader compiler counts them.
// Not reproduced: the preprocessor; its lines are skipped, and those that would move lines refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin
{
struct SourcePosition
{
    int line;   // 1-based
    int column; // 1-based, in bytes
};

struct EffectDiagnostic
{
    SourcePosition at;
    std::string text;
};

enum class EffectTokenKind
{
    Identifier,
    Number,
    String,
    Punct,
    End,
};

struct EffectToken
{
    EffectTokenKind kind;
    std::string_view text; // into the source
    std::size_t offset;
    SourcePosition at;
};

// The tokens end with one of kind End at the end of the source.
std::vector<EffectToken> LexEffect(std::string_view source, std::vector<EffectDiagnostic>& errors);
} // namespace standin
