#include "vm/interpreter/reference_watcher.h"

#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/native_call.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <cstring>
#include <unordered_map>

namespace Ruda::VM {

namespace {

// The watcher of each holder that has one. A holder's watcher word comes
// with the compiled image and is followed only when it is the one recorded
// here.
std::unordered_map<const WatchedReferenceHolder*, ReferenceWatcher*>& watchers()
{
    static auto* map = new std::unordered_map<const WatchedReferenceHolder*, ReferenceWatcher*>;
    return *map;
}

// The holder's watcher, null before the first write; a word that names
// anything else is refused (one line) and replaced by the recorded one.
ReferenceWatcher* watcherOf(WatchedReferenceHolder* holder)
{
    if (!holder || !holder->watcher)
        return nullptr;
    auto it = watchers().find(holder);
    ReferenceWatcher* recorded = it == watchers().end() ? nullptr : it->second;
    if (reinterpret_cast<uintptr_t>(recorded) != holder->watcher) {
        logRefusal("watched reference names no watcher");
        holder->watcher = reinterpret_cast<uintptr_t>(recorded);
    }
    return recorded;
}

WatchedReferenceHolder* holderOf(Object* owner, const MemberReference* reference)
{
    if (!owner || !reference)
        return nullptr;
    auto* at = HandleBits::displaced(owner, HandleBits::signedOffset(reference->offset));
    Context* context = owner->context();
    if (context && !context->blockContains(at, sizeof(WatchedReferenceHolder)))
        return nullptr;
    return reinterpret_cast<WatchedReferenceHolder*>(at);
}

// Ops 8 and 11: the value is the register word of a property reference.
void write(Object* owner, const MemberReference* reference, const void* value)
{
    WatchedReferenceHolder* holder = holderOf(owner, reference);
    if (!holder || !value)
        return;
    uint64_t word;
    std::memcpy(&word, value, sizeof word);
    const auto* target = reinterpret_cast<const PropertyReferenceValue*>(static_cast<uintptr_t>(word));
    ReferenceWatcher* watcher = watcherOf(holder);
    if (!watcher) {
        if (!target || !target->object)
            return; // nothing to disconnect
        watcher = Context::NewValueImpl<ReferenceWatcher, false, true>::New(owner->context(), owner, holder);
        if (!watcher)
            return;
        holder->watcher = reinterpret_cast<uintptr_t>(watcher);
    }
    if (!target || !target->object) {
        watcher->disconnect();
        return;
    }
    watcher->watch(target->object, MemberReference{target->offset, target->dispatcher, 0});
}

} // namespace

void* watchedReferenceDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    switch (op) {
    case HandleOps::CellAddress:
        return holderOf(object, reference);
    case HandleOps::BindingInstance: {
        WatchedReferenceHolder* holder = holderOf(object, reference);
        return holder ? &holder->binding : nullptr;
    }
    case HandleOps::Write:
        if (argument)
            write(object, reference, static_cast<const HandleOps::WriteArgs*>(argument)->value);
        return nullptr;
    case HandleOps::WriteFull:
        if (argument)
            write(object, reference, static_cast<const HandleOps::WriteFullArgs*>(argument)->value);
        return nullptr;
    default:
        return nullptr;
    }
}

ReferenceWatcher::ReferenceWatcher(Object* owner, WatchedReferenceHolder* holder)
    : Context::Cleanup(nullptr), m_owner(owner), m_holder(holder)
{
    watchers()[holder] = this;
}

ReferenceWatcher::~ReferenceWatcher()
{
    auto it = watchers().find(m_holder);
    if (it != watchers().end() && it->second == this)
        watchers().erase(it);
}

void ReferenceWatcher::run(Context*, void* arguments)
{
    Context* context = m_owner ? m_owner->context() : nullptr;
    if (!context || context->isDying() || m_holder->listener < HandleBits::FirstTarget)
        return;
    // The first value of the watched cell is no change for the listener's
    // handlers, as for a listener linked to the cell itself.
    HandleState::notify(m_holder->listener & ~HandleBits::RunTimeNode, context, m_owner, arguments, nullptr,
        HandleNotification::runsInitial());
}

void ReferenceWatcher::run()
{
    disconnect();
}

void ReferenceWatcher::watch(Object* object, const MemberReference& member)
{
    // A node that its target's context unlinked is connected again.
    const bool linked = node.back != nullptr;
    if (linked && object == m_target && member.offset == m_member.offset && member.dispatcher == m_member.dispatcher)
        return;
    disconnect();
    Context* context = object ? object->context() : nullptr;
    if (!context || context->isDying())
        return;
    m_target = object;
    m_member = member;
    uint64_t word = nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, object, &m_member, &word);
    Context::Cleanup::setContext(context);
}

void ReferenceWatcher::disconnect()
{
    if (!m_target)
        return;
    node.unlink();
    Context::Cleanup::setContext(nullptr);
    m_target = nullptr;
    m_member = MemberReference{};
}

ReferenceWatcher* ReferenceWatcher::of(Object* owner, const MemberReference* reference)
{
    WatchedReferenceHolder* holder = holderOf(owner, reference);
    return watcherOf(holder);
}

} // namespace Ruda::VM
