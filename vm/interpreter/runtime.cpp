#include "vm/interpreter/runtime.h"

#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/scope_block.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/event_setup.h"
#include "vm/types/type_descriptor.h"

namespace Ruda::VM {

namespace {
Runtime* g_runtime = nullptr;
void releaseSpareBlocks()
{
    if (g_runtime)
        g_runtime->pool.releaseFreeBlocks();
}
} // namespace

Runtime* Runtime::instance()
{
    if (g_runtime)
        return g_runtime;
    Runtime* runtime = new Runtime;
    runtime->pool.ensureBlock();
    // The standard library's records, then the value types' (setUpAll keeps
    // that order whoever calls it first).
    TypeDescriptor::setUpAll();
    setUpEventSources();
    g_runtime = runtime;
    GC::Detail::setSpareBlockRelease(&releaseSpareBlocks);
    GC::Detail::setCycleBreaker(&ScopeBlock::collectCycles);
    BindingInstance::installEngine();
    // No collection while script runs: its registers hold unmarked values.
    GC::setScriptRunningQuery(&VME::isRunning);
    return g_runtime;
}

Runtime* Runtime::current()
{
    return g_runtime;
}

void Runtime::trackDependency(uint64_t* dependents, Object* object)
{
    if (!binding || !dependents)
        return;
    Context* context = binding->runContext;
    if (!context && bindingContext)
        context = bindingContext->context;
    uint64_t word = 0;
    if (!BindingInstance::addDependency(&word, binding->collector, context, object))
        return;
    // The node joins the list of the cell's own context, so that it leaves
    // the cell when that context dies, whichever context dies first.
    HandleState::addDependent(dependents, word, object ? object->context() : nullptr);
}

} // namespace Ruda::VM
