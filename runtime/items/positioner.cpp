/*
 * Supports the positioning items with the parts that need no template: reporting a layout that
 * recursed, finding attached objects, publishing cells, events and enumerations on a meta object,
 * and emitting events. addEvent and emit are two ends of one mechanism: the record names where an
 * object keeps its dependents word, and emit takes that word's value. No state is kept here
 * between calls.
 */
#include "runtime/items/positioner.h"

#include "core/log/klog.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cstring>

namespace PositionerSupport {

void logRecursion(Item* positioner)
{
    Ruda::VM::VME::logBacktrace(~0u);
    KLog(static_cast<const Object*>(positioner))
        << static_cast<const Object*>(positioner) << ": layout was halted due to recursion";
}

Object* findAttached(Item* child, const MetaObject* meta)
{
    return child ? ExtObject::find(child, meta) : nullptr;
}

void addCell(MetaObject* meta, const char* name, const Cell& cell)
{
    MetaObject::PropertyData data;
    data.offset = cell.offset;
    data.handleOps = cell.dispatcher;
    data.typeWord = cell.type;
    data.flags = cell.flags;
    meta->addProperty(KString(name), data);
}

void addEvent(MetaObject* meta, const char* name, uint64_t offset)
{
    using PropertyData = MetaObject::PropertyData;
    PropertyData data;
    // The record is added with an offset of all ones, like any method record; the real offset goes
    // into the record that addProperty returns.
    data.offset = ~uint64_t(0);
    data.handleOps = NativeMembers::eventDispatcherId();
    data.typeWord = reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(0, 0, {}));
    data.flags = PropertyData::Method | PropertyData::Event;
    meta->addProperty(KString(name), data)->offset = offset;
}

EnumType* makeEnum(const void* key, const char* fullName, std::initializer_list<const char*> names)
{
    EnumType* e = TypeRegistry::createEnum(key, KString(fullName));
    int32_t value = 0;
    for (const char* name : names) {
        // A hidden name still uses up a number: "A", "$B", "C" become 0, 1 and 2, so reordering
        // the list renumbers the values.
        e->addValue(KString(name), value, std::strchr(name, '$') ? EnumType::Hidden : 0);
        ++value;
    }
    return e;
}

void emit(Object* object, uint64_t dependents)
{
    // Below FirstTarget, once the holder bit is masked off, the word holds no target, so no call
    // context is set up.
    if (!object || (dependents & ~HandleBits::HolderBit) < HandleBits::FirstTarget)
        return;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    call.context = object->context();
    call.self = object;
    HandleState::notify(dependents, object->context(), object, &call, nullptr, false);
}

} // namespace PositionerSupport
