#pragma once

// Operator-table functions of typed container slots, as templates over the
// element (and key) type; included by the instantiating units.

#include "vm/containers/container_ops.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/memory_pool.h"

#include <new>

namespace Ruda::VM {

template <class T>
T* cellTarget(const uint64_t* cell)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(*cell));
}

template <class T>
struct ArrayCellOps {
    // A pool box holding a reference to the shared empty array of T.
    static void newPooledArray(JSContext* js, uint64_t* out)
    {
        Array<T>* box = MemoryPool::NewImpl<false, Array<T>>::New(&js->runtime->pool);
        box->reset(ArrayInterfaceT<T>::emptyInstance());
        *out = reinterpret_cast<uintptr_t>(box);
    }
    // Raw storage becomes a reference to the shared empty array (nothing released).
    static void initArrayCell(JSContext*, uint64_t* cell)
    {
        ArrayInterfaceT<T>* empty = ArrayInterfaceT<T>::emptyInstance();
        empty->retain();
        new (cellTarget<void>(cell)) ArrayVoid(ArrayVoid::adopt(empty));
    }
    static void destroyArrayCell(JSContext*, uint64_t* cell) { cellTarget<ArrayVoid>(cell)->~ArrayVoid(); }
    static ArrayInterface* empty() { return ArrayInterfaceT<T>::emptyInstance(); }
};

template <class K, class V>
struct DictionaryCellOps {
    static void newOp(JSContext* js, uint64_t* out)
    {
        auto* box = MemoryPool::NewImpl<false, Dictionary<K, V>>::New(&js->runtime->pool);
        box->setInterface(DictionaryConcrete<K, V>::emptyInstance()->sharedEmpty());
        *out = reinterpret_cast<uintptr_t>(box);
    }
    static void destroyOp(JSContext*, uint64_t* cell)
    {
        if (DictionaryInterface* d = cellTarget<DictionaryVoid>(cell)->get())
            d->release();
    }
    static void initOp(JSContext*, uint64_t* cell)
    {
        DictionaryInterface* empty = DictionaryConcrete<K, V>::emptyInstance()->sharedEmpty();
        new (cellTarget<void>(cell)) DictionaryVoid(DictionaryVoid::adopt(empty));
    }
    static DictionaryInterface* empty() { return DictionaryConcrete<K, V>::emptyInstance(); }
    static const DictionaryCellFunctions* functions()
    {
        static const DictionaryCellFunctions row{&newOp, &destroyOp, &initOp, &empty};
        return &row;
    }
};

} // namespace Ruda::VM
