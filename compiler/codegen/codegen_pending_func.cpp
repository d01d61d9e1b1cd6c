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

KIVO_CODEGEN_PENDING_VISIT(Block)
KIVO_CODEGEN_PENDING_VISIT(EmptyStatement)
KIVO_CODEGEN_PENDING_VISIT(DebuggerStatement)
KIVO_CODEGEN_PENDING_VISIT(ExpressionStatement)
KIVO_CODEGEN_PENDING_VISIT(VariableStatement)
KIVO_CODEGEN_PENDING_VISIT(IfStatement)
KIVO_CODEGEN_PENDING_VISIT(LocalIfStatement)
KIVO_CODEGEN_PENDING_VISIT(WhileStatement)
KIVO_CODEGEN_PENDING_VISIT(DoWhileStatement)
KIVO_CODEGEN_PENDING_VISIT(ForStatement)
KIVO_CODEGEN_PENDING_VISIT(LocalForStatement)
KIVO_CODEGEN_PENDING_VISIT(ForEachStatement)
KIVO_CODEGEN_PENDING_VISIT(LocalForEachStatement)
KIVO_CODEGEN_PENDING_VISIT(BreakStatement)
KIVO_CODEGEN_PENDING_VISIT(ContinueStatement)
KIVO_CODEGEN_PENDING_VISIT(FallthroughStatement)
KIVO_CODEGEN_PENDING_VISIT(LabelledStatement)
KIVO_CODEGEN_PENDING_VISIT(ReturnStatement)
KIVO_CODEGEN_PENDING_VISIT(SwitchStatement)

IR::Function* Codegen::compileDeclaredFunction(const KString&, AST::FunctionExpression* declaration,
    AST::FormalParameterList*, AST::DeclarationKind*, AST::StatementList*, int32_t, const IR::Typed*)
{
    internalError(declaration, "nested functions are not compiled yet");
    return nullptr;
}

} // namespace Ruda
