#include "vm/handles/handle_ops.h"

#include "vm/handles/handle_bits.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/interpreter/reference_watcher.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include "core/log/kdebug.h"

#include <cstring>

namespace {

// Created on first use: the value-type table registers during static
// initialisation. The first ten ids are the built-in dispatchers.
std::vector<HandleOps::Dispatcher>& table()
{
    static std::vector<HandleOps::Dispatcher>* dispatchers = [] {
        auto* list = new std::vector<HandleOps::Dispatcher>(10, &HandleOps::nullDispatcher);
        // Members of compiled components: events and delegates, functions.
        (*list)[CompiledEventDispatcherId] = &nativeEventDispatch;
        (*list)[CompiledFunctionDispatcherId] = &compiledFunctionDispatch;
        // Holders of watched references (a listener that follows a computed
        // reference).
        (*list)[Ruda::VM::WatchedReferenceDispatcherId] = &Ruda::VM::watchedReferenceDispatch;
        // Aliases: every operation goes on at the aliased member.
        (*list)[HandleOps::AliasDispatcherId] = &HandleOps::aliasDispatcher;
        (*list)[Vador::ConditionDispatcherId] = &Vador::writeCondition;
        return list;
    }();
    return *dispatchers;
}

std::vector<uint8_t>& boxed()
{
    static std::vector<uint8_t>* ids = new std::vector<uint8_t>;
    return *ids;
}

std::vector<uint8_t>& floats()
{
    static std::vector<uint8_t>* ids = new std::vector<uint8_t>;
    return *ids;
}

// By dispatcher id: the register form marked (0 none) and the cell type.
struct MarkedRead {
    uint8_t form = 0;
    const std::type_info* cellType = nullptr;
};
std::vector<MarkedRead>& marked()
{
    static std::vector<MarkedRead>* ids = new std::vector<MarkedRead>;
    return *ids;
}
MarkedRead& markedAt(uint32_t id)
{
    if (marked().size() <= id)
        marked().resize(id + 1);
    return marked()[id];
}

} // namespace

void HandleOps::markFloatValues(uint32_t id)
{
    if (floats().size() <= id)
        floats().resize(id + 1, 0);
    floats()[id] = 1;
}

bool HandleOps::holdsFloatValues(uint32_t id)
{
    return id < floats().size() && floats()[id];
}

void HandleOps::markForm(uint32_t id, uint8_t form)
{
    markedAt(id).form = form;
}

void HandleOps::markCellType(uint32_t id, const std::type_info& type)
{
    markedAt(id).cellType = &type;
}

uint8_t HandleOps::markedForm(uint32_t id)
{
    return id < marked().size() ? marked()[id].form : 0;
}

const std::type_info* HandleOps::markedCellType(uint32_t id)
{
    return id < marked().size() ? marked()[id].cellType : nullptr;
}

void HandleOps::markBoxedValues(uint32_t id)
{
    if (boxed().size() <= id)
        boxed().resize(id + 1, 0);
    boxed()[id] = 1;
    s_boxed = boxed().data();
    s_boxedCount = static_cast<uint32_t>(boxed().size());
}

void* HandleOps::nullDispatcher(uint32_t, Object*, const MemberReference*, void*)
{
    return nullptr;
}

namespace {

// The aliased instance and member reference held in an alias's storage.
bool aliasStorage(Object* object, const MemberReference* reference, Object*& target, const MemberReference*& member)
{
    if (!object || !reference)
        return false;
    char* storage = HandleBits::displaced(object, HandleBits::signedOffset(reference->offset, ~uint64_t(0)));
    // Compiled data places the alias's storage (its word and the aliased
    // member reference) and names its target: both are checked against the
    // object's context chain first. (Contexts no module made are trusted, as
    // the cells' bounds check trusts them.)
    Context* context = object->context();
    const bool compiled = context && context->module;
    if (compiled &&
        (reinterpret_cast<uintptr_t>(storage) % 8 != 0 ||
            !context->blockContains(storage, 8 + sizeof(MemberReference)))) {
        Ruda::VM::logRefusal("alias storage outside its object's context");
        return false;
    }
    uint64_t word = 0;
    std::memcpy(&word, storage, sizeof word);
    if (!(word & 1))
        return false;
    target = HandleBits::displaced<Object>(object, HandleBits::signedOffset(word));
    if (compiled && !context->holdsObject(target)) {
        Ruda::VM::logRefusal("alias target that is no object of its context");
        return false;
    }
    member = reinterpret_cast<const MemberReference*>(storage + 8);
    return true;
}

bool wholeObject(const MemberReference* member)
{
    return !member->offset && !member->dispatcher;
}

} // namespace

bool HandleOps::followAlias(Object*& object, const MemberReference*& reference)
{
    for (int steps = 0; steps < MaxAliasSteps; ++steps) {
        if (!reference || reference->dispatcher != AliasDispatcherId)
            return object && reference;
        Object* target = nullptr;
        const MemberReference* member = nullptr;
        if (!aliasStorage(object, reference, target, member))
            return false;
        if (wholeObject(member))
            return true;
        object = target;
        reference = member;
    }
    KDebug::errorFormat("alias chain longer than %d steps", MaxAliasSteps);
    return false;
}

namespace {

// The size of the native instance of the object's registered type (0 when
// the type is not registered). One answer is kept per thread: most cells met
// in a row belong to objects of one type.
size_t nativeInstanceSize(const Object* object)
{
    thread_local const void* lastVtable = nullptr;
    thread_local size_t lastSize = 0;
    const void* vtable;
    std::memcpy(&vtable, static_cast<const void*>(object), sizeof vtable);
    if (vtable == lastVtable)
        return lastSize;
    const size_t size = ComponentTypeRegistry::instance()->instanceSizeOf(vtable);
    if (size != 0) {
        lastVtable = vtable;
        lastSize = size;
    }
    return size;
}

} // namespace

namespace {
thread_local HandleOps::NativeRecordScope* t_recordScope = nullptr;
} // namespace

HandleOps::NativeRecordScope::NativeRecordScope(const Object* object, const void* begin, size_t bytes)
    : m_object(object), m_begin(static_cast<const char*>(begin)), m_end(static_cast<const char*>(begin) + bytes),
      m_previous(t_recordScope)
{
    t_recordScope = this;
}

HandleOps::NativeRecordScope::~NativeRecordScope()
{
    t_recordScope = m_previous;
}

bool HandleOps::NativeRecordScope::holds(const Object* object, const char* begin, const char* end)
{
    for (const NativeRecordScope* scope = t_recordScope; scope; scope = scope->m_previous) {
        if (scope->m_object == object && begin >= scope->m_begin && end <= scope->m_end && begin <= end)
            return true;
    }
    return false;
}

bool HandleOps::cellPlaced(
    Object* object, const char* begin, const char* end, bool compact, const MemberReference* reference)
{
    Context* context = object ? object->context() : nullptr;
    if (!context || !context->module)
        return true;
    if (NativeRecordScope::holds(object, begin, end))
        return true;
    const char* header = reinterpret_cast<const char*>(object);
    const char* refusal = nullptr;
    if (!compact && begin < header + sizeof(Object) && end > header)
        refusal = "member reference to a cell over its object's header";
    else if (context->blockContains(begin, static_cast<size_t>(end - begin)) ||
        ((object->flags & Object::NativeCreated) &&
            context->valueContains(object, begin, static_cast<size_t>(end - begin)))) {
        if (context->coversBindingInstance(begin, end)) {
            Ruda::VM::logRefusal("member reference to a cell over a binding instance");
            return false;
        }
        if (compact || !reference || begin >= header + nativeInstanceSize(object) || end <= header)
            return true;
        // declaresMember logs its own refusal.
        return declaresMember(object, reference);
    } else
        refusal = "member reference outside its object's context";
    Ruda::VM::logRefusal(refusal);
    return false;
}

Object* HandleOps::aliasedObject(Object* object, const MemberReference* reference)
{
    Object* target = nullptr;
    const MemberReference* member = nullptr;
    if (!reference || reference->dispatcher != AliasDispatcherId || !aliasStorage(object, reference, target, member))
        return nullptr;
    return wholeObject(member) ? target : nullptr;
}

void* HandleOps::aliasDispatcher(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (op == CopyReference) {
        // The alias itself: the caller pairs the copy with the object it has.
        if (argument && reference)
            std::memcpy(argument, reference, sizeof *reference);
        return nullptr;
    }
    Object* target = object;
    const MemberReference* member = reference;
    if (!followAlias(target, member))
        return nullptr;
    if (member->dispatcher != AliasDispatcherId)
        return dispatch(op, target, member, argument);
    // An alias of a whole object reads as that object; it has no cell of its
    // own to write, watch or bind.
    Object* aliased = aliasedObject(object, reference);
    switch (op) {
    case Owner:
        return object;
    case Read:
        if (argument)
            *static_cast<Object**>(argument) = aliased;
        return nullptr;
    case ReadTracked: {
        auto* args = static_cast<ReadTrackedArgs*>(argument);
        if (args && args->slot) {
            *args->slot = 0;
            std::memcpy(args->slot, &aliased, sizeof aliased);
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

uint32_t HandleOps::registerDispatcher(Dispatcher dispatcher)
{
    table().push_back(dispatcher);
    s_dispatchers = table().data();
    s_dispatcherCount = static_cast<uint32_t>(table().size());
    return s_dispatcherCount - 1;
}

uint32_t HandleOps::registerDispatcher(Dispatcher dispatcher, uint8_t form)
{
    const uint32_t id = registerDispatcher(dispatcher);
    markForm(id, form);
    return id;
}

void HandleOps::replaceDispatcher(uint32_t id, Dispatcher dispatcher)
{
    if (id >= 10 && id < table().size() && dispatcher)
        table()[id] = dispatcher;
}

uint32_t HandleOps::dispatcherCount()
{
    return static_cast<uint32_t>(table().size());
}

HandleOps::Dispatcher HandleOps::dispatcher(uint32_t id)
{
    return id < table().size() ? table()[id] : nullptr;
}
