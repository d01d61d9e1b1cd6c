#pragma once

#include "vm/handles/handle_bits.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class Context;
class Object;

namespace ProgramCallback {
enum Event : int {
    Queued = 1, // the dependents of the change are queued
    Ran = 2, // they have run
};
} // namespace ProgramCallback

// An optional record handed to a write or notify, called back with the events
// its flags ask for.
struct ChangeFrame {
    uint32_t flags = 0; // HandleBits::FrameCallsQueued, HandleBits::FrameCallsRan
    std::function<void(ProgramCallback::Event)> callback;
};

// One entry of a cell's list of dependents.
struct DependencyNode {
    uint64_t next = 0; // tagged like HandleState::dependents; HolderBit belongs to this node
    uint32_t kind = 0; // connection kind << ConnectionKindShift; RunTime: allocated at run time
    uint32_t reserved = 0;
    unsigned char* removedFlag = nullptr; // while a notification holds the node: set to 1 on unlink
    uint64_t* back = nullptr; // the word that points at this node
    DependencyNode* contextNext = nullptr;
    DependencyNode** contextBack = nullptr;

    static constexpr uint32_t RunTime = 1;

    uint32_t connectionKind() const { return kind >> HandleBits::ConnectionKindShift; }
    bool isRunTime() const { return kind & RunTime; }
    // The tagged word that designates this run-time node.
    uint64_t word() const { return reinterpret_cast<uint64_t>(this) | HandleBits::RunTimeNode; }

    // Leaves the cell's list and the context's list.
    void unlink();
    // Joins a context's list, so that the node dies with the context.
    void linkToContext(Context* context);
};
static_assert(sizeof(DependencyNode) == 48);
static_assert(offsetof(DependencyNode, kind) == 8);
static_assert(offsetof(DependencyNode, removedFlag) == 16);
static_assert(offsetof(DependencyNode, back) == 24);
static_assert(offsetof(DependencyNode, contextNext) == 32);

// The bookkeeping half of a property cell: who depends on it, its binding,
// and its state word.
struct HandleState {
    uint64_t dependents = 0;
    uint64_t binding = 0;
    uint32_t state = 0;

    // state bits
    static constexpr uint32_t LocationMask = 0x3FFFFF;
    static constexpr uint32_t Valid = 0x400000;
    static constexpr uint32_t Assigned = 0x800000;
    static constexpr uint32_t HasDefault = 0x1000000;
    static constexpr uint32_t FromSnapshot = 0x2000000;
    static constexpr uint32_t Transition = 0x4000000;
    static constexpr uint32_t Batched = 0x8000000;
    static constexpr uint32_t Read = 0x10000000;
    static constexpr uint32_t Monitored = 0x20000000;
    static constexpr uint32_t BoolValue = 0x80000000;

    // write flags
    static constexpr uint32_t KeepBinding = 0x10;
    static constexpr uint32_t NoChangedCallback = 0x20;
    static constexpr uint32_t NoNotify = 0x40;
    static constexpr uint32_t Initial = 0x80;
    static constexpr uint32_t NoTransition = 0x100;
    static constexpr uint32_t NotAssigned = 0x200;
    static constexpr uint32_t KeepTransition = 0x400;

    // Runs the dependents of a changed cell: prepared group-1 work first, then
    // groups 0 and 2 (group 2 skipped on an initial write).
    static void notify(
        uint64_t dependents, Context* context, Object* object, void* arguments, ChangeFrame* frame, bool initial);
    static void notifyArguments(
        uint64_t dependents, int a, int b, int c, Object* object, ChangeFrame* frame, bool initial);
    static void notifyArgumentsDefault(uint64_t dependents, int a, int b, int c, Object* object)
    {
        notifyArguments(dependents, a, b, c, object, nullptr, false);
    }
    // Whether a notification's argument pointer is the three position slots
    // of notifyArguments (list cells) rather than a call context (events).
    static bool isPositionArguments(const void* arguments);
    // Pushes a node at the head of the list word.
    static void addDependent(uint64_t* dependents, uint64_t nodeWord, Context* context);
    static void emit(uint64_t dependents, Object* object, ChangeFrame* frame, bool initial);
    static void emitDefault(uint64_t dependents, Object* object) { emit(dependents, object, nullptr, false); }

    // Operations on the binding instance the binding word designates (none when the word is below 4).
    static void evaluateBinding(uint64_t* binding, Object* object, uint32_t flags);
    static void clearBinding(uint64_t* binding, Object* object);
    static void runBinding(uint64_t* binding, Object* object);
    static void refreshBinding(uint64_t* binding, Object* object);
    // Fills the binding part of a debugger value record (a
    // HandleOps::DebuggerValueRecord): the attached instance (null when
    // none) and its current entry word (0 until the binding engine keeps one).
    static void describeBinding(const uint64_t* binding, void* record, Object* object);

    // The node a tagged dependents word designates, resolved against the
    // image base; null for an empty word and for one refused (logged): a
    // run-time word must name a node linked by addDependent, an image word a
    // node the compiler lays out (changed handlers, state-machine inputs)
    // inside the module image.
    static DependencyNode* nodeOf(uint64_t word, const Context* context);
    // The length of a list; a refused link or a cycle ends it there (cut,
    // logged once).
    static size_t dependentCount(uint64_t dependents, const Context* context);
    // Whether node is a run-time node linked into a list by addDependent
    // and not unlinked since.
    static bool isLiveNode(const DependencyNode* node);
    // The binding instance a binding word attaches, checked by the binding
    // engine; null when there is none, and when the instance is refused: one
    // log line, and the word is cleared so that the cell has no binding.
    static void* bindingOf(uint64_t* binding, Object* object);
};
static_assert(sizeof(HandleState) == 24);
static_assert(HandleState::Valid == 1u << HandleBits::StateFlagsShift);
static_assert(HandleState::Assigned >> HandleBits::StateFlagsShift == HandleBits::SnapshotAssigned);

// The connection kinds: prepare and run functions of each.
struct ConnectionKind {
    uint32_t kind;
    uint32_t group;
    void (*prepare)(DependencyNode* node, Context* context, Object* object, void* arguments);
    void (*run)(DependencyNode* node, Context* context, Object* object, void* arguments);
};

// The binding engine behind the instance a cell's binding word designates.
// It belongs to the interpreter, which installs it at start, so the handles
// run, rerun and release instances without knowing their type.
struct BindingEngine {
    // The first evaluation, with the write flags (only while scheduled).
    void (*run)(void* instance, Context* context, uint32_t flags) = nullptr;
    // A re-evaluation after a change (nothing while scheduled).
    void (*rerun)(void* instance, Context* context) = nullptr;
    void (*release)(void* instance, Context* context) = nullptr;
    // Whether the instance a binding word of object names may be used; logs
    // the refusal when not.
    bool (*accepts)(void* instance, Object* object) = nullptr;
};

namespace HandleNotification {
// Installs the binding engine.
void setBindingEngine(const BindingEngine& engine);
// Installs the prepare and run functions of a kind (bindings, handlers,
// transitions and state machines belong to other parts of the VM).
void setKind(uint32_t kind, void (*prepare)(DependencyNode*, Context*, Object*, void*),
    void (*run)(DependencyNode*, Context*, Object*, void*));
const ConnectionKind& kind(uint32_t kind);
// Whether a notification pass is in progress.
bool inProgress();
// Whether the dependent being run was reached by the notification of a
// cell's first value (forwarding programs pass that on).
bool runsInitial();
// Called for a monitored cell's write (the live inspector's hook).
void setDebugNotify(void (*notify)(void* cell));
void debugNotify(void* cell);
} // namespace HandleNotification
