// The pipeline's state-machine steps: linking each companion's machines to
// the compounds of its unit, the machine instance record after a compound's
// layout, and binding the machine to the compound after its freeze.

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/source_unit.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/debug/debug_data.h"
#include "vm/object/context_image_writer.h"

#include <unordered_set>

namespace Helium {

void Compiler::linkStateMachines()
{
    // A compound has a machine only when a companion's machine is named
    // after it.
    for (CompoundUnit* compound : m_compoundOrder) {
        compound->stateMachine = -1;
        compound->machineTableReference = 0;
    }
    std::unordered_set<const SourceUnit*> seen;
    for (CompoundUnit* compound : m_compoundOrder) {
        const SourceUnit* source = compound->source;
        if (!source || source->isStatesFile() || !seen.insert(source).second)
            continue;
        const UnitRecord& record = unitRecord(source);
        Vador::Compiler* machines = record.machine;
        if (!machines || !record.statesUnit || machines->machines().empty())
            continue;
        std::vector<CompoundUnit*> compounds = compoundsOfSource(source);
        const std::vector<CompoundUnit*>& companion = compoundsOfSource(record.statesUnit);
        compounds.insert(compounds.end(), companion.begin(), companion.end());
        ErrorList errors;
        if (!machines->linkComponents(compounds, *this, errors)) {
            ErrorList& target = unitRecord(source).errors;
            target.insert(target.end(), errors.begin(), errors.end());
        }
    }
}

void Compiler::allocateMachineInstance(CompoundUnit* compound)
{
    if (!compound || compound->stateMachine == -1 || compound->roots.empty())
        return;
    Vador::Compiler* machines = unitRecord(compound->source).machine;
    if (!machines)
        return;
    const uint64_t owner = frozenObjectOf(compound, compound->roots.front());
    compound->stateMachineSlot =
        machines->allocateInstance(compound->stateMachine, compound, owner, compound->machineTableReference);
    if (m_debugData && compound->debug && compound->stateMachineSlot) {
        Debug::Machine* debug = m_debugData->machineFor(compound->debug);
        debug->machineIndex = compound->stateMachine;
        debug->instanceOffset = compound->stateMachineSlot - ContextImageWriter::HeaderSize;
        machines->fillDebugMachine(compound->stateMachine, *debug);
    }
}

void Compiler::bindStateMachine(CompoundUnit* compound)
{
    if (!compound || compound->stateMachine == -1)
        return;
    Vador::Compiler* machines = unitRecord(compound->source).machine;
    if (!machines)
        return;
    m_compilingMachine = true;
    ErrorList errors;
    if (!machines->bindComponent(*this, compound, errors)) {
        ErrorList& target = unitRecord(compound->source).errors;
        target.insert(target.end(), errors.begin(), errors.end());
    }
    m_compilingMachine = false;
}

} // namespace Helium
