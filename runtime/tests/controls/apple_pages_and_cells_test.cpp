/*
 * Checks a navigation page that steers a scroll view's top inset, list cells that work out their
 * own separators, the parents of two tab views and the layout of a column. The page installs a
 * controller on its scroll view; drags and flings are fed straight to that controller, and the
 * outcome is read from the page's current top and the view's additional insets. Cells ask the
 * group that contains them, so their answers change with its children. Items stay alive through
 * RootedItems until the fixture releases them or a test drops one.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/controls/apple_list_cell.h"
#include "runtime/controls/apple_navigation_page.h"
#include "runtime/controls/apple_tab_view.h"
#include "runtime/items/column_base.h"
#include "runtime/views/scroll_view.h"
#include "runtime/views/tab_view.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PagesAndCells : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    void TearDown() override { items.release(); }
};

// --- navigation page ---

struct LargePage {
    AppleNavigationPage* page = nullptr;
    ScrollView* view = nullptr;
    // Index 2 is the top inset, the same order as in the safe-area array of makeLargePage. The
    // scrollable must already exist, as its pointer is used unchecked.
    float additionalTop() { return view->existingScrollable()->additionalInsets[2]; }
};

LargePage makeLargePage(RootedItems& items)
{
    LargePage p;
    const float safe[4] = {0, 0, 20, 0};
    p.view = items.make<ScrollView>();
    p.view->setWidth(375);
    p.view->setHeight(600);
    p.view->setContentInsetAdjustmentStyle(ScrollView::Always);
    p.view->setFixedSafeAreaInsets(safe);
    p.page = items.make<AppleNavigationPage>();
    p.page->setFixedSafeAreaInsets(safe);
    p.page->setLarge(true);
    p.page->setContentInsetTop(20);
    p.page->setScrollView(p.view);
    // Comes last, when the large title, the inset and the scroll view are all in place.
    p.page->completeInitialize();
    return p;
}

TEST_F(PagesAndCells, ALargeTitleFollowsTheContentBetweenItsBounds)
{
    LargePage p = makeLargePage(items);
    EXPECT_NE(p.view->controller(), nullptr);
    EXPECT_FLOAT_EQ(p.additionalTop(), 96); // expanded 116 less the safe-area top
    struct Step {
        float dy;
        float top;
    };
    // Each drag brings the content's top edge (the current top plus dy) to
    // 86, 50 and 130.
    const Step steps[] = {{-30, 86}, {-36, 64}, {66, 116}};
    for (const Step& s : steps) {
        // The steps build on each other. 116 - 30 = 86 lies between the bounds; 86 - 36 = 50 is
        // held at the lower bound 64; 64 + 66 = 130 is held at the upper bound 116.
        p.view->controller()->willScrollBy(p.view, {0, s.dy});
        EXPECT_FLOAT_EQ(p.page->currentTop(), s.top) << s.dy;
        EXPECT_FLOAT_EQ(p.additionalTop(), s.top - 20) << s.dy;
    }
}

TEST_F(PagesAndCells, AFlingBetweenTheBoundsSnapsToTheNearer)
{
    LargePage p = makeLargePage(items);
    // Effective top 116: lo = 64 - 116, hi = 0.
    struct Case {
        int32_t kind;
        float y;
        float snapped;
    };
    // Targets strictly between -52 and 0 go to the nearer end: -30 is 22 away from -52 and 30 away
    // from 0, so it becomes -52. A target of -80 is already past the range and stays.
    const Case cases[] = {
        {Scrollable::ScrollTarget::Fling, -30, -52},
        {Scrollable::ScrollTarget::Fling, -26, 0}, // half-way: the upper bound
        {Scrollable::ScrollTarget::Fling, -10, 0},
        {Scrollable::ScrollTarget::Fling, -80, -80},
        {Scrollable::ScrollTarget::Programmatic, 0, 0},
    };
    for (const Case& c : cases) {
        Scrollable::ScrollTarget request;
        request.kind = c.kind;
        request.target = {0, c.y};
        EXPECT_FLOAT_EQ(p.view->controller()->adjustTarget(p.view, request).y, c.snapped) << c.y;
    }
    // Without the large title there are no two heights to choose between, so the same -30 passes
    // unchanged.
    p.page->setLarge(false);
    Scrollable::ScrollTarget request;
    request.kind = Scrollable::ScrollTarget::Fling;
    request.target = {0, -30};
    EXPECT_FLOAT_EQ(p.view->controller()->adjustTarget(p.view, request).y, -30);
}

TEST_F(PagesAndCells, InsetChangesAtRestApplyAtOnce)
{
    LargePage p = makeLargePage(items);
    p.page->setLarge(false);
    EXPECT_FLOAT_EQ(p.additionalTop(), 44); // 20 + 44 less the safe area
    // The new inset counts without any scrolling: 30 + 44 = 74, less the safe area of 20, is 54.
    p.page->setContentInsetTop(30);
    EXPECT_FLOAT_EQ(p.additionalTop(), 54);
    EXPECT_TRUE(p.page->isOpaque());
    p.page->setColor(Color::fromArgb(0x80FFFFFFu));
    EXPECT_FALSE(p.page->isOpaque());
}

TEST_F(PagesAndCells, AScrollViewOutlivingItsPageLosesTheController)
{
    LargePage p = makeLargePage(items);
    ASSERT_NE(p.view->controller(), nullptr);
    // Only the page loses its root while the view keeps its own, so the collection frees one and
    // leaves the other. The view must not hold on to the controller after that.
    items.drop(p.page);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(p.view->controller(), nullptr);
    p.view->jumpToOffset(true, {0, -10}); // would call into the freed page
}

// --- list cells ---

TEST_F(PagesAndCells, TheLastVisibleCellOfAGroupHasNoSeparator)
{
    auto* group = items.make<AppleListCellGroupContent>();
    std::vector<AppleListCell*> cells;
    auto append = [&] {
        auto* c = items.make<AppleListCell>();
        c->setHeight(44);
        c->setContainer(group);
        cells.push_back(c);
        return c;
    };
    // Asks each cell anew at every call, in the order the cells were added, with 1 for a
    // separator.
    auto separators = [&] {
        std::string out;
        for (AppleListCell* c : cells)
            out += c->showSeparator() ? '1' : '0';
        return out;
    };
    for (int i = 0; i < 3; ++i)
        append();
    EXPECT_EQ(separators(), "110");
    append();
    EXPECT_EQ(separators(), "1110");
    cells[3]->setContainer(nullptr);
    // Keeps the list equal to the group's children, so that the string speaks only for cells still
    // inside.
    cells.pop_back();
    cells[2]->setVisible(false);
    // Cell 1 is now the last visible one and loses its separator. The hidden cell's own answer is
    // cut off and left open.
    EXPECT_EQ(separators().substr(0, 2), "10");
    cells[2]->setVisible(true);
    // A footer that is no cell, last: every cell keeps its separator.
    Item* footer = items.make(group);
    footer->setHeight(20);
    EXPECT_EQ(separators(), "111");
    footer->setContainer(nullptr);
    EXPECT_EQ(separators(), "110");
    // A written value wins over the group's.
    cells[0]->setShowSeparator(false);
    // With cell 2 gone, cell 1 is last and answers false by the group's rule. Cell 0 is not last,
    // so its false can come only from the written value.
    cells[2]->setContainer(nullptr);
    EXPECT_FALSE(cells[0]->showSeparator());
    EXPECT_FALSE(cells[1]->showSeparator());
    // Outside any group: true.
    EXPECT_TRUE(cells[2]->showSeparator());
    EXPECT_TRUE(items.make<AppleListCell>()->showSeparator());
}

// --- container routines ---

TEST_F(PagesAndCells, LookAlikeTabViewsDeriveFromTabView)
{
    EXPECT_EQ(AppleTabView::staticMetaObject()->parent(), TabView::staticMetaObject());
    EXPECT_EQ(AppleSegmentedView::staticMetaObject()->parent(), TabView::staticMetaObject());
    // A type word is the type's index times 16 plus 8, so index 5 would give 88.
    EXPECT_EQ(TabView::typeWord(), uint64_t(TabView::staticMetaObject()->typeIndex()) * 16 + 8);
}

TEST_F(PagesAndCells, ABoundCoordinateAddedToAColumnStaysItsOwn)
{
    auto* column = items.make<ContentColumn>();
    Item* a = items.make(column);
    a->setHeight(30);
    Item* b = items.make();
    b->setHeight(30);
    b->setX(12); // an assigned coordinate, as a binding's result is
    b->setContainer(column);
    // The result is unused; the height is asked for so that the column has measured its children
    // before their coordinates are read. The column then sets b's y to 30, below a, but leaves the
    // assigned x of 12 alone.
    column->implicitSize(1);
    EXPECT_FLOAT_EQ(b->x(), 12);
    EXPECT_FLOAT_EQ(b->y(), 30);
}

} // namespace
