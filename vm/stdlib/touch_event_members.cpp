// The members programs see on "Gesture.SingleTouch.Event": its enumeration
// "Gesture.SingleTouch.Event.Phase" and the read-only "phase", "timestamp",
// "point", "previousPoint" and "pressPoint".

#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/touch_gesture_event.h"

#include <bit>

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t TouchEventType = idOf(ValueType::SingleTouchEvent);
using Record = TouchGestureEvent::Record;

// The enumeration is registered under the address of a static local to this function. The first
// call creates it and adds its values; later calls find it and add nothing.
EnumType* phaseEnum()
{
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString::fromLiteral("Gesture.SingleTouch.Event.Phase"));
        // The names are bound to the event's own constants, so the phase getter can return the
        // stored number without translating it.
        type->addValue(KString::fromLiteral("Press"), TouchGestureEvent::Press);
        type->addValue(KString::fromLiteral("Move"), TouchGestureEvent::Move);
        type->addValue(KString::fromLiteral("Stationary"), TouchGestureEvent::Stationary);
        type->addValue(KString::fromLiteral("Release"), TouchGestureEvent::Release);
    }
    return type;
}

void addProperty(std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    // No setter is given, which leaves the property read-only.
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = TouchEventType;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    propertyTable().append(record);
}

// The field is a template argument because the record holds a plain function pointer, which cannot
// carry a captured member pointer. A vector is returned through a pooled box, unlike the phase and
// timestamp, whose bits go straight into the cell.
template <_Vector2<float> Record::*Field>
uint64_t pointField(JSContext* call, uint64_t* receiver)
{
    return pooledBox(call, boxedAt<TouchGestureEvent>(*receiver).fields().*Field);
}

} // namespace

void registerTouchEventMembers()
{
    // phaseEnum() runs while the type word is being formed, so the enumeration exists before the
    // property that names it.
    addProperty("phase", MetaObject::enumTypeId(phaseEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<TouchGestureEvent>(*r).fields().phase); });
    // The cell takes the bits of the number, not its rounded value: a numeric cast would turn 1.5
    // into 1. bit_cast compiles only while the field is 64 bits wide.
    addProperty("timestamp", typeWord(idOf(ValueType::Float)), [](JSContext*, uint64_t* r) -> uint64_t {
        return std::bit_cast<uint64_t>(boxedAt<TouchGestureEvent>(*r).fields().timestamp);
    });
    addProperty("point", typeWord(idOf(ValueType::Vec2)), &pointField<&Record::point>);
    addProperty("previousPoint", typeWord(idOf(ValueType::Vec2)), &pointField<&Record::previousPoint>);
    addProperty("pressPoint", typeWord(idOf(ValueType::Vec2)), &pointField<&Record::pressPoint>);
}

} // namespace Ruda::VM::Stdlib
