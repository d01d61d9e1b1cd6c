#include "compiler/passes/implicit_component_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "vm/object/component_type.h"

namespace Helium {

using namespace Silver::AST;

namespace {

// Operator code of a cast ("as"): its right operand names a type, not a value.
constexpr int32_t CastOperator = 8;

} // namespace

ImplicitComponentPass::ImplicitComponentPass(Compiler* compiler, ElementCompoundUnit* unit)
    : m_compiler(compiler), m_unit(unit)
{
    const SourceUnit* source = unit ? unit->source : nullptr;
    // Uses are type names of script code that were mapped to a type: with
    // none mapped there is nothing to find.
    if (!source || !source->program || !source->program->node || !source->program->scriptTypeNames)
        return;
    std::vector<Node*> work{source->program->node};
    while (!work.empty()) {
        Node* node = work.back();
        work.pop_back();
        m_bodies.clear();
        node->accept(this);
        // The members of the bodies met, first member on top.
        work.insert(work.end(), m_bodies.rbegin(), m_bodies.rend());
    }
}

bool ImplicitComponentPass::visit(UiObjectInitializer* node)
{
    // Walked later from the work list, in source order.
    for (UiObjectMemberList* member = node->members; member; member = member->next) {
        if (member->member)
            m_bodies.push_back(member->member);
    }
    return false;
}

void ImplicitComponentPass::collect(Node* node)
{
    const IR::Program* program = m_unit->source->program;
    TypeReference* reference = program->typeForNode(node);
    if (!reference)
        return;
    const TypeRecord& record = m_compiler->typeRecord(reference);
    const bool otherFile = record.kind == TypeRecord::Component && record.target && record.target != m_unit->source;
    // An abstract built-in type (no freeze) has no instance to stand for it;
    // its name is only a base for static members.
    const bool builtinComponent = record.kind == TypeRecord::NativeType && record.target &&
        static_cast<const ComponentType*>(record.target)->freeze;
    if (otherFile || builtinComponent)
        m_uses.push_back({reference, node});
}

bool ImplicitComponentPass::visit(IdentifierExpression* node)
{
    if (IR::isTypeNamePart(node->name))
        collect(node);
    return false;
}

bool ImplicitComponentPass::visit(FieldMemberExpression* node)
{
    // A chain of type names (A.B.C) is one use, looked up by its outermost
    // node; any other chain is walked into, so its type-name part is found.
    Node* at = node;
    while (at->kind == Node::Kind_FieldMemberExpression) {
        auto* member = static_cast<FieldMemberExpression*>(at);
        if (!IR::isTypeNamePart(member->name) || !member->base)
            return true;
        at = member->base;
    }
    if (at->kind != Node::Kind_IdentifierExpression ||
        !IR::isTypeNamePart(static_cast<IdentifierExpression*>(at)->name))
        return true;
    collect(node);
    return false;
}

bool ImplicitComponentPass::visit(BinaryExpression* node)
{
    if (node->op != CastOperator)
        return true;
    if (node->left)
        node->left->accept(this);
    return false;
}

} // namespace Helium
