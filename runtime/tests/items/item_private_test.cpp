/*
 * Tests the item state that is kept in separately allocated private data: managers, implicit size,
 * insets and hiding by a view. Setters are called on rooted items, and the results are read back
 * through geometry, child lists and the mark bits in flags. Those bits accumulate, so tests clear
 * them by hand before the step they check.
 */
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace {

class ItemPrivate : public testing::Test {
protected:
    // Collecting the items' contexts frees their lists and private data.
    void TearDown() override { m_items.release(); }
    Item* make() { return m_items.make(); }

private:
    RootedItems m_items;
};

TEST_F(ItemPrivate, NeutralValuesCreateNothing)
{
    Item* item = make();
    const float zeros[4] = {0, 0, 0, 0};
    // Each call passes the value an item already has without private data, so none of them may
    // allocate it; existingPrivateData() would show a setter that did.
    item->setManager(nullptr);
    item->setExplicitManager(nullptr);
    item->setTranslationOffset(0, 0);
    item->setImplicitSize(0, 0);
    item->setExtraInsets(zeros);
    item->setHighlighted(false);
    item->clearFixedSafeAreaInsets();
    EXPECT_EQ(item->existingPrivateData(), nullptr);
    EXPECT_EQ(item->extraInsets(), nullptr);
}

TEST_F(ItemPrivate, ImplicitSizeFeedsOnlyDefaultGeometry)
{
    Item* item = make();
    item->setImplicitSize(100, 50);
    EXPECT_FLOAT_EQ(item->width(), 100);
    EXPECT_FLOAT_EQ(item->height(), 50);
    // A zero implicit size is stored but refreshes nothing.
    item->setImplicitSize(0, 0);
    EXPECT_FLOAT_EQ(item->width(), 100);
    EXPECT_FLOAT_EQ(item->height(), 50);
    item->setImplicitSize(70, 20);
    EXPECT_FLOAT_EQ(item->width(), 70);
    item->setWidth(12);
    item->setImplicitSize(40, 30);
    // Writing the width ends its use of the implicit width, while the height, never written, still
    // follows: the width stays 12 and the height goes from 20 to 30.
    EXPECT_FLOAT_EQ(item->width(), 12);
    EXPECT_FLOAT_EQ(item->height(), 30);
}

TEST_F(ItemPrivate, SafeAreaRectAndInsets)
{
    Item* item = make();
    item->setWidth(100);
    item->setHeight(200);
    const float insets[4] = {10, 20, 30, 40};
    item->setFixedSafeAreaInsets(insets);
    float rect[4];
    item->safeAreaRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{10, 30, 80, 160}));
    item->clearFixedSafeAreaInsets();
    item->safeAreaRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 0, 100, 200}));

    // Cleared first, so the check below sees only a mark made by setExtraInsets.
    item->flags &= ~Item::RelayoutPending;
    item->setExtraInsets(insets);
    EXPECT_TRUE(item->flags & Item::RelayoutPending);
    ASSERT_NE(item->extraInsets(), nullptr);
    EXPECT_FLOAT_EQ(item->extraInsets()[3], 40);
}

// Managed children stay when their container clears its children; an item
// hidden by its view stops repaint marks like a hidden one.
TEST_F(ItemPrivate, ManagerAndViewHiding)
{
    Item* parent = make();
    Item* page = make();
    Item* plain = make();
    page->setContainer(parent);
    plain->setContainer(parent);
    page->setExplicitManager(parent);
    EXPECT_TRUE(page->hasExplicitManager());
    EXPECT_EQ(page->manager(), parent);
    parent->clearChildren();
    EXPECT_EQ(page->container(), parent);
    EXPECT_EQ(plain->container(), nullptr);
    // Unlike clearChildren above, detachChildren lets a managed child go as well.
    parent->detachChildren();
    EXPECT_EQ(page->container(), nullptr);

    page->setManager(nullptr);
    EXPECT_FALSE(page->hasExplicitManager());
    page->setContainer(parent);
    page->setHiddenByView(true);
    EXPECT_FALSE(page->effectiveVisible());
    // Both items start unmarked, so that nothing but the hiding can stop the walk from page to
    // parent; page still marks itself.
    parent->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    page->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    page->update();
    EXPECT_TRUE(page->flags & Item::RepaintPending);
    EXPECT_FALSE(parent->flags & Item::RepaintPending);
}

} // namespace
