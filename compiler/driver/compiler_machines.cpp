// The pipeline's state-machine steps: linking each companion's machines to
// the compounds of its unit, the machine instance record after a compound's
// layout, and binding the machine to the compound after its freeze.

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/source_unit.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/debug/debug_data.h"
#include "vm/object/context_image_writer.h"

#include <cstring>
#include <unordered_set>

namespace Helium {

void Compiler::linkStateMachines()
{
    // A compound has a machine only when a companion's machine is named
    // after it.
    for (CompoundUnit* compound : m_compoundOrder) {
        compound->stateMachine = -1;
        compound->machineTableReference = 0;
        compound->moduleNamedData.clear();
    }
    std::unordered_set<const SourceUnit*> seen;
    for (size_t place = 0; place < m_compoundOrder.size(); ++place) {
        CompoundUnit* compound = m_compoundOrder[place];
        const SourceUnit* source = compound->source;
        if (!source || source->isStatesFile() || !seen.insert(source).second)
            continue;
        const UnitRecord& record = unitRecord(source);
        Vador::MachineCompiler* machines = record.machine;
        // Tables that waited for the order lie in the file's first compound's
        // data, not the module's.
        if (machines && m_machineTablesWait) {
            m_image.beginPiece(m_pieceStep, uint32_t(place + 1));
            machines->writeWaitingMachines();
        }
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
    m_machineTablesWait = false;
}

void Compiler::allocateMachineInstance(CompoundUnit* compound)
{
    if (!compound || compound->stateMachine == -1 || compound->roots.empty())
        return;
    Vador::MachineCompiler* machines = unitRecord(compound->source).machine;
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

namespace {

uint64_t readModuleWord(FrozenImageWriter& image, uint64_t at)
{
    uint64_t value = 0;
    std::memcpy(&value, image.dataPointer() + at, 8);
    return value;
}

void writeModuleWord(FrozenImageWriter& image, uint64_t at, uint64_t value)
{
    std::memcpy(image.dataPointer() + at, &value, 8);
}

// The compound's table records of state-dependent values as a table of
// (count + 1) words in the module image: word i is record i's module
// position (tag bits kept), the last word only tag bits. The machine
// instance's first word keeps the machine table; the table's position goes
// into the machine table's unused first word, so the machine reaches both.
// Positions are the module's, not relative to the machine instance: its
// slot counts in the instance image, so a difference with it names no
// record of the module.
void listStateValueRecords(Compiler& compiler, CompoundUnit* compound, const Vador::MachineCompiler& machines)
{
    if (compound->stateValueRecords.empty())
        return;
    const Vador::MachineCompiler::StateMachine* machine = machines.machineAt(compound->stateMachine);
    const uint64_t instance = compound->stateMachineSlot & ~uint64_t(3);
    FrozenImageWriter& image = compiler.image();
    const uint64_t machineTable = machine ? machine->tablePosition & ~uint64_t(3) : 0;
    auto fail = [&](const char* message) {
        ErrorList& errors = compiler.unitRecord(compound->source).errors;
        errors.push_back(Error(compound->source ? compound->source->path : KString(), 0, 0, -1, -1, KString(message)));
    };
    if (instance < 4 || machineTable < 4 || machineTable + 8 > image.size()) {
        fail("Internal error: the state-dependent values have no machine instance to be listed with");
        return;
    }
    const uint64_t previous = readModuleWord(image, machineTable);
    if (previous & ~uint64_t(3)) {
        fail("Internal error: the machine already lists the state-dependent values of another component");
        return;
    }
    const size_t count = compound->stateValueRecords.size();
    char* at = image.allocate(8 * (count + 1));
    const uint64_t table = uint64_t(at - image.dataPointer());
    for (size_t i = 0; i < count; ++i) {
        const uint64_t word = table + 8 * i;
        const uint64_t record = compound->stateValueRecords[i];
        writeModuleWord(image, word, (readModuleWord(image, word) & 3) | (record & ~uint64_t(3)));
        image.noteOffsetWord(size_t(word));
    }
    writeModuleWord(image, table + 8 * count, readModuleWord(image, table + 8 * count) & 3);
    writeModuleWord(image, machineTable, (previous & 1) | (table & ~uint64_t(3)));
    image.noteOffsetWord(size_t(machineTable));
    compound->moduleNamedData.push_back(table & ~uint64_t(3));
}

} // namespace

void Compiler::bindStateMachine(CompoundUnit* compound)
{
    if (!compound || compound->stateMachine == -1)
        return;
    Vador::MachineCompiler* machines = unitRecord(compound->source).machine;
    if (!machines)
        return;
    m_compilingMachine = true;
    ErrorList errors;
    if (!machines->bindComponent(*this, compound, errors)) {
        ErrorList& target = unitRecord(compound->source).errors;
        target.insert(target.end(), errors.begin(), errors.end());
    } else {
        listStateValueRecords(*this, compound, *machines);
    }
    m_compilingMachine = false;
}

} // namespace Helium
