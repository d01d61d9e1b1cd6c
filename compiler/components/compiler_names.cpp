// Names in script code that only the component can resolve: object ids of
// the compound the code belongs to and of the compounds around it, and the
// properties of the object the code runs on. What an enclosing compound
// holds is reached through an environment slot of the current compound.

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/name_scope.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"

namespace Helium {

namespace {

uint64_t objectKey(const IR::Object* object)
{
    return uint64_t(reinterpret_cast<uintptr_t>(object));
}

// Where a definition's compound ends and the compound around it begins:
// the scope the definition is written in. Null for a file's compound, whose
// names reach up to the file's root scope.
const IR::NameScope* outerScopeOf(const CompoundUnit* compound)
{
    const ComponentCompoundUnit* component = compound ? compound->asComponent() : nullptr;
    const IR::Object* definition = component ? component->definition : nullptr;
    if (!definition)
        return nullptr;
    if (definition->enclosing)
        return definition->enclosing->nameScope();
    return definition->scope ? definition->scope->parent : nullptr;
}

} // namespace

uint64_t Compiler::frozenObjectOf(const CompoundUnit* compound, const IR::Object* object)
{
    if (!compound || !object)
        return 0;
    auto found = compound->objectSlots.find(objectKey(object));
    return found == compound->objectSlots.end() ? 0 : found->second;
}

CompoundUnit* Compiler::compoundOfObject(const IR::Object* object)
{
    if (!object)
        return nullptr;
    for (const IR::Object* at = object; at; at = at->enclosing) {
        if (!at->isComponentDefinition())
            continue;
        if (ComponentCompoundUnit* unit = compoundOfNode(at->node ? static_cast<const void*>(at->node) : at))
            return unit;
    }
    auto file = m_elementUnits.find(object->source);
    return file == m_elementUnits.end() ? nullptr : file->second;
}

bool Compiler::resolveObjectOrTypeName(const ScriptNameQuery& query, ScriptName& result)
{
    result = ScriptName();
    CompoundUnit* const current = m_current;
    CompoundUnit* compound = current;
    const IR::NameScope* scope = query.scope;
    while (compound) {
        const IR::NameScope* outer = outerScopeOf(compound);
        for (const IR::NameScope* at = scope; at && at != outer; at = at->parent) {
            IR::Object* hit = at->objectIds.find(query.name);
            if (hit) {
                result.kind = ScriptName::ObjectId;
                result.object = hit;
                result.compound = compound;
                result.metaObject = MetaObjectTypePass::objectMetaObject(*this, hit);
                if (compound == current) {
                    const uint64_t target = frozenObjectOf(compound, hit);
                    if (query.base >= 2 && target)
                        result.offset = (target - query.base) | 1;
                } else {
                    // Slots are asked for even without a base: the first use
                    // creates the entry the bytecode will read.
                    const uint64_t slot = EnvironmentMapPass::environmentSlot(*this, current, hit);
                    if (query.base >= 2)
                        result.offset = slot - query.base;
                }
                return true;
            }
        }
        ComponentCompoundUnit* component = compound->asComponent();
        // The outermost compound a search visits: an isolated one, one
        // without an outer compound, or a file's.
        if (!component || !component->outer || SymbolPropagationPass::isIsolated(compound))
            break;
        scope = outer;
        compound = component->outer;
    }
    return false;
}

int32_t Compiler::environmentSlotForCompoundId(int32_t result, int32_t machine, uint64_t base, uint64_t* offset)
{
    if (offset)
        *offset = 0;
    CompoundUnit* const current = m_current;
    for (CompoundUnit* unit = current; unit;) {
        if (machine >= 0 && unit->stateMachine == machine) {
            if (unit == current) {
                if (offset && base >= 2 && unit->stateMachineSlot)
                    *offset = (unit->stateMachineSlot - base) | 1;
            } else {
                const uint64_t slot = EnvironmentMapPass::machineSlot(*this, current, unit);
                if (offset && base >= 2)
                    *offset = slot - base;
            }
            return result;
        }
        ComponentCompoundUnit* component = unit->asComponent();
        if (!component || SymbolPropagationPass::isIsolated(unit))
            break;
        unit = component->outer;
    }
    return 0;
}

Compiler::ScriptName Compiler::resolveScriptName(const ScriptNameQuery& query)
{
    ScriptName result;
    if (resolveObjectOrTypeName(query, result))
        return result;
    if (query.properties && query.baseObject) {
        const MetaObject* meta = MetaObjectTypePass::objectMetaObject(*this, query.baseObject);
        if (const MetaObject::PropertyData* property = meta ? meta->findProperty(query.name) : nullptr) {
            result.kind = ScriptName::BaseProperty;
            result.offset = 1;
            result.metaObject = meta;
            result.object = query.baseObject;
            result.property = property;
            result.compound = m_current;
        }
    }
    return result;
}

} // namespace Helium
