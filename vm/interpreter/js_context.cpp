/*
 * Builds the records that describe a call to its callee. Each factory starts from a bare record
 * holding only the runtime and fills in what its kind of call knows, so a field it skips stays
 * zero. Arguments, named arguments and result are kept as plain pointers, so the caller's storage
 * must outlive the record.
 */
#include "vm/interpreter/js_context.h"

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/task.h"
#include "vm/object/object.h"

namespace Ruda::VM {

JSContext JSContext::forCall(const FunctionObject* function, Runtime* runtime, uint64_t* result, uint64_t* arguments,
    uint32_t argumentCount, const std::vector<NamedArgument>* namedArguments)
{
    JSContext call(runtime);
    // Copied without taking a count, so something else must keep the scope alive during the call.
    call.capturedScope = function->scope;
    call.self = function->object;
    // A function value without an object yields null self and null context.
    call.context = function->object ? function->object->context() : nullptr;
    call.arguments = arguments;
    call.argumentCount = argumentCount;
    call.namedArguments = namedArguments;
    call.result = result;
    return call;
}

JSContext JSContext::forNative(Runtime* runtime, JSContext* caller, uint64_t* result, uint64_t* arguments,
    uint32_t argumentCount, const std::vector<NamedArgument>* namedArguments)
{
    JSContext call(runtime);
    // Without a caller, source stays 0, and context and registers are null.
    if (caller) {
        call.source = caller->source;
        call.context = caller->context;
    }
    call.arguments = arguments;
    call.argumentCount = argumentCount;
    call.namedArguments = namedArguments;
    call.result = result;
    // Stored as void*, so a reader must cast it back to JSContext*.
    call.registers = caller;
    return call;
}

JSContext JSContext::forResume(Runtime* runtime, Object* continuationSelf, Context* context, uint64_t* result,
    uint64_t* arguments, uint32_t argumentCount, const std::vector<NamedArgument>* namedArguments)
{
    JSContext call(runtime);
    call.self = continuationSelf;
    // Unlike forCall, never derived from self, so continuationSelf is not dereferenced here.
    call.context = context;
    call.arguments = arguments;
    call.argumentCount = argumentCount;
    call.namedArguments = namedArguments;
    call.result = result;
    return call;
}

void JSContext::newPooledValue(uint64_t* cell, const Ruda::TaskVoid& task, JSContext* context)
{
    // The pool's holder destroys the handle (dropping its reference) when
    // the pool is rewound past it.
    *cell = reinterpret_cast<uintptr_t>(context->runtime->pool.make<Ruda::TaskVoid>(task));
}

} // namespace Ruda::VM
