#include "vm/handles/handle_ops.h"

#include "vm/handles/native_members.h"
#include "vm/interpreter/reference_watcher.h"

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

uint32_t HandleOps::registerDispatcher(Dispatcher dispatcher)
{
    table().push_back(dispatcher);
    s_dispatchers = table().data();
    s_dispatcherCount = static_cast<uint32_t>(table().size());
    return s_dispatcherCount - 1;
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
