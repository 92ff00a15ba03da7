#include "d3dx10_effect_lexer.h"

#include <cctype>
#include <cstring>

namespace standin
{
namespace
{
using Token = EffectToken;
using TokenKind = EffectTokenKind;

bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Splits the source into tokens, skipping comments and preprocessor lines; the directives that
// would change what the effect blocks or the line numbers mean are refused here.
class Lexer
{
  public:
    // Text holds no control characters, in comments neither: the shader compiler takes some of
    // them for the end of its input. The tokens stop before the first, where the error points.
    Lexer(std::string_view source, std::vector<EffectDiagnostic>& errors)
        : whole(source), control(FirstControl(source)), source(source.substr(0, control)),
          errors(errors), errorsBefore(errors.size())
    {
    }

    std::vector<Token> Run()
    {
        std::vector<Token> tokens;
        while (pos < source.size())
        {
            const char c = source[pos];
            if (c == '\n' || c == '\r')
            {
                NewLine();
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\f' || c == '\v')
            {
                ++pos;
                continue;
            }
            if (c == '/' && Peek(1) == '/')
            {
                while (pos < source.size() && source[pos] != '\n' && source[pos] != '\r')
                {
                    ++pos;
                }
                continue;
            }
            if (c == '/' && Peek(1) == '*')
            {
                SkipBlockComment();
                continue;
            }
            if (c == '#' && atLineStart)
            {
                Directive();
                continue;
            }
            atLineStart = false;
            const std::size_t begin = pos;
            const SourcePosition at = Here();
            TokenKind kind = TokenKind::Punct;
            if (IsIdentifierStart(c))
            {
                kind = TokenKind::Identifier;
                while (pos < source.size() && IsIdentifierChar(source[pos]))
                {
                    ++pos;
                }
            }
            else if (std::isdigit(static_cast<unsigned char>(c)) ||
                     (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1)))))
            {
                kind = TokenKind::Number;
                Number();
            }
            else if (c == '"')
            {
                kind = TokenKind::String;
                String(at);
            }
            else
            {
                ++pos;
            }
            tokens.push_back({kind, source.substr(begin, pos - begin), begin, at});
        }
        if (control < whole.size())
        {
            static const char digits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(whole[control]);
            errors.erase(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end());
            errors.push_back(
                {Here(), std::string("not supported by this effect compiler: byte 0x") +
                             digits[byte >> 4] + digits[byte & 15]});
        }
        tokens.push_back({TokenKind::End, {}, source.size(), Here()});
        return tokens;
    }

  private:
    static std::size_t FirstControl(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const auto byte = static_cast<unsigned char>(text[i]);
            if ((byte < 0x20 && (byte == 0 || std::strchr("\t\n\r\f\v", text[i]) == nullptr)) ||
                byte == 0x7f)
            {
                return i;
            }
        }
        return text.size();
    }

    void Unsupported(SourcePosition at, std::string_view what)
    {
        errors.push_back(
            {at, "not supported by this effect compiler: '" + std::string(what) + "'"});
    }

    char Peek(std::size_t ahead) const
    {
        return pos + ahead < source.size() ? source[pos + ahead] : '\0';
    }

    SourcePosition Here() const { return {line, static_cast<int>(pos - lineStart) + 1}; }

    // "\r\n", "\n" and a lone "\r" each end a line, as the shader compiler counts them.
    void NewLine()
    {
        if (source[pos] == '\r' && Peek(1) == '\n')
        {
            ++pos;
        }
        ++pos;
        ++line;
        lineStart = pos;
        atLineStart = true;
    }

    void SkipBlockComment()
    {
        const SourcePosition at = Here();
        pos += 2;
        while (pos < source.size())
        {
            if (source[pos] == '*' && Peek(1) == '/')
            {
                pos += 2;
                return;
            }
            if (source[pos] == '\n' || source[pos] == '\r')
            {
                const bool wasAtLineStart = atLineStart;
                NewLine();
                atLineStart = wasAtLineStart;
                continue;
            }
            ++pos;
        }
        errors.push_back({at, "unterminated comment"});
    }

    void Number()
    {
        while (pos < source.size())
        {
            const char c = source[pos];
            if ((c == '+' || c == '-') && pos > 0 &&
                (source[pos - 1] == 'e' || source[pos - 1] == 'E'))
            {
                ++pos;
                continue;
            }
            if (!IsIdentifierChar(c) && c != '.')
            {
                break;
            }
            ++pos;
        }
    }

    void String(SourcePosition at)
    {
        ++pos;
        while (pos < source.size() && source[pos] != '"')
        {
            if (source[pos] == '\n' || source[pos] == '\r')
            {
                errors.push_back({at, "unterminated string"});
                return;
            }
            pos += source[pos] == '\\' && pos + 1 < source.size() ? 2 : 1;
        }
        if (pos >= source.size())
        {
            errors.push_back({at, "unterminated string"});
            return;
        }
        ++pos;
    }

    // A directive runs to the end of its line, across backslash continuations and comments.
    void Directive()
    {
        const SourcePosition at = Here();
        ++pos;
        while (pos < source.size() && (source[pos] == ' ' || source[pos] == '\t'))
        {
            ++pos;
        }
        const std::size_t nameBegin = pos;
        while (pos < source.size() && IsIdentifierChar(source[pos]))
        {
            ++pos;
        }
        const std::string_view name = source.substr(nameBegin, pos - nameBegin);
        const std::size_t restBegin = pos;
        while (pos < source.size())
        {
            const char c = source[pos];
            if (c == '\\' && (Peek(1) == '\n' || Peek(1) == '\r'))
            {
                ++pos;
                NewLine();
                continue;
            }
            if (c == '/' && Peek(1) == '*')
            {
                SkipBlockComment();
                continue;
            }
            if (c == '/' && Peek(1) == '/')
            {
                while (pos < source.size() && source[pos] != '\n' && source[pos] != '\r')
                {
                    ++pos;
                }
                break;
            }
            if (c == '\n' || c == '\r')
            {
                break;
            }
            ++pos;
        }
        if (name == "include")
        {
            Unsupported(at, "#include");
        }
        else if (name == "line")
        {
            Unsupported(at, "#line");
        }
        else if (name == "pragma" &&
                 source.substr(restBegin, pos - restBegin).find("pack_matrix") !=
                     std::string_view::npos)
        {
            Unsupported(at, "#pragma pack_matrix");
        }
    }

    std::string_view whole;
    std::size_t control;
    std::string_view source;
    std::vector<EffectDiagnostic>& errors;
    std::size_t errorsBefore;
    std::size_t pos = 0;
    std::size_t lineStart = 0;
    int line = 1;
    bool atLineStart = true;
};
} // namespace

std::vector<EffectToken> LexEffect(std::string_view source, std::vector<EffectDiagnostic>& errors)
{
    return Lexer(source, errors).Run();
}
} // namespace standin
