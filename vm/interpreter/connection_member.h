#pragma once

// Connection members: a component forwards an event or property change of
// another object, chosen at run time by assigning the member, to handlers
// declared on the component itself.

#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"

#include <cstddef>
#include <cstdint>

namespace Ruda::VM {

// The storage of a connection member inside its owner (what the member
// reference's offset designates).
struct ConnectionMemberStorage {
    uint64_t handle = 0; // the ConnectionHandle::Private, made on the first write; 0 before
    MemberReference target; // the event or property of the target that is forwarded
    uint64_t handlers = 0; // tagged image offset of the owner-side handlers list
};
static_assert(sizeof(ConnectionMemberStorage) == 32);
static_assert(offsetof(ConnectionMemberStorage, target) == 8);
static_assert(offsetof(ConnectionMemberStorage, handlers) == 24);

class ConnectionHandle {
public:
    // The connection of one member: a native program in the target member's
    // dependents, and a cleanup of the target's context (the connection ends
    // with it). A value of the owner's context, which disconnects it when it
    // frees its values.
    class Private final : public CustomProgram, public Context::Cleanup {
    public:
        Private(Object* owner, ConnectionMemberStorage* member);
        ~Private() override;

        // Forwards a notification of the target to the owner-side handlers.
        void run(Context* context, void* arguments) override;
        // The target's context is cleaned up: disconnects.
        void run() override;
        // The owner's context frees its values.
        void contextCleanup() { disconnect(); }

        // Disconnects from the current target and connects to target (null: none).
        void retarget(Object* target);
        void disconnect();
        Object* target() const { return m_target; }
        const ConnectionMemberStorage* storage() const { return m_member; }

    private:
        Object* m_owner;
        ConnectionMemberStorage* m_member;
        Object* m_target = nullptr;
    };

    // The dispatcher of connection members (registered on first use): op 11
    // with the target word (bit 0 set: an offset from the owner; else an
    // address; below 4: none) retargets; no other op does anything.
    static uint32_t dispatcherId();
    // The member's connection, or null before its first write.
    static Private* of(Object* owner, const MemberReference* reference);
};

} // namespace Ruda::VM
