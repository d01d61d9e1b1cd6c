// The core's, the scan's and the type names' diagnostics through the whole
// compile of a body, and the reset of a managed variable in a loop, run.

#include "support/codegen_run.h"

#include <gtest/gtest.h>

using namespace CodegenTest;

namespace {

TEST(CodegenCoreRun, Messages)
{
    struct Row {
        const char* source;
        const char* expected; // "line:column: message" per error
    };
    const Row rows[] = {
        {"var f = function() {}\nf\n0", "2:1: Dangling function reference; did you mean to call it?\n"},
        // The variable is typed Error afterwards: its uses add nothing.
        {"var x\nx + 1\nif x { }\n0", "1:5: 'var' declaration requires an initializer\n"},
        {"Int y = \"a\"\n0", "1:7: Cannot assign to 'Int' from incompatible type 'String'\n"},
        {"var m = Math\n0", "1:5: variable has incomplete type 'namespace'\n"},
        {"Math\n0", "1:1: Expression has incomplete type 'namespace'\n"},
        {"var f = function(Int a, Int a) { }\n0", "1:29: Duplicate parameter name\n"},
        {"var f = function(var a, var b) {}\n0", "1:18: Type name expected\n1:25: Type name expected\n"},
        {"Dictionary<Json, Int> d\n0",
            "1:1: Unknown type name 'Dictionary<Json,Int>' ('Json' is not a valid Dictionary key)\n"},
        {"Array<Foo> a\n0", "1:1: Unknown type name 'Array<Foo>'\n"},
        {"Nope n = 1\nn + 1\n0", "1:1: Unknown type name 'Nope'\n"},
        {"function f() { var x = 1; if (1) { var x = 2; } }\n0", "1:40: Redefinition of 'x'\n"},
        {"function F() {}\n0", "1:10: Function name must start with a lowercase letter\n"},
        {"var X = 1\n0", "1:5: Variable name must start with a lowercase letter\n"},
        {"var f = function(Int A) {}\n0", "1:22: Argument name must start with a lowercase letter\n"},
        {"var f = function(optional Int a, Int b) {}\n0", "1:34: Ordinal arguments must appear before optionals\n"},
        {"var o = {a: Math}\n0", "1:13: Type 'namespace' cannot be a JSON member\n"},
    };
    for (const Row& row : rows) {
        Session s(row.source);
        EXPECT_TRUE(s.parsed()) << row.source << "\n" << s.parseMessages();
        EXPECT_FALSE(s.compiled()) << row.source;
        EXPECT_EQ(s.errorText(), row.expected) << row.source;
    }
}

TEST(CodegenCoreRun, CleanBodies)
{
    struct Row {
        const char* source;
        int32_t result;
    };
    const Row rows[] = {
        // Two sibling blocks may declare the same name.
        {"function f() { if (1) { var x = 1; } if (1) { var x = 2; } }\n0", 0},
        {"var f = function() -> Int { return 4 }\nf()", 4},
        {"Dictionary<String, Int> d\nd.length", 0},
        // A managed variable declared in a loop without initialiser starts
        // every pass empty.
        {"var s = 0\nfor var i = 0; i < 3; i = i + 1 { String t\nt = t + \"a\"\ns = s + t.length }\ns", 3},
    };
    for (const Row& row : rows) {
        Session s(row.source);
        ASSERT_TRUE(s.compiled()) << row.source << "\n" << s.errorText();
        ASSERT_EQ(s.load(), "") << row.source;
        EXPECT_EQ(s.runInt(), row.result) << row.source;
    }
}

} // namespace
