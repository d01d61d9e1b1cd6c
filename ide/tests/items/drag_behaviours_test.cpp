/*
 * Checks two behaviours attached to an item for drags: scrolling a view when the pointer nears an
 * edge, and telling that a drag is over the item. The autoscroll arithmetic is static and tested
 * on plain numbers. The behaviours themselves need a runtime, an item and a successful attach
 * before they are asked to accept a point.
 */
#include "ide/items/kivo_drag_behaviours.h"
#include "runtime/items/item.h"
#include "runtime/views/scroll_view.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

namespace {

using A = KivoDragAutoscroll;

TEST(DragAutoscroll, BandsFactorsAndTheRamp)
{
    constexpr int32_t all = A::Left | A::Right | A::Up | A::Down;
    struct Case {
        float x, y;
        int32_t scrollable;
        int32_t direction;
        float factor;
    };
    // The bands are 32 deep and the factor grows towards the edge: x = 10 gives (32 - 10) / 32 =
    // 0.6875, x = 295 is 5 from the right and gives 27 / 32, and x = 40 is outside.
    const Case cases[] = {
        {10, 150, all, A::Left, 0.6875f},
        {40, 150, all, A::None, 0},
        {0, 150, all, A::Left, 1},
        {295, 150, all, A::Right, 27.0f / 32},
        {150, 300, all, A::Down, 1},
        {150, 20, all, A::Up, 12.0f / 32},
        // At its start the view cannot scroll left: the next band counts.
        {10, 10, A::Up | A::Down, A::Up, 22.0f / 32},
        {10, 150, A::Right, A::None, 0},
    };
    for (const Case& c : cases) {
        const int32_t direction = A::directionAt({c.x, c.y}, 300, 300, c.scrollable);
        EXPECT_EQ(direction, c.direction) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(A::factorAt(direction, {c.x, c.y}, 300, 300), c.factor) << c.x << "," << c.y;
    }
    // Nothing in the first 64 ms, then ramping over the first second.
    EXPECT_EQ(A::stepFor(16, 0, 1), 0);
    EXPECT_EQ(A::stepFor(64, 48, 1), 0);
    // 16 ms * 0.0625 is one frame and the ramp stands at 80 / 1000 = 0.08, so the step is 2.56. By
    // 2016 ms the ramp is held at 1, and a factor of 0.5 gives 16.
    EXPECT_FLOAT_EQ(A::stepFor(80, 64, 1), 16 * 0.0625f * 0.08f * 32);
    EXPECT_FLOAT_EQ(A::stepFor(2016, 2000, 0.5f), 16 * 0.0625f * 0.5f * 32);
}

class DragBehaviours : public testing::Test {
protected:
    void SetUp() override { Ruda::VM::Runtime::instance(); }
    void TearDown() override { items.release(); }
    RootedItems items;
};

TEST_F(DragBehaviours, SmallViewsNeverAutoscrollAndOnlyScrollViewsTakeIt)
{
    auto* view = items.make<ScrollView>();
    view->setSize(0, 300, 50);
    auto* autoscroll = items.make<KivoDragAutoscroll>();
    ASSERT_TRUE(autoscroll->attach(view));
    EXPECT_FALSE(autoscroll->accepts(view, {5, 25}));
    EXPECT_FALSE(autoscroll->isRunning());

    auto* plain = items.make();
    auto* stray = items.make<KivoDragAutoscroll>();
    EXPECT_FALSE(stray->attach(plain));
}

TEST_F(DragBehaviours, OverFollowsTheDragWhileEnabled)
{
    auto* host = items.make();
    host->setSize(0, 100, 100);
    auto* over = items.make<KivoDragOver>();
    ASSERT_TRUE(over->attach(host));
    EXPECT_TRUE(over->accepts(host, {10, 10}));
    over->dragUpdate(host, {10, 10});
    EXPECT_TRUE(over->over());
    // A null item ends the hover.
    over->dragUpdate(nullptr, {0, 0});
    EXPECT_FALSE(over->over());
    over->setEnabled(false);
    EXPECT_FALSE(over->accepts(host, {10, 10}));
}

} // namespace
