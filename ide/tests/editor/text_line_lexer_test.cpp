#include "compiler/parser/token_kind.h"
#include "core/text/text_document.h"
#include "ide/editor/text_line_lexer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Lexer = KivoTextLineLexer;

std::vector<int> kinds(const Lexer::LineTokens& tokens)
{
    std::vector<int> out;
    for (const Lexer::Token& token : tokens.tokens)
        out.push_back(token.kind);
    return out;
}

TEST(TextLineLexer, EmptyDocument)
{
    TextDocument document;
    Lexer lexer(&document);
    EXPECT_TRUE(lexer.chunks().empty());
    const Lexer::LineTokens line = lexer.lineTokens(0);
    EXPECT_TRUE(line.tokens.empty());
    EXPECT_EQ(line.startState, 0);
    EXPECT_EQ(line.endState, 0);
    const Lexer::Chunk chunk = lexer.chunkAt(0);
    EXPECT_EQ(chunk.kind, 0);
    EXPECT_TRUE(chunk.terminated);
    EXPECT_EQ(lexer.dumpText().toStdString(), "KivoTextLineLexer: 0 chunks\n");
}

TEST(TextLineLexer, ChunksOfEveryKind)
{
    TextDocument document;
    document.setText(KString("a = \"x\\\"y\" // c\r\nb /* d\n e */ `t`s`t` \"open\nz"));
    Lexer lexer(&document);
    EXPECT_EQ(lexer.dumpText().toStdString(),
        "KivoTextLineLexer: 11 chunks\n"
        "    0 T_CHARACTER_RUN 1: 0:0-0:4\n"
        "    1 T_STRING_LITERAL 1: 0:4-0:10\n"
        "    2 T_CHARACTER_RUN 1: 0:10-0:11\n"
        "    3 T_LINE_COMMENT 1: 0:11-0:15\n"
        "    4 T_CHARACTER_RUN 1: 0:15-1:2\n"
        "    5 T_BLOCK_COMMENT 1: 1:2-2:5\n"
        "    6 T_CHARACTER_RUN 1: 2:5-2:6\n"
        "    7 T_BLOCK_STRING_LITERAL 1: 2:6-2:13\n"
        "    8 T_CHARACTER_RUN 1: 2:13-2:14\n"
        "    9 T_STRING_LITERAL 0: 2:14-2:19\n"
        "    10 T_CHARACTER_RUN 1: 2:19-3:1\n");
}

TEST(TextLineLexer, OpenStringEndsAtItsLine)
{
    TextDocument document;
    document.setText(KString("x: \"abc\ny: 1"));
    Lexer lexer(&document);
    const Lexer::LineTokens first = lexer.lineTokens(0);
    EXPECT_EQ(first.endState, 0);
    EXPECT_EQ(kinds(first).back(), Lexer::StringLiteral);
    EXPECT_FALSE(lexer.chunkAt(5).terminated);
    const Lexer::LineTokens second = lexer.lineTokens(1);
    EXPECT_EQ(second.startState, 0);
    EXPECT_EQ(kinds(second), (std::vector<int>{Silver::T_IDENTIFIER, Silver::T_COLON, Silver::T_INTEGER}));
}

TEST(TextLineLexer, OpenBlockCommentRunsToTheEnd)
{
    TextDocument document;
    document.setText(KString("a {\n/* one\ntwo\nthree"));
    Lexer lexer(&document);
    const Lexer::LineTokens first = lexer.lineTokens(1);
    EXPECT_EQ(first.startState, 0);
    EXPECT_EQ(first.endState, 1);
    for (int line : {2, 3}) {
        const Lexer::LineTokens tokens = lexer.lineTokens(line);
        EXPECT_EQ(tokens.startState, 1) << line;
        ASSERT_EQ(tokens.tokens.size(), 1u) << line;
        EXPECT_EQ(tokens.tokens[0].kind, Lexer::BlockComment);
        EXPECT_EQ(tokens.tokens[0].start, 0);
    }
    const Lexer::Chunk atEnd = lexer.chunkAt(document.length());
    EXPECT_EQ(atEnd.kind, Lexer::BlockComment);
    EXPECT_FALSE(atEnd.terminated);
    // The line that ends inside the comment does not end with an open brace.
    document.setText(KString("a { /* x\n*/"));
    EXPECT_FALSE(lexer.lineTokens(0).endsWithOpen());
}

TEST(TextLineLexer, ChunkEndingAtALineBreakGivesNothingToTheNextLine)
{
    TextDocument document;
    document.setText(KString("/* a */\nb"));
    Lexer lexer(&document);
    const Lexer::LineTokens second = lexer.lineTokens(1);
    EXPECT_EQ(second.startState, 0);
    EXPECT_EQ(kinds(second), (std::vector<int>{Silver::T_IDENTIFIER}));
}

TEST(TextLineLexer, KeywordModeAndBlockEnds)
{
    TextDocument document;
    document.setText(KString("property int x: if {\n}\nItem { // open\n]"));
    Lexer lexer(&document);
    EXPECT_EQ(kinds(lexer.lineTokens(0, 0))[0], Silver::T_PROPERTY);
    EXPECT_EQ(kinds(lexer.lineTokens(0, 1))[0], Silver::T_IDENTIFIER);
    EXPECT_TRUE(lexer.lineTokens(0).endsWithOpen());
    EXPECT_TRUE(lexer.lineTokens(1).startsWithClose());
    EXPECT_TRUE(lexer.lineTokens(2).endsWithOpen());
    EXPECT_TRUE(lexer.lineTokens(3).startsWithClose());
}

TEST(TextLineLexer, EditsInvalidateAndTokensIterate)
{
    TextDocument document;
    document.setText(KString("a \"s\" b"));
    Lexer lexer(&document);
    EXPECT_EQ(lexer.chunks().size(), 3u);
    document.replace(0, 0, KString("// "));
    EXPECT_EQ(lexer.chunks().size(), 1u);
    document.replace(0, 3, KString());
    document.setText(KString("a \"s\" b"));
    Lexer::TokenIterator it = lexer.tokenAt(1);
    ASSERT_FALSE(it.atEnd());
    EXPECT_EQ(it.token().kind, Lexer::StringLiteral);
    EXPECT_EQ(it.token().start, 2);
    it.next();
    EXPECT_EQ(it.token().start, 6);
    EXPECT_FALSE(it.hasNext());
    it.previous();
    it.previous();
    EXPECT_EQ(it.token().start, 0);
    EXPECT_FALSE(it.hasPrevious());
    EXPECT_TRUE(lexer.tokenAt(100).atEnd());
}

std::string describe(const std::vector<Lexer::Chunk>& chunks)
{
    std::string out;
    for (const Lexer::Chunk& c : chunks) {
        out += std::to_string(c.kind) + (c.terminated ? "" : "!") + "@" + std::to_string(c.position) + "+" +
            std::to_string(c.length) + " " + std::to_string(c.startLine) + ":" + std::to_string(c.startColumn) + "-" +
            std::to_string(c.endLine) + ":" + std::to_string(c.endColumn) + "\n";
    }
    return out;
}

// Edits split again only around themselves: after every random edit the
// chunks equal those of a fresh split of the whole text.
TEST(TextLineLexer, IncrementalChunksEqualAFreshSplit)
{
    static const char* const pieces[] = {"\"", "`", "`t`", "/", "*", "\\", "\n", "\r", "\r\n", "a", "{ ", "}"};
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return n <= 0 ? 0 : int(random() % unsigned(n)); };
        TextDocument document;
        document.setText(KString("Item {\n    x: \"a\" // c\n    /* b */ y: `t`z`t`\n}\n"));
        Lexer lexer(&document);
        lexer.chunks();
        for (int step = 0; step < 3000; ++step) {
            const int from = pick(document.length() + 1);
            const int to = std::min(document.length(), from + pick(3));
            std::string text;
            for (int count = pick(3); count > 0; --count)
                text += pieces[pick(12)];
            document.replace(from, to, KString(text.c_str()));
            ASSERT_EQ(describe(lexer.chunks()), describe(Lexer::split(document.text())))
                << "seed " << seed << " step " << step;
        }
    }
}

} // namespace
