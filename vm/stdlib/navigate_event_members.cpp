/*
 * Builds navigation events and lets scripts read them. makeNavigateEvent fills a shared record,
 * and the property getters reach it through recordAt, which supplies default values when an event
 * has no record. The enumerations are created on first request and found again by key.
 * Registration remembers where the two item properties sit in the table, so that
 * setNavigateEventItemType can change their type word afterwards; called earlier, it sets the word
 * that registration will use.
 */
#include "vm/stdlib/navigate_event_members.h"

#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace Ruda::VM {

NavigateEvent makeNavigateEvent(int32_t scope, int32_t direction, Object* focusItem, Object* targetItem)
{
    auto record = std::make_shared<NavigateEventRecord>();
    record->scope = scope;
    record->direction = direction;
    record->focusItem = focusItem;
    record->navigationTargetItem = targetItem;
    NavigateEvent event;
    event.record = std::move(record);
    return event;
}

const NavigateEventRecord* navigateEventRecord(const NavigateEvent& event)
{
    // The cast is valid only while event.record holds a NavigateEventRecord, as makeNavigateEvent
    // stores it. Anything else that fills the record must keep to that type.
    return static_cast<const NavigateEventRecord*>(event.record.get());
}

namespace Stdlib {

namespace {

constexpr uint32_t NavigateEventType = idOf(ValueType::NavigateEvent);

// Table indexes of "focusItem" and "navigationTargetItem"; -1 means not registered yet.
int32_t g_itemProperties[2] = {-1, -1};
uint64_t g_itemWord = typeWord(idOf(ValueType::Object));

// Finds the enumeration by key or creates it, numbering the names from 0 in list order. Reordering
// a list therefore changes the values: in Up, Down, Left, Right, "Left" is 2. The names are
// ignored when the key is already known.
EnumType* makeEnum(const void* key, const char* name, std::initializer_list<const char*> names)
{
    EnumType* type = TypeRegistry::findEnum(key);
    if (!type) {
        type = TypeRegistry::createEnum(key, KString::fromCString(name));
        int32_t value = 0;
        for (const char* n : names)
            type->addValue(KString::fromCString(n), value++);
    }
    return type;
}

const NavigateEventRecord& recordAt(uint64_t* receiver)
{
    // Stands in for a missing record, so getters need no null test: scope and direction read as 0
    // and both items as null.
    static const NavigateEventRecord empty;
    const NavigateEventRecord* record = navigateEventRecord(boxedAt<NavigateEvent>(*receiver));
    return record ? *record : empty;
}

// Returns the record's table index, which the item properties need for a later change of type.
int32_t addProperty(std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = NavigateEventType;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    return int32_t(propertyTable().append(record));
}

} // namespace

EnumType* navigateDirectionEnum()
{
    // Each enumeration function has its own static key. Sharing one would make the registry return
    // the same type for all of them.
    static const char key = 0;
    return makeEnum(&key, "Input.KeyNavigation.NavigateEvent.Direction", {"Up", "Down", "Left", "Right"});
}

EnumType* navigateScopeEnum()
{
    static const char key = 0;
    return makeEnum(
        &key, "Input.KeyNavigation.NavigateEvent.Scope", {"NavigateWithin", "NavigateOut", "NavigateFailed"});
}

EnumType* navigateResponseEnum()
{
    static const char key = 0;
    return makeEnum(&key, "Input.KeyNavigation.NavigateEventResponse", {"Ignore", "Accept", "CommitTarget"});
}

KString navigateEventText(const NavigateEventRecord* record)
{
    static const char* const names[] = {"Up", "Down", "Left", "Right"};
    const int32_t direction = record ? record->direction : 0;
    std::string out = "Input.KeyNavigation.NavigateEvent(direction: ";
    // The range test guards the array access. Direction 2 adds "Left", while 7 adds nothing and
    // leaves "(direction: )".
    if (direction >= 0 && direction <= 3)
        out += names[direction];
    out += ")";
    return KString::fromUtf8(out);
}

void registerNavigateEventMembers()
{
    addProperty("scope", MetaObject::enumTypeId(navigateScopeEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(recordAt(r).scope); });
    addProperty("direction", MetaObject::enumTypeId(navigateDirectionEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(recordAt(r).direction); });
    // The getter returns the item's address as the cell value, so a null item reads as 0.
    g_itemProperties[0] = addProperty("focusItem", g_itemWord,
        [](JSContext*, uint64_t* r) -> uint64_t { return reinterpret_cast<uintptr_t>(recordAt(r).focusItem.get()); });
    g_itemProperties[1] = addProperty("navigationTargetItem", g_itemWord, [](JSContext*, uint64_t* r) -> uint64_t {
        return reinterpret_cast<uintptr_t>(recordAt(r).navigationTargetItem.get());
    });
}

void setNavigateEventItemType(uint64_t word)
{
    // Kept for a registration that comes later; the loop below updates properties that are already
    // in the table and skips those still at -1.
    g_itemWord = word;
    for (int32_t index : g_itemProperties) {
        if (index >= 0)
            propertyTable().recordAt(index).typeWord = word;
    }
}

} // namespace Stdlib
} // namespace Ruda::VM
