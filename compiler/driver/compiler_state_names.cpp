// State names of script state tests, resolved against the state machines of
// the compounds around the code.

#include "compiler/components/compiler.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/states/state_machine_compiler.h"

namespace Helium {

bool Compiler::resolveStateName(KStringRef name, uint64_t base, int32_t& stateId, uint64_t& machineOffset)
{
    stateId = 0;
    machineOffset = 0;
    for (CompoundUnit* unit = m_current; unit;) {
        if (unit->stateMachine >= 0) {
            const Vador::MachineCompiler* machines = unitRecord(unit->source).machine;
            const uint16_t id = machines ? machines->stateId(unit->stateMachine, name) : 0;
            if (id) {
                // The packed reference (id, subtree size, slot) the VM's
                // state test reads.
                stateId = int32_t(machines->stateRef(unit->stateMachine, name));
                environmentSlotForCompoundId(1, unit->stateMachine, base, &machineOffset);
                return true;
            }
        }
        ComponentCompoundUnit* component = unit->asComponent();
        if (!component || SymbolPropagationPass::isIsolated(unit))
            break;
        unit = component->outer;
    }
    return false;
}

std::vector<KString> Compiler::stateNames(bool onlyCurrent)
{
    std::vector<KString> names;
    for (CompoundUnit* unit = m_current; unit;) {
        if (unit->stateMachine >= 0) {
            const Vador::MachineCompiler* machines = unitRecord(unit->source).machine;
            if (machines) {
                for (KString& name : machines->stateNames(unit->stateMachine))
                    names.push_back(std::move(name));
            }
        }
        ComponentCompoundUnit* component = unit->asComponent();
        if (onlyCurrent || !component)
            break;
        unit = component->outer;
    }
    return names;
}

std::vector<KString> Compiler::conditionStateNames(const std::vector<const void*>& definitions, bool onlyCurrent)
{
    CompoundUnit* start = nullptr;
    for (auto it = definitions.rbegin(); it != definitions.rend() && !start; ++it)
        start = compoundOfNode(*it);
    if (!start)
        start = m_mainUnit ? fileUnitOf(m_mainUnit) : nullptr;
    if (!start)
        return {};
    CompoundUnit* const current = m_current;
    m_current = start;
    std::vector<KString> names = stateNames(onlyCurrent);
    m_current = current;
    return names;
}

void Compiler::suggestStates(uint32_t flags)
{
    for (const KString& name : stateNames(flags & 1))
        addSuggestion(Suggestion(11, name));
}

} // namespace Helium
