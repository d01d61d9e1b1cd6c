#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records its destruction in a shared log.
struct Tracked {
    Tracked(std::vector<int>* log, int id) : log(log), id(id) { }
    ~Tracked() { log->push_back(id); }
    std::vector<int>* log;
    int id;
};

struct Plain : MemoryPool::SimplePOD {
    int a = 1;
    double b = 2;
};

struct Carrier : MemoryPool::POD {
    int x = 7;
};

char* dataStart(MemoryPool::Block* block)
{
    return reinterpret_cast<char*>(block) + MemoryPool::BlockHeaderSize;
}

} // namespace

TEST(MemoryPool, AllocationsShareABlockUntilItIsFull)
{
    MemoryPool pool;
    EXPECT_EQ(pool.current(), nullptr);
    EXPECT_EQ(pool.blockCount(), 0u);

    char* first = static_cast<char*>(pool.allocate(10));
    MemoryPool::Block* block = pool.current();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(first, dataStart(block));
    EXPECT_EQ(pool.blockCount(), 1u);

    // 8-byte alignment: the next allocation starts 16 bytes in.
    char* second = static_cast<char*>(pool.allocate(8));
    EXPECT_EQ(second, first + 16);
    EXPECT_EQ(pool.current(), block);

    // Zero bytes: the aligned top, top moved only by the alignment.
    pool.allocateBytes(1);
    char* before = block->top;
    char* empty = static_cast<char*>(pool.allocate(0));
    EXPECT_EQ(empty, before + 7);
    EXPECT_EQ(block->top, empty);

    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.allocatePacked(3)) % 4, 0u);
    pool.allocateBytes(1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.allocateAligned16(3)) % 16, 0u);

    // Does not fit the remainder: a new block, the old one abandoned.
    const size_t left = size_t(reinterpret_cast<char*>(block) + MemoryPool::BlockSize - block->top);
    char* big = static_cast<char*>(pool.allocate(left + 8));
    EXPECT_NE(pool.current(), block);
    EXPECT_EQ(pool.current()->next, block);
    EXPECT_EQ(big, dataStart(pool.current()));
    EXPECT_EQ(pool.blockCount(), 2u);
    std::memset(big, 0xab, left + 8);
}

TEST(MemoryPool, RequestsLargerThanABlockGetABlockOfTheirOwn)
{
    MemoryPool pool;
    pool.allocate(16);
    MemoryPool::Block* small = pool.current();
    const size_t size = 3 * MemoryPool::BlockSize;
    char* huge = static_cast<char*>(pool.allocate(size));
    std::memset(huge, 0x5a, size);
    EXPECT_EQ(pool.blockCount(), 2u);
    // The next allocation does not go into the oversized block.
    char* after = static_cast<char*>(pool.allocate(16));
    EXPECT_EQ(pool.blockCount(), 3u);
    EXPECT_TRUE(after < huge || after >= huge + size);
    EXPECT_NE(pool.current(), small);
}

TEST(MemoryPool, APoolOfLargerBlocksFillsEachBeforeTheNext)
{
    constexpr size_t Size = 4 * MemoryPool::BlockSize;
    MemoryPool pool;
    EXPECT_FALSE(pool.setBlockSize(MemoryPool::BlockSize / 2));
    ASSERT_TRUE(pool.setBlockSize(Size));
    // Past the ordinary size, still inside the first block.
    const size_t fill = 2 * MemoryPool::BlockSize;
    char* first = static_cast<char*>(pool.allocate(fill));
    char* second = static_cast<char*>(pool.allocate(fill - 64));
    EXPECT_EQ(pool.blockCount(), 1u);
    EXPECT_EQ(second, first + fill);
    std::memset(first, 0x11, 2 * fill - 64);
    // What the rest of the block cannot hold starts a block of the same size.
    MemoryPool::Block* block = pool.current();
    const size_t left = size_t(reinterpret_cast<char*>(block) + Size - block->top);
    char* next = static_cast<char*>(pool.allocate(left + 8));
    EXPECT_EQ(pool.blockCount(), 2u);
    EXPECT_EQ(next, dataStart(pool.current()));
    // The whole block is the pool's size (the address sanitizer sees any less).
    std::memset(next, 0x22, Size - MemoryPool::BlockHeaderSize);
    // Larger than the block: one of its own; a block once made fixes the size.
    char* huge = static_cast<char*>(pool.allocate(Size));
    std::memset(huge, 0x33, Size);
    EXPECT_EQ(pool.blockCount(), 3u);
    EXPECT_FALSE(pool.setBlockSize(MemoryPool::BlockSize));
    // Rewound blocks serve again at the pool's size.
    MemoryPool::Mark mark = pool.mark();
    pool.allocate(Size - MemoryPool::BlockHeaderSize - 8);
    pool.rewindTo(mark);
    ASSERT_NE(pool.freeBlocks(), nullptr);
    char* reused = static_cast<char*>(pool.allocate(Size - MemoryPool::BlockHeaderSize - 8));
    EXPECT_EQ(reused, dataStart(pool.current()));
    std::memset(reused, 0x44, Size - MemoryPool::BlockHeaderSize - 8);
    pool.clear();
    EXPECT_EQ(pool.blockSize(), Size);
}

TEST(MemoryPool, HeldObjectsAreDestroyedNewestFirst)
{
    std::vector<int> log;
    {
        MemoryPool pool;
        pool.make<Tracked>(&log, 1);
        pool.make<Tracked>(&log, 2);
        std::string* text = MemoryPool::NewImpl<false, std::string>::New(&pool, 100, 'x');
        EXPECT_EQ(text->size(), 100u);
        pool.make<Tracked>(&log, 3);
        EXPECT_EQ(pool.objects()->pool, &pool);

        // Marker types get no holder.
        MemoryPool::Class* head = pool.objects();
        Plain* plain = pool.make<Plain>();
        Carrier* carrier = pool.make<Carrier>();
        EXPECT_EQ(pool.objects(), head);
        EXPECT_EQ(plain->b, 2);
        EXPECT_EQ(carrier->pool(), &pool);
        EXPECT_EQ(carrier->x, 7);

        pool.clear();
        EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
        EXPECT_EQ(pool.blockCount(), 0u);
        EXPECT_EQ(pool.objects(), nullptr);
        pool.make<Tracked>(&log, 4);
    }
    // Destroying the pool clears it.
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1, 4}));
}

TEST(MemoryPool, RewindToAMark)
{
    std::vector<int> log;
    MemoryPool pool;
    pool.ensureBlock();
    pool.make<Tracked>(&log, 1);
    MemoryPool::Block* block = pool.current();

    // Nothing allocated since the mark: nothing happens.
    MemoryPool::Mark idle = pool.mark();
    pool.rewindTo(idle);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pool.current(), block);

    // The largest request an ordinary block serves fills a fresh one.
    const size_t fill = MemoryPool::BlockSize - MemoryPool::BlockHeaderSize - 8;
    MemoryPool::Mark mark = pool.mark();
    pool.make<Tracked>(&log, 2);
    pool.allocate(fill); // a second block
    pool.make<Tracked>(&log, 3); // a third
    pool.allocate(fill); // a fourth
    EXPECT_EQ(pool.blockCount(), 4u);

    pool.rewindTo(mark);
    EXPECT_EQ(log, (std::vector<int>{3, 2}));
    EXPECT_EQ(pool.current(), block);
    EXPECT_EQ(block->top, mark.top);
    EXPECT_EQ(pool.blockCount(), 1u);
    ASSERT_NE(pool.freeBlocks(), nullptr);
    MemoryPool::Block* spare = pool.freeBlocks();

    // The next allocation continues at the saved top; a further block comes
    // from the spare list.
    EXPECT_EQ(pool.allocate(8), mark.top);
    pool.allocate(fill);
    EXPECT_EQ(pool.current(), spare);
    EXPECT_EQ(pool.blockCount(), 2u);

    // clear frees the blocks in use only; the spare list survives until
    // released.
    pool.clear();
    EXPECT_NE(pool.freeBlocks(), nullptr);
    pool.releaseFreeBlocks();
    EXPECT_EQ(pool.freeBlocks(), nullptr);
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
}

TEST(MemoryPool, RewindToAMarkTakenBeforeAnyBlock)
{
    std::vector<int> log;
    MemoryPool pool;
    MemoryPool::Mark mark = pool.mark();
    pool.make<Tracked>(&log, 1);
    pool.rewindTo(mark);
    EXPECT_EQ(log, (std::vector<int>{1}));
    EXPECT_EQ(pool.current(), nullptr);
    EXPECT_EQ(pool.blockCount(), 0u);
}
