#include "vm/interpreter/binding_instance.h"

#include "core/device/device_info.h"
#include "core/log/klog.h"
#include "vm/handles/address_set.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/packed_state.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/instruction_operands.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"
#include "vm/types/type_descriptor.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

// The binding part of a custom binding follows its vtable pointer.
constexpr size_t CustomBindingOffset = sizeof(void*);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CustomBindingInstance, binding) == CustomBindingOffset);
#pragma GCC diagnostic pop

using Ruda::VM::Runtime;

namespace {

constexpr uint32_t BindingDependencyKind = 3u << 16;

// The binding-dependency nodes in use (taken and not given back): an
// instance's dependency head is followed only when it names one of them.
AddressSet& nodesInUse()
{
    static auto* nodes = new AddressSet;
    return *nodes;
}

// The custom instances native code made. They live for the process (their
// storage is owned elsewhere and never destroyed through the class).
AddressSet& nativeInstances()
{
    static auto* instances = new AddressSet;
    return *instances;
}

// Whether a binding word of object may attach the instance at at: a native
// instance made by CustomBindingInstance, or a compiled one inside the
// blocks of object's context chain that claims no native part and whose
// dependency head is empty or a node of its own. Logs the refusal.
bool acceptsInstance(void* at, Object* object)
{
    auto* instance = static_cast<BindingInstance*>(at);
    if (nativeInstances().contains(instance))
        return true;
    // Only contexts made from a module hold compiled data; a native root
    // without one, or the image the compiler is building, holds ours.
    Context* context = object ? object->context() : nullptr;
    if (!context || !context->module)
        return true;
    const char* refusal = nullptr;
    if (reinterpret_cast<uintptr_t>(at) % 8 != 0 || !context->blockContains(at, sizeof(BindingInstance)))
        refusal = "binding word names no binding instance of the context";
    else if (instance->flags & BindingInstance::Custom)
        refusal = "binding instance claims to be a native one";
    else if (BindingDependencyNode* head = instance->dependencies;
             head && (!nodesInUse().contains(head) || head->instance() != instance))
        refusal = "binding instance's dependency list names no node of its own";
    if (!refusal)
        return true;
    Ruda::VM::logRefusal(refusal);
    return false;
}

// DependencyNode::reserved of a node taken from its binding context's spare
// room: it goes back to that room's list, never to the runtime's.
constexpr uint32_t SpareNode = 1;

// A node from home's spare room (when given: the binding's clean-up entry is
// registered with home, so every node is given back before home's block is
// freed), else from the runtime's free list, else from the system
// allocator, with every field cleared: a recycled node must not keep the
// removed-flag of a notification that held it before.
BindingDependencyNode* takeNode(Context* home)
{
    void* memory = nullptr;
    bool spare = false;
    if (Context::SpareRoom* room = home ? home->spareRoom() : nullptr) {
        if (room->freeNodes) {
            memory = room->freeNodes;
            room->freeNodes = static_cast<BindingDependencyNode*>(memory)->nextInBinding;
        } else {
            memory = home->takeSpare(sizeof(BindingDependencyNode));
        }
        spare = memory != nullptr;
    }
    Runtime* runtime = Runtime::current();
    if (memory) {
    } else if (runtime && runtime->freeDependencyNodes) {
        memory = runtime->freeDependencyNodes;
        runtime->freeDependencyNodes = runtime->freeDependencyNodes->nextInBinding;
    } else {
        memory = ::operator new(sizeof(BindingDependencyNode));
    }
    auto* node = new (memory) BindingDependencyNode;
    if (spare)
        node->reserved = SpareNode;
    nodesInUse().insert(node);
    return node;
}

// Unlinks a node from its cell and its context and puts it on the free list
// it came from.
void giveBack(BindingDependencyNode* node)
{
    node->unlink();
    nodesInUse().erase(node);
    node->binding = 0;
    Context* home = node->context;
    node->context = nullptr;
    if (node->reserved == SpareNode) {
        Context::SpareRoom* room = home->spareRoom();
        node->nextInBinding = static_cast<BindingDependencyNode*>(room->freeNodes);
        room->freeNodes = node;
        return;
    }
    if (Runtime* runtime = Runtime::current()) {
        node->nextInBinding = runtime->freeDependencyNodes;
        runtime->freeDependencyNodes = node;
    } else {
        ::operator delete(node);
    }
}

// The context cleanup of a binding: drops what dependencies remain when the
// context is destroyed. One made in the context's spare room is not deleted.
struct BindingCleanup final : Context::Cleanup {
    BindingCleanup(Context* context, BindingInstance* binding, bool spare)
        : Cleanup(context), instance(binding), inSpareRoom(spare)
    {
    }
    ~BindingCleanup() override
    {
        BindingInstance::cleanup(instance, context());
        instance->flags &= ~(BindingInstance::CleanupRegistered | BindingInstance::CleanupAtHome);
    }
    void run() override
    {
        if (inSpareRoom)
            this->~BindingCleanup();
        else
            delete this;
    }
    BindingInstance* instance;
    bool inSpareRoom;
};
static_assert(sizeof(BindingCleanup) + 2 * sizeof(BindingDependencyNode) <= Context::SpareBytesPerBinding);
static_assert(sizeof(BindingCleanup) % 8 == 0 && sizeof(BindingDependencyNode) % 8 == 0);

// The context a binding's records may be taken from: context, when the
// instance lies in its own block (the records then die with the block the
// instance dies with) and it has spare room.
Context* spareHome(BindingInstance* instance, Context* context)
{
    if (!context || !(context->releaseCallbacks & Context::HasSpareRoom))
        return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(instance);
    const auto start = reinterpret_cast<uintptr_t>(context);
    return at >= start && at - start < context->blockBytes ? context : nullptr;
}

bool contextDying(const BindingRunRecord& record)
{
    return record.context && record.context->isDying();
}

// Steps shared by every evaluation: nothing for a dying context; the plain
// dependencies are rebuilt by the evaluation, so they are dropped first.
// False when the binding must not run (dying, or released meanwhile).
bool beginEvaluation(BindingInstance* instance, const BindingRunRecord& record)
{
    if (contextDying(record))
        return false;
    instance->flags &= ~BindingInstance::Dirty;
    BindingInstance::dropPlainDependencies(instance);
    return !(instance->link & BindingInstance::Scheduled);
}

// A custom binding's evaluation, with the runtime's current binding pointing
// at it so that tracked reads record their dependencies in it.
void evaluateCustom(BindingInstance* instance, const BindingRunRecord& record)
{
    if (!beginEvaluation(instance, record))
        return;
    Runtime* runtime = Runtime::instance();
    Ruda::VM::CurrentBinding current;
    current.collector = instance;
    current.evaluated = instance;
    current.runContext = record.context;
    current.runFlags = record.flags;
    Ruda::VM::JSContext call(runtime);
    call.context = record.context;
    Ruda::VM::JSContext* savedContext = runtime->bindingContext;
    Ruda::VM::CurrentBinding* savedBinding = runtime->binding;
    runtime->bindingContext = &call;
    runtime->binding = &current;
    CustomBindingInstance::fromInstance(instance)->evaluate(record);
    runtime->bindingContext = savedContext;
    runtime->binding = savedBinding;
}

uint32_t g_deviceFlags = 0;
// The bindings whose selection depends on the device: condition dependents,
// told when the device mask changes.
uint64_t g_deviceDependents = 0;
BindingInstance::BehaviorLookup g_behaviorLookup = nullptr;
const BindingInstance::ChangedSlots* g_changedSlots = nullptr;

// A condition dependency of instance on the list word (a machine's
// dependents, or the device's), linked with listContext: the node already
// linked there is kept (its slots joined), else a new one is made.
void conditionDependency(
    BindingInstance* instance, Context* context, uint64_t* list, Context* listContext, uint32_t slotMask)
{
    for (BindingDependencyNode* node = instance->dependencies; node; node = node->nextInBinding) {
        if (node->isCondition() && node->list == list && node->back) {
            node->stale = 0;
            node->slotMask |= slotMask;
            return;
        }
    }
    uint64_t word = 0;
    if (!BindingInstance::addDependency(&word, instance, context, nullptr, true))
        return;
    BindingDependencyNode* node = instance->dependencies;
    node->list = list;
    node->slotMask = slotMask;
    HandleState::addDependent(list, word, listContext);
}

// Extra data by instance; created on first use and never destroyed.
std::unordered_map<const BindingInstance*, void*>& extraDataMap()
{
    static auto* map = new std::unordered_map<const BindingInstance*, void*>;
    return *map;
}

// Whether bytes at an image offset lie inside the context's module image
// (contexts without a module run test images, which are not checked).
bool inImage(Context* context, uint64_t offset, size_t bytes)
{
    if (!context || !context->imageBase)
        return false;
    KivoModule* module = context->module;
    if (!module)
        return true;
    const uint64_t size = module->imageSize();
    return offset <= size && size - offset >= bytes;
}

// The address at a signed offset word (low two bits masked) from an instance.
char* atOffset(const BindingInstance* instance, uint64_t word)
{
    return HandleBits::displaced(const_cast<BindingInstance*>(instance), HandleBits::signedOffset(word));
}

// The object at an offset word from an instance, when it lies in the
// context's block (or an ancestor's) and is aligned as an object.
Object* objectAt(const BindingInstance* instance, uint64_t word, Context* context)
{
    char* at = atOffset(instance, word);
    if (!context || !context->blockContains(at, sizeof(Object)))
        return nullptr;
    if (!context->holdsObject(at)) {
        Ruda::VM::logRefusal("binding object word names no object");
        return nullptr;
    }
    return reinterpret_cast<Object*>(at);
}

BindingInstance* aliasedInstance(const BindingInstance* instance, uint64_t entry, Context* context)
{
    char* at = atOffset(instance, entry);
    if (!context || !context->blockContains(at, sizeof(BindingInstance)) ||
        reinterpret_cast<uintptr_t>(at) % alignof(BindingInstance) != 0) {
        Ruda::VM::logRefusal("binding alias outside its context");
        return nullptr;
    }
    return reinterpret_cast<BindingInstance*>(at);
}

// Alias chains are compiled data: at most this many steps are followed.
constexpr int MaxAliasSteps = 8;

struct Target {
    Object* object = nullptr;
    const MemberReference* reference = nullptr;
};

bool findAnimator(
    BindingInstance* evaluated, BindingInstance* collector, Context* context, Object* object, AnimatorSpec* out)
{
    return g_behaviorLookup && g_behaviorLookup(evaluated, collector, context, object, out);
}

// Runs the binding's function with the runtime's current binding pointing at
// the collecting instance, so that tracked reads record their dependencies.
void runFunction(BindingInstance* collector, BindingInstance* defining, const CompiledBindingRecord* record,
    uint64_t entry, const BindingRunRecord& run, const Target& target)
{
    Context* context = run.context;
    const uint64_t offset = entry & ~uint64_t(3);
    Object* self = objectAt(defining, record->thisObject, context);
    if (!self || !inImage(context, offset, 40))
        return;
    Runtime* runtime = Runtime::instance();
    Ruda::VM::CurrentBinding current;
    current.targetObject = target.object;
    current.target = target.reference;
    current.collector = collector;
    current.evaluated = defining;
    current.runContext = context;
    current.runFlags = run.flags;
    Ruda::VM::JSContext call(runtime);
    call.context = context;
    call.self = self;
    Ruda::VM::JSContext* savedContext = runtime->bindingContext;
    Ruda::VM::CurrentBinding* savedBinding = runtime->binding;
    runtime->bindingContext = &call;
    runtime->binding = &current;
    Ruda::VM::VME::run(&call, reinterpret_cast<const uint8_t*>(context->imageBase + offset));
    runtime->bindingContext = savedContext;
    runtime->binding = savedBinding;
}

// A constant alternative is applied like a state snapshot (op 14).
void applyConstant(BindingInstance* collector, BindingInstance* defining, uint64_t entry, const BindingRunRecord& run,
    const Target& target)
{
    Context* context = run.context;
    const uint64_t offset = entry & ~uint64_t(3);
    // The packed word and the room for any packed value.
    if (!inImage(context, offset, PackedState::PackedBytes))
        return;
    AnimatorSpec spec;
    const bool animated = findAnimator(defining, collector, context, target.object, &spec);
    const uint32_t flags = run.flags | HandleState::KeepBinding;
    HandleOps::SnapshotArgs args{context->imageBase + offset, &flags, animated ? &spec : nullptr};
    HandleOps::dispatch(HandleOps::ApplySnapshot, target.object, target.reference, &args);
}

// Evaluates the record of defining (the collecting instance itself, or the
// instance an alias names) for collector's target.
void evaluateRecord(
    BindingInstance* collector, BindingInstance* defining, const BindingRunRecord& run, Target target, int steps)
{
    Context* context = run.context;
    const CompiledBindingRecord* record = BindingInstance::record(defining, context);
    if (!record)
        return;
    const bool conditional = defining->flags & BindingInstance::Conditional;
    const int32_t chosen = conditional ? BindingInstance::select(record, defining, context) : 0;
    if (chosen < 0)
        return; // no alternative: the target keeps its value
    const uint64_t entry = conditional ? record->alternatives()[chosen].entry : record->entry();
    if (steps == 0)
        target = {objectAt(collector, record->targetObject, context), &record->target};
    if (!target.object)
        return;
    switch (entry & BindingEntry::KindMask) {
    case BindingEntry::Function:
        if (entry >= 4)
            runFunction(collector, defining, record, entry, run, target);
        break;
    case BindingEntry::Constant:
        applyConstant(collector, defining, entry, run, target);
        break;
    case BindingEntry::Alias:
        if (steps < MaxAliasSteps) {
            if (BindingInstance* aliased = aliasedInstance(defining, entry, context))
                evaluateRecord(collector, aliased, run, target, steps + 1);
        }
        break;
    default:
        break; // no other form occurs in a valid image
    }
}

// A compiled binding's evaluation: the common steps, then the chosen entry.
void evaluateCompiled(BindingInstance* instance, const BindingRunRecord& record)
{
    if (!beginEvaluation(instance, record))
        return;
    evaluateRecord(instance, instance, record, {}, 0);
}

// Context creation runs the bindings its member records list (kinds 4 and 6)
// once, as initial evaluations.
void runListedBinding(Context* context, void* target, Ruda::VM::JSContext*)
{
    BindingInstance::run(static_cast<BindingInstance*>(target), {context, HandleState::Initial});
}

struct InstallMemberHooks {
    InstallMemberHooks()
    {
        Context::setMemberHook(ContextImageWriter::Binding, &runListedBinding);
        Context::setMemberHook(ContextImageWriter::PropertyBinding, &runListedBinding);
        Context::setMemberHook(
            ContextImageWriter::StateMachine, [](Context* context, void* target, Ruda::VM::JSContext*) {
                Vador::Machine::start(static_cast<Vador::Machine*>(target), context);
            });
    }
} g_installMemberHooks;

} // namespace

const char* BindingInstance::recursionMessage()
{
    return "The expression evaluation was halted due to recursion";
}

void BindingInstance::run(BindingInstance* instance, const BindingRunRecord& record)
{
    if (!instance || !(instance->link & Scheduled))
        return;
    instance->link &= ~Scheduled;
    if (instance->flags & Custom)
        evaluateCustom(instance, record);
    else
        evaluateCompiled(instance, record);
}

void BindingInstance::rerun(BindingInstance* instance, const BindingRunRecord& record)
{
    if (!instance || (instance->link & Scheduled))
        return;
    if (instance->flags & Custom)
        evaluate(instance, record);
    else
        evaluateCompiled(instance, record);
}

void BindingInstance::evaluate(BindingInstance* instance, const BindingRunRecord& record)
{
    if (!instance)
        return;
    if (instance->flags & DepthLimit) {
        // As the interpreter's guard does: the script backtrace (when script
        // code runs), then the message.
        Ruda::VM::VME::logBacktrace(~0u);
        KLog(static_cast<const void*>(record.context)) << recursionMessage();
        return;
    }
    instance->flags = (instance->flags & ~DepthMask) | ((instance->flags + DepthOne) & DepthMask);
    evaluateCustom(instance, record);
    instance->flags = (instance->flags & ~DepthMask) | ((instance->flags + DepthMask) & DepthMask);
}

const CompiledBindingRecord* BindingInstance::record(const BindingInstance* instance, Context* context)
{
    if (!instance || (instance->flags & Custom))
        return nullptr;
    const uint64_t offset = instance->link & ~uint64_t(3);
    if (offset < 4 || offset % 8 != 0 || !inImage(context, offset, CompiledBindingRecord::EntryOffset))
        return nullptr;
    const auto* r = reinterpret_cast<const CompiledBindingRecord*>(context->imageBase + offset);
    const bool conditional = instance->flags & Conditional;
    if (!inImage(context, offset, CompiledBindingRecord::bytes(conditional, r->alternativeCount)))
        return nullptr;
    return r;
}

int32_t BindingInstance::select(const CompiledBindingRecord* record, BindingInstance* instance, Context* context)
{
    if (!instance || !(instance->flags & Conditional))
        return 0;
    if (!record)
        return instance->selected;
    if (instance->selected >= 0) {
        // The choice is kept in the instance, whose bytes came with the image.
        if (static_cast<uint32_t>(instance->selected) < record->alternativeCount)
            return instance->selected;
        Ruda::VM::logRefusal("binding instance selects an alternative its record does not have");
        instance->selected = -1;
        return -1;
    }
    Object* from = objectAt(instance, record->targetObject, context);
    const uint32_t device = g_deviceFlags;
    for (uint32_t i = 0; i < record->alternativeCount; ++i) {
        if (record->alternatives()[i].flags >= 2) {
            conditionDependency(instance, context, &g_deviceDependents, context, 0);
            break;
        }
    }
    bool emptyMatched = false; // an alternative matched without an entry
    // Alternatives mostly test one machine: the last path resolved and the
    // last slot recorded are not resolved or recorded again (nothing runs
    // between two tests, so the answer is the same).
    uint64_t lastPath = 0;
    Vador::Machine* lastMachine = nullptr;
    uint32_t lastBit = 0;
    bool resolvedOnce = false;
    for (uint32_t i = 0; i < record->alternativeCount; ++i) {
        const BindingAlternative& alternative = record->alternatives()[i];
        if (alternative.flags >= 2 && ((alternative.flags >> 1) & device) == 0)
            continue;
        const uint64_t conditionBytes = uint64_t(alternative.conditionCount) * sizeof(BindingCondition);
        if (alternative.conditionCount &&
            ((alternative.conditions & 4) != 0 ||
                !inImage(context, alternative.conditions & ~uint64_t(3), static_cast<size_t>(conditionBytes))))
            continue;
        // Without conditions the word is not checked: computed on integers.
        const auto* conditions = HandleBits::displaced<const BindingCondition>(
            context->imageBase, HandleBits::signedOffset(alternative.conditions));
        bool holds = true;
        for (uint32_t c = 0; c < alternative.conditionCount && holds; ++c) {
            const uint64_t path = conditions[c].path;
            const bool same = resolvedOnce && path == lastPath;
            Vador::Machine* machine = same ? lastMachine : Vador::Machine::resolve(from, path);
            // The binding follows the state changes of the machine it
            // reached in the slot the test reads (the machine's flush makes
            // it choose again): one node per machine, whatever it tests.
            const uint32_t bit = slotBit(Vador::refSlot(conditions[c].stateTest));
            if (machine && !(same && bit == lastBit))
                conditionDependency(instance, context, &machine->dependents, machine->owner()->context(), bit);
            resolvedOnce = true;
            lastPath = path;
            lastMachine = machine;
            lastBit = bit;
            holds = machine && machine->isActive(conditions[c].stateTest);
        }
        if (!holds)
            continue;
        if (alternative.entry == 0) {
            emptyMatched = true;
            continue;
        }
        if ((alternative.flags & BindingAlternative::Fallback) && emptyMatched)
            continue;
        instance->selected = static_cast<int32_t>(i);
        return instance->selected;
    }
    return -1;
}

bool BindingInstance::reselect(BindingInstance* instance, Context* context)
{
    if (!instance || !(instance->flags & Conditional) || (instance->flags & Pinned) || (instance->link & Released) ||
        instance->selected < 0)
        return false;
    const int32_t previous = instance->selected;
    instance->selected = -1;
    // The condition dependencies the new selection reaches again are kept
    // (their slots taken anew); those it does not reach go.
    for (BindingDependencyNode* node = instance->dependencies; node; node = node->nextInBinding) {
        if (node->isCondition()) {
            node->stale = 1;
            node->slotMask = 0;
        }
    }
    select(record(instance, context), instance, context);
    BindingDependencyNode** at = &instance->dependencies;
    while (BindingDependencyNode* node = *at) {
        if (!node->isCondition() || !node->stale) {
            at = &node->nextInBinding;
            continue;
        }
        *at = node->nextInBinding;
        giveBack(node);
    }
    return instance->selected != previous;
}

void BindingInstance::pin(BindingInstance* instance, uint64_t entry, const BindingRunRecord& run)
{
    if (!instance || !(instance->flags & Conditional))
        return;
    instance->flags |= Pinned;
    const CompiledBindingRecord* r = record(instance, run.context);
    if (!r || r->alternativeCount == 0)
        return;
    int32_t found = -1;
    if (entry == 0) {
        found = static_cast<int32_t>(r->alternativeCount - 1);
    } else {
        for (uint32_t i = 0; i < r->alternativeCount && found < 0; ++i) {
            if (r->alternatives()[i].entry == entry)
                found = static_cast<int32_t>(i);
        }
    }
    if (found < 0 || found == instance->selected)
        return;
    instance->selected = found;
    rerun(instance, run);
}

uint64_t BindingInstance::currentEntry(BindingInstance* instance, Context* context)
{
    for (int steps = 0; instance && steps <= MaxAliasSteps; ++steps) {
        if (instance->link & Released)
            return 0;
        const CompiledBindingRecord* r = record(instance, context);
        if (!r)
            return 0;
        uint64_t entry = r->entry();
        if (instance->flags & Conditional) {
            if (instance->selected < 0 || uint32_t(instance->selected) >= r->alternativeCount)
                return 0;
            entry = r->alternatives()[instance->selected].entry;
        }
        if ((entry & BindingEntry::KindMask) != BindingEntry::Alias)
            return entry;
        instance = aliasedInstance(instance, entry, context);
    }
    return 0;
}

bool BindingInstance::matchesLocation(BindingInstance* instance, const LocationFilter& filter, Context* context)
{
    const uint64_t entry = currentEntry(instance, context);
    if (entry < 4)
        return false;
    if (filter.entry >= 4 && entry == filter.entry)
        return true;
    if ((entry & BindingEntry::KindMask) != BindingEntry::Constant || !filter.location)
        return false;
    const uint64_t offset = entry & ~uint64_t(3);
    if (!inImage(context, offset, 4))
        return false;
    uint32_t packed = 0;
    std::memcpy(&packed, context->imageBase + offset, 4);
    // Bits 9-30 of the packed word: the location of the write it keeps.
    return ((packed >> 9) & 0x3FFFFFu) == (filter.location & 0x3FFFFFu);
}

bool BindingInstance::sourceMember(BindingInstance* instance, Context* context, SourceMember* out)
{
    using Ruda::VM::Opcode;
    const uint64_t entry = currentEntry(instance, context);
    if (entry < 4 || (entry & BindingEntry::KindMask) != BindingEntry::Function || !out)
        return false;
    // The function's record: the instance the entry belongs to may be an
    // aliased one, whose this-object the path starts from.
    BindingInstance* defining = instance;
    for (int steps = 0; steps < MaxAliasSteps; ++steps) {
        const CompiledBindingRecord* r = record(defining, context);
        if (!r)
            return false;
        uint64_t own = r->entry();
        if (defining->flags & Conditional) {
            if (defining->selected < 0 || uint32_t(defining->selected) >= r->alternativeCount)
                return false;
            own = r->alternatives()[defining->selected].entry;
        }
        if ((own & BindingEntry::KindMask) != BindingEntry::Alias)
            break;
        defining = aliasedInstance(defining, own, context);
        if (!defining)
            return false;
    }
    const CompiledBindingRecord* r = record(defining, context);
    Object* self = r ? objectAt(defining, r->thisObject, context) : nullptr;
    const uint64_t offset = entry & ~uint64_t(3);
    if (!self || !inImage(context, offset, 40))
        return false;
    const int64_t* handlers = Ruda::VM::VME::handlerTable();
    const char* start = context->imageBase + offset;
    const char* at = start;
    // The whole function (its InitFrame's code length) is the four forms.
    namespace Op = Ruda::VM::Op;
    using Ruda::VM::readField;
    const auto frame = readField<Ruda::VM::InitFrameInstruction>(at, 0);
    const uint32_t length = frame.codeBytes;
    if (length < 112 || length > 136 || !inImage(context, offset, length))
        return false;
    auto is = [&](Opcode op) { return readField<int64_t>(at, 0) == handlers[static_cast<uint32_t>(op)]; };
    if (!is(Opcode::InitFrame) || !(frame.frameWord & Ruda::VM::FrameFlags::Binding))
        return false;
    at += Op::InitFrame::size;
    if (!is(Opcode::LoadKivoObjMember))
        return false;
    const auto load = readField<Op::LoadKivoObjMember>(at, 0);
    uint32_t value = load.dst;
    const uint64_t path = load.object;
    const MemberReference member{load.member.word, load.member.dispatcher, load.member.unread};
    at += Op::LoadKivoObjMember::size;
    if (is(Opcode::Unop)) {
        const auto unop = readField<Op::Unop>(at, 0);
        if (length != 136 || unop.src != value || static_cast<uint32_t>(unop.op) > 26)
            return false;
        value = unop.dst;
        at += Op::Unop::size;
    }
    if (!is(Opcode::RetBinding) || readField<Op::RetBinding>(at, 0).value != value ||
        at + Op::RetBinding::size != start + length)
        return false;
    Object* object = resolvePath(self, path);
    if (!object)
        return false;
    out->object = object;
    out->member = member;
    return true;
}

BindingInstance* BindingInstance::targetInstance(BindingInstance* instance, Context* context)
{
    if (!instance || (instance->flags & Custom))
        return instance;
    const CompiledBindingRecord* r = record(instance, context);
    Object* target = r ? objectAt(instance, r->targetObject, context) : nullptr;
    if (!target)
        return nullptr;
    return static_cast<BindingInstance*>(HandleOps::dispatch(HandleOps::BindingInstance, target, &r->target));
}

void* BindingInstance::setExtraData(BindingInstance* instance, void* data)
{
    if (!instance)
        return nullptr;
    auto& map = extraDataMap();
    void* previous = nullptr;
    if (auto it = map.find(instance); it != map.end()) {
        previous = it->second;
        if (data)
            it->second = data;
        else
            map.erase(it);
    } else if (data) {
        map.emplace(instance, data);
    }
    instance->flags = data ? (instance->flags | HasExtraData) : (instance->flags & ~HasExtraData);
    return previous;
}

void* BindingInstance::extraData(const BindingInstance* instance)
{
    if (!instance || !(instance->flags & HasExtraData))
        return nullptr;
    auto& map = extraDataMap();
    auto it = map.find(instance);
    return it == map.end() ? nullptr : it->second;
}

// Whether an object starts at address in the block of holder or of one of its
// ancestors: it lies there and points home to that block's context. Any other
// record a path word reaches (a machine's instance record) is no object.
static bool isObjectOfBlock(const Context* holder, const char* address)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (const Context* c = holder; c; c = c->parent) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(c) + Context::HeaderSize;
        const uintptr_t end = reinterpret_cast<uintptr_t>(c) + c->blockBytes;
        if (a >= start && a <= end && sizeof(Object) <= end - a) {
            // Read as words: what lies there need not be an object.
            int64_t contextOffset;
            std::memcpy(&contextOffset, address + 8, 8); // Object::contextOffset
            return reinterpret_cast<uintptr_t>(c) == a + static_cast<uintptr_t>(contextOffset);
        }
    }
    return false;
}

Object* BindingInstance::resolvePath(Object* from, uint64_t word)
{
    return reinterpret_cast<Object*>(resolveTarget(from, word, true));
}

char* BindingInstance::resolveTarget(Object* from, uint64_t word, bool object)
{
    if (!from || word == 0)
        return nullptr;
    Context* holder = from->context(); // the context whose block holds the word being read
    if (word & 1) {
        char* at = HandleBits::displaced(from, HandleBits::signedOffset(word, ~uint64_t(1)));
        if (holder && object && !isObjectOfBlock(holder, at))
            return nullptr;
        return at;
    }
    // Link words: at most this many steps, each one checked against the
    // block that holds it; the words passed are rewritten as plain offsets.
    constexpr int MaxSteps = 32;
    uint64_t* visited[MaxSteps];
    int count = 0;
    Context* current = holder;
    char* at = HandleBits::displaced(from, HandleBits::signedOffset(word, ~uint64_t(0)));
    while (count < MaxSteps) {
        // Link words are 8-aligned words of a block.
        if (!holder || reinterpret_cast<uintptr_t>(at) % 8 != 0 || !holder->blockContains(at, 8))
            return nullptr;
        auto* link = reinterpret_cast<uint64_t*>(at);
        visited[count++] = link;
        const uint64_t value = *link;
        if (value & 1) {
            if (!current || !current->creator)
                return nullptr;
            at = HandleBits::displaced(current->creator, HandleBits::signedOffset(value));
            holder = current->creator->context();
            current = current->parent;
        } else if (value & 2) {
            at = HandleBits::displaced(at, HandleBits::signedOffset(value));
        } else {
            if (value == 0)
                return nullptr;
            char* target = HandleBits::displaced(at, HandleBits::signedOffset(value, ~uint64_t(0)));
            if (object ? !isObjectOfBlock(holder, target) : !holder->blockContains(target, 8))
                return nullptr;
            for (int i = 0; i < count; ++i)
                *visited[i] = static_cast<uint64_t>(target - reinterpret_cast<char*>(visited[i]));
            return target;
        }
    }
    return nullptr;
}

void BindingInstance::setDeviceFlags(uint32_t flags)
{
    if (flags == g_deviceFlags)
        return;
    g_deviceFlags = flags;
    HandleState::notify(g_deviceDependents, nullptr, nullptr, nullptr, nullptr, false);
}

void BindingInstance::followDevice()
{
    static const bool following = [] {
        DeviceInfo::setChangeCallback([] { setDeviceFlags(DeviceInfo::currentDeviceMask()); });
        return true;
    }();
    (void)following;
    setDeviceFlags(DeviceInfo::currentDeviceMask());
}

uint32_t BindingInstance::deviceFlags()
{
    return g_deviceFlags;
}

void BindingInstance::setBehaviorLookup(BehaviorLookup lookup)
{
    g_behaviorLookup = lookup;
}

void BindingInstance::writeResult(
    Ruda::VM::Runtime* runtime, Object* self, const uint64_t* value, uint32_t location, uint8_t form)
{
    Ruda::VM::CurrentBinding* current = runtime ? runtime->binding : nullptr;
    if (!current || !current->targetObject || !current->target)
        return;
    // The target comes from the binding's record: the value must be of its
    // cell's type where the code shows what it is.
    if (!Ruda::VM::RegisterType::fits(
            form, Ruda::VM::RegisterTyping::process()->ofDispatcher(current->target->dispatcher))) {
        Ruda::VM::logRefusal("a binding's value written into a property of another type");
        return;
    }
    AnimatorSpec spec;
    const bool animated = findAnimator(current->evaluated, current->collector, current->runContext, self, &spec);
    const uint32_t flags = current->runFlags | HandleState::KeepBinding;
    // A boxed value's register holds its address; a float travels as a
    // double in a register and is narrowed for its cell.
    float narrowed = 0;
    const void* at = value;
    if (HandleOps::holdsBoxedValues(current->target->dispatcher)) {
        at = reinterpret_cast<const void*>(static_cast<uintptr_t>(*value));
        if (!at)
            return;
    } else if (Ruda::VM::NativeCall::isFloatCell(current->target->dispatcher)) {
        narrowed = static_cast<float>(std::bit_cast<double>(*value));
        at = &narrowed;
    }
    HandleOps::WriteFullArgs args{at, nullptr, &flags, nullptr, animated ? &spec : nullptr, &location};
    HandleOps::dispatch(HandleOps::WriteFull, current->targetObject, current->target, &args);
}

bool BindingInstance::addDependency(uint64_t* out, BindingInstance* instance, Context* context, Object*, bool condition)
{
    if (out)
        *out = 0;
    if (!instance || !out)
        return false;
    Context* home = spareHome(instance, context);
    if (!(instance->flags & CleanupRegistered) && context) {
        instance->flags |= CleanupRegistered;
        if (void* at = home ? home->takeSpare(sizeof(BindingCleanup)) : nullptr)
            new (at) BindingCleanup(context, instance, true);
        else
            new BindingCleanup(context, instance, false);
        // The clean-up entry is home's: its nodes may come from home's room.
        if (home)
            instance->flags |= CleanupAtHome;
    }
    BindingDependencyNode* node = takeNode((instance->flags & CleanupAtHome) ? home : nullptr);
    node->kind = BindingDependencyKind | DependencyNode::RunTime;
    node->binding = reinterpret_cast<uintptr_t>(instance) | (condition ? 1 : 0);
    node->context = context;
    node->nextInBinding = instance->dependencies;
    instance->dependencies = node;
    *out = node->word();
    return true;
}

void BindingInstance::dropPlainDependencies(BindingInstance* instance)
{
    BindingDependencyNode** at = &instance->dependencies;
    while (BindingDependencyNode* node = *at) {
        if (node->isCondition()) {
            at = &node->nextInBinding;
            continue;
        }
        *at = node->nextInBinding;
        giveBack(node);
    }
}

void BindingInstance::dropConditionDependencies(BindingInstance* instance)
{
    BindingDependencyNode** at = &instance->dependencies;
    while (BindingDependencyNode* node = *at) {
        if (!node->isCondition()) {
            at = &node->nextInBinding;
            continue;
        }
        *at = node->nextInBinding;
        giveBack(node);
    }
}

size_t BindingInstance::dependencyCount(const BindingInstance* instance)
{
    size_t n = 0;
    for (const BindingDependencyNode* node = instance ? instance->dependencies : nullptr; node;
         node = node->nextInBinding)
        ++n;
    return n;
}

void BindingInstance::cleanup(BindingInstance* instance, Context*)
{
    if (!instance)
        return;
    while (BindingDependencyNode* node = instance->dependencies) {
        instance->dependencies = node->nextInBinding;
        giveBack(node);
    }
}

void BindingInstance::release(BindingInstance* instance, Context* context)
{
    if (!instance)
        return;
    instance->link |= Scheduled | Released;
    cleanup(instance, context);
}

int BindingInstance::releaseTargeting(Object* object, const MemberReference& member)
{
    if (!object)
        return 0;
    // Every binding that has had a dependency registered a cleanup in its
    // context; a binding without dependencies never runs again.
    int released = 0;
    for (Context* context = object->context(); context; context = context->parent) {
        for (ListLink* link = context->cleanups; link; link = link->next) {
            auto* binding = dynamic_cast<BindingCleanup*>(listEntry<Context::Cleanup, 8>(link));
            if (!binding || (binding->instance->link & Released) || (binding->instance->flags & Custom))
                continue;
            const CompiledBindingRecord* r = record(binding->instance, context);
            if (!r || r->target.offset != member.offset || r->target.dispatcher != member.dispatcher ||
                objectAt(binding->instance, r->targetObject, context) != object)
                continue;
            release(binding->instance, context);
            ++released;
        }
    }
    return released;
}

void BindingInstance::invalidate(BindingInstance* instance)
{
    if (!instance)
        return;
    instance->link &= ~Released;
    if ((instance->flags & Conditional) && !(instance->flags & Pinned))
        instance->selected = -1;
}

void BindingInstance::prepareStatic(DependencyNode* node, Context*, Object*, void*)
{
    auto* dependency = reinterpret_cast<StaticBindingDependencyNode*>(node);
    if (dependency->binding)
        dependency->binding->flags |= Dirty;
}

void BindingInstance::runStatic(DependencyNode* node, Context*, Object*, void*)
{
    auto* dependency = reinterpret_cast<StaticBindingDependencyNode*>(node);
    if (dependency->binding && (dependency->binding->flags & Dirty))
        rerun(dependency->binding, {dependency->context, 0});
}

const BindingInstance::ChangedSlots* BindingInstance::changedSlots()
{
    return g_changedSlots;
}

void BindingInstance::setChangedSlots(const ChangedSlots* scope)
{
    g_changedSlots = scope;
}

void BindingInstance::prepareDependency(DependencyNode* node, Context*, Object*, void*)
{
    auto* dependency = static_cast<BindingDependencyNode*>(node);
    // A flush of a machine that changed none of the slots this selection
    // reads cannot change it.
    if (dependency->isCondition() && g_changedSlots && dependency->list == g_changedSlots->list &&
        !(dependency->slotMask & g_changedSlots->mask))
        return;
    if (BindingInstance* instance = dependency->instance())
        instance->flags |= dependency->isCondition() ? ConditionDirty : Dirty;
}

void BindingInstance::runDependency(DependencyNode* node, Context*, Object*, void*)
{
    auto* dependency = static_cast<BindingDependencyNode*>(node);
    BindingInstance* instance = dependency->instance();
    if (!instance)
        return;
    const BindingRunRecord record{dependency->context, 0};
    if (instance->flags & ConditionDirty) {
        instance->flags &= ~ConditionDirty;
        const bool changed = reselect(instance, dependency->context);
        if (changed || (instance->flags & Dirty))
            rerun(instance, record);
    } else if (instance->flags & Dirty) {
        rerun(instance, record);
    }
}

// --- CustomBindingInstance ---

CustomBindingInstance::CustomBindingInstance()
{
    binding.behaviors = 0;
    binding.link = BindingInstance::Scheduled;
    binding.flags = BindingInstance::Custom;
    binding.selected = -1;
    binding.dependencies = nullptr;
    nativeInstances().insert(&binding);
}

CustomBindingInstance::~CustomBindingInstance()
{
    // Owned elsewhere: destroying one through this class is a fault.
    std::abort();
}

void CustomBindingInstance::forget(CustomBindingInstance* binding)
{
    if (binding)
        nativeInstances().erase(&binding->binding);
}

CustomBindingInstance* CustomBindingInstance::fromInstance(BindingInstance* instance)
{
    return reinterpret_cast<CustomBindingInstance*>(reinterpret_cast<char*>(instance) - CustomBindingOffset);
}

// The handles run the instances of binding words and the binding dependencies
// through these; the runtime installs them when it is made.
void BindingInstance::installEngine()
{
    BindingEngine engine;
    engine.run = [](void* instance, Context* context, uint32_t flags) {
        BindingInstance::run(static_cast<BindingInstance*>(instance), {context, flags});
    };
    engine.rerun = [](void* instance, Context* context) {
        BindingInstance::rerun(static_cast<BindingInstance*>(instance), {context, 0});
    };
    engine.release = [](void* instance, Context* context) {
        BindingInstance::release(static_cast<BindingInstance*>(instance), context);
    };
    engine.accepts = &acceptsInstance;
    HandleNotification::setBindingEngine(engine);
    HandleNotification::setKind(
        HandleBits::BindingStatic, &BindingInstance::prepareStatic, &BindingInstance::runStatic);
    HandleNotification::setKind(
        HandleBits::BindingDependency, &BindingInstance::prepareDependency, &BindingInstance::runDependency);
}
