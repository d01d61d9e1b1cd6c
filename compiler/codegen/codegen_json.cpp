// JSON object literals: braces with name-value pairs build a Json value,
// an empty object that each member is stored into under its name.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"

namespace Ruda {

namespace AST = Silver::AST;
using namespace IR;

namespace {

constexpr uint32_t JsonTypeId = idOf(ValueType::Json);

} // namespace

KString Codegen::propertyNameText(AST::PropertyName* name)
{
    // The visit writes the scratch; nested literals save and restore it.
    KString saved = std::move(m_propertyName);
    m_propertyName = KString();
    AST::Node::acceptIfPresent(name, this);
    KString text = std::move(m_propertyName);
    m_propertyName = std::move(saved);
    return text;
}

bool Codegen::visit(AST::IdentifierPropertyName* node)
{
    m_propertyName = node->id.toString();
    return false;
}

bool Codegen::visit(AST::StringLiteralPropertyName* node)
{
    m_propertyName = node->id.toString();
    return false;
}

bool Codegen::visit(AST::NumericLiteralPropertyName* node)
{
    m_propertyName = KString::number(node->id, 'g', 16);
    return false;
}

bool Codegen::visit(AST::ObjectLiteral* node)
{
    const Typed json = Typed::value(JsonTypeId);
    Temp* object = newTemp(json);
    emitMove(object, newBuiltin(BuiltinCode::JsonObject, json, nullptr, node->lbraceLocation));
    for (AST::PropertyNameAndValueList* pair = node->properties; pair; pair = pair->next) {
        const KString name = propertyNameText(pair->name);
        const SourceLocation at = pair->name ? pair->name->propertyNameLocation : node->lbraceLocation;
        // Identifiers starting with a capital read as type names: offer the
        // quoted form, and keep the member.
        if (pair->name && pair->name->kind == AST::Node::Kind_IdentifierPropertyName && !name.isEmpty() &&
            name.at(0).isAsciiUpper()) {
            const KString quoted = "\"" + name + "\"";
            Helium::Error error = errorAt(unitPath(), at, "Illegal literal identifier; did you mean " + quoted + "?");
            error.addCorrection(at.offset, at.length, quoted);
            m_diagnostics.push_back(error);
            m_failed = true;
        }
        Expr* value = evaluate(pair->value);
        if (!value->isJsonMember()) {
            reportTypeError(
                value->type(), rangeOf(pair->value), "Type '" + typeText(value->type()) + "' cannot be a JSON member");
        } else {
            Subscript* slot = m_function->subscript(object, toTemp(m_function->string(name, at)), at);
            slot->setType(json);
            emitMove(slot, toTemp(convert(value, json)));
        }
        if (pair->next == node->properties)
            break;
    }
    return produce(object);
}

} // namespace Ruda
