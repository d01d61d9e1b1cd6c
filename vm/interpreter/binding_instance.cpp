#include "vm/interpreter/binding_instance.h"

#include "core/log/klog.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"

#include <cstdlib>
#include <new>

// The binding part of a custom binding follows its vtable pointer.
constexpr size_t CustomBindingOffset = sizeof(void*);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CustomBindingInstance, binding) == CustomBindingOffset);
#pragma GCC diagnostic pop

using Ruda::VM::Runtime;

namespace {

constexpr uint32_t BindingDependencyKind = 3u << 16;

// A node from the runtime's free list, else from the system allocator, with
// every field cleared: a recycled node must not keep the removed-flag of a
// notification that held it before.
BindingDependencyNode* takeNode()
{
    Runtime* runtime = Runtime::current();
    void* memory;
    if (runtime && runtime->freeDependencyNodes) {
        memory = runtime->freeDependencyNodes;
        runtime->freeDependencyNodes = runtime->freeDependencyNodes->nextInBinding;
    } else {
        memory = ::operator new(sizeof(BindingDependencyNode));
    }
    return new (memory) BindingDependencyNode;
}

// Unlinks a node from its cell and its context and puts it on the free list.
void giveBack(BindingDependencyNode* node)
{
    node->unlink();
    node->binding = 0;
    node->context = nullptr;
    if (Runtime* runtime = Runtime::current()) {
        node->nextInBinding = runtime->freeDependencyNodes;
        runtime->freeDependencyNodes = node;
    } else {
        ::operator delete(node);
    }
}

// The context cleanup of a binding: drops what dependencies remain when the
// context is destroyed.
struct BindingCleanup final : Context::Cleanup {
    BindingCleanup(Context* context, BindingInstance* binding) : Cleanup(context), instance(binding) { }
    ~BindingCleanup() override
    {
        BindingInstance::cleanup(instance, context());
        instance->flags &= ~BindingInstance::CleanupRegistered;
    }
    BindingInstance* instance;
};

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

// A compiled binding's evaluation. Choosing the entry and running it (the
// binding's function, a constant snapshot word or an alias) is the
// interpreter's part and joins with it; until then only the common steps run.
void evaluateCompiled(BindingInstance* instance, const BindingRunRecord& record)
{
    if (!beginEvaluation(instance, record))
        return;
}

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
        KLog(static_cast<const void*>(record.context)) << recursionMessage();
        return;
    }
    instance->flags = (instance->flags & ~DepthMask) | ((instance->flags + DepthOne) & DepthMask);
    evaluateCustom(instance, record);
    instance->flags = (instance->flags & ~DepthMask) | ((instance->flags + DepthMask) & DepthMask);
}

bool BindingInstance::reselect(BindingInstance*, Context*)
{
    // The alternatives and their state tests are read from the compiled
    // record, which the interpreter's part evaluates; until then the choice
    // stands.
    return false;
}

bool BindingInstance::addDependency(uint64_t* out, BindingInstance* instance, Context* context, Object*, bool condition)
{
    if (out)
        *out = 0;
    if (!instance || !out)
        return false;
    if (!(instance->flags & CleanupRegistered) && context) {
        instance->flags |= CleanupRegistered;
        new BindingCleanup(context, instance);
    }
    BindingDependencyNode* node = takeNode();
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

void BindingInstance::prepareDependency(DependencyNode* node, Context*, Object*, void*)
{
    auto* dependency = static_cast<BindingDependencyNode*>(node);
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
}

CustomBindingInstance::~CustomBindingInstance()
{
    // Owned elsewhere: destroying one through this class is a fault.
    std::abort();
}

CustomBindingInstance* CustomBindingInstance::fromInstance(BindingInstance* instance)
{
    return reinterpret_cast<CustomBindingInstance*>(reinterpret_cast<char*>(instance) - CustomBindingOffset);
}
