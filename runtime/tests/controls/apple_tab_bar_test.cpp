/*
 * Checks how the tab bar shares its width between items, applies its selected index to their
 * flags, maps touch positions to slots and offers insertion points. Items join through
 * setContainer() in index order, and the fixture keeps them in a list so that tests can read their
 * positions and flags directly. The device scale is global and affects rounding, so SetUp saves it
 * and sets 1, and TearDown restores it.
 */
#include "core/device/device_info.h"
#include "runtime/canvas/canvas.h"
#include "runtime/controls/apple_tab_bar.h"

#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

class TabBar : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    AppleTabBar* bar = nullptr;
    std::vector<AppleTabBarItem*> tabs;
    float savedScale = 1;

    void SetUp() override
    {
        savedScale = DeviceInfo::scale();
        DeviceInfo::setScale(1);
    }
    void TearDown() override
    {
        DeviceInfo::setScale(savedScale);
        items.release();
    }
    void makeBar(int count, float width = 375, float itemWidth = 60)
    {
        bar = items.make<AppleTabBar>();
        bar->setWidth(width);
        bar->setHeight(49);
        for (int i = 0; i < count; ++i) {
            auto* t = items.make<AppleTabBarItem>();
            t->setWidth(itemWidth);
            t->setHeight(40);
            t->setContainer(bar);
            tabs.push_back(t);
        }
    }
    // One digit per tab in creation order, hidden tabs included: "010" means only the second is
    // selected.
    std::string flags()
    {
        std::string out;
        for (AppleTabBarItem* t : tabs)
            out += t->selected() ? '1' : '0';
        return out;
    }
};

TEST_F(TabBar, AtMostFiveItemsShareTheWidth)
{
    // Five slots of 100 with items 40 wide centred in them put the first at (100 - 40) / 2 = 30.
    // The sixth is left out of painting, but its own visible() stays true.
    makeBar(6, 500, 40);
    std::vector<Item*> shown = bar->collectItems();
    ASSERT_EQ(shown.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(tabs[i]->x(), 30 + 100 * i) << i;
    EXPECT_TRUE(tabs[5]->isPaintExcluded());
    EXPECT_TRUE(tabs[5]->visible());
    // Once one of the five hides, the sixth takes its slot.
    tabs[1]->setVisible(false);
    bar->layout();
    EXPECT_FALSE(tabs[5]->isPaintExcluded());
    EXPECT_FLOAT_EQ(tabs[5]->x(), 430);
}

TEST_F(TabBar, SlotsBeforeRounding)
{
    DeviceInfo::setScale(3);
    makeBar(3, 100, 30);
    // Slots of 33.33: 1.67, 35, 68.33, rounded to thirds of a point.
    const float expected[3] = {5 / 3.0f, 35, 205 / 3.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(tabs[i]->x(), expected[i], 1e-4) << i;
    // 4.5 points are 13.5 thirds, which round up to 14.
    EXPECT_NEAR(tabs[0]->y(), 14 / 3.0f, 1e-4); // (49 - 40) / 2 on the third-point grid
}

TEST_F(TabBar, TheIndexCountsEveryTabItem)
{
    makeBar(3, 200);
    tabs[0]->setVisible(false); // A hidden: B and C in two slots
    bar->setSelected(1);
    EXPECT_EQ(flags(), "010");
    bar->setSelected(2);
    EXPECT_EQ(flags(), "001");
    // The left half of two slots is B, index 1.
    EXPECT_EQ(bar->selectAt(50), 0);
    // selectAt() returns the slot, but the bar stores the item's index. With A hidden, slot 0
    // holds B, whose index is 1.
    EXPECT_EQ(bar->selected(), 1);
    EXPECT_EQ(flags(), "010");
    // An index past the end is kept as written and simply matches no item.
    bar->setSelected(7);
    EXPECT_EQ(flags(), "000");
    EXPECT_EQ(bar->selected(), 7);
}

TEST_F(TabBar, RemovingTheSelectedItemReappliesTheIndex)
{
    makeBar(3);
    bar->setSelected(1);
    ASSERT_EQ(flags(), "010");
    // The index stays at 1 when B leaves, so C, which moves into that place, becomes the selected
    // one.
    tabs[1]->setContainer(nullptr);
    EXPECT_TRUE(tabs[2]->selected());
    EXPECT_EQ(tabs[1]->x(), 0);
    EXPECT_EQ(bar->selected(), 1);
}

TEST_F(TabBar, TouchPositionsPickASlot)
{
    makeBar(3, 300);
    struct Case {
        float x;
        int32_t slot;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {300, 2}, {-20, 0}, {99, 0}, {100, 1}, {inf, 2}, {-inf, 0}, {std::numeric_limits<float>::quiet_NaN(), -1}};
    for (const Case& c : cases)
        EXPECT_EQ(bar->selectAt(c.x), c.slot) << c.x;
    // A bar without a usable width selects nothing.
    for (float w : {0.0f, std::numeric_limits<float>::quiet_NaN(), inf}) {
        bar->setSelected(0);
        bar->setWidth(w);
        EXPECT_EQ(bar->selectAt(150), -1) << w;
        // A refused touch returns -1 and must leave the earlier selection alone.
        EXPECT_EQ(bar->selected(), 0);
    }
}

TEST_F(TabBar, InsertionPointsLieBetweenTheItems)
{
    makeBar(2, 200, 40);
    // Items at 30 and 130, 40 wide.
    EXPECT_TRUE(bar->insertionPoints(bar).empty());
    const std::vector<AppleTabBar::InsertionPoint> points = bar->insertionPoints(tabs[0]);
    // Two items leave three gaps: 0 to 30, 70 to 130 and 170 to 200. Each line stands in the
    // middle of its gap, at 15, 100 and 185, and a null "before" means the end of the row.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].before, tabs[0]);
    EXPECT_FLOAT_EQ(points[0].rect[2], 30);
    EXPECT_FLOAT_EQ(points[0].line[0], 15);
    EXPECT_EQ(points[1].before, tabs[1]);
    EXPECT_FLOAT_EQ(points[1].rect[0], 70);
    EXPECT_FLOAT_EQ(points[1].line[0], 100);
    EXPECT_EQ(points[2].before, nullptr);
    EXPECT_FLOAT_EQ(points[2].rect[0], 170);
    EXPECT_FLOAT_EQ(points[2].rect[2], 200);
    EXPECT_FLOAT_EQ(points[2].line[0], 185);
    EXPECT_FLOAT_EQ(points[2].rect[3], 49);
}

} // namespace
