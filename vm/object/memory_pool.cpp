#include "vm/object/memory_pool.h"

#include "core/log/kdebug.h"

#include <cstdio>
#include <cstdlib>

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

// Frees every block of a chain.
void freeChain(MemoryPool::Block* block)
{
    while (block) {
        MemoryPool::Block* next = block->next;
        std::free(block);
        block = next;
    }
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
        block = mallocBlock(m_blockSize);
    block->next = m_current;
    block->top = reinterpret_cast<char*>(block) + BlockHeaderSize;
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
    if (size + alignment <= m_blockSize - BlockHeaderSize) {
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
    Block* block = mallocBlock(BlockHeaderSize + size + alignment);
    block->next = m_current;
    char* aligned = alignUp(reinterpret_cast<char*>(block) + BlockHeaderSize, alignment);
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

void MemoryPool::releaseFreeBlocks()
{
    freeChain(m_freeBlocks);
    m_freeBlocks = nullptr;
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
