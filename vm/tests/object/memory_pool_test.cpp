#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// Releasing the spare blocks past a count keeps the first of them (the ones
// the next blocks are taken from) and frees the rest; asking to keep more
// than there are frees none.
TEST(MemoryPool, ReleasingSpareBlocksPastACountKeepsTheFirst)
{
    MemoryPool pool;
    const MemoryPool::Mark empty = pool.mark();
    for (int i = 0; i < 4; ++i)
        pool.allocate(MemoryPool::BlockSize - 64);
    ASSERT_EQ(pool.blockCount(), 4u);
    pool.rewindTo(empty);
    auto spares = [&pool] {
        size_t count = 0;
        for (MemoryPool::Block* block = pool.freeBlocks(); block; block = block->next)
            ++count;
        return count;
    };
    ASSERT_EQ(spares(), 4u);
    MemoryPool::Block* first = pool.freeBlocks();
    pool.releaseFreeBlocks(9);
    EXPECT_EQ(spares(), 4u);
    pool.releaseFreeBlocks(1);
    EXPECT_EQ(spares(), 1u);
    EXPECT_EQ(pool.freeBlocks(), first);
    pool.allocate(8);
    EXPECT_EQ(pool.current(), first);
    EXPECT_EQ(pool.freeBlocks(), nullptr);
}

namespace {

// Whether each page of [start, start + length) is resident; false when any
// of it is not mapped.
bool residentPages(const void* start, size_t length, std::vector<unsigned char>* pages)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    pages->assign((length + page - 1) / page, 0);
    return mincore(const_cast<void*>(start), length, pages->data()) == 0;
}

size_t residentCount(const void* start, size_t length)
{
    std::vector<unsigned char> pages;
    if (!residentPages(start, length, &pages))
        return size_t(-1);
    size_t count = 0;
    for (unsigned char flags : pages)
        count += flags & 1;
    return count;
}

} // namespace

// A pool of mapped blocks hands out, rewinds and reuses as a heap pool does;
// only the pages it wrote are resident, and they all go with the pool, whose
// blocks' addresses serve the next pool.
TEST(MemoryPool, MappedBlocksAreResidentOnlyWhereWrittenAndGoWithThePool)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = 4 * MemoryPool::BlockSize;
    std::vector<int> log;
    MemoryPool::Block* first = nullptr;
    MemoryPool::Block* large = nullptr;
    std::vector<const void*> ofTheLength; // the blocks of the pool's own length
    {
        MemoryPool pool;
        EXPECT_FALSE(pool.setMappedBlocks(MemoryPool::BlockSize / 2));
        ASSERT_TRUE(pool.setMappedBlocks(size));
        EXPECT_TRUE(pool.mapsBlocks());
        char* a = static_cast<char*>(pool.allocate(100));
        std::memset(a, 0x11, 100);
        first = pool.current();
        ofTheLength.push_back(first);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % page, 0u);
        EXPECT_FALSE(pool.setMappedBlocks(size));
        // Written: the first page; the rest of the block was never touched.
        EXPECT_EQ(residentCount(first, size), 1u);

        // A request larger than a block: a block of its own; then a mark,
        // held objects and blocks past it, rewound and reused.
        char* big = static_cast<char*>(pool.allocate(size + 1000));
        std::memset(big, 0x22, size + 1000);
        large = pool.current();
        MemoryPool::Mark mark = pool.mark();
        pool.make<Tracked>(&log, 1);
        const size_t fill = size - 64;
        std::memset(pool.allocate(fill), 0x33, fill);
        ofTheLength.push_back(pool.current());
        std::memset(pool.allocate(fill), 0x44, fill);
        ofTheLength.push_back(pool.current());
        EXPECT_EQ(pool.blockCount(), 5u); // the large block is left full
        pool.rewindTo(mark);
        EXPECT_EQ(log, (std::vector<int>{1}));
        EXPECT_EQ(pool.current(), large);
        std::memset(pool.allocate(fill), 0x55, fill); // from the spare list
        EXPECT_EQ(pool.blockCount(), 3u);
        for (size_t i = 0; i < 100; ++i)
            ASSERT_EQ(a[i], 0x11);
        for (size_t i = 0; i < size + 1000; ++i)
            ASSERT_EQ(big[i], 0x22);
    }
    // Nothing of the pool is resident once it has gone, the spare block's
    // pages and the large block's too.
    EXPECT_EQ(residentCount(first, size), 0u);
    EXPECT_EQ(residentCount(large, size + 1000), 0u);

    // A new pool's block of the same length takes a freed block's place,
    // reading as zeros.
    MemoryPool again;
    ASSERT_TRUE(again.setMappedBlocks(size));
    const char* reused = static_cast<const char*>(again.allocate(64));
    const void* start = again.current();
    EXPECT_NE(std::find(ofTheLength.begin(), ofTheLength.end(), start), ofTheLength.end());
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(reused[i], 0);
}

// Pools freed while a batch of mapped pages is open keep their pages until
// the last open batch ends (their blocks serve no new pool meanwhile); then
// all of them go, adjacent or not, and the blocks serve the next pools.
TEST(MemoryPool, MappedBlocksFreedInABatchGoBackWhenTheLastBatchEnds)
{
    const size_t size = 4 * MemoryPool::BlockSize;
    std::vector<const void*> freed;
    auto fillAndFree = [&](size_t pools) {
        std::vector<std::unique_ptr<MemoryPool>> made;
        for (size_t i = 0; i < pools; ++i) {
            auto pool = std::make_unique<MemoryPool>();
            EXPECT_TRUE(pool->setMappedBlocks(size));
            std::memset(pool->allocate(3 * 4096), 0x5A, 3 * 4096);
            freed.push_back(pool->current());
            made.push_back(std::move(pool));
        }
        // Every other pool first, so that the batch holds blocks apart and
        // side by side.
        for (size_t i = 0; i < made.size(); i += 2)
            made[i].reset();
        made.clear();
    };
    auto residentOfFreed = [&] {
        size_t pages = 0;
        for (const void* block : freed)
            pages += residentCount(block, size);
        return pages;
    };
    {
        const MemoryPool::MappedPagesBatch outer;
        {
            const MemoryPool::MappedPagesBatch inner;
            fillAndFree(5);
        }
        // The outer batch is still open.
        EXPECT_GE(residentOfFreed(), 5u * 3u);
        MemoryPool during;
        ASSERT_TRUE(during.setMappedBlocks(size));
        during.allocate(64);
        EXPECT_EQ(std::find(freed.begin(), freed.end(), during.current()), freed.end());
        fillAndFree(2);
    }
    EXPECT_EQ(residentOfFreed(), 0u);
    MemoryPool after;
    ASSERT_TRUE(after.setMappedBlocks(size));
    const char* reused = static_cast<const char*>(after.allocate(4096));
    EXPECT_NE(std::find(freed.begin(), freed.end(), after.current()), freed.end());
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(reused[i], 0);
}

// A batch ended in a child made by fork gives back the child's pages only:
// the parent's copies of the same blocks keep their bytes, though the parent
// gave a batch back before the fork.
TEST(MemoryPool, ABatchEndedInAForkedChildLeavesTheParentsPages)
{
    const size_t size = 4 * MemoryPool::BlockSize;
    auto makePools = [size](size_t count, char value) {
        std::vector<std::unique_ptr<MemoryPool>> made;
        for (size_t i = 0; i < count; ++i) {
            auto pool = std::make_unique<MemoryPool>();
            EXPECT_TRUE(pool->setMappedBlocks(size));
            std::memset(pool->allocate(3 * 4096), value, 3 * 4096);
            made.push_back(std::move(pool));
        }
        return made;
    };
    {
        std::vector<std::unique_ptr<MemoryPool>> early = makePools(4, 0x11);
        const MemoryPool::MappedPagesBatch batch;
        early[0].reset();
        early[2].reset();
    }
    std::vector<std::unique_ptr<MemoryPool>> kept = makePools(4, 0x5A);
    std::vector<const char*> bytes;
    for (const auto& pool : kept)
        bytes.push_back(reinterpret_cast<const char*>(pool->current()) + 4096);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            const MemoryPool::MappedPagesBatch batch;
            kept[0].reset();
            kept[2].reset();
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* at : bytes)
        EXPECT_TRUE(std::all_of(at, at + 2 * 4096, [](char each) { return each == 0x5A; }));
}

// Pools of a page run start each where the one before ended, so that the
// page between them is written by both; each pool's own pages go with it,
// the shared page once both have gone, and a pool's bytes never lose what a
// neighbour's release gives back, inside a batch or not.
TEST(MemoryPool, PoolsOfAPageRunShareTheirBoundaryPages)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = 16 * MemoryPool::BlockSize;
    auto pageOf = [page](const void* at) { return reinterpret_cast<const char*>(uintptr_t(at) & ~(page - 1)); };
    auto filled = [](const char* bytes, size_t length, char value) {
        return std::all_of(bytes, bytes + length, [value](char each) { return each == value; });
    };
    MemoryPool::PageRun run;
    auto first = std::make_unique<MemoryPool>();
    ASSERT_TRUE(first->setMappedBlocks(size, &run));
    char* a = static_cast<char*>(first->allocate(2 * page));
    std::memset(a, 0x11, 2 * page);
    const char* firstEnd = first->current()->top;

    // The next pool seals the first and starts just past its bytes.
    MemoryPool second;
    ASSERT_TRUE(second.setMappedBlocks(size, &run));
    char* b = static_cast<char*>(second.allocate(3 * page));
    std::memset(b, 0x22, 3 * page);
    const char* secondStart = reinterpret_cast<const char*>(second.current());
    EXPECT_GE(secondStart, firstEnd);
    EXPECT_LT(secondStart, firstEnd + 16);
    const char* shared = pageOf(secondStart);
    EXPECT_EQ(shared, pageOf(firstEnd - 1));

    // The first pool's own pages go; the shared one stays with the second.
    const char* firstStart = pageOf(a);
    first.reset();
    EXPECT_EQ(residentCount(firstStart, size_t(shared - firstStart)), 0u);
    EXPECT_EQ(residentCount(shared, page), 1u);
    EXPECT_TRUE(filled(b, 3 * page, 0x22));

    // Released in a batch with no neighbour after it: its last page waits
    // for the batch, and the run's next pool starts on the page after, so
    // that the batch's end takes nothing it wrote.
    run.seal();
    const char* secondEnd = second.current()->top;
    MemoryPool third;
    char* c = nullptr;
    {
        const MemoryPool::MappedPagesBatch batch;
        second.clear();
        EXPECT_EQ(residentCount(pageOf(secondEnd - 1), page), 1u);
        ASSERT_TRUE(third.setMappedBlocks(size, &run));
        c = static_cast<char*>(third.allocate(100));
        std::memset(c, 0x33, 100);
        EXPECT_EQ(pageOf(third.current()), pageOf(secondEnd - 1) + page);
    }
    EXPECT_EQ(residentCount(shared, size_t(pageOf(secondEnd - 1) + page - shared)), 0u);
    EXPECT_TRUE(filled(c, 100, 0x33));

    // A pool larger than its first block takes the rest as ordinary blocks.
    MemoryPool fourth;
    ASSERT_TRUE(fourth.setMappedBlocks(size, &run));
    std::memset(fourth.allocate(size - 256), 0x44, size - 256);
    MemoryPool::Block* runBlock = fourth.current();
    char* more = static_cast<char*>(fourth.allocate(1000));
    std::memset(more, 0x55, 1000);
    EXPECT_NE(fourth.current(), runBlock);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fourth.current()) % page, 0u);
    EXPECT_TRUE(filled(c, 100, 0x33));
}

// A page run's stretch serves again, as any freed stretch, once its run has
// ended and every pool carved from it has gone, in whichever order; not
// while one of them lives.
TEST(MemoryPool, APageRunsStretchIsReusedOnceItsRunAndPoolsHaveGone)
{
    const size_t size = 16 * MemoryPool::BlockSize;
    auto carve = [&](MemoryPool::PageRun& run, MemoryPool& pool) {
        EXPECT_TRUE(pool.setMappedBlocks(size, &run));
        std::memset(pool.allocate(5000), 0x66, 5000);
        return reinterpret_cast<const char*>(pool.current());
    };
    const char* stretch = nullptr;
    auto kept = std::make_unique<MemoryPool>();
    {
        MemoryPool::PageRun run;
        MemoryPool first;
        stretch = carve(run, first);
        carve(run, *kept);
    }
    // The run has ended, one of its pools lives: a new run takes another
    // stretch.
    {
        MemoryPool::PageRun run;
        MemoryPool pool;
        EXPECT_NE(carve(run, pool), stretch);
    }
    kept.reset();
    MemoryPool::PageRun run;
    MemoryPool pool;
    EXPECT_TRUE(pool.setMappedBlocks(size, &run));
    const char* bytes = static_cast<const char*>(pool.allocate(5000));
    EXPECT_EQ(reinterpret_cast<const char*>(pool.current()), stretch);
    EXPECT_TRUE(std::all_of(bytes, bytes + 5000, [](char each) { return each == 0; }));
}
