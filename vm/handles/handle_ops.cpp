#include "vm/handles/handle_ops.h"

namespace {

// Created on first use: the value-type table registers during static
// initialisation. The first ten ids are the built-in dispatchers.
std::vector<HandleOps::Dispatcher>& table()
{
    static std::vector<HandleOps::Dispatcher>* dispatchers =
        new std::vector<HandleOps::Dispatcher>(10, &HandleOps::nullDispatcher);
    return *dispatchers;
}

std::vector<bool>& boxed()
{
    static std::vector<bool>* ids = new std::vector<bool>;
    return *ids;
}

} // namespace

void HandleOps::markBoxedValues(uint32_t id)
{
    if (boxed().size() <= id)
        boxed().resize(id + 1, false);
    boxed()[id] = true;
}

bool HandleOps::holdsBoxedValues(uint32_t id)
{
    return id < boxed().size() && boxed()[id];
}

void* HandleOps::nullDispatcher(uint32_t, Object*, const MemberReference*, void*)
{
    return nullptr;
}

uint32_t HandleOps::registerDispatcher(Dispatcher dispatcher)
{
    table().push_back(dispatcher);
    return static_cast<uint32_t>(table().size() - 1);
}

uint32_t HandleOps::dispatcherCount()
{
    return static_cast<uint32_t>(table().size());
}

HandleOps::Dispatcher HandleOps::dispatcher(uint32_t id)
{
    return id < table().size() ? table()[id] : nullptr;
}

void* HandleOps::dispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (!reference || reference->dispatcher >= table().size())
        return nullptr;
    return table()[reference->dispatcher](op, object, reference, argument);
}
