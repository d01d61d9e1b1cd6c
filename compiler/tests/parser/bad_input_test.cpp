// Hostile inputs: each must finish quickly, without a crash, and leave a tree
// that every walk can take (the parser refuses nesting deeper than its limit).

#include "compiler/ast/ast.h"
#include "compiler/ast/ast_dump.h"
#include "compiler/ast/visitor.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <random>
#include <sstream>
#include <string>

using namespace Silver;

namespace {

std::string repeat(const std::string& text, int count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

constexpr int Deep = 100000;
constexpr size_t Megabyte = 1 << 20;

// CPU seconds a hostile input may take. The sanitizers' instrumentation puts
// the parse, walk and dump of the longest rows near one second on a busy
// machine, so that build gets twice the time; the normal build keeps one.
#if defined(__SANITIZE_ADDRESS__)
constexpr double Budget = 2.0;
#else
constexpr double Budget = 1.0;
#endif

struct BadInput {
    const char* name;
    int start;
    std::function<std::string()> make;
    bool tooDeep; // expects the nesting diagnostic
};

bool hasMessage(const Parser& parser, const char* text)
{
    for (const DiagnosticMessage& d : parser.diagnosticMessages()) {
        if (d.message == text)
            return true;
    }
    return false;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

TEST(ParserBadInput, FinishesQuicklyAndLeavesAWalkableTree)
{
    const std::vector<BadInput> rows = {
        {"random bytes", Parser::StartProgram,
            [] {
                std::mt19937 random(7);
                std::string text(Megabyte / 4, ' ');
                for (char& c : text)
                    c = char(random() & 0xff);
                return text;
            },
            false},
        {"1 MB single line", Parser::StartProgram,
            [] { return "Item { " + repeat("a: b + 1; ", int(Megabyte / 10)) + "}"; }, false},
        {"1 MB of opening guillemets", Parser::StartProgram,
            [] { return "Item { a: " + repeat("\xC2\xAB", int(Megabyte / 2)) + " }"; }, false},
        {"1 MB of unterminated block strings", Parser::StartProgram,
            [] {
                std::string text = "Item { a: ";
                for (int i = 0; text.size() < Megabyte; ++i)
                    text += "`k" + std::to_string(i) + "` x ";
                return text;
            },
            false},
        {"deep parentheses", Parser::StartExpression, [] { return repeat("(", Deep) + "a" + repeat(")", Deep); }, true},
        {"deep brackets", Parser::StartExpression, [] { return repeat("[", Deep) + "a" + repeat("]", Deep); }, true},
        {"deep object literals", Parser::StartExpression, [] { return repeat("{a: ", Deep) + "1" + repeat("}", Deep); },
            true},
        {"deep objects", Parser::StartProgram, [] { return repeat("A { ", Deep) + repeat("} ", Deep); }, true},
        {"deep blocks in a function", Parser::StartStatementList,
            [] { return "function f() { " + repeat("{ ", Deep) + repeat("} ", Deep) + "}"; }, true},
        {"deep unary minus", Parser::StartExpression, [] { return repeat("-(", Deep) + "a" + repeat(")", Deep); },
            true},
        {"left-deep sum", Parser::StartExpression, [] { return "a" + repeat("+a", Deep); }, true},
        {"right-deep assignment", Parser::StartExpression, [] { return "a" + repeat("=a", Deep); }, true},
        {"many imports", Parser::StartProgram, [] { return repeat("import A.B as C\n", Deep) + "Item {}"; }, true},
        {"unterminated string at the end", Parser::StartProgram, [] { return std::string("Item { a: \"abc"); }, false},
        {"unterminated block comment at the end", Parser::StartProgram,
            [] { return std::string("Item { a: 1 /* abc"); }, false},
        {"unterminated regular expression at the end", Parser::StartProgram,
            [] { return std::string("Item { a: /abc"); }, false},
    };

    for (const BadInput& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = row.make();
        // CPU time of this thread: the budget is about the work, not about how
        // busy the machine is while the tests run in parallel.
        const double started = threadSeconds();

        MemoryPool pool;
        ParseContext context(&pool);
        Lexer lexer(&context);
        lexer.setCode(KString::fromUtf8(text), 1);
        Parser parser(&context);
        const bool accepted = parser.parse(row.start);
        // Only the long line is valid text.
        EXPECT_EQ(accepted, std::string(row.name) == "1 MB single line");
        if (row.tooDeep) {
            EXPECT_TRUE(hasMessage(parser, "Syntax error; nesting too deep"));
        }

        if (AST::Node* root = parser.ast()) {
            AST::Visitor walk;
            root->accept(&walk);
            std::ostringstream sink;
            ASTDump dump(sink);
            root->accept(&dump);
            (void)root->firstLocation();
            (void)root->lastLocation();
            root->shiftLocations(SourceEdit{0, 1, 2});
        }
        const double seconds = threadSeconds() - started;
        EXPECT_LT(seconds, Budget);
    }
}

TEST(ParserBadInput, TheLexerEndsAtANul)
{
    const std::string text("Item { a: 1 }\0 }}} garbage", 27);
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString::fromUtf8(text.data(), int(text.size())), 1);
    Parser parser(&context);
    EXPECT_TRUE(parser.parse(Parser::StartProgram));
    ASSERT_NE(parser.ast(), nullptr);
    EXPECT_EQ(parser.ast()->lastLocation().offset, 12u);
}

TEST(ParserBadInput, NestingBelowTheLimitIsAccepted)
{
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString(("x: " + repeat("(", 300) + "a" + repeat(")", 300)).c_str()), 1);
    Parser parser(&context);
    EXPECT_TRUE(parser.parse(Parser::StartScriptBinding));
    // A long flat list is no nesting at all.
    MemoryPool pool2;
    ParseContext context2(&pool2);
    Lexer lexer2(&context2);
    lexer2.setCode(KString(("[" + repeat("a, ", 50000) + "a]").c_str()), 1);
    Parser parser2(&context2);
    EXPECT_TRUE(parser2.parse(Parser::StartExpression));
}
