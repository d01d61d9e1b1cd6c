#include "compiler/codegen/codegen.h"

#include "compiler/ast/ast.h"

// Visits whose translation is still being written: each reports an internal
// error, so nothing compiles silently wrong. Delete a line here when its
// visit is defined for real; delete the file when it is empty.

namespace Ruda {

namespace AST = Silver::AST;

#define KIVO_CODEGEN_PENDING_VISIT(C)                                                                                  \
    bool Codegen::visit(AST::C* node)                                                                                  \
    {                                                                                                                  \
        internalError(node, #C " is not translated yet");                                                              \
        return produce(errorValue());                                                                                  \
    }

KIVO_CODEGEN_PENDING_VISIT(AwaitExpression)
KIVO_CODEGEN_PENDING_VISIT(Expression)
KIVO_CODEGEN_PENDING_VISIT(ArrayMemberExpression)
KIVO_CODEGEN_PENDING_VISIT(ArrayLiteral)
KIVO_CODEGEN_PENDING_VISIT(DictionaryLiteral)
KIVO_CODEGEN_PENDING_VISIT(RegExpLiteral)
KIVO_CODEGEN_PENDING_VISIT(CallExpression)
KIVO_CODEGEN_PENDING_VISIT(BinaryExpression)
KIVO_CODEGEN_PENDING_VISIT(NumericLiteral)
KIVO_CODEGEN_PENDING_VISIT(TrueLiteral)
KIVO_CODEGEN_PENDING_VISIT(FalseLiteral)
KIVO_CODEGEN_PENDING_VISIT(NullExpression)
KIVO_CODEGEN_PENDING_VISIT(StringLiteral)
KIVO_CODEGEN_PENDING_VISIT(ColorLiteral)
KIVO_CODEGEN_PENDING_VISIT(NotExpression)
KIVO_CODEGEN_PENDING_VISIT(TildeExpression)
KIVO_CODEGEN_PENDING_VISIT(UnaryMinusExpression)
KIVO_CODEGEN_PENDING_VISIT(UnaryPlusExpression)
KIVO_CODEGEN_PENDING_VISIT(VoidExpression)
KIVO_CODEGEN_PENDING_VISIT(PreIncrementExpression)
KIVO_CODEGEN_PENDING_VISIT(PreDecrementExpression)
KIVO_CODEGEN_PENDING_VISIT(PostIncrementExpression)
KIVO_CODEGEN_PENDING_VISIT(PostDecrementExpression)
KIVO_CODEGEN_PENDING_VISIT(ConditionalExpression)
KIVO_CODEGEN_PENDING_VISIT(IdentifierExpression)
KIVO_CODEGEN_PENDING_VISIT(ThisExpression)
KIVO_CODEGEN_PENDING_VISIT(ParentExpression)
KIVO_CODEGEN_PENDING_VISIT(ContextualIdentifierExpression)
KIVO_CODEGEN_PENDING_VISIT(FieldMemberExpression)
KIVO_CODEGEN_PENDING_VISIT(NestedExpression)
KIVO_CODEGEN_PENDING_VISIT(PlaceholderExpression)
KIVO_CODEGEN_PENDING_VISIT(UserExpression)
KIVO_CODEGEN_PENDING_VISIT(ErrorLiteral)

// Element and model realisation: values of other types pass unchanged.
IR::Expr* Codegen::realise(IR::Expr* expression)
{
    if (expression->kind == IR::TypeKind::Element || expression->kind == IR::TypeKind::Model) {
        internalError(nullptr, "element realisation is not translated yet");
        return errorValue();
    }
    return expression;
}

} // namespace Ruda
