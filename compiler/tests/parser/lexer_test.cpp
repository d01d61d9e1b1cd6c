/*
 * Feeds short literal sources to the lexer and checks the tokens, positions, values and spellings
 * that come back. Table rows go through one helper that builds a fresh pool, context and lexer for
 * each row, so no setting leaks from one row into the next. Later tests keep one lexer and call
 * setCode again for each new text. They also check what the lexer leaves in the context, its
 * completion and regular expression modes, and its static text routines. The last test drives the
 * span scanner, which reports only strings and comments as such and returns the text between them
 * as T_ERROR.
 */
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/span_scanner.h"
#include "core/tests/support/string_bytes.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Silver;

namespace {

// Compared with an exact != in runRow, so it must be a number no row expects. Rows that check a
// spelling but no value write it out to reach the next field.
constexpr double Any = -12345.5; // value not checked

// Offsets and lengths count characters of the decoded text, not UTF-8 bytes: the guillemets around
// "name" take two bytes each, yet the placeholder has length 6. Lines and columns start at 1, but
// a semicolon inserted at a line break has column 0.
struct Tok {
    int kind;
    int offset;
    int length;
    int line;
    int column;
    double value = Any;
    const char* spell = nullptr; // tokenSpell, UTF-8; not checked when null
};

// Bits that runRow tests with &, so each needs its own power of two and a row may combine them.
enum Options {
    None = 0,
    LineBreakKindsOff = 1,
    NoContext = 2,
    KeywordsOff = 4,
    Multiline = 8,
    Dollar = 16
};

// The token list must be complete, because runRow expects T_EOF right after the last entry. The
// options come last so that most rows can leave them out.
struct Row {
    const char* name;
    const char* source;
    std::vector<Tok> tokens;
    int options = None;
};

std::string utf8(const KStringRef& view)
{
    return KivoTest::utf8Text(view);
}

void runRow(const Row& row)
{
    // Every row fails at the same source lines, so the traces are what tell which row and which
    // token went wrong.
    SCOPED_TRACE(row.name);
    MemoryPool pool;
    ParseContext context(&pool);
    // Without a context an unterminated string is lexed as T_ERROR. With one it is still a
    // T_STRING_LITERAL holding the text read so far.
    Lexer lexer((row.options & NoContext) ? nullptr : &context);
    lexer.setLineBreakKindsOff(row.options & LineBreakKindsOff);
    lexer.setKeywordsOff(row.options & KeywordsOff);
    lexer.setMultilineStrings(row.options & Multiline);
    lexer.setDollarIdentifiers(row.options & Dollar);
    lexer.setCode(KString::fromUtf8(std::string(row.source)), 1);
    for (size_t i = 0; i < row.tokens.size(); ++i) {
        const Tok& t = row.tokens[i];
        SCOPED_TRACE("token " + std::to_string(i));
        // lex() has to come first, as the accessors below describe the token it has just returned.
        // A mismatch does not stop the row, so the later tokens are still compared.
        EXPECT_EQ(lexer.lex(), t.kind);
        EXPECT_EQ(lexer.tokenOffset(), t.offset);
        EXPECT_EQ(lexer.tokenLength(), t.length);
        EXPECT_EQ(lexer.tokenStartLine(), t.line);
        EXPECT_EQ(lexer.tokenStartColumn(), t.column);
        if (t.value != Any) {
            EXPECT_DOUBLE_EQ(lexer.tokenValue(), t.value);
        }
        if (t.spell) {
            EXPECT_EQ(utf8(lexer.tokenSpell()), std::string(t.spell));
        }
    }
    // Asked twice to check that the end of the text repeats.
    EXPECT_EQ(lexer.lex(), T_EOF);
    EXPECT_EQ(lexer.lex(), T_EOF);
}

} // namespace

TEST(Lexer, TokenTable)
{
    // An inserted semicolon before "++" reports the place of the "++", which then comes again as
    // its own token: both are at offset 2 in "a\n++b". After "return" or "break" the semicolon is
    // empty and stands at the line break. CR LF counts as one line break but two characters, so in
    // "break \r\nx" the semicolon is at 6 and x at 8. "0123" is the decimal number 123 here, and a
    // point or an "e" without digits after it is left for the next token.
    const std::vector<Row> rows = {
        {"semicolon before ++ after a line break", "a\n++b",
            {{T_IDENTIFIER, 0, 1, 1, 1, Any, "a"}, {T_SEMICOLON, 2, 2, 2, 1}, {T_PLUS_PLUS, 2, 2, 2, 1},
                {T_IDENTIFIER, 4, 1, 2, 3}}},
        {"no semicolon after a delimiter", "{\n--b",
            {{T_LBRACE, 0, 1, 1, 1}, {T_MINUS_MINUS, 2, 2, 2, 1}, {T_IDENTIFIER, 4, 1, 2, 3}}},
        {"return before a line break", "return\nx",
            {{T_RETURN, 0, 6, 1, 1, Any, "return"}, {T_SEMICOLON, 6, 0, 2, 0}, {T_IDENTIFIER_NL, 7, 1, 2, 1}}},
        {"break before a line break", "break \r\nx",
            {{T_BREAK, 0, 5, 1, 1}, {T_SEMICOLON, 6, 0, 2, 0}, {T_IDENTIFIER_NL, 8, 1, 2, 1}}},
        {"identifier kinds", "abc Abc\nabc\nAbc\n(",
            {{T_IDENTIFIER, 0, 3, 1, 1}, {T_UPPER_IDENTIFIER, 4, 3, 1, 5}, {T_IDENTIFIER_NL, 8, 3, 2, 1},
                {T_UPPER_IDENTIFIER_NL, 12, 3, 3, 1}, {T_LPAREN_NL, 16, 1, 4, 1}}},
        {"identifier kinds without line-break kinds", "abc\nAbc\n(",
            {{T_IDENTIFIER, 0, 3, 1, 1}, {T_UPPER_IDENTIFIER, 4, 3, 2, 1}, {T_LPAREN, 8, 1, 3, 1}}, LineBreakKindsOff},
        {"double underscore", "__foo __debug _a",
            {{T_ERROR, 0, 5, 1, 1}, {T_DEBUG, 6, 7, 1, 7}, {T_IDENTIFIER, 14, 2, 1, 15}}},
        {"keywords off", "property __foo", {{T_IDENTIFIER, 0, 8, 1, 1}, {T_IDENTIFIER, 9, 5, 1, 10}}, KeywordsOff},
        {"dollar identifiers", "$Foo $bar", {{T_UPPER_IDENTIFIER, 0, 4, 1, 1}, {T_IDENTIFIER, 5, 4, 1, 6}}, Dollar},
        {"dollar without the option", "$", {{T_ERROR, 0, 1, 1, 1}}},
        {"integer then point", "1.", {{T_INTEGER, 0, 1, 1, 1, 1}, {T_DOT, 1, 1, 1, 2}}},
        {"numbers", "1.5 .5 1e3 0x10 0xFFFFFFFF 0123 0 2.5e-1",
            {{T_NUMBER, 0, 3, 1, 1, 1.5}, {T_NUMBER, 4, 2, 1, 5, 0.5}, {T_NUMBER, 7, 3, 1, 8, 1000},
                {T_INTEGER, 11, 4, 1, 12, 16}, {T_NUMBER, 16, 10, 1, 17, 4294967295.0}, {T_NUMBER, 27, 4, 1, 28, 123},
                {T_INTEGER, 32, 1, 1, 33, 0}, {T_NUMBER, 34, 6, 1, 35, 0.25}}},
        {"exponent letter without digits", "1e", {{T_INTEGER, 0, 1, 1, 1, 1}, {T_IDENTIFIER, 1, 1, 1, 2, Any, "e"}}},
        {"exponent out of range", "1e999", {{T_ERROR, 0, 5, 1, 1}}},
        {"single quote", "'a'", {{T_ERROR, 0, 1, 1, 1}, {T_IDENTIFIER, 1, 1, 1, 2}, {T_ERROR, 2, 1, 1, 3}}},
        {"strings", "\"ab\" \"a\\nb\\u0041\\u{1F600}\"",
            {{T_STRING_LITERAL, 0, 4, 1, 1, Any, "ab"}, {T_STRING_LITERAL, 5, 21, 1, 6, Any, "a\nbA\xF0\x9F\x98\x80"}}},
        {"escaped line break", "\"a\\\r\nb\"", {{T_STRING_LITERAL, 0, 7, 1, 1, Any, "a\nb"}}},
        {"unterminated string with a context", "\"ab\ncd",
            {{T_STRING_LITERAL, 0, 3, 1, 1, Any, "ab"}, {T_IDENTIFIER_NL, 4, 2, 2, 1}}},
        {"unterminated string without a context", "\"ab\ncd", {{T_ERROR, 0, 3, 1, 1}, {T_IDENTIFIER_NL, 4, 2, 2, 1}},
            NoContext},
        {"multi-line string", "\"a\nb\" x",
            {{T_MULTILINE_STRING_LITERAL, 0, 5, 1, 1, Any, "a\nb"}, {T_IDENTIFIER, 6, 1, 2, 4}}, Multiline},
        {"block strings", "``a`b`` `k`a``b`k`",
            {{T_BLOCK_STRING_LITERAL, 0, 7, 1, 1, Any, "a`b"}, {T_BLOCK_STRING_LITERAL, 8, 10, 1, 9, Any, "a``b"}}},
        {"block string across lines", "``a\nb`` c",
            {{T_BLOCK_STRING_LITERAL, 0, 7, 1, 1, Any, "a\nb"}, {T_IDENTIFIER, 8, 1, 2, 5}}},
        {"unterminated block string", "``abc", {{T_ERROR, 0, 5, 1, 1}}},
        {"placeholder",
            "\xC2\xAB"
            "name\xC2\xBB x",
            {{T_PLACEHOLDER, 0, 6, 1, 1, Any, "<<placeholder>>"}, {T_IDENTIFIER, 7, 1, 1, 8}}},
        {"placeholder without its end",
            "\xC2\xAB"
            "name\nx",
            {{T_ERROR, 0, 1, 1, 1}, {T_IDENTIFIER, 1, 4, 1, 2}, {T_IDENTIFIER_NL, 6, 1, 2, 1}}},
        {"data string", "\xC2\xAB\"a b\"\xC2\xBB", {{T_DATA_STRING_LITERAL, 0, 7, 1, 1, Any, "a b"}}},
        {"directional quote", "\xE2\x80\x9C", {{T_DIRECTIONAL_QUOTE, 0, 1, 1, 1}}},
        {"colour", "#fff_1 #", {{T_COLOR, 0, 6, 1, 1, Any, "#fff_1"}, {T_COLOR, 7, 1, 1, 8, Any, "#"}}},
        {"unterminated block comment", "a /* x", {{T_IDENTIFIER, 0, 1, 1, 1}, {T_DIVIDE, 2, 4, 1, 3}}},
        {"line ends", "a\r\nb\rc\nd",
            {{T_IDENTIFIER, 0, 1, 1, 1}, {T_IDENTIFIER_NL, 3, 1, 2, 1}, {T_IDENTIFIER_NL, 5, 1, 3, 1},
                {T_IDENTIFIER_NL, 7, 1, 4, 1}}},
        {"operators", "<-> <- |^= |^ >>= &^= ..< ... .. -> %=",
            {{T_LEFT_RIGHT_ARROW, 0, 3, 1, 1}, {T_LEFT_ARROW, 4, 2, 1, 5}, {T_OR_XOR_EQ, 7, 3, 1, 8},
                {T_OR_XOR, 11, 2, 1, 12}, {T_GT_GT_EQ, 14, 3, 1, 15}, {T_AND_XOR_EQ, 18, 3, 1, 19},
                {T_DOT_DOT_LT, 22, 3, 1, 23}, {T_ELLIPSIS, 26, 3, 1, 27}, {T_DOT_DOT, 30, 2, 1, 31},
                {T_ARROW, 33, 2, 1, 34}, {T_REMAINDER_EQ, 36, 2, 1, 37}}},
    };
    for (const Row& row : rows)
        runRow(row);
}

TEST(Lexer, CommentsAndDiagnosticsGoToTheContext)
{
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString("a // hi\nb /* c\n */ d \"x\ny"), 1);
    // The tokens are dropped here. Comments and diagnostics collect in the context while the text
    // is read, so they are complete only after T_EOF.
    while (lexer.lex() != T_EOF) { }
    ASSERT_EQ(context.comments().size(), 2u);
    EXPECT_EQ(context.comments()[0], SourceLocation(4, 3, 1, 5));
    EXPECT_EQ(context.comments()[1], SourceLocation(12, 4, 2, 5));
    ASSERT_EQ(context.diagnostics().size(), 1u);
    EXPECT_EQ(context.diagnostics()[0].message, KString("Unterminated string literal"));
    EXPECT_EQ(context.diagnostics()[0].location, SourceLocation(21, 2, 3, 7));
}

TEST(Lexer, CompletionMarker)
{
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    // "a.bc": the region covers "bc".
    lexer.setCode(KString("a.bc\nd"), 1, 2, 2);
    EXPECT_EQ(lexer.lex(), T_IDENTIFIER);
    EXPECT_EQ(lexer.lex(), T_DOT);
    EXPECT_EQ(lexer.lex(), T_COMPLETION);
    // The token is as long as the region given to setCode, and lexing goes on after it with the d
    // on the next line.
    EXPECT_EQ(lexer.tokenLength(), 2);
    EXPECT_EQ(lexer.lex(), T_IDENTIFIER_NL);

    // A region reaching past the end is cut to the text.
    lexer.setCode(KString("a\nb"), 1, 2, 100);
    EXPECT_EQ(lexer.lex(), T_IDENTIFIER);
    EXPECT_EQ(lexer.lex(), T_COMPLETION_NL);
    EXPECT_EQ(lexer.tokenLength(), 1);
    EXPECT_EQ(lexer.lex(), T_EOF);

    // A BEL elsewhere is an error token.
    lexer.setCode(KString("a\x07"), 1);
    EXPECT_EQ(lexer.lex(), T_IDENTIFIER);
    EXPECT_EQ(lexer.lex(), T_ERROR);
}

TEST(Lexer, RegularExpressions)
{
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString("/a\\/b/im x"), 1);
    EXPECT_EQ(lexer.lex(), T_DIVIDE);
    // The lexer cannot tell a division from a regular expression, so it returns the slash as an
    // operator and the caller asks for a rescan from there. This must happen before the next
    // lex(). The argument is 0 after "/" and 1 after "/=", where the "=" already read belongs to
    // the pattern.
    ASSERT_TRUE(lexer.scanRegExp(0));
    EXPECT_EQ(lexer.tokenText(), KString("a\\/b"));
    // The flags i and m together give 3.
    EXPECT_EQ(lexer.patternFlags(), 3);
    // The length spans both slashes and the flags, 8 characters, while tokenText holds the pattern
    // alone with its escape untouched.
    EXPECT_EQ(lexer.tokenLength(), 8);
    EXPECT_EQ(lexer.lex(), T_IDENTIFIER);

    lexer.setCode(KString("/=a/g"), 1);
    EXPECT_EQ(lexer.lex(), T_DIVIDE_EQ);
    EXPECT_FALSE(lexer.scanRegExp(1));
    EXPECT_EQ(lexer.errorMessage(), KString("Invalid regular expression flag 'g'"));

    lexer.setCode(KString("/ab\\\ncd/"), 1);
    EXPECT_EQ(lexer.lex(), T_DIVIDE);
    // A backslash does not carry a regular expression over a line break, though it does carry a
    // string literal.
    EXPECT_FALSE(lexer.scanRegExp(0));
    EXPECT_EQ(lexer.errorMessage(), KString("Unterminated regular expression literal"));
}

TEST(Lexer, TextRoutines)
{
    EXPECT_EQ(Lexer::classify(KString("property")), T_PROPERTY);
    EXPECT_EQ(Lexer::classify(KString("__static_config")), T_STATIC_CONFIG);
    EXPECT_EQ(Lexer::classify(KString("implements")), T_RESERVED_WORD);
    // Keywords are matched by case. A capitalised word is a plain T_IDENTIFIER here, while lex()
    // tells upper-case names apart.
    EXPECT_EQ(Lexer::classify(KString("Property")), T_IDENTIFIER);
    EXPECT_EQ(Lexer::classify(KString("a")), T_IDENTIFIER);

    EXPECT_TRUE(Lexer::isIdentifier(KString("_a1")));
    EXPECT_FALSE(Lexer::isIdentifier(KString("1a")));
    EXPECT_FALSE(Lexer::isIdentifier(KString("")));
    EXPECT_TRUE(Lexer::isPropertyName(KString("width")));
    // A property name is narrower than an identifier: a capital first letter, a keyword or a
    // dollar sign rules it out.
    EXPECT_FALSE(Lexer::isPropertyName(KString("Width")));
    EXPECT_FALSE(Lexer::isPropertyName(KString("for")));
    EXPECT_FALSE(Lexer::isPropertyName(KString("a$")));
    EXPECT_TRUE(Lexer::isPlaceholder(KString("<<placeholder>>")));

    // An unknown escape such as \q keeps its letter and loses the backslash.
    EXPECT_EQ(Lexer::unescape(KString("a\\tb\\x41\\q")), KString("a\tbAq"));
    // The delimiter must not occur in the text. "a``b" rules out the plain pair, and "`0` `1`"
    // uses up the first two numbers, which leaves 2. Text that begins with a backtick would run
    // into a plain pair, so "`x" gets `0`.
    EXPECT_EQ(Lexer::blockStringDelimiter(KString("a`b")), KString("``"));
    EXPECT_EQ(Lexer::blockStringDelimiter(KString("a``b")), KString("`0`"));
    EXPECT_EQ(Lexer::blockStringDelimiter(KString("`0` `1`")), KString("`2`"));
    EXPECT_EQ(Lexer::blockStringDelimiter(KString("`x")), KString("`0`"));
    // The casts pick the overload: a 16-bit unit gives four padded digits, a code point gives the
    // braced form.
    EXPECT_EQ(Lexer::unicodeEscape(char16_t(0xab)), KString("\\u00AB"));
    EXPECT_EQ(Lexer::unicodeEscape(uint32_t(0x1F600)), KString("\\u{1F600}"));

    EXPECT_EQ(Lexer::integerFromText("0x1f", 4, 0), 31);
    // Radix 0 lets the prefix decide: 0x is hexadecimal and a leading 0 is octal, so -017 is -(1 *
    // 8 + 7) = -15.
    EXPECT_EQ(Lexer::integerFromText("-017", 4, 0), -15);
    EXPECT_EQ(Lexer::integerFromText("17", 2, 0), 17);
    // With radix 10 reading stops at the x, leaving the 0 before it.
    EXPECT_EQ(Lexer::integerFromText("0x10", 4, 10), 0);
    EXPECT_EQ(Lexer::integerFromText("zz", 2, 36), 35 * 36 + 35);
    // No digit at all gives NaN, which is unequal even to itself, so EXPECT_EQ could not test it.
    EXPECT_TRUE(std::isnan(Lexer::integerFromText("g", 1, 16)));
    EXPECT_EQ(Lexer::integerFromText("Infinity", 8, 10), INFINITY);
    EXPECT_EQ(Lexer::integerFromText("-Infinity", 9, 10), -INFINITY);
}

TEST(SpanScanner, SpansThatCrossLines)
{
    SpanScanner scanner;
    scanner.setCode(KString("a \"x\\\"\" /* c\n */ b // d\n`t`x`t`"), 1);
    // T_ERROR marks ordinary text here, not a failure. The lengths add up to 31, the whole source,
    // so the spans leave no gap.
    const std::vector<std::pair<int, int>> expected = {{T_ERROR, 2}, {T_STRING_LITERAL, 5}, {T_ERROR, 1},
        {T_BLOCK_COMMENT, 8}, {T_ERROR, 3}, {T_LINE_COMMENT, 4}, {T_ERROR, 1}, {T_BLOCK_STRING_LITERAL, 7}};
    for (const auto& [kind, length] : expected) {
        EXPECT_EQ(scanner.lex(), kind);
        EXPECT_EQ(scanner.tokenLength(), length);
        EXPECT_FALSE(scanner.unterminated());
    }
    EXPECT_EQ(scanner.lex(), T_EOF);
    // Counted from 1 with two line breaks, one inside the block comment and one after the line
    // comment.
    EXPECT_EQ(scanner.lineNumber(), 3);

    scanner.setCode(KString("\"ab\ncd"), 1);
    EXPECT_EQ(scanner.lex(), T_STRING_LITERAL);
    EXPECT_TRUE(scanner.unterminated());
    // Now the line break belongs to the string. The same text without its closing quote ended at
    // the break above and was reported as unterminated.
    scanner.setMultilineStrings(true);
    scanner.setCode(KString("\"ab\ncd\""), 1);
    EXPECT_EQ(scanner.lex(), T_MULTILINE_STRING_LITERAL);
    EXPECT_FALSE(scanner.unterminated());
    scanner.setCode(KString("/* x"), 1);
    EXPECT_EQ(scanner.lex(), T_BLOCK_COMMENT);
    EXPECT_TRUE(scanner.unterminated());
}
