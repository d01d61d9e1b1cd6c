// Declaration locations of variables and their debug-information records.

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/codegen/ir.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/debug/debug_data.h"

#include <gtest/gtest.h>

using namespace Silver;

namespace {

// Keeps the first declaration the walk meets, because each visit assigns only while found is still
// null. Both visits return true so the walk goes on into children, and the using line keeps the
// overloads that these two overrides would otherwise hide.
struct FirstDeclaration : AST::Visitor {
    AST::Node* found = nullptr;
    bool visit(AST::VariableDeclaration* node) override
    {
        if (!found)
            found = node;
        return true;
    }
    bool visit(AST::FormalParameterList* node) override
    {
        if (!found)
            found = node;
        return true;
    }
    using AST::Visitor::visit;
};

struct Parsed {
    // The order of these members matters: context takes the address of pool, and lexer and parser
    // take that of context. Members are destroyed in reverse, so the pool goes last.
    MemoryPool pool;
    ParseContext context{&pool};
    Lexer lexer{&context};
    Parser parser{&context};
    AST::Node* declaration = nullptr;

    explicit Parsed(const KString& code)
    {
        lexer.setCode(code, 1);
        EXPECT_TRUE(parser.parse(Parser::StartStatementList));
        FirstDeclaration visitor;
        AST::Node::acceptIfPresent(parser.ast(), &visitor);
        declaration = visitor.found;
    }
};

TEST(Declarations, LocationsAndDebugRecords)
{
    const KString code = KString::fromLiteral("f(1)\nvar total = 3");
    Parsed parsed(code);
    AST::Node* node = parsed.declaration;
    ASSERT_NE(node, nullptr);
    Ruda::IR::Variable v;
    v.declaration = node;
    const SourceLocation at = Ruda::IR::declarationLocation(&v);
    EXPECT_EQ(code.mid(int(at.offset), int(at.length)).toStdString(), "total");
    EXPECT_EQ(at.startLine, 2u);

    Helium::Debug::Data collector;
    // Of these four calls only the first leaves a record. An Error type, a null collector and a
    // null node are each skipped without a crash, so the count below is 1.
    Ruda::IR::recordDeclaration(&collector, 7, node, Ruda::IR::Typed::value(Ruda::ValueType::Int), nullptr);
    Ruda::IR::recordDeclaration(&collector, 7, node, Ruda::IR::Typed(Ruda::IR::TypeKind::Error), nullptr);
    Ruda::IR::recordDeclaration(nullptr, 7, node, Ruda::IR::Typed::value(Ruda::ValueType::Int), nullptr);
    Ruda::IR::recordDeclaration(&collector, 7, nullptr, Ruda::IR::Typed::value(Ruda::ValueType::Int), nullptr);
    ASSERT_EQ(collector.varDeclarations().size(), 1u);
    const Helium::Debug::VarDeclaration* record = collector.varDeclarations()[0];
    EXPECT_EQ(record->fileId, 7);
    EXPECT_EQ(record->offset, at.offset);
    EXPECT_EQ(record->length, 5u);
    EXPECT_EQ(record->typeText.toStdString(), "Int");

    // Nodes of other kinds give a zero location.
    v.declaration = nullptr;
    EXPECT_EQ(Ruda::IR::declarationLocation(&v).length, 0u);
}

} // namespace
