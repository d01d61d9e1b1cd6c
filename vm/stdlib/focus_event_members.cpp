// The members programs see on "Item.FocusEvent": its enumeration
// "Item.FocusEvent.Type" and the read-only "type", "from" and "to".

#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/focus_event.h"

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t FocusEventType = idOf(ValueType::FocusEvent);
constexpr uint32_t ObjectType = idOf(ValueType::Object);

// The records of "from" and "to", and their type word: the object type
// until the item layer names its class (before or after registration).
int32_t g_itemProperties[2] = {-1, -1};
// Read at registration and replaced by setFocusEventItemType.
uint64_t g_itemWord = typeWord(ObjectType);

// Finds the enumeration, or creates it with its three values on the first call, so repeated calls
// do not add it twice.
EnumType* typeEnum()
{
    // Only the address of this variable matters: it is a unique key for the registry, so it has to
    // be static. The value 0 is not used.
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString::fromLiteral("Item.FocusEvent.Type"));
        type->addValue(KString::fromLiteral("FocusIn"), FocusEvent::FocusIn);
        type->addValue(KString::fromLiteral("FocusOut"), FocusEvent::FocusOut);
        type->addValue(KString::fromLiteral("FocusChange"), FocusEvent::FocusChange);
    }
    return type;
}

// Returns the index of the record in the property table, which allows its type word to be changed
// later.
int32_t addProperty(std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = FocusEventType;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    return int32_t(propertyTable().append(record));
}

uintptr_t address(const Object* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

} // namespace

void registerFocusEventMembers()
{
    // The type word comes from the enumeration's index in the registry, so typeEnum() must have
    // created it before the property is added.
    addProperty("type", MetaObject::enumTypeId(typeEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<FocusEvent>(*r).type); });
    // The indexes are kept because the class of the items may become known only after this point.
    // The getter returns the object's address as the cell value.
    g_itemProperties[0] = addProperty(
        "from", g_itemWord, [](JSContext*, uint64_t* r) -> uint64_t { return address(boxedAt<FocusEvent>(*r).from); });
    g_itemProperties[1] = addProperty(
        "to", g_itemWord, [](JSContext*, uint64_t* r) -> uint64_t { return address(boxedAt<FocusEvent>(*r).to); });
}

// Works in either order. Before registration the indexes are still -1, so only the word is stored
// and registration picks it up; afterwards the two existing records are updated as well.
void setFocusEventItemType(uint64_t word)
{
    g_itemWord = word;
    for (int32_t index : g_itemProperties) {
        if (index >= 0)
            propertyTable().recordAt(index).typeWord = word;
    }
}

} // namespace Ruda::VM::Stdlib
