/*
 * Fills each statement's use and def sets by walking its expression tree. analyse makes a
 * statement current and dispatches it, the visitors descend into its operands, and temps they
 * reach go through add into the current statement's record. The visitors therefore need m_current
 * set, and the sets describe single statements, with no flow between blocks.
 */
#include "compiler/codegen/use_def.h"

#include <algorithm>

namespace Ruda {

using namespace IR;

void Codegen::ComputeUseDef::analyse(Stmt* statement)
{
    // A new record from the function's pool replaces whatever data pointed to, so analysing a
    // statement again does not add to its old sets.
    statement->data = m_function->pool->make<Stmt::Data>();
    Stmt* previous = m_current;
    m_current = statement;
    statement->accept(this);
    m_current = previous;
}

void Codegen::ComputeUseDef::analyseFunction(Function* function)
{
    ComputeUseDef analysis(function);
    for (BasicBlock* block : function->blocks) {
        for (Stmt* s : block->statements)
            analysis.analyse(s);
    }
}

void Codegen::ComputeUseDef::add(std::vector<uint32_t>& set, uint32_t tempNumber)
{
    // Number 0 must leave here: 0 - 1 would wrap to 0xFFFFFFFF and enter the set as an index.
    if (tempNumber == 0)
        return;
    const uint32_t index = tempNumber - 1;
    // Sets are short (a statement names few temps): a scan beats a hash.
    if (std::find(set.begin(), set.end(), index) == set.end())
        set.push_back(index);
}

void Codegen::ComputeUseDef::visit(Expr* e)
{
    if (e)
        e->accept(this);
}

void Codegen::ComputeUseDef::visitExp(Exp* node)
{
    visit(node->expression);
}

void Codegen::ComputeUseDef::visitMove(Move* node)
{
    // Only a bare temp target is a definition. Any other target is walked as an expression: a
    // subscript with base temp 3 and index temp 5 puts 2 and 4 in uses and nothing in defs.
    if (Temp* t = node->target ? node->target->asTemp() : nullptr)
        add(m_current->data->defs, t->number);
    else
        visit(node->target);
    visit(node->source);
}

void Codegen::ComputeUseDef::visitCopy(Copy* node)
{
    // Unlike a Move target, a temp destination is recorded as a use, so a Copy adds nothing to
    // defs.
    if (Temp* t = node->destination ? node->destination->asTemp() : nullptr)
        add(m_current->data->uses, t->number);
    else
        visit(node->destination);
    visit(node->source);
}

void Codegen::ComputeUseDef::visitJump(Jump*)
{
}

void Codegen::ComputeUseDef::visitCJump(CJump* node)
{
    visit(node->condition);
}

void Codegen::ComputeUseDef::visitRet(Ret* node)
{
    visit(node->value);
}

void Codegen::ComputeUseDef::visitConst(Const*)
{
}
void Codegen::ComputeUseDef::visitString(String*)
{
}
void Codegen::ComputeUseDef::visitNamespace(Namespace*)
{
}
void Codegen::ComputeUseDef::visitResolvedName(ResolvedName*)
{
}
void Codegen::ComputeUseDef::visitArgument(Argument*)
{
}
void Codegen::ComputeUseDef::visitLoc(Loc*)
{
}
void Codegen::ComputeUseDef::visitClosure(Closure*)
{
}
void Codegen::ComputeUseDef::visitAnchor(Anchor*)
{
}

void Codegen::ComputeUseDef::visitBuiltin(Builtin* node)
{
    visit(node->first);
    visit(node->second);
}

void Codegen::ComputeUseDef::visitTemp(Temp* node)
{
    add(m_current->data->uses, node->number);
}

void Codegen::ComputeUseDef::visitUnop(Unop* node)
{
    visit(node->operand);
}

void Codegen::ComputeUseDef::visitBinop(Binop* node)
{
    visit(node->left);
    visit(node->right);
}

void Codegen::ComputeUseDef::visitCall(Call* node)
{
    visit(node->callee);
    for (ArgumentList* a = node->arguments; a; a = a->next)
        visit(a->value);
    // Named arguments are read by the call too; listing them keeps them live.
    for (ArgumentList* a = node->namedArguments; a; a = a->next)
        visit(a->value);
}

void Codegen::ComputeUseDef::visitNew(New* node)
{
    visit(node->target);
    for (ArgumentList* a = node->arguments; a; a = a->next)
        visit(a->value);
    // Temps behind the component's used variables count as read by this statement, even if no
    // operand names them. storageIndex is already zero-based, so 1 is added to undo the
    // subtraction in add: index 4 goes in as 5 and is stored as 4.
    if (node->component) {
        for (const Variable* v : node->component->usedVariables) {
            if (v->storage == 1 && v->storageIndex >= 0)
                add(m_current->data->uses, uint32_t(v->storageIndex) + 1);
        }
    }
}

void Codegen::ComputeUseDef::visitSubscript(Subscript* node)
{
    visit(node->base);
    visit(node->index);
}

void Codegen::ComputeUseDef::visitMember(Member* node)
{
    visit(node->base);
}

} // namespace Ruda
