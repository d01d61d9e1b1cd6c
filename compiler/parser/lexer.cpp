/*
 * Turns UTF-16 source text into tokens, one for each call of lex(), and holds some text helpers
 * that need no lexer state. setCode() loads the text and resets the state; lex() then calls
 * scanToken(), which skips blanks and comments, picks a token by its first unit and leaves longer
 * ones to the scan functions. They all share one cursor convention: m_ch is the unit at m_cursor -
 * 1, the first one not yet consumed, so a token ends at m_cursor - 1. With a ParseContext,
 * spellings, comments and diagnostics go there; without one, string text is collected in
 * m_tokenText and errors are kept in the lexer.
 */
#include "compiler/parser/lexer.h"

#include "compiler/parser/parse_context.h"
#include "core/string/kstring_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace Silver {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool isAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}
bool isIdentifierPart(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_';
}
bool isHexDigit(char16_t c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// One word and the token kind it gives. Each table ends with a null text, which the loops over it
// rely on to stop. T_RESERVED_WORD marks words that have no token of their own but cannot be
// identifiers either.
struct Keyword {
    const char* text;
    int kind;
};

// Keywords by length; classification looks at the length first, then the
// first character, then compares.
const Keyword keywords2[] = {{"as", T_AS}, {"do", T_DO}, {"if", T_IF}, {"in", T_IN}, {"on", T_ON}, {nullptr, 0}};
const Keyword keywords3[] = {
    {"for", T_FOR}, {"new", T_NEW}, {"try", T_TRY}, {"var", T_VAR}, {"let", T_RESERVED_WORD}, {nullptr, 0}};
const Keyword keywords4[] = {{"Task", T_TASK}, {"case", T_CASE}, {"cast", T_CAST}, {"enum", T_ENUM}, {"else", T_ELSE},
    {"null", T_NULL}, {"true", T_TRUE}, {"this", T_THIS}, {"void", T_VOID}, {"with", T_WITH}, {nullptr, 0}};
const Keyword keywords5[] = {{"Array", T_ARRAY}, {"await", T_AWAIT}, {"async", T_ASYNC}, {"alias", T_ALIAS},
    {"break", T_BREAK}, {"catch", T_CATCH}, {"const", T_CONST}, {"event", T_EVENT}, {"false", T_FALSE},
    {"throw", T_THROW}, {"while", T_WHILE}, {"class", T_RESERVED_WORD}, {"final", T_RESERVED_WORD},
    {"super", T_RESERVED_WORD}, {nullptr, 0}};
const Keyword keywords6[] = {{"anchor", T_ANCHOR}, {"delete", T_DELETE}, {"exited", T_EXITED}, {"import", T_IMPORT},
    {"parent", T_PARENT}, {"public", T_PUBLIC}, {"return", T_RETURN}, {"switch", T_SWITCH}, {"static", T_STATIC},
    {"typeof", T_TYPEOF}, {"export", T_RESERVED_WORD}, {"native", T_RESERVED_WORD}, {nullptr, 0}};
const Keyword keywords7[] = {{"__debug", T_DEBUG}, {"changed", T_CHANGED}, {"default", T_DEFAULT},
    {"entered", T_ENTERED}, {"element", T_ELEMENT}, {"finally", T_FINALLY}, {"private", T_PRIVATE},
    {"extends", T_RESERVED_WORD}, {nullptr, 0}};
const Keyword keywords8[] = {{"__editor", T_EDITOR}, {"behavior", T_BEHAVIOR}, {"continue", T_CONTINUE},
    {"debugger", T_DEBUGGER}, {"delegate", T_DELEGATE}, {"function", T_FUNCTION}, {"optional", T_OPTIONAL},
    {"property", T_PROPERTY}, {"readonly", T_READONLY}, {"abstract", T_RESERVED_WORD}, {nullptr, 0}};
const Keyword keywords9[] = {{"interface", T_RESERVED_WORD}, {"protected", T_RESERVED_WORD}, {nullptr, 0}};
const Keyword keywords10[] = {{"Dictionary", T_DICTIONARY}, {"constraint", T_CONSTRAINT}, {"__designer", T_DESIGNER},
    {"__attached", T_ATTACHED}, {"implements", T_RESERVED_WORD}, {nullptr, 0}};
const Keyword keywords11[] = {{"fallthrough", T_FALLTHROUGH}, {nullptr, 0}};
const Keyword keywords13[] = {{"configuration", T_CONFIGURATION}, {"__editor_data", T_EDITOR_DATA}, {nullptr, 0}};
const Keyword keywords15[] = {{"__static_config", T_STATIC_CONFIG}, {nullptr, 0}};

// Gives null for a length without a table, such as 12 or 14. A word must stand in the table of its
// exact length: classifyUnits compares only that many units, so a longer word in the wrong table
// would match by its prefix alone.
const Keyword* keywordsOfLength(int length)
{
    switch (length) {
    case 2:
        return keywords2;
    case 3:
        return keywords3;
    case 4:
        return keywords4;
    case 5:
        return keywords5;
    case 6:
        return keywords6;
    case 7:
        return keywords7;
    case 8:
        return keywords8;
    case 9:
        return keywords9;
    case 10:
        return keywords10;
    case 11:
        return keywords11;
    case 13:
        return keywords13;
    case 15:
        return keywords15;
    default:
        return nullptr;
    }
}

// For each length, the ASCII first characters of its keywords: most
// identifiers are told apart by length and first character alone.
struct FirstCharacters {
    // One bit per ASCII character, in two words of 64, for lengths 0 to 15. For "if", 'i' is 105:
    // word 105 >> 6 = 1, bit 105 & 63 = 41, so bits[2][1] has bit 41 set. A keyword longer than 15
    // needs this array and the limits in classifyUnits and classify raised together.
    uint64_t bits[16][2] = {};
    FirstCharacters()
    {
        for (int length = 0; length < 16; ++length) {
            if (const Keyword* list = keywordsOfLength(length)) {
                for (; list->text; ++list) {
                    const unsigned c = static_cast<unsigned char>(list->text[0]);
                    bits[length][c >> 6] |= uint64_t(1) << (c & 63);
                }
            }
        }
    }
};

// Filled by a constructor from the tables above, which are constants and so are ready before it
// runs. Until it has run the bits are zero and each word would classify as an identifier, so
// classify() must not be relied on from another file's static initialiser.
const FirstCharacters firstCharacters;

// Works on 8-bit and 16-bit units alike, so Latin-1 and UTF-16 strings share the tables. Matching
// is exact and case sensitive: "Array" is a keyword, "array" is not. Anything that matches no
// keyword gives T_IDENTIFIER, even text that is no identifier at all; callers check the characters
// themselves.
template <class Unit>
int classifyUnits(const Unit* text, int length)
{
    // Must come before the lookup below, which uses length as an index into 16 rows.
    if (length < 2 || length > 15)
        return T_IDENTIFIER;
    const unsigned first = unsigned(text[0]);
    if (first >= 128 || !(firstCharacters.bits[length][first >> 6] & (uint64_t(1) << (first & 63))))
        return T_IDENTIFIER;
    const Keyword* list = keywordsOfLength(length);
    if (!list)
        return T_IDENTIFIER;
    for (; list->text; ++list) {
        if (char16_t(static_cast<unsigned char>(list->text[0])) != char16_t(text[0]))
            continue;
        int i = 1;
        while (i < length && char16_t(static_cast<unsigned char>(list->text[i])) == char16_t(text[i]))
            ++i;
        if (i == length)
            return list->kind;
    }
    return T_IDENTIFIER;
}

// The core library's locale-independent conversion: false unless the whole
// text converts to a finite value without a range error.
bool textToDouble(const char* text, int length, double* value)
{
    bool ok = false;
    *value = KStringNumber::toDouble(std::string_view(text, size_t(length)), &ok);
    return ok && std::isfinite(*value);
}

// The offset of the first NUL unit, or -1. Four units at a time: a word has a
// zero unit when subtracting one from each unit borrows into its top bit.
int findNul(const char16_t* text, int length)
{
    constexpr uint64_t ones = 0x0001000100010001ull;
    constexpr uint64_t tops = 0x8000800080008000ull;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        // A unit 0x0000 minus one is 0xFFFF, whose top bit stays after the mask; 0x0041 gives
        // 0x0040 and drops out. The ~word part removes units such as 0x8001, whose top bit was set
        // from the start. The test only says that this word holds a zero, so the loop below finds
        // which unit it is, whatever the byte order.
        if ((word - ones) & ~word & tops)
            break;
    }
    for (; i < length; ++i) {
        if (text[i] == 0)
            return i;
    }
    return -1;
}

KString unitsToString(const char16_t* units, int length)
{
    return KString::fromUtf16(units, length);
}

} // namespace

// One string for the whole program, since the spelling of a placeholder token is a reference to it
// and must stay valid after the lexer is gone.
const KString& Lexer::placeholderText()
{
    static const KString text = KString::fromLiteral("<<placeholder>>");
    return text;
}

// Registers itself with the context, if there is one. A null context is allowed: the lexer then
// records no comments, diagnostics or spellings taken from the source.
Lexer::Lexer(ParseContext* context) : m_context(context)
{
    if (context)
        context->m_lexer = this;
}

void Lexer::setCode(const KString& code, int lineNumber)
{
    // Everything below works on UTF-16 units. The context gets the same converted text, so the
    // offsets passed to codeRef() and addDiagnostic() count the same units as the cursor does.
    m_code = code.isUtf16() ? code : code.toUtf16();
    if (m_context)
        m_context->setCode(m_code);
    // Points into m_code, so m_code must not be changed while this text is being lexed.
    m_text = reinterpret_cast<const char16_t*>(m_code.constUtf16Data());
    m_tokenText.clear();
    m_tokenText.reallocate(1024);
    m_errorMessage.clear();
    m_tokenSpell = KStringRef();
    m_typeNameOffsets.clear();
    m_cursor = m_textStart = m_lineStart = m_tokenLineStart = m_tokenStart = 0;
    m_textEnd = m_code.length();
    // Needs m_text and m_textEnd set above, and may shorten m_textEnd before the first token is
    // read.
    endAtNul(lineNumber);
    // With m_cursor at 0 this is a made-up unit before the text. scanToken() recognises it by the
    // zero cursor and steps over it to the first real unit.
    m_ch = u'\n';
    m_errorCode = 0;
    m_lineNumber = m_tokenLine = lineNumber;
    m_tokenValue = 0;
    m_pushedToken = -1;
    m_patternFlags = 0;
    m_tokenKind = 0;
    m_tokenLength = 0;
    m_completionOffset = -1;
    m_completionLength = 0;
    m_validTokenText = false;
    m_restrictedKeyword = false;
    m_lineBreakBefore = false;
    m_prevLineBreakBefore = false;
    m_followsClosingBrace = false;
    // The start of the text counts as delimited, so a leading "++" or "--" gets no semicolon put
    // before it.
    m_delimited = true;
    m_placeholderFailedAt = -1;
}

void Lexer::endAtNul(int lineNumber)
{
    // A NUL ends the text: everything after it is cut off here, once, so
    // comments, strings and block strings end there like any token does.
    const int nul = findNul(m_text, m_textEnd);
    if (nul < 0)
        return;
    m_textEnd = nul;
    if (!m_context)
        return;
    int line = lineNumber;
    int lineStart = 0;
    for (int i = 0; i < m_textEnd; ++i) {
        const char16_t u = m_text[i];
        if (u == u'\n' || u == u'\r') {
            // CR LF counts as one line break, as in scanChar.
            if (!(u == u'\n' && i > 0 && m_text[i - 1] == u'\r'))
                ++line;
            lineStart = i + 1;
        }
    }
    m_context->addDiagnostic(m_textEnd, 1, line, m_textEnd - lineStart + 1,
        KString("The text ends at a NUL character; what follows it is ignored"), DiagnosticMessage::Warning);
}

// Marks a region of the text so that scanToken() gives it as one completion token. Its units are
// overwritten with 7 before lexing; a NUL inside the region is overwritten too and no longer ends
// the text. An offset outside the text means no completion, and a length that runs past the end is
// cut: in "foo.ba", offset 4 and length 9 become length 2.
void Lexer::setCode(const KString& code, int lineNumber, int completionOffset, int completionLength)
{
    KString marked = code.toUtf16();
    const int length = marked.length();
    // Cut the region to the text.
    if (completionOffset < 0 || completionOffset > length) {
        setCode(marked, lineNumber);
        return;
    }
    completionLength = std::clamp(completionLength, 0, length - completionOffset);
    if (completionLength > 0) {
        KChar* units = marked.utf16Data();
        for (int i = 0; i < completionLength; ++i)
            units[completionOffset + i] = KChar(char16_t(7));
    }
    setCode(marked, lineNumber);
    // The offsets are stored only after the call above, which resets them to none. When a NUL cuts
    // the text before the region, they stay at none.
    if (completionOffset > m_textEnd)
        return;
    m_completionOffset = completionOffset;
    m_completionLength = std::min(completionLength, m_textEnd - completionOffset);
}

// Keeps the error for the caller to fetch; lex() does not clear it before the next token. Code 1
// is an unterminated string or block string, code 2 a number that does not convert.
void Lexer::setError(int code, const char* message)
{
    m_errorCode = code;
    m_errorMessage = KString(message);
}

// Looks first at text collected while scanning, then at a plain string literal, whose quotes are
// cut off, then takes the token as it stands in the source. A literal "abc" at offset 10 has
// length 5, so units 11 to 13 are returned. Escaped strings have to take the first way, as the
// source slice still holds the escapes.
KString Lexer::tokenText() const
{
    if (m_validTokenText)
        return m_tokenText;
    if (m_tokenKind == T_STRING_LITERAL && m_tokenLength >= 2)
        return unitsToString(m_text + m_tokenStart + 1, m_tokenLength - 2);
    if (m_tokenStart >= m_textEnd)
        return KString();
    const int length = std::min(m_tokenLength, m_textEnd - m_tokenStart);
    return unitsToString(m_text + m_tokenStart, length);
}

int Lexer::lex()
{
    // Read before scanning, because m_tokenKind is overwritten at the end.
    const int previous = m_tokenKind;
    m_tokenSpell = KStringRef();
    const int kind = scanToken();
    // m_cursor is one past m_ch, and m_ch is the first unit after the token, hence the minus one.
    // A semicolon inserted at a line break gets length 0.
    m_tokenLength = m_cursor - m_tokenStart - 1;
    // These flags describe the previous token while scanToken() runs, so they may be changed only
    // after it returns. From here on they describe the new one.
    m_delimited = false;
    m_restrictedKeyword = false;
    m_followsClosingBrace = previous == T_RBRACE;
    switch (kind) {
    case T_BREAK:
    case T_CONTINUE:
    case T_RETURN:
    case T_THROW:
        // After one of these words a line break ends the statement: the next scanToken() gives a
        // semicolon there.
        m_restrictedKeyword = true;
        break;
    case T_COLON:
    case T_LBRACE:
    case T_SEMICOLON:
        m_delimited = true;
        break;
    default:
        break;
    }
    m_tokenKind = kind;
    return kind;
}

// Skips a comment and hands its content, without the markers, to the context. A line comment stops
// in front of its line break, which scanToken() still has to see to set the line break flag or to
// insert a semicolon. For "// hi" at offset 0 the content is offset 2, length 3.
bool Lexer::skipComment(bool block)
{
    // ch is the second character of the opener; the token starts at the '/'.
    if (!block) {
        scanChar();
        while (m_ch != u'\n' && m_ch != u'\r' && m_cursor <= m_textEnd)
            scanChar();
        if (m_context) {
            const int length = (m_cursor - 1) - (m_tokenStart + 2);
            m_context->addComment(m_tokenStart + 2, std::max(length, 0), m_tokenLine, tokenStartColumn() + 2);
        }
        return true;
    }
    scanChar();
    for (;;) {
        if (m_cursor > m_textEnd)
            return false; // unterminated: the caller gives '/'
        if (m_ch == u'*' && peek() == u'/') {
            const int contentEnd = m_cursor - 1;
            scanChar();
            scanChar();
            if (m_context)
                m_context->addComment(
                    m_tokenStart + 2, contentEnd - (m_tokenStart + 2), m_tokenLine, tokenStartColumn() + 2);
            return true;
        }
        scanChar();
    }
}

int Lexer::scanToken()
{
    // The second half of an inserted semicolon: the "++" or "--" held back by the previous call.
    // The cursor is past it already, and the start, line and line break flags are left as they
    // were, so both tokens have the same position.
    if (m_pushedToken != -1) {
        const int token = m_pushedToken;
        m_pushedToken = -1;
        return token;
    }
    m_prevLineBreakBefore = m_lineBreakBefore;
    m_lineBreakBefore = false;

// Reached again after each comment. m_lineBreakBefore is not cleared here, so a line break in
// front of a comment still counts for the token behind it.
again:
    m_validTokenText = false;
    m_tokenLineStart = m_lineStart;
    for (;;) {
        const char16_t c = m_ch;
        if (c == u'\t' || c == u'\v' || c == u'\f' || c == u' ') {
            // A run of blanks holds no line break: skip it in one go.
            int j = m_cursor;
            while (j < m_textEnd && (m_text[j] == u' ' || m_text[j] == u'\t'))
                ++j;
            m_cursor = j;
            scanChar();
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            if (m_cursor == 0) {
                // The line feed that setCode puts before the text is no line
                // break of the text.
                scanChar();
                continue;
            }
            m_tokenLineStart = m_cursor;
            // The break is not consumed. lex() clears the flag after this token, so the next call
            // meets the same break as an ordinary one: "return", a break and "x" give T_RETURN,
            // T_SEMICOLON and then x with its line break flag set.
            if (m_restrictedKeyword) {
                m_tokenStart = m_cursor - 1;
                m_tokenLine = m_lineNumber;
                return T_SEMICOLON;
            }
            m_lineBreakBefore = true;
            scanChar();
            continue;
        }
        break;
    }

    m_tokenStart = m_cursor - 1;
    m_tokenLine = m_lineNumber;
    const char16_t c = m_ch;
    if (c == 0 || m_cursor > m_textEnd) {
        // The end, or a NUL: the lexer ends there and stays there.
        return T_EOF;
    }
    // From here c is the token's first unit and m_ch the one after it. The cases try longer
    // operators first, one unit at a time.
    scanChar();

    switch (c) {
    case u'&':
        if (m_ch == u'&') {
            scanChar();
            return T_AND_AND;
        }
        if (m_ch == u'=') {
            scanChar();
            return T_AND_EQ;
        }
        if (m_ch == u'^') {
            scanChar();
            if (m_ch == u'=') {
                scanChar();
                return T_AND_XOR_EQ;
            }
            return T_AND_XOR;
        }
        return T_AND;
    case u'=':
        if (m_ch == u'=') {
            scanChar();
            return T_EQ_EQ;
        }
        return T_EQ;
    case u'>':
        if (m_ch == u'=') {
            scanChar();
            return T_GE;
        }
        if (m_ch == u'>') {
            scanChar();
            if (m_ch == u'=') {
                scanChar();
                return T_GT_GT_EQ;
            }
            return T_GT_GT;
        }
        return T_GT;
    case u'<':
        if (m_ch == u'=') {
            scanChar();
            return T_LE;
        }
        if (m_ch == u'<') {
            scanChar();
            if (m_ch == u'=') {
                scanChar();
                return T_LT_LT_EQ;
            }
            return T_LT_LT;
        }
        if (m_ch == u'-') {
            scanChar();
            if (m_ch == u'>') {
                scanChar();
                return T_LEFT_RIGHT_ARROW;
            }
            return T_LEFT_ARROW;
        }
        return T_LT;
    case u'-':
        if (m_ch == u'=') {
            scanChar();
            return T_MINUS_EQ;
        }
        if (m_ch == u'>') {
            scanChar();
            return T_ARROW;
        }
        if (m_ch == u'-') {
            scanChar();
            // A "++" first on its line must not attach to the expression on the line above. For
            // "a", a break and "++b" the tokens are a, a semicolon, "++" and b. After a colon, an
            // opening brace or a semicolon, a statement can start anyway and nothing is inserted.
            if (m_lineBreakBefore && !m_delimited) {
                m_pushedToken = T_MINUS_MINUS;
                return T_SEMICOLON;
            }
            return T_MINUS_MINUS;
        }
        return T_MINUS;
    case u'+':
        if (m_ch == u'=') {
            scanChar();
            return T_PLUS_EQ;
        }
        if (m_ch == u'+') {
            scanChar();
            if (m_lineBreakBefore && !m_delimited) {
                m_pushedToken = T_PLUS_PLUS;
                return T_SEMICOLON;
            }
            return T_PLUS_PLUS;
        }
        return T_PLUS;
    case u'!':
        if (m_ch == u'=') {
            scanChar();
            return T_NOT_EQ;
        }
        return T_NOT;
    case u'|':
        if (m_ch == u'|') {
            scanChar();
            return T_OR_OR;
        }
        if (m_ch == u'=') {
            scanChar();
            return T_OR_EQ;
        }
        if (m_ch == u'^') {
            scanChar();
            if (m_ch == u'=') {
                scanChar();
                return T_OR_XOR_EQ;
            }
            return T_OR_XOR;
        }
        return T_OR;
    case u'^':
        if (m_ch == u'=') {
            scanChar();
            return T_XOR_EQ;
        }
        return T_XOR;
    case u'%':
        if (m_ch == u'=') {
            scanChar();
            return T_REMAINDER_EQ;
        }
        return T_REMAINDER;
    case u'*':
        if (m_ch == u'=') {
            scanChar();
            return T_STAR_EQ;
        }
        return T_STAR;
    case u'(':
        // An opening parenthesis that comes first on its line has a kind of its own, unless
        // m_lineBreakKindsOff is set.
        return m_lineBreakBefore && !m_lineBreakKindsOff ? T_LPAREN_NL : T_LPAREN;
    case u'.':
        // The point itself is passed on as the number's first unit, so ".5" is a number. In
        // "1..<5", scanNumber() leaves the points alone because no digit follows the first, and
        // "..<" is read here.
        if (isAsciiDigit(m_ch))
            return scanNumber(c);
        if (m_ch == u'.') {
            scanChar();
            if (m_ch == u'<') {
                scanChar();
                return T_DOT_DOT_LT;
            }
            if (m_ch == u'.') {
                scanChar();
                return T_ELLIPSIS;
            }
            return T_DOT_DOT;
        }
        return T_DOT;
    case u'/':
        if (m_ch == u'*' || m_ch == u'/') {
            if (skipComment(m_ch == u'*'))
                goto again;
            return T_DIVIDE; // a block comment without its end, to the end of the text
        }
        if (m_ch == u'=') {
            scanChar();
            return T_DIVIDE_EQ;
        }
        return T_DIVIDE;
    case u'"':
        return scanString(m_multilineStrings);
    case u'`':
        return scanBlockString();
    case u'#':
        // Takes any letters, digits and underscores; whether they form a colour is not checked
        // here. The spelling includes the '#'.
        while (isIdentifierPart(m_ch) && m_cursor <= m_textEnd)
            scanChar();
        if (m_context)
            m_tokenSpell = m_context->codeRef(m_tokenStart, m_cursor - m_tokenStart - 1);
        return T_COLOR;
    case u'@':
        return T_AT;
    case u'?':
        return T_QUESTION;
    case u',':
        return T_COMMA;
    case u':':
        return T_COLON;
    case u';':
        return T_SEMICOLON;
    case u'[':
        return T_LBRACKET;
    case u']':
        return T_RBRACKET;
    case u'{':
        return T_LBRACE;
    case u'}':
        return T_RBRACE;
    case u')':
        return T_RPAREN;
    case u'~':
        return T_TILDE;
    case u'\u00ab':
        return scanPlaceholder();
    case u'\u201c':
    case u'\u201d':
        return T_DIRECTIONAL_QUOTE;
    case 7:
        // Units of 7 count as a completion token only when they start at the marked offset;
        // anywhere else such a unit is an error. An empty region marks no unit, so it gives no
        // token from here. As 7 is not an identifier part, a name directly before the region ends
        // in front of it.
        if (m_tokenStart == m_completionOffset) {
            while (m_ch == 7 && m_cursor <= m_textEnd)
                scanChar();
            return m_lineBreakBefore && !m_lineBreakKindsOff ? T_COMPLETION_NL : T_COMPLETION;
        }
        return T_ERROR;
    default:
        break;
    }
    if (isAsciiDigit(c))
        return scanNumber(c);
    // Only ASCII letters start a name; other letters end in the T_ERROR below. The dollar sign is
    // accepted as a first unit alone, and only when m_dollarIdentifiers is set.
    if (isAsciiLetter(c) || c == u'_' || (c == u'$' && m_dollarIdentifiers))
        return scanIdentifier(c);
    return T_ERROR;
}

void Lexer::noteTypeNameOffset()
{
    m_typeNameOffsets.push_back(uint32_t(m_tokenStart));
}

// Reads a name and sorts it into keyword, upper-case or lower-case identifier, with separate kinds
// for a name that comes first on its line. Keywords have no such kinds, so for them the line break
// shows only in m_lineBreakBefore.
int Lexer::scanIdentifier(char16_t first)
{
    // ch is the unit at m_cursor - 1; an identifier holds no line break, so
    // its end is found directly.
    if (m_cursor <= m_textEnd && isIdentifierPart(m_ch)) {
        int j = m_cursor;
        while (j < m_textEnd && isIdentifierPart(m_text[j]))
            ++j;
        m_cursor = j;
        scanChar();
    }
    const int length = m_cursor - m_tokenStart - 1;
    m_tokenLength = length;
    if (m_context)
        m_tokenSpell = m_context->codeRef(m_tokenStart, length);
    const char16_t* text = m_text + m_tokenStart;
    if (!m_keywordsOff) {
        const int kind = classifyUnits(text, length);
        if (kind != T_IDENTIFIER) {
            // The spelling, not the kind, decides: "Array", "Dictionary"
            // and "Task" are noted too.
            if (m_notesTypeNameOffsets && isAsciiUpper(first))
                noteTypeNameOffset();
            return kind;
        }
        // Names that begin with two underscores are reserved. The known ones, such as "__debug",
        // have returned above as keywords, so what is left is an error. With m_keywordsOff set,
        // both are plain identifiers.
        if (length >= 2 && text[0] == u'_' && text[1] == u'_')
            return T_ERROR;
    }
    bool upper = isAsciiUpper(first);
    // After a dollar sign the second unit decides: "$Foo" is an upper-case name, "$foo" is not.
    if (first == u'$' && length >= 2 && isAsciiUpper(text[1]))
        upper = true;
    const bool lineBreak = m_lineBreakBefore && !m_lineBreakKindsOff;
    if (upper) {
        if (m_notesTypeNameOffsets)
            noteTypeNameOffset();
        return lineBreak ? T_UPPER_IDENTIFIER_NL : T_UPPER_IDENTIFIER;
    }
    return lineBreak ? T_IDENTIFIER_NL : T_IDENTIFIER;
}

// Reads a string in up to two passes. The fast one looks for the closing quote without moving the
// cursor; if it meets no escape or line break, the spelling is a piece of the source and nothing
// is copied. Otherwise the slow pass starts again from the first unit. Without a context there is
// nothing to make such a reference, so the slow pass is always taken.
int Lexer::scanString(bool allowMultiline)
{
    // ch is the first unit after the opening quote.
    int kind = T_STRING_LITERAL;
    const int contentStart = m_cursor - 1;
    if (m_context) {
        int i = contentStart;
        while (i < m_textEnd) {
            const char16_t u = m_text[i];
            if (u == u'"' || u == u'\\' || u == u'\n' || u == u'\r' || u == 0)
                break;
            ++i;
        }
        if (i < m_textEnd && m_text[i] == u'"') {
            m_tokenSpell = m_context->codeRef(contentStart, i - contentStart);
            // Move to the closing quote (no line breaks in between), then past it.
            m_cursor = i + 1;
            m_ch = u'"';
            scanChar();
            return T_STRING_LITERAL;
        }
    }

    // Slow pass: collect the literal with its escapes, joining escaped line
    // breaks to one line feed, and decode it with the string type's decoder.
    KString raw;
    bool hasEscape = false;
    bool terminated = false;
    for (;;) {
        if (m_cursor > m_textEnd || m_ch == 0)
            break;
        const char16_t c = m_ch;
        if (c == u'"') {
            scanChar();
            terminated = true;
            break;
        }
        if (c == u'\n' || c == u'\r') {
            // An unescaped break ends a single-line string and is left unread, so the next token
            // starts from it.
            if (!allowMultiline)
                break;
            kind = T_MULTILINE_STRING_LITERAL;
            raw.append(KChar(c));
            scanChar();
            continue;
        }
        if (c == u'\\') {
            hasEscape = true;
            scanChar();
            // A backslash as the last unit of the text has nothing to escape and is kept as it is.
            if (m_cursor > m_textEnd || m_ch == 0) {
                raw.append(KChar('\\'));
                break;
            }
            // An escaped break is allowed even in a single-line string and does not change the
            // kind. It is written as a backslash and an 'n', which the decoder below turns into
            // one line feed.
            if (m_ch == u'\r' || m_ch == u'\n') {
                if (m_ch == u'\r') {
                    while (m_ch == u'\r')
                        scanChar();
                    if (m_ch == u'\n')
                        scanChar();
                } else {
                    scanChar();
                }
                raw.append(KChar('\\'));
                raw.append(KChar('n'));
                continue;
            }
            // Both units are kept undecoded and passed over together, so an escaped quote does not
            // end the string.
            raw.append(KChar('\\'));
            raw.append(KChar(m_ch));
            scanChar();
            continue;
        }
        raw.append(KChar(c));
        scanChar();
    }
    m_tokenText = hasEscape ? raw.unescaped() : raw;
    m_validTokenText = true;
    if (terminated) {
        if (m_context)
            m_tokenSpell = m_context->newStringRef(m_tokenText);
        return kind;
    }
    // With a context the error is reported at once and the text read so far is still returned as a
    // literal, so the parser can go on. Without one the caller gets T_ERROR and finds the message
    // in the lexer.
    if (m_context) {
        m_tokenSpell = m_context->newStringRef(m_tokenText);
        m_context->addDiagnostic(m_tokenStart, m_cursor - m_tokenStart - 1, m_tokenLine, tokenStartColumn(),
            KString("Unterminated string literal"));
        return kind;
    }
    setError(1, "Unterminated string literal");
    return T_ERROR;
}

// Reads a string enclosed by a delimiter that the source chooses: a backtick, a tag and a
// backtick. In `x`a`b`x` the tag is x and the content is a`b, as a lone backtick does not match
// the delimiter. The tag may be empty, which makes the delimiter two backticks. No escapes are
// decoded.
int Lexer::scanBlockString()
{
    // ch is the first unit after the opening backtick: the tag runs to the
    // next backtick.
    const int tagStart = m_cursor - 1;
    int tagEnd = tagStart;
    while (tagEnd < m_textEnd && m_text[tagEnd] != u'`')
        ++tagEnd;
    if (tagEnd >= m_textEnd) {
        // Uses up the rest of the text, so the token after the error is T_EOF.
        while (m_cursor <= m_textEnd)
            scanChar();
        setError(1, "Unterminated block string literal");
        return T_ERROR;
    }
    // The closing delimiter: backtick, the tag, backtick.
    const int contentStart = tagEnd + 1;
    std::u16string delimiter;
    delimiter.reserve(tagEnd - tagStart + 2);
    delimiter.push_back(u'`');
    delimiter.append(m_text + tagStart, m_text + tagEnd);
    delimiter.push_back(u'`');
    const char16_t* begin = m_text + contentStart;
    const char16_t* end = m_text + m_textEnd;
    const char16_t* found =
        std::search(begin, end, std::boyer_moore_horspool_searcher(delimiter.begin(), delimiter.end()));
    if (found == end) {
        while (m_cursor <= m_textEnd)
            scanChar();
        setError(1, "Unterminated block string literal");
        return T_ERROR;
    }
    const int contentEnd = int(found - m_text);
    const int after = contentEnd + int(delimiter.size());
    // Read through the literal so that lines are counted.
    while (m_cursor < after + 1 && m_cursor <= m_textEnd)
        scanChar();
    if (m_context)
        m_tokenSpell = m_context->codeRef(contentStart, contentEnd - contentStart);
    return T_BLOCK_STRING_LITERAL;
}

// Reads either a data string, a quoted string directly enclosed in guillemets, or a placeholder
// whose inner text is thrown away. On a failed placeholder only the opening guillemet is consumed,
// and what follows is lexed as ordinary tokens.
int Lexer::scanPlaceholder()
{
    // ch is the unit after the opening guillemet.
    if (m_ch == u'"') {
        scanChar();
        const bool multiline = m_multilineStrings;
        m_multilineStrings = false;
        const int kind = scanString(false);
        m_multilineStrings = multiline;
        // An unterminated string can come back as T_STRING_LITERAL too; it has stopped at a break
        // or at the end, so the guillemet test turns it into an error.
        if (kind == T_STRING_LITERAL && m_ch == u'\u00bb' && m_cursor <= m_textEnd) {
            scanChar();
            return T_DATA_STRING_LITERAL;
        }
        return T_ERROR;
    }
    const int start = m_cursor - 1;
    // An earlier search passed this point and stopped further on without a closing guillemet, so a
    // search from here would stop at the same place. This keeps a long row of opening guillemets
    // from being searched again for each one. In "«a«b" and a line break, the first search stops
    // at offset 4 and the second, from 3, is not made.
    if (start <= m_placeholderFailedAt)
        return T_ERROR;
    int i = start;
    for (; i < m_textEnd; ++i) {
        const char16_t u = m_text[i];
        if (u == u'\u00bb')
            break;
        if (u == u'"' || u == u'\r' || u == u'\n' || u == 0)
            break;
        if (u == u'/' && i + 1 < m_textEnd && (m_text[i + 1] == u'*' || m_text[i + 1] == u'/'))
            break;
    }
    if (i >= m_textEnd || m_text[i] != u'\u00bb') {
        m_placeholderFailedAt = i;
        return T_ERROR;
    }
    // The placeholder stays on one line: move the cursor past the guillemet.
    m_cursor = i + 1;
    m_ch = u'\u00bb';
    scanChar();
    // The spelling is the shared placeholder text, whatever stood between the guillemets;
    // isPlaceholder() recognises it by that.
    m_tokenSpell = KStringRef(&placeholderText(), 0, placeholderText().length());
    return T_PLACEHOLDER;
}

int Lexer::scanNumber(char16_t first)
{
    // first has been read; ch is the unit after it.
    if (first >= u'1' && first <= u'9') {
        double value = first - u'0';
        int i = m_cursor - 1;
        while (i < m_textEnd && isAsciiDigit(m_text[i])) {
            value = value * 10 + (m_text[i] - u'0');
            ++i;
        }
        const char16_t next = i < m_textEnd ? m_text[i] : char16_t(0);
        const char16_t next1 = i + 1 < m_textEnd ? m_text[i + 1] : char16_t(0);
        const char16_t next2 = i + 2 < m_textEnd ? m_text[i + 2] : char16_t(0);
        // The point or the 'e' belongs to the number only when digits follow. "12.5" is one
        // number, "12.foo" is 12, a point and a name, and "3em" is 3 and the name em.
        const bool fraction = next == u'.' && isAsciiDigit(next1);
        const bool exponent = (next == u'e' || next == u'E') &&
            (isAsciiDigit(next1) || ((next1 == u'+' || next1 == u'-') && isAsciiDigit(next2)));
        if (!fraction && !exponent) {
            while (m_cursor <= i)
                scanChar();
            m_tokenValue = value;
            return T_INTEGER;
        }
    }
    // Without a hexadecimal digit after the x, "0x" is the number 0 followed by a name.
    if (first == u'0' && (m_ch == u'x' || m_ch == u'X') && isHexDigit(peek())) {
        scanChar();
        double value = 0;
        while (isHexDigit(m_ch) && m_cursor <= m_textEnd) {
            const char16_t d = m_ch;
            // The 0x20 bit makes a letter lower case: 'F' becomes 'f', which gives 15, so 0x1F is
            // 1 * 16 + 15 = 31.
            value = value * 16 + (isAsciiDigit(d) ? d - u'0' : (d | 0x20) - u'a' + 10);
            scanChar();
        }
        m_tokenValue = value;
        // Only values that fit a signed 32-bit integer are T_INTEGER: 0x7FFFFFFF is one,
        // 0x80000000 is a T_NUMBER.
        return value <= 2147483647.0 ? T_INTEGER : T_NUMBER;
    }

    // Collect the text: digits, a fraction when a digit follows the point, an
    // exponent only when a digit (or a sign and a digit) follows the e.
    std::string text;
    text.push_back(char(first));
    if (first != u'.') {
        while (isAsciiDigit(m_ch) && m_cursor <= m_textEnd) {
            text.push_back(char(m_ch));
            scanChar();
        }
        if (m_ch == u'.' && isAsciiDigit(peek())) {
            text.push_back('.');
            scanChar();
        }
    }
    while (isAsciiDigit(m_ch) && m_cursor <= m_textEnd) {
        text.push_back(char(m_ch));
        scanChar();
    }
    if ((m_ch == u'e' || m_ch == u'E') &&
        (isAsciiDigit(peek()) || ((peek() == u'+' || peek() == u'-') && isAsciiDigit(peek(1))))) {
        text.push_back(char(m_ch));
        scanChar();
        if (m_ch == u'+' || m_ch == u'-') {
            text.push_back(char(m_ch));
            scanChar();
        }
        while (isAsciiDigit(m_ch) && m_cursor <= m_textEnd) {
            text.push_back(char(m_ch));
            scanChar();
        }
    }
    if (text == "0") {
        m_tokenValue = 0;
        return T_INTEGER;
    }
    double value = 0;
    // A value out of range, such as 1e999, ends here with the value set to 0.
    if (!textToDouble(text.c_str(), int(text.size()), &value)) {
        m_tokenValue = 0;
        setError(2, "Illegal exponential number syntax");
        return T_ERROR;
    }
    m_tokenValue = value;
    return T_NUMBER;
}

// Reads a regular expression after lex() has returned its first slash as a division operator,
// since only the caller knows which of the two is meant. The body goes to m_tokenText without
// slashes or flags. On failure only m_errorMessage is set, not the error code.
bool Lexer::scanRegExp(int prefix)
{
    m_tokenText.clear();
    // The caller had the token "/=", so the equals sign is consumed already but belongs to the
    // pattern.
    if (prefix == 1)
        m_tokenText.append(KChar('='));
    m_validTokenText = true;
    m_patternFlags = 0;
    for (;;) {
        if (m_cursor > m_textEnd || m_ch == 0 || m_ch == u'\r' || m_ch == u'\n') {
            m_errorMessage = KString("Unterminated regular expression literal");
            return false;
        }
        if (m_ch == u'/') {
            scanChar();
            break;
        }
        // The backslash stays in the pattern along with the unit it escapes, so an escaped slash
        // does not end the literal.
        if (m_ch == u'\\') {
            m_tokenText.append(KChar('\\'));
            scanChar();
            if (m_cursor > m_textEnd || m_ch == 0 || m_ch == u'\r' || m_ch == u'\n')
                continue; // a backslash does not protect a line break
        }
        m_tokenText.append(KChar(m_ch));
        scanChar();
    }
    while ((isIdentifierPart(m_ch) || m_ch == u'$') && m_cursor <= m_textEnd) {
        if (m_ch == u'i') {
            // Flags are collected as bits, so "im" and "mi" both give 3 and a repeated flag
            // changes nothing.
            m_patternFlags |= 1;
        } else if (m_ch == u'm') {
            m_patternFlags |= 2;
        } else {
            KString message("Invalid regular expression flag '");
            message.append(KChar(m_ch));
            message.append(KChar('\''));
            m_errorMessage = message;
            return false;
        }
        scanChar();
    }
    // lex() measured only the operator; the token now reaches to the end of the flags.
    m_tokenLength = m_cursor - m_tokenStart - 1;
    return true;
}

// ---- static text routines

int Lexer::classify(const char16_t* text, int length)
{
    return classifyUnits(text, length);
}

int Lexer::classify(const KString& text)
{
    if (text.isUtf16())
        return classifyUnits(reinterpret_cast<const char16_t*>(text.constUtf16Data()), text.length());
    return classifyUnits(reinterpret_cast<const unsigned char*>(text.constData()), text.length());
}

int Lexer::classify(const KStringRef& text)
{
    const int length = text.length();
    // Also keeps the copy below within its 16 units.
    if (length < 2 || length > 15)
        return T_IDENTIFIER;
    char16_t units[16];
    for (int i = 0; i < length; ++i)
        units[i] = text.at(i).unicode();
    return classifyUnits(units, length);
}

// Checks the characters only: keywords pass, while an empty text or one with a dollar sign does
// not.
bool Lexer::isIdentifier(const KString& text)
{
    const int length = text.length();
    if (length == 0)
        return false;
    const char16_t first = text.at(0).unicode();
    if (!isAsciiLetter(first) && first != u'_')
        return false;
    for (int i = 1; i < length; ++i) {
        if (!isIdentifierPart(text.at(i).unicode()))
            return false;
    }
    return true;
}

// "width" passes; "Width" and "_x" fail on the first letter, and "if" fails as a keyword.
bool Lexer::isPropertyName(const KString& text)
{
    if (text.isEmpty())
        return false;
    const char16_t first = text.at(0).unicode();
    if (first < u'a' || first > u'z')
        return false;
    return isIdentifier(text) && classify(text) == T_IDENTIFIER;
}

bool Lexer::isPlaceholder(const KString& text)
{
    return text == placeholderText();
}

bool Lexer::isPlaceholder(const KStringRef& text)
{
    return text == KStringRef(&placeholderText(), 0, placeholderText().length());
}

KString Lexer::unescape(const KString& text)
{
    return text.unescaped();
}

KString Lexer::blockStringDelimiter(const KString& text)
{
    const int length = text.length();
    bool plain = length == 0 || (!(text.at(0) == KChar('`')) && !(text.at(length - 1) == KChar('`')));
    for (int i = 0; plain && i + 1 < length; ++i) {
        if (text.at(i) == KChar('`') && text.at(i + 1) == KChar('`'))
            plain = false;
    }
    if (plain)
        return KString("``");
    // Tries the tags 0, 1, 2 and so on in hexadecimal until the delimiter does not occur in the
    // text. A text of finite length can hold only so many of them, so the loop ends.
    for (unsigned n = 0;; ++n) {
        char buffer[16];
        const int count = std::snprintf(buffer, sizeof buffer, "`%x`", n);
        const KString delimiter(buffer, count);
        if (text.indexOf(delimiter) < 0)
            return delimiter;
    }
}

KString Lexer::unicodeEscape(char16_t unit)
{
    char buffer[8];
    const int count = std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(unit));
    return KString(buffer, count);
}

KString Lexer::unicodeEscape(uint32_t codePoint)
{
    char buffer[16];
    const int count = std::snprintf(buffer, sizeof buffer, "\\u{%X}", unsigned(codePoint));
    return KString(buffer, count);
}

// Reads a leading integer as JavaScript's parseInt does and ignores what follows the last digit:
// "12px" in radix 10 gives 12. Leading blanks are not skipped, so " 5" gives NaN. Radix 0 means
// that the prefix decides.
double Lexer::integerFromText(const char* text, int length, int radix)
{
    int i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        if (radix == 0 || radix == 16) {
            radix = 16;
            // Only the prefix is skipped, so "0x" with no digit behind it ends as NaN.
            i += 2;
        } else if (radix <= 33) {
            return negative ? -0.0 : 0.0;
        }
    } else if (radix == 0) {
        // With no radix given, a leading zero means octal: "010" gives 8, and "08" gives 0 because
        // the 8 stops the loop.
        radix = (i < length && text[i] == '0') ? 8 : 10;
    }
    if (radix < 2 || radix > 36)
        return std::nan("");
    double value = 0;
    bool any = false;
    for (; i < length; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else
            break;
        if (digit >= radix)
            break;
        value = value * radix + digit;
        any = true;
    }
    if (!any) {
        const int start = (length > 0 && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
        if (length - start == 8 && std::memcmp(text + start, "Infinity", 8) == 0)
            return negative ? -INFINITY : INFINITY;
        return std::nan("");
    }
    return negative ? -value : value;
}

double Lexer::integerFromText(const KString& text, int radix)
{
    std::string bytes;
    bytes.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        const uint16_t u = text.at(i).unicode();
        // Any unit outside ASCII becomes a question mark, which is no digit and so ends the number
        // at that place.
        bytes.push_back(u < 128 ? char(u) : '?');
    }
    return integerFromText(bytes.data(), int(bytes.size()), radix);
}

} // namespace Silver
