#pragma once

// Changed handlers: the script functions the compiler connects to property
// changes. A kind-0 handler runs inside the notification, after the bindings
// of the change; a kind-1 handler is deferred to the next polish flush, once
// however many changes reached it. State machines whose inputs changed wait
// in the same queue.

#include "vm/handles/handle_state.h"

#include <cstdint>
#include <vector>

class Context;
class Object;

namespace Vador {
class Machine;
}

// A changed-handler node as the compiler lays it out in the module image
// (connection kinds 0 and 1).
struct ChangedHandlerNode {
    uint64_t next = 0;
    uint32_t kind = 0; // kind << 16, bit 0 clear
    uint32_t reserved = 0;
    uint64_t thisOffset = 0; // from the notified object to the object the handler runs as
    uint64_t handler = 0; // image offset of the handler's record (its first word: the function's image offset)
};
static_assert(sizeof(ChangedHandlerNode) == 32);

namespace Ruda {

class ChangedHandlerScheduler {
public:
    struct Pending {
        Context* context;
        Object* object;
        DependencyNode* node;
    };

    // Sets up on first use: flushes before each collection and purges
    // before contexts are freed.
    static void init();
    // Posts a flush to the polish flush's pending list 0 unless one is posted.
    static void scheduleFlush();
    // Queues a kind-1 handler once per (context, object, node).
    static void scheduleHandler(DependencyNode* node, Context* context, Object* object);
    // Queues a state machine to evaluate (once while it is queued).
    static void scheduleMachine(Vador::Machine* machine, Context* context);
    // Runs everything pending, including what the runs queue.
    static void flush();
    // Drops the entries of dying contexts.
    static void purge();
    // Runs one handler as this = object + the node's offset, with the
    // notification's call context (arguments, named arguments, result) when
    // it carried one. With keepBinding the runtime's current binding is left
    // as it is; otherwise reads inside the handler record no dependencies.
    static void runChangedHandler(
        DependencyNode* node, Context* context, Object* object, void* arguments, bool keepBinding);

    static size_t pendingHandlerCount();
    static size_t pendingMachineCount();
    static bool flushScheduled();

    // The run functions of connection kinds 0, 1 and 5.
    static void runImmediate(DependencyNode* node, Context* context, Object* object, void* arguments);
    static void runDeferred(DependencyNode* node, Context* context, Object* object, void* arguments);
    static void runMachineInput(DependencyNode* node, Context* context, Object* object, void* arguments);
};

} // namespace Ruda
