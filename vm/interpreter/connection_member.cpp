/*
 * Implements members that forward another object's event or property change to handlers on their
 * owner. Writing the member goes through the dispatcher, which creates the connection on the first
 * real target and then moves it from target to target. While connected, it is linked into the
 * target's dependents and registered as a cleanup of the target's context, so either side can end
 * it. Handle words are checked against a process-wide set of live connections before they are
 * followed.
 */
#include "vm/interpreter/connection_member.h"

#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/object/context.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace Ruda::VM {

namespace {

// The full offset is used here, with no tag bits removed. The whole storage block must fit in the
// owner's context; an owner without a context skips that check.
ConnectionMemberStorage* storageOf(Object* owner, const MemberReference* reference)
{
    if (!owner || !reference)
        return nullptr;
    auto* at = HandleBits::displaced(owner, HandleBits::signedOffset(reference->offset, ~uint64_t(0)));
    Context* context = owner->context();
    if (context && !context->blockContains(at, sizeof(ConnectionMemberStorage)))
        return nullptr;
    return reinterpret_cast<ConnectionMemberStorage*>(at);
}

// The connections this process made: a handle word names one of them or is
// refused (an image could hold any word there).
std::mutex& liveMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<const void*>& liveConnections()
{
    static std::unordered_set<const void*> live;
    return live;
}

// The set lookup comes first, so a word that names no live connection is never dereferenced.
// Comparing the storage then refuses a genuine handle that was copied into another member.
bool madeHere(const void* connection, const ConnectionMemberStorage* member)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    return liveConnections().count(connection) &&
        static_cast<const ConnectionHandle::Private*>(connection)->storage() == member;
}

// A word of 41 has bit 0 set, and clearing it leaves an offset of 40 from the owner. A word of 40
// is taken as an address, and 0 to 3 mean no target.
Object* targetOf(Object* owner, uint64_t word)
{
    if (word < 4)
        return nullptr;
    if (word & 1) {
        // An offset from the owner: an object of the owner's context chain.
        Object* target = HandleBits::displaced<Object>(owner, HandleBits::signedOffset(word, ~uint64_t(1)));
        Context* context = owner->context();
        if (context && !context->holdsObject(target)) {
            logRefusal("connection target offset that leads to no object");
            return nullptr;
        }
        return target;
    }
    return reinterpret_cast<Object*>(static_cast<uintptr_t>(word));
}

void* dispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (op != HandleOps::WriteFull || !argument)
        return nullptr;
    ConnectionMemberStorage* member = storageOf(object, reference);
    const auto* args = static_cast<const HandleOps::WriteFullArgs*>(argument);
    if (!member || !args->value)
        return nullptr;
    uint64_t word;
    std::memcpy(&word, args->value, sizeof word);
    auto* connection = reinterpret_cast<ConnectionHandle::Private*>(static_cast<uintptr_t>(member->handle));
    if (connection && !madeHere(connection, member)) {
        logRefusal("connection member whose handle word this process did not make");
        return nullptr;
    }
    if (!connection) {
        if (word < 4)
            return nullptr; // nothing to disconnect
        // The constructor locks the same non-recursive mutex as madeHere, so that lock must not be
        // held here.
        connection =
            Context::NewValueImpl<ConnectionHandle::Private, false, true>::New(object->context(), object, member);
        if (!connection)
            return nullptr;
        member->handle = reinterpret_cast<uintptr_t>(connection);
    }
    // A word that resolves to no target still gets here, and the null disconnects the previous
    // one.
    connection->retarget(targetOf(object, word));
    return nullptr;
}

} // namespace

ConnectionHandle::Private::Private(Object* owner, ConnectionMemberStorage* member)
    : Context::Cleanup(nullptr), m_owner(owner), m_member(member)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    liveConnections().insert(this);
}

ConnectionHandle::Private::~Private()
{
    std::lock_guard<std::mutex> lock(liveMutex());
    liveConnections().erase(this);
}

// Uses the owner's context, not the one passed in, because the handlers list belongs to the owner.
// Without a list the notification ends here.
void ConnectionHandle::Private::run(Context*, void* arguments)
{
    Context* context = m_owner ? m_owner->context() : nullptr;
    if (!context || context->isDying() || m_member->handlers < HandleBits::FirstTarget)
        return;
    HandleState::notify(m_member->handlers, context, m_owner, arguments, nullptr, false);
}

void ConnectionHandle::Private::run()
{
    disconnect();
}

void ConnectionHandle::Private::retarget(Object* target)
{
    // The connection has a single node, so it must leave the old dependents list before it joins
    // another. If the new target's context is dying, the connection simply stays disconnected.
    disconnect();
    if (!target)
        return;
    Context* context = target->context();
    if (!context || context->isDying())
        return;
    m_target = target;
    uint64_t word = nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, target, &m_member->target, &word);
    Context::Cleanup::setContext(context);
}

void ConnectionHandle::Private::disconnect()
{
    // The target pointer doubles as the connected flag, which makes a repeated call harmless when
    // both contexts are cleaned up.
    if (!m_target)
        return;
    node.unlink();
    Context::Cleanup::setContext(nullptr);
    m_target = nullptr;
}

uint32_t ConnectionHandle::dispatcherId()
{
    static const uint32_t id = HandleOps::registerDispatcher(&dispatch);
    return id;
}

// Applies the same check as a write, so a foreign handle word yields null.
ConnectionHandle::Private* ConnectionHandle::of(Object* owner, const MemberReference* reference)
{
    ConnectionMemberStorage* member = storageOf(owner, reference);
    auto* connection = member ? reinterpret_cast<Private*>(static_cast<uintptr_t>(member->handle)) : nullptr;
    return connection && madeHere(connection, member) ? connection : nullptr;
}

} // namespace Ruda::VM
