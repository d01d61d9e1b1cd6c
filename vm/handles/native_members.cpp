#include "vm/handles/native_members.h"

#include "vm/handles/cell_operations.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <cstring>

namespace {

bool sameReference(const MemberReference* a, const MemberReference* b)
{
    return a->offset == b->offset && a->dispatcher == b->dispatcher;
}

// Ops 4 and 5, the same for both member kinds.
void* sameMember(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (!argument)
        return nullptr;
    if (op == HandleOps::SameMember) {
        auto* args = static_cast<HandleOps::MemberArgs*>(argument);
        return args->object == object && sameReference(args->reference, reference) ? object : nullptr;
    }
    auto* args = static_cast<HandleOps::ClassMemberArgs*>(argument);
    if (!sameReference(args->reference, reference))
        return nullptr;
    MetaObject* meta = object ? object->metaObject() : nullptr;
    return meta && meta->inherits(args->meta) ? object : nullptr;
}

// Op 7 of a callable member: the destination slot receives the member bound
// to the object as a function value (assigned into the value the slot points
// at, or a new pooled one when the slot holds none).
void* bindInto(Object* object, const MemberReference* reference, void* argument)
{
    auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
    if (!args || !args->slot)
        return nullptr;
    const void* record = findMemberRecord(object, reference);
    if (!record)
        return nullptr;
    auto* function = reinterpret_cast<Ruda::VM::FunctionObject*>(static_cast<uintptr_t>(*args->slot));
    if (function) {
        Ruda::VM::FunctionObject::bindMember(function, object, record);
    } else if (auto* call = static_cast<Ruda::VM::JSContext*>(args->callContext); call && call->runtime) {
        *args->slot = reinterpret_cast<uintptr_t>(Ruda::VM::FunctionObject::newBoundMember(call, object, record));
    }
    return nullptr;
}

} // namespace

const void* findMemberRecord(Object* object, const MemberReference* reference)
{
    MetaObject* meta = object ? object->metaObject() : nullptr;
    if (!meta || !reference)
        return nullptr;
    const int count = meta->propertyCount();
    for (int i = 0; i < count; ++i) {
        const MetaObject::PropertyData* data = meta->property(i);
        if (data && data->offset == reference->offset && data->handleOps == reference->dispatcher)
            return data;
    }
    return nullptr;
}

namespace {

// The first class of the chain that native code registered: a compiled
// component's class is image data and cannot vouch for a native member; its
// native base can.
const MetaObject* nativeLevel(const MetaObject* meta)
{
    while (meta && meta->isFrozen())
        meta = meta->parent();
    return meta;
}

// Verdicts already found, per thread: native classes keep their members for
// the life of the process, so a member once found stays declared.
struct DeclaredMember {
    const MetaObject* meta = nullptr;
    uint64_t offset = 0;
    uint32_t dispatcher = 0;
};
constexpr size_t DeclaredSlots = 256;
thread_local DeclaredMember t_declared[DeclaredSlots];

bool nativeClassDeclares(const MetaObject* meta, uint64_t offset, uint32_t dispatcher)
{
    meta = nativeLevel(meta);
    if (!meta)
        return false;
    const size_t slot =
        ((reinterpret_cast<uintptr_t>(meta) >> 4) ^ (offset * 0x9E3779B1u) ^ (uint64_t(dispatcher) * 131)) %
        DeclaredSlots;
    DeclaredMember& known = t_declared[slot];
    if (known.meta == meta && known.offset == offset && known.dispatcher == dispatcher)
        return true;
    const int count = meta->propertyCount();
    for (int i = 0; i < count; ++i) {
        const MetaObject::PropertyData* data = meta->property(i);
        if (data && data->offset == offset && data->handleOps == dispatcher) {
            known = DeclaredMember{meta, offset, dispatcher};
            return true;
        }
    }
    return false;
}

} // namespace

bool declaresMember(Object* object, const MemberReference* reference)
{
    // Objects of contexts no module made (native objects, the compiler's
    // images in the making) meet no compiled member reference unchecked; the
    // cells' own bounds check trusts them alike.
    Context* context = object ? object->context() : nullptr;
    if (object && (!context || !context->module))
        return true;
    if (object && reference && nativeClassDeclares(object->metaObject(), reference->offset, reference->dispatcher))
        return true;
    Ruda::VM::logRefusal("member reference to a native member its object's class does not declare");
    return false;
}

void* nativeMethodDispatch(
    uint32_t op, Object* object, const MemberReference* reference, void* argument, NativeMethodFunction method)
{
    switch (op) {
    case HandleOps::SameMember:
    case HandleOps::SameMemberOfClass:
        return sameMember(op, object, reference, argument);
    case HandleOps::ReadTracked:
        return bindInto(object, reference, argument);
    case HandleOps::Call:
    case HandleOps::CallFromScript:
        if (!argument || !method)
            return nullptr;
        // A type-level member reads no receiver of its class; any other runs
        // only on an object whose class declares it.
        // (Native callers may call without a reference; compiled data always
        // names one.)
        if (reference && !MetaObject::isTypeLevelDispatcher(reference->dispatcher) &&
            !declaresMember(object, reference))
            return nullptr;
        // A call from script code hands over values of the types the
        // method's signature names.
        if (op == HandleOps::CallFromScript && reference) {
            const auto* data = static_cast<const MetaObject::PropertyData*>(findMemberRecord(object, reference));
            const void* signature = data && (data->flags & MetaObject::PropertyData::Method)
                ? reinterpret_cast<const void*>(data->typeWord)
                : nullptr;
            // A type-level method is called on any object: its signature
            // comes from its registration.
            if (!data && MetaObject::isTypeLevelDispatcher(reference->dispatcher))
                signature = MetaObject::typeLevelSignature(reference->dispatcher);
            if (signature && !Ruda::VM::VME::nativeCallAgrees(signature, static_cast<Ruda::VM::JSContext*>(argument)))
                return nullptr;
        }
        method(object, static_cast<Ruda::VM::JSContext*>(argument));
        return nullptr;
    default:
        return nullptr;
    }
}

// Whether the dependents word of a compiled component's event lies in its
// object's block, 8-aligned and clear of the object's header.
bool compiledEventInside(Object* object, const uint64_t* word)
{
    Context* context = object->context();
    const char* at = reinterpret_cast<const char*>(word);
    const char* header = reinterpret_cast<const char*>(object);
    if (reinterpret_cast<uintptr_t>(at) % 8 == 0 && !(at < header + sizeof(Object) && at + 8 > header) &&
        (!context || !context->module || context->blockContains(at, 8)))
        return true;
    Ruda::VM::logRefusal("member reference to an event outside its object");
    return false;
}

void* nativeEventDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (!object || !reference)
        return nullptr;
    // A native event's storage is what the object's class declares; a
    // compiled event's lies in the compiled object's block.
    const bool compiled = reference->dispatcher == CompiledEventDispatcherId;
    if (!compiled && !declaresMember(object, reference))
        return nullptr;
    auto* dependents = reinterpret_cast<uint64_t*>(
        HandleBits::displaced(object, HandleBits::signedOffset(reference->offset, ~uint64_t(0))));
    if (compiled && !compiledEventInside(object, dependents))
        return nullptr;
    if (void* answer; answerCommonOp(op, object, reference, argument, dependents, dependents, answer))
        return answer;
    switch (op) {
    case HandleOps::SameMemberOfClass:
        return sameMember(op, object, reference, argument);
    case HandleOps::ReadTracked:
        return bindInto(object, reference, argument);
    case HandleOps::SetDependents:
        if (argument) {
            const uint64_t word = *static_cast<uint64_t*>(argument);
            *dependents = (word & ~HandleBits::HolderBit) | (*dependents & HandleBits::HolderBit);
        }
        return nullptr;
    case HandleOps::Call:
    case HandleOps::CallFromScript:
        // The handlers hear of the emission with the call as their arguments.
        HandleState::notify(*dependents, object->context(), object, argument, nullptr, false);
        return nullptr;
    default:
        return nullptr;
    }
}

void* compiledFunctionDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    switch (op) {
    case HandleOps::SameMember:
    case HandleOps::SameMemberOfClass:
        return sameMember(op, object, reference, argument);
    case HandleOps::ReadTracked:
        return bindInto(object, reference, argument);
    case HandleOps::Call:
    case HandleOps::CallFromScript: {
        auto* call = static_cast<Ruda::VM::JSContext*>(argument);
        Context* context = object ? object->context() : nullptr;
        if (!call || !reference || !context || !context->imageBase)
            return nullptr;
        // The code cell and the code it names must lie inside the module.
        const KivoModule* module = context->module;
        const uint64_t size = module ? module->imageSize() : 0;
        const uint64_t cell = reference->offset & ~uint64_t(3);
        if (!module || cell > size || size - cell < 8)
            return nullptr;
        uint64_t entry = 0;
        std::memcpy(&entry, context->imageBase + cell, 8);
        const uint64_t code = entry & ~uint64_t(3);
        if (entry < 4 || code >= size)
            return nullptr;
        // A call from script code: the callee's declaration must take what the
        // calling instruction hands over and give what it expects.
        if (op == HandleOps::CallFromScript && !Ruda::VM::VME::memberCallAgrees(context, context->imageBase + code))
            return nullptr;
        call->self = object;
        call->context = context;
        call->capturedScope = nullptr;
        Ruda::VM::VME::run(call, reinterpret_cast<const uint8_t*>(context->imageBase + code));
        return nullptr;
    }
    default:
        return nullptr;
    }
}

namespace NativeMembers {
uint32_t eventDispatcherId()
{
    static const uint32_t id = HandleOps::registerDispatcher(&nativeEventDispatch);
    return id;
}
} // namespace NativeMembers
