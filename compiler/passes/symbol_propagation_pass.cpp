#include "compiler/passes/symbol_propagation_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/environment_map_pass.h"

#include <algorithm>

namespace Helium {

namespace {

// The unit of the type an object is made of: a component file's unit or
// that of a component defined in a file; null for other types.
CompoundUnit* typeUnitOf(Compiler& compiler, const IR::Object* object)
{
    if (!object->typeReference)
        return nullptr;
    const TypeRecord& record = compiler.typeRecord(object->typeReference);
    if (record.kind == TypeRecord::Component)
        return compiler.fileUnitOf(static_cast<const SourceUnit*>(record.target));
    if (record.kind == TypeRecord::Element && record.target) {
        const auto* definition = static_cast<const IR::Object*>(record.target);
        return compiler.compoundOfNode(
            definition->node ? static_cast<const void*>(definition->node) : static_cast<const void*>(definition));
    }
    return nullptr;
}

// The objects an object's property values hold (plain and state-dependent
// values, and those of its group properties), pushed for the walk.
void pushValueObjects(const IR::Object* object, std::vector<IR::Object*>& stack)
{
    auto pushValue = [&stack](const IR::Value* value) {
        const IR::ObjectOrObjectArrayValue* objects = value ? value->asObjectOrObjectArrayValue() : nullptr;
        if (!objects)
            return;
        // A single object value lists its object here too.
        for (IR::Object* held : objects->objects)
            stack.push_back(held);
    };
    for (const IR::PropertyValue* property : object->propertyValues) {
        pushValue(property->value);
        for (const IR::Value* conditional : property->conditionalValues)
            pushValue(conditional);
    }
    for (IR::GroupProperty* group : object->groupProperties)
        stack.push_back(group);
}

} // namespace

SymbolPropagationPass::SymbolPropagationPass(Compiler& compiler, CompoundUnit* unit, bool* added)
    : m_compiler(compiler), m_unit(unit)
{
    if (unit) {
        // 1: the units of the types the unit's objects are made of. Component
        // definitions are units of their own and are not entered.
        std::vector<IR::Object*> stack(unit->roots.rbegin(), unit->roots.rend());
        while (!stack.empty()) {
            IR::Object* object = stack.back();
            stack.pop_back();
            if (object->isComponentDefinition())
                continue;
            if (CompoundUnit* typeUnit = typeUnitOf(compiler, object); typeUnit && typeUnit != unit)
                propagateFrom(typeUnit);
            for (auto it = object->inlineComponents.rbegin(); it != object->inlineComponents.rend(); ++it)
                stack.push_back(*it);
            // Objects given as property values (`property C c: C { }`) are
            // instantiated with the unit too, so their types' symbols are
            // needed as much as a child's.
            pushValueObjects(object, stack);
            const size_t mark = stack.size();
            for (IR::Object* child = object->firstChild; child; child = child->nextSibling)
                stack.push_back(child);
            std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
        }
        // 2: the definition units nested in it.
        for (CompoundUnit* nested = unit->firstChild(); nested; nested = nested->nextSibling)
            propagateFrom(nested);
    }
    if (added)
        *added = m_added;
}

void SymbolPropagationPass::propagateFrom(CompoundUnit* source)
{
    if (isIsolated(source))
        return;
    // By index: propagating into this unit may grow source's list when
    // source is this unit.
    for (size_t i = 0; i < source->environment.size(); ++i) {
        if (source->environment[i].local)
            continue;
        const EnvironmentEntry entry = source->environment[i];
        propagateSymbol(m_compiler, m_unit, entry, &m_added);
    }
}

uint64_t SymbolPropagationPass::propagateSymbol(
    Compiler& compiler, CompoundUnit* unit, const EnvironmentEntry& entry, bool* added)
{
    if (const uint64_t slot = Compiler::environmentSlotOf(unit, Compiler::environmentSymbol(entry)))
        return slot;
    EnvironmentEntry copy = entry;
    copy.slot = compiler.allocateEnvironmentSlot(unit);
    copy.local = compiler.isLocalEntry(copy, unit);
    if (added)
        *added = true;
    if (!copy.local && !copy.type && isIsolated(unit))
        EnvironmentMapPass::reportEntryError(compiler, unit, copy, " added to an isolated compound");
    if (!compiler.isPropagating())
        EnvironmentMapPass::reportEntryError(compiler, unit, copy, " duplicated after environment mapping");
    Compiler::appendEnvironmentEntry(unit, copy);
    return copy.slot;
}

void SymbolPropagationPass::bindInstantiation(
    Compiler& compiler, CompoundUnit* parent, CompoundUnit* defined, uint64_t instantiationSlot)
{
    if (!parent || !defined || isIsolated(defined))
        return;
    for (size_t i = 0; i < defined->environment.size(); ++i) {
        const EnvironmentEntry entry = defined->environment[i];
        if (entry.local)
            continue;
        const uint64_t slot = propagateSymbol(compiler, parent, entry, nullptr);
        defined->writeInstanceWord(entry.slot, (slot - instantiationSlot) | 1);
    }
}

bool SymbolPropagationPass::isIsolated(const CompoundUnit* unit)
{
    const ComponentCompoundUnit* component = unit ? unit->asComponent() : nullptr;
    const IR::Object* definition = component ? component->definition : nullptr;
    return definition && (definition->isAttachedDeclaration || definition->kind == IR::Object::StaticComponent);
}

int SymbolPropagationPass::propagateAll(Compiler& compiler, const std::vector<CompoundUnit*>& order)
{
    CompoundUnit* const saved = compiler.currentCompound();
    int sweeps = 0;
    for (bool changed = true; changed && !compiler.isCancelled();) {
        changed = false;
        ++sweeps;
        for (CompoundUnit* unit : order) {
            compiler.setCurrentCompound(unit);
            bool added = false;
            SymbolPropagationPass(compiler, unit, &added);
            changed = changed || added;
        }
    }
    compiler.setCurrentCompound(saved);
    compiler.setPropagating(false);
    compiler.setPropagationSweeps(sweeps);
    return sweeps;
}

} // namespace Helium
