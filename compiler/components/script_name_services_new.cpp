// The element a `new` constructs: an element definition found by its name
// from the body's scope outwards.

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/script_name_services.h"

namespace Helium {

namespace {

using Answer = Ruda::ComponentServices::ElementAnswer;

// The answer for a found definition: with arguments the element type (its
// parameters and the object it makes), without the object type alone.
int32_t answerFor(Compiler& compiler, const Compiler::ConstructedElement& found, bool withArguments, Answer& answer)
{
    answer = Answer();
    if (found.kind == Compiler::ConstructedElement::None || !found.unit)
        return Ruda::ComponentServices::NotFound;
    const Ruda::IR::Typed object = Ruda::IR::Typed::object(found.metaObject);
    if (withArguments) {
        auto* signature = compiler.pool()->make<Ruda::IR::FunctionSignature>();
        signature->result = object;
        for (const ComponentCompoundUnit::Parameter& parameter : found.unit->parameters)
            signature->formals.push_back(parameter.type);
        signature->requiredCount = uint32_t(signature->formals.size());
        answer.type = Ruda::IR::Typed::element(signature);
    } else {
        answer.type = object;
    }
    if (found.kind == Compiler::ConstructedElement::Isolated) {
        answer.kind = Answer::IsolatedComponent;
        answer.record = found.record;
    } else {
        answer.kind = Answer::EnclosedElement;
        answer.object = found.object;
    }
    return Ruda::ComponentServices::Found;
}

} // namespace

int32_t ScriptNameServices::resolveNewObject(const Silver::AST::NewObjectExpression* expression, ElementAnswer& answer)
{
    answer = ElementAnswer();
    // The written object is the root of an unnamed definition of its own:
    // that definition is what the expression instantiates.
    const ComponentCompoundUnit* unit = expression ? m_compiler.compoundOfNode(expression->object) : nullptr;
    if (!unit || !unit->definition)
        return NotFound;
    const Compiler::ConstructedElement found = m_compiler.constructedElement(unit->definition, m_static ? 0 : m_base);
    return answerFor(m_compiler, found, false, answer);
}

int32_t ScriptNameServices::resolveElementType(const Silver::AST::Node* typeExpression, ElementAnswer& answer)
{
    answer = ElementAnswer();
    if (!typeExpression || typeExpression->kind != Silver::AST::Node::Kind_IdentifierExpression)
        return NotFound;
    const auto* name = static_cast<const Silver::AST::IdentifierExpression*>(typeExpression);
    const Compiler::ConstructedElement found =
        m_compiler.constructedElement(m_scope, name->name.toString(), m_static ? 0 : m_base);
    return answerFor(m_compiler, found, true, answer);
}

int32_t ScriptNameServices::resolveAttachedComponent(const Silver::AST::Node* link, AttachedAnswer& answer)
{
    answer = AttachedAnswer();
    const Compiler::AttachedComponent found =
        m_compiler.attachedComponent(link ? m_compiler.typeReferenceOfNode(link) : nullptr);
    if (found.record < 4)
        return NotFound;
    answer.record = found.record;
    answer.metaReference = m_compiler.metaObjectReference(found.metaObject);
    answer.metaObject = found.metaObject;
    return Found;
}

} // namespace Helium
