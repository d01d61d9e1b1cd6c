#pragma once

#include "vm/object/memory_pool.h"

#include <cstddef>
#include <new>
#include <vector>

namespace Ruda::IR {

// A standard allocator over a MemoryPool: storage is bumped out of the pool
// and handed back only when the pool is rewound or cleared, so a function's
// blocks, statement lists and temps cost no malloc and free of their own and
// go with the function's scratch pool in one step. Without a pool (a
// container made outside one, as tests do) it takes the heap.
template <class T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() noexcept = default;
    explicit PoolAllocator(MemoryPool* pool) noexcept : m_pool(pool) { }
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : m_pool(other.pool())
    {
    }

    T* allocate(size_t count)
    {
        if (count > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        if (!m_pool)
            return static_cast<T*>(::operator new(count * sizeof(T)));
        void* memory =
            alignof(T) > 8 ? m_pool->allocateAligned16(count * sizeof(T)) : m_pool->allocate(count * sizeof(T));
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, size_t) noexcept
    {
        if (!m_pool)
            ::operator delete(p);
    }

    MemoryPool* pool() const noexcept { return m_pool; }

    template <class U>
    bool operator==(const PoolAllocator<U>& other) const noexcept
    {
        return m_pool == other.pool();
    }

private:
    MemoryPool* m_pool = nullptr;
};

// A vector whose storage lives in a pool (or the heap, without one).
template <class T>
using PoolVector = std::vector<T, PoolAllocator<T>>;

} // namespace Ruda::IR
