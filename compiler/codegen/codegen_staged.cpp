#include "compiler/codegen/codegen.h"

#include "compiler/ast/ast.h"

// Code completion inside script code is not translated yet: it reports a
// compile error saying so and gives the error value, so the rest of the body
// is still checked.

namespace Ruda {

namespace AST = Silver::AST;

bool Codegen::visit(AST::CompletionExpression* node)
{
    notSupportedYet(node, "A completion expression");
    return false;
}

} // namespace Ruda
