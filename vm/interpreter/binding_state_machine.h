#pragma once

// A component's compiled state machine as it runs: the read-only tables the
// compiler writes into the module (header, state entries, transition
// entries, receivers) and the machine record inside the context image that
// holds the active configuration. The run loop fires triggered, eventless
// and timed transitions, runs the entered and exited handlers and makes the
// bindings that depend on states choose again.

#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/state_ref.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

class Context;
class KivoModule;
class Object;
struct DependencyNode;
struct MemberReference;

namespace Ruda::VM {
struct JSContext;
}

namespace Vador {

struct MachineHeader {
    uint64_t bindings; // tagged module offset of the state-dependent binding list
    uint32_t eventlessCount;
    uint32_t padding0;
    uint64_t eventless; // tagged module offset of eventlessCount u32 entry offsets
    uint16_t slotCount;
    uint16_t padding1[3];
};
static_assert(sizeof(MachineHeader) == 32);

struct StateEntry {
    static constexpr uint8_t Timed = 0x1;
    uint8_t flags;
    uint8_t padding0;
    uint16_t chainParent;
    uint32_t padding1;
    uint64_t entered; // module offset of the entered handler's connection node
    uint64_t exited;
};
static_assert(sizeof(StateEntry) == 24);

// 42 + 2n bytes; n new slot values follow at 42.
struct TransitionEntry {
    static constexpr uint64_t Reverse = 0x1;
    static constexpr uint64_t Animated = 0x2;
    static constexpr uint64_t OnlyWhenFullyEntered = 0x1;
    uint32_t id;
    uint32_t padding0;
    uint64_t cell; // flags; offset relative to the machine of the condition cell
    uint64_t function; // flag; module offset of the condition function cell
    uint32_t time;
    StateRef source;
    StateRef target;
    uint16_t domain;
    uint16_t firstSlot;
    uint16_t slotCount;
    const uint16_t* values() const
    {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(this) + 42);
    }
    static size_t bytes(uint32_t n) { return 42 + 2 * size_t(n); }
};
static_assert(offsetof(TransitionEntry, slotCount) == 40);

// Entry times of the timed states and the milliseconds since the machine's
// per-frame callback was registered.
struct StateClock {
    Context* context = nullptr;
    uint32_t time = 0;
    std::unordered_map<uint16_t, uint32_t> entered;
    // Without a canvas the main loop's timer ticks the machine: its id (0
    // while the canvas does) and when it started (monotonic nanoseconds).
    uint64_t timer = 0;
    uint64_t timerStart = 0;
};

// The machine's running transition animators, shared with them: each
// animator with the image offset of the transition entry that started it.
// An animator holds a reference while it runs; the machine holds one until
// its context ends.
class Animations {
public:
    class Machine* machine = nullptr;
    Context* context = nullptr;
    uint64_t table = 0; // image offset of the machine's table
    std::unordered_map<const void*, uint32_t> animators;
    uint32_t references = 1;

    void add(const void* animator, uint32_t entry);
    // When the last animator ends, the machine runs again (transitions that
    // wait until their source is fully entered may fire).
    void remove(const void* animator);
    void release();
    // Whether an animator runs for a transition whose target is ref.
    bool animatesInto(const Context* context, StateRef ref) const;

    // The animator side: a transition animator whose key names a record
    // joins it when it starts and leaves it when it ends.
    static void animatorStarted(uint64_t key, const void* animator, uint32_t transitionId);
    static void animatorEnded(uint64_t key, const void* animator);

    // A record for the machine (one reference, the machine's).
    static Animations* create(class Machine* machine, Context* context);
    // The live record a key names, or null.
    static Animations* fromKey(uint64_t key);
};

// The transitions a flush animates, while the bindings the flush reaches
// choose again: behaviours that list one of them animate the change.
struct TransitionScope {
    Animations* animations = nullptr;
    uint64_t table = 0; // image offset of the machine's table (transition ids count from it)
    const uint32_t* animated = nullptr; // image offsets of the transition entries, in microstep order
    size_t count = 0;
    const TransitionScope* outer = nullptr;

    // The innermost running flush's scope, or null.
    static const TransitionScope* current();
};

// The machine record of a context image (56 + 2 x slot count bytes).
class Machine {
public:
    // machine word flags
    static constexpr uint64_t Watched = 0x1;
    static constexpr uint64_t Ticking = 0x2;
    // run word
    static constexpr uint32_t DepthMask = 0x3FFFFFFF;
    static constexpr uint32_t Pending = 0x40000000;
    static constexpr uint32_t Queued = 0x80000000;
    static constexpr size_t RecordBytes = 56;
    static constexpr uint32_t MaxMicrosteps = 50;

    uint64_t machineWord;
    int64_t ownerOffset;
    uint32_t run;
    uint16_t checkedSlots; // the header's slot count once the record was checked
    uint16_t runtimeFlags;
    StateClock* clock;
    Animations* animations;
    uint64_t reserved;
    uint64_t dependents;

    uint16_t* slots() { return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(this) + RecordBytes); }
    const uint16_t* slots() const
    {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(this) + RecordBytes);
    }

    // The machine record a member path from an object reaches (the path's
    // forms are BindingInstance::resolvePath's), checked against its block
    // and its compiled header; null when none.
    static Machine* resolve(Object* from, uint64_t path);
    // Whether a record at address of context's block is sound: inside the
    // block with its slots, its header inside the module image. Remembers
    // the slot count.
    static Machine* check(Context* context, void* address);
    // The bytes a record at record of a block holding room bytes takes once
    // it runs: its fixed part and its slots, the slot count read from its
    // header in module's image; the fixed part alone when the header is not
    // there to read (check refuses such a record).
    static size_t recordExtent(const KivoModule* module, const char* record, size_t room);

    bool isActive(StateRef ref) const
    {
        const uint32_t slot = refSlot(ref);
        const uint32_t value = slot < checkedSlots ? slots()[slot] : 0;
        return value >= refId(ref) && value < refId(ref) + refCount(ref);
    }
    uint32_t slotCount() const { return checkedSlots; }
    Object* owner() const;
    Context* context() const;
    const MachineHeader* header(const Context* context) const;

    // The kind-5 member record of a context image: enters the initial
    // configuration.
    static void start(Machine* machine, Context* context);
    // The kind-5 connection run function: a trigger event or a condition
    // cell reached the receiver.
    static void receive(DependencyNode* node, Context* context, Object* object, void* arguments);
    // The run loop: eventless transitions until the machine is stable.
    void runLoop(Context* context);
    // A deferred run from the changed-handler scheduler.
    void runDeferred(Context* context);
    // Stores the states given (the greatest reference of a slot wins) and
    // lets the bindings choose again; no handler runs.
    void setConfiguration(Context* context, const StateRef* refs, size_t count);
    // Stores one slot and tells the dependents when it changed.
    void setState(uint32_t slot, uint16_t value);
    // Writes each slot followed by " " to standard output, then a line end.
    void printSlots() const;
    void cleanup();

    // Told when a watched machine changed its configuration.
    using InspectorHook = void (*)(Machine* machine, Context* context);
    static void setInspectorHook(InspectorHook hook);
    // Which frame-loop callback and which condition bindings machines hold
    // (tests of clean-up).
    static size_t liveConditionCount();

    // A transition list's entry as a microstep scans it: the entry's image
    // offset and its source's slot and id range.
    struct ScanEntry {
        uint64_t at;
        uint16_t slot;
        uint16_t low;
        uint16_t high; // exclusive
        uint16_t padding;
    };

private:
    struct Lists;
    // Fires what the list offers: the entries at offsets relative to the
    // machine's table, read through the list's scan table.
    bool fire(Context* context, uint64_t listAt, const uint32_t* offsets, uint32_t count, bool eventless,
        Ruda::VM::JSContext* event, bool trace);
    bool microstep(
        Context* context, const ScanEntry* scan, size_t count, bool eventless, Ruda::VM::JSContext* event, bool trace);
    bool scanEntry(const Context* context, uint32_t offset, ScanEntry* made) const;
    bool isEnabled(Context* context, const TransitionEntry* entry, Ruda::VM::JSContext* event);
    bool enterAndExit(
        Context* context, const uint16_t* exits, size_t exitCount, const uint16_t* entries, size_t entryCount);
    // changedSlots: the slots the microstep wrote (BindingInstance::slotBit).
    void flushBindings(Context* context, const uint32_t* animated, size_t count, uint32_t changedSlots);
    void notifyDependents(Context* context, uint32_t changedSlots);
    bool conditionValue(Context* context, char* cell);
    void reportHalt(Context* context, const uint32_t* words, size_t count);
    void registerCleanup(Context* context);
    static Ruda::VM::FrameResult tick(Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);
    // Registers the per-frame tick (the canvas's frame loop, else a timer of
    // the main loop); false when neither exists.
    bool startTicking();
    void stopTicking();
    const TransitionEntry* entryAt(const Context* context, uint32_t offset) const;
    const StateEntry* stateEntry(const Context* context, uint32_t id) const;
};
static_assert(sizeof(Machine) == 56);
static_assert(offsetof(Machine, run) == 16);
static_assert(offsetof(Machine, clock) == 24);
static_assert(offsetof(Machine, animations) == 32);
static_assert(offsetof(Machine, dependents) == 48);

// The dispatcher of condition cells (entry 9 of the handle-operation table):
// a write stores the value in bit 6 of the cell's state word and, when it
// changed to true (or to false for a cell with bit 7), tells the cell's
// dependents, the machine's receiver.
constexpr uint32_t ConditionDispatcherId = 9;
void* writeCondition(uint32_t op, Object* object, const MemberReference* reference, void* argument);

} // namespace Vador
