#pragma once

#include "compiler/codegen/codegen.h"
#include "compiler/codegen/ir.h"

namespace Ruda {

// Records for every statement the temps it reads (uses) and writes (defs),
// each temp index (temp number - 1) once, in the order first met. The scratch
// temp is never recorded.
class Codegen::ComputeUseDef : public IR::StmtVisitor, public IR::ExprVisitor {
public:
    explicit ComputeUseDef(IR::Function* function) : m_function(function) { }

    // Gives the statement a fresh record and fills it.
    void analyse(IR::Stmt* statement);
    // Every statement of every block, in order.
    static void analyseFunction(IR::Function* function);

    void visitExp(IR::Exp* node) override;
    void visitMove(IR::Move* node) override;
    void visitCopy(IR::Copy* node) override;
    void visitJump(IR::Jump* node) override;
    void visitCJump(IR::CJump* node) override;
    void visitRet(IR::Ret* node) override;

#define KIVO_IR_VISIT(C) void visit##C(IR::C* node) override;
    KIVO_IR_EXPRS(KIVO_IR_VISIT)
#undef KIVO_IR_VISIT

private:
    void visit(IR::Expr* e);
    void add(std::vector<uint32_t>& set, uint32_t tempNumber);

    IR::Function* m_function;
    IR::Stmt* m_current = nullptr;
};

} // namespace Ruda
