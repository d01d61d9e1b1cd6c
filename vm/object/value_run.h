#pragma once

// Runs of values: many values of one type owned by a context as one value
// (the cells of a block of many rows), made with one allocation and entered
// once in the index of values, where Context::NewValueImpl makes one holder
// and one index entry per value. Each value of a run is found by
// Context::ownsValueOf<T> as a value of its own.

#include "vm/object/context.h"

#include <cstddef>
#include <new>

namespace ContextValues {

// Links run (whose valueAddress() is the first value) into the context's
// values and enters [start, start + bytes) in the index, a value every
// stride bytes, of the type key given.
void linkRun(Context* context, Context::ValueCleanup* run, void* start, size_t bytes, size_t stride, const void* type);

// count default-made values of T owned by the context as one run. Null for a
// dying context, a count of 0 or when the memory is not there.
template <class T>
T* newRun(Context* context, size_t count)
{
    if (!context || context->isDying() || count == 0 || count > (size_t(1) << 40) / sizeof(T))
        return nullptr;
    struct Run final : Context::ValueCleanup {
        T* values = nullptr;
        size_t count = 0;
        void* valueAddress() override { return values; }
        size_t valueBytes() override { return count * sizeof(T); }
        const void* valueType() override { return Context::valueTypeKey<T>(); }
        ~Run() override { delete[] values; }
    };
    T* values = new (std::nothrow) T[count];
    if (!values)
        return nullptr;
    Run* run = new Run;
    run->values = values;
    run->count = count;
    linkRun(context, run, values, count * sizeof(T), sizeof(T), Context::valueTypeKey<T>());
    return values;
}

} // namespace ContextValues
