// Dotted names read from parsed expressions, and the reserved type names.

#include "compiler/ast/ast.h"
#include "compiler/codegen/member_chain.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"

#include <gtest/gtest.h>

#include <string>

using namespace Silver;

namespace {

// Members are initialised in declaration order, so the pool must precede the context, and the
// context must precede the lexer and parser that take its address. Keep the whole object alive
// while its expression is in use.
struct Parsed {
    MemoryPool pool;
    ParseContext context{&pool};
    Lexer lexer{&context};
    KString code;
    Parser parser{&context};
    AST::Node* expression = nullptr;

    explicit Parsed(const std::string& text) : code(KString::fromUtf8(text))
    {
        // The lexer needs its text before the parse starts. The parser is never handed the lexer;
        // the two share only the context.
        lexer.setCode(code, 1);
        // EXPECT is used because a fatal ASSERT can't return from a constructor. After a failed
        // parse the expression may be null, which callers must check.
        EXPECT_TRUE(parser.parse(Parser::StartExpression)) << text;
        expression = parser.ast();
        // The expression start gives an expression statement or the bare node.
        if (expression && expression->kind == AST::Node::Kind_ExpressionStatement)
            expression = static_cast<AST::ExpressionStatement*>(expression)->expression;
    }
};

TEST(MemberChain, TextAndParts)
{
    // A chain counts only if it starts at a plain identifier. With a call, an index or brackets at
    // its root, as in f().b, the result is empty, not a partial "b".
    struct Row {
        const char* source;
        const char* text;
        std::vector<std::string> parts;
    } rows[] = {
        {"x", "x", {"x"}},
        {"a.b.c", "a.b.c", {"a", "b", "c"}},
        {"one.two.three.four.five.six", "one.two.three.four.five.six", {"one", "two", "three", "four", "five", "six"}},
        {"f().b", "", {}},
        {"a[1].b", "", {}},
        {"(a + b).c", "", {}},
    };
    for (const Row& row : rows) {
        Parsed p(row.source);
        ASSERT_NE(p.expression, nullptr) << row.source;
        EXPECT_EQ(Ruda::memberChainText(p.expression).toStdString(), row.text) << row.source;
        const std::vector<Ruda::MemberChainPart> parts = Ruda::memberChainParts(p.expression);
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(parts.size(), row.parts.size()) << row.source;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].name.toString().toStdString(), row.parts[i]);
            // Each part carries the position of its own name.
            EXPECT_EQ(std::string(row.source).substr(parts[i].position.offset, parts[i].position.length), row.parts[i]);
        }
        // Parts run from the root outwards: for a.b.c the first node is the identifier a and the
        // last is the whole expression.
        if (!parts.empty()) {
            EXPECT_EQ(parts.front().node->kind, AST::Node::Kind_IdentifierExpression);
            EXPECT_EQ(parts.back().node, p.expression);
        }
    }
    EXPECT_EQ(Ruda::memberChainText(nullptr).toStdString(), "");
    EXPECT_TRUE(Ruda::memberChainParts(nullptr).empty());
}

TEST(MemberChain, BuiltinTypeNames)
{
    // Names match whole and by case: DateTime.Date is reserved but Date is not, and Math is but
    // math is not.
    struct Row {
        const char* name;
        bool reserved;
    } rows[] = {
        {"Math", true},
        {"System", true},
        {"Debug", false},
        {"System.Debug", false},
        {"Int", true},
        {"String", true},
        {"DateTime.Date", true},
        {"Date", false},
        {"Object", false},
        {"math", false},
        {"", false},
    };
    for (const Row& row : rows) {
        const KString name = KString::fromUtf8(std::string(row.name));
        // The two overloads must give the same answer.
        EXPECT_EQ(Ruda::isBuiltinTypeName(name), row.reserved) << row.name;
        EXPECT_EQ(Ruda::isBuiltinTypeName(KStringRef(name)), row.reserved) << row.name;
    }
}

} // namespace
