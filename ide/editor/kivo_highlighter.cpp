/*
 * Turns the tokens of a line lexer into text colours. For each line the lexer yields tokens with
 * offsets relative to the line, a rule picks a colour for each run, and a callback applies it. The
 * incremental path, highlightLine, applies runs to the line being highlighted and records the
 * lexer's end state, while the static functions first reset the whole document and then add each
 * line's start to the offsets. Objective-C, Java and shell code pass through the same lexer, so
 * their rules reinterpret component-language token kinds and compare the token's text where the
 * kind is not enough.
 */
#include "ide/editor/kivo_highlighter.h"

#include "core/text/text_document.h"
#include "core/text/text_format.h"
#include "ide/editor/text_line_lexer.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

// Token kinds of the component language.
constexpr int32_t KindArray = 8;
constexpr int32_t KindHashName = 18;
constexpr int32_t KindComma = 19;
constexpr int32_t KindDictionary = 29;
constexpr int32_t KindDot = 33;
// The four identifier kinds must stay consecutive, 55 to 58, because isIdentifier tests them as a
// range.
constexpr int32_t KindIdentifier = 55;
constexpr int32_t KindIdentifierNl = 56;
constexpr int32_t KindUpperIdentifier = 57;
constexpr int32_t KindUpperIdentifierNl = 58;
constexpr int32_t KindNumber = 61;
constexpr int32_t KindLeftParen = 66;
constexpr int32_t KindLeftParenNl = 67;
constexpr int32_t KindNumberNl = 77;
constexpr int32_t KindPlaceholder = 82;
constexpr int32_t KindRightParen = 96;
constexpr int32_t KindString = 101;
constexpr int32_t KindTask = 107;
constexpr int32_t KindTrue = 121;
constexpr int32_t KindFalse = 122;
constexpr int32_t KindMultilineString = 127;
constexpr int32_t KindBlockString = 128;
constexpr int32_t KindLineComment = 130;
constexpr int32_t KindBlockComment = 131;
constexpr int32_t KindAt = 132;
constexpr int32_t KindAs = 135;

bool isKeyword(int32_t kind)
{
    // The table is filled once, on the first call, and later calls read it. The largest kind
    // listed is 137; a kind of 140 or more needs both the array size and the bound in the return
    // statement raised.
    static const bool* table = [] {
        static bool flags[140] = {};
        for (int k : {1, 7, 9, 11, 12, 13, 14, 15, 16, 20, 21, 22, 25, 26, 27, 32, 37, 39, 40, 41, 42, 43, 46, 47, 48,
                 49, 50, 59, 60, 74, 78, 88, 95, 102, 103, 104, 105, 108, 109, 111, 114, 115, 116, 117, 120, 123, 125,
                 126, 133, 134, 135, 136, 137})
            flags[k] = true;
        return flags;
    }();
    // The range is checked before the table is indexed, so a kind such as -1 or 140 answers false
    // instead of reading outside the array.
    return kind >= 0 && kind < 140 && table[kind];
}

bool isUpperIdentifier(int32_t kind)
{
    return kind == KindUpperIdentifier || kind == KindUpperIdentifierNl;
}

bool isIdentifier(int32_t kind)
{
    return kind >= KindIdentifier && kind <= KindUpperIdentifierNl;
}

bool isLeftParen(int32_t kind)
{
    return kind == KindLeftParen || kind == KindLeftParenNl;
}

using Token = KivoTextLineLexer::Token;
using ColorRun = std::function<void(int, int, uint32_t)>;

// Consumes the attribute list after the "@" at index at: names separated
// by "," or, once, by "("; a closing ")" after the parenthesis is taken too.
// Answers the index of the last consumed token.
int attributeList(const std::vector<Token>& tokens, int at, const ColorRun& color)
{
    const int count = int(tokens.size());
    int j = at + 1;
    bool paren = false;
    // Names and separators must alternate. For the tokens "@", "a", ",", "b", "(", "c", ")" at
    // indices 0 to 6, the loop stops at 6, the closing parenthesis moves j to 7, and the answer is
    // 6.
    bool expectName = true;
    while (j < count) {
        const Token& next = tokens[size_t(j)];
        if (expectName && (isIdentifier(next.kind) || next.kind == KindPlaceholder)) {
            // Plain names, commas and parentheses get no colour here, and the caller skips them,
            // so a capitalised attribute name does not take the Type colour.
            if (next.kind == KindPlaceholder)
                color(next.start, next.length, KivoHighlighter::Placeholder);
            expectName = false;
        } else if (!expectName && next.kind == KindComma) {
            expectName = true;
        } else if (!expectName && !paren && isLeftParen(next.kind)) {
            paren = true;
            expectName = true;
        } else {
            // This is reached with or without a name after "(", so an empty pair is consumed as
            // well. Without an opened parenthesis, ")" ends the list and is left to the caller.
            if (paren && next.kind == KindRightParen)
                ++j;
            break;
        }
        ++j;
    }
    // When nothing follows the "@", or no name does, j is still at + 1 and the answer is at
    // itself. The result is never smaller than at, so the caller's loop moves on.
    return j - 1;
}

// Colours the tokens of one line of component-language code; color sets a
// run relative to the line's start.
void colorComponentLine(
    const KString& line, const std::vector<Token>& tokens, bool allDocComments, const ColorRun& color)
{
    const int count = int(tokens.size());
    auto startsWithCapital = [&](const Token& token) {
        // A token that starts past the end of the line reads as 0, which counts as no capital.
        const char16_t c = token.start < line.length() ? line.at(token.start).unicode() : 0;
        return c >= u'A' && c <= u'Z';
    };
    for (int i = 0; i < count; ++i) {
        const Token& token = tokens[size_t(i)];
        const int32_t kind = token.kind;
        if (isKeyword(kind)) {
            color(token.start, token.length, KivoHighlighter::Keyword);
        } else if (kind == KindHashName) {
            // "#Name" and every ".Name" after it form one literal.
            int end = i;
            // Advances in pairs of dot and capitalised name, and stops at a dot followed by
            // anything else. The + 2 bound keeps both look-aheads inside the vector.
            while (end + 2 < count && tokens[size_t(end + 1)].kind == KindDot &&
                isUpperIdentifier(tokens[size_t(end + 2)].kind))
                end += 2;
            const Token& last = tokens[size_t(end)];
            // The run reaches from the first token to the end of the last, including anything
            // between them. For "#Foo.Bar" at column 0, the last token starts at 5 with length 3,
            // which gives a length of 8.
            color(token.start, last.start + last.length - token.start, KivoHighlighter::Literal);
            // Skips the tokens already covered, which would otherwise be coloured again as types.
            i = end;
        } else if (kind == KindDot) {
            // The dot in "Foo.Bar" joins two type names and shares their colour; the dot in
            // "Foo.bar" keeps the default.
            if (i > 0 && i + 1 < count && isUpperIdentifier(tokens[size_t(i - 1)].kind) &&
                isUpperIdentifier(tokens[size_t(i + 1)].kind))
                color(token.start, token.length, KivoHighlighter::Type);
        } else if (kind == KindArray || kind == KindDictionary || kind == KindTask || isUpperIdentifier(kind)) {
            color(token.start, token.length, KivoHighlighter::Type);
        } else if (kind == KindIdentifier || kind == KindIdentifierNl) {
            // Looks back two tokens for "Type as name". The type may have any of the four
            // identifier kinds, but its text must begin with A to Z. The "as" token itself was
            // coloured by the keyword branch, since 135 is in that table. The look-back sees this
            // line's tokens alone, so a type on the line before is not found.
            if (i >= 2 && tokens[size_t(i - 1)].kind == KindAs && isIdentifier(tokens[size_t(i - 2)].kind) &&
                startsWithCapital(tokens[size_t(i - 2)]))
                color(token.start, token.length, KivoHighlighter::DeclaredName);
        } else if (kind == KindNumber || kind == KindNumberNl || kind == KindString || kind == KindMultilineString ||
            kind == KindBlockString || kind == KindTrue || kind == KindFalse) {
            color(token.start, token.length, KivoHighlighter::Literal);
        } else if (kind == KindPlaceholder) {
            color(token.start, token.length, KivoHighlighter::Placeholder);
        } else if (kind == KindLineComment) {
            // A comment starting with "///" is documentation, one starting with "// " is ordinary
            // unless allDocComments is set. Block comments below keep the ordinary colour in both
            // cases.
            const bool doc = allDocComments || line.mid(token.start, 3) == KString("///");
            color(token.start, token.length, doc ? KivoHighlighter::DocComment : KivoHighlighter::Comment);
        } else if (kind == KindBlockComment) {
            color(token.start, token.length, KivoHighlighter::Comment);
        } else if (kind == KindAt) {
            // i becomes the last consumed token, and the loop's own increment then goes on behind
            // the attribute list.
            i = attributeList(tokens, i, color);
        }
    }
}

// Answers the line without its trailing line break. The loop removes both characters of "\r\n".
// Since text is cut at the end only, token offsets stay valid, and a run up to the line's length
// does not cover the break.
KString lineBody(TextDocument* document, int line)
{
    KString text = document->lineText(line);
    while (!text.isEmpty() &&
        (text.at(text.length() - 1).unicode() == u'\n' || text.at(text.length() - 1).unicode() == u'\r'))
        text = text.left(text.length() - 1);
    return text;
}

// The colour constants hold red, green and blue with a zero alpha byte; this sets it to full, so
// 0xEF8C25 becomes 0xFFEF8C25.
Color opaque(uint32_t rgb)
{
    return Color::fromArgb(0xFF000000u | rgb);
}

} // namespace

KivoHighlighter::KivoHighlighter(KivoTextLineLexer* lexer, ParentChild* owner)
    : KivoHighlighter(ComponentStyle, lexer, owner)
{
}

// The lexer is held as a plain pointer and not deleted here, so it must stay alive for as long as
// lines are highlighted.
KivoHighlighter::KivoHighlighter(int32_t style, KivoTextLineLexer* lexer, ParentChild* owner)
    : ParentChild(owner), m_style(style), m_lexer(lexer)
{
}

KivoHighlighter::~KivoHighlighter() = default;

void KivoHighlighter::highlightLine(int line)
{
    if (!m_lexer || !document())
        return;
    const KivoTextLineLexer::LineTokens tokens = m_lexer->lineTokens(line);
    auto color = [this](int start, int length, uint32_t rgb) { setLineColor(start, length, opaque(rgb)); };
    if (m_style == ComponentStyle) {
        colorComponentLine(lineBody(document(), line), tokens.tokens, false, color);
    } else if (m_style == StringsStyle) {
        for (const Token& token : tokens.tokens) {
            // In a strings file both comment forms take the documentation colour, whatever they
            // start with. Tokens of other kinds stay uncoloured.
            if (token.kind == KindLineComment || token.kind == KindBlockComment)
                color(token.start, token.length, DocComment);
            else if (token.kind == KindString)
                color(token.start, token.length, Literal);
        }
    }
    // Recorded for every style, even one that colours nothing. The early return above leaves the
    // state as it was.
    setCurrentState(tokens.endState);
}

void KivoHighlighter::highlightDocument(TextDocument* document, KivoTextLineLexer* lexer, bool allDocComments)
{
    if (!document || !lexer)
        return;
    // The rules leave many tokens untouched, so colours from an earlier pass would remain without
    // this. It replaces the whole format of the range, not the colour alone.
    document->setFormat(0, document->length(), TextFormat());
    const int count = document->lineCount();
    for (int line = 0; line < count; ++line) {
        const KivoTextLineLexer::LineTokens tokens = lexer->lineTokens(line);
        // Token offsets count from the line's start, and the document wants absolute positions:
        // with a line starting at 120, a token at 4 is coloured at 124.
        const int start = tokens.lineStart;
        colorComponentLine(lineBody(document, line), tokens.tokens, allDocComments,
            [&](int from, int length, uint32_t rgb) { document->setFormatColor(start + from, length, opaque(rgb)); });
    }
}

namespace {

// These kinds are also listed by number in isKeyword, which is how component-language code colours
// them. If the lexer's numbering changes, both places must follow.
constexpr int32_t KindDo = 32;
constexpr int32_t KindFor = 48;
constexpr int32_t KindIn = 60;
constexpr int32_t KindStatic = 105;
constexpr int32_t KindVoid = 115;
constexpr int32_t KindWhile = 116;
constexpr int32_t KindReserved = 126;
constexpr int32_t KindPublic = 133;

bool isString(int32_t kind)
{
    return kind == KindString || kind == KindMultilineString || kind == KindBlockString;
}

bool equalsAny(const KString& word, std::initializer_list<const char*> words)
{
    for (const char* candidate : words) {
        if (word == KString::fromLatin1(candidate))
            return true;
    }
    return false;
}

// Clears the document's colours and colours each line with rule, given the
// line's text, its tokens and a colouring of line-relative runs.
void colorLines(TextDocument* document, KivoTextLineLexer* lexer,
    const std::function<void(const KString&, const std::vector<Token>&, const ColorRun&)>& rule)
{
    if (!document || !lexer)
        return;
    document->setFormat(0, document->length(), TextFormat());
    const int count = document->lineCount();
    for (int line = 0; line < count; ++line) {
        const KivoTextLineLexer::LineTokens tokens = lexer->lineTokens(line);
        const int start = tokens.lineStart;
        // The rule is called within the loop and the callback captures start by reference, so a
        // rule must not keep the callback for later.
        rule(lineBody(document, line), tokens.tokens,
            [&](int from, int length, uint32_t rgb) { document->setFormatColor(start + from, length, opaque(rgb)); });
    }
}

KString tokenText(const KString& line, const Token& token)
{
    return line.mid(token.start, token.length);
}

} // namespace

void KivoHighlighter::highlightObjectiveC(TextDocument* document, KivoTextLineLexer* lexer)
{
    colorLines(document, lexer, [](const KString& line, const std::vector<Token>& tokens, const ColorRun& color) {
        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            // The "@" and whatever token follows it are coloured as a pair, and the extra
            // increment keeps the second from being examined again. An "@" at the end of the line
            // gets no colour.
            if (token.kind == KindAt && i + 1 < tokens.size()) {
                color(token.start, token.length, ObjectiveCKeyword);
                color(tokens[i + 1].start, tokens[i + 1].length, ObjectiveCKeyword);
                ++i;
            } else if (token.kind == KindVoid) {
                color(token.start, token.length, ObjectiveCKeyword);
            } else if (token.kind == KindHashName && tokenText(line, token) == KString::fromLatin1("#include")) {
                color(token.start, token.length, ObjectiveCInclude);
                // Everything after "#include" is taken as the path, whatever tokens it was split
                // into. The return ends this line's rule; the next line starts afresh. Other hash
                // names stay uncoloured.
                const int rest = token.start + token.length;
                if (rest < line.length())
                    color(rest, line.length() - rest, ObjectiveCIncludePath);
                return;
            } else if (isIdentifier(token.kind)) {
                const KString word = tokenText(line, token);
                // Compares the first two letters, so "NSString" and "UIView" match by prefix. This
                // test comes before the exact words, which begin with none of these pairs.
                if (equalsAny(word.left(2), {"NS", "UI", "CF", "CG"}))
                    color(token.start, token.length, ObjectiveCFrameworkType);
                else if (equalsAny(word, {"weak", "strong", "nonatomic", "BOOL", "int", "id"}))
                    color(token.start, token.length, ObjectiveCKeyword);
            }
        }
    });
}

void KivoHighlighter::highlightJava(TextDocument* document, KivoTextLineLexer* lexer)
{
    colorLines(document, lexer, [](const KString& line, const std::vector<Token>& tokens, const ColorRun& color) {
        for (const Token& token : tokens) {
            // The three kinds decide by themselves. For identifiers and the reserved kind the text
            // decides instead, because Java's "int" or "extends" has no kind of its own here.
            // Strings and comments are left uncoloured.
            bool keyword = token.kind == KindStatic || token.kind == KindVoid || token.kind == KindPublic;
            if (isIdentifier(token.kind))
                keyword = equalsAny(
                    tokenText(line, token), {"int", "byte", "short", "long", "float", "double", "boolean", "char"});
            else if (token.kind == KindReserved)
                keyword = equalsAny(tokenText(line, token), {"class", "protected", "interface", "abstract", "extends"});
            if (keyword)
                color(token.start, token.length, Keyword);
        }
    });
}

void KivoHighlighter::highlightShell(TextDocument* document, KivoTextLineLexer* lexer)
{
    colorLines(document, lexer, [](const KString& line, const std::vector<Token>& tokens, const ColorRun& color) {
        for (const Token& token : tokens) {
            // Loop words arrive with kinds of their own, except "done", which the lexer hands over
            // as an ordinary identifier and which is therefore matched by text.
            if (token.kind == KindDo || token.kind == KindFor || token.kind == KindIn || token.kind == KindWhile ||
                ((token.kind == KindIdentifier || token.kind == KindIdentifierNl) &&
                    tokenText(line, token) == KString::fromLatin1("done")))
                color(token.start, token.length, Keyword);
            else if (isString(token.kind))
                color(token.start, token.length, Literal);
            else if (isUpperIdentifier(token.kind))
                color(token.start, token.length, Type);
        }
    });
}
