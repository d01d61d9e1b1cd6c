// The members programs see on "ScrollView.ScrollEvent" ("id", "source",
// "offset", "phase", "flags" with their enumerations) and on
// "ScrollView.ScrollToEvent" ("target", "isTargetOutOfBounds" and the
// method "clampedToBounds"). All read-only.

#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/scroll_view_events.h"

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t ScrollEventType = idOf(ValueType::ScrollEvent);
constexpr uint32_t ScrollToEventType = idOf(ValueType::ScrollToEvent);

// Finds the enumeration registered under this key, or creates and fills it. Values are added only
// on creation, so a repeated call neither duplicates them nor changes them; name, values and
// flagSet then have no effect.
EnumType* makeEnum(const void* key, const char* name, std::initializer_list<std::pair<const char*, int32_t>> values,
    bool flagSet = false)
{
    EnumType* type = TypeRegistry::findEnum(key);
    if (!type) {
        type =
            flagSet ? TypeRegistry::createFlagEnum(key, KString(name)) : TypeRegistry::createEnum(key, KString(name));
        for (const auto& [value, number] : values)
            type->addValue(KString(value), number);
    }
    return type;
}

EnumType* sourceEnum()
{
    // Only the address of this static matters, as the identity of the enumeration; its value is
    // not read. Each of these functions needs a key of its own, since with a shared one makeEnum
    // would return whichever enumeration was created first.
    static const char key = 0;
    return makeEnum(&key, "ScrollView.ScrollEvent.Source",
        {{"API", ScrollEvent::API}, {"System", ScrollEvent::System}, {"Interaction", ScrollEvent::Interaction}});
}

EnumType* phaseEnum()
{
    static const char key = 0;
    return makeEnum(&key, "ScrollView.ScrollEvent.Phase",
        {{"Start", ScrollEvent::Start}, {"Scrolled", ScrollEvent::Scrolled}, {"Completed", ScrollEvent::Completed},
            {"Interrupted", ScrollEvent::Interrupted}});
}

EnumType* flagEnum()
{
    static const char key = 0;
    // The trailing true selects createFlagEnum, so this one is registered as a flag set, unlike
    // the source and the phase.
    return makeEnum(&key, "ScrollView.ScrollEvent.Flag",
        {{"Tracking", ScrollEvent::TrackingFlag}, {"Dragging", ScrollEvent::DraggingFlag},
            {"Decelerating", ScrollEvent::DeceleratingFlag}},
        true);
}

// A record with a getter and no way to write, which is what makes these properties read-only.
void addProperty(uint32_t type, std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = type;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    propertyTable().append(record);
}

// Takes one vector, argument 0, and returns another as a new box; the signature registered below
// must keep both entries as vec2 to fit these two accesses.
void clampedToBounds(JSContext* call)
{
    returnBox(call, boxedSelf<ScrollToEvent>(call).clamped(boxedArgument<_Vector2<float>>(call, 0)));
}

} // namespace

// The enumeration properties take their type word from the index of the registered enumeration,
// not from typeWord. Calling sourceEnum, phaseEnum and flagEnum here therefore also creates the
// enumerations if they do not exist yet.
void registerScrollEventMembers()
{
    addProperty(ScrollEventType, "id", typeWord(idOf(ValueType::Id)),
        [](JSContext* c, uint64_t* r) { return pooledBox(c, boxedAt<ScrollEvent>(*r).id()); });
    // The lambda has no written return type, so the outer uint64_t cast is needed for it to
    // convert to the getter's pointer type. The inner uint32_t keeps the upper half of the cell
    // zero.
    addProperty(ScrollEventType, "source", MetaObject::enumTypeId(sourceEnum()->index()),
        [](JSContext*, uint64_t* r) { return uint64_t(uint32_t(boxedAt<ScrollEvent>(*r).cause())); });
    addProperty(ScrollEventType, "offset", typeWord(idOf(ValueType::Vec2)),
        [](JSContext* c, uint64_t* r) { return pooledBox(c, boxedAt<ScrollEvent>(*r).offset()); });
    addProperty(ScrollEventType, "phase", MetaObject::enumTypeId(phaseEnum()->index()),
        [](JSContext*, uint64_t* r) { return uint64_t(uint32_t(boxedAt<ScrollEvent>(*r).phase())); });
    // The flags travel as one integer in the low 32 bits, so several can be set at once.
    addProperty(ScrollEventType, "flags", MetaObject::enumTypeId(flagEnum()->index()),
        [](JSContext*, uint64_t* r) { return uint64_t(uint32_t(boxedAt<ScrollEvent>(*r).flags())); });
}

void registerScrollToEventMembers()
{
    const uint64_t vec2 = typeWord(idOf(ValueType::Vec2));
    // The target is a plain field of the event, while the out-of-bounds answer below is computed
    // by a method on each read.
    addProperty(ScrollToEventType, "target", vec2,
        [](JSContext* c, uint64_t* r) { return pooledBox(c, boxedAt<ScrollToEvent>(*r).target); });
    addProperty(ScrollToEventType, "isTargetOutOfBounds", typeWord(idOf(ValueType::Bool)),
        [](JSContext*, uint64_t* r) { return uint64_t(boxedAt<ScrollToEvent>(*r).isTargetOutOfBounds()); });
    NativeMember method;
    method.receiverType = ScrollToEventType;
    // The first vec2 is the result, the second the argument.
    appendTypeMember(method, "clampedToBounds", NativeMember::Const, {{vec2, 0}, {vec2, 0}}, &clampedToBounds);
}

} // namespace Ruda::VM::Stdlib
