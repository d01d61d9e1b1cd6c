#pragma once

// How native members of the value types see boxed values: a register cell
// holds the address of the value the VM stores (an absent value reads as a
// default one), and a boxed result is a copy made in the runtime's pool,
// destroyed when the pool is rewound.

#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"

#include <cstdint>

namespace Ruda::VM::Stdlib {

// The value a cell points to, or a default one for an empty cell.
template <class T>
const T& boxedAt(uint64_t cell)
{
    static const T none{};
    const T* value = reinterpret_cast<const T*>(uintptr_t(cell));
    return value ? *value : none;
}

// Argument index of a call, as boxedAt reads it.
template <class T>
const T& boxedArgument(const JSContext* call, uint32_t index)
{
    return boxedAt<T>(index < call->argumentCount ? call->arguments[index] : 0);
}

// The receiver of an instance member.
template <class T>
const T& boxedSelf(const JSContext* call)
{
    return boxedAt<T>(reinterpret_cast<uintptr_t>(call->self));
}

// The value a property's receiver cell points to, for writing; null when the
// cell holds none.
template <class T>
T* boxedReceiver(uint64_t* receiver)
{
    return reinterpret_cast<T*>(uintptr_t(*receiver));
}

// A copy in the call's pool, as a cell word.
template <class T>
uint64_t pooledBox(JSContext* call, const T& value)
{
    return reinterpret_cast<uintptr_t>(call->runtime->pool.make<T>(value));
}

template <class T>
void returnBox(JSContext* call, const T& value)
{
    if (call->result)
        *call->result = pooledBox(call, value);
}

} // namespace Ruda::VM::Stdlib
