// State and device conditions of conditional values: the order of the items
// of one property or behaviour, their groups of equal states, and the checks
// that decide which device bits each item contributes.

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/states/state_machine_compiler.h"

#include <algorithm>

namespace Helium {

namespace {

constexpr int32_t DeviceCategoryCount = 4;

bool samePairs(const ConditionSetRecord& a, const ConditionSetRecord& b)
{
    return a.pairs == b.pairs;
}

bool isErroneous(const std::vector<const IR::StateCondition*>& erroneous, const IR::StateCondition* condition)
{
    return std::find(erroneous.begin(), erroneous.end(), condition) != erroneous.end();
}

int32_t stateCount(const IR::StateCondition* condition)
{
    return condition ? condition->stateCount : 0;
}

int32_t deviceCount(const IR::StateCondition* condition)
{
    return condition ? condition->deviceCount : 0;
}

// The OR of the masks of the condition's device entries of one category.
uint32_t deviceBits(const IR::StateCondition* condition, int32_t category)
{
    uint32_t bits = 0;
    for (int32_t i = 0; i < deviceCount(condition); ++i) {
        if (condition->devices[2 * i + 1] == category)
            bits |= uint32_t(condition->devices[2 * i]);
    }
    return bits;
}

} // namespace

bool Compiler::conditionalItemPrecedes(const ConditionalItem& a, const ConditionalItem& b)
{
    const int32_t sa = stateCount(a.condition);
    const int32_t sb = stateCount(b.condition);
    const bool devicesOnlyA = deviceCount(a.condition) > 0 && deviceCount(b.condition) == 0;
    if (sa == 0 && sb == 0)
        return devicesOnlyA;
    if (sb == 0)
        return true;
    if (sa == 0)
        return false;
    const ConditionSetRecord& ra = conditionSetRecord(a.condition);
    const ConditionSetRecord& rb = conditionSetRecord(b.condition);
    const size_t shorter = std::min(ra.pairs.size(), rb.pairs.size());
    for (size_t i = 0; i < shorter; ++i) {
        if (!(ra.pairs[i] == rb.pairs[i]))
            return ra.pairs[i].precedes(rb.pairs[i]);
    }
    if (ra.pairs.size() != rb.pairs.size())
        return ra.pairs.size() > rb.pairs.size();
    return devicesOnlyA;
}

void Compiler::groupConditionalItems(std::vector<ConditionalItem>& items,
    const std::vector<const IR::StateCondition*>& erroneous, const char* label, const SourceUnit* unit)
{
    // Records are made before sorting so that the comparisons only read.
    for (const ConditionalItem& item : items) {
        if (item.condition)
            conditionSetRecord(item.condition);
    }
    std::stable_sort(items.begin(), items.end(),
        [this](const ConditionalItem& a, const ConditionalItem& b) { return conditionalItemPrecedes(a, b); });

    size_t first = 0;
    for (size_t i = 1; i <= items.size(); ++i) {
        if (i < items.size()) {
            const bool statesA = stateCount(items[first].condition) > 0;
            const bool statesB = stateCount(items[i].condition) > 0;
            // Every item without states belongs to one group.
            if (statesA == statesB &&
                (!statesA ||
                    samePairs(conditionSetRecord(items[first].condition), conditionSetRecord(items[i].condition))))
                continue;
        }
        if (first < i)
            checkConditionGroup(items, first, i, erroneous, label, unit);
        first = i;
    }
}

void Compiler::checkConditionGroup(const std::vector<ConditionalItem>& items, size_t first, size_t end,
    const std::vector<const IR::StateCondition*>& erroneous, const char* label, const SourceUnit* unit)
{
    end = std::min(end, items.size());
    bool unconditionalSeen = false;
    bool anyDevices = false;
    for (size_t i = first; i < end; ++i) {
        const ConditionalItem& item = items[i];
        if (isErroneous(erroneous, item.condition))
            continue;
        if (deviceCount(item.condition) > 0) {
            anyDevices = true;
            continue;
        }
        if (unconditionalSeen)
            reportSetMultipleTimes(label, item, unit);
        unconditionalSeen = true;
    }
    if (!anyDevices)
        return;

    // The bits claimed so far carry over from one category to the next, so
    // a weaker category naming only claimed devices adds nothing.
    uint32_t seen = 0;
    for (int32_t category = 0; category < DeviceCategoryCount; ++category) {
        for (size_t i = first; i < end; ++i) {
            const IR::StateCondition* condition = items[i].condition;
            if (!condition || isErroneous(erroneous, condition))
                continue;
            const uint32_t bits = deviceBits(condition, category);
            if (!bits)
                continue;
            if ((bits & ~seen) == 0) {
                if (category == 0)
                    reportDevicesConflict(condition, unit);
                else
                    reportDeviceCategoryNoEffect(condition, unit);
            }
            conditionSetRecord(condition).effectiveDeviceMask |= bits & ~seen;
            seen |= bits;
        }
    }
}

bool Compiler::addResolvedState(
    ConditionSetRecord& record, const StatePair& pair, const Silver::AST::Node* name, const SourceUnit* unit)
{
    if (std::find(record.pairs.begin(), record.pairs.end(), pair) != record.pairs.end()) {
        reportDuplicateState(name, unit);
        return false;
    }
    record.pairs.push_back(pair);
    return true;
}

void Compiler::sortStatePairs(ConditionSetRecord& record)
{
    std::stable_sort(
        record.pairs.begin(), record.pairs.end(), [](const StatePair& a, const StatePair& b) { return a.precedes(b); });
}

namespace {

Error appendConditionError(
    Compiler& compiler, const SourceUnit* unit, const Silver::AST::Node* node, const char* message)
{
    Error error = Error::atNode(unit ? unit->path : KString(), node, KString(message));
    error.setSeverity(0);
    compiler.unitRecord(unit).errors.push_back(error);
    return error;
}

} // namespace

Error Compiler::reportDuplicateState(const Silver::AST::Node* name, const SourceUnit* unit)
{
    return appendConditionError(*this, unit, name, "Duplicate state");
}

Error Compiler::reportUnknownState(const Silver::AST::Node* name, const SourceUnit* unit)
{
    return appendConditionError(*this, unit, name, "Unknown state");
}

Error Compiler::reportSetMultipleTimes(const char* label, const ConditionalItem& item, const SourceUnit* unit)
{
    Error error(unit ? unit->path : KString(), item.location, KString(label) + " set multiple times");
    error.setSeverity(0);
    unitRecord(unit).errors.push_back(error);
    return error;
}

Error Compiler::reportDevicesConflict(const IR::StateCondition* condition, const SourceUnit* unit)
{
    return appendConditionError(
        *this, unit, condition ? condition->first : nullptr, "Devices conflict with another expression");
}

Error Compiler::reportDeviceCategoryNoEffect(const IR::StateCondition* condition, const SourceUnit* unit)
{
    return appendConditionError(*this, unit, condition ? condition->first : nullptr, "Device category has no effect");
}

bool Compiler::compoundStateId(const CompoundUnit* compound, KStringRef name, uint32_t& id)
{
    if (!compound || compound->stateMachine < 0 || !compound->source)
        return false;
    const Vador::MachineCompiler* machines = unitRecord(compound->source).machine;
    if (!machines)
        return false;
    // A compound's machine carries its name; a file's is its companion's
    // root machine.
    int32_t machine = machines->machineIndex(compound->name);
    if (machine < 0 && compound->asElement())
        machine = 0;
    if (machine < 0 || !machines->stateRef(machine, name))
        return false;
    id = machines->stateId(machine, name);
    return true;
}

std::vector<Compiler::ConditionalItem> Compiler::groupConditions(
    std::vector<ConditionalItem> items, const char* label, const SourceUnit* unit)
{
    std::vector<const IR::StateCondition*> erroneous;
    for (const ConditionalItem& item : items) {
        const IR::StateCondition* condition = item.condition;
        if (!condition || condition->stateCount <= 0)
            continue;
        ConditionSetRecord& record = conditionSetRecord(condition);
        // Resolved by the first run that meets the condition set.
        if (!record.pairs.empty())
            continue;
        bool failed = false;
        for (int32_t i = 0; i < condition->stateCount; ++i) {
            const Silver::AST::UiConditionalList* state = condition->states[i];
            if (!state)
                continue;
            // The nearest machine that knows the name, from the item's
            // compound outwards; the walk ends after an isolated compound
            // and at a file's.
            bool found = false;
            uint32_t depth = 0;
            uint32_t id = 0;
            for (CompoundUnit* compound = m_current; compound; ++depth) {
                if (compoundStateId(compound, state->name, id)) {
                    found = true;
                    break;
                }
                ComponentCompoundUnit* component = compound->asComponent();
                if (!component || SymbolPropagationPass::isIsolated(compound))
                    break;
                compound = component->outer;
            }
            if (!found) {
                reportUnknownState(state, unit);
                failed = true;
            } else if (!addResolvedState(record, StatePair{depth, id}, state, unit)) {
                failed = true;
            }
        }
        if (failed)
            erroneous.push_back(condition);
        else
            sortStatePairs(record);
    }
    groupConditionalItems(items, erroneous, label, unit);
    return items;
}

} // namespace Helium
