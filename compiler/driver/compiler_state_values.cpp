// State-dependent values: declarations grouped by the states they name, and
// the values of one property under its states stored as a binding record.

#include "compiler/ast/ast.h"
#include "compiler/components/binding_record_rules.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/object_layout_pass.h"
#include "compiler/passes/pass_scratch.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/handles/packed_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/context_image_writer.h"

#include <algorithm>
#include <cstring>

namespace Helium {

namespace {

// The kind of the scratch pool of a state-dependent value's entries.
struct StateValueEntries;

using BindingRecordRules::isAnimatable;
using BindingRecordRules::SimpleValueFlag;

// The 64-bit flags word of an instance record.
constexpr uint64_t InstanceFlagsOffset = 24;

} // namespace

// The state a name stands for, searched from the current compound outwards
// through the units that own definition units; false when none knows it.
static bool findState(Compiler& compiler, KStringRef name, StatePair& pair)
{
    uint32_t depth = 0;
    for (CompoundUnit* compound = compiler.currentCompound(); compound; ++depth) {
        const UnitRecord& record = compiler.unitRecord(compound->source);
        // A unit's companion may hold machines for several of its
        // components: the compound's is the one named after it.
        const int32_t machine =
            record.machine && compound->stateMachine >= 0 ? record.machine->machineIndex(compound->name) : -1;
        if (machine >= 0) {
            const Vador::StateRef ref = record.machine->stateRef(machine, name);
            if (ref != 0) {
                pair = StatePair{depth, ref};
                return true;
            }
        }
        ComponentCompoundUnit* component = compound->asComponent();
        if (!component || SymbolPropagationPass::isIsolated(compound))
            break;
        compound = component->outer;
    }
    return false;
}

std::vector<std::vector<size_t>> Compiler::groupByStates(
    const IR::Object* object, const std::vector<const IR::StateCondition*>& declarations)
{
    std::vector<std::vector<size_t>> groups;
    if (declarations.empty())
        return groups;
    // One declaration without states or devices (most anchored elements'
    // axes) is one run of itself, with nothing to resolve or check.
    const IR::StateCondition* only = declarations.size() == 1 ? declarations.front() : nullptr;
    if (declarations.size() == 1 && (!only || (only->stateCount == 0 && only->deviceCount == 0))) {
        groups.push_back({0});
        return groups;
    }
    const SourceUnit* source = object ? object->source : nullptr;
    const bool hasMachine = unitRecord(source).machine != nullptr;

    // States resolve once per declaration; one that failed is left out.
    std::vector<bool> failed(declarations.size(), false);
    for (size_t i = 0; i < declarations.size(); ++i) {
        const IR::StateCondition* condition = declarations[i];
        if (!condition || condition->stateCount == 0)
            continue;
        ConditionSetRecord& record = conditionSetRecord(condition);
        if (!record.pairs.empty())
            continue;
        for (int32_t s = 0; s < condition->stateCount; ++s) {
            const Silver::AST::UiConditionalList* name = condition->states[s];
            StatePair pair;
            if (!hasMachine || !name || !findState(*this, name->name, pair)) {
                reportUnknownState(name, source);
                failed[i] = true;
                continue;
            }
            if (!addResolvedState(record, pair, name, source))
                failed[i] = true;
        }
        if (failed[i])
            record.pairs.clear();
        else
            sortStatePairs(record);
    }

    std::vector<ConditionalItem> items;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < declarations.size(); ++i) {
        if (failed[i])
            continue;
        items.push_back(ConditionalItem{declarations[i], {}});
        indexes.push_back(i);
    }
    // Sorted with their indexes, so equal items keep their source order.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(
        order.begin(), order.end(), [&](size_t a, size_t b) { return conditionalItemPrecedes(items[a], items[b]); });
    auto pairsOf = [this](const IR::StateCondition* condition) -> const std::vector<StatePair>* {
        static const std::vector<StatePair> none;
        if (!condition || condition->stateCount == 0)
            return &none;
        return &conditionSetRecord(condition).pairs;
    };
    std::vector<std::vector<size_t>> runs; // positions in items
    for (size_t i = 0; i < order.size(); ++i) {
        const size_t item = order[i];
        if (groups.empty() || *pairsOf(items[order[i - 1]].condition) != *pairsOf(items[item].condition)) {
            groups.emplace_back();
            runs.emplace_back();
        }
        groups.back().push_back(indexes[item]);
        runs.back().push_back(item);
    }

    // Within a run the device conditions decide which devices each
    // declaration takes (its effective mask, read when its values are
    // stored). The masks are worked out afresh for every run: a declaration
    // that spans both axes meets other declarations on each. Only the
    // device checks run here; declarations of one state set are merged by
    // the caller, not reported as set twice.
    for (const std::vector<size_t>& run : runs) {
        std::vector<ConditionalItem> devices;
        for (size_t item : run) {
            const IR::StateCondition* condition = items[item].condition;
            if (condition && condition->deviceCount > 0) {
                conditionSetRecord(condition).effectiveDeviceMask = 0;
                devices.push_back(items[item]);
            }
        }
        if (devices.empty())
            continue;
        ErrorList& errors = unitRecord(source).errors;
        const size_t before = errors.size();
        checkConditionGroup(devices, 0, devices.size(), {}, "Anchor", source);
        // A declaration met again on the other axis is reported once.
        for (size_t e = before; e < errors.size();) {
            bool earlier = false;
            for (size_t k = 0; k < before && !earlier; ++k) {
                earlier = errors[k].message() == errors[e].message() && errors[k].line() == errors[e].line() &&
                    errors[k].column() == errors[e].column() && errors[k].file() == errors[e].file();
            }
            if (earlier)
                errors.erase(errors.begin() + std::ptrdiff_t(e));
            else
                ++e;
        }
    }
    return groups;
}

void Compiler::storeStateValues(
    uint64_t instance, uint32_t propertyIndex, const IR::Object* owner, std::vector<StateValue> values)
{
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    if (values.empty() || !image || instance < 4 || instance + sizeof(Object) > image->size())
        return;
    const uint64_t flags = m_current->readInstanceWord(instance + InstanceFlagsOffset);
    if (flags & ObjectLayoutPass::Placeholder)
        return;
    const MetaObject* meta = owner ? MetaObjectTypePass::objectMetaObject(*this, owner) : nullptr;
    const MetaObject::PropertyData* found = meta ? meta->property(int(propertyIndex)) : nullptr;
    const SourceUnit* source = owner ? owner->source : m_current->source;
    if (!found) {
        unitRecord(source).errors.push_back(Error(source ? source->path : KString(), 0, 0, -1, -1,
            KString("Internal error: a state-dependent value of a property its object does not have")));
        return;
    }
    const MetaObject::PropertyData property = *found;

    // One entry per value; a conditional one gets its state locators. The
    // list is read only by the record's writing: a scratch pool's.
    const PassScratch<StateValueEntries> scratch;
    Ruda::IR::PoolVector<BindingAlternative> entries(scratch.allocator<BindingAlternative>());
    entries.reserve(values.size() + 1);
    bool anyStates = false;
    for (const StateValue& value : values) {
        BindingAlternative entry;
        entry.entry = value.binding;
        uint32_t mask = value.deviceMask >= 0 ? uint32_t(value.deviceMask) : 0;
        if (value.condition && !value.condition->isEmpty()) {
            const ConditionSetRecord& record = conditionSetRecord(value.condition);
            if (value.deviceMask < 0)
                mask = record.effectiveDeviceMask;
            entry.conditionCount = uint32_t(record.pairs.size());
            if (!record.pairs.empty()) {
                anyStates = true;
                entry.conditions = writeConditionLocators(record, instance);
            }
        }
        entry.flags = (mask << 1) | (value.flag ? 0u : BindingAlternative::Fallback);
        entries.push_back(entry);
    }

    const BindingAlternative& last = entries.back();
    bool needsTable = !(last.flags < 2 && last.conditionCount == 0 && values.back().flag);
    if (!needsTable && liveInstanceMode())
        needsTable = BindingRecordRules::keepsDefaultEntry(property);

    auto objectAt = [&](uint64_t offset) { return reinterpret_cast<Object*>(image->data() + offset); };
    const MemberReference reference{property.offset, property.handleOps, 0};
    if (!needsTable && entries.size() == 1 && entries.front().entry < 4)
        return; // nothing compiled: nothing to attach

    const uint64_t holder = allocateBindingHolder();
    if (needsTable || entries.size() != 1) {
        if (needsTable) {
            // When no condition holds the property keeps what it had: the
            // binding already on it, the packed value of a simple property,
            // or else an empty entry, which binds nothing.
            BindingAlternative fallback;
            image->basePointers();
            void* existing = HandleOps::dispatch(HandleOps::BindingInstance, objectAt(instance), &reference);
            if (existing) {
                const uint64_t at = uint64_t(static_cast<char*>(existing) - image->data());
                fallback.entry = (at - holder) | BindingEntry::Alias;
            } else if (property.flags & SimpleValueFlag) {
                // Plain bytes, or a text as the slot word naming its constant
                // of the image; a value that cannot be packed is an error.
                char* packed = m_image.allocate(PackedState::PackedBytes);
                const uint64_t at = uint64_t(packed - m_image.dataPointer());
                image->basePointers();
                if (HandleOps::dispatch(HandleOps::Pack, objectAt(instance), &reference, m_image.dataPointer() + at))
                    fallback.entry = at | BindingEntry::Constant;
                else
                    unitRecord(source).errors.push_back(Error(source ? source->path : KString(), 0, 0, -1, -1,
                        KString("Internal error: the previous value of a property of this type cannot be kept "
                                "for its states")));
            }
            entries.push_back(fallback);
        }
    }
    const uint64_t recordOffset =
        writeBindingRecord(holder, instance, instance, reference, entries.data(), entries.size(), needsTable);
    // A table record is listed with the compound: the machine reaches the
    // values that depend on its states through that list.
    if (needsTable || entries.size() != 1)
        m_current->stateValueRecords.push_back(recordOffset);

    BindingInstance holderRecord;
    holderRecord.link = (recordOffset & ~uint64_t(3)) | BindingInstance::Scheduled;
    if (entries.size() >= 2)
        holderRecord.flags |= BindingInstance::Conditional;
    // The property's name is looked for only when a behaviour could apply:
    // listing every member name of the class costs more than the rest of
    // the value, and without a behaviour the answer is none whatever it is.
    auto behavioursReach = [&] {
        if (!owner->behaviors.empty())
            return true;
        if (!anyStates || !m_current)
            return false;
        const UnitRecord& record = unitRecord(m_current->source);
        if (record.statesUnit && record.statesUnit->program && !record.statesUnit->program->behaviors.empty())
            return true;
        const Vador::MachineCompiler::StateMachine* machine = record.machine && m_current->stateMachine >= 0
            ? record.machine->machineAt(m_current->stateMachine)
            : nullptr;
        return machine && std::any_of(machine->states.begin(), machine->states.end(), [](const Vador::State* state) {
            return state && state->object && !state->object->behaviors.empty();
        });
    };
    if (isAnimatable(property) && owner && behavioursReach()) {
        KString name;
        for (const auto& [memberName, member] : meta->properties()) {
            if (member && member->index == propertyIndex)
                name = memberName;
        }
        if (!name.isEmpty())
            holderRecord.behaviors = compileBehavioursByName(instance, owner, name, anyStates);
    }
    std::memcpy(image->data() + holder, &holderRecord, sizeof holderRecord);
    noteHolderWords(*image, holder);
    if (holderRecord.behaviors >= 4)
        m_current->animatedProperties.insert({instance, int32_t(propertyIndex)});

    // The module data may have moved while records were written.
    image->basePointers();
    HandleOps::dispatch(HandleOps::SetBinding, objectAt(instance), &reference, image->data() + holder);
    // Context creation evaluates it once.
    image->addPropertyBinding(holder);
}

} // namespace Helium
