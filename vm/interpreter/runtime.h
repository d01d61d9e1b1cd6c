#pragma once

#include "core/eventloop/delegate.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class Context;
class JsonValue;
class Object;
struct BindingInstance;
struct BindingDependencyNode;
struct MemberReference;

namespace Ruda::VM {

struct JSContext;

// The binding whose code runs now: the object owning its target property,
// the target's member reference, the instance that collects the dependencies
// of tracked reads, the instance whose record is evaluated (another one for
// an alias), and the run record of the evaluation.
struct CurrentBinding {
    Object* targetObject = nullptr;
    const MemberReference* target = nullptr;
    BindingInstance* collector = nullptr;
    BindingInstance* evaluated = nullptr;
    Context* runContext = nullptr;
    uint32_t runFlags = 0;
};

// The one process-wide record of the VM: the pool for values made during
// calls, the listener lists, and the binding being evaluated.
struct Runtime {
    MemoryPool pool;
    BindingDependencyNode* freeDependencyNodes = nullptr;
    delegate<void(const JsonValue&)> messageListeners; // the standard library's message broadcast
    delegate<void(Context*, unsigned long long)> longRunListeners;
    delegate<void(Context*, int)> deepCallListeners;
    delegate<void(Context*)> abandonListeners; // a call chain abandoned on a VM error
    JSContext* bindingContext = nullptr; // the call context of the evaluation in progress
    CurrentBinding* binding = nullptr; // the binding whose dependencies are being recorded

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
