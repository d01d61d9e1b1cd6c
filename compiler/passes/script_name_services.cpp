/*
 * Answers script name lookups by putting the compiler's result into a ScriptNameAnswer, and finds
 * the class two meta objects share.
 */
#include "compiler/passes/script_name_services.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "vm/object/meta_object.h"

namespace Helium {

bool ScriptNameServices::resolveScriptName(
    const Silver::AST::IdentifierExpression* name, bool withThis, ScriptNameAnswer& answer)
{
    // Reset before anything can fail, so a false return leaves a default answer, not the previous
    // name's.
    answer = ScriptNameAnswer();
    if (!name)
        return false;
    Compiler::ScriptNameQuery query;
    query.name = name->name.toString();
    query.scope = m_scope;
    // Without this, the query carries no object and property lookup is off, but scope and base are
    // still passed.
    query.baseObject = withThis ? m_object : nullptr;
    query.base = m_base;
    query.properties = withThis;
    const Compiler::ScriptName found = m_compiler.resolveScriptName(query);
    switch (found.kind) {
    case Compiler::ScriptName::ObjectId:
        answer.kind = ScriptNameAnswer::ObjectId;
        answer.object = found.offset;
        break;
    case Compiler::ScriptName::BaseProperty:
        answer.kind = ScriptNameAnswer::BaseProperty;
        answer.object = found.offset;
        answer.property = found.property;
        break;
    default:
        return false;
    }
    answer.metaObject = found.metaObject;
    return true;
}

bool ScriptNameServices::resolveTypeReference(const Silver::AST::UiQualifiedId*, bool, Ruda::IR::Typed&)
{
    return false;
}

const MetaObject* ScriptNameServices::commonBase(const MetaObject* a, const MetaObject* b)
{
    if (!a || !b)
        return nullptr;
    // Parents are tried from a upwards, so the nearest match wins: with a as C, B, A and b as D,
    // B, A, C fails and B is returned.
    for (const MetaObject* x = a; x; x = x->parent()) {
        if (b->inherits(x))
            return x;
    }
    return nullptr;
}

} // namespace Helium
