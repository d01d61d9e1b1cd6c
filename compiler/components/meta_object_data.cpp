/*
 * Keeps the compiler's per-object meta-object records in two separate maps keyed by object
 * pointer, and runs the compile hooks of native types. Lookups answer null for an object without a
 * record, while ensureMetaObjectData makes one on demand. attachCompileHooks relies on that to
 * give each hook a record whose pass data it can fill.
 */
#include "compiler/components/meta_object_data.h"

#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/json_model_compile.h"
#include "compiler/components/type_reference.h"
#include "compiler/components/user_model_compile.h"
#include "vm/object/component_type.h"

namespace Helium {

Compiler::MetaObjectData* Compiler::MetaObjectData::create(MemoryPool* pool, IR::Object* object, Compiler* compiler)
{
    MetaObjectData* data = pool->make<MetaObjectData>();
    // A hook receives only the pass data, so both pointers must be set before it runs;
    // createNestedDatumType fails without them.
    data->passData.compiler = compiler;
    data->passData.object = object;
    return data;
}

Compiler::MetaObjectData* Compiler::metaObjectData(const IR::Object* object) const
{
    auto found = m_metaObjectData.find(object);
    return found == m_metaObjectData.end() ? nullptr : found->second;
}

void Compiler::setMetaObjectData(const IR::Object* object, MetaObjectData* data)
{
    m_metaObjectData[object] = data;
}

Compiler::MetaObjectData* Compiler::ensureMetaObjectData(IR::Object* object)
{
    // The reference into the map lets one lookup both find and fill: a new key starts as null and
    // is assigned below.
    MetaObjectData*& data = m_metaObjectData[object];
    if (!data)
        data = MetaObjectData::create(&m_pool, object, this);
    return data;
}

Compiler::MetaObjectData* Compiler::laidOutMetaObjectData(const IR::Object* object) const
{
    auto found = m_laidOutMetaObjectData.find(object);
    return found == m_laidOutMetaObjectData.end() ? nullptr : found->second;
}

void Compiler::setLaidOutMetaObjectData(const IR::Object* object, MetaObjectData* data)
{
    m_laidOutMetaObjectData[object] = data;
}

ComponentCompileHook Compiler::compileHookOf(const IR::Object* object)
{
    const auto* type = static_cast<const ComponentType*>(IR::builtinTypeEntry(object, *this));
    // Null means either no built-in type entry or an entry without a hook.
    return type ? type->compileHook : nullptr;
}

void Compiler::attachCompileHooks(const TypeReference* reference, const ComponentType* type)
{
    if (type && !type->compileHook) {
        JsonModelCompile::installOn(const_cast<ComponentType*>(type));
        UserModelCompile::installOn(const_cast<ComponentType*>(type));
    }
    // The hook is tested after the two install calls, so one they set takes effect in this same
    // call.
    if (!reference || !type || !type->compileHook)
        return;
    for (IR::Object* object = reference->objects.head; object; object = object->nextOfType) {
        // The hook runs once per object: a second resolution of the same name
        // does not call it again. The record may exist already (another
        // object's hook made it to hold its nested types).
        MetaObjectData* data = ensureMetaObjectData(object);
        if (data->compileHookCalled)
            continue;
        // Set before the call, so that a hook leading back here for the same object does not run
        // twice.
        data->compileHookCalled = true;
        data->passData.phase = 0;
        // The hook may enter further records in the map. The pointer held here stays good, because
        // it points at the pool record and not into the map.
        type->compileHook(&data->passData);
        if (object == reference->objects.tail)
            break;
    }
}

} // namespace Helium
