/*
 * Runs script handlers when a property changes, either straight from the notification or later
 * from a queue that sits beside one for state machines. The first entry posts a flush, and the
 * flush drains both queues together with whatever the runs add. Both routes end in one routine
 * that finds the function in the module image, checks the offsets on the way and calls the
 * interpreter. The queues are shared by the whole process and hold plain pointers, so entries of
 * dying contexts have to be purged.
 */
#include "vm/interpreter/changed_handler_scheduler.h"

#include "core/log/klog.h"
#include "core/memory/never_destroyed.h"
#include "vm/handles/handle_bits.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Ruda {

namespace {

// The entries own nothing they point to. The flag tracks the posted callback, not the contents of
// the vectors: a flush at the start of a collection can empty both while the flag is still true.
struct State {
    bool initialized = false;
    bool flushScheduled = false;
    std::vector<ChangedHandlerScheduler::Pending> pendingHandlers;
    std::vector<std::pair<Vador::Machine*, Context*>> pendingMachines;
};

// Zero-initialised; the vectors go at exit, when nothing is queued any more.
State s_state;

// Null counts as dying, so one test covers both before a context is used.
bool dying(const Context* context)
{
    return !context || context->isDying();
}

// Whether bytes at an image offset lie inside the context's module image
// (contexts without a module run test images, which are not checked).
bool inImage(const Context* context, uint64_t offset, size_t bytes)
{
    if (!context->imageBase)
        return false;
    if (!context->module)
        return true;
    const uint64_t size = context->module->imageSize();
    // Testing offset <= size first keeps the subtraction from wrapping, and offset + bytes, which
    // could overflow, is never formed. With size 100 and 8 bytes, offset 92 passes (8 >= 8) and
    // offset 96 fails (4 >= 8).
    return offset <= size && size - offset >= bytes;
}

} // namespace

// Both schedule methods call this before they queue an entry, so the collection hooks are in place
// whenever something is pending.
void ChangedHandlerScheduler::init()
{
    if (s_state.initialized)
        return;
    s_state.initialized = true;
    // The connections last for the process, as the scheduler does.
    static KNeverDestroyed<DelegateReceiver::Handle> starting(GC::collectionStarting().connect([] { flush(); }));
    static KNeverDestroyed<DelegateReceiver::Handle> destroyed(GC::contextsDestroyed().connect([] { purge(); }));
}

void ChangedHandlerScheduler::scheduleFlush()
{
    if (s_state.flushScheduled)
        return;
    s_state.flushScheduled = true;
    Context::addPendingCallback(
        [] {
            flush();
            // Cleared after the flush, not before: work queued by the running handlers then posts
            // no second callback, because the loop in flush picks it up anyway.
            s_state.flushScheduled = false;
        },
        0);
}

void ChangedHandlerScheduler::scheduleHandler(DependencyNode* node, Context* context, Object* object)
{
    init();
    if (dying(context))
        return;
    // The object and node must match as well as the context, since one node can be notified for
    // several objects. The scan is linear in the number of waiting handlers.
    for (const Pending& p : s_state.pendingHandlers) {
        if (p.context == context && p.object == object && p.node == node)
            return;
    }
    s_state.pendingHandlers.push_back({context, object, node});
    scheduleFlush();
}

void ChangedHandlerScheduler::scheduleMachine(Vador::Machine* machine, Context* context)
{
    if (!machine || (machine->run & Vador::Machine::Queued))
        return;
    init();
    if (dying(context))
        return;
    // This bit replaces the search that handlers need, so a second request returns before it
    // reaches the vector.
    machine->run |= Vador::Machine::Queued;
    s_state.pendingMachines.push_back({machine, context});
    scheduleFlush();
}

void ChangedHandlerScheduler::flush()
{
    // A handler may queue a machine after the machine loop has ended, so the outer loop repeats
    // until both vectors are empty. Machines run first in each round.
    while (!s_state.pendingHandlers.empty() || !s_state.pendingMachines.empty()) {
        // Taken whole: what the runs queue goes to fresh vectors.
        while (!s_state.pendingMachines.empty()) {
            // Iterating the member vector itself would break when a run appends to it and it
            // reallocates.
            auto machines = std::exchange(s_state.pendingMachines, {});
            for (auto [machine, context] : machines) {
                // A dying context's machines were purged; its record may be gone.
                if (dying(context))
                    continue;
                // Cleared before the run, so a machine whose inputs change while it is evaluated
                // can be queued again.
                machine->run &= ~Vador::Machine::Queued;
                machine->runDeferred(context);
            }
        }
        while (!s_state.pendingHandlers.empty()) {
            std::vector<Pending> handlers = std::exchange(s_state.pendingHandlers, {});
            for (const Pending& p : handlers)
                runChangedHandler(p.node, p.context, p.object, nullptr, false);
        }
    }
}

void ChangedHandlerScheduler::purge()
{
    auto& handlers = s_state.pendingHandlers;
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [](const Pending& p) { return dying(p.context); }),
        handlers.end());
    auto& machines = s_state.pendingMachines;
    machines.erase(std::remove_if(machines.begin(), machines.end(),
                       [](const std::pair<Vador::Machine*, Context*>& p) { return dying(p.second); }),
        machines.end());
}

void ChangedHandlerScheduler::runChangedHandler(
    DependencyNode* node, Context* context, Object* object, void* arguments, bool keepBinding)
{
    if (dying(context) || !node || !object)
        return;
    const auto* handlerNode = reinterpret_cast<const ChangedHandlerNode*>(node);
    // The two low bits are masked off to get the offset: a handler word of 0x1003 gives the record
    // at 0x1000. A result below 4 means there is no record.
    const uint64_t recordOffset = handlerNode->handler & ~uint64_t(3);
    if (recordOffset < 4 || !inImage(context, recordOffset, 8))
        return;
    // Copied rather than read through a cast pointer, so the record's alignment in the image does
    // not matter.
    uint64_t functionWord;
    std::memcpy(&functionWord, context->imageBase + recordOffset, 8);
    const uint64_t functionOffset = functionWord & ~uint64_t(3);
    if (functionOffset < 4 || !inImage(context, functionOffset, 40))
        return;
    // The this-offset comes with compiled data: computed on integers, then checked against the block.
    auto* self = HandleBits::displaced<Object>(object, HandleBits::signedOffset(handlerNode->thisOffset));
    // The computed address is not dereferenced before the context confirms that it holds an object
    // there.
    if (!context->holdsObject(self))
        return;

    VM::Runtime* runtime = VM::Runtime::instance();
    VM::JSContext call(runtime);
    call.context = context;
    call.self = self;
    // A deferred run passes null here, so the call keeps the argument and result fields its
    // constructor gave it.
    if (const auto* notified = static_cast<const VM::JSContext*>(arguments)) {
        call.arguments = notified->arguments;
        call.argumentCount = notified->argumentCount;
        call.namedArguments = notified->namedArguments;
        call.result = notified->result;
    }
    const uint8_t* code = reinterpret_cast<const uint8_t*>(context->imageBase + functionOffset);
    if (keepBinding) {
        VM::VME::run(&call, code);
        return;
    }
    // The previous pair is kept in locals, so handlers that trigger other handlers restore it in
    // reverse order. The null binding lasts only for this call.
    VM::JSContext* savedContext = runtime->bindingContext;
    VM::CurrentBinding* savedBinding = runtime->binding;
    runtime->bindingContext = &call;
    runtime->binding = nullptr;
    VM::VME::run(&call, code);
    runtime->bindingContext = savedContext;
    runtime->binding = savedBinding;
}

size_t ChangedHandlerScheduler::pendingHandlerCount()
{
    return s_state.pendingHandlers.size();
}

size_t ChangedHandlerScheduler::pendingMachineCount()
{
    return s_state.pendingMachines.size();
}

bool ChangedHandlerScheduler::flushScheduled()
{
    return s_state.flushScheduled;
}

void ChangedHandlerScheduler::runImmediate(DependencyNode* node, Context* context, Object* object, void* arguments)
{
    // An event's call context reaches the handler as its arguments; the
    // position slots of a list cell's notification do not.
    if (HandleState::isPositionArguments(arguments))
        arguments = nullptr;
    runChangedHandler(node, context, object, arguments, false);
}

// The arguments are dropped on purpose of the queue's form: Pending has no field for them, and the
// flush passes null.
void ChangedHandlerScheduler::runDeferred(DependencyNode* node, Context* context, Object* object, void*)
{
    scheduleHandler(node, context, object);
}

void ChangedHandlerScheduler::runMachineInput(DependencyNode* node, Context* context, Object* object, void* arguments)
{
    Vador::Machine::receive(node, context, object, arguments);
}

} // namespace Ruda
