// Tail expression statements of value-producing bodies, on parsed text.

#include "compiler/ast/ast.h"
#include "compiler/codegen/implicit_return.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Silver;
using ImplicitReturn = Ruda::Codegen::ImplicitReturn;

namespace {

// The marked statements, each by the source text of its expression, in
// source order.
std::string marked(const std::string& body)
{
    // The nodes that end up in the set belong to this parse, so the text is built and returned as
    // a string before the pool goes out of scope.
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    const KString code = KString::fromUtf8(body);
    lexer.setCode(code, 1);
    Parser parser(&context);
    const bool accepted = parser.parse(Parser::StartStatementList);
    std::string messages;
    for (const DiagnosticMessage& d : parser.diagnosticMessages())
        messages += d.message.toStdString() + "; ";
    EXPECT_TRUE(accepted) << body << ": " << messages;
    ImplicitReturn::Set set;
    ImplicitReturn::mark(set, parser.ast());
    std::vector<const AST::ExpressionStatement*> list(set.begin(), set.end());
    // Sorting by offset makes the result independent of the order in which the set yields its
    // pointers.
    std::sort(list.begin(), list.end(),
        [](auto* a, auto* b) { return a->firstLocation().offset < b->firstLocation().offset; });
    std::string out;
    for (const AST::ExpressionStatement* s : list) {
        const SourceLocation first = s->firstLocation();
        const SourceLocation last = AST::lastLocationWithoutSemicolonOf(s->expression);
        if (!out.empty())
            out += " | ";
        // Offsets count units of the parsed KString while substr counts bytes of body. The two
        // agree because the rows are plain ASCII; a row with other characters would be cut in the
        // wrong place.
        out += body.substr(first.offset, last.offset + last.length - first.offset);
    }
    return out;
}

// Each arm of an if and each switch clause gives its own last expression, while loops,
// declarations and explicit returns give none. A function in an if condition has its own tail
// marked, so b joins c, but in a call that is itself the tail only the whole call is marked.
TEST(ImplicitReturn, TailStatements)
{
    struct Row {
        const char* body;
        const char* marked;
    } rows[] = {
        {"a + 1", "a + 1"},
        {"f(); g(); h()", "h()"},
        {"if x { a } else { b }", "a | b"},
        {"if x { p(); a } else if y { b } else { c }", "a | b | c"},
        {"if x { a }", "a"},
        {"while x { a }", ""},
        {"for var i = 0; i < 3; i++ { a }", ""},
        {"for k in list { a }", ""},
        {"for var k in list { if k { a } else { b } }", ""},
        {"a; var y = 3", ""},
        {"switch x { case 1: a; b; case 2: c; default: d }", "b | c | d"},
        {"a; return b", ""},
        {"x(function() { a; b })", "x(function() { a; b })"},
        {"if g(function() { a; b }) { c }", "b | c"},
        {"if x { while y { a } } else { b }", "b"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(marked(row.body), row.marked) << row.body;
}

} // namespace
