// The clean-ups between translation and selection (formal reads reused,
// moves folded into the operation, idle pool rollbacks dropped, loop tests
// repeated at the back edge, jumps to a return made the return, slot
// addresses loaded once, strings appended in place, slotless functions on
// their captured scope): programs
// whose results depend on each rewrite being sound, and the code a counting
// loop and a string loop select to.

#include "support/codegen_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace CodegenTest;

namespace {

struct Row {
    const char* source;
    int32_t expected;
};

TEST(IrPeephole, ResultsKeepTheirValues)
{
    const Row rows[] = {
        // The formal is read on both paths and again after the branch.
        {"function f(Int n) -> Int { if n < 2 { return n }; return (n - 1) * 10 + (n - 2) }\nf(7) + f(1)", 66},
        // A formal a nested function reads too.
        {"function f(Int n) -> Int { var g = function() -> Int { return n * 2 }; return g() + n - n }\nf(5)", 10},
        // Two formals, each read several times, one inside a loop.
        {"function f(Int a, Int b) -> Int { var s = 0; for var i = 0; i < a; i = i + 1 { s = s + b - a }; "
         "return s + a * b }\nf(3, 5)",
            21},
        // The folded move writes a temp the operation also reads.
        {"var s = 1\nfor var i = 0; i < 5; i = i + 1 { s = s * 2 + i }\ns", 58},
        {"var a = 3\nvar b = 4\na = a + b\nb = a - b\na = a - b\na * 10 + b", 43},
        // Loops whose test is repeated at the back edge.
        {"var s = 0\nfor var i = 0; i < 3; i = i + 1 { for var j = 0; j < 4; j = j + 1 { s = s + i * j } }\ns", 18},
        {"var s = 7\nfor var i = 10; i < 3; i = i + 1 { s = 0 }\ns", 7},
        {"var s = 0\nvar i = 0\nwhile i < 10 { i = i + 1; if i % 2 == 0 { continue }; s = s + i }\ns", 25},
        {"var s = 0\nfor var i = 0; i < 100; i = i + 1 { if i == 6 { break }; s = s + i }\ns", 15},
        {"var i = 0\nvar n = 0\ndo { i = i + 1; if i == 2 { continue }; n = n + i } while i < 4\nn", 8},
        // A captured function read twice in one block, reassigned by the
        // call between the reads: the second call runs the new function.
        {"var g = function(Int x) -> Int { return x + 1 }\nvar h = function(Int x) -> Int { g = function(Int y) -> "
         "Int { return y * 10 }; return x }\ng(2) + h(0) + g(3)",
            33},
        // Strings between scalar statements keep their rollbacks.
        {"var t = \"\"\nvar n = 0\nfor var i = 0; i < 4; i = i + 1 { n = n + 1; t = t + \"ab\"; n = n + t.length }\nn",
            4 + 2 + 4 + 6 + 8},
        // Appends in place: a copy taken before keeps its text, a variable
        // appended to itself doubles, and an append whose second operand
        // reads the variable again is no in-place append.
        {"var s = \"\"\nfor var i = 0; i < 5; i = i + 1 { s = s + \"ab\" }\nvar b = s\ns = s + s\ns = s + \"!\"\n"
         "s.length * 100 + b.length",
            2110},
        {"var t = \"xy\"\nt = t + \"-\" + t\nt.length", 5},
        {"var t = \"ab\"\nvar u = \"\"\nu = t + \"c\"\nu = u + t\nu.length * 10 + t.length", 52},
        // A callee without slots of its own writes a captured variable, and
        // one two levels down reaches through a scope that has a slot.
        {"var c = 0\nvar bump = function(Int by) -> Int { c = c + by; return c }\nbump(2)\nbump(5) * 100 + c", 707},
        {"var o = 10\nvar mid = function() -> Int { var own = 1; var inner = function() -> Int { o = o + 1; return o "
         "}; return inner() + own + inner() }\nmid() * 100 + o",
            2412},
        {"var w = \"\"\nvar note = function(String x) -> Int { w = w + x; return w.length }\nnote(\"abc\")\n"
         "note(\"de\") * 10 + w.length",
            55},
    };
    for (const Row& row : rows) {
        Session s(row.source);
        ASSERT_TRUE(s.compiled()) << row.source << "\n" << s.errorText() << s.parseMessages();
        ASSERT_EQ(s.load(), "") << row.source;
        EXPECT_EQ(s.runInt(), row.expected) << row.source;
    }
}

// The assembly listing of a body, from KIVO_SHOW_ASM.
std::string assemblyOf(const char* source)
{
    ::setenv("KIVO_SHOW_ASM", "1", 1);
    testing::internal::CaptureStderr();
    {
        Session s(source);
        EXPECT_TRUE(s.compiled()) << s.errorText();
    }
    const std::string dump = testing::internal::GetCapturedStderr();
    ::unsetenv("KIVO_SHOW_ASM");
    return dump;
}

size_t count(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

TEST(IrPeephole, CountingLoopSelectsNoRollbackOrExtraMove)
{
    const std::string dump = assemblyOf("var s = 0\nfor var i = 1; i <= 100; i = i + 1 { s = s + (i & 7) }\ns");
    EXPECT_EQ(count(dump, "StackRollback"), 0u) << dump;
    // The two updates write their variables directly; the one Move left
    // copies the result out on leaving.
    EXPECT_EQ(count(dump, "| Move "), 1u) << dump;
    // The test runs once before the loop and once per turn at its end.
    EXPECT_EQ(count(dump, "BinopConstRight_Le_i32"), 2u) << dump;
}

TEST(IrPeephole, StringLoopKeepsItsRollback)
{
    // A prepend makes a new string on every turn: the pool is rewound.
    const std::string dump = assemblyOf("var s = \"\"\nfor var i = 0; i < 3; i = i + 1 { s = \"ab\" + s }\ns.length");
    const size_t append = dump.find("Binop_Add_string");
    ASSERT_NE(append, std::string::npos) << dump;
    EXPECT_NE(dump.find("StackRollback", append), std::string::npos) << dump;
}

TEST(IrPeephole, StringVariableGrowsInPlace)
{
    // s = s + t: one store through the append operator, no new string and
    // no address load of s, and the pool is never rewound in the loop.
    const std::string loop =
        assemblyOf("var t = \"ab\"\nvar s = \"\"\nfor var i = 0; i < 3; i = i + 1 { s = s + t }\ns.length");
    EXPECT_EQ(count(loop, "Binop_Add_string"), 0u) << loop;
    EXPECT_EQ(count(loop, "%frame+24 = "), 2u) << loop; // the initial copy and the append
    const size_t body = loop.find("%frame+24 = ", loop.find("%frame+24 = ") + 1);
    EXPECT_EQ(loop.find("StackRollback", body), std::string::npos) << loop;
    // Not in place: the sum goes to another variable, or is prepended.
    for (const char* source : {"var s = \"a\"\nvar u = \"\"\nu = s + \"b\"\nu.length",
             "var s = \"a\"\ns = \"b\" + s\ns.length", "var s = \"a\"\ns = s + \"b\" + s\ns.length"}) {
        const std::string dump = assemblyOf(source);
        EXPECT_GE(count(dump, "Binop_Add_string"), 1u) << source << "\n" << dump;
    }
}

TEST(IrPeephole, CapturedFunctionAddressLoadedOncePerBlock)
{
    const std::string dump = assemblyOf("var fib = function(Int n) -> Int { return n }\nfib = function(Int n) -> Int "
                                        "{ if n < 2 { return n }; return fib(n - 1) + fib(n - 2) }\nfib(10)");
    // main reads it once to call; the recursive function once for both calls,
    // from the scope it captured (it has no slot of its own, so no block).
    EXPECT_EQ(count(dump, "LoadLocPointer"), 2u) << dump;
    EXPECT_EQ(count(dump, "%frame^1+0"), 0u) << dump;
}

TEST(IrPeephole, OnlySlotlessFunctionsRunOnTheirCapturedScope)
{
    // A slot of its own (a string local), or a closure it makes, keeps the
    // callee's block: the captured variable stays one level up.
    for (const char* source :
        {"var c = 0\nvar f = function(Int n) -> Int { var k = \"ab\"; c = c + k.length; return c "
         "}\nf(1)",
            "var c = 0\nvar f = function(Int n) -> Int { var g = function() -> Int { return n }; c = c + g(); return c "
            "}\nf(1)"}) {
        const std::string dump = assemblyOf(source);
        EXPECT_GE(count(dump, "%frame^1+0"), 1u) << source << "\n" << dump;
    }
}

TEST(IrPeephole, SlotAddressLoadedOnceForTheLoop)
{
    // The array's address is read by the loop's set-up and its body: one load
    // at the start serves both.
    const char* source = "var a = [3, 4, 5]\nvar s = 0\nfor var x in a { s = s + x }\ns";
    Session run(source);
    ASSERT_TRUE(run.compiled()) << run.errorText();
    ASSERT_EQ(run.load(), "");
    EXPECT_EQ(run.runInt(), 12);
    const std::string loop = assemblyOf(source);
    EXPECT_EQ(count(loop, "= %frame+8\n"), 1u) << loop;
    // A load on one path only stays there: fib's base case loads nothing.
    const std::string fib = assemblyOf("var fib = function(Int n) -> Int { return n }\nfib = function(Int n) -> Int "
                                       "{ if n < 2 { return n }; return fib(n - 1) + fib(n - 2) }\nfib(10)");
    const size_t body = fib.rfind("InitFrame");
    ASSERT_NE(body, std::string::npos) << fib;
    EXPECT_GT(fib.find("LoadLocPointer", body), fib.find("CJump", body)) << fib;
}

TEST(IrPeephole, FormalReadOnce)
{
    const std::string dump =
        assemblyOf("function f(Int n) -> Int { if n < 2 { return n }; return (n - 1) + (n - 2) }\nf(5)");
    // The entry's read, and the base case's return of the formal into the
    // result register.
    EXPECT_EQ(count(dump, "LoadArgument"), 2u) << dump;
}

} // namespace
