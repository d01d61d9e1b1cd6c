/*
 * Answers name questions asked about script code by passing them to the compiler with a fixed
 * context: the name scope, object and base held as members. Results are translated into
 * ScriptNameAnswer records or types, and the return value tells whether anything was found.
 */
#include "compiler/components/script_name_services.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "vm/object/meta_object.h"

namespace Helium {

// The null check comes first because the text is read from the node.
bool ScriptNameServices::resolveScriptName(
    const Silver::AST::IdentifierExpression* name, bool withThis, ScriptNameAnswer& answer)
{
    if (!name) {
        answer = ScriptNameAnswer();
        return false;
    }
    return resolveScriptNameText(name, name->name.toString(), withThis, answer);
}

// The text is passed apart from the node, which supplies only the position and the span for symbol
// reports. Without withThis, the query carries no base object and property lookup is off.
bool ScriptNameServices::resolveScriptNameText(
    const Silver::AST::IdentifierExpression* name, const KString& text, bool withThis, ScriptNameAnswer& answer)
{
    answer = ScriptNameAnswer();
    if (!name)
        return false;
    Compiler::ScriptNameQuery query;
    query.name = text;
    query.scope = m_scope;
    query.baseObject = withThis ? m_object : nullptr;
    query.base = m_base;
    query.properties = withThis;
    query.position = name->identifierLocation.offset;
    const Compiler::ScriptName found = m_compiler.resolveScriptName(query);
    switch (found.kind) {
    case Compiler::ScriptName::ObjectId:
        answer.kind = ScriptNameAnswer::ObjectId;
        answer.object = found.offset;
        if (found.object) {
            const TextSpan span{int32_t(name->identifierLocation.offset), int32_t(name->identifierLocation.length)};
            // The callback is used only after reportsSymbolAt has accepted the span.
            if (m_compiler.reportsSymbolAt(span))
                m_compiler.symbolInfoCallback()->foundObject(span, found.object);
        }
        break;
    case Compiler::ScriptName::BaseProperty:
        answer.kind = ScriptNameAnswer::BaseProperty;
        answer.object = found.offset;
        answer.property = found.property;
        break;
    case Compiler::ScriptName::Member:
    case Compiler::ScriptName::Declaration:
        answer.kind =
            found.kind == Compiler::ScriptName::Member ? ScriptNameAnswer::Member : ScriptNameAnswer::Declaration;
        answer.object = found.offset;
        answer.type = found.type;
        answer.slot = found.slot;
        answer.dispatcher = found.dispatcher;
        answer.variable = found.variable;
        break;
    // Other kinds, such as None or ElementType, count as not found, and the answer keeps its reset
    // state.
    default:
        return false;
    }
    answer.metaObject = found.metaObject;
    return true;
}

// Tries the reference recorded for the node first, then, for plain identifiers only, the scope.
// The output type is written only on success, so a caller's value survives a false return.
bool ScriptNameServices::resolveTypeName(const Silver::AST::Node* node, Ruda::IR::Typed& type)
{
    Ruda::IR::Typed found = m_compiler.typedOfTypeReference(m_compiler.typeReferenceOfNode(node));
    if (found.kind == Ruda::IR::TypeKind::Undefined && node &&
        node->kind == Silver::AST::Node::Kind_IdentifierExpression) {
        // A name no type reference was made for: the types declared in the
        // type-name scope the code is written in.
        const auto* identifier = static_cast<const Silver::AST::IdentifierExpression*>(node);
        Compiler::ScriptNameQuery query;
        query.name = identifier->name.toString();
        query.scope = m_scope;
        query.position = identifier->identifierLocation.offset;
        Compiler::ScriptName name;
        // The query can also find something other than a type; only an ElementType result is
        // taken.
        if (m_compiler.resolveObjectOrTypeName(query, name) && name.kind == Compiler::ScriptName::ElementType)
            found = name.type;
    }
    if (found.kind == Ruda::IR::TypeKind::Undefined)
        return false;
    type = found;
    return true;
}

// A static context is reported before the object is looked at, so it wins even if an object is
// set. A missing slot gives NoParent whichever of the two was asked for.
Ruda::ComponentServices::SelfAnswer ScriptNameServices::resolveSelf(bool parent, ScriptNameAnswer& answer)
{
    answer = ScriptNameAnswer();
    if (m_static)
        return SelfAnswer::StaticContext;
    if (!m_object)
        return SelfAnswer::Unknown;
    const Compiler::ObjectSlot slot =
        parent ? m_compiler.compoundParentSlot(m_object, m_base) : m_compiler.compoundObjectSlot(m_object, m_base);
    if (!slot.found)
        return SelfAnswer::NoParent;
    answer.kind = ScriptNameAnswer::ObjectId;
    answer.object = slot.offset;
    answer.metaObject = slot.metaObject;
    return SelfAnswer::Found;
}

// No qualified name is resolved here: the result is false for every input, and the type is left as
// it was.
bool ScriptNameServices::resolveTypeReference(const Silver::AST::UiQualifiedId*, bool, Ruda::IR::Typed&)
{
    return false;
}

// Climbs from a towards its root and returns the first type that b inherits, which is therefore
// the nearest. With chains A, Item, Base and B, Item, Base, the walk rejects A and returns Item.
// Null if either input is null or the chains share nothing.
const MetaObject* ScriptNameServices::commonBase(const MetaObject* a, const MetaObject* b)
{
    if (!a || !b)
        return nullptr;
    for (const MetaObject* x = a; x; x = x->parent()) {
        if (b->inherits(x))
            return x;
    }
    return nullptr;
}

} // namespace Helium
