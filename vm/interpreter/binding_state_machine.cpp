/*
 * Runs compiled state machines in place, over records that sit in a context's block and tables
 * that are read from the module image. Machine::check() has to accept a record before anything
 * else uses it, because later steps rely on the slot count it stores. Events, deferred runs, ticks
 * and the first start raise the record's depth and lead to fire(), which picks candidates for
 * microstep(). That writes the slots, runs the exit and entry handlers and then lets dependent
 * bindings choose again. runLoop() repeats this for eventless transitions until none fires or the
 * step limit is reached. Handlers and conditions can end the context, so callers test isDying()
 * before they touch the machine again.
 */
#include "vm/interpreter/binding_state_machine.h"

#include "core/eventloop/elapsed_timer.h"
#include "core/eventloop/event_loop.h"
#include "core/log/debugger_variant.h"
#include "core/log/klog.h"
#include "core/log/transition_trace.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/changed_handler_scheduler.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace Vador {

namespace {

// The low two bits of the words read here are tags, so they are masked off before a word serves as
// an offset: 0x102 gives 0x100. What remains is a multiple of 4, which is why tests such as "< 4"
// and ">= 4" tell an empty word from a filled one.
constexpr uint64_t TagMask = 3;
// runtimeFlags
constexpr uint16_t CleanupRegistered = 0x1;
// Set by the first halt report and cleared when runLoop() settles. While it is set, further halts
// are counted and not logged.
constexpr uint16_t Halted = 0x2;
// The condition cell: binding word at 8, state word at 16 (bit 6 the value,
// bit 7 also notify when it turns false), dependents at 32.
constexpr size_t CellBytes = 40;
constexpr uint32_t CellValue = 0x40;
constexpr uint32_t CellReactsWhenFalse = 0x80;
constexpr size_t ConditionFunctionAt = 40; // in the condition's binding record
// A write with this flag still stores the new value in the cell, but the dependents are not told.
constexpr uint32_t SilentWrite = 0x1;

// Null until a hook is installed. Even then it is called only for machines whose Watched bit is
// set.
Machine::InspectorHook g_inspector = nullptr;

// A list that keeps N elements without allocating.
template <class T, size_t N>
class InlineList {
public:
    // With N = 9 the ninth element still goes inline. The tenth push copies all nine to the vector
    // and appends there, and from then on the vector holds the whole list. A pointer taken from
    // data() must not be kept across a push.
    void push(T value)
    {
        if (m_size < N) {
            m_inline[m_size++] = value;
            return;
        }
        if (m_size == N)
            m_more.assign(m_inline, m_inline + N);
        m_more.push_back(value);
        ++m_size;
    }
    size_t size() const { return m_size; }
    // The test has to agree with push(): exactly N elements are still inline, and only a size
    // above N means that the vector is in use.
    T* data() { return m_size > N ? m_more.data() : m_inline; }
    T& operator[](size_t i) { return data()[i]; }

private:
    T m_inline[N];
    size_t m_size = 0;
    std::vector<T> m_more;
};

// The verifier's verdicts on machine tables and receivers, by module and
// image offset: each is checked once, a refusal logged once.
bool accepted(const Context* context, uint64_t offset, bool receiver, uint64_t header)
{
    // Without a module there is no image size to check against, so the table is accepted as it
    // stands.
    KivoModule* module = context->module;
    if (!module)
        return true;
    // The last tables accepted, by key (module ids are never reused): an
    // event's receiver is looked up in the map only when it changes.
    const uint64_t key = (uint64_t(module->id()) << 40) ^ offset;
    // Index 0 is for machine tables and 1 for receivers, here and in the verdict maps, so the two
    // kinds never share a verdict. The key keeps the module id above bit 40: id 3 with offset
    // 0x200 gives 0x30000000200. All ones stands for "nothing accepted yet".
    static uint64_t lastAccepted[2] = {~uint64_t(0), ~uint64_t(0)};
    if (lastAccepted[receiver ? 1 : 0] == key)
        return true;
    static auto* verdicts = new std::unordered_map<uint64_t, bool>[2];
    std::unordered_map<uint64_t, bool>& map = verdicts[receiver ? 1 : 0];
    auto found = map.find(key);
    if (found != map.end()) {
        if (found->second)
            lastAccepted[receiver ? 1 : 0] = key;
        return found->second;
    }
    const char* image = module->imageBase();
    const size_t bytes = module->imageSize();
    // What was checked is read in place as the machine runs: no dependency
    // node may be linked over it.
    Ruda::VM::ImageExtents kept;
    KResult<void> checked = receiver ? Ruda::VM::ModuleVerifier::verifyReceiver(image, bytes, header, offset, &kept)
                                     : Ruda::VM::ModuleVerifier::verifyMachine(image, bytes, offset, &kept);
    // The extents are claimed only after the verifier has accepted the table. A failed claim
    // becomes a refusal and is remembered in the map like any other.
    if (checked && !module->keepInPlace(kept))
        checked = Ruda::VM::refusal("state machine table over dependency nodes the run time links");
    if (!checked)
        Ruda::VM::logRefusal(checked.error());
    map.emplace(key, bool(checked));
    if (checked)
        lastAccepted[receiver ? 1 : 0] = key;
    return bool(checked);
}

// The scan tables of transition lists, by module, list and machine table:
// each sound entry of the list with its source's slot and id range, in list
// order, made when the list first fires. A scan then reads one slot per
// entry and only the entries whose source is active. Module ids are never
// reused, so a table outlives nothing it names; the map's nodes do not move,
// so a table stays put while a nested event adds another.
struct ScanKey {
    // The machine table is part of the key because the offsets in a list count from that table.
    // One list used with two tables would therefore name different transitions.
    uint64_t module;
    uint64_t list;
    uint64_t header;
    bool operator==(const ScanKey&) const = default;
};
struct ScanKeyHash {
    size_t operator()(const ScanKey& key) const
    {
        // Equality compares all three fields, so two keys with the same hash cost time but are
        // never taken for one another.
        return std::hash<uint64_t>()(key.module * 0x9E3779B97F4A7C15ull ^ key.list * 31 ^ key.header);
    }
};
using ScanTables = std::unordered_map<ScanKey, std::vector<Machine::ScanEntry>, ScanKeyHash>;

ScanTables& scanTables()
{
    // Allocated once and never deleted, so the tables can still be used while static objects are
    // being destroyed at exit.
    static auto* tables = new ScanTables;
    return *tables;
}

// The trace words of the running microsteps, shared by every machine.
std::vector<uint32_t>& scratchTrace()
{
    // Nested runs append behind the words of the run they interrupt. runLoop() notes where its own
    // words begin and cuts back to that point when it settles or halts, so an outer run finds its
    // words unchanged.
    static auto* trace = [] {
        auto* made = new std::vector<uint32_t>;
        made->reserve(Machine::MaxMicrosteps);
        return made;
    }();
    return *trace;
}

uint64_t readWord(const char* at)
{
    // Copied with memcpy so that the address need not be 8-aligned.
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

bool inModule(const Context* context, uint64_t offset, size_t bytes)
{
    if (!context || !context->imageBase || offset < 4)
        return false;
    if (!context->module)
        return true;
    const uint64_t size = context->module->imageSize();
    // The offset is compared with the size first, so the subtraction cannot wrap. For an image of
    // 100 bytes, 8 bytes at offset 96 fail because only 4 remain.
    return offset <= size && size - offset >= bytes;
}

// The context of the chain whose block holds the bytes.
Context* holderOf(Context* context, const void* address, size_t bytes)
{
    // The header of each context is outside the range, so an address in it is refused. The address
    // is tested against the end before the distance is taken, and the last test compares that
    // distance with the bytes wanted: a 40-byte cell with 24 bytes left before the end does not
    // fit.
    for (Context* c = context; c; c = c->parent) {
        const char* start = reinterpret_cast<const char*>(c) + Context::HeaderSize;
        const char* end = reinterpret_cast<const char*>(c) + c->blockBytes;
        const char* at = static_cast<const char*>(address);
        if (at >= start && at <= end && size_t(end - at) >= bytes)
            return c;
    }
    return nullptr;
}

void depthUp(Machine* machine)
{
    // The count is added and masked inside its own field, so changing the depth never disturbs the
    // other bits of the word, such as Pending. The depth tells receive() whether it is the
    // outermost run and keeps runDeferred() out of a run in progress.
    machine->run = (machine->run & ~Machine::DepthMask) | ((machine->run + 1) & Machine::DepthMask);
}

void depthDown(Machine* machine)
{
    machine->run = (machine->run & ~Machine::DepthMask) | ((machine->run - 1) & Machine::DepthMask);
}

uint32_t depthOf(const Machine* machine)
{
    return machine->run & Machine::DepthMask;
}

// Runs compiled code as obj with the arguments of an event's call; the
// Bool it returns.
bool runCondition(Context* context, Object* self, uint64_t functionCell, Ruda::VM::JSContext* event)
{
    // Two steps lead to the code: functionCell is the image offset of a word, and that word holds
    // the offset of the code. If either falls outside the image, the condition counts as false.
    const uint64_t cell = functionCell & ~TagMask;
    if (!inModule(context, cell, 8))
        return false;
    const uint64_t code = readWord(context->imageBase + cell) & ~TagMask;
    if (!inModule(context, code, 40))
        return false;
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    Ruda::VM::JSContext call(runtime);
    call.context = context;
    call.self = self;
    // Starts at zero, so code that writes no result gives false. Only the low byte is read back as
    // the Bool.
    uint64_t result = 0;
    call.result = &result;
    if (event) {
        call.arguments = event->arguments;
        call.argumentCount = event->argumentCount;
        call.namedArguments = event->namedArguments;
    }
    Ruda::VM::VME::run(&call, reinterpret_cast<const uint8_t*>(context->imageBase + code));
    return (result & 0xFF) != 0;
}

// The binding that keeps one condition cell up to date: it evaluates the
// condition, following what it reads, and tells the cell's dependents (the
// machine's receiver) when the value changes.
class ConditionBinding final : public CustomBindingInstance {
public:
    Machine* machine = nullptr;
    Context* context = nullptr;
    char* cell = nullptr;
    uint64_t function = 0;
    MemberReference target;

    // The condition's code ends in a binding return, which writes the
    // current binding's target: the cell, through writeCondition.
    void evaluate(const BindingRunRecord&) override
    {
        // cleanup() sets the context to null before it lets go of the binding, and this test then
        // keeps the condition's code from running for a machine that is being taken down.
        if (!context || context->isDying())
            return;
        Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
        if (runtime->binding) {
            // Points the running binding at the owner and this cell's reference before the code
            // starts, because the value comes back through the binding's target. What
            // runCondition() returns is not needed here.
            runtime->binding->targetObject = machine->owner();
            runtime->binding->target = &target;
        }
        runCondition(context, machine->owner(), function, nullptr);
    }
};

// Raw room for a binding that conditionValue() constructs in place. Freeing the storage runs no
// ConditionBinding destructor, so cleanup() has to release and forget the binding before it erases
// the map entry.
struct ConditionStorage {
    alignas(ConditionBinding) unsigned char bytes[sizeof(ConditionBinding)];
    ConditionBinding* binding() { return std::launder(reinterpret_cast<ConditionBinding*>(bytes)); }
};

// The condition bindings by cell; they go with their machine's context.
std::unordered_map<const char*, std::unique_ptr<ConditionStorage>>& conditions()
{
    // Each binding has its own heap storage, so its address stays the same when the map grows.
    static auto* map = new std::unordered_map<const char*, std::unique_ptr<ConditionStorage>>;
    return *map;
}

// Halts not yet logged, by machine: a machine that halts at every tick logs
// once, then the count when it settles.
std::unordered_map<const Machine*, uint32_t>& haltCounts()
{
    static auto* map = new std::unordered_map<const Machine*, uint32_t>;
    return *map;
}

} // namespace

// --- condition cells ---

void* writeCondition(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    // Every path returns null, so a caller cannot tell from the result whether the cell changed.
    // Operations other than a full write are ignored.
    if (op != HandleOps::WriteFull || !object || !reference || !argument)
        return nullptr;
    Context* context = object->context();
    char* cell = HandleBits::displaced(object, HandleBits::signedOffset(reference->offset, ~uint64_t(0)));
    if (!context || !holderOf(context, cell, CellBytes))
        return nullptr;
    const auto* args = static_cast<const HandleOps::WriteFullArgs*>(argument);
    uint64_t word = 0;
    // One byte is copied into a zeroed word, so any non-zero byte counts as true.
    std::memcpy(&word, args->value, 1);
    const bool value = word != 0;
    uint32_t state;
    std::memcpy(&state, cell + 16, 4);
    // Writing the value the cell already holds ends here, so dependents hear of changes only.
    if (value == bool(state & CellValue))
        return nullptr;
    state = value ? (state | CellValue) : (state & ~CellValue);
    // Stored before the notification, so that a dependent which reads the cell while it is being
    // told sees the new value.
    std::memcpy(cell + 16, &state, 4);
    const uint32_t flags = args->flags ? *args->flags : 0;
    // Going from 0x00 to 0x40 notifies. Going from 0x40 back to 0x00 does not, but from 0xC0 to
    // 0x80 it does, since bit 7 asks for the change to false as well. Silent and initial writes
    // never notify.
    if ((flags & (SilentWrite | HandleState::Initial)) || !(value || (state & CellReactsWhenFalse)))
        return nullptr;
    const uint64_t dependents = readWord(cell + 32);
    if (dependents >= 4)
        HandleState::notify(dependents, context, object, nullptr, args->frame, false);
    return nullptr;
}

// --- Animations ---

// Records alive, so that an animator's key is followed only when it names one.
std::unordered_set<const Animations*>& liveAnimations()
{
    static auto* set = new std::unordered_set<const Animations*>;
    return *set;
}

const TransitionScope* g_scope = nullptr;

Animations* Animations::fromKey(uint64_t key)
{
    // The key is the record's address as an integer. It is only compared with the live set until
    // it is found there, so the key of a record already deleted gives null and is not followed.
    auto* record = reinterpret_cast<Animations*>(uintptr_t(key));
    return key && liveAnimations().count(record) ? record : nullptr;
}

Animations* Animations::create(Machine* machine, Context* context)
{
    auto* record = new Animations;
    record->machine = machine;
    record->context = context;
    record->table = machine->machineWord & ~TagMask;
    liveAnimations().insert(record);
    return record;
}

void Animations::add(const void* animator, uint32_t entry)
{
    // Each distinct animator holds one reference. Adding the same one again keeps its first entry
    // and takes no second reference, which matches remove(), where only a successful erase gives
    // one back.
    if (animators.emplace(animator, entry).second)
        ++references;
}

void Animations::remove(const void* animator)
{
    if (!animators.erase(animator))
        return;
    // Copied out first, because release() below may delete this record. That happens when the
    // machine has already detached and this was the last animator.
    Machine* held = machine;
    Context* home = context;
    const bool last = animators.empty();
    // The machine holds its own reference while it is attached.
    release();
    if (!last || !held || !home || home->isDying())
        return;
    // The run comes at the end of the turn: the animator that ended may be
    // inside its own last frame, or replaced by a new one for its cell.
    held->run |= Machine::Pending;
    Ruda::ChangedHandlerScheduler::scheduleMachine(held, home);
}

void Animations::release()
{
    if (--references == 0) {
        liveAnimations().erase(this);
        delete this;
    }
}

bool Animations::animatesInto(const Context* home, StateRef ref) const
{
    // Looks for a running animator whose transition leads to exactly this state reference; a
    // target nested inside the state does not count. An entry that does not fit the image is
    // passed over.
    for (const auto& [animator, entry] : animators) {
        if (!inModule(home, entry, sizeof(TransitionEntry)))
            continue;
        TransitionEntry read;
        std::memcpy(&read, home->imageBase + entry, sizeof read);
        if (read.target == ref)
            return true;
    }
    return false;
}

void Animations::animatorStarted(uint64_t key, const void* animator, uint32_t transitionId)
{
    // The transition id is a distance from the machine's table, so the sum is the image offset
    // that animatesInto() reads: table 0x400 and id 0x40 give 0x440. A key with no live record is
    // ignored.
    if (Animations* record = fromKey(key))
        record->add(animator, uint32_t(record->table + transitionId));
}

void Animations::animatorEnded(uint64_t key, const void* animator)
{
    if (Animations* record = fromKey(key))
        record->remove(animator);
}

const TransitionScope* TransitionScope::current()
{
    // Null except while flushBindings() is notifying for a microstep with animated transitions.
    // The scope lives on that function's stack, so the pointer must not be kept after the
    // notification.
    return g_scope;
}

// --- the record ---

namespace {

// The mark of a record this process checked, in its reserved word: the
// record's address mixed with a key of the process, which image bytes cannot
// carry (an image that fills in the run-time words of a record it never had
// checked is checked like any other).
uint64_t checkedMark(const Machine* machine)
{
    // Made once, on first use, from a stack address and the clock, so marks written in one run of
    // the process are not expected to match in another.
    static const uint64_t key = [] {
        uint64_t seed = reinterpret_cast<uintptr_t>(&seed) ^ 0x9E3779B97F4A7C15ull;
        seed ^=
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0xBF58476D1CE4E5B9ull;
        return seed | 1;
    }();
    // The address is part of the mark, so a record copied elsewhere with its run-time words does
    // not match there and check() takes the long path again.
    uint64_t x = reinterpret_cast<uintptr_t>(machine) ^ key;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

size_t Machine::recordExtent(const KivoModule* module, const char* record, size_t room)
{
    // Falls back to the fixed size whenever the header cannot be read. Otherwise each slot adds 2
    // bytes, so five slots give RecordBytes + 10. The slot count comes from the image and not from
    // the record, which may not have been checked yet.
    if (!module || room < 8)
        return RecordBytes;
    const uint64_t header = readWord(record) & ~TagMask;
    const uint64_t size = module->imageSize();
    if (header % 8 != 0 || header < 4 || header > size || size - header < sizeof(MachineHeader))
        return RecordBytes;
    MachineHeader head;
    std::memcpy(&head, module->imageBase() + header, sizeof head);
    return RecordBytes + 2 * size_t(head.slotCount);
}

Machine* Machine::check(Context* context, void* address)
{
    // The fixed part must lie wholly inside one block of the context chain and be 8-aligned before
    // any field of it is read.
    Context* holder = holderOf(context, address, RecordBytes);
    if (!holder || reinterpret_cast<uintptr_t>(address) % 8 != 0)
        return nullptr;
    auto* machine = static_cast<Machine*>(address);
    // The short way for a record that was accepted before: the verifier and the owner test are
    // skipped, and only the room for the slots is tested again. A record with no slots never gets
    // here, since a count of zero is refused below.
    if (machine->checkedSlots && machine->reserved == checkedMark(machine))
        return holderOf(holder, address, RecordBytes + 2 * size_t(machine->checkedSlots)) ? machine : nullptr;
    const uint64_t header = machine->machineWord & ~TagMask;
    if (header % 8 != 0 || !inModule(holder, header, sizeof(MachineHeader)) || !accepted(holder, header, false, 0))
        return nullptr;
    MachineHeader head;
    std::memcpy(&head, holder->imageBase + header, sizeof head);
    // The slots follow the record directly, 2 bytes each, and must fit in the same block as it
    // does. Code that indexes them later tests against checkedSlots and not against the block.
    if (head.slotCount == 0 || !holderOf(holder, address, RecordBytes + 2 * size_t(head.slotCount)))
        return nullptr;
    // The owner is an object of the chain; the run-time words start empty
    // (an image holds no clock or animation pointers).
    const Object* owner = HandleBits::displaced<Object>(machine, machine->ownerOffset & ~int64_t(TagMask));
    if (!holder->holdsObject(owner) || machine->clock || machine->animations) {
        Ruda::VM::logRefusal("state machine record with an owner that is no object or run-time words filled in");
        return nullptr;
    }
    // Reached once all tests have passed. The run-time words are cleared and the slot count is
    // stored along with the mark, so the next call can take the short way.
    machine->run = 0;
    machine->runtimeFlags = 0;
    machine->checkedSlots = head.slotCount;
    machine->reserved = checkedMark(machine);
    return machine;
}

Machine* Machine::resolve(Object* from, uint64_t path)
{
    char* at = BindingInstance::resolveTarget(from, path, false);
    return at ? check(from->context(), at) : nullptr;
}

Object* Machine::owner() const
{
    // The record stores its distance to the owner, so the owner is worked out at each call and no
    // pointer is kept.
    return HandleBits::displaced<Object>(const_cast<Machine*>(this), ownerOffset & ~int64_t(TagMask));
}

Context* Machine::context() const
{
    return owner()->context();
}

const MachineHeader* Machine::header(const Context* context) const
{
    // Makes no bounds test of its own: it is for records that check() has accepted.
    return reinterpret_cast<const MachineHeader*>(context->imageBase + (machineWord & ~TagMask));
}

const TransitionEntry* Machine::entryAt(const Context* context, uint32_t offset) const
{
    const uint64_t at = (machineWord & ~TagMask) + offset;
    // Bounds are tested twice, because slotCount can be read only once the fixed part is known to
    // be in the image, and it then sets the full length. The slot range must fit as well: with 4
    // checked slots, firstSlot 3 and slotCount 2 reach 5 and the entry is refused. microstep()
    // writes the slots without testing again.
    if (offset % 2 != 0 || !inModule(context, at, TransitionEntry::bytes(0)))
        return nullptr;
    const auto* entry = reinterpret_cast<const TransitionEntry*>(context->imageBase + at);
    if (!inModule(context, at, TransitionEntry::bytes(entry->slotCount)) ||
        uint32_t(entry->firstSlot) + entry->slotCount > checkedSlots)
        return nullptr;
    return entry;
}

const StateEntry* Machine::stateEntry(const Context* context, uint32_t id) const
{
    // State entries follow the header as an array indexed by id. Null means that the id lies
    // outside the image, and callers that walk a parent chain then stop.
    const uint64_t at = (machineWord & ~TagMask) + sizeof(MachineHeader) + sizeof(StateEntry) * uint64_t(id);
    return inModule(context, at, sizeof(StateEntry)) ? reinterpret_cast<const StateEntry*>(context->imageBase + at)
                                                     : nullptr;
}

void Machine::setState(uint32_t slot, uint16_t value)
{
    // An out-of-range slot or an unchanged value does nothing. Otherwise dependents are told, but
    // no entry or exit handler, clock or transition runs.
    if (slot >= checkedSlots || slots()[slot] == value)
        return;
    slots()[slot] = value;
    if (dependents >= 4)
        notifyDependents(context(), BindingInstance::slotBit(slot));
}

void Machine::printSlots() const
{
    for (uint32_t i = 0; i < checkedSlots; ++i)
        std::printf("%u ", unsigned(slots()[i]));
    std::printf("\n");
}

void Machine::setInspectorHook(InspectorHook hook)
{
    g_inspector = hook;
}

size_t Machine::liveConditionCount()
{
    return conditions().size();
}

void Machine::registerCleanup(Context* context)
{
    // Clocks, conditions, animations and halt reports all ask for cleanup. The flag makes sure
    // that the machine is registered just once.
    if (runtimeFlags & CleanupRegistered)
        return;
    runtimeFlags |= CleanupRegistered;
    Context::registerCleanup<Machine, &Machine::cleanup>(context, this);
}

void Machine::cleanup()
{
    // Ticking stops before the clock is deleted, because stopTicking() finds the timer to stop in
    // the clock.
    if ((machineWord & Ticking) && clock)
        stopTicking();
    if (animations) {
        // Running animators may keep the record alive after this. With machine and context null,
        // their remove() calls still drop references but schedule no run.
        animations->machine = nullptr;
        animations->context = nullptr;
        animations->release();
        animations = nullptr;
    }
    delete clock;
    clock = nullptr;
    auto& map = conditions();
    // The map is keyed by cell, so every entry has to be looked at to find those of this machine.
    // erase() hands back the next iterator, which keeps the walk valid.
    for (auto it = map.begin(); it != map.end();) {
        ConditionBinding* binding = it->second->binding();
        if (binding->machine == this) {
            BindingInstance::release(binding->instance(), binding->context);
            binding->context = nullptr;
            CustomBindingInstance::forget(binding);
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    haltCounts().erase(this);
    runtimeFlags &= ~CleanupRegistered;
}

// --- running ---

void Machine::start(Machine* machine, Context* context)
{
    machine = check(context, machine);
    if (!machine) {
        KLog(static_cast<const void*>(context)) << "Kivo VM: a state machine record does not fit its context";
        return;
    }
    // Collects the initially active states, slot by slot, each followed by its chain of parents: a
    // slot holding 5, whose parent is 3 with no parent above, gives 5, 3. The limit of 1024 steps
    // ends a chain that loops.
    InlineList<uint16_t, 9> entries;
    for (uint32_t slot = 0; slot < machine->checkedSlots; ++slot) {
        uint32_t id = machine->slots()[slot];
        for (uint32_t steps = 0; id != 0 && steps < 1024; ++steps) {
            entries.push(uint16_t(id));
            const StateEntry* state = machine->stateEntry(context, id);
            id = state ? state->chainParent : 0;
        }
    }
    depthUp(machine);
    // Entry handlers run first, and eventless transitions start only if the context survives them.
    // A false result means that the context is dying.
    if (machine->enterAndExit(context, nullptr, 0, entries.data(), entries.size()))
        machine->runLoop(context);
    if (!context->isDying())
        depthDown(machine);
}

void Machine::receive(DependencyNode* node, Context* context, Object* object, void* arguments)
{
    if (!node || !object || !context || context->isDying())
        return;
    // As read here, a receiver holds the offset from the object to the machine at byte 16, the
    // number of transitions at 24 and their offsets from 28. The machine is checked before the
    // list, since the list is verified against the machine's table.
    const char* receiver = reinterpret_cast<const char*>(node);
    const uint64_t word = readWord(receiver + 16);
    if (word < 4)
        return;
    Machine* machine = check(context, HandleBits::displaced(object, HandleBits::signedOffset(word, ~TagMask)));
    if (!machine)
        return;
    uint32_t count;
    std::memcpy(&count, receiver + 24, 4);
    const uint64_t at = uint64_t(receiver - context->imageBase);
    if (count &&
        (!inModule(context, at, 28 + 4 * size_t(count)) ||
            !accepted(context, at, true, machine->machineWord & ~TagMask)))
        return;
    // Position arguments are not a call context, so conditions then run without event arguments.
    auto* event = HandleState::isPositionArguments(arguments) ? nullptr : static_cast<Ruda::VM::JSContext*>(arguments);
    depthUp(machine);
    if (count) {
        // Checked by the verifier; 4-aligned in the 8-aligned record.
        const auto* offsets = reinterpret_cast<const uint32_t*>(receiver + 28);
        if (machine->fire(context, at, offsets, count, false, event, false))
            machine->run |= Pending;
        if (context->isDying())
            return;
        // Only the outermost run goes on to eventless transitions. A receive nested in a handler
        // fires its own transition and leaves Pending set, and the run around it carries on.
        // Testing the bit, and not just the result of fire(), also catches a nested event that
        // fired when the outer one did not.
        if (depthOf(machine) == 1 && (machine->run & Pending))
            machine->runLoop(context);
    } else {
        // A receiver without transitions of its own only asks for the eventless ones to be tried
        // again, and that run is left to the scheduler.
        machine->run |= Pending;
        Ruda::ChangedHandlerScheduler::scheduleMachine(machine, context);
    }
    if (!context->isDying())
        depthDown(machine);
}

void Machine::runDeferred(Context* context)
{
    // Does nothing if a loop has run since the request, because runLoop() clears Pending, or if
    // the machine is in the middle of a run.
    if (!(run & Pending) || depthOf(this) != 0 || !context || context->isDying())
        return;
    depthUp(this);
    runLoop(context);
    if (!context->isDying())
        depthDown(this);
}

void Machine::runLoop(Context* context)
{
    // Cleared at the start, so a request made by a handler during the loop is not wiped out
    // afterwards.
    run &= ~Pending;
    const MachineHeader* head = header(context);
    const uint32_t count = head->eventlessCount;
    const uint64_t list = head->eventless & ~TagMask;
    if (count == 0 || list % 4 != 0 || !inModule(context, list, 4 * size_t(count)))
        return;
    const auto* offsets = reinterpret_cast<const uint32_t*>(context->imageBase + list);
    std::vector<uint32_t>& trace = scratchTrace();
    const size_t mark = trace.size();
    // Each turn is one microstep, and its effects are visible to the next. The loop ends well when
    // nothing fires; using up all the steps counts as a halt and leaves the machine in the
    // configuration it has reached.
    for (uint32_t step = 0; step < MaxMicrosteps; ++step) {
        const bool fired = fire(context, list, offsets, count, true, nullptr, true);
        if (context->isDying())
            return;
        if (!fired) {
            trace.resize(mark);
            // Three halts in a row log the first in full and raise the count to 2, so settling
            // then logs "2 more halts". If there was only the one halt, nothing more is logged.
            if (runtimeFlags & Halted) {
                runtimeFlags &= ~Halted;
                auto found = haltCounts().find(this);
                const uint32_t repeated = found == haltCounts().end() ? 0 : found->second;
                haltCounts().erase(this);
                if (repeated)
                    KLog(static_cast<const void*>(context))
                        << "State machine settled after " << repeated << (repeated == 1 ? " more halt" : " more halts");
            }
            return;
        }
    }
    reportHalt(context, trace.data() + mark, trace.size() - mark);
    trace.resize(mark);
}

bool Machine::scanEntry(const Context* context, uint32_t offset, ScanEntry* made) const
{
    const TransitionEntry* entry = entryAt(context, offset);
    // A source outside the slots is never active: the entry is left out.
    if (!entry || refSlot(entry->source) >= checkedSlots)
        return false;
    made->at = uint64_t(reinterpret_cast<const char*>(entry) - context->imageBase);
    // The source covers the ids from low up to, but not including, high: id 4 with a count of 3
    // covers 4, 5 and 6, the state itself and those nested in it. An active id anywhere in that
    // range makes the source active.
    made->slot = uint16_t(refSlot(entry->source));
    made->low = uint16_t(refId(entry->source));
    made->high = uint16_t(refId(entry->source) + refCount(entry->source));
    made->padding = 0;
    return true;
}

bool Machine::fire(Context* context, uint64_t listAt, const uint32_t* offsets, uint32_t count, bool eventless,
    Ruda::VM::JSContext* event, bool trace)
{
    KivoModule* module = context->module;
    if (!module) {
        // An image without a module (hand-made): no table outlives the call.
        InlineList<ScanEntry, 16> local;
        for (uint32_t i = 0; i < count; ++i) {
            ScanEntry made;
            if (scanEntry(context, offsets[i], &made))
                local.push(made);
        }
        return microstep(context, local.data(), local.size(), eventless, event, trace);
    }
    const ScanKey key{uint64_t(module->id()), listAt, machineWord & ~TagMask};
    // The last table used, for the next event of the same list.
    static ScanKey lastKey{~uint64_t(0), 0, 0};
    // The pointer stays good because entries are never removed from the tables and map nodes do
    // not move. These statics take no lock, so two threads must not fire machines at the same
    // time.
    static const std::vector<ScanEntry>* lastTable = nullptr;
    const std::vector<ScanEntry>* table = lastTable;
    if (!table || !(key == lastKey)) {
        ScanTables& tables = scanTables();
        auto found = tables.find(key);
        if (found == tables.end()) {
            std::vector<ScanEntry> made;
            made.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                ScanEntry entry;
                // Entries that do not fit are left out once, when the table is made. Machines that
                // share the key also share the table, and its slot bounds hold for each of them
                // because the slot count comes from the same header.
                if (scanEntry(context, offsets[i], &entry))
                    made.push_back(entry);
            }
            found = tables.emplace(key, std::move(made)).first;
        }
        table = &found->second;
        lastKey = key;
        lastTable = table;
    }
    return microstep(context, table->data(), table->size(), eventless, event, trace);
}

bool Machine::microstep(
    Context* context, const ScanEntry* scan, size_t count, bool eventless, Ruda::VM::JSContext* event, bool trace)
{
    // Candidates, in list order: one slot read per entry, and only an entry
    // whose source is active is read.
    InlineList<const TransitionEntry*, 9> kept;
    const uint16_t* values = slots();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t value = values[scan[i].slot];
        // With a range of 4 to 7, an active id of 5 passes and 7 does not. Conditions are
        // evaluated only for sources that pass, and before this microstep writes any slot.
        if (value < scan[i].low || value >= scan[i].high)
            continue;
        const auto* entry = reinterpret_cast<const TransitionEntry*>(context->imageBase + scan[i].at);
        if (eventless) {
            const uint32_t sourceId = refId(entry->source);
            const uint32_t targetId = refId(entry->target);
            // Passes over a transition into a part of its own source that is already active:
            // source 2 covering ids 2 to 5, with target 4 active. An unguarded one would otherwise
            // fire at each step, and runLoop() would end in a halt.
            if (targetId > sourceId && targetId < sourceId + refCount(entry->source) && isActive(entry->target))
                continue;
        }
        if (isEnabled(context, entry, event))
            kept.push(entry);
        // Evaluating the condition may have run code that ended the context, so the remaining
        // entries are not read.
        if (context->isDying())
            return false;
    }
    const size_t n = kept.size();
    if (n == 0)
        return false;
    InlineList<uint8_t, 9> dropped;
    for (size_t i = 0; i < n; ++i)
        dropped.push(0);
    auto strictlyInside = [](StateRef inner, StateRef outer) {
        return refId(inner) > refId(outer) && refId(inner) < refId(outer) + refCount(outer);
    };
    for (size_t e = 0; e < n; ++e) {
        for (size_t g = e + 1; g < n && !dropped[e]; ++g) {
            if (dropped[g])
                continue;
            const TransitionEntry* earlier = kept[e];
            const TransitionEntry* later = kept[g];
            // Of two transitions from the same source, the one earlier in the list stays.
            if (earlier->source == later->source) {
                dropped[g] = 1;
                continue;
            }
            const bool laterInner = strictlyInside(later->source, earlier->source);
            const bool earlierInner = strictlyInside(earlier->source, later->source);
            // Neither source contains the other, so the two can fire together unless their slots
            // overlap, which is settled further down.
            if (!laterInner && !earlierInner)
                continue;
            const TransitionEntry* inner = laterInner ? later : earlier;
            const TransitionEntry* outer = laterInner ? earlier : later;
            // For an event the inner source wins whatever the list order: with an outer source
            // covering 1 to 5 and an inner one at 3, the outer transition is dropped. For
            // eventless transitions the earlier one stays if the inner target remains strictly
            // inside the outer source, and the later one stays if it does not.
            if (!eventless) {
                dropped[laterInner ? e : g] = 1;
            } else if (strictlyInside(inner->target, outer->source)) {
                dropped[g] = 1;
            } else {
                dropped[e] = 1;
            }
        }
    }
    // Remaining entries by source id; then slot conflicts.
    InlineList<const TransitionEntry*, 9> order;
    for (size_t i = 0; i < n; ++i) {
        if (!dropped[i])
            order.push(kept[i]);
    }
    // A stable insertion sort: the list is short, and std::stable_sort would
    // ask the heap for its buffer on every event.
    for (size_t i = 1; i < order.size(); ++i) {
        const TransitionEntry* moving = order[i];
        size_t at = i;
        for (; at > 0 && refId(moving->source) < refId(order[at - 1]->source); --at)
            order[at] = order[at - 1];
        order[at] = moving;
    }
    const size_t m = order.size();
    InlineList<uint8_t, 9> conflict;
    for (size_t i = 0; i < m; ++i)
        conflict.push(0);
    for (size_t a = 0; a < m; ++a) {
        for (size_t b = a + 1; b < m && !conflict[a]; ++b) {
            if (conflict[b])
                continue;
            const TransitionEntry* x = order[a];
            const TransitionEntry* y = order[b];
            const uint32_t xs = x->firstSlot, xe = xs + x->slotCount;
            const uint32_t ys = y->firstSlot, ye = ys + y->slotCount;
            if (xs >= ye || ys >= xe)
                continue;
            // Overlapping slot ranges cannot both be written. The lower first slot wins, then the
            // longer range, then the earlier in order. Slots 0 to 2 against 2 to 3 share slot 2,
            // so the second transition is dropped.
            if (xs != ys)
                conflict[xs > ys ? a : b] = 1;
            else if (x->slotCount != y->slotCount)
                conflict[x->slotCount < y->slotCount ? a : b] = 1;
            else
                conflict[b] = 1;
        }
    }
    InlineList<uint16_t, 9> exits;
    InlineList<uint16_t, 9> entries;
    InlineList<uint32_t, 9> animated;
    uint32_t changedSlots = 0;
    std::vector<uint32_t>& words = scratchTrace();
    const size_t firstWord = words.size();
    bool any = false;
    for (size_t i = 0; i < m; ++i) {
        if (conflict[i])
            continue;
        const TransitionEntry* entry = order[i];
        any = true;
        if (trace)
            words.push_back((entry->id & TransitionTrace::TransitionMask) |
                ((entry->cell & TransitionEntry::Reverse) ? TransitionTrace::ReverseBit : 0));
        if (entry->cell & TransitionEntry::Animated)
            animated.push(uint32_t(reinterpret_cast<const char*>(entry) - context->imageBase));
        const uint16_t* values = entry->values();
        // All slots of all chosen transitions are written before any handler runs, so handlers see
        // the finished configuration. The old value has to be read before it is overwritten,
        // because the exit chain starts from it.
        for (uint32_t s = 0; s < entry->slotCount; ++s) {
            const uint32_t slot = uint32_t(entry->firstSlot) + s;
            changedSlots |= BindingInstance::slotBit(slot);
            uint32_t old = slots()[slot];
            slots()[slot] = values[s];
            // Climbs from the old state up to the transition's domain, which is itself neither
            // left nor entered. With domain 1, an old chain of 4, 2, 1 exits 4 and then 2. An
            // empty slot exits nothing. The entries below are gathered the same way, innermost
            // first.
            for (uint32_t steps = 0; old != 0 && old != entry->domain && steps < 1024; ++steps) {
                exits.push(uint16_t(old));
                const StateEntry* state = stateEntry(context, old);
                old = state ? state->chainParent : 0;
            }
            uint32_t now = values[s];
            for (uint32_t steps = 0; now != 0 && now != entry->domain && steps < 1024; ++steps) {
                entries.push(uint16_t(now));
                const StateEntry* state = stateEntry(context, now);
                now = state ? state->chainParent : 0;
            }
        }
    }
    if (!any)
        return false;
    if (trace && words.size() > firstWord)
        words.back() |= TransitionTrace::LastOfMicrostepBit;
    // True although the context is dying: the transition did fire, and the callers test isDying()
    // before they go on. Bindings are told only after the handlers have run.
    if (!enterAndExit(context, exits.data(), exits.size(), entries.data(), entries.size()))
        return true;
    flushBindings(context, animated.data(), animated.size(), changedSlots);
    return true;
}

bool Machine::isEnabled(Context* context, const TransitionEntry* entry, Ruda::VM::JSContext* event)
{
    const bool reverse = entry->cell & TransitionEntry::Reverse;
    // A delay of 500 on a source entered at 200 is met from clock time 700 on. Without a clock a
    // timed transition cannot fire. A source the clock has no entry for is taken as entered at 0.
    if (entry->time > 0) {
        if (!clock || clock->time < entry->time)
            return false;
        const uint32_t entered = clock->entered.try_emplace(uint16_t(refId(entry->source)), 0).first->second;
        if (clock->time - entered < entry->time)
            return false;
    }
    // Not while the source is still being animated into.
    if ((entry->function & TransitionEntry::OnlyWhenFullyEntered) && animations &&
        animations->animatesInto(context, entry->source))
        return false;
    const uint64_t function = entry->function & ~TagMask;
    // A function takes precedence over a condition cell and also gets the event's arguments. A
    // reversed transition is enabled when its condition is false.
    if (function >= 4)
        return runCondition(context, owner(), function, event) != reverse;
    const uint64_t cell = entry->cell & ~TagMask;
    if (cell != 0) {
        char* at = HandleBits::displaced(this, HandleBits::signedOffset(cell));
        if (!holderOf(context, at, CellBytes))
            return false;
        return conditionValue(context, at) != reverse;
    }
    // With neither a function nor a cell to ask, an active source is enough.
    return true;
}

bool Machine::conditionValue(Context* context, char* cell)
{
    auto& map = conditions();
    auto found = map.find(cell);
    // The binding is made when the cell is first read. Later reads find it in the map and take the
    // value from the cell's state word, which the binding keeps current.
    if (found == map.end()) {
        // The cell's binding record names the condition function.
        const uint64_t record = readWord(cell + 8) & ~TagMask;
        if (!inModule(context, record, ConditionFunctionAt + 8))
            return false;
        const uint64_t function = readWord(context->imageBase + record + ConditionFunctionAt) & ~TagMask;
        auto storage = std::make_unique<ConditionStorage>();
        auto* binding = new (storage->bytes) ConditionBinding;
        binding->machine = this;
        binding->context = context;
        binding->cell = cell;
        binding->function = function;
        // The distance from the owner to the cell, from which writeCondition() finds the cell
        // again when it is given the owner object.
        binding->target.offset = uint64_t(cell - reinterpret_cast<char*>(owner()));
        binding->target.dispatcher = ConditionDispatcherId;
        // Entered in the map before the condition first runs, so a nested read of the same cell
        // finds this binding and does not make a second one.
        found = map.emplace(cell, std::move(storage)).first;
        registerCleanup(context);
        // The first evaluation sets the value without telling anyone.
        binding->instance()->link = BindingInstance::Scheduled;
        BindingInstance::run(binding->instance(), {context, HandleState::Initial});
    }
    uint32_t state;
    std::memcpy(&state, cell + 16, 4);
    return state & CellValue;
}

bool Machine::enterAndExit(
    Context* context, const uint16_t* exits, size_t exitCount, const uint16_t* entries, size_t entryCount)
{
    // Exits are taken off the clock before entries are put on, so a state that is left and entered
    // again in one microstep starts its delay afresh.
    for (size_t i = 0; i < exitCount; ++i) {
        const StateEntry* state = stateEntry(context, exits[i]);
        if (state && (state->flags & StateEntry::Timed) && clock)
            clock->entered.erase(exits[i]);
    }
    for (size_t i = 0; i < entryCount; ++i) {
        const StateEntry* state = stateEntry(context, entries[i]);
        if (!state || !(state->flags & StateEntry::Timed))
            continue;
        if (!clock) {
            clock = new StateClock;
            clock->context = context;
            registerCleanup(context);
        }
        clock->entered.try_emplace(entries[i], clock->time);
    }
    if (clock) {
        // The clock runs only while some timed state is active. Its time goes back to zero when it
        // stops, because the next start measures from its own beginning, and entry times recorded
        // before that must be on the same scale.
        if ((machineWord & Ticking) && clock->entered.empty()) {
            stopTicking();
            clock->time = 0;
        } else if (!(machineWord & Ticking) && !clock->entered.empty()) {
            if (startTicking()) {
                machineWord |= Ticking;
            } else {
                // One message for the whole process, however many machines fail to start ticking.
                static bool told = false;
                if (!told) {
                    told = true;
                    KLog(static_cast<const void*>(context))
                        << "Kivo VM: no frame loop and no main loop; timed state-machine transitions do not fire";
                }
            }
        }
    }
    // The hook runs after the slots and the clock are up to date but before any exit or entry
    // handler.
    if ((machineWord & Watched) && g_inspector)
        g_inspector(this, context);
    Object* self = owner();
    auto runHandler = [&](uint64_t word) {
        const uint64_t node = word & ~TagMask;
        // A node is read in place: it must be whole and aligned in the image.
        if (node < 4 || node % alignof(ChangedHandlerNode) || !inModule(context, node, sizeof(ChangedHandlerNode)))
            return true;
        Ruda::ChangedHandlerScheduler::runChangedHandler(
            reinterpret_cast<DependencyNode*>(context->imageBase + node), context, self, nullptr, false);
        return !context->isDying();
    };
    // All exit handlers run before the first entry handler.
    for (size_t i = 0; i < exitCount; ++i) {
        const StateEntry* state = stateEntry(context, exits[i]);
        if (state && !runHandler(state->exited))
            return false;
    }
    for (size_t i = 0; i < entryCount; ++i) {
        const StateEntry* state = stateEntry(context, entries[i]);
        if (state && !runHandler(state->entered))
            return false;
    }
    return true;
}

void Machine::notifyDependents(Context* context, uint32_t changedSlots)
{
    // Bindings whose state tests read none of the changed slots are not
    // marked: only those that may choose otherwise choose again.
    BindingInstance::ChangedSlots scope;
    // The mask goes with this one dependents list. The previous scope is kept and put back
    // afterwards, so a notification nested in this one does not change the mask of the outer one.
    scope.list = &dependents;
    scope.mask = changedSlots;
    scope.outer = BindingInstance::changedSlots();
    BindingInstance::setChangedSlots(&scope);
    HandleState::notify(dependents, context, owner(), nullptr, nullptr, false);
    BindingInstance::setChangedSlots(scope.outer);
}

void Machine::flushBindings(Context* context, const uint32_t* animated, size_t animatedCount, uint32_t changedSlots)
{
    // With no dependents nothing would choose again, so no animation record is made even for
    // animated transitions.
    if (dependents < 4)
        return;
    if (!animatedCount) {
        notifyDependents(context, changedSlots);
        return;
    }
    // The bindings choose again inside the scope of the animated
    // transitions: the behaviours those transitions list animate the change.
    if (!animations) {
        animations = Animations::create(this, context);
        registerCleanup(context);
    }
    TransitionScope scope;
    scope.animations = animations;
    scope.table = animations->table;
    scope.animated = animated;
    scope.count = animatedCount;
    scope.outer = g_scope;
    g_scope = &scope;
    notifyDependents(context, changedSlots);
    g_scope = scope.outer;
}

void Machine::setConfiguration(Context* context, const StateRef* refs, size_t count)
{
    // Slots that no reference names end up at zero. If two references name the same slot, the one
    // that sorts later is the one that stays. No handlers, clock or transitions run, and the full
    // mask has all dependents choose again.
    std::vector<StateRef> sorted(refs, refs + count);
    std::sort(sorted.begin(), sorted.end());
    std::fill(slots(), slots() + checkedSlots, uint16_t(0));
    for (StateRef ref : sorted) {
        // References outside the machine are ignored.
        if (refSlot(ref) < checkedSlots && (ref >> 30) == 0)
            slots()[refSlot(ref)] = uint16_t(refId(ref));
    }
    flushBindings(context, nullptr, 0, ~uint32_t(0));
}

bool Machine::startTicking()
{
    // A canvas is preferred, and the clock's timer then stays zero. stopTicking() uses this to
    // tell which of the two sources it has to stop.
    if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current()) {
        canvas->startAnimation(&Machine::tick, this);
        return true;
    }
    // No canvas: the main loop's timer gives frames of 16 ms, timed from
    // when it started as the canvas times its callbacks.
    EventLoop* loop = EventLoop::mainLoop();
    if (!loop || !clock)
        return false;
    Machine* self = this;
    clock->timerStart = ElapsedTimer::now();
    clock->timer = loop->startTimer(16, [self] {
        if (!self->clock || !self->clock->timer)
            return;
        const double elapsed = double(ElapsedTimer::now() - self->clock->timerStart) / 1e6;
        tick(Ruda::VM::FramePhase::Tick, elapsed, 0, nullptr, self);
    });
    return clock->timer != 0;
}

void Machine::stopTicking()
{
    // The timer id is zeroed before the timer is stopped, so a callback that still arrives sees
    // zero and returns.
    machineWord &= ~Ticking;
    if (clock && clock->timer) {
        const uint64_t timer = clock->timer;
        clock->timer = 0;
        if (EventLoop* loop = EventLoop::mainLoop())
            loop->stopTimer(timer);
        return;
    }
    if (Ruda::VM::CanvasHooks* canvas = Ruda::VM::CanvasHooks::current())
        canvas->stopAnimation(&Machine::tick, this);
}

Ruda::VM::FrameResult Machine::tick(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    auto* machine = static_cast<Machine*>(data);
    // Finished ends the callbacks for other phases and for a machine whose clock is gone.
    if (phase != Ruda::VM::FramePhase::Tick || !machine->clock)
        return Ruda::VM::FrameResult::Finished;
    Context* context = machine->clock->context;
    if (!context || context->isDying())
        return Ruda::VM::FrameResult::Finished;
    depthUp(machine);
    // Drops the fraction, so 16.7 becomes 16, and limits the value to the range of the 32-bit
    // clock, since converting a double outside that range is undefined in C++.
    machine->clock->time = elapsed <= 0 ? 0 : elapsed >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(elapsed);
    // Timed transitions are tried here whether or not Pending is set, because the passing of time
    // alone can enable them.
    machine->runLoop(context);
    if (!context->isDying())
        depthDown(machine);
    return Ruda::VM::FrameResult::KeepRunning;
}

void Machine::reportHalt(Context* context, const uint32_t* words, size_t count)
{
    if (runtimeFlags & Halted) {
        ++haltCounts()[this];
        return;
    }
    runtimeFlags |= Halted;
    // The count is keyed by the machine's address, so it has to go when the machine does.
    // cleanup() erases it.
    registerCleanup(context);
    haltCounts()[this] = 0;
    // The element that declares the machine: the compound whose machine
    // record sits where this one does.
    const Helium::Debug::Data* data = context->module ? context->module->debugData().get() : nullptr;
    const Helium::Debug::Compound* declaring = nullptr;
    if (data) {
        // The record's place in the block, counted from the end of the context header, is what the
        // compounds' instanceOffset is compared with.
        const uint64_t position =
            uint64_t(reinterpret_cast<char*>(this) - reinterpret_cast<char*>(context)) - Context::HeaderSize;
        for (const auto& [id, compound] : data->compounds()) {
            // Several compounds can match the same position. Taking the lowest id makes the answer
            // independent of the order in which they are visited.
            if (compound->machine && compound->machine->instanceOffset == position &&
                (!declaring || compound->id < declaring->id))
                declaring = compound;
        }
    }
    KLog log(static_cast<const void*>(context));
    if (!declaring || !declaring->sourceFile()) {
        log << "Halted state machine that had not terminated";
        return;
    }
    log << "Halted element " << declaring->sourceFile()->displayName.toStdString()
        << " state machine that had not terminated after";
    log.append(DebuggerVariant(
        std::make_shared<const TransitionTrace>(TransitionTrace::build(data->name(), declaring->id, words, count))));
}

} // namespace Vador
