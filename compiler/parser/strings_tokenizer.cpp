#include "compiler/parser/strings_tokenizer.h"

#include "compiler/parser/lexer.h"
#include "core/localisation/strings_tokenizer.h"

#include <memory>

namespace Silver {

namespace {

// The lexer without a parse context: string literals are decoded with their
// escapes, comments and white space are skipped, an unterminated literal is
// an error token.
class LexerStringsTokenizer final : public StringsTokenizer {
public:
    LexerStringsTokenizer() : m_lexer(nullptr) { }

    void setText(const KString& text) override { m_lexer.setCode(text, 1); }

    Token next() override
    {
        switch (m_lexer.lex()) {
        case T_EOF:
            return End;
        case T_STRING_LITERAL:
            return StringLiteral;
        case T_EQ:
            return Equals;
        case T_SEMICOLON:
            return Semicolon;
        default:
            return Other;
        }
    }

    KString literalText() const override { return m_lexer.tokenText(); }

private:
    Lexer m_lexer;
};

std::unique_ptr<StringsTokenizer> createTokenizer()
{
    return std::make_unique<LexerStringsTokenizer>();
}

} // namespace

void registerStringsTokenizer()
{
    StringsTokenizer::setFactory(&createTokenizer);
}

} // namespace Silver
