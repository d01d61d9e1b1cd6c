#pragma once

#include "compiler/codegen/pool_allocator.h"
#include "vm/object/memory_pool.h"

#include <memory>

namespace Helium {

// The pool of a pass's short-lived records (its tables, lists and notes of
// one compound or one object): the thread's pool of the pass's kind (Kind),
// rewound to where it stood when the scratch ends, so the records go in one
// step instead of one free each, and the pool keeps a block for the next
// run instead of taking it from the heap again. Runs nest (a run started
// inside another one of the same kind takes the pool above the outer run's
// records). Every run of a sanitized build gets a pool of its own, which it
// frees, so that a record read after its run is seen.
template <class Kind>
class PassScratch {
public:
    PassScratch()
    {
        if (Sanitized) {
            m_own = std::make_unique<MemoryPool>();
            m_pool = m_own.get();
        } else {
            m_pool = &t_pool;
            m_start = t_pool.mark();
        }
    }
    ~PassScratch()
    {
        if (m_own)
            return;
        m_pool->rewindTo(m_start);
        // The outermost run keeps a block for the next one and gives
        // back the rest: a run over a large compound must not hold its
        // blocks to the process's end.
        if (!m_start.block)
            m_pool->releaseFreeBlocks(KeptBlocks);
    }
    PassScratch(const PassScratch&) = delete;
    PassScratch& operator=(const PassScratch&) = delete;

    MemoryPool* pool() const { return m_pool; }
    // The allocator of a container of the run's records.
    template <class T = char>
    Ruda::IR::PoolAllocator<T> allocator() const
    {
        return Ruda::IR::PoolAllocator<T>(m_pool);
    }

private:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    static constexpr bool Sanitized = true;
#else
    static constexpr bool Sanitized = false;
#endif
#else
    static constexpr bool Sanitized = false;
#endif

    static constexpr uint32_t KeptBlocks = 1;
    static inline thread_local MemoryPool t_pool;
    MemoryPool* m_pool = nullptr;
    MemoryPool::Mark m_start;
    std::unique_ptr<MemoryPool> m_own;
};

} // namespace Helium
