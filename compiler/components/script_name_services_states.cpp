// The state names of script state tests and the repeated bodies of for-each
// object expressions, answered by the component compiler.

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/script_name_services.h"

namespace Helium {

int32_t ScriptNameServices::resolveStateName(KStringRef name, StateAnswer& answer)
{
    answer = StateAnswer();
    int32_t id = 0;
    uint64_t machine = 0;
    if (!m_compiler.resolveStateName(name, m_base, id, machine))
        return NotFound;
    answer.stateId = id;
    answer.machine = machine;
    return Found;
}

void ScriptNameServices::setForEachVariableType(
    const Silver::AST::VariableDeclaration* variable, const Ruda::IR::Typed& type)
{
    if (variable)
        m_compiler.forEachVariableTypes[variable] = type;
}

int32_t ScriptNameServices::forEachBodyFormals(
    const Silver::AST::ForEachObjectExpression* expression, std::vector<FormalReservation>*& formals)
{
    ComponentCompoundUnit* body = expression ? m_compiler.compoundOfNode(expression->object) : nullptr;
    formals = body ? &body->formalReservations : nullptr;
    return body ? Found : NotFound;
}

} // namespace Helium
