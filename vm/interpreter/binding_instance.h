#pragma once

#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_record.h"

#include <cstddef>
#include <cstdint>

class Context;
class Object;
struct AnimatorSpec;

namespace Ruda::VM {
struct Runtime;
}

struct BindingInstance;

// What an evaluation is run with: the binding's context and the write flags
// handed to the write of the result (a first evaluation caused by a read
// carries initial).
struct BindingRunRecord {
    Context* context = nullptr;
    uint32_t flags = 0;
};

// A dependency of a binding on one cell, made while the binding runs: the
// cell's node head, then the binding (bit 0 set: a condition dependency),
// the binding's context and the next node of the binding's own list. A
// condition dependency also keeps the list word it was linked into (a
// machine's dependents, the device's) and, on a machine, the slots its
// state tests read (bit i: slot i; bit 31: slot 31 or later), so that a
// selection made again keeps its node and a flush that changed none of
// those slots leaves it alone.
struct BindingDependencyNode : DependencyNode {
    uintptr_t binding = 0;
    Context* context = nullptr;
    BindingDependencyNode* nextInBinding = nullptr;
    const uint64_t* list = nullptr;
    uint32_t slotMask = 0;
    uint32_t stale = 0; // while a selection is made again: not reached yet

    BindingInstance* instance() const { return reinterpret_cast<BindingInstance*>(binding & ~uintptr_t(1)); }
    bool isCondition() const { return binding & 1; }
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(BindingDependencyNode) == 88);
static_assert(offsetof(BindingDependencyNode, binding) == 48);
static_assert(offsetof(BindingDependencyNode, context) == 56);
static_assert(offsetof(BindingDependencyNode, nextInBinding) == 64);
#pragma GCC diagnostic pop

// A dependency that the compiler lays out in the image; it stays connected
// for the life of its context.
struct StaticBindingDependencyNode {
    uint64_t next;
    uint32_t kind;
    uint32_t reserved;
    BindingInstance* binding;
    Context* context;
};
static_assert(sizeof(StaticBindingDependencyNode) == 32);
static_assert(offsetof(StaticBindingDependencyNode, kind) == 8);
static_assert(offsetof(StaticBindingDependencyNode, binding) == 16);
static_assert(offsetof(StaticBindingDependencyNode, context) == 24);

// The run-time part of a bound property: where its compiled record is,
// which alternative it chose, and the cells it depends on. The cell's
// binding word holds the instance's offset from the owning object.
struct BindingInstance {
    uint64_t behaviors = 0; // image offset of the behaviours that may animate the target; below 4: none
    uint64_t link = 0; // image offset of the compiled record; bit 0 scheduled, bit 1 released
    uint32_t flags = 0;
    int32_t selected = -1; // the chosen alternative; -1: not chosen yet
    BindingDependencyNode* dependencies = nullptr;

    // link bits
    static constexpr uint64_t Scheduled = 0x1;
    static constexpr uint64_t Released = 0x2;

    // flags
    static constexpr uint32_t Conditional = 0x1;
    static constexpr uint32_t Custom = 0x2;
    static constexpr uint32_t Dirty = 0x4;
    static constexpr uint32_t ConditionDirty = 0x8;
    static constexpr uint32_t HasExtraData = 0x10;
    static constexpr uint32_t CleanupRegistered = 0x20;
    // The clean-up entry is registered with the context whose block holds
    // the instance, so the instance's nodes may come from its spare room.
    static constexpr uint32_t CleanupAtHome = 0x40;
    static constexpr uint32_t Pinned = 0x400000;
    static constexpr uint32_t DepthMask = 0x3800000;
    static constexpr uint32_t DepthOne = 0x800000;
    static constexpr uint32_t DepthLimit = 0x2000000; // bit 25: four evaluations in progress

    uint32_t depth() const { return (flags & DepthMask) >> 23; }

    // The first evaluation: only while scheduled; clears it and evaluates.
    static void run(BindingInstance* instance, const BindingRunRecord& record);
    // Re-evaluation after a change: nothing while scheduled.
    static void rerun(BindingInstance* instance, const BindingRunRecord& record);
    // The evaluation of a custom binding with the recursion guard.
    static void evaluate(BindingInstance* instance, const BindingRunRecord& record);
    // Chooses the alternative of a conditional binding (0 for an
    // unconditional one, the stored choice when there is one): the first
    // whose device test and state conditions hold and that has an entry (a
    // fallback only when no matching alternative without an entry came
    // before it). Dynamic condition paths record condition dependencies.
    // -1 when none is chosen.
    static int32_t select(const CompiledBindingRecord* record, BindingInstance* instance, Context* context);
    // Chooses again among the alternatives of a conditional binding; true
    // when the choice changed.
    static bool reselect(BindingInstance* instance, Context* context);
    // Forces the alternative whose entry is entry (the last one for 0) on a
    // conditional binding, which is not re-selected from then on; re-runs
    // the binding when the choice changed.
    static void pin(BindingInstance* instance, uint64_t entry, const BindingRunRecord& record);
    // The entry word of the chosen alternative, aliases followed; 0 when
    // released or nothing is chosen.
    static uint64_t currentEntry(BindingInstance* instance, Context* context);
    // What the inspector looks a binding up by: the entry word of one
    // alternative (0: none), or the source location (22 bits, 0: none) a
    // constant entry's packed snapshot word carries.
    struct LocationFilter {
        uint64_t entry = 0;
        uint32_t location = 0;
    };
    // True when the chosen entry (aliases followed) is the filter's entry,
    // or is a constant whose packed word carries the filter's location.
    static bool matchesLocation(BindingInstance* instance, const LocationFilter& filter, Context* context);
    // What a simple alias binding reads: the object and member of its one
    // member load, when the chosen entry's function is exactly the binding
    // frame set-up, a member load through a path, at most one unary
    // conversion (operator id <= 26) and the binding return. False otherwise.
    struct SourceMember {
        Object* object = nullptr;
        MemberReference member;
    };
    static bool sourceMember(BindingInstance* instance, Context* context, SourceMember* out);
    // The instance attached to this binding's target cell (itself when custom).
    static BindingInstance* targetInstance(BindingInstance* instance, Context* context);
    // Stores, replaces or (null) erases the instance's extra data; answers the previous pointer.
    static void* setExtraData(BindingInstance* instance, void* data);
    static void* extraData(const BindingInstance* instance);

    // The compiled record the instance's link designates, checked against
    // the module image; null when none.
    static const CompiledBindingRecord* record(const BindingInstance* instance, Context* context);
    // The object a reference pointer designates from an object: bit 0 set,
    // at from + (word & ~1); else from + word is a link word, followed (and
    // rewritten as a plain offset) as compiled data lays them out. Null when
    // the word or a step leaves the contexts' blocks.
    static Object* resolvePath(Object* from, uint64_t word);
    // The same walk to a record that need not be an object (object false:
    // only its first word is checked against the blocks).
    static char* resolveTarget(Object* from, uint64_t word, bool object);

    // The device mask alternatives and behaviours are tested against. A
    // change re-selects the alternatives of every live binding that has a
    // device-conditioned one.
    static void setDeviceFlags(uint32_t flags);
    static uint32_t deviceFlags();
    // Takes the device mask from the device the run time imitates, and
    // follows later changes of that device (done when a context is created).
    static void followDevice();

    // The behaviour lookup: fills an animator for a write of the binding's
    // result when a behaviour applies (the evaluated instance lists the
    // behaviours; the collecting one may carry a state-machine transition).
    using BehaviorLookup = bool (*)(
        BindingInstance* evaluated, BindingInstance* collector, Context* context, Object* object, AnimatorSpec* out);
    static void setBehaviorLookup(BehaviorLookup lookup);
    // The end of a binding function: writes the value cell (register form)
    // into the target of the runtime's current binding with the run
    // record's flags + keepBinding, animated when a behaviour applies. form:
    // what the verifier knows the value to be (a register form); a value of
    // another form than the target cell's is refused with one line.
    static void writeResult(
        Ruda::VM::Runtime* runtime, Object* self, const uint64_t* value, uint32_t location, uint8_t form);

    // Allocates a dependency node of the binding (from the runtime's free
    // list, else from the system allocator) and stores its tagged word in
    // out for HandleState::addDependent, which links it into the cell's list
    // and the cell's context. The first node registers the binding's cleanup
    // with context. False (out 0) for a null instance.
    static bool addDependency(
        uint64_t* out, BindingInstance* instance, Context* context, Object* object, bool condition = false);
    // Drops every dependency, plain and condition.
    static void cleanup(BindingInstance* instance, Context* context);
    // Detaches: sets scheduled and released, then drops every dependency.
    static void release(BindingInstance* instance, Context* context);
    // Releases the bindings whose target is the member of object, for a
    // native cell (which has no binding word to clear) written by the user:
    // the user's value replaces what they computed. Looks among the bindings
    // that re-run (those with dependencies) of the object's context and the
    // contexts around it; answers how many it released.
    static int releaseTargeting(Object* object, const MemberReference& member);
    // Gives the handles this engine: running, rerunning and releasing binding
    // instances, and the binding dependency kinds 2 and 3.
    static void installEngine();
    // For re-attaching a released binding: clears released and, for a
    // conditional binding that is not pinned, forgets the choice.
    static void invalidate(BindingInstance* instance);

    // The slot mask of a slot, as condition dependencies keep it.
    static uint32_t slotBit(uint32_t slot) { return slot >= 31 ? 0x80000000u : 1u << slot; }
    // While a machine's flush notifies its dependents: the list word and the
    // slots the flush changed. A condition dependency linked into that list
    // whose state tests read none of them is not marked (its choice cannot
    // change). Innermost first; set and restored by the machine.
    struct ChangedSlots {
        const uint64_t* list = nullptr;
        uint32_t mask = 0;
        const ChangedSlots* outer = nullptr;
    };
    static const ChangedSlots* changedSlots();
    static void setChangedSlots(const ChangedSlots* scope);

    // Drops the plain dependencies (condition dependencies stay).
    static void dropPlainDependencies(BindingInstance* instance);
    static void dropConditionDependencies(BindingInstance* instance);
    static size_t dependencyCount(const BindingInstance* instance);

    // The connection kinds 2 (static dependency) and 3 (run-time dependency).
    static void prepareStatic(DependencyNode* node, Context* context, Object* object, void* arguments);
    static void runStatic(DependencyNode* node, Context* context, Object* object, void* arguments);
    static void prepareDependency(DependencyNode* node, Context* context, Object* object, void* arguments);
    static void runDependency(DependencyNode* node, Context* context, Object* object, void* arguments);

    // The message logged when an evaluation is halted by the guard.
    static const char* recursionMessage();
};
static_assert(sizeof(BindingInstance) == 32);
static_assert(offsetof(BindingInstance, link) == 8);
static_assert(offsetof(BindingInstance, flags) == 16);
static_assert(offsetof(BindingInstance, selected) == 20);
static_assert(offsetof(BindingInstance, dependencies) == 24);

// A binding whose evaluation native code supplies: a vtable followed by a
// BindingInstance. The object is owned elsewhere and never destroyed through
// this class: both destructors stop the process.
class CustomBindingInstance {
public:
    CustomBindingInstance();
    CustomBindingInstance(const CustomBindingInstance&) = delete;
    CustomBindingInstance& operator=(const CustomBindingInstance&) = delete;

    virtual ~CustomBindingInstance();
    // Computes the value and writes the target. Cells read through the
    // tracked read meanwhile become dependencies of this binding.
    virtual void evaluate(const BindingRunRecord& record) = 0;

    BindingInstance* instance() { return &binding; }
    static CustomBindingInstance* fromInstance(BindingInstance* instance);
    // For storage that goes away: the instance is no longer one native
    // code made (release it first; no destructor runs).
    static void forget(CustomBindingInstance* binding);

    BindingInstance binding;
};
