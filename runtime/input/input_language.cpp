// The language side of the input and gesture elements: member records,
// events with arguments and their handlers.

#include "runtime/input/input_language.h"

#include "runtime/items/native_members.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <cstring>

namespace InputLanguage {

using PropertyData = MetaObject::PropertyData;

uint64_t objectTypeCode()
{
    return NativeMembers::objectTypeWordOf(Object::staticMetaObject());
}

void addCell(MetaObject* m, const char* name, uint64_t offset, uint32_t dispatcher, uint64_t type, uint32_t flags)
{
    m->addProperty(KString(name), NativeMembers::cell(offset, dispatcher, type, flags));
}

void addEvent(MetaObject* m, const char* name, uint64_t offset, Parameters parameters)
{
    // methodRecord gets no offset, so the storage offset is written into the record that
    // addProperty hands back.
    m->addProperty(KString(name),
         methodRecord(NativeMembers::eventDispatcherId(), 0, NativeMembers::AllRequired, parameters,
             PropertyData::Method | PropertyData::Event))
        ->offset = offset;
}

void addHandler(MetaObject* m, const char* name, uint64_t offset, uint64_t result, Parameters parameters)
{
    // Unlike an event's, this record carries a result type and its own flag word; the dispatcher
    // and the argument rule are the same.
    m->addProperty(KString(name),
         methodRecord(NativeMembers::eventDispatcherId(), result, NativeMembers::AllRequired, parameters, 0x900))
        ->offset = offset;
}

bool hasHandlers(uint64_t dependents)
{
    // HolderBit is masked off first, so a word with nothing but that bit reads as unconnected, as
    // do other values below FirstTarget.
    return (dependents & ~HandleBits::HolderBit) >= HandleBits::FirstTarget;
}

void emitPoint(Object* object, uint64_t dependents, _Vector2<float> point)
{
    // Without a target the function returns before a call context is built, so an unobserved event
    // costs just this test.
    if (!object || !hasHandlers(dependents))
        return;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    // The vector travels by address: the single argument word points at this local copy, which
    // lives until notify has returned and no longer.
    _Vector2<float> copy = point;
    uint64_t argument = reinterpret_cast<uintptr_t>(&copy);
    call.context = object->context();
    call.self = object;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(dependents, object->context(), object, &call, nullptr, false);
}

void emitNumbers(Object* object, uint64_t dependents, std::initializer_list<double> values)
{
    if (!object || !hasHandlers(dependents))
        return;
    uint64_t words[4] = {};
    uint32_t count = 0;
    for (double value : values) {
        // The array has four slots, so values past the fourth are dropped.
        if (count == 4)
            break;
        // The double's bits are copied unconverted: 1.0 becomes the word 0x3FF0000000000000, not
        // the integer 1.
        std::memcpy(&words[count++], &value, sizeof value);
    }
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    call.context = object->context();
    call.self = object;
    call.arguments = words;
    call.argumentCount = count;
    HandleState::notify(dependents, object->context(), object, &call, nullptr, false);
}

void emit(Object* object, uint64_t dependents)
{
    if (!object || !hasHandlers(dependents))
        return;
    // Arguments and count keep what the JSContext constructor gave them, since nothing is passed.
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    call.context = object->context();
    call.self = object;
    HandleState::notify(dependents, object->context(), object, &call, nullptr, false);
}

} // namespace InputLanguage
