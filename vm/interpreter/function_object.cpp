#include "vm/handles/handle_ops.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/scope_block.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/object.h"

#include <new>

namespace Ruda::VM {

FunctionObject::FunctionObject(ScopeBlock* s, Object* o, uint64_t t) : scope(s), object(o), target(t)
{
    ScopeBlock::retain(scope);
}

FunctionObject::FunctionObject(const FunctionObject& other)
    : scope(other.scope), object(other.object), target(other.target)
{
    ScopeBlock::retain(scope);
}

FunctionObject& FunctionObject::operator=(const FunctionObject& other)
{
    // Retain first: other may hold the last reference through this value.
    ScopeBlock* old = scope;
    ScopeBlock::retain(other.scope);
    scope = other.scope;
    object = other.object;
    target = other.target;
    ScopeBlock::release(old);
    return *this;
}

FunctionObject::~FunctionObject()
{
    ScopeBlock::release(scope);
}

void FunctionObject::call(const FunctionObject* function, uint64_t* result, uint64_t* arguments, uint32_t argumentCount,
    const std::vector<NamedArgument>* namedArguments)
{
    if (!function || function->isNull())
        return;
    JSContext call =
        JSContext::forCall(function, Runtime::instance(), result, arguments, argumentCount, namedArguments);
    if (function->isBoundMember()) {
        // The member's record starts with its member reference: the
        // dispatcher of its kind calls the native method or emits the event.
        HandleOps::dispatch(HandleOps::CallFromScript, function->object,
            static_cast<const MemberReference*>(function->member()), &call);
        return;
    }
    const FunctionInfo* info = function->function();
    const char* code = call.context ? decodeImageRef(call.context->imageBase, info->code) : nullptr;
    // A record without code starts the interpreter without code: nothing runs.
    VME::run(&call, reinterpret_cast<const uint8_t*>(code));
}

void FunctionObject::bindMember(FunctionObject* value, Object* object, const void* propertyData)
{
    if (value)
        *value = FunctionObject(nullptr, object, reinterpret_cast<uintptr_t>(propertyData) | 2);
}

FunctionObject* FunctionObject::newScriptFunction(JSContext* context, const FunctionInfo* function)
{
    MemoryPool& pool = context->runtime->pool;
    const uint64_t target = reinterpret_cast<uintptr_t>(function);
    // Without a scope the value owns nothing: a plain allocation, never destroyed.
    if (!context->frameScope)
        return new (pool.allocate(sizeof(FunctionObject))) FunctionObject(nullptr, context->self, target);
    return pool.make<FunctionObject>(context->frameScope, context->self, target);
}

FunctionObject* FunctionObject::newBoundMember(JSContext* context, Object* object, const void* propertyData)
{
    return new (context->runtime->pool.allocate(sizeof(FunctionObject)))
        FunctionObject(nullptr, object, reinterpret_cast<uintptr_t>(propertyData) | 2);
}

} // namespace Ruda::VM
