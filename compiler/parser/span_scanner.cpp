/*
 * Cuts a text into strings, comments, backtick blocks and the runs between them, one token per lex
 * call. After setCode, a caller repeats lex until it returns T_EOF and reads the getters after
 * each call; the tokens join without gaps. Within lex the cursor moves through advance alone,
 * which keeps the line number and line start in step. A string or block cut short is still
 * returned as a token, with m_unterminated set.
 */
#include "compiler/parser/span_scanner.h"

#include "compiler/parser/token_kind.h"

namespace Silver {

void SpanScanner::setCode(const KString& code, int lineNumber)
{
    // m_text points into m_code, so the converted string is held as a member while the scan lasts.
    // The multiline setting is not reset here and carries over to the next text.
    m_code = code.isUtf16() ? code : code.toUtf16();
    m_text = reinterpret_cast<const char16_t*>(m_code.constUtf16Data());
    m_cursor = m_textStart = m_lineStart = m_tokenLineStart = m_tokenStart = 0;
    m_end = m_code.length();
    m_unterminated = 0;
    m_lineNumber = m_tokenLine = lineNumber;
    m_tokenKind = 0;
    m_tokenLength = 0;
}

void SpanScanner::advance()
{
    const char16_t c = m_text[m_cursor];
    ++m_cursor;
    if (c == u'\n' || c == u'\r') {
        // A CR LF pair counts as one line: the CR raises the number, the LF just moves the line
        // start past itself.
        if (!(c == u'\n' && m_cursor >= 2 && m_text[m_cursor - 2] == u'\r'))
            ++m_lineNumber;
        m_lineStart = m_cursor;
    }
}

int SpanScanner::lex()
{
    m_tokenStart = m_cursor;
    m_tokenLine = m_lineNumber;
    m_tokenLineStart = m_lineStart;
    m_unterminated = 0;
    int kind = T_EOF;
    if (m_cursor >= m_end) {
        kind = T_EOF;
    } else if (at(m_cursor) == u'"') {
        advance();
        kind = T_STRING_LITERAL;
        for (;;) {
            if (m_cursor >= m_end) {
                m_unterminated = 1;
                break;
            }
            const char16_t c = at(m_cursor);
            if (c == u'"') {
                advance();
                break;
            }
            if (c == u'\\') {
                advance();
                // An escaped quote is stepped over here and does not end the string. An escaped
                // line break is left in place when strings are single-line, so the next turn finds
                // it and ends the token as unterminated.
                if (m_cursor < m_end && !((at(m_cursor) == u'\n' || at(m_cursor) == u'\r') && !m_multilineStrings))
                    advance();
                continue;
            }
            if (c == u'\n' || c == u'\r') {
                if (!m_multilineStrings) {
                    m_unterminated = 1;
                    break;
                }
                kind = T_MULTILINE_STRING_LITERAL;
            }
            advance();
        }
    } else if (at(m_cursor) == u'/' && at(m_cursor + 1) == u'*') {
        advance();
        advance();
        kind = T_BLOCK_COMMENT;
        for (;;) {
            if (m_cursor >= m_end) {
                m_unterminated = 1;
                break;
            }
            if (at(m_cursor) == u'*' && at(m_cursor + 1) == u'/') {
                advance();
                advance();
                break;
            }
            advance();
        }
    } else if (at(m_cursor) == u'/' && at(m_cursor + 1) == u'/') {
        kind = T_LINE_COMMENT;
        while (m_cursor < m_end && at(m_cursor) != u'\n' && at(m_cursor) != u'\r')
            advance();
    } else if (at(m_cursor) == u'`') {
        kind = T_BLOCK_STRING_LITERAL;
        advance();
        const int tagStart = m_cursor;
        while (m_cursor < m_end && at(m_cursor) != u'`')
            advance();
        if (m_cursor >= m_end) {
            m_unterminated = 1;
        } else {
            const int tagLength = m_cursor - tagStart;
            advance();
            for (;;) {
                if (m_cursor >= m_end) {
                    m_unterminated = 1;
                    break;
                }
                if (at(m_cursor) == u'`') {
                    // With the tag sql, of length 3, the closing mark is five characters long, the
                    // tag between two backticks, and the loop below advances by 5. An empty tag
                    // closes at two backticks in a row.
                    bool match = m_cursor + tagLength + 1 < m_end + 1;
                    for (int i = 0; match && i < tagLength; ++i)
                        match = at(m_cursor + 1 + i) == m_text[tagStart + i];
                    if (match && at(m_cursor + 1 + tagLength) == u'`') {
                        for (int i = 0; i < tagLength + 2; ++i)
                            advance();
                        break;
                    }
                }
                advance();
            }
        }
    } else {
        kind = T_ERROR;
        while (m_cursor < m_end) {
            const char16_t c = at(m_cursor);
            // The first character cannot match, since a branch above would have taken it, so the
            // token has at least one character and lex moves on. A lone slash stays in the run.
            if (c == u'"' || c == u'`' || (c == u'/' && (at(m_cursor + 1) == u'*' || at(m_cursor + 1) == u'/')))
                break;
            advance();
        }
    }
    m_tokenKind = kind;
    m_tokenLength = m_cursor - m_tokenStart;
    return kind;
}

} // namespace Silver
