/*
 * Sizes a scroll view against its content and checks what follows: the margins kept for bars, the
 * autoscroll directions on offer, and which callers can move the view. The margin and autoscroll
 * tests share one path: makeView builds the view and its content, refreshBars works out the bars,
 * and the test reads margins or offsets back. The bar settings are static on DesktopScrollBars, so
 * the fixture resets them after each test.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/views/desktop_scroll_bars.h"
#include "runtime/views/scroll_view.h"
#include "support/rooted_items.h"
#include "vm/object/context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Scroll views in a desktop-look context, without a bar library: the
// margins and the visible area follow the bars' need all the same.
class DesktopScrollBarsTest : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;

    void SetUp() override { DesktopScrollBars::setComponentLibrary(nullptr); }
    void TearDown() override
    {
        items.release();
        DesktopScrollBars::setPrefersLegacyScrollers(false);
        DesktopScrollBars::setWindowsLook(false);
        DesktopScrollBars::setComponentLibrary(nullptr);
    }
    // The context flags go on before the sizes and before refreshBars, so the refresh already sees
    // a desktop context. Passing false for desktop skips both flags.
    ScrollView* makeView(float w, float h, float contentW, float contentH, bool desktop = true)
    {
        ScrollView* view = items.make<ScrollView>();
        if (desktop)
            view->context()->flags |= Context::DesktopLook | Context::DesktopInput;
        view->setWidth(w);
        view->setHeight(h);
        Item* content = items.make(view);
        content->setWidth(contentW);
        content->setHeight(contentH);
        view->refreshBars();
        return view;
    }
};

} // namespace

TEST_F(DesktopScrollBarsTest, MarginsFollowTheBarsThatAreNeeded)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float w, h, contentW, contentH;
        bool legacy;
        int32_t style;
        float right, bottom; // margins
        float visibleW, visibleH;
    };
    // In the first case 900 of content in 400 of height needs a vertical bar of 15. That leaves
    // 485 for content 500 wide, so a horizontal bar is needed too, and 485 by 385 stays visible.
    // Wide content alone does not chain like this: its bar leaves 385, enough for a height of 300.
    const Case cases[] = {
        {"tall content, legacy: the vertical bar makes it too wide", 500, 400, 500, 900, true, 1, 15, 15, 485, 385},
        {"the same with overlay bars", 500, 400, 500, 900, false, 1, 0, 0, 500, 400},
        {"thin bars", 500, 400, 500, 900, true, 4, 11, 11, 489, 389},
        {"wide content only", 500, 400, 800, 300, true, 1, 0, 15, 500, 385},
        {"content that fits", 500, 400, 500, 400, true, 1, 0, 0, 500, 400},
        {"indicators off", 500, 400, 500, 900, true, 0, 0, 0, 500, 400},
        {"a view of no size", 0, 0, 500, 900, true, 1, 0, 0, 0, 0},
        {"infinite content", 500, 400, 500, inf, true, 1, 0, 0, 500, 400},
    };
    for (const Case& c : cases) {
        DesktopScrollBars::setPrefersLegacyScrollers(c.legacy);
        ScrollView* view = makeView(c.w, c.h, c.contentW, c.contentH);
        view->setIndicatorStyle(c.style);
        // The refresh inside makeView ran before the case's style was set, so the bars are
        // refreshed again before the margins are read.
        view->refreshBars();
        EXPECT_EQ(view->rightMargin(), c.right) << c.what;
        EXPECT_EQ(view->bottomMargin(), c.bottom) << c.what;
        const KRect r = view->visibleRect();
        EXPECT_EQ(r.width(), c.visibleW) << c.what;
        EXPECT_EQ(r.height(), c.visibleH) << c.what;
        // Without a component library there is no bar object, even in the cases that reserve a
        // margin.
        EXPECT_EQ(view->verticalBar(), nullptr) << c.what;
    }
}

TEST_F(DesktopScrollBarsTest, OutsideDesktopContextsNothingIsReserved)
{
    DesktopScrollBars::setPrefersLegacyScrollers(true);
    ScrollView* view = makeView(500, 400, 500, 900, false);
    EXPECT_EQ(view->rightMargin(), 0);
    EXPECT_EQ(view->bottomMargin(), 0);
}

TEST_F(DesktopScrollBarsTest, AutoscrollDirections)
{
    // Offsets are 0 at the start and negative toward the end. Here they reach 300 - 600 = -300
    // across and 400 - 1000 = -600 down.
    ScrollView* view = makeView(300, 400, 600, 1000);
    // At the start: toward the ends only.
    EXPECT_EQ(view->autoscrollDirections(), 2 | 8);
    view->autoscrollBy(4, 50); // toward the vertical start: not offered
    EXPECT_EQ(view->offsetY(), 0);
    // Bit 8 moves toward the vertical end and bit 2 toward the horizontal end. The amount is
    // positive and lowers the offset, so 50 gives -50.
    view->autoscrollBy(8, 50);
    view->autoscrollBy(2, 30);
    EXPECT_EQ(view->offsetY(), -50);
    EXPECT_EQ(view->offsetX(), -30);
    EXPECT_EQ(view->autoscrollDirections(), 1 | 2 | 4 | 8);
    // Clamped at the end, which counts as inside.
    view->autoscrollBy(8, 5000);
    EXPECT_EQ(view->offsetY(), -600);
    // Bit 8 is gone because the vertical end is reached. The horizontal offset is still -30,
    // between its bounds, so both of its directions remain.
    EXPECT_EQ(view->autoscrollDirections(), 1 | 2 | 4);
    // Not a single direction bit, or not finite: nothing.
    view->autoscrollBy(4 | 8, 10);
    view->autoscrollBy(4, std::nanf(""));
    EXPECT_EQ(view->offsetY(), -600);
    // Beyond a bound: none.
    view->jumpToOffset(false, {0, 40});
    EXPECT_EQ(view->autoscrollDirections(), 0);
    // While the engine moves (an animated scroll): none.
    view->jumpToOffset(true, {0, -300});
    view->scrollToOffset({0, 0});
    // Proves that the animated scroll has begun, since otherwise the check below would not test a
    // moving engine.
    ASSERT_NE(view->scrollFlags(), 0);
    EXPECT_EQ(view->autoscrollDirections(), 0);
    view->autoscrollBy(4, 10);
    view->stopScrolling();
}

TEST_F(DesktopScrollBarsTest, OnlyTheViewsBarsMoveIt)
{
    ScrollView* view = makeView(300, 400, 300, 1000);
    Item* stranger = items.make();
    view->moveByPosition(stranger, 100, false);
    view->moveByPosition(nullptr, 100, false);
    EXPECT_EQ(view->offsetY(), 0);
}

TEST_F(DesktopScrollBarsTest, TheGeometryDelegateReportsSizeChanges)
{
    ScrollView* view = makeView(300, 400, 300, 1000);
    int calls = 0;
    auto handle = view->scrollGeometryChanged().connect([&calls] { ++calls; });
    view->setHeight(300);
    EXPECT_GE(calls, 1);
    // The callback holds a reference to the local counter, so it is disconnected before the
    // counter goes out of scope.
    handle.disconnect();
}
