#pragma once

// Tasks with a value of a built-in value type. Values travel in register
// form: Bool, Int, UInt, Object and Color zero-extended in the cell, Float
// and Double as a double, every other type as the address of the value.

#include "core/color/color.h"
#include "vm/containers/array_interface.h"
#include "vm/interpreter/task.h"
#include "vm/object/memory_pool.h"

#include <bit>
#include <cstdint>
#include <type_traits>

class Object;

namespace Ruda {

namespace TaskDetail {

template <class T>
constexpr bool inCell = std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, Object*> || std::is_same_v<T, Color>;

// The value a register cell holds.
template <class T>
T fromCell(const uint64_t* cell)
{
    if constexpr (std::is_same_v<T, bool>)
        return (*cell & 0xff) != 0;
    else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
        return static_cast<T>(static_cast<uint32_t>(*cell));
    else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
        return static_cast<T>(std::bit_cast<double>(*cell));
    else if constexpr (std::is_same_v<T, Object*>)
        return reinterpret_cast<Object*>(static_cast<uintptr_t>(*cell));
    else if constexpr (std::is_same_v<T, Color>)
        return Color(*cell);
    else {
        // A null address is the type's default.
        const T* value = reinterpret_cast<const T*>(static_cast<uintptr_t>(*cell));
        return value ? *value : T();
    }
}

// The cell of a value: scalars inline, other types a new copy in the pool.
template <class T>
uint64_t toCell(const T& value, MemoryPool* pool)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? 1 : 0;
    else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
        return static_cast<uint32_t>(value);
    else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
        return std::bit_cast<uint64_t>(static_cast<double>(value));
    else if constexpr (std::is_same_v<T, Object*>)
        return reinterpret_cast<uintptr_t>(value);
    else if constexpr (std::is_same_v<T, Color>)
        return value.value();
    else
        return pool ? reinterpret_cast<uintptr_t>(pool->make<T>(value)) : 0;
}

} // namespace TaskDetail

// A task whose completion carries a value of T.
template <class T>
class Task : public TaskVoid {
public:
    class Private final : public TaskVoid::Private {
    public:
        ~Private() override = default;
        uint64_t value(MemoryPool* pool) override { return TaskDetail::toCell<T>(stored, pool); }
        const VM::ElementTag* valueTag() const override { return VM::elementTagOf<T>(); }
        // Through the array's typed append: the array must hold elements of T.
        void appendValueTo(VM::ArrayVoid* array) override
        {
            if (array && array->get())
                array->get()->append(*array, &stored);
        }
        void completeWith(const uint64_t* cell) override
        {
            stored = TaskDetail::fromCell<T>(cell);
            complete();
        }

        T stored{};
    };

    // A new pending task.
    Task() : TaskVoid(new Private) { }
    // A new task already done, holding the default value.
    static Task completed()
    {
        Task task;
        task.d->done = 1;
        return task;
    }

    const T& value() const { return static_cast<Private*>(d)->stored; }
    // Stores the value, then completes the task.
    void completeWith(const T& value)
    {
        static_cast<Private*>(d)->stored = value;
        d->complete();
    }
};

} // namespace Ruda
