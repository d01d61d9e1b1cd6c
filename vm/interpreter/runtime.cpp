#include "vm/interpreter/runtime.h"

#include "vm/object/gc.h"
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
    // The standard library registers before the value types once it exists.
    TypeDescriptor::setUpAll();
    g_runtime = runtime;
    GC::Detail::setSpareBlockRelease(&releaseSpareBlocks);
    return g_runtime;
}

Runtime* Runtime::current() { return g_runtime; }

void Runtime::trackDependency(uint64_t* dependents, Object* object)
{
    (void)dependents;
    (void)object;
}

} // namespace Ruda::VM
