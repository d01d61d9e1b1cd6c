#include "ide/items/kivo_arrow.h"
#include "ide/items/kivo_popup.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Arrow, ShaftAndHeadsFollowTheDiagonal)
{
    // 30 x 40: e = (0.6, 0.8), the head's base 12 units back from the tip.
    const KivoArrow::Geometry plain = KivoArrow::geometry(30, 40, 0, false, 0);
    ASSERT_FALSE(plain.empty);
    EXPECT_EQ(plain.shaftSegments, 1);
    EXPECT_FLOAT_EQ(plain.shaft[0][2], 30 - 6 * 0.6f);
    EXPECT_FLOAT_EQ(plain.shaft[0][3], 40 - 6 * 0.8f);
    EXPECT_FLOAT_EQ(plain.head[0], 30);
    EXPECT_FLOAT_EQ(plain.head[1], 40);
    EXPECT_FLOAT_EQ((plain.head[2] + plain.head[4]) / 2, 30 - 12 * 0.6f);
    EXPECT_FLOAT_EQ((plain.head[3] + plain.head[5]) / 2, 40 - 12 * 0.8f);
    EXPECT_FALSE(plain.hasBackHead);

    // A gap: two segments around the middle; longer than the diagonal: head only.
    const KivoArrow::Geometry gapped = KivoArrow::geometry(30, 40, 10, false, 0);
    EXPECT_EQ(gapped.shaftSegments, 2);
    EXPECT_FLOAT_EQ(gapped.shaft[0][2], 20 * 0.6f);
    EXPECT_FLOAT_EQ(gapped.shaft[1][0], 30 * 0.6f);
    EXPECT_EQ(KivoArrow::geometry(30, 40, 60, false, 0).shaftSegments, 0);

    // Reversible: the shaft starts past the second head, which points back.
    const KivoArrow::Geometry both = KivoArrow::geometry(30, 40, 0, true, 10);
    ASSERT_TRUE(both.hasBackHead);
    EXPECT_FLOAT_EQ(both.shaft[0][0], 13 * 0.6f);
    EXPECT_FLOAT_EQ(both.backHead[0], 6);
    EXPECT_FLOAT_EQ(both.backHead[1], 8);
    EXPECT_FLOAT_EQ((both.backHead[2] + both.backHead[4]) / 2, 6 + 8.4f * 0.6f);

    EXPECT_TRUE(KivoArrow::geometry(0, 0, 0, false, 0).empty);
    EXPECT_TRUE(KivoArrow::geometry(NAN, 10, 0, false, 0).empty);
}

TEST(CustomSafeAreaItem, ZeroInsetsSetNothingOthersAreTheItemsOwn)
{
    Ruda::VM::Runtime::instance();
    RootedItems items;
    auto* item = items.make<KivoCustomSafeAreaItem>();
    item->flags &= ~Item::RelayoutPending;
    item->setInsets(0, 0, 0, 0);
    const Item::Private* own = item->existingPrivateData();
    EXPECT_TRUE(!own || !own->fixedSafeAreaInsets);
    EXPECT_FALSE(item->flags & Item::RelayoutPending);

    item->setInsets(1, 2, 3, 4);
    float insets[4] = {};
    item->safeAreaInsets(insets);
    EXPECT_EQ(insets[0], 1);
    EXPECT_EQ(insets[1], 2);
    EXPECT_EQ(insets[2], 3);
    EXPECT_EQ(insets[3], 4);
    EXPECT_TRUE(item->flags & Item::RelayoutPending);
    items.release();
}

} // namespace
