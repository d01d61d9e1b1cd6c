// The members programs see on "Gesture.Pan.Event": its enumeration
// "Gesture.Pan.Event.Phase" and the read-only "phase", "delta", "distance"
// and "velocity".

#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/pan_gesture_event.h"

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t PanEventType = idOf(ValueType::PanEvent);

// Finds the phase enumeration by the address of key, or creates it with its four values on the
// first call. The values come from PanGestureEvent, so a phase read from an event maps to the
// right name.
EnumType* phaseEnum()
{
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString::fromLiteral("Gesture.Pan.Event.Phase"));
        type->addValue(KString::fromLiteral("None"), PanGestureEvent::None);
        type->addValue(KString::fromLiteral("Start"), PanGestureEvent::Start);
        type->addValue(KString::fromLiteral("Pan"), PanGestureEvent::Pan);
        type->addValue(KString::fromLiteral("End"), PanGestureEvent::End);
    }
    return type;
}

// Registers a property of the pan event. It sets a getter and no setter, which is what keeps the
// members read-only.
void addProperty(std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = PanEventType;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    propertyTable().append(record);
}

// The member pointer is a template argument, so each vector property gets its own plain function
// that fits the getter signature. The vector is returned in a box from the pool.
template <_Vector2<float> PanGestureEvent::*Field>
uint64_t vectorField(JSContext* call, uint64_t* receiver)
{
    return pooledBox(call, boxedAt<PanGestureEvent>(*receiver).*Field);
}

} // namespace

void registerPanEventMembers()
{
    // The enumeration must exist before its index can form the type word, so phaseEnum() is called
    // while registering. The getter returns the phase number directly, without a box.
    addProperty("phase", MetaObject::enumTypeId(phaseEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return boxedAt<PanGestureEvent>(*r).phase; });
    addProperty("delta", typeWord(idOf(ValueType::Vec2)), &vectorField<&PanGestureEvent::delta>);
    addProperty("distance", typeWord(idOf(ValueType::Vec2)), &vectorField<&PanGestureEvent::distance>);
    addProperty("velocity", typeWord(idOf(ValueType::Vec2)), &vectorField<&PanGestureEvent::velocity>);
}

} // namespace Ruda::VM::Stdlib
