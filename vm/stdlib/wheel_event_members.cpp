// The members programs see on "Gesture.$Wheel.Event": its enumeration
// "Gesture.$Wheel.Event.Phase" and the read-only "phase", "timestamp",
// "point", "delta" and "magnify".

#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/wheel_gesture_event.h"

#include <bit>

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t WheelEventType = idOf(ValueType::WheelEvent);

// Built on first use and found again by the address of key, which is distinct from the static of
// the same name in any other function. Values are added inside the creation branch, so repeated
// calls cannot add them twice.
EnumType* phaseEnum()
{
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString::fromLiteral("Gesture.$Wheel.Event.Phase"));
        type->addValue(KString::fromLiteral("None"), WheelGestureEvent::None);
        type->addValue(KString::fromLiteral("Start"), WheelGestureEvent::Start);
        type->addValue(KString::fromLiteral("Change"), WheelGestureEvent::Change);
        type->addValue(KString::fromLiteral("ChangeInertia"), WheelGestureEvent::ChangeInertia);
        type->addValue(KString::fromLiteral("End"), WheelGestureEvent::End);
    }
    return type;
}

void addProperty(std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    // The fresh record leaves every field not set below at its default, the setter included, so
    // programs can read these properties but not assign them.
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = WheelEventType;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    propertyTable().append(record);
}

// The receiver points to a cell, and the cell leads to the boxed event. Neither step is tested for
// null, so getters must be called with a real event. The reference is used within the getter's own
// expression and not kept.
const WheelGestureEvent::Record& fieldsAt(const uint64_t* receiver)
{
    return boxedAt<WheelGestureEvent>(*receiver).fields();
}

} // namespace

void registerWheelEventMembers()
{
    // The type word is derived from the index of the enumeration, which phaseEnum() creates here
    // if needed. The getter widens the phase through uint32_t, so the upper half of the cell is
    // zero.
    addProperty("phase", MetaObject::enumTypeId(phaseEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(fieldsAt(r).phase); });
    addProperty("timestamp", typeWord(idOf(ValueType::Float)),
        [](JSContext*, uint64_t* r) -> uint64_t { return std::bit_cast<uint64_t>(fieldsAt(r).timestamp); });
    // Vectors need the call context, because pooledBox places the result for that call; the number
    // getters ignore theirs.
    addProperty("point", typeWord(idOf(ValueType::Vec2)),
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledBox(c, fieldsAt(r).point); });
    addProperty("delta", typeWord(idOf(ValueType::Vec2)),
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledBox(c, fieldsAt(r).delta); });
    // Like the timestamp, passed as raw 64-bit floating-point bits, so fractions and the sign
    // survive.
    addProperty("magnify", typeWord(idOf(ValueType::Float)),
        [](JSContext*, uint64_t* r) -> uint64_t { return std::bit_cast<uint64_t>(fieldsAt(r).magnify); });
}

} // namespace Ruda::VM::Stdlib
