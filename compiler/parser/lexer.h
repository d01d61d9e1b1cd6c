#pragma once

#include "compiler/parser/token_kind.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <vector>

namespace Silver {

class ParseContext;

// Splits UTF-16 source text of the component language into tokens (kinds in
// token_kind.h), with locations, literal values, comments and lexical
// diagnostics. Attached to a ParseContext it records comments and diagnostics
// there and gives token texts as views into the context's copy of the source;
// without one (the highlighters) it only classifies.
class Lexer {
public:
    explicit Lexer(ParseContext* context);
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    void setCode(const KString& code, int lineNumber);
    // The units of the completion region are read as completion markers; a
    // region reaching past the text is cut to it.
    void setCode(const KString& code, int lineNumber, int completionOffset, int completionLength);

    int lex();
    bool scanRegExp(int prefix);

    int tokenKind() const { return m_tokenKind; }
    int tokenOffset() const { return m_tokenStart; }
    int tokenLength() const { return m_tokenLength; }
    int tokenStartLine() const { return m_tokenLine; }
    int tokenStartColumn() const { return m_tokenStart - m_tokenLineStart + 1; }
    double tokenValue() const { return m_tokenValue; }
    const KStringRef& tokenSpell() const { return m_tokenSpell; }
    int patternFlags() const { return m_patternFlags; }
    int lineNumber() const { return m_lineNumber; }
    int column() const { return m_cursor - m_lineStart; }
    int errorCode() const { return m_errorCode; }
    const KString& errorMessage() const { return m_errorMessage; }
    KString tokenText() const;

    bool lineBreakBefore() const { return m_lineBreakBefore; }
    bool prevLineBreakBefore() const { return m_prevLineBreakBefore; }
    bool followsClosingBrace() const { return m_followsClosingBrace; }
    bool canInsertAutomaticSemicolon(int token) const
    {
        return token == T_EOF || token == T_RBRACE || m_lineBreakBefore || m_followsClosingBrace;
    }

    bool keywordsOff() const { return m_keywordsOff; }
    void setKeywordsOff(bool on) { m_keywordsOff = on; }
    bool lineBreakKindsOff() const { return m_lineBreakKindsOff; }
    void setLineBreakKindsOff(bool on) { m_lineBreakKindsOff = on; }
    bool dollarIdentifiers() const { return m_dollarIdentifiers; }
    void setDollarIdentifiers(bool on) { m_dollarIdentifiers = on; }
    bool multilineStrings() const { return m_multilineStrings; }
    // When on, every identifier spelled as a type name may be (a capital
    // first letter, or '$' and a capital: IR::isTypeNamePart) leaves its
    // offset in typeNameOffsets(), in the order lexed: a walk for type names
    // can pass over a range of the text that holds none. The parser's
    // actions may add offsets out of order.
    void setNotesTypeNameOffsets(bool on) { m_notesTypeNameOffsets = on; }
    // A type name the parser makes up where nothing spells one: the "Array"
    // of a `T[]`, at its bracket.
    void noteMadeTypeName(uint32_t offset)
    {
        if (m_notesTypeNameOffsets)
            m_typeNameOffsets.push_back(offset);
    }
    std::vector<uint32_t>& typeNameOffsets() { return m_typeNameOffsets; }
    void setMultilineStrings(bool on) { m_multilineStrings = on; }

    // Static text routines of the language.
    static int classify(const KString& text);
    static int classify(const KStringRef& text);
    static int classify(const char16_t* text, int length);
    static bool isIdentifier(const KString& text);
    // A plain lower-case identifier that is no keyword (JSON paths and the
    // like use it for member names).
    static bool isPropertyName(const KString& text);
    static bool isPlaceholder(const KString& text);
    static bool isPlaceholder(const KStringRef& text);
    static KString unescape(const KString& text);
    static KString blockStringDelimiter(const KString& text);
    static KString unicodeEscape(char16_t unit);
    static KString unicodeEscape(uint32_t codePoint);
    static double integerFromText(const char* text, int length, int radix);
    static double integerFromText(const KString& text, int radix);
    static const KString& placeholderText();

private:
    int scanToken();
    void endAtNul(int lineNumber);
    [[gnu::always_inline]] void scanChar()
    {
        if (m_cursor < m_textEnd) {
            m_ch = m_text[m_cursor];
            ++m_cursor;
            if (m_ch == u'\n' || m_ch == u'\r') {
                // CR LF counts as one line break.
                if (!(m_ch == u'\n' && m_cursor >= 2 && m_text[m_cursor - 2] == u'\r'))
                    ++m_lineNumber;
                m_lineStart = m_cursor;
            }
        } else {
            m_ch = 0;
            ++m_cursor;
        }
    }
    [[gnu::always_inline]] char16_t peek(int ahead = 0) const
    {
        const int i = m_cursor + ahead;
        return i < m_textEnd ? m_text[i] : char16_t(0);
    }
    int scanString(bool allowMultiline);
    int scanBlockString();
    int scanNumber(char16_t first);
    int scanIdentifier(char16_t first);
    // Out of line, so that the identifier scan's own code stays as tight.
    [[gnu::noinline]] void noteTypeNameOffset();
    int scanPlaceholder();
    bool skipComment(bool block);
    void setError(int code, const char* message);

    ParseContext* m_context = nullptr;
    KString m_code;
    KString m_tokenText;
    KString m_errorMessage;
    KStringRef m_tokenSpell;
    const char16_t* m_text = nullptr;
    int m_cursor = 0;
    int m_textStart = 0;
    int m_textEnd = 0;
    int m_lineStart = 0;
    int m_tokenLineStart = 0;
    int m_tokenStart = 0;
    char16_t m_ch = u'\n';
    int32_t m_errorCode = 0;
    int32_t m_lineNumber = 0;
    double m_tokenValue = 0;
    int32_t m_pushedToken = -1;
    int32_t m_patternFlags = 0;
    int32_t m_tokenKind = 0;
    int32_t m_tokenLength = 0;
    int32_t m_tokenLine = 0;
    bool m_keywordsOff = false;
    bool m_lineBreakKindsOff = false;
    bool m_dollarIdentifiers = false;
    bool m_multilineStrings = false;
    bool m_notesTypeNameOffsets = false;
    std::vector<uint32_t> m_typeNameOffsets;
    int32_t m_completionOffset = -1;
    int32_t m_completionLength = 0;
    bool m_validTokenText = false;
    bool m_restrictedKeyword = false;
    bool m_lineBreakBefore = false;
    bool m_prevLineBreakBefore = false;
    bool m_followsClosingBrace = false;
    bool m_delimited = true;
    // Where the last failed search for a closing guillemet stopped: a search
    // from an earlier position on the text fails at the same place, so a line
    // full of opening guillemets is scanned once, not once per guillemet.
    int m_placeholderFailedAt = -1;
};

} // namespace Silver
