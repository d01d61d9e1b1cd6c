// The members programs see on "Gesture.MultiTouch.Event" ("phase",
// "timestamp", "centroid", "points", "ignorePoint") and on
// "Gesture.MultiTouch.Point" ("id", "phase", "point", "previousPoint",
// "pressPoint"), and the enumeration "Gesture.MultiTouch.Event.Phase".

#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/multi_touch_gesture_event.h"

#include <bit>

namespace Ruda::VM::Stdlib {

namespace {

// The two type ids decide which receiver a property is registered for; addProperty takes one of
// them as its first argument.
constexpr uint32_t EventType = idOf(ValueType::MultiTouchEvent);
constexpr uint32_t PointType = idOf(ValueType::MultiTouchPoint);
using Point = MultiTouchPayload::Point;

// Returns the phase enumeration, creating it on the first call. Both register functions call it,
// so the lookup before creation keeps them on one type. The address of key identifies the
// enumeration in the registry; its content is not used.
EnumType* phaseEnum()
{
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString::fromLiteral("Gesture.MultiTouch.Event.Phase"));
        // Values come from the event's own enumerators, so the number a "phase" getter returns
        // matches the name registered here.
        type->addValue(KString::fromLiteral("Press"), MultiTouchGestureEvent::Press);
        type->addValue(KString::fromLiteral("Move"), MultiTouchGestureEvent::Move);
        type->addValue(KString::fromLiteral("Stationary"), MultiTouchGestureEvent::Stationary);
        type->addValue(KString::fromLiteral("Release"), MultiTouchGestureEvent::Release);
    }
    return type;
}

// Appends one property for the given receiver type. Only a getter is set, as these properties take
// no setter here.
void addProperty(uint32_t receiver, std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = receiver;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    propertyTable().append(record);
}

// The vector to read is a template argument, so one body yields a separate getter for "point",
// "previousPoint" and "pressPoint". The vector does not fit the plain number form and is returned
// as a box from the pool.
template <_Vector2<float> Point::*Field>
uint64_t pointField(JSContext* call, uint64_t* receiver)
{
    return pooledBox(call, boxedAt<MultiTouchGesturePoint>(*receiver).fields().*Field);
}

// "points": one Point per index, the same array for every read while the
// handlers run.
uint64_t points(JSContext* call, uint64_t* receiver)
{
    const MultiTouchGestureEvent& event = boxedAt<MultiTouchGestureEvent>(*receiver);
    MultiTouchPayload* payload = event.payload.get();
    // A list built earlier is reused, and only the box around it is new for each read.
    if (payload && payload->pointsBuilt)
        return reinterpret_cast<uintptr_t>(call->runtime->pool.make<ArrayVoid>(payload->pointsArray));
    Array<MultiTouchGesturePoint> list;
    if (payload) {
        // A point holds the shared payload and its index, not a copy of its fields. For two points
        // the list holds indexes 0 and 1.
        for (size_t i = 0; i < payload->points.size(); ++i)
            list.append(MultiTouchGesturePoint{event.payload, int32_t(i)});
        // The list is stored only while the payload is live. Later reads of an event whose list
        // was never stored build a new one each time.
        if (payload->live) {
            payload->pointsArray = list;
            payload->pointsBuilt = true;
        }
    }
    // With no payload or no points nothing was appended, and the list may have no storage. The
    // shared empty array takes its place, so the box does not wrap a null reference.
    if (!list.get())
        list = ArrayInterfaceT<MultiTouchGesturePoint>::emptyReference();
    return reinterpret_cast<uintptr_t>(call->runtime->pool.make<ArrayVoid>(std::move(list)));
}

// Passes the script's index on to the payload's callback. The call does nothing when the event has
// no payload, is no longer live, has no callback, or no index was given.
void ignorePoint(JSContext* call)
{
    const MultiTouchGestureEvent& event = boxedSelf<MultiTouchGestureEvent>(call);
    MultiTouchPayload* payload = event.payload.get();
    if (!payload || !payload->live || !payload->ignorePoint || call->argumentCount < 1)
        return;
    const int32_t index = intAt(call, 0);
    // The index must name an existing point: with two points, 0 and 1 are passed on, while -1 and
    // 2 are dropped silently. The sign is tested before the conversion to size_t, which would turn
    // -1 into a huge number.
    if (index >= 0 && size_t(index) < payload->points.size())
        payload->ignorePoint(payload->live, index);
}

} // namespace

void registerMultiTouchEventMembers()
{
    const uint64_t vec2 = typeWord(idOf(ValueType::Vec2));
    // phaseEnum() has to run first because the type word is made from the enumeration's index. The
    // getter goes through uint32_t so that the upper half of the cell stays zero.
    addProperty(EventType, "phase", MetaObject::enumTypeId(phaseEnum()->index()),
        [](JSContext*, uint64_t* r) { return uint64_t(uint32_t(boxedAt<MultiTouchGestureEvent>(*r).fields().phase)); });
    addProperty(EventType, "timestamp", typeWord(idOf(ValueType::Float)), [](JSContext*, uint64_t* r) {
        // The timestamp is returned as its bit pattern, inside the result cell, so no box is
        // needed.
        return std::bit_cast<uint64_t>(boxedAt<MultiTouchGestureEvent>(*r).fields().timestamp);
    });
    addProperty(EventType, "centroid", vec2,
        [](JSContext* c, uint64_t* r) { return pooledBox(c, boxedAt<MultiTouchGestureEvent>(*r).fields().centroid); });
    addProperty(EventType, "points", arrayOfType(PointType), &points);
    NativeMember method;
    method.receiverType = EventType;
    // The first signature entry is the result, here with type word 0 as ignorePoint returns
    // nothing; the second is the Int index that ignorePoint reads as argument 0.
    appendTypeMember(
        method, "ignorePoint", NativeMember::Const, {{0, 0}, {typeWord(idOf(ValueType::Int)), 0}}, &ignorePoint);
}

void registerMultiTouchPointMembers()
{
    const uint64_t vec2 = typeWord(idOf(ValueType::Vec2));
    addProperty(PointType, "id", typeWord(idOf(ValueType::Id)),
        [](JSContext* c, uint64_t* r) { return pooledBox(c, boxedAt<MultiTouchGesturePoint>(*r).fields().id); });
    // Uses the same enumeration as the event's "phase", so scripts can compare the two.
    addProperty(PointType, "phase", MetaObject::enumTypeId(phaseEnum()->index()),
        [](JSContext*, uint64_t* r) { return uint64_t(uint32_t(boxedAt<MultiTouchGesturePoint>(*r).fields().phase)); });
    addProperty(PointType, "point", vec2, &pointField<&Point::point>);
    addProperty(PointType, "previousPoint", vec2, &pointField<&Point::previousPoint>);
    addProperty(PointType, "pressPoint", vec2, &pointField<&Point::pressPoint>);
}

} // namespace Ruda::VM::Stdlib
