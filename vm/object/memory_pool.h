#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Arena allocator of the VM and the toolchain: memory is handed out by bumping
// a pointer inside 16 KB blocks and never freed singly. Objects that need a
// destructor are placed behind a small holder and linked into the pool's list,
// so clearing the pool (or rewinding it to a mark) destroys them all at once.
// One thread at a time; no locking.
class MemoryPool {
public:
    static constexpr size_t BlockSize = 16384;
    static constexpr size_t BlockHeaderSize = 16;

    struct Block {
        Block* next; // the block that was current before, or the next spare one
        char* top; // first byte not yet handed out
    };

    // Holder of a pool-held object: destroy() runs the held value's destructor
    // in place; the memory stays with the pool.
    class Class {
    public:
        virtual void destroy() = 0;
        virtual ~Class() = default;

        MemoryPool* pool = nullptr;
        Class* next = nullptr;
    };

    // Marker bases of types placed in a pool without a holder: never
    // destroyed, and movable with a byte copy.
    struct SimplePOD { };
    struct ForceSimplePOD : SimplePOD { };
    // Objects that carry their pool (set when the pool makes them).
    struct POD {
        MemoryPool* pool() const { return m_pool; }
        MemoryPool* m_pool = nullptr;
    };

    // A saved point of the pool, to rewind to later (last in, first out).
    struct Mark {
        MemoryPool* pool = nullptr;
        Block* block = nullptr;
        char* top = nullptr;
        Class* objects = nullptr;
    };

    template <bool Unused, class T>
    struct NewImpl {
        template <class... Args>
        static T* New(MemoryPool* pool, Args&&... args);
    };

    MemoryPool() = default;
    ~MemoryPool();
    // Ordinary blocks of blockSize bytes (at least BlockSize) instead of
    // BlockSize, for a pool that grows large on a thread of its own: glibc
    // grows a thread's heap by what each allocation lacks, one system call
    // per block. Only before the pool's first block; false otherwise.
    bool setBlockSize(size_t blockSize);
    // Blocks of blockSize bytes (at least BlockSize) made of whole pages
    // apart from the heap, for a pool whose memory must leave the process
    // with it: a block's pages become resident only as they are written, and
    // freeing it gives all of them back to the system, where a freed heap
    // block's pages stay with the allocator between live chunks. The blocks
    // are carved from large reserved mappings that every such pool shares,
    // and a freed block's addresses serve the next block of its length. Each
    // block keeps its length in the word after its header (0 for a block
    // taken from the heap when nothing could be reserved). Only before the
    // pool's first block; false otherwise.
    bool setMappedBlocks(size_t blockSize);
    // While one lives (on any thread), the pages of freed mapped blocks stay
    // resident and go back when the last one ends, in address order with a
    // run of adjacent blocks in one call: each call flushes the address
    // space's translations on every processor that runs one of the
    // process's threads, which for a block of a few written pages costs
    // more than the pages. Blocks freed meanwhile serve no new block before
    // then.
    class MappedPagesBatch {
    public:
        MappedPagesBatch();
        ~MappedPagesBatch();
        MappedPagesBatch(const MappedPagesBatch&) = delete;
        MappedPagesBatch& operator=(const MappedPagesBatch&) = delete;
    };
    // Pools of mapped blocks made one after another on one thread, each
    // filled before the next starts (a file's syntax tree each), can share
    // their boundary pages: each pool's first block starts where the bytes of
    // the pool before it in the run ended, on the same page, instead of at a
    // page of its own. A page two pools share goes back to the system once
    // both have gone. A pool of a run is open until it is sealed (by the
    // run's next pool, seal(), its clear or the run's end); it must make no
    // block after that, since the next pool's block lies just past its bytes.
    class PageRun {
    public:
        PageRun() = default;
        ~PageRun();
        PageRun(const PageRun&) = delete;
        PageRun& operator=(const PageRun&) = delete;
        // The open pool's bytes end here: the next pool starts past them.
        void seal();

    private:
        friend class MemoryPool;
        char* m_stretch = nullptr; // the run's reserved stretch
        char* m_next = nullptr; // where the next pool's block may start
        char* m_end = nullptr; // the stretch's end
        MemoryPool* m_open = nullptr;
        Block* m_openBlock = nullptr;
    };
    // setMappedBlocks, with the pool's first block taken from run. Only
    // before the pool's first block; false otherwise.
    bool setMappedBlocks(size_t blockSize, PageRun* run);
    bool mapsBlocks() const { return m_mapped; }
    size_t blockSize() const { return m_blockSize; }
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    void* allocate(size_t size) { return allocateAligned(size, 8); }
    void* allocatePacked(size_t size) { return allocateAligned(size, 4); }
    void* allocateBytes(size_t size) { return allocateAligned(size, 1); }
    void* allocateAligned16(size_t size) { return allocateAligned(size, 16); }

    // Constructs a T in the pool: behind a holder when it needs destruction,
    // directly when it derives from one of the marker bases.
    template <class T, class... Args>
    T* make(Args&&... args)
    {
        return NewImpl<false, T>::New(this, std::forward<Args>(args)...);
    }

    void newBlock();
    void ensureBlock();
    void freeBlock(Block* block);
    void clear();
    // Frees the spare blocks past the first keep of them.
    void releaseFreeBlocks(uint32_t keep = 0);

    Mark mark() { return Mark{this, m_current, m_current ? m_current->top : nullptr, m_objects}; }
    void rewindTo(const Mark& mark)
    {
        if (!m_current || m_current->top == mark.top)
            return;
        // Nothing but plain bytes since the mark, in the same block: the
        // top goes back, nothing to destroy or free.
        if (m_current == mark.block && m_objects == mark.objects) {
            m_current->top = mark.top;
            return;
        }
        rewindAcross(mark);
    }

    Block* current() const { return m_current; }
    Block* freeBlocks() const { return m_freeBlocks; }
    Class* objects() const { return m_objects; }
    uint32_t blockCount() const { return m_blockCount; }

private:
    // Rewinds past holders or blocks made since the mark.
    void rewindAcross(const Mark& mark);

    template <class T>
    class Holder final : public Class {
    public:
        template <class... Args>
        explicit Holder(Args&&... args) : value(std::forward<Args>(args)...)
        {
        }
        void destroy() override { value.~T(); }
        union {
            T value;
        };
        ~Holder() override { }
    };

    void* allocateAligned(size_t size, size_t alignment)
    {
        if (m_current) {
            char* aligned = alignUp(m_current->top, alignment);
            char* end = blockEnd(m_current);
            if (aligned <= end && size <= size_t(end - aligned)) {
                m_current->top = aligned + size;
                return aligned;
            }
        }
        return allocateSlow(size, alignment);
    }
    void* allocateSlow(size_t size, size_t alignment);
    // Where a block's data starts: past the header, and past the mapped
    // length's word in a pool of mapped blocks.
    size_t dataOffset() const { return m_mapped ? BlockHeaderSize + MappedLengthSize : BlockHeaderSize; }
    Block* newRawBlock(size_t size);
    void freeChain(Block* block);

    static constexpr size_t MappedLengthSize = 16;

    static char* alignUp(char* p, size_t alignment)
    {
        const uintptr_t a = uintptr_t(p);
        return p + ((alignment - (a & (alignment - 1))) & (alignment - 1));
    }
    char* blockEnd(Block* block) const { return reinterpret_cast<char*>(block) + m_blockSize; }

    Block* m_current = nullptr;
    Block* m_freeBlocks = nullptr;
    Class* m_objects = nullptr;
    uint32_t m_blockCount = 0;
    size_t m_blockSize = BlockSize;
    PageRun* m_run = nullptr; // the run whose next block this pool takes, or in which it is open
    bool m_mapped = false;
};

template <bool Unused, class T>
template <class... Args>
T* MemoryPool::NewImpl<Unused, T>::New(MemoryPool* pool, Args&&... args)
{
    if constexpr (std::is_base_of_v<SimplePOD, T>) {
        return new (pool->allocateAligned(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    } else if constexpr (std::is_base_of_v<POD, T>) {
        T* object = new (pool->allocateAligned(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        object->POD::m_pool = pool;
        return object;
    } else {
        using H = Holder<T>;
        H* holder = new (pool->allocateAligned(sizeof(H), alignof(H))) H(std::forward<Args>(args)...);
        holder->pool = pool;
        holder->next = pool->m_objects;
        pool->m_objects = holder;
        return &holder->value;
    }
}
