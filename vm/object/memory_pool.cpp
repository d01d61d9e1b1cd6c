#include "vm/object/memory_pool.h"

#include "core/log/kdebug.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

MemoryPool::Block* mallocBlock(size_t size)
{
    void* memory = std::malloc(size);
    if (!memory) {
        KDebug::error("MemoryPool: out of memory");
        std::abort();
    }
    return static_cast<MemoryPool::Block*>(memory);
}

// The mapped length a block of a pool of mapped blocks keeps after its
// header: 0 for a block that came from the heap.
size_t& mappedLength(MemoryPool::Block* block)
{
    return *reinterpret_cast<size_t*>(reinterpret_cast<char*>(block) + MemoryPool::BlockHeaderSize);
}

// The page blocks of every pool of mapped blocks: stretches carved from large
// reserved mappings, so that making or freeing a block maps nothing (a
// mapping's change stops every thread's page faults while it runs). A freed
// block's pages go back to the system and its stretch is kept for the next
// block of its length; the reservations stay for the process's life, costing
// addresses only.
class PageBlocks {
public:
    static PageBlocks& instance()
    {
        static PageBlocks* blocks = new PageBlocks; // never destroyed: pools may outlive statics
        return *blocks;
    }

    // A stretch of length bytes (whole pages), null when nothing can be
    // reserved.
    char* take(size_t length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto spare = m_spare.find(length);
        if (spare != m_spare.end() && !spare->second.empty()) {
            char* stretch = spare->second.back();
            spare->second.pop_back();
            return stretch;
        }
        if (m_left < length) {
            const size_t size = std::max(length, ReservationSize);
            void* memory =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (memory == MAP_FAILED)
                return nullptr;
            // Huge pages would make whole 2 MB stretches resident for a few
            // written pages.
            (void)madvise(memory, size, MADV_NOHUGEPAGE);
            m_next = static_cast<char*>(memory);
            m_left = size;
        }
        char* stretch = m_next;
        m_next += length;
        m_left -= length;
        return stretch;
    }

    // Gives a stretch's pages back to the system and keeps it for reuse;
    // while a batch is open, only notes it for the batch's end.
    void give(char* stretch, size_t length)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_batches > 0) {
                m_held.emplace_back(stretch, length);
                return;
            }
        }
        (void)madvise(stretch, length, MADV_DONTNEED);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spare[length].push_back(stretch);
    }

    void beginBatch()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_batches;
    }

    // Once the last open batch ends, the stretches given meanwhile go back
    // in address order, a run of adjacent ones in one call.
    void endBatch()
    {
        std::vector<std::pair<char*, size_t>> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_batches == 0 || --m_batches > 0)
                return;
            held.swap(m_held);
        }
        std::sort(held.begin(), held.end());
        for (size_t i = 0; i < held.size();) {
            char* start = held[i].first;
            char* end = start + held[i].second;
            for (++i; i < held.size() && held[i].first == end; ++i)
                end += held[i].second;
            (void)madvise(start, size_t(end - start), MADV_DONTNEED);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [stretch, length] : held)
            m_spare[length].push_back(stretch);
    }

private:
    static constexpr size_t ReservationSize = size_t(64) << 20;

    std::mutex m_mutex;
    char* m_next = nullptr;
    size_t m_left = 0;
    std::unordered_map<size_t, std::vector<char*>> m_spare;
    unsigned m_batches = 0;
    std::vector<std::pair<char*, size_t>> m_held; // given while a batch is open
};

// A page block of at least size bytes; from the heap when nothing can be
// reserved (the process's addresses or mappings are limited).
MemoryPool::Block* mapBlock(size_t size)
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t length = (size + page - 1) & ~(page - 1);
    char* stretch = length >= size ? PageBlocks::instance().take(length) : nullptr;
    if (!stretch) {
        MemoryPool::Block* block = mallocBlock(size);
        mappedLength(block) = 0;
        return block;
    }
    auto* block = reinterpret_cast<MemoryPool::Block*>(stretch);
    mappedLength(block) = length;
    return block;
}

// Runs the destructors of the held objects from `holder` up to, not
// including, `until`.
void destroyHolders(MemoryPool::Class* holder, const MemoryPool::Class* until)
{
    while (holder && holder != until) {
        MemoryPool::Class* next = holder->next;
        holder->destroy();
        holder = next;
    }
}

} // namespace

MemoryPool::MappedPagesBatch::MappedPagesBatch()
{
    PageBlocks::instance().beginBatch();
}

MemoryPool::MappedPagesBatch::~MappedPagesBatch()
{
    PageBlocks::instance().endBatch();
}

MemoryPool::~MemoryPool()
{
    clear();
    releaseFreeBlocks();
}

void MemoryPool::newBlock()
{
    Block* block = m_freeBlocks;
    if (block)
        m_freeBlocks = block->next;
    else
        block = newRawBlock(m_blockSize);
    block->next = m_current;
    block->top = reinterpret_cast<char*>(block) + dataOffset();
    m_current = block;
    ++m_blockCount;
}

void MemoryPool::ensureBlock()
{
    if (!m_current)
        newBlock();
}

void* MemoryPool::allocateSlow(size_t size, size_t alignment)
{
    if (size + alignment <= m_blockSize - dataOffset()) {
        newBlock();
        char* aligned = alignUp(m_current->top, alignment);
        m_current->top = aligned + size;
        return aligned;
    }
    // A request larger than a block gets a block of its own, which becomes
    // current with no room left, so the next allocation starts a fresh block.
    // On the spare list it serves later as an ordinary block.
    if (size > SIZE_MAX - m_blockSize) {
        KDebug::error("MemoryPool: allocation too large");
        std::abort();
    }
    Block* block = newRawBlock(dataOffset() + size + alignment);
    block->next = m_current;
    char* aligned = alignUp(reinterpret_cast<char*>(block) + dataOffset(), alignment);
    block->top = aligned + size;
    m_current = block;
    ++m_blockCount;
    return aligned;
}

bool MemoryPool::setBlockSize(size_t blockSize)
{
    if (m_current || m_freeBlocks || blockSize < BlockSize)
        return false;
    m_blockSize = blockSize;
    return true;
}

bool MemoryPool::setMappedBlocks(size_t blockSize)
{
    if (!setBlockSize(blockSize))
        return false;
    m_mapped = true;
    return true;
}

MemoryPool::Block* MemoryPool::newRawBlock(size_t size)
{
    return m_mapped ? mapBlock(size) : mallocBlock(size);
}

// Frees every block of a chain.
void MemoryPool::freeChain(Block* block)
{
    while (block) {
        Block* next = block->next;
        if (const size_t length = m_mapped ? mappedLength(block) : 0)
            PageBlocks::instance().give(reinterpret_cast<char*>(block), length);
        else
            std::free(block);
        block = next;
    }
}

void MemoryPool::freeBlock(Block* block)
{
    block->next = m_freeBlocks;
    m_freeBlocks = block;
    --m_blockCount;
}

void MemoryPool::clear()
{
    destroyHolders(m_objects, nullptr);
    freeChain(m_current);
    m_current = nullptr;
    m_objects = nullptr;
    m_blockCount = 0;
}

void MemoryPool::releaseFreeBlocks(uint32_t keep)
{
    Block** link = &m_freeBlocks;
    for (; *link && keep > 0; --keep)
        link = &(*link)->next;
    freeChain(*link);
    *link = nullptr;
}

void MemoryPool::rewindAcross(const Mark& mark)
{
    destroyHolders(m_objects, mark.objects);
    for (Block* block = m_current; block && block != mark.block;) {
        Block* next = block->next;
        freeBlock(block);
        block = next;
    }
    m_current = mark.block;
    m_objects = mark.objects;
    if (mark.block)
        mark.block->top = mark.top;
}
