#pragma once

// The handle operations of native method and event members. A method member
// has no storage: its dispatcher is the method (one dispatcher per method,
// registered once); ops 21 and 22 call it, op 7 reads the method as a
// bound-member function value. An event member's storage is its dependents
// word; ops 21 and 22 notify the connected handlers with the call context as
// the notification's arguments.

#include "vm/handles/handle_ops.h"

#include <cstdint>

class Object;
namespace Ruda::VM {
struct JSContext;
}

// A native method: the receiver (the dispatch's object) and the call context
// with the arguments, the named arguments and the result slot.
using NativeMethodFunction = void (*)(Object* self, Ruda::VM::JSContext* call);

// Ops 4, 5, 7, 21 and 22 of a method member implemented by method.
void* nativeMethodDispatch(
    uint32_t op, Object* object, const MemberReference* reference, void* argument, NativeMethodFunction method);

// Ops 0-5, 7, 19, 21 and 22 of an event member (storage: one dependents word).
void* nativeEventDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);

// The built-in dispatchers of members that compiled components declare.
// Functions (id 5): the member's offset is the module-data offset of the
// function's code cell; ops 4, 5, 7, 21 and 22 as for a native method, the
// call running the cell's code with the object as this. Events and delegates
// (id 4): storage and ops as for a native event.
constexpr uint32_t CompiledEventDispatcherId = 4;
constexpr uint32_t CompiledFunctionDispatcherId = 5;
void* compiledFunctionDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);

// The member record of object's class whose member reference is reference
// (the same dispatcher and offset), or null.
const void* findMemberRecord(Object* object, const MemberReference* reference);

// Whether object's class declares a member with reference's offset and
// dispatcher. A member reference of compiled data may name a native
// dispatcher with any object and offset; the dispatchers of native members
// serve only what the object's class declares. Logs the refusal otherwise.
bool declaresMember(Object* object, const MemberReference* reference);

// The dispatcher D, called only for members the object's class declares.
template <void* (*D)(uint32_t, Object*, const MemberReference*, void*)>
void* declaredMemberDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    return declaresMember(object, reference) ? D(op, object, reference, argument) : nullptr;
}

namespace NativeMembers {
// The dispatcher id of event members (registered on first use).
uint32_t eventDispatcherId();
} // namespace NativeMembers

namespace HandleDetail {
template <class O>
void invokeMethod(void (*f)(O*, Ruda::VM::JSContext*), Object* self, Ruda::VM::JSContext* call)
{
    f(static_cast<O*>(self), call);
}
template <class O>
void invokeMethod(void (O::*f)(Ruda::VM::JSContext*), Object* self, Ruda::VM::JSContext* call)
{
    if (self)
        (static_cast<O*>(self)->*f)(call);
}
} // namespace HandleDetail

// The member kind of one native method: F is a function (Owner*, JSContext*)
// or a member function of the owner taking the JSContext*. The class
// publishes dispatcherId() in the method's member record.
template <auto F>
struct NativeMethod {
    static void call(Object* self, Ruda::VM::JSContext* context) { HandleDetail::invokeMethod(F, self, context); }
    static void* dispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
    {
        return nativeMethodDispatch(op, object, reference, argument, &call);
    }
    static uint32_t dispatcherId()
    {
        // A read binds the method to its object: a function value.
        static const uint32_t id = HandleOps::registerDispatcher(&dispatch, Ruda::idOf(Ruda::ValueType::Closure));
        return id;
    }
};
