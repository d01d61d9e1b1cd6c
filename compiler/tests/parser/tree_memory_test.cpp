// The parse's pool holds the tree and little else: a name the grammar reads
// as an expression and then makes into a qualified id (a binding's name, a
// declared type, an object's type) leaves no dead expression behind.

#include "compiler/ast/ast.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "compiler/tests/support/tree_printer.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Silver;
using namespace Silver::AST;

namespace {

size_t usedBytes(const MemoryPool& pool)
{
    size_t bytes = 0;
    for (const MemoryPool::Block* block = pool.current(); block; block = block->next)
        bytes += size_t(block->top - reinterpret_cast<const char*>(block)) - MemoryPool::BlockHeaderSize;
    return bytes;
}

// Parses text into pool, after `padding` bytes already handed out, and prints
// the tree.
std::string parsePrinted(MemoryPool& pool, const std::string& text, size_t padding = 0)
{
    if (padding)
        pool.allocate(padding);
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString::fromUtf8(text), 1);
    Parser parser(&context);
    EXPECT_TRUE(parser.parse(Parser::StartProgram)) << text;
    std::ostringstream out;
    printTree(out, parser.ast());
    return out.str();
}

size_t bytesOf(const std::string& text)
{
    MemoryPool pool;
    parsePrinted(pool, text);
    return usedBytes(pool);
}

} // namespace

// One more member costs exactly the nodes of its tree.
TEST(TreeMemory, AMemberCostsOnlyItsOwnNodes)
{
    struct Case {
        const char* member;
        size_t bytes;
    };
    const size_t value = sizeof(ExpressionStatement) + sizeof(NumericLiteral);
    const size_t member = sizeof(UiObjectMemberList);
    const size_t detail = 2 * sizeof(void*);
    const size_t object = member + sizeof(UiObjectDefinition) + sizeof(UiObjectInitializer) + sizeof(UiQualifiedId);
    const Case cases[] = {
        {"property Int p: 1",
            member + sizeof(UiPropertyDeclaration) + sizeof(DeclarationKind) + 2 * sizeof(UiQualifiedId) + value},
        // Only a dotted type keeps its text beside its parts.
        {"property A.B.C p: 1",
            member + sizeof(UiPropertyDeclaration) + sizeof(KStringRef) + sizeof(DeclarationKind) +
                4 * sizeof(UiQualifiedId) + value},
        {"w: 1", member + sizeof(UiScriptBinding) + sizeof(BindingHeader) + sizeof(UiQualifiedId) + value},
        {"a.b.c: 1", member + sizeof(UiScriptBinding) + sizeof(BindingHeader) + 3 * sizeof(UiQualifiedId) + value},
        {"anchor left = 3",
            member + sizeof(UiConstraintDeclaration) + sizeof(ConstraintExpression) + sizeof(ConstraintRightHandSide) +
                sizeof(UiQualifiedId) + sizeof(NumericLiteral)},
        // Only a generic or function type keeps its arguments' and
        // signature's words after the node.
        {"property Array<Int> p: 1",
            member + sizeof(UiPropertyDeclaration) + 2 * sizeof(DeclarationKind) + detail +
                sizeof(DeclarationArguments) + 3 * sizeof(UiQualifiedId) + value},
        {"property function(Int x) -> Int p: 1",
            member + sizeof(UiPropertyDeclaration) + 3 * sizeof(DeclarationKind) + detail + sizeof(FunctionSignature) +
                sizeof(FormalParameterList) + 4 * sizeof(UiQualifiedId) + value},
        // A plain object holds no locations or names of the other forms, and
        // takes the place of its type's name read as an expression.
        {"Item { }", object},
        {"Item as x { }", object + sizeof(UiObjectDefinitionDetail)},
        {"with Item { }", object + sizeof(UiObjectDefinitionDetail)},
    };
    for (const Case& c : cases) {
        const std::string one = std::string("Item {\n    ") + c.member + "\n}\n";
        const std::string two = std::string("Item {\n    ") + c.member + "\n    " + c.member + "\n}\n";
        EXPECT_EQ(bytesOf(two) - bytesOf(one), c.bytes) << c.member;
    }
}

// The qualified id made over its expression's nodes is the one made beside
// them, wherever in a block the nodes fall (across a block's end too).
TEST(TreeMemory, NamesMadeInPlaceGiveTheSameTreeAtEveryPlaceInABlock)
{
    const std::string text = "import A.B as C\n"
                             "Item {\n"
                             "    a.b.c: 1\n"
                             "    property X.Y p: q.r\n"
                             "    x@S: 2\n"
                             "    Outer.Inner { }\n"
                             "    Inner as i { }\n"
                             "    p: Rect { }\n"
                             "    anchor left = parent.left\n"
                             "}\n";
    MemoryPool reference;
    const std::string expected = parsePrinted(reference, text);
    for (size_t padding = 8; padding < MemoryPool::BlockSize; padding += 8) {
        MemoryPool pool;
        const std::string printed = parsePrinted(pool, text, padding);
        if (printed != expected) {
            ADD_FAILURE() << "after " << padding << " bytes:\n" << printed << "expected:\n" << expected;
            break;
        }
    }
}
