/*
 * Drives a scroll view of 300 by 400 over content 1000 high and checks its bounds, insets,
 * re-anchoring and the status bar tap. Most tests set a state and read the result at once. The tap
 * starts an animated scroll, so that test must step the canvas clock through runFrames before it
 * reads the offset.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/items/item.h"
#include "runtime/views/scroll_view.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

namespace {

class ScrollViewTest : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    ScrollView* view = nullptr;
    Item* content = nullptr;

    void SetUp() override
    {
        view = items.make<ScrollView>();
        view->setWidth(300);
        view->setHeight(400);
        content = items.make(view);
        content->setWidth(300);
        content->setHeight(1000);
    }
    void TearDown() override { items.release(); }
    // Steps the canvas clock in 16 ms ticks.
    void runFrames(int count)
    {
        // The time is static so that it keeps rising from one call to the next, instead of
        // starting again at 0.
        static double t = 0;
        for (int i = 0; i < count; ++i) {
            t += 0.016;
            canvas.frameLoop().advance(true, t);
        }
    }
};

} // namespace

TEST_F(ScrollViewTest, AFreshViewMakesNoEngineUntilAsked)
{
    view->scrollToTop();
    view->jumpToOffset(true, {0, 0});
    view->stopScrolling();
    // None of the three calls has to move a view already at 0, so no engine exists yet. The bounds
    // are read after this check and give 400 - 1000 = -600.
    EXPECT_EQ(view->existingScrollable(), nullptr);
    const Scrollable::Bounds b = view->bounds();
    EXPECT_EQ(b.min.y, -600);
    EXPECT_EQ(b.max.y, 0);
    EXPECT_EQ(b.min.x, 0);
}

TEST_F(ScrollViewTest, InsetAdjustment)
{
    const float safe[4] = {20, 20, 44, 34};
    view->setFixedSafeAreaInsets(safe);
    struct Case {
        int32_t style;
        int32_t orientation;
        float insets[4];
        int childAxes;
    };
    // Insets 0 and 1 are horizontal, 2 and 3 vertical. The last column holds the axes left to the
    // children, 1 for horizontal and 2 for vertical: a view that takes only the vertical insets
    // leaves 1, and one that takes none leaves 3.
    const Case cases[] = {
        {ScrollView::OrientationAxes, ScrollView::Vertical, {0, 0, 44, 34}, 1},
        {ScrollView::OrientationAxes, ScrollView::HorizontalAndVertical, {20, 20, 44, 34}, 0},
        {ScrollView::Always, ScrollView::Vertical, {20, 20, 44, 34}, 0},
        {ScrollView::Never, ScrollView::Vertical, {0, 0, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        view->setContentInsetAdjustmentStyle(c.style);
        view->setOrientation(c.orientation);
        float insets[4];
        view->barInsets(insets);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(insets[i], c.insets[i]) << c.style << " " << c.orientation << " " << i;
        EXPECT_EQ(view->safeAreaAxesForChildren(), c.childAxes);
    }
}

TEST_F(ScrollViewTest, ReanchoringKeepsTheEndTheStartOrTheContent)
{
    struct Case {
        float offset;
        float grow; // contentInsetBottom
        float expected;
    };
    // Bounds -600..0; a bottom inset of 100 makes them -700..0.
    for (const Case& c : {Case{-600, 100, -700}, Case{0, 100, 0}, Case{-300, 100, -300}}) {
        // Removes the inset of the previous case, so that each jump starts from the same bounds.
        view->setContentInset(3, 0);
        view->jumpToOffset(true, {0, c.offset});
        ASSERT_EQ(view->offsetY(), c.offset);
        view->setContentInset(3, c.grow);
        EXPECT_EQ(view->offsetY(), c.expected) << c.offset;
    }
}

TEST_F(ScrollViewTest, StatusBarTapScrollsTheCandidateUp)
{
    Canvas::Root root(true);
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setItem(view);
    root.setSize(300, 400);
    view->setScrollsToTop(true);
    view->jumpToOffset(true, {0, -500});
    EXPECT_EQ(canvas.statusBarTapEvent(&root, 150), view);
    // 200 ticks of 16 ms give the scroll 3.2 seconds to reach the top.
    runFrames(200);
    EXPECT_EQ(view->offsetY(), 0);
    // The root is a local, so it lets go of the view before it is destroyed and before the fixture
    // releases the items.
    root.setItem(nullptr);
}
