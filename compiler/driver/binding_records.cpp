// Compiled property values as the VM reads them: a binding holder in the
// compound's instance image attached to the property's cell, a binding record
// in the module image with one entry per state-conditional value, and the
// table of behaviours that may animate the property.

#include "compiler/ast/ast.h"
#include "compiler/components/binding_record_rules.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/packed_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/context_image_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace Helium {

namespace {

using BindingRecordRules::isAnimatable;
using BindingRecordRules::SimpleValueFlag;

// One behaviour table entry as stored.
struct BehaviourEntry {
    int32_t zero = 0;
    int32_t deviceMask = 0;
    int32_t stateId = 0;
    int32_t pad = 0;
    uint64_t environment = 0; // from the bound object to the state's compound; 0: unconditional
    uint64_t behaviour = 0; // from the bound object to the behaviour object
};
static_assert(sizeof(BehaviourEntry) == 32);
static_assert(offsetof(BehaviourEntry, environment) == 16);
static_assert(offsetof(BehaviourEntry, behaviour) == 24);

} // namespace

uint64_t Compiler::allocateBindingRecord()
{
    char* at = m_image.allocate(CompiledBindingRecord::bytes(false, 1));
    CompiledBindingRecord record;
    record.alternativeCount = 1;
    std::memcpy(at, &record, sizeof record);
    // The allocation leaves the buffer the writer's own: read in place.
    const uint64_t offset = uint64_t(at - m_image.image().constData());
    m_bindingRecords.push_back({offset, 0});
    return offset;
}

void Compiler::noteBindingRecordWords()
{
    // An entry word names module data when it is a function or a constant.
    auto noteEntry = [this](size_t at) {
        const uint64_t word = m_image.readWord(at);
        const uint64_t kind = word & BindingEntry::KindMask;
        if (word >= 4 && (kind == BindingEntry::Function || kind == BindingEntry::Constant))
            m_image.noteOffsetWord(at);
    };
    for (const auto& [offset, alternatives] : m_bindingRecords) {
        const size_t entries = size_t(offset) + CompiledBindingRecord::EntryOffset;
        if (!alternatives) {
            noteEntry(entries);
            continue;
        }
        for (uint32_t i = 0; i < alternatives; ++i) {
            const size_t at = entries + size_t(i) * sizeof(BindingAlternative);
            if (m_image.readWord(at + offsetof(BindingAlternative, conditions)))
                m_image.noteOffsetWord(at + offsetof(BindingAlternative, conditions));
            noteEntry(at + offsetof(BindingAlternative, entry));
        }
    }
}

uint64_t Compiler::allocateBindingHolder()
{
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    if (!image)
        return 0;
    const size_t at = image->size();
    char* holder = image->allocate(sizeof(BindingInstance));
    const BindingInstance initial;
    std::memcpy(holder, &initial, sizeof initial);
    return uint64_t(at);
}

void Compiler::noteHolderWords(ContextImageWriter& image, uint64_t holder)
{
    BindingInstance written;
    std::memcpy(&written, image.data() + holder, sizeof written);
    if (written.link >= 4)
        image.noteModuleOffset(size_t(holder + offsetof(BindingInstance, link)));
    if (written.behaviors >= 4)
        image.noteModuleOffset(size_t(holder + offsetof(BindingInstance, behaviors)));
}

void* Compiler::dispatchStoringOffset(ContextImageWriter& image, uint32_t op, uint64_t objectOffset,
    const MemberReference& reference, void* argument, uint64_t value)
{
    Object* object = reinterpret_cast<Object*>(image.data() + objectOffset);
    // From the object, or from the member's cell when that lies before it
    // (a compiled object's storage is in front of its record).
    size_t from = size_t(objectOffset);
    const char* cell = static_cast<const char*>(HandleOps::dispatch(HandleOps::CellAddress, object, &reference));
    if (cell >= image.data() && cell < image.data() + from)
        from = size_t(cell - image.data());
    from &= ~size_t(7);
    const size_t to = image.size() & ~size_t(7);
    std::vector<uint64_t> before((to - from) / 8);
    std::memcpy(before.data(), image.data() + from, to - from);
    void* result = HandleOps::dispatch(op, object, &reference, argument);
    // The operation may have grown nothing: the image is the same block.
    const char* after = image.data() + from;
    for (size_t i = 0; i < before.size(); ++i) {
        uint64_t word = 0;
        std::memcpy(&word, after + i * 8, 8);
        if (word == before[i])
            continue;
        if ((word & HandleBits::AddressMask) == (value & HandleBits::AddressMask))
            image.noteModuleOffset(from + i * 8);
        else if (value <= UINT32_MAX && (uint32_t(word) & ~uint32_t(3)) == (uint32_t(value) & ~uint32_t(3)))
            image.noteModuleOffset32(from + i * 8); // packed with other fields above it
    }
    return result;
}

uint32_t Compiler::stateLocator(const StatePair& pair, uint64_t boundObject, uint64_t* environmentOffset)
{
    CompoundUnit* compound = m_current;
    for (uint32_t depth = 0; depth < pair.depth && compound; ++depth) {
        ComponentCompoundUnit* component = compound->asComponent();
        compound = component ? component->outer : nullptr;
    }
    uint64_t offset = 0;
    if (compound == m_current && m_current)
        offset = ((m_current->stateMachineSlot - boundObject) & ~uint64_t(3)) | 1;
    else if (compound && m_current)
        offset = environmentSlotOf(m_current, compound) - boundObject;
    if (environmentOffset)
        *environmentOffset = offset;
    // The run time tests a state by its packed reference (id, subtree count,
    // first slot); names may have resolved to the plain id.
    const Vador::MachineCompiler* machines = compound ? unitRecord(compound->source).machine : nullptr;
    const Vador::MachineCompiler::StateMachine* machine =
        machines && compound->stateMachine >= 0 ? machines->machineAt(compound->stateMachine) : nullptr;
    const uint32_t index = pair.stateId & StatePair::IndexMask;
    if (machine && index < machine->states.size() && machine->states[index])
        return machine->states[index]->ref();
    return pair.stateId;
}

uint64_t Compiler::writeConditionLocators(const ConditionSetRecord& record, uint64_t boundObject)
{
    char* at = m_image.allocate(record.pairs.size() * sizeof(BindingCondition));
    const uint64_t locators = uint64_t(at - m_image.dataPointer());
    for (size_t i = 0; i < record.pairs.size(); ++i) {
        BindingCondition locator;
        locator.stateTest = stateLocator(record.pairs[i], boundObject, &locator.path);
        std::memcpy(m_image.dataPointer() + locators + i * sizeof locator, &locator, sizeof locator);
    }
    return locators;
}

uint64_t Compiler::installBindings(uint64_t thisObject, uint64_t boundObject, uint32_t propertyIndex,
    const MetaObject::PropertyData& property, const IR::PropertyValue* assignment, const BindingSource* sources,
    size_t count)
{
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    if (count == 0 || !image)
        return 0;

    // One entry per source and perhaps a default one; a conditional entry
    // gets its state locators. Most values have one or two sources, whose
    // entries need no list of their own.
    constexpr size_t InlineEntries = 4;
    BindingAlternative inlineEntries[InlineEntries];
    std::vector<BindingAlternative> heapEntries;
    BindingAlternative* entries = inlineEntries;
    if (count + 1 > InlineEntries) {
        heapEntries.resize(count + 1);
        entries = heapEntries.data();
    }
    size_t entryCount = 0;
    bool anyStates = false;
    for (size_t i = 0; i < count; ++i) {
        const BindingSource& source = sources[i];
        BindingAlternative entry;
        entry.entry = source.function;
        uint32_t mask = 0;
        if (source.condition) {
            const ConditionSetRecord& record = conditionSetRecord(source.condition);
            mask = record.effectiveDeviceMask;
            entry.conditionCount = uint32_t(record.pairs.size());
            if (!record.pairs.empty()) {
                anyStates = true;
                entry.conditions = writeConditionLocators(record, boundObject);
            }
        }
        entry.flags = (mask << 1) | (source.plain ? 0u : 1u);
        entries[entryCount++] = entry;
    }

    // A default entry keeps the property's previous value when no condition
    // holds; an ordinary unconditional last value needs none, except for the
    // designer's live instances of the main component.
    const BindingAlternative& last = entries[entryCount - 1];
    bool needsDefault = !(last.flags < 2 && last.conditionCount == 0 && sources[count - 1].plain);
    if (!needsDefault && (m_options & RootMode)) {
        const bool mainObject = m_current == fileUnitOf(m_mainUnit);
        needsDefault = mainObject && BindingRecordRules::keepsDefaultEntry(property);
    }

    const uint64_t holder = allocateBindingHolder();
    auto objectAt = [&](uint64_t offset) { return reinterpret_cast<Object*>(image->data() + offset); };
    const MemberReference reference{property.offset, property.handleOps, 0};

    if (!needsDefault && entryCount == 1 && entries[0].entry < 4)
        return 0; // nothing compiled: nothing attached
    if (needsDefault) {
        BindingAlternative fallback;
        void* existing = HandleOps::dispatch(HandleOps::BindingInstance, objectAt(boundObject), &reference);
        if (existing) {
            const uint64_t at = uint64_t(static_cast<char*>(existing) - image->data());
            fallback.entry = (at - holder) | BindingEntry::Alias;
        } else {
            // The cell's current value, packed as a constant entry reads
            // it: plain bytes, or a text as the slot word naming its
            // constant of the image. No other value can be packed.
            char* packed = m_image.allocate(PackedState::PackedBytes);
            const uint64_t at = uint64_t(packed - m_image.dataPointer());
            if ((property.flags & SimpleValueFlag) &&
                HandleOps::dispatch(HandleOps::Pack, objectAt(boundObject), &reference, m_image.dataPointer() + at)) {
                fallback.entry = at | BindingEntry::Constant;
            } else {
                const SourceUnit* source = assignment ? assignment->source : m_current->source;
                unitRecord(source).errors.push_back(Error(source ? source->path : KString(), 0, 0, -1, -1,
                    KString("Internal error: the previous value of a property of this type cannot be kept "
                            "for its states")));
            }
        }
        entries[entryCount++] = fallback;
    }
    const uint64_t recordOffset =
        writeBindingRecord(holder, thisObject, boundObject, reference, entries, entryCount, needsDefault);

    BindingInstance instance;
    instance.link = (recordOffset & ~uint64_t(3)) | BindingInstance::Scheduled;
    if (entryCount >= 2)
        instance.flags |= BindingInstance::Conditional;
    // Without states only the owner's own behaviours can apply, and most
    // owners have none.
    if (isAnimatable(property) && assignment &&
        (anyStates || (assignment->owner && !assignment->owner->behaviors.empty())))
        instance.behaviors = compileBehaviours(boundObject, assignment, anyStates);
    std::memcpy(image->data() + holder, &instance, sizeof instance);
    noteHolderWords(*image, holder);
    if (instance.behaviors >= 4)
        m_current->animatedProperties.insert({boundObject, int32_t(propertyIndex)});

    HandleOps::dispatch(HandleOps::SetBinding, objectAt(boundObject), &reference, image->data() + holder);
    // Context creation evaluates it once.
    image->addPropertyBinding(holder);
    return holder;
}

uint64_t Compiler::writeBindingRecord(uint64_t holder, uint64_t thisObject, uint64_t boundObject,
    const MemberReference& reference, const std::vector<BindingAlternative>& entries, bool table)
{
    return writeBindingRecord(holder, thisObject, boundObject, reference, entries.data(), entries.size(), table);
}

uint64_t Compiler::writeBindingRecord(uint64_t holder, uint64_t thisObject, uint64_t boundObject,
    const MemberReference& reference, const BindingAlternative* entries, size_t count, bool table)
{
    const bool single = !table && count == 1;
    uint64_t recordOffset = 0;
    if (single) {
        recordOffset = allocateBindingRecord();
    } else {
        char* at = m_image.allocate(CompiledBindingRecord::bytes(true, uint32_t(count)));
        recordOffset = uint64_t(at - m_image.dataPointer());
        m_bindingRecords.push_back({recordOffset, uint32_t(count)});
        if (count)
            std::memcpy(at + CompiledBindingRecord::EntryOffset, entries, count * sizeof(BindingAlternative));
        m_current->multiEntryHolders.push_back(holder);
    }
    CompiledBindingRecord record;
    record.thisObject = thisObject - holder;
    record.targetObject = boundObject - holder;
    record.target = reference;
    record.unused = uint32_t(m_current->serial);
    record.alternativeCount = uint32_t(count);
    char* recordAt = m_image.dataPointer() + recordOffset;
    std::memcpy(recordAt, &record, sizeof record);
    if (single)
        std::memcpy(recordAt + CompiledBindingRecord::EntryOffset, &entries[0].entry, 8);
    m_image.noteUnitWord(size_t(recordOffset) + offsetof(CompiledBindingRecord, unused));
    return recordOffset;
}

uint64_t Compiler::compileBehaviours(uint64_t boundObject, const IR::PropertyValue* assignment, bool withStates)
{
    if (!assignment || !assignment->owner || assignment->name.count == 0)
        return 0;
    // Without states only the owner's own behaviours can apply, and most
    // properties have none: answered before the name is made.
    if ((m_options & (NoBehaviours | RootMode)) || (!withStates && assignment->owner->behaviors.empty()))
        return 0;
    // The name is only compared with the triggers' names: read in place.
    return compileBehavioursByName(boundObject, assignment->owner,
        KString::fromRawData(assignment->name.parts[assignment->name.count - 1]), withStates);
}

struct Compiler::HeldStateCondition {
    IR::StateCondition condition;
    Silver::AST::UiConditionalList* states[1] = {nullptr};
};

const IR::StateCondition* Compiler::heldStateCondition(const IR::BehaviorTrigger* trigger, uint32_t stateId)
{
    std::shared_ptr<HeldStateCondition>& held = m_heldStateConditions[trigger];
    if (!held) {
        held = std::make_shared<HeldStateCondition>();
        // One state, resolved here rather than by name; the trigger's
        // device conditions still count in its group.
        held->condition.first = trigger->condition.first;
        held->condition.deviceCount = trigger->condition.deviceCount;
        held->condition.devices = trigger->condition.devices;
        held->condition.stateCount = 1;
        held->condition.states = held->states;
        conditionSetRecord(&held->condition).pairs = {StatePair{0, stateId}};
    }
    return &held->condition;
}

uint64_t Compiler::compileBehavioursByName(
    uint64_t boundObject, const IR::Object* owner, const KString& propertyName, bool withStates)
{
    if ((m_options & (NoBehaviours | RootMode)) || !owner)
        return 0;
    // Without states only the owner's own behaviours can apply: most
    // properties have none.
    if (!withStates && owner->behaviors.empty())
        return 0;
    auto applies = [&](const IR::BehaviorTrigger* trigger) {
        return trigger->name.equals(propertyName) || trigger->name.equals(KString::fromLiteral("*"));
    };
    // Reported at the first such declaration, and never twice at one.
    bool multiStatesSeen = false;
    auto reportMultiStates = [&](const IR::Behavior* behavior) {
        if (multiStatesSeen)
            return;
        multiStatesSeen = true;
        bool& reported = m_multiStateReported[behavior];
        if (reported)
            return;
        reported = true;
        const SourceUnit* source = behavior->source;
        const IR::SourceRange& at = behavior->range;
        unitRecord(source).errors.push_back(Error(source ? source->path : KString(), at.offset, at.length, at.startLine,
            at.startColumn, KString("Multi states not supported")));
    };

    std::vector<const IR::BehaviorTrigger*> triggers;
    auto takeTriggers = [&](const std::vector<IR::Behavior*>& behaviors) {
        for (const IR::Behavior* behavior : behaviors) {
            // Triggers are kept newest first; the table lists them in source order.
            for (auto it = behavior->triggers.rbegin(); it != behavior->triggers.rend(); ++it) {
                const IR::BehaviorTrigger* trigger = *it;
                if (!applies(trigger))
                    continue;
                if (trigger->condition.stateCount > 1)
                    reportMultiStates(behavior);
                triggers.push_back(trigger);
            }
        }
    };
    takeTriggers(owner->behaviors);
    // The behaviours written at the top of the file's states companion
    // animate its root's properties (those a transition lists only in that
    // transition: their restriction says which).
    if (withStates && m_current && m_current->asElement() && !m_current->roots.empty() &&
        owner == m_current->roots.front()) {
        const SourceUnit* states = unitRecord(m_current->source).statesUnit;
        if (states && states->program)
            takeTriggers(states->program->behaviors);
    }
    // Ordered and checked as conditional items: states first, duplicates
    // reported as "Behavior set multiple times".
    // Most animatable properties have none, which need no grouping.
    std::unordered_map<const IR::StateCondition*, const IR::BehaviorTrigger*> byCondition;
    std::vector<ConditionalItem> ordered;
    if (!triggers.empty()) {
        std::vector<ConditionalItem> items;
        items.reserve(triggers.size());
        for (const IR::BehaviorTrigger* trigger : triggers) {
            items.push_back(
                {&trigger->condition, trigger->name.id ? trigger->name.id->firstLocation() : Silver::SourceLocation()});
            byCondition.emplace(&trigger->condition, trigger);
        }
        const SourceUnit* source = owner->source ? owner->source : (m_current ? m_current->source : nullptr);
        ordered = groupConditions(std::move(items), "Behavior", source);
    }

    // The behaviours written inside the states of the compound's machine
    // animate the properties of its root object while their state is active.
    std::vector<ConditionalItem> held;
    const SourceUnit* heldSource = nullptr;
    if (withStates && m_current && m_current->stateMachine >= 0 && !m_current->roots.empty()) {
        const UnitRecord& record = unitRecord(m_current->source);
        const Vador::MachineCompiler::StateMachine* machine =
            record.machine ? record.machine->machineAt(m_current->stateMachine) : nullptr;
        const auto root = m_current->instances.find(m_current->roots.front());
        const bool rootBound =
            root != m_current->instances.end() && (root->second & ~uint64_t(3)) == (boundObject & ~uint64_t(3));
        // The machine's states are read where they lie, not copied.
        static const std::vector<Vador::State*> noStates;
        for (const Vador::State* state : machine&& rootBound ? machine->states : noStates) {
            if (!state || !state->object || state->object->behaviors.empty())
                continue;
            for (const IR::Behavior* behavior : state->object->behaviors) {
                for (auto it = behavior->triggers.rbegin(); it != behavior->triggers.rend(); ++it) {
                    const IR::BehaviorTrigger* trigger = *it;
                    if (!applies(trigger))
                        continue;
                    // Its state and one of its own make two.
                    if (trigger->condition.stateCount > 0)
                        reportMultiStates(behavior);
                    const IR::StateCondition* condition = heldStateCondition(trigger, state->id);
                    held.push_back(
                        {condition, trigger->name.id ? trigger->name.id->firstLocation() : Silver::SourceLocation()});
                    byCondition.emplace(condition, trigger);
                    if (!heldSource)
                        heldSource = behavior->source;
                }
            }
        }
    }
    if (!held.empty()) {
        held = groupConditions(std::move(held), "Behavior", heldSource);
        // A state's behaviour and one the object names for that state are
        // one behaviour set twice.
        for (const ConditionalItem& item : held) {
            if (item.condition->deviceCount > 0)
                continue;
            const std::vector<StatePair>& pairs = conditionSetRecord(item.condition).pairs;
            for (const ConditionalItem& own : ordered) {
                if (own.condition && own.condition->deviceCount == 0 && own.condition->stateCount > 0 &&
                    conditionSetRecord(own.condition).pairs == pairs) {
                    reportSetMultipleTimes("Behavior", item, heldSource);
                    break;
                }
            }
        }
        // One order over both: the object's own first among equals.
        std::vector<ConditionalItem> both;
        both.reserve(ordered.size() + held.size());
        std::merge(ordered.begin(), ordered.end(), held.begin(), held.end(), std::back_inserter(both),
            [this](const ConditionalItem& a, const ConditionalItem& b) { return conditionalItemPrecedes(a, b); });
        ordered = std::move(both);
    }

    std::vector<std::pair<const IR::BehaviorTrigger*, const IR::StateCondition*>> entries;
    entries.reserve(ordered.size());
    for (const ConditionalItem& item : ordered)
        entries.emplace_back(byCondition.at(item.condition), item.condition);
    return writeBehaviourEntries(boundObject, entries);
}

uint64_t Compiler::writeBehaviourTable(uint64_t boundObject, const std::vector<const IR::BehaviorTrigger*>& triggers)
{
    std::vector<std::pair<const IR::BehaviorTrigger*, const IR::StateCondition*>> entries;
    entries.reserve(triggers.size());
    for (const IR::BehaviorTrigger* trigger : triggers)
        entries.emplace_back(trigger, &trigger->condition);
    return writeBehaviourEntries(boundObject, entries);
}

uint64_t Compiler::writeBehaviourEntries(
    uint64_t boundObject, const std::vector<std::pair<const IR::BehaviorTrigger*, const IR::StateCondition*>>& entries)
{
    if (entries.empty() || !m_current)
        return 0;
    char* at = m_image.allocate(8 + 32 * entries.size());
    const uint64_t table = uint64_t(at - m_image.dataPointer());
    const uint32_t count = uint32_t(entries.size());
    std::memcpy(at, &count, sizeof count);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto [trigger, condition] = entries[i];
        BehaviourEntry entry;
        const ConditionSetRecord& record = conditionSetRecord(condition);
        entry.deviceMask = int32_t(record.effectiveDeviceMask);
        // A behaviour on several states keeps its first.
        if (!record.pairs.empty())
            entry.stateId = int32_t(stateLocator(record.pairs.front(), boundObject, &entry.environment));
        const IR::Object* object = trigger->behavior ? trigger->behavior->object : nullptr;
        const auto found = object ? m_current->instances.find(object) : m_current->instances.end();
        const uint64_t environment =
            object && found == m_current->instances.end() ? environmentSlotOf(m_current, object) : 0;
        if (found != m_current->instances.end()) {
            entry.behaviour = (((found->second & ~uint64_t(3)) - boundObject) & ~uint64_t(3)) | 1;
        } else if (environment) {
            // A behaviour object of another compound: through the link word
            // of this compound's environment (untagged, as the VM follows it).
            entry.behaviour = (environment - boundObject) & ~uint64_t(1);
        } else {
            const SourceUnit* source = trigger->behavior ? trigger->behavior->source : m_current->source;
            unitRecord(source).errors.push_back(Error(source ? source->path : KString(), 0, 0, -1, -1,
                KString("Internal error: the behavior object is not reachable from the bound object's component")));
        }
        std::memcpy(m_image.dataPointer() + table + 8 + i * sizeof entry, &entry, sizeof entry);
    }
    return table;
}

} // namespace Helium
