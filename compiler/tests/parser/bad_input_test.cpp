// Hostile inputs: each must finish quickly, without a crash, and leave a tree
// that every walk can take (the parser refuses nesting deeper than its limit;
// lists and left-associative chains are no nesting and are walked in loops).

#include "compiler/ast/ast.h"
#include "compiler/ast/ast_dump.h"
#include "compiler/ast/visitor.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "compiler/tests/support/small_stack.h"
#include "support/tree_printer.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <pthread.h>
#include <random>
#include <sstream>
#include <string>

using namespace Silver;

namespace {

// The reserve takes the whole result at once, so the 10 MB texts are built without regrowing the
// buffer. A count of 0 gives an empty string. The count must not be negative: multiplied by a
// size_t it would become a huge length and the reserve would throw.
std::string repeat(const std::string& text, int count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Used both as a nesting depth and as a length: 100000 nested parentheses must be refused, while
// 100000 links of a left-associative chain must be accepted.
constexpr int Deep = 100000;
// Being a size_t, products such as 10 * Megabyte are formed in that type; callers of repeat cast
// them to int, which 10485760 still fits.
constexpr size_t Megabyte = 1 << 20;

// CPU seconds a hostile input may take. The sanitizers' instrumentation puts
// the parse, walk and dump of the longest rows near one second on a busy
// machine, so that build gets twice the time; the normal build keeps one.
#if defined(__SANITIZE_ADDRESS__)
constexpr double Budget = 2.0;
#else
constexpr double Budget = 1.0;
#endif

// Rejected and TooDeep both mean that parse returned false. They differ in whether the nesting
// message is among the diagnostics, and the test checks that in both directions.
enum class Outcome {
    Rejected, // a syntax error
    TooDeep, // the nesting diagnostic
    Accepted,
};

// The text is held as a function rather than a string, so only the row being run has its input in
// memory, not all the large ones at once.
struct BadInput {
    const char* name;
    int start;
    std::function<std::string()> make;
    Outcome outcome;
};

// Compares the whole message, not a part of it, and ignores the position and kind of the
// diagnostic. A parser without diagnostics gives false.
bool hasMessage(const Parser& parser, const char* text)
{
    for (const DiagnosticMessage& d : parser.diagnosticMessages()) {
        if (d.message == text)
            return true;
    }
    return false;
}

// Only the difference of two calls on the same thread means anything. The nanoseconds become a
// fraction: 2 s and 500000000 ns give 2.5.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

TEST(ParserBadInput, FinishesQuicklyAndLeavesAWalkableTree)
{
    // Rows with similar texts are there for their different shapes. "a+a+a" groups to the left and
    // is accepted at any length used here, whereas "a=a=a" groups to the right, so each further
    // "=a" is one more level and ends in TooDeep. The unary row puts a parenthesis after each
    // minus because two adjacent minus signs would read as one decrement operator.
    const std::vector<BadInput> rows = {
        {"random bytes", Parser::StartProgram,
            [] {
                // The seed is fixed, and the standard defines the sequence of this generator, so a
                // failure shows up again with the same bytes.
                std::mt19937 random(7);
                std::string text(Megabyte / 4, ' ');
                for (char& c : text)
                    c = char(random() & 0xff);
                return text;
            },
            Outcome::Rejected},
        {"1 MB single line", Parser::StartProgram,
            [] { return "Item { " + repeat("a: b + 1; ", int(Megabyte / 10)) + "}"; }, Outcome::Accepted},
        {"1 MB of opening guillemets", Parser::StartProgram,
            [] { return "Item { a: " + repeat("\xC2\xAB", int(Megabyte / 2)) + " }"; }, Outcome::Rejected},
        {"1 MB of unterminated block strings", Parser::StartProgram,
            [] {
                // Each opener carries its own number (`k0`, `k1`, `k2`), so no later one can close
                // an earlier one. With one repeated tag the strings would terminate in pairs and
                // the row would test something else.
                std::string text = "Item { a: ";
                for (int i = 0; text.size() < Megabyte; ++i)
                    text += "`k" + std::to_string(i) + "` x ";
                return text;
            },
            Outcome::Rejected},
        {"deep parentheses", Parser::StartExpression, [] { return repeat("(", Deep) + "a" + repeat(")", Deep); },
            Outcome::TooDeep},
        {"deep brackets", Parser::StartExpression, [] { return repeat("[", Deep) + "a" + repeat("]", Deep); },
            Outcome::TooDeep},
        {"deep object literals", Parser::StartExpression, [] { return repeat("{a: ", Deep) + "1" + repeat("}", Deep); },
            Outcome::TooDeep},
        {"deep objects", Parser::StartProgram, [] { return repeat("A { ", Deep) + repeat("} ", Deep); },
            Outcome::TooDeep},
        {"deep blocks in a function", Parser::StartStatementList,
            [] { return "function f() { " + repeat("{ ", Deep) + repeat("} ", Deep) + "}"; }, Outcome::TooDeep},
        {"deep unary minus", Parser::StartExpression, [] { return repeat("-(", Deep) + "a" + repeat(")", Deep); },
            Outcome::TooDeep},
        {"left-deep sum", Parser::StartExpression, [] { return "a" + repeat("+a", Deep); }, Outcome::Accepted},
        {"right-deep assignment", Parser::StartExpression, [] { return "a" + repeat("=a", Deep); }, Outcome::TooDeep},
        {"many imports", Parser::StartProgram, [] { return repeat("import A.B as C\n", Deep) + "Item {}"; },
            Outcome::Accepted},
        {"many editor data lines", Parser::StartProgram,
            [] { return repeat("__editor_data \"k\" \"v\"\n", Deep) + "Item {}"; }, Outcome::Accepted},
        {"dotted chain of names", Parser::StartExpression, [] { return "a" + repeat(".a", Deep); }, Outcome::Accepted},
        {"chain of calls, indexes and fields", Parser::StartExpression,
            [] { return "a" + repeat("(1)[2].b", Deep / 3); }, Outcome::Accepted},
        {"long comma expression", Parser::StartStatementList, [] { return "for (a" + repeat(", a", Deep) + "; ;) {}"; },
            Outcome::Accepted},
        {"long dotted binding name", Parser::StartProgram, [] { return "Item { a" + repeat(".a", Deep) + ": 1 }"; },
            Outcome::Accepted},
        {"10 MB of opening parentheses", Parser::StartExpression, [] { return repeat("(", int(10 * Megabyte)); },
            Outcome::TooDeep},
        {"unterminated string at the end", Parser::StartProgram, [] { return std::string("Item { a: \"abc"); },
            Outcome::Rejected},
        {"unterminated block comment at the end", Parser::StartProgram,
            [] { return std::string("Item { a: 1 /* abc"); }, Outcome::Rejected},
        {"unterminated regular expression at the end", Parser::StartProgram,
            [] { return std::string("Item { a: /abc"); }, Outcome::Rejected},
    };

    for (const BadInput& row : rows) {
        SCOPED_TRACE(row.name);
        // Built before the clock is read, so that making the input is not charged to the budget.
        const std::string text = row.make();
        // CPU time of this thread: the budget is about the work, not about how
        // busy the machine is while the tests run in parallel.
        const double started = threadSeconds();

        // The declaration order matters: the context, lexer and parser are destroyed before the
        // pool they were set up with. A new object that uses the pool belongs below it.
        MemoryPool pool;
        ParseContext context(&pool);
        Lexer lexer(&context);
        lexer.setCode(KString::fromUtf8(text), 1);
        Parser parser(&context);
        const bool accepted = parser.parse(row.start);
        EXPECT_EQ(accepted, row.outcome == Outcome::Accepted);
        // An equality rather than a plain check, so a Rejected row fails if it was in fact stopped
        // by the nesting limit.
        EXPECT_EQ(hasMessage(parser, "Syntax error; nesting too deep"), row.outcome == Outcome::TooDeep);
        if (row.outcome == Outcome::Accepted) {
            EXPECT_NE(parser.ast(), nullptr);
        }

        // A refused input may still leave a tree, and that one has to survive the same walks. Only
        // accepted rows are required to have one.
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
        // Taken while the pool and parser still exist, so the time covers the lexing, parse, walk,
        // dump and shift, but not the teardown.
        const double seconds = threadSeconds() - started;
        EXPECT_LT(seconds, Budget);
    }
}

TEST(ParserBadInput, TheTextEndsAtANulWithAWarning)
{
    struct Row {
        const char* name;
        std::string text; // the NUL at nulOffset; "}" after it would close the object
        uint32_t nulOffset;
        uint32_t line;
        uint32_t column;
        const char* lexerError; // a diagnostic besides the warning, or null
    };
    // A string of length one, because appending the literal "\0" would append an empty C string
    // and the NUL would be lost.
    const std::string nul(1, '\0');
    const std::vector<Row> rows = {
        {"between tokens", "Item { a: 1 }" + nul + " }}} garbage", 13, 1, 14, nullptr},
        {"on a later line", "Item {\n  a: 1 }" + nul + "}", 15, 2, 9, nullptr},
        {"in a line comment", "Item { a: 1 } // x" + nul + "\n}", 18, 1, 19, nullptr},
        {"in a block comment", "Item { a: 1 } /* x" + nul + " */", 18, 1, 19, nullptr},
        {"in a string", "Item { a: \"x" + nul + "\" }", 12, 1, 13, "Unterminated string literal"},
        {"in a block string", "Item { a: `t`x" + nul + "`t` }", 14, 1, 15, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryPool pool;
        ParseContext context(&pool);
        Lexer lexer(&context);
        // The length goes along with the pointer, since the pointer alone cannot tell that the
        // text continues after the NUL.
        lexer.setCode(KString::fromUtf8(row.text.data(), int(row.text.size())), 1);
        Parser parser(&context);
        EXPECT_FALSE(parser.parse(Parser::StartProgram)); // a warning is a diagnostic
        int warnings = 0;
        for (const DiagnosticMessage& d : parser.diagnosticMessages()) {
            // Other diagnostics are passed over here; the one a row names is looked up below. A
            // null lexerError therefore does not claim that the warning stands alone.
            if (d.kind != DiagnosticMessage::Warning)
                continue;
            ++warnings;
            EXPECT_EQ(d.location.offset, row.nulOffset);
            EXPECT_EQ(d.location.startLine, row.line);
            EXPECT_EQ(d.location.startColumn, row.column);
        }
        // Without this count a parse that gave no warning would pass, as the checks in the loop
        // would never run.
        EXPECT_EQ(warnings, 1);
        if (row.lexerError) {
            EXPECT_TRUE(hasMessage(parser, row.lexerError));
        }
        // Nothing after the NUL is read: no token of it, no comment past it.
        for (const SourceLocation& comment : context.comments())
            EXPECT_LE(comment.offset + comment.length, row.nulOffset);
        // The last token may start at the NUL itself but not after it.
        if (parser.ast()) {
            EXPECT_LE(parser.ast()->lastLocation().offset, row.nulOffset);
        }
    }

    // Between tokens the tree is the one of the text before the NUL.
    const std::string text("Item { a: 1 }\0 }}} garbage", 27);
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString::fromUtf8(text.data(), int(text.size())), 1);
    Parser parser(&context);
    parser.parse(Parser::StartProgram);
    ASSERT_NE(parser.ast(), nullptr);
    // The text before the NUL has 13 characters, so its closing brace is at offset 12.
    EXPECT_EQ(parser.ast()->lastLocation().offset, 12u);
    // Exactly one diagnostic: the surplus braces after the NUL must not add a syntax error. It is
    // an ASSERT because the next line indexes the list.
    ASSERT_EQ(parser.diagnosticMessages().size(), 1u);
    EXPECT_EQ(parser.diagnosticMessages()[0].kind, DiagnosticMessage::Warning);
}

TEST(ParserBadInput, OnlyOpeningTextNeedsNoMemoryOfItsLength)
{
    // A run of '(' is only shifted, never reduced: the limit holds there too,
    // so the parse stops early instead of growing its stacks with the text.
    const std::string text = repeat("(", int(10 * Megabyte));
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString::fromUtf8(text), 1);
    // Read after setCode, so the 10 MB source is already counted and only the parser's own growth
    // is measured.
    const size_t before = mallinfo2().uordblks;
    Parser parser(&context);
    EXPECT_FALSE(parser.parse(Parser::StartExpression));
    // May be lower than the first reading. The subtraction below then gives 0, where plain
    // unsigned arithmetic would wrap to a huge number.
    const size_t after = mallinfo2().uordblks;
    EXPECT_TRUE(hasMessage(parser, "Syntax error; nesting too deep"));
    // The sanitizers' allocator keeps no such count: both are zero there.
    EXPECT_LT(after - std::min(before, after), 4 * Megabyte);
}

// The counterpart of the TooDeep rows: 300 parentheses inside a binding must still parse, so
// lowering the limit to that range fails here.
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

namespace {

class CountingVisitor : public AST::Visitor {
public:
    int identifiers = 0;
    int entered = 0;
    int left = 0;
    // The incremented count is at least 1, so this returns true every time: counting never turns a
    // node away.
    bool enterNode(AST::Node*) override { return ++entered > 0; }
    void leaveNode(AST::Node*) override { ++left; }
    bool visit(AST::IdentifierExpression*) override { return ++identifiers > 0; }
};

} // namespace

// Each row runs on a small stack, where a walk that recursed once per list element or chain link
// would overflow.
TEST(ParserBadInput, LongListsAndChainsAreWalkedInLoops)
{
    constexpr int Long = 10000;
    struct Row {
        const char* name;
        int start;
        std::string text;
        // Names after a dot do not count: "a.b.b" has 1. The calls row repeats "(x)[i]" 5000
        // times, two identifiers each, plus the leading f: 10001.
        int identifiers; // visited IdentifierExpressions
    };
    const std::vector<Row> rows = {
        {"imports", Parser::StartProgram, repeat("import A.B as C\n", Long) + "Item {}", 0},
        {"sum", Parser::StartExpression, "a" + repeat(" + a", Long), Long + 1},
        {"dotted chain", Parser::StartExpression, "a" + repeat(".b", Long), 1},
        {"calls and indexes", Parser::StartExpression, "f" + repeat("(x)[i]", Long / 2), Long + 1},
        {"binding name", Parser::StartProgram, "Item { a" + repeat(".b", Long) + ": 1 }", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All work, including the destructors, happens inside the lambda and so on the small
        // stack. A failing ASSERT returns from the lambda only, and the remaining rows still run.
        KivoTest::onSmallStack([&] {
            MemoryPool pool;
            ParseContext context(&pool);
            Lexer lexer(&context);
            lexer.setCode(KString::fromUtf8(row.text), 1);
            Parser parser(&context);
            EXPECT_TRUE(parser.parse(row.start));
            AST::Node* root = parser.ast();
            ASSERT_NE(root, nullptr);
            CountingVisitor counter;
            root->accept(&counter);
            EXPECT_EQ(counter.identifiers, row.identifiers);
            // Every node entered must also be left, including those that a loop handles instead of
            // a recursive call.
            EXPECT_EQ(counter.entered, counter.left);
            std::ostringstream dump;
            ASTDump dumper(dump);
            root->accept(&dumper);
            // The dump must close as many levels as it opened, even where a chain is unrolled.
            EXPECT_EQ(dumper.depth, 0);
            EXPECT_EQ(root->firstLocation().offset, 0u);
            // Saved before the shift, as the tree is changed in place.
            const uint32_t end = root->lastLocation().offset;
            // This edit at the start of the text moves everything by 3. Comparing both ends
            // exactly also catches a location that was shifted twice or skipped.
            root->shiftLocations(SourceEdit{0, 0, 3});
            EXPECT_EQ(root->firstLocation().offset, 3u);
            EXPECT_EQ(root->lastLocation().offset, end + 3);
            // The printer's output grows with the depth of its indentation;
            // its walk is what counts here.
            std::ostream sink(nullptr);
            // A stream without a buffer is in a failed state from the start, so what is written to
            // it is dropped and takes no memory.
            printTree(sink, root);
        });
    }
}
