#pragma once

#include "core/eventloop/delegate.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class Context;
class Object;

namespace Ruda::VM {

// The one process-wide record of the VM: the pool for values made during
// calls, the listener lists, and the binding being evaluated.
struct Runtime {
    MemoryPool pool;
    void* freeDependencyNodes = nullptr;
    void* messageListeners = nullptr;  // the message broadcast's list joins with the JSON value type
    delegate<void(Context*, unsigned long long)> longRunListeners;
    delegate<void(Context*, int)> deepCallListeners;
    void* bindingContext = nullptr;
    void* binding = nullptr;

    // Creates the runtime once: reserves the pool's first block, then runs
    // every value type's set-up in id order. Later calls return it.
    static Runtime* instance();
    // The runtime when it exists, else null.
    static Runtime* current();

    // While a binding is being evaluated (binding is set): records a
    // dependency of that binding on the cell or handle whose dependents word
    // is given, as a tracked read does. Does nothing otherwise.
    void trackDependency(uint64_t* dependents, Object* object);
};

} // namespace Ruda::VM
