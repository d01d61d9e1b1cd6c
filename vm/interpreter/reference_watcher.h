#pragma once

// Watched references: a listener (a connection record of the module image)
// follows the property or event that a computed reference names. The
// reference is the result of a binding; each new result moves the listener
// from the member it named before to the one it names now.

#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"

#include <cstddef>
#include <cstdint>

namespace Ruda::VM {

// The built-in dispatcher id of watched-reference holders.
constexpr uint32_t WatchedReferenceDispatcherId = 7;

// What the compiler lays out in the instance image (48 bytes): the binding
// that computes the reference, the listener and, once the first reference
// was written, the watcher that forwards to the listener.
struct WatchedReferenceHolder {
    BindingInstance binding; // link: the binding record, scheduled
    uint64_t listener = 0; // image offset of the listener's dependents list
    uint64_t watcher = 0; // the ReferenceWatcher; 0 before the first write
};
static_assert(sizeof(WatchedReferenceHolder) == 48);
static_assert(offsetof(WatchedReferenceHolder, listener) == 32);
static_assert(offsetof(WatchedReferenceHolder, watcher) == 40);

// The forwarding half: a native program in the dependents of the member the
// reference names, and a cleanup of that member's context (the connection
// ends with it). A value of the holder's context, which disconnects it when
// it frees its values.
class ReferenceWatcher final : public CustomProgram, public Context::Cleanup {
public:
    ReferenceWatcher(Object* owner, WatchedReferenceHolder* holder);
    ~ReferenceWatcher() override;

    // Forwards a notification of the watched member to the listener, with
    // the holder's owner as the notified object.
    void run(Context* context, void* arguments) override;
    // The watched member's context is cleaned up: disconnects.
    void run() override;
    // The holder's context frees its values.
    void contextCleanup() { disconnect(); }

    // Moves to the member of object (null: watches nothing). Watching the
    // member it watches already keeps the one connection.
    void watch(Object* object, const MemberReference& member);
    void disconnect();
    Object* watched() const { return m_target; }
    const MemberReference& member() const { return m_member; }

    // The holder's watcher, or null before the first write.
    static ReferenceWatcher* of(Object* owner, const MemberReference* reference);

private:
    Object* m_owner;
    WatchedReferenceHolder* m_holder;
    Object* m_target = nullptr;
    MemberReference m_member;
};

// The dispatcher behind WatchedReferenceDispatcherId: ops 8 and 11 take a
// property reference value (the register word that holds its address; 0:
// none) and move the listener; op 0 answers the holder and op 13 its
// binding. No other op does anything.
void* watchedReferenceDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);

} // namespace Ruda::VM
