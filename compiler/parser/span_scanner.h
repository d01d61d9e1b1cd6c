#pragma once

#include "core/string/kstring.h"

#include <cstdint>

namespace Silver {

// Coarse scanner for the per-line highlighter: finds the strings, comments and
// block strings that may cross lines, and returns every other run of text as
// one T_ERROR token.
class SpanScanner {
public:
    void setCode(const KString& code, int lineNumber);
    int lex();

    int tokenKind() const { return m_tokenKind; }
    int tokenOffset() const { return m_tokenStart; }
    int tokenLength() const { return m_tokenLength; }
    int tokenStartLine() const { return m_tokenLine; }
    int lineNumber() const { return m_lineNumber; }
    int column() const { return m_cursor - m_lineStart + 1; }
    bool unterminated() const { return m_unterminated != 0; }
    bool multilineStrings() const { return m_multilineStrings; }
    void setMultilineStrings(bool on) { m_multilineStrings = on; }

private:
    char16_t at(int i) const { return i < m_end ? m_text[i] : char16_t(0); }
    void advance();

    KString m_code;
    const char16_t* m_text = nullptr;
    int m_cursor = 0;
    int m_textStart = 0;
    int m_end = 0;
    int m_lineStart = 0;
    int m_tokenLineStart = 0;
    int m_tokenStart = 0;
    int32_t m_unterminated = 0;
    int32_t m_lineNumber = 0;
    int32_t m_tokenKind = 0;
    int32_t m_tokenLength = 0;
    int32_t m_tokenLine = 0;
    bool m_multilineStrings = false;
};

} // namespace Silver
