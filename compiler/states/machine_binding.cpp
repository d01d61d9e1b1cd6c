// Binding compiled state machines to the components that own them: the link
// by component name, the machine instance record in the component's instance
// image, and the triggers, receivers, conditions and event connections that
// make the machine react to the component.

#include "compiler/ast/ast.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/resolved_event.h"
#include "compiler/components/script_name_services.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/handle_bits.h"
#include "vm/object/context_image_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

using namespace Silver::AST;

namespace Vador {

namespace {

// The two low bits of a position word carry flags. Masking with ~TagMask leaves the plain
// position, as in 0x42 & ~3 = 0x40.
constexpr uint64_t TagMask = 3;
// Bytes in front of the configuration in a machine's instance record. The configuration is one
// 16-bit word per slot, so a machine with 3 slots takes 56 + 2 * 3 = 62 bytes.
constexpr size_t InstanceRecordHeader = 56;
// The condition cell lives in the component's instance image and the condition binding in the
// module data, so their positions count from different buffers and cannot be subtracted from each
// other.
constexpr size_t ConditionCellSize = 40;
constexpr size_t ConditionBindingSize = 48;
constexpr uint32_t ConditionBindingKind = 9;
// Set at offset 16 of the condition cell of an AutoReverse transition, whose forward and backward
// paths share that one cell.
constexpr uint32_t ReactsWhenFalse = 0x80;

// Goes through memcpy because a position need not suit the alignment of a 64-bit load and the
// buffer is plain chars. The caller makes sure that at + 8 lies inside the buffer.
uint64_t readWord(const char* base, uint64_t at)
{
    uint64_t word = 0;
    std::memcpy(&word, base + at, 8);
    return word;
}

void writeWord(char* base, uint64_t at, uint64_t word)
{
    std::memcpy(base + at, &word, 8);
}

void writeU32(char* base, uint64_t at, uint32_t value)
{
    std::memcpy(base + at, &value, 4);
}

// A word keeping its two tag bits under a new value.
uint64_t keepingTags(uint64_t old, uint64_t value)
{
    // With old 0x1002 and value 0x41 the result is 0x42: the position part comes from value, bit 1
    // from old, and value's own low bits are dropped.
    return (value & ~TagMask) | (old & TagMask);
}

// A zeroed record in the module data with a connection header of kind 5.
uint64_t allocateConnection(Helium::Compiler& compiler, size_t size)
{
    FrozenImageWriter& image = compiler.image();
    char* at = image.allocate(size);
    std::memset(at, 0, size);
    writeU32(at, 8, HandleBits::MachineInput << HandleBits::ConnectionKindShift);
    // An offset from the start of the module data rather than the pointer, so that it keeps its
    // meaning if a later allocation moves the buffer. Callers add it to imageBase() again before
    // each use.
    return uint64_t(at - image.dataPointer());
}

// Spans from the node's first token to the end of its last one. A first token at offset 10 and a
// last one at offset 20 of length 5 give offset 10, length 15. If the last token does not end
// beyond the start, the first token's own length is used; a null node gives an empty location.
Silver::SourceLocation rangeOf(const Node* node)
{
    if (!node)
        return {};
    const Silver::SourceLocation first = node->firstLocation();
    const Silver::SourceLocation last = node->lastLocation();
    const uint32_t end = last.offset + last.length;
    return {first.offset, end > first.offset ? end - first.offset : first.length, first.startLine, first.startColumn};
}

bool startsUpperCase(KStringRef name)
{
    if (name.isEmpty())
        return false;
    const uint16_t c = name.at(0).unicode();
    return c >= 'A' && c <= 'Z';
}

} // namespace

// Gives each compound the index of the machine carrying its name and the reference to that
// machine's table. It reads tablePosition, so the tables must have been written before;
// bindComponent and allocateInstance rely on what is stored here.
bool MachineCompiler::linkComponents(
    const std::vector<Helium::CompoundUnit*>& compounds, Helium::Compiler&, Helium::ErrorList& errors)
{
    // Holds the names of all compounds, with or without a machine, for the check of the machine
    // elements after the loop.
    std::unordered_set<std::string> names;
    for (Helium::CompoundUnit* compound : compounds) {
        names.insert(compound->name.toStdString());
        // The machine with the empty name belongs to no component; a machine
        // without a table (refused by its compile) binds nothing.
        int32_t index = compound->name.isEmpty() ? -1 : machineIndex(compound->name);
        const StateMachine* machine = machineAt(index);
        if (!machine || machine->tablePosition < 4)
            index = -1;
        compound->stateMachine = index;
        // Bit 1 travels with the reference and is taken off again by allocateInstance. Zero stands
        // for no table.
        compound->machineTableReference = index == -1 ? 0 : (machine->tablePosition | 2);
    }
    // The list may already hold errors from elsewhere; only those added below decide the result.
    const size_t before = errors.size();
    for (const MachineElement& element : m_machineElements) {
        // Machine elements without an element name are left alone here, as their machine has the
        // empty name. A name that matches no compound is reported at the elementName value.
        if (element.machineName.isEmpty() || names.count(element.machineName.toStdString()))
            continue;
        Helium::Error error(m_path, element.elementName ? element.elementName->valueRange() : Helium::IR::SourceRange(),
            KString("Unknown element name"));
        error.setSeverity(2);
        errors.push_back(error);
    }
    return errors.size() == before;
}

// Hands the trigger and condition programs of the compound's machine to scan. A condition comes
// with its trigger's receivers, because they are parameters in its scope; a trigger program gets
// null. Without a linked machine nothing is scanned.
void MachineCompiler::scanScripts(
    const Helium::CompoundUnit* compound, const std::function<void(Node*, IdentifierList*)>& scan) const
{
    const StateMachine* machine = compound ? machineAt(compound->stateMachine) : nullptr;
    if (!machine)
        return;
    // An AutoReverse transition has two paths over the same programs, so without this set its
    // scripts would be scanned twice.
    std::unordered_set<const Node*> scanned;
    for (const TransitionPath& path : machine->paths) {
        const Transition* transition = path.transition;
        if (!transition)
            continue;
        if (transition->triggerProgram && scanned.insert(transition->triggerProgram).second)
            scan(transition->triggerProgram, nullptr);
        if (transition->condition && scanned.insert(transition->condition).second)
            scan(transition->condition, transition->trigger ? transition->trigger->parameters : nullptr);
    }
}

// Appends the machine's record to the component's instance image and fills in the table reference,
// the link to the owner and the default configuration. Answers the record's position without tag
// bits, or 0 when there is no machine, no image or no usable position.
uint64_t MachineCompiler::allocateInstance(
    int32_t machineIndex, Helium::CompoundUnit* compound, uint64_t ownerPosition, uint64_t tableReference) const
{
    const StateMachine* machine = machineAt(machineIndex);
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    if (!machine || !image)
        return 0;
    const size_t size = InstanceRecordHeader + 2 * size_t(machine->slotCount);
    // The new bytes go at the end of the image, so its size before the allocation is the record's
    // position.
    const uint64_t position = image->size();
    image->allocate(size);
    // Positions below 4 would become 0 once the tag bits are masked, which callers could not tell
    // from failure.
    if (position < 4)
        return 0;
    // The data pointer is taken after allocate, since growing the image may move it.
    char* record = image->data() + position;
    writeWord(record, 0, tableReference & ~uint64_t(2));
    // A reference without a position part is no offset into the module and must not be noted as
    // one.
    if (tableReference & ~TagMask)
        image->noteModuleOffset(size_t(position));
    // The owner is stored relative to the record. Unsigned arithmetic wraps, so an owner at 16 and
    // a record at 64 give -48 as a 64-bit word, and adding it to 64 leads back to 16.
    const uint64_t owner = (ownerPosition & ~TagMask) - (position & ~TagMask);
    writeWord(record, 8, keepingTags(readWord(record, 8), owner));
    // Bounded by both lengths, so the copy neither reads past the configuration nor writes past
    // the record.
    const size_t slots = std::min(machine->defaultConfiguration.size(), size_t(machine->slotCount));
    if (slots)
        std::memcpy(record + InstanceRecordHeader, machine->defaultConfiguration.data(), 2 * slots);
    return position & ~TagMask;
}

void MachineCompiler::fillDebugMachine(int32_t machineIndex, Helium::Debug::Machine& debug) const
{
    const StateMachine* machine = machineAt(machineIndex);
    if (!machine)
        return;
    debug.slotCount = static_cast<uint16_t>(machine->slotCount);
    debug.states.reserve(machine->states.size());
    for (const State* state : machine->states) {
        // States without an id of their own, such as the root and the states made for machine
        // elements, are left out.
        if (state->userId != 0)
            debug.states.push_back({static_cast<uint16_t>(state->userId), state->name, state->ref()});
    }
}

// Follows the states that are active by default and tells whether one of them has a transition
// that is untriggered or timed. Transitions that enter a state backwards count too, since
// resolveTargets lists an AutoReverse transition under its target as well.
bool MachineCompiler::startsRunning(const State& start)
{
    const State* state = &start;
    while (true) {
        for (const Transition* transition : state->transitions) {
            if (!transition->trigger || transition->time != 0)
                return true;
        }
        if (state->children.empty())
            return false;
        // The children of a parallel state are active together, so one of them is enough.
        // Recursion happens only here; going down a chain of exclusive states stays in the loop.
        if (state->childMode == 1) {
            for (const auto& child : state->children) {
                if (startsRunning(*child))
                    return true;
            }
            return false;
        }
        // An exclusive state begins in its first child, the same choice the default configuration
        // makes.
        state = state->children.front().get();
    }
}

// Works in two stages. The paths are walked first: triggers are resolved, receivers checked,
// conditions compiled and written into the table and the instance image. The events are connected
// only if that added no error. It needs the table written by writeMachine, the index set by
// linkComponents and the instance record already in place. A compound with nothing to bind counts
// as success.
bool MachineCompiler::bindComponent(
    Helium::Compiler& compiler, Helium::CompoundUnit* compound, Helium::ErrorList& errors)
{
    StateMachine* machine = compound ? machineAt(compound->stateMachine) : nullptr;
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    if (!machine || !image || machine->tablePosition < 4)
        return true;
    // Resolving and compiling below work on the compiler's current compound, so it is switched
    // here and put back on both exits that follow.
    Helium::CompoundUnit* const saved = compiler.currentCompound();
    compiler.setCurrentCompound(compound);
    Helium::IR::Object* root = compound->roots.empty() ? nullptr : compound->roots.front();
    const uint64_t instance = compound->stateMachineSlot & ~TagMask;
    const uint64_t rootData = Helium::Compiler::frozenObjectOf(compound, root) & ~TagMask;
    const uint64_t table = machine->tablePosition;
    // Errors that were in the list before this compound must not stop its binding or turn the
    // result to false.
    const size_t firstError = errors.size();

    auto transitionError = [&](const Helium::IR::Value* value, const char* message) {
        Helium::Error error(m_path, value ? value->valueRange() : Helium::IR::SourceRange(), KString(message));
        error.setSeverity(2);
        return error;
    };
    auto note = [&](const Silver::SourceLocation& at, const KString& text) {
        Helium::Error made(m_path, at, text);
        made.setSeverity(2);
        return made;
    };

    // Each trigger node is resolved once (a transition's reverse path reuses
    // it); its condition parameters are built with it.
    struct TriggerEntry {
        // The resolved event stays owned by this map until the end of the method. EventConnection
        // and EventKey point to it, and a ResolvedEvent behind a unique_ptr does not move when the
        // map grows.
        std::unique_ptr<Helium::ResolvedEvent> resolved;
        // Set only when the trigger resolved to an event reference; other triggers get no
        // connection.
        bool taken = false;
        Ruda::Codegen::FormalList parameters;
    };
    std::unordered_map<const UiTransitionTrigger*, TriggerEntry> triggers;
    // Events by connection point, in the order they were first met; an
    // event of the component's own scope is its own key.
    struct EventKey {
        uint64_t source = 0;
        int32_t index = 0;
        const Helium::ResolvedEvent* own = nullptr;
        bool operator<(const EventKey& other) const
        {
            return std::tie(source, index, own) < std::tie(other.source, other.index, other.own);
        }
    };
    std::map<EventKey, size_t> eventSlots;
    struct EventConnection {
        const Helium::ResolvedEvent* event = nullptr;
        // Offsets from the start of the machine's table, not positions in the module data.
        std::vector<uint32_t> entries;
    };
    std::vector<EventConnection> connections;
    struct CompiledCondition {
        // One of the two is set for a compiled condition: cell for a watched one, function for one
        // tested at an event. Both zero marks a condition that failed, so that the reverse path
        // neither writes it nor reports it again.
        uint64_t cell = 0;
        uint64_t function = 0;
    };
    std::unordered_map<const Program*, CompiledCondition> conditions;

    Helium::ScriptNameServices services(compiler, root ? root->nameScope() : nullptr, root, rootData);
    Ruda::CompileContext context(&compiler);
    context.sourcePath = m_path;
    context.sourceFileId = m_sourceFileId;
    context.services = &services;

    for (const TransitionPath& path : machine->paths) {
        const Transition* transition = path.transition;
        if (!transition)
            continue;
        // The path's record as a position in the module data, while path.tableOffset alone counts
        // from the table.
        const uint64_t entry = table + path.tableOffset;
        const UiTransitionTrigger* node = transition->trigger;
        TriggerEntry* trigger = nullptr;
        if (node) {
            auto [found, isNew] = triggers.try_emplace(node);
            trigger = &found->second;
            if (isNew) {
                trigger->resolved = Helium::ResolvedEvent::resolve(compiler, transition->triggerProgram);
                const Helium::ResolvedEvent& resolved = *trigger->resolved;
                if (resolved.succeeded()) {
                    if (!resolved.isEventReference()) {
                        Helium::Error error = transitionError(transition->triggerValue, "Error in transition event");
                        error.addNote(note(rangeOf(node), KString("Expected an event reference")));
                        errors.push_back(error);
                    } else {
                        trigger->taken = true;
                    }
                } else if (!resolved.errors().empty()) {
                    Helium::Error error = transitionError(transition->triggerValue, "Error in transition event");
                    for (const Helium::Error& cause : resolved.errors()) {
                        Helium::Error located = cause;
                        located.setFile(m_path);
                        error.addNote(located);
                    }
                    errors.push_back(error);
                }
                // Receivers: each repeated or capitalised name is an error
                // of its own; the others become the condition's parameters.
                std::vector<const IdentifierList*> accepted;
                const IdentifierList* firstReceiver = node->parameters;
                // The walk ends at a null link or on coming back to the head, so it copes with an
                // open and with a circular list.
                for (const IdentifierList* receiver = node->parameters; receiver; receiver = receiver->next) {
                    const char* problem = nullptr;
                    // Compared only with the names accepted so far. For (a, a, B) the second a is
                    // a duplicate, B is refused for its capital, and a alone becomes a parameter.
                    for (const IdentifierList* earlier : accepted) {
                        if (earlier->name == receiver->name) {
                            problem = "Duplicate receiver name";
                            break;
                        }
                    }
                    if (!problem && startsUpperCase(receiver->name))
                        problem = "Receiver name must start with a lowercase letter";
                    if (problem) {
                        Helium::Error error = transitionError(transition->triggerValue, "Error in transition event");
                        error.addNote(note(receiver->identifierLocation, KString(problem)));
                        errors.push_back(error);
                    } else {
                        accepted.push_back(receiver);
                    }
                    if (receiver->next == node->parameters)
                        break;
                }
                const size_t parameterCount = resolved.parameters().size();
                // Checked only for an event that was found, as the number of its parameters is
                // unknown otherwise. Receivers (a, b) on an event with one parameter give "At most
                // 1 receiver expected".
                if (trigger->taken && parameterCount < accepted.size() && firstReceiver) {
                    const KString text = "At most " + KString::number(int64_t(parameterCount)) + " receiver" +
                        (parameterCount == 1 ? "" : "s") + " expected";
                    Helium::Error error = transitionError(transition->triggerValue, "Error in transition event");
                    error.addNote(note(firstReceiver->identifierLocation, text));
                    errors.push_back(error);
                }
                for (size_t i = 0; i < accepted.size(); ++i) {
                    Ruda::Codegen::Formal formal;
                    // A receiver without a matching event parameter gets the type Var, so the
                    // condition can still be compiled and show its own errors in the same run.
                    formal.type = trigger->taken && i < parameterCount ? resolved.parameters()[i]
                                                                       : Ruda::IR::Typed(Ruda::IR::TypeKind::Var);
                    formal.name = accepted[i]->name;
                    trigger->parameters.push_back(formal);
                }
            }
            if (trigger->taken) {
                const Helium::ResolvedEvent* event = trigger->resolved.get();
                EventKey key;
                if (event->eventIndex() == -1) {
                    // Triggers that lead to the same source and index share one connection. Index
                    // -1 gives no such point, so the resolved event itself is the key.
                    key.own = event;
                } else {
                    key.source = event->connectionPoint().first;
                    key.index = event->connectionPoint().second;
                }
                // The slot is the index the connection will have, which is why the size is read
                // before push_back.
                auto [slot, added] = eventSlots.try_emplace(key, connections.size());
                if (added)
                    connections.push_back({event, {}});
                connections[slot->second].entries.push_back(path.tableOffset);
            }
        }

        const Program* condition = transition->condition;
        if (!condition)
            continue;
        auto known = conditions.find(condition);
        // The second path of an AutoReverse transition reuses the compiled condition and only has
        // its own table record filled in.
        if (known != conditions.end()) {
            char* module = compiler.imageBase();
            if (known->second.cell > 1)
                writeWord(module, entry + 8, keepingTags(readWord(module, entry + 8), known->second.cell - instance));
            else if (known->second.function > 3) {
                // Bit 0 of this word is the OnlyWhenFullyEntered flag from writeTable; overwriting
                // the whole word would lose it.
                writeWord(module, entry + 16, known->second.function | (readWord(module, entry + 16) & 1));
                compiler.image().noteOffsetWord(size_t(entry + 16));
                compound->moduleNamedData.push_back(known->second.function & ~TagMask);
            }
            continue;
        }
        Helium::ErrorList compileErrors;
        static const Ruda::Codegen::FormalList noParameters;
        const uint64_t cell = Ruda::compileCondition(context, rootData, node != nullptr,
            trigger ? trigger->parameters : noParameters, const_cast<Program*>(condition), compileErrors);
        if (cell < 4 || !compileErrors.empty()) {
            // Enters the failed condition as {0, 0} for the reverse path to find.
            conditions[condition] = {};
            // A condition that produced no code must not pass silently.
            if (compileErrors.empty())
                compileErrors.push_back(Helium::Error(
                    m_path, Helium::IR::SourceRange(), KString("Internal error: the condition produced no code")));
            {
                Helium::Error error = transitionError(transition->conditionValue, "Error in transition condition");
                for (Helium::Error& cause : compileErrors) {
                    cause.setFile(m_path);
                    error.addNote(cause);
                }
                errors.push_back(error);
            }
            continue;
        }
        const uint64_t function = cell | 2;
        // With a trigger the condition needs no watching: its function goes straight into the
        // path's record, and no cell is made in the instance image.
        if (node) {
            conditions[condition] = {0, function};
            char* module = compiler.imageBase();
            writeWord(module, entry + 16, function | (readWord(module, entry + 16) & 1));
            compiler.image().noteOffsetWord(size_t(entry + 16));
            compound->moduleNamedData.push_back(function & ~TagMask);
            continue;
        }
        // A condition without trigger is watched: a cell in the instance
        // data kept up to date by a binding, reporting its changes to the
        // machine through a notification record.
        const uint64_t cellPosition = image->size();
        image->allocate(ConditionCellSize);
        conditions[condition] = {cellPosition, 0};
        {
            char* at = image->data() + cellPosition;
            writeU32(at, 20, 0xFFFFFFFFu);
            if (transition->flags & Transition::AutoReverse)
                writeU32(at, 16, ReactsWhenFalse);
        }
        {
            char* module = compiler.imageBase();
            // The cell is stored relative to the machine's record. keepingTags preserves the two
            // low bits, where writeTable put the reverse and behaviors flags.
            writeWord(module, entry + 8, keepingTags(readWord(module, entry + 8), cellPosition - instance));
        }
        FrozenImageWriter& moduleImage = compiler.image();
        char* binding = moduleImage.allocate(ConditionBindingSize);
        std::memset(binding, 0, ConditionBindingSize);
        // Kept as an offset because allocateConnection below allocates in the same module data,
        // after which the pointer binding may be stale.
        const uint64_t bindingPosition = uint64_t(binding - moduleImage.dataPointer());
        // Distance from the cell to the root object's data, both in the instance image; it wraps
        // like the owner link in allocateInstance. The word at 16 holds the opposite direction.
        const uint64_t toRoot = rootData ? (rootData - cellPosition) & ~TagMask : 0;
        writeWord(binding, 0, toRoot);
        writeWord(binding, 8, toRoot);
        writeWord(binding, 16, (cellPosition - rootData) & ~TagMask);
        writeU32(binding, 24, ConditionBindingKind);
        writeWord(binding, 40, function >= 4 ? function : 0);
        if (function >= 4)
            moduleImage.noteOffsetWord(size_t(bindingPosition + 40));
        const uint64_t notification = allocateConnection(compiler, 32);
        // Leads from the root object's data to the machine's record.
        writeWord(compiler.imageBase(), notification + 16, (instance - rootData) & ~TagMask);
        char* at = image->data() + cellPosition;
        // Bit 0 is set and bit 1 cleared in the binding's word, while the notification's word
        // keeps the bit 1 it had.
        writeWord(at, 8, (bindingPosition & ~uint64_t(2)) | 1);
        writeWord(at, 32, (notification & ~TagMask) | (readWord(at, 32) & 2));
        // Both words hold module data positions inside an instance image, so they are noted for
        // the image writer just as the table reference in allocateInstance is.
        image->noteModuleOffset(size_t(cellPosition + 8));
        image->noteModuleOffset(size_t(cellPosition + 32));
    }

    // Leaves before the first event is connected, so a machine with an error receives no events.
    if (errors.size() != firstError) {
        compiler.setCurrentCompound(saved);
        return false;
    }

    // One connection per event, listing every entry it may fire.
    for (const EventConnection& connection : connections) {
        const size_t count = connection.entries.size();
        // The count is at 24 and the entries begin at 28, so 3 entries fill the bytes 28 to 39 of
        // a 44-byte record.
        const uint64_t position = allocateConnection(compiler, 32 + 4 * count);
        char* at = compiler.imageBase() + position;
        writeU32(at, 24, uint32_t(count));
        for (size_t i = 0; i < count; ++i)
            writeU32(at, 28 + 4 * i, connection.entries[i]);
        const uint64_t source = connection.event->sourcePosition() & ~TagMask;
        writeWord(at, 16, instance ? (instance - source) & ~TagMask : 0);
        // Attaching can fail for an event without a connection list. The loop goes on to the other
        // events, and the added error makes the result false.
        if (!connection.event->attachConnection(compiler, position)) {
            Helium::Error error(m_path, Helium::IR::SourceRange(),
                KString("Internal error: a transition's event has no connection list"));
            error.setSeverity(2);
            errors.push_back(error);
        }
    }

    // The machine starts with every instance when it has work to do before
    // any event: an untriggered or timed transition in its default
    // configuration, or an initially active state with an entered handler.
    bool starts = startsRunning(machine->root);
    // The bounds check makes sure the whole configuration lies within the image before it is read.
    if (!starts && instance + InstanceRecordHeader + 2 * size_t(machine->slotCount) <= image->size()) {
        const char* configuration = image->data() + instance + InstanceRecordHeader;
        const char* module = compiler.imageBase();
        for (const State* state : machine->states) {
            // The word at offset 8 of the state's 24-byte table record. writeTable leaves it zero,
            // so a non-zero value was put there afterwards.
            if (readWord(module, table + 32 + 24 * uint64_t(state->id) + 8) == 0 || state->slot >= machine->slotCount)
                continue;
            uint16_t active = 0;
            std::memcpy(&active, configuration + 2 * state->slot, 2);
            // A slot holds the id of its active leaf, and a state's subtree has the ids from id to
            // id + count - 1. A state with id 2 and count 3 is therefore active when its slot
            // holds 2, 3 or 4.
            if (state->id <= active && active < state->id + state->count) {
                starts = true;
                break;
            }
        }
    }
    if (starts && instance >= 4)
        compiler.addCompoundMember(instance, ContextImageWriter::StateMachine);
    compiler.setCurrentCompound(saved);
    return errors.size() == firstError;
}

} // namespace Vador
