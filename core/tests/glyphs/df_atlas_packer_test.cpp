/*
 * Checks how a page packer places rectangles: the corners it answers, the sizes it refuses, and
 * that a page fills without waste. A place is one 64-bit number with y in the upper 32 bits and x
 * in the lower; -1 means no room or a refused size.
 */
#include "core/glyphs/df_atlas_packer.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

TEST(DFAtlasPackerTest, Places)
{
    DFAtlasPacker whole(2048, 2048);
    EXPECT_EQ(whole.insert(2048, 2048), 0);
    EXPECT_EQ(whole.insert(1, 1), -1);

    DFAtlasPacker packer(2048, 2048);
    EXPECT_EQ(packer.insert(100, 20), 0);
    const int64_t second = packer.insert(100, 20);
    EXPECT_EQ(DFAtlasPacker::positionX(second), 100);
    EXPECT_EQ(DFAtlasPacker::positionY(second), 0);
    EXPECT_EQ(second, 100);
    // Below the first strip.
    const int64_t tall = packer.insert(30, 500);
    EXPECT_EQ(DFAtlasPacker::positionX(tall), 0);
    EXPECT_EQ(DFAtlasPacker::positionY(tall), 20);
    EXPECT_EQ(tall, int64_t(20) << 32);
}

TEST(DFAtlasPackerTest, RefusesWithoutChanging)
{
    DFAtlasPacker packer(2048, 2048);
    // Each size is past the page or not positive in one direction while the other is fine.
    for (auto [w, h] : {std::pair{2049, 10}, {10, 2049}, {0, 10}, {10, 0}, {-5, 10}, {10, -1}})
        EXPECT_EQ(packer.insert(w, h), -1) << w << " x " << h;
    // Nothing was cut: the whole page is still free.
    EXPECT_EQ(packer.insert(2048, 2048), 0);
}

TEST(DFAtlasPackerTest, FillsAPage)
{
    // 64 x 64 cells fill a 256 x 256 page exactly, each at its own place.
    DFAtlasPacker packer(256, 256);
    std::set<int64_t> seen;
    for (int i = 0; i < 16; ++i) {
        const int64_t p = packer.insert(64, 64);
        ASSERT_NE(p, -1) << i;
        EXPECT_EQ(DFAtlasPacker::positionX(p) % 64, 0);
        EXPECT_EQ(DFAtlasPacker::positionY(p) % 64, 0);
        // The set turns down a repeated number, so two cells at one place fail here.
        EXPECT_TRUE(seen.insert(p).second);
    }
    EXPECT_EQ(packer.insert(1, 1), -1);
}

} // namespace
