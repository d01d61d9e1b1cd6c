// Expressions compiled from source text through the compile driver, loaded,
// verified and run: operator typing as seen in results, short-circuit side
// effects, library calls, literals, arguments and write-back.

#include "support/codegen_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace CodegenTest;
using Ruda::IR::Typed;

namespace {

struct Row {
    const char* source;
    double expected;
};

// Runs each body as a value of the type and compares the result.
void runRows(const Row* rows, size_t count, const Typed& type)
{
    Options options;
    options.expected = type;
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        Session s(row.source, options);
        ASSERT_TRUE(s.compiled()) << row.source << "\n" << s.errorText() << s.parseMessages();
        ASSERT_EQ(s.load(), "") << row.source;
        const double result = type.valueTypeId() == 5 ? s.runFloat() : double(s.runInt());
        EXPECT_EQ(result, row.expected) << row.source;
    }
}

TEST(CodegenExpressionRun, IntResults)
{
    const Row rows[] = {
        // A non-negative constant on the left takes the type of the left.
        {"var u = UInt(3)\n1 + u", 4},
        {"-2147483648", -2147483648.0},
        {"var u = UInt(5)\nInt(true ? 1 : u)", 1},
        {"var i = 1\nvar f = 1.0\nif i == f { 1 } else { 0 }", 1},
        // Short-circuit evaluation, counted through the increments that run.
        {"var n = 0\nvar a = false && n++ > 0\nvar b = true || n++ > 0\nvar c = true && n++ >= 0\n"
         "var d = false || n++ >= 0\nn",
            2},
        {"var n = 0\nif n > 0 && n++ > 0 { n = 10 }\nif n == 0 || n++ > 0 { n = n + 5 }\nn", 5},
        {"Math.max(3, 7)", 7},
        {"Math.max(3, 7, 11, 2)", 11},
        {"Math.abs(-4)", 4},
        {"var u = UInt(3)\nvar a = [1, 2, u]\nInt(a[2]) + a.length * 10", 33},
        {"[4, 5, 6].length", 3},
        {"var r = /b+/\nr.test(\"abbc\") ? r.match(\"abbc\").length : 0", 2},
        {"var b = [4, 5, 6]\nvar c = b\nc.length * 10 + c[2]", 36},
        {"var d = [\"a\": 1, \"b\": 2]\nd[\"b\"] * 10 + d[\"a\"]", 21},
        {"Json j = 5\nInt(j) + 1", 6},
        {"function f(Int a, optional Int b = 2) -> Int { return a * 10 + b }\nf(1) * 100 + f(3, b: 4)", 1234},
        // The changed element is stored back into the outer array.
        {"var a = [[1, 2], [3]]\na[0][1] = 5\na[0].append(9)\na[0][1] * 10 + a[0].length", 53},
        {"var s = \"ab\"\ns.append(\"c\")\ns.length", 3},
        {"\"abcb\".indexOf(\"b\", fromIndex: 2)", 3},
        {"(\"a\" + 1).length", 2},
        {"var x = 5\nx += 3\nx *= 2\nx -= 1\nx", 15},
        {"var x = 1\nx <<= 3\nx |= 1\nx", 9},
        {"var x = 1\nvar y = x++\ny * 10 + x", 12},
        {"var x = 1\nvar y = ++x\ny * 10 + x", 22},
        {"var x = 3\nx--\n--x\nx", 1},
        {"var i = 0\n!i ? 5 : 6", 5},
        {"~0", -1},
        {"-(3 + 4)", -7},
        {"17 % 5 + (2 << 3)", 18},
        {"var a = [1, 2, 3]\na[1] = a[0] + a[2]\na[1]", 4},
        // A regular expression is made at run time from its literal.
        {"var r = /a+b/i\n1", 1},
        {"var u = UInt(7)\nvar x = u - 2\nInt(x)", 5},
    };
    runRows(rows, std::size(rows), Typed::value(Ruda::ValueType::Int));
}

TEST(CodegenExpressionRun, FloatResults)
{
    const Row rows[] = {
        {"7 / 2", 3.5},
        {"3.0", 3.0},
        {"- 2147483648", -2147483648.0},
        {"Math.max(1, 2.5)", 2.5},
        {"var a = [1, 2.5]\na[0] + a[1]", 3.5},
        {"var f = 1.5\nf += 1\nf", 2.5},
        {"Float f = 1\nf / 4", 0.25},
        {"2 ^ 10", 1024},
    };
    runRows(rows, std::size(rows), Typed::value(Ruda::ValueType::Double));
}

// The Autotest namespace exists only under its compiler option.
TEST(CodegenExpressionRun, AutotestNamespaceNeedsItsOption)
{
    Options options;
    Session without("Autotest.nothing", options);
    EXPECT_NE(without.errorText().find("1:1: Unknown element type"), std::string::npos) << without.errorText();
    options.compilerOptions = Helium::Compiler::Autotest;
    Session with("Autotest.nothing", options);
    EXPECT_NE(with.errorText().find("1:10: 'nothing' is not a member of namespace 'Autotest'"), std::string::npos)
        << with.errorText();
}

// this and parent where the body has no object of its own.
TEST(CodegenExpressionRun, ThisAndParentOutsideAnObject)
{
    struct Row {
        Ruda::FunctionKind kind;
        const char* source;
        const char* message;
    };
    const Row rows[] = {
        {Ruda::FunctionKind::Condition, "this == null", "1:1: Invalid use of 'this' in condition expression"},
        {Ruda::FunctionKind::EventCondition, "parent == null", "1:1: Invalid use of 'parent' in condition expression"},
        {Ruda::FunctionKind::EventHandler, "var p = parent", "1:9: Invalid use of 'parent' in root event handler"},
        {Ruda::FunctionKind::EventHandlerTask, "var t = this", "1:9: Invalid use of 'this' in root event handler"},
    };
    for (const Row& row : rows) {
        Options options;
        options.kind = row.kind;
        options.expected = row.kind == Ruda::FunctionKind::Condition || row.kind == Ruda::FunctionKind::EventCondition
            ? Typed::value(Ruda::ValueType::Bool)
            : Typed();
        Session s(row.source, options);
        EXPECT_FALSE(s.compiled()) << row.source;
        EXPECT_NE(s.errorText().find(row.message), std::string::npos) << row.source << "\n" << s.errorText();
    }
}

} // namespace
