#include "compiler/codegen/use_def.h"

#include <algorithm>

namespace Ruda::Codegen {

using namespace IR;

void ComputeUseDef::analyse(Stmt* statement)
{
    statement->data = m_function->pool->make<Stmt::Data>();
    Stmt* previous = m_current;
    m_current = statement;
    statement->accept(this);
    m_current = previous;
}

void ComputeUseDef::analyseFunction(Function* function)
{
    ComputeUseDef analysis(function);
    for (BasicBlock* block : function->blocks) {
        for (Stmt* s : block->statements)
            analysis.analyse(s);
    }
}

void ComputeUseDef::add(std::vector<uint32_t>& set, uint32_t tempNumber)
{
    if (tempNumber == 0)
        return;
    const uint32_t index = tempNumber - 1;
    // Sets are short (a statement names few temps): a scan beats a hash.
    if (std::find(set.begin(), set.end(), index) == set.end())
        set.push_back(index);
}

void ComputeUseDef::visit(Expr* e)
{
    if (e)
        e->accept(this);
}

void ComputeUseDef::visitExp(Exp* node)
{
    visit(node->expression);
}

void ComputeUseDef::visitMove(Move* node)
{
    if (Temp* t = node->target ? node->target->asTemp() : nullptr)
        add(m_current->data->defs, t->number);
    else
        visit(node->target);
    visit(node->source);
}

void ComputeUseDef::visitCopy(Copy* node)
{
    if (Temp* t = node->destination ? node->destination->asTemp() : nullptr)
        add(m_current->data->uses, t->number);
    else
        visit(node->destination);
    visit(node->source);
}

void ComputeUseDef::visitJump(Jump*)
{
}

void ComputeUseDef::visitCJump(CJump* node)
{
    visit(node->condition);
}

void ComputeUseDef::visitRet(Ret* node)
{
    visit(node->value);
}

void ComputeUseDef::visitConst(Const*)
{
}
void ComputeUseDef::visitString(String*)
{
}
void ComputeUseDef::visitNamespace(Namespace*)
{
}
void ComputeUseDef::visitResolvedName(ResolvedName*)
{
}
void ComputeUseDef::visitArgument(Argument*)
{
}
void ComputeUseDef::visitLoc(Loc*)
{
}
void ComputeUseDef::visitClosure(Closure*)
{
}
void ComputeUseDef::visitAnchor(Anchor*)
{
}

void ComputeUseDef::visitBuiltin(Builtin* node)
{
    visit(node->first);
    visit(node->second);
}

void ComputeUseDef::visitTemp(Temp* node)
{
    add(m_current->data->uses, node->number);
}

void ComputeUseDef::visitUnop(Unop* node)
{
    visit(node->operand);
}

void ComputeUseDef::visitBinop(Binop* node)
{
    visit(node->left);
    visit(node->right);
}

void ComputeUseDef::visitCall(Call* node)
{
    visit(node->callee);
    for (ArgumentList* a = node->arguments; a; a = a->next)
        visit(a->value);
    // Named arguments are read by the call too; listing them keeps them live.
    for (ArgumentList* a = node->namedArguments; a; a = a->next)
        visit(a->value);
}

void ComputeUseDef::visitNew(New* node)
{
    visit(node->target);
    for (ArgumentList* a = node->arguments; a; a = a->next)
        visit(a->value);
    if (node->component) {
        for (const Variable* v : node->component->usedVariables) {
            if (v->storage == 1 && v->storageIndex >= 0)
                add(m_current->data->uses, uint32_t(v->storageIndex) + 1);
        }
    }
}

void ComputeUseDef::visitSubscript(Subscript* node)
{
    visit(node->base);
    visit(node->index);
}

void ComputeUseDef::visitMember(Member* node)
{
    visit(node->base);
}

} // namespace Ruda::Codegen
