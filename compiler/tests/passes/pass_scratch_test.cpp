#include "compiler/passes/pass_scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct TestKind;

// A run inside another of the same kind takes the pool above the outer
// run's records: they survive the inner run's end, however much it made,
// and the outer run keeps adding to them after it.
TEST(PassScratch, AnInnerRunLeavesTheOuterRunsRecords)
{
    Helium::PassScratch<TestKind> outer;
    Ruda::IR::PoolVector<int> kept(outer.allocator<int>());
    for (int i = 0; i < 100; ++i)
        kept.push_back(i);
    char* word = static_cast<char*>(outer.pool()->allocate(8));
    std::memcpy(word, "outside", 8);
    for (int round = 0; round < 3; ++round) {
        Helium::PassScratch<TestKind> inner;
        // More than a few blocks, so that the inner run crosses blocks.
        for (int i = 0; i < 6; ++i)
            std::memset(inner.pool()->allocate(MemoryPool::BlockSize - 64), 0xAB, MemoryPool::BlockSize - 64);
        Ruda::IR::PoolVector<int> scratch(inner.allocator<int>());
        scratch.assign(5000, -1);
    }
    for (int i = 100; i < 200; ++i)
        kept.push_back(i);
    ASSERT_EQ(kept.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(kept[size_t(i)], i);
    EXPECT_STREQ(word, "outside");
}

} // namespace
