#include "compiler/codegen/member_chain.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/ir_tables.def"
#include "vm/types/type_descriptor.h"

namespace Ruda {

using namespace Silver::AST;

KString memberChainText(const Node* node)
{
    KString text;
    while (node) {
        if (node->kind == Node::Kind_FieldMemberExpression) {
            const auto* member = static_cast<const FieldMemberExpression*>(node);
            if (!text.isEmpty())
                text.prepend('.');
            text.prepend(member->name.toString());
            node = member->base;
        } else if (node->kind == Node::Kind_IdentifierExpression) {
            if (!text.isEmpty())
                text.prepend('.');
            text.prepend(static_cast<const IdentifierExpression*>(node)->name.toString());
            return text;
        } else {
            break;
        }
    }
    return KString();
}

std::vector<MemberChainPart> memberChainParts(Node* node)
{
    // Room for four members before the scratch list goes to the heap.
    MemberChainPart inlineParts[4];
    std::vector<MemberChainPart> spilled;
    size_t count = 0;
    auto collect = [&](const MemberChainPart& part) {
        if (count < 4) {
            inlineParts[count] = part;
        } else {
            if (spilled.empty())
                spilled.assign(inlineParts, inlineParts + 4);
            spilled.push_back(part);
        }
        ++count;
    };
    while (node) {
        if (node->kind == Node::Kind_FieldMemberExpression) {
            auto* member = static_cast<FieldMemberExpression*>(node);
            collect({member->name, member, member->identifierLocation});
            node = member->base;
        } else if (node->kind == Node::Kind_IdentifierExpression) {
            auto* identifier = static_cast<IdentifierExpression*>(node);
            std::vector<MemberChainPart> parts;
            parts.reserve(count + 1);
            parts.push_back({identifier->name, identifier, identifier->identifierLocation});
            const MemberChainPart* collected = count > 4 ? spilled.data() : inlineParts;
            for (size_t i = count; i-- > 0;)
                parts.push_back(collected[i]);
            return parts;
        } else {
            break;
        }
    }
    return {};
}

namespace {

template <class Text>
bool isBuiltin(const Text& name)
{
#define KIVO_IR_TOP_NAMESPACE(id, kind, shortName, qualifiedName)                                                      \
    if (kind == IR::TopLevelNamespace && name.equalsLiteral(qualifiedName))                                            \
        return true;
    KIVO_IR_LIBRARY_NAMESPACES(KIVO_IR_TOP_NAMESPACE)
#undef KIVO_IR_TOP_NAMESPACE
    for (uint32_t id = 0; id < uint32_t(VM::TypeDescriptor::Count); ++id) {
        const VM::TypeDescriptor& d = VM::TypeDescriptor::at(id);
        if ((d.flags & VM::TypeDescriptor::TypeNamed) && name.equalsLiteral(d.name.text))
            return true;
    }
    return false;
}

} // namespace

bool isBuiltinTypeName(const KString& name)
{
    return isBuiltin(name);
}

bool isBuiltinTypeName(const KStringRef& name)
{
    return isBuiltin(name);
}

} // namespace Ruda
