#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Context;
class Object;
namespace Ruda {
class TaskVoid;
}

namespace Ruda::VM {

struct Runtime;
struct FunctionObject;
class ScopeBlock;

// One named argument of a call: the name's id and its 8-byte value slot.
struct NamedArgument {
    uint32_t nameId = 0;
    uint64_t slot = 0;
};
static_assert(sizeof(NamedArgument) == 16);

// The record of one call, normally on the caller's stack: the runtime, the
// receiver and its context, the arguments, the named arguments, the result
// slot, the registers and the frame's scope. Every native member receives one.
struct JSContext {
    Runtime* runtime = nullptr;
    uint64_t source = 0; // image reference of the running code's source path; 0 from native code
    ScopeBlock* capturedScope = nullptr; // the callee's scope (from the function value)
    Context* context = nullptr; // the context of self
    Object* self = nullptr; // the receiver, or the defining object of a script function
    uint64_t* arguments = nullptr; // 8-byte slots; reference types as pointers to the value
    uint32_t argumentCount = 0;
    const std::vector<NamedArgument>* namedArguments = nullptr;
    uint64_t* result = nullptr; // the slot that receives the result, or null
    void* registers = nullptr; // a script function's registers; for a native call, the calling context
    ScopeBlock* frameScope = nullptr; // the frame's own scope, counted, when it has one

    // A bare context: the runtime set, everything else zero.
    explicit JSContext(Runtime* r) : runtime(r) { }

    // The context for calling a function value: its scope, its object as
    // self and that object's context; source, registers and frame scope zero.
    static JSContext forCall(const FunctionObject* function, Runtime* runtime, uint64_t* result, uint64_t* arguments,
        uint32_t argumentCount, const std::vector<NamedArgument>* namedArguments);
    // The context for a native member called from script: source and
    // context copied from the caller, registers = the caller, self and the
    // scopes zero (the interpreter then stores the receiver in self).
    static JSContext forNative(Runtime* runtime, JSContext* caller, uint64_t* result, uint64_t* arguments,
        uint32_t argumentCount, const std::vector<NamedArgument>* namedArguments);
    // The context for resuming a suspended frame: self = the continuation's
    // self object, the scopes zero (the caller then sets frameScope).
    static JSContext forResume(Runtime* runtime, Object* continuationSelf, Context* context, uint64_t* result,
        uint64_t* arguments, uint32_t argumentCount, const std::vector<NamedArgument>* namedArguments);
    // Stores into cell the address of a new pool-held task handle (one more
    // reference to task) in the pool of context's runtime; rewinding the pool
    // drops the reference.
    static void newPooledValue(uint64_t* cell, const Ruda::TaskVoid& task, JSContext* context);

    // The value slot of the first named argument with the name id, or null.
    uint64_t* namedArgument(uint32_t nameId) const
    {
        if (!namedArguments)
            return nullptr;
        for (const NamedArgument& argument : *namedArguments) {
            if (argument.nameId == nameId)
                return const_cast<uint64_t*>(&argument.slot);
        }
        return nullptr;
    }
};
static_assert(offsetof(JSContext, runtime) == 0);
static_assert(offsetof(JSContext, source) == 8);
static_assert(offsetof(JSContext, capturedScope) == 16);
static_assert(offsetof(JSContext, context) == 24);
static_assert(offsetof(JSContext, self) == 32);
static_assert(offsetof(JSContext, arguments) == 40);
static_assert(offsetof(JSContext, argumentCount) == 48);
static_assert(offsetof(JSContext, namedArguments) == 56);
static_assert(offsetof(JSContext, result) == 64);
static_assert(offsetof(JSContext, registers) == 72);
static_assert(offsetof(JSContext, frameScope) == 80);
static_assert(sizeof(JSContext) == 88);

} // namespace Ruda::VM
