/*
 * Turns the tokens of the component language's Lexer into the smaller set of kinds that the core's
 * ScriptTokenizer interface knows. A caller gives a text to setText and calls next until it
 * returns End; the text, value and line-break getters read the lexer's state, so they describe the
 * token that next returned last. registerScriptTokenizer hands the core two function pointers, and
 * through these the helpers of the unnamed namespace are reached from outside.
 */
#include "compiler/parser/script_tokenizer.h"

#include "compiler/parser/lexer.h"
#include "core/string/script_tokenizer.h"

#include <memory>

namespace Silver {

namespace {

// The lexer without a parse context: string literals are decoded with their
// escapes, comments and white space are skipped, an unterminated literal is
// an error token.
class LexerScriptTokenizer final : public ScriptTokenizer {
public:
    LexerScriptTokenizer() : m_lexer(nullptr) { }

    void setText(const KString& text) override { m_lexer.setCode(text, 1); }

    Token next() override
    {
        const int kind = m_lexer.lex();
        switch (kind) {
        case T_EOF:
            return End;
        case T_STRING_LITERAL:
            return StringLiteral;
        case T_EQ:
            return Equals;
        case T_SEMICOLON:
            return Semicolon;
        // The four identifier kinds fold into one Name, as the two left parentheses do below; a
        // caller that needs to know about a preceding line break asks lineBreakBefore.
        case T_IDENTIFIER:
        case T_IDENTIFIER_NL:
        case T_UPPER_IDENTIFIER:
        case T_UPPER_IDENTIFIER_NL:
            return Name;
        case T_INTEGER:
            return Integer;
        case T_NUMBER:
            return Number;
        case T_DOT:
            return Dot;
        case T_COMMA:
            return Comma;
        case T_COLON:
            return Colon;
        case T_LBRACKET:
            return LeftBracket;
        case T_RBRACKET:
            return RightBracket;
        case T_LPAREN:
        case T_LPAREN_NL:
            return LeftParen;
        case T_RPAREN:
            return RightParen;
        case T_MINUS:
            return Minus;
        case T_PLUS:
            return Plus;
        case T_REMAINDER:
            return Percent;
        default:
            // A word the lexer classified as anything but an identifier is a
            // keyword.
            return Lexer::isIdentifier(m_lexer.tokenText()) ? Keyword : Other;
        }
    }

    KString literalText() const override { return m_lexer.tokenText(); }
    KString tokenText() const override { return m_lexer.tokenText(); }
    double numberValue() const override { return m_lexer.tokenValue(); }
    bool lineBreakBefore() const override { return m_lexer.lineBreakBefore(); }

private:
    Lexer m_lexer;
};

// Each call makes a tokenizer with a lexer of its own, so two readers can be active without
// disturbing each other's position.
std::unique_ptr<ScriptTokenizer> createTokenizer()
{
    return std::make_unique<LexerScriptTokenizer>();
}

bool isPropertyName(const KString& text)
{
    return Lexer::isPropertyName(text);
}

} // namespace

void registerScriptTokenizer()
{
    ScriptTokenizer::setFactory(&createTokenizer, &isPropertyName);
}

} // namespace Silver
