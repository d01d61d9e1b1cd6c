// The members shared by dictionaries of every key and value type, and their
// length property. The receiver is the address of the DictionaryVoid that
// holds the dictionary; key arguments are register cells.

#include "vm/containers/dictionary_interface.h"
#include "vm/interpreter/js_context.h"
#include "vm/stdlib/stdlib_support.h"

namespace Ruda::VM::Stdlib {

namespace {

// For functions, self is the address of the dictionary holder itself. It is dereferenced without a
// check, so it must not be null.
DictionaryVoid& owner(JSContext* call)
{
    return *reinterpret_cast<DictionaryVoid*>(call->self);
}

void removeMember(JSContext* call)
{
    // The address of the argument cell is passed, not its value, so the dictionary can read the
    // key according to its own key type.
    owner(call).remove(&call->arguments[0]);
}
void containsMember(JSContext* call)
{
    returnBool(call, owner(call).contains(&call->arguments[0]));
}
void keysMember(JSContext* call)
{
    returnArray(call, owner(call).keys());
}
void valuesMember(JSContext* call)
{
    returnArray(call, owner(call).values());
}
void clearMember(JSContext* call)
{
    owner(call).clear();
}

uint64_t lengthGetter(JSContext*, uint64_t* receiver)
{
    // Unlike self in owner(), the receiver here is a cell that contains the holder's address, so
    // it is read once more. A null address gives length 0.
    const auto* dictionary = reinterpret_cast<const DictionaryVoid*>(uintptr_t(*receiver));
    return dictionary ? static_cast<uint32_t>(dictionary->count()) : 0;
}

// Setting receiverKind instead of a single receiver type makes one record serve dictionaries of
// every key and value type.
void add(std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*))
{
    NativeMember record;
    record.receiverKind = DictionaryKind;
    appendTypeMember(record, name, flags, types, implementation);
}

} // namespace

void registerDictionaryMembers()
{
    constexpr uint32_t C = NativeMember::Const;
    constexpr NativeSignatureEntry None{0, 0};
    // The type word is left 0 and the flag says that the dictionary's key type applies. KeyArray
    // and ElementArray describe the results of keys and values in the same way.
    constexpr NativeSignatureEntry Key{0, Argument::KeyType};
    // remove and clear change the dictionary, so they are registered without the Const flag that
    // the reading members carry.
    add("remove", 0, {None, Key}, removeMember);
    add("contains", C, {{typeWord(BoolType), 0}, Key}, containsMember);
    add("keys", C, {{0, Argument::KeyArray}}, keysMember);
    add("values", C, {{0, Argument::ElementArray}}, valuesMember);
    add("clear", 0, {None}, clearMember);
}

void registerDictionaryProperties()
{
    NativeProperty record;
    record.receiverKind = DictionaryKind;
    record.owner = StdlibOwner::TypeMembers;
    record.name = "length";
    record.typeWord = typeWord(IntType);
    record.getter = lengthGetter;
    propertyTable().append(record);
}

} // namespace Ruda::VM::Stdlib
