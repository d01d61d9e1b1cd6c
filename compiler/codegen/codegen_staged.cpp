#include "compiler/codegen/codegen.h"

#include "compiler/ast/ast.h"

// Constructs that need the component compiler's later services (state
// machines, element construction, for-each objects, JSON object literals and
// code completion): each reports a compile error saying it is not supported
// yet and gives the error value, so the rest of the body is still checked.

namespace Ruda {

namespace AST = Silver::AST;

bool Codegen::visit(AST::StateExpression* node)
{
    notSupportedYet(node, "A state or device test");
    return false;
}

bool Codegen::visit(AST::StateMemberExpression* node)
{
    reportError(node->firstLocation(), KString::fromLiteral("Syntax error; unexpected state member expression"));
    return produce(errorValue());
}

bool Codegen::visit(AST::NewObjectExpression* node)
{
    notSupportedYet(node, "A 'new' expression");
    return false;
}

bool Codegen::visit(AST::NewMemberExpression* node)
{
    notSupportedYet(node, "A 'new' expression");
    return false;
}

bool Codegen::visit(AST::ForEachObjectExpression* node)
{
    notSupportedYet(node, "A for-each object expression");
    return false;
}

bool Codegen::visit(AST::ObjectLiteral* node)
{
    notSupportedYet(node, "A JSON object literal");
    return false;
}

bool Codegen::visit(AST::IdentifierPropertyName* node)
{
    notSupportedYet(node, "A JSON object literal");
    return false;
}

bool Codegen::visit(AST::StringLiteralPropertyName* node)
{
    notSupportedYet(node, "A JSON object literal");
    return false;
}

bool Codegen::visit(AST::NumericLiteralPropertyName* node)
{
    notSupportedYet(node, "A JSON object literal");
    return false;
}

bool Codegen::visit(AST::CompletionExpression* node)
{
    notSupportedYet(node, "A completion expression");
    return false;
}

} // namespace Ruda
