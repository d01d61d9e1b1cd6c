#include "vm/handles/handle_state.h"

#include "vm/handles/address_set.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/transition_animator.h"
#include "vm/interpreter/changed_handler_scheduler.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <cstring>
#include <vector>

using namespace HandleBits;

namespace {

struct QueuedEntry {
    unsigned char* removed = nullptr;
    unsigned char removedByte = 0;
    bool initial = false; // queued by the notification of a cell's first value
    DependencyNode* runTimeNode = nullptr;
    DependencyNode* node = nullptr;
    Context* context = nullptr;
    Object* object = nullptr;
    void* arguments = nullptr;
    QueuedEntry* next = nullptr;
};
static_assert(sizeof(QueuedEntry) == 64);

struct Frame {
    QueuedEntry* early = nullptr;
    ChangeFrame* event2 = nullptr;
    Frame* previous = nullptr;
};

struct Pass {
    QueuedEntry* late = nullptr;
    Frame* frames = nullptr;
};

Pass* g_pass = nullptr;
void (*g_debugNotify)(void*) = nullptr;

void runCustomProgram(DependencyNode* node, Context* context, Object*, void* arguments)
{
    CustomProgram::fromNode(node)->run(context, arguments);
}

constinit BindingEngine g_bindingEngine;

::ConnectionKind g_kinds[ConnectionKindCount] = {
    {EventHandler, 2, nullptr, &Ruda::ChangedHandlerScheduler::runImmediate},
    {PropertyChangeHandler, 2, nullptr, &Ruda::ChangedHandlerScheduler::runDeferred},
    {BindingStatic, 1, nullptr, nullptr}, // the binding engine's static dependencies, installed by it
    {BindingDependency, 1, nullptr, nullptr}, // and its run-time dependencies
    {TransitionStep, 1, &TransitionAnimatorImpl::prepareStep, &TransitionAnimatorImpl::runStep},
    {MachineInput, 0, nullptr, &Ruda::ChangedHandlerScheduler::runMachineInput},
    {HandleBits::CustomProgram, 0, nullptr, &runCustomProgram},
};

bool g_runningInitial = false;

// The run-time nodes linked into some list: a dependents word with the
// run-time bit is followed only when it names one of them, since a word
// copied from a compiled image could name any address.
AddressSet& liveNodes()
{
    static auto* nodes = new AddressSet;
    return *nodes;
}

// The bytes generic code and the kind's run function read of a node laid
// out in the module image: changed handlers (kinds 0 and 1) carry their
// handler words, state-machine inputs (kind 5) only the head. The other
// kinds hold pointers or a vtable and exist only as run-time nodes.
size_t imageNodeBytes(uint32_t kindWord)
{
    if (kindWord & DependencyNode::RunTime)
        return 0;
    switch (kindWord >> ConnectionKindShift) {
    case EventHandler:
    case PropertyChangeHandler:
        return 32;
    case MachineInput:
        return 16;
    default:
        return 0;
    }
}

// The node a word designates, or null with the refusal set. A context
// without a module holds no compiled data (native roots, tests): its image
// words are taken as they are.
DependencyNode* resolveNode(uint64_t word, const Context* context, const char** refusal)
{
    *refusal = nullptr;
    if (word < FirstTarget)
        return nullptr;
    if (word & RunTimeNode) {
        auto* node = reinterpret_cast<DependencyNode*>(word & AddressMask);
        if (!liveNodes().contains(node)) {
            *refusal = "dependency list word names no run-time node";
            return nullptr;
        }
        return node;
    }
    if (!context) {
        *refusal = "dependency list word names an image node without a context";
        return nullptr;
    }
    const uint64_t offset = word & AddressMask;
    const KivoModule* module = context->module;
    if (!module || !context->imageBase)
        return reinterpret_cast<DependencyNode*>(reinterpret_cast<uintptr_t>(context->imageBase) + offset);
    const size_t size = module->imageSize();
    if (offset % 8 != 0 || offset > size || size - offset < 16) {
        *refusal = "dependency list word outside the module image";
        return nullptr;
    }
    uint32_t kindWord;
    std::memcpy(&kindWord, context->imageBase + offset + offsetof(DependencyNode, kind), 4);
    const size_t bytes = imageNodeBytes(kindWord);
    if (bytes == 0 || size - offset < bytes) {
        *refusal = "dependency node in the image of a kind only run time makes";
        return nullptr;
    }
    // Its first word is written as lists change: it may not lie on code or
    // data that verified code reads in place.
    if (!module->linkInPlace(offset)) {
        *refusal = "dependency node over verified code or data of the image";
        return nullptr;
    }
    return reinterpret_cast<DependencyNode*>(context->imageBase + offset);
}

// The most steps a list can take without a cycle: each image node takes 16
// bytes of the image at least, and each live node is met once.
size_t maxListSteps(const Context* context)
{
    const size_t image = context && context->module ? context->module->imageSize() / 16 : 0;
    return liveNodes().size() + image + 1;
}

void runEntry(QueuedEntry* entry)
{
    if (*entry->removed)
        return;
    const uint32_t kind = entry->node->connectionKind();
    if (kind < ConnectionKindCount && g_kinds[kind].run) {
        const bool saved = g_runningInitial;
        g_runningInitial = entry->initial;
        g_kinds[kind].run(entry->node, entry->context, entry->object, entry->arguments);
        g_runningInitial = saved;
    }
}

void cleanContextNodes(Context* context)
{
    while (auto* node = static_cast<DependencyNode*>(context->dependencyNodes))
        node->unlink();
}

struct InstallCleaner {
    InstallCleaner() { Context::setDependencyNodeCleaner(&cleanContextNodes); }
} g_installCleaner;

} // namespace

void DependencyNode::unlink()
{
    if (kind & RunTime)
        liveNodes().erase(this);
    if (back) {
        *back = (next & ~HolderBit) | (*back & HolderBit);
        if ((next & RunTimeNode) && next >= FirstTarget)
            reinterpret_cast<DependencyNode*>(next & AddressMask)->back = back;
    }
    if (contextBack) {
        *contextBack = contextNext;
        if (contextNext)
            contextNext->contextBack = contextBack;
    }
    if (removedFlag)
        *removedFlag = 1;
    next &= HolderBit;
    back = nullptr;
    contextNext = nullptr;
    contextBack = nullptr;
}

void DependencyNode::linkToContext(Context* context)
{
    if (!context || contextBack)
        return;
    auto** head = reinterpret_cast<DependencyNode**>(&context->dependencyNodes);
    contextNext = *head;
    if (contextNext)
        contextNext->contextBack = &contextNext;
    contextBack = head;
    *head = this;
}

DependencyNode* HandleState::nodeOf(uint64_t word, const Context* context)
{
    const char* refusal;
    DependencyNode* node = resolveNode(word, context, &refusal);
    if (refusal)
        Ruda::VM::logRefusal(refusal);
    return node;
}

bool HandleState::isLiveNode(const DependencyNode* node)
{
    return node && liveNodes().contains(node);
}

namespace {

// Collects the nodes of a list in order. A refused word or a cycle ends the
// list: the link that leads there is cut (the head word, given by value,
// stays; it is refused again at its next use) and one line logged.
template <class Visit>
size_t walkList(uint64_t dependents, const Context* context, Visit&& visit)
{
    const char* refusal;
    DependencyNode* node = resolveNode(dependents, context, &refusal);
    const size_t limit = maxListSteps(context);
    size_t n = 0;
    while (node) {
        if (n == limit) {
            refusal = "dependency list runs in a cycle";
            break;
        }
        visit(node);
        ++n;
        DependencyNode* next = resolveNode(node->next, context, &refusal);
        if (refusal) {
            node->next &= HolderBit;
            break;
        }
        node = next;
    }
    if (refusal)
        Ruda::VM::logRefusal(refusal);
    return n;
}

} // namespace

size_t HandleState::dependentCount(uint64_t dependents, const Context* context)
{
    return walkList(dependents, context, [](DependencyNode*) {});
}

void HandleState::addDependent(uint64_t* dependents, uint64_t nodeWord, Context* context)
{
    if (nodeWord < FirstTarget)
        return;
    DependencyNode* node;
    if (nodeWord & RunTimeNode) {
        // Run-time words come from the code that made the node.
        node = reinterpret_cast<DependencyNode*>(nodeWord & AddressMask);
    } else if (!(node = nodeOf(nodeWord, context))) {
        return;
    }
    uint64_t oldHead = *dependents;
    if ((oldHead & ~HolderBit) >= FirstTarget) {
        const char* refusal;
        resolveNode(oldHead & ~HolderBit, context, &refusal);
        if (refusal) {
            // A head that names nothing sound is dropped, not kept behind the new node.
            Ruda::VM::logRefusal(refusal);
            oldHead &= HolderBit;
        }
    }
    node->next = (oldHead & ~HolderBit) | (node->next & HolderBit);
    if ((oldHead & RunTimeNode) && oldHead >= FirstTarget)
        reinterpret_cast<DependencyNode*>(oldHead & AddressMask)->back = &node->next;
    *dependents = (nodeWord & ~HolderBit) | (oldHead & HolderBit);
    // Only run-time nodes carry back and context links; a node laid out in
    // the image is just {next, kind, ...} and stays connected for the
    // context's life.
    if (nodeWord & RunTimeNode) {
        liveNodes().insert(node);
        node->back = dependents;
        node->linkToContext(context);
    }
}

void HandleState::notify(
    uint64_t dependents, Context* context, Object* object, void* arguments, ChangeFrame* frame, bool initial)
{
    if ((dependents & ~HolderBit) < FirstTarget) {
        if (frame && frame->callback) {
            if (frame->flags & FrameCallsQueued)
                frame->callback(ProgramCallback::Queued);
            if (frame->flags & FrameCallsRan)
                frame->callback(ProgramCallback::Ran);
        }
        return;
    }
    Pass local;
    const bool outermost = !g_pass;
    if (outermost)
        g_pass = &local;
    Frame own;
    own.event2 = (frame && (frame->flags & FrameCallsRan)) ? frame : nullptr;
    own.previous = g_pass->frames;
    g_pass->frames = &own;

    // The nodes first, each word checked once; then the entries.
    DependencyNode* stackNodes[4];
    std::vector<DependencyNode*> heapNodes;
    size_t collected = 0;
    const size_t n = walkList(dependents & ~HolderBit, context, [&](DependencyNode* node) {
        if (collected < 4)
            stackNodes[collected] = node;
        else
            heapNodes.push_back(node);
        ++collected;
    });
    QueuedEntry stackEntries[4];
    std::vector<QueuedEntry> heapEntries;
    QueuedEntry* entries = stackEntries;
    if (n > 4) {
        heapEntries.resize(n);
        entries = heapEntries.data();
    }
    size_t i = 0;
    for (; i < n; ++i) {
        DependencyNode* node = i < 4 ? stackNodes[i] : heapNodes[i - 4];
        QueuedEntry& e = entries[i];
        e.node = node;
        e.context = context;
        e.object = object;
        e.arguments = arguments;
        e.initial = initial;
        e.removed = &e.removedByte;
        if (node->isRunTime()) {
            e.runTimeNode = node;
            if (node->removedFlag)
                e.removed = node->removedFlag;
            else
                node->removedFlag = &e.removedByte;
        }
        const uint32_t kind = node->connectionKind();
        if (initial && kind <= 1)
            continue;
        if (kind >= 2 && kind <= 4) {
            if (g_kinds[kind].prepare)
                g_kinds[kind].prepare(node, context, object, arguments);
            e.next = own.early;
            own.early = &e;
        } else {
            e.next = g_pass->late;
            g_pass->late = &e;
        }
    }
    if (frame && frame->callback)
        frame->callback(ProgramCallback::Queued);

    while (Frame* f = g_pass->frames) {
        g_pass->frames = f->previous;
        while (QueuedEntry* e = f->early) {
            f->early = e->next;
            runEntry(e);
        }
        if (f->event2 && f->event2->callback)
            f->event2->callback(ProgramCallback::Ran);
    }
    while (QueuedEntry* e = g_pass->late) {
        g_pass->late = e->next;
        runEntry(e);
    }
    for (size_t k = 0; k < i; ++k) {
        QueuedEntry& e = entries[k];
        if (e.runTimeNode && !*e.removed && e.runTimeNode->removedFlag == &e.removedByte)
            e.runTimeNode->removedFlag = nullptr;
    }
    if (outermost)
        g_pass = nullptr;
}

namespace {
// The position slots of the notifications in progress, innermost last.
std::vector<const void*>& positionSlots()
{
    static auto* slots = new std::vector<const void*>;
    return *slots;
}
} // namespace

void HandleState::notifyArguments(
    uint64_t dependents, int a, int b, int c, Object* object, ChangeFrame* frame, bool initial)
{
    int64_t slots[3] = {a, b, c};
    positionSlots().push_back(slots);
    notify(dependents, object ? object->context() : nullptr, object, slots, frame, initial);
    positionSlots().pop_back();
}

bool HandleState::isPositionArguments(const void* arguments)
{
    if (!arguments)
        return false;
    for (const void* slots : positionSlots()) {
        if (slots == arguments)
            return true;
    }
    return false;
}

void HandleState::emit(uint64_t dependents, Object* object, ChangeFrame* frame, bool initial)
{
    if ((dependents & ~HolderBit) < FirstTarget)
        return;
    notify(dependents, object ? object->context() : nullptr, object, nullptr, frame, initial);
}

void* HandleState::bindingOf(uint64_t* binding, Object* object)
{
    if (!binding || *binding < FirstTarget || !object)
        return nullptr;
    void* instance = HandleBits::displaced(object, signedOffset(*binding));
    if (g_bindingEngine.accepts && !g_bindingEngine.accepts(instance, object)) {
        *binding &= TagMask;
        return nullptr;
    }
    return instance;
}

namespace {
// The instance a cell's binding word designates (its offset from the
// object), checked; null when refused.
void* attachedBinding(uint64_t* binding, Object* object)
{
    return HandleState::bindingOf(binding, object);
}
} // namespace

void HandleState::evaluateBinding(uint64_t* binding, Object* object, uint32_t flags)
{
    if (*binding < FirstTarget || !object || !g_bindingEngine.run)
        return;
    if (void* instance = attachedBinding(binding, object))
        g_bindingEngine.run(instance, object->context(), flags | Initial);
}

void HandleState::clearBinding(uint64_t* binding, Object* object)
{
    if (*binding < FirstTarget)
        return;
    if (object && g_bindingEngine.release) {
        if (void* instance = attachedBinding(binding, object))
            g_bindingEngine.release(instance, object->context());
    }
    *binding &= TagMask;
}

void HandleState::runBinding(uint64_t* binding, Object* object)
{
    if (*binding < FirstTarget || !object || !g_bindingEngine.rerun)
        return;
    if (void* instance = attachedBinding(binding, object))
        g_bindingEngine.rerun(instance, object->context());
}

void HandleState::refreshBinding(uint64_t* binding, Object* object)
{
    if (*binding < FirstTarget || !object || (*binding & BindingRefreshed))
        return;
    void* instance = g_bindingEngine.run ? attachedBinding(binding, object) : nullptr;
    if (g_bindingEngine.run && !instance)
        return; // refused: the word is cleared
    *binding |= BindingRefreshed;
    if (instance)
        g_bindingEngine.run(instance, object->context(), Initial);
}

namespace HandleNotification {

void setBindingEngine(const BindingEngine& engine)
{
    g_bindingEngine = engine;
}

void setKind(uint32_t kind, void (*prepare)(DependencyNode*, Context*, Object*, void*),
    void (*run)(DependencyNode*, Context*, Object*, void*))
{
    if (kind < 7) {
        g_kinds[kind].prepare = prepare;
        g_kinds[kind].run = run;
    }
}

const ::ConnectionKind& kind(uint32_t kind)
{
    return g_kinds[kind < ConnectionKindCount ? kind : HandleBits::CustomProgram];
}
bool inProgress()
{
    return g_pass != nullptr;
}
bool runsInitial()
{
    return g_runningInitial;
}
void setDebugNotify(void (*notify)(void*))
{
    g_debugNotify = notify;
}
void debugNotify(void* cell)
{
    if (g_debugNotify)
        g_debugNotify(cell);
}

} // namespace HandleNotification
