/*
 * Checks how Canvas walks item trees: which items count as top levels, how a subtree search is
 * ordered and cut short, and which item a status bar tap scrolls. The fixture builds small trees
 * whose creation order is also their sibling order, and the tests compare the visited items as
 * whole lists. One test records a frame to show that the order of top levels is also the order of
 * painting.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "support/popup_test_item.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Searches : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    // Runs after the test body, when the roots local to it are already destroyed; hence the tests
    // detach their items from a root before they end.
    void TearDown() override { items.release(); }
    template <class T = Item>
    T* make(Item* container = nullptr, float x = 0, float y = 0, float w = 10, float h = 10)
    {
        T* item = items.make<T>();
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    // Enabled decides the role: an enabled popup is listed as a top level, a disabled one is
    // searched like any other child.
    PopupTestItem* popup(Item* container, bool enabled)
    {
        auto* p = make<PopupTestItem>(container);
        p->setEnabled(enabled);
        return p;
    }
};

} // namespace

TEST_F(Searches, TopLevelsAreTheContentThePopupsInPaintOrderAndTheOverlay)
{
    // A root without container lists its top item itself.
    Canvas::Root root(true);
    EXPECT_TRUE(Canvas::findToplevels(&root).empty());
    Item* overlay = make();
    root.setOverlayItem(overlay);
    EXPECT_EQ(Canvas::findToplevels(&root), std::vector<Item*>{overlay});

    Item* content = make();
    Item* hidden = make(content);
    hidden->setVisible(false);
    popup(hidden, true); // inside an invisible container: not listed
    PopupTestItem* a = popup(content, true);
    a->setStacking(1);
    PopupTestItem* b = popup(content, true);
    Item* disabled = popup(content, false); // searched as an ordinary child
    PopupTestItem* nested = popup(disabled, true);
    PopupTestItem* inner = popup(a, true); // after its outer popup
    root.setItem(content);
    // Stacking outranks creation order: a was made first but has stacking 1, so it follows b and
    // nested. The disabled popup is missing while the popup inside it is found, and inner comes
    // directly after its outer popup a.
    EXPECT_EQ(Canvas::findToplevels(&root), (std::vector<Item*>{content, b, nested, a, inner, overlay}));
    root.setItem(nullptr);
    root.setOverlayItem(nullptr);
}

TEST_F(Searches, PopupsArePaintedAfterTheContentNotInTheirStackingPlace)
{
    Canvas::Root root;
    root.setSize(200, 100);
    root.setScale(1);
    Item* content = make<FilledTestItem>(nullptr, 0, 0, 200, 100);
    PopupTestItem* menu = popup(content, true);
    // Made after the menu, so plain sibling order would paint it second of the two. The recorded
    // ops show the reverse: green at 1, red at 2.
    auto* after = make<FilledTestItem>(content, 0, 0, 50, 50);
    menu->fill = Color::fromArgb(0xFFFF0000);
    after->fill = Color::fromArgb(0xFF00FF00);
    root.setItem(content);
    RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 200, 100}, true, nullptr);
    ASSERT_EQ(frame.script->opCount(), 4); // content, after, the popup, the final Jump
    // Valid for the three fills only; op 3 is the Jump and has no rectangle to read.
    auto colorOf = [&](int i) {
        return static_cast<const CanvasPainter::AliasedRectPayload*>(frame.script->op(i)->payload)->color.value();
    };
    EXPECT_EQ(colorOf(1), Color::fromArgb(0xFF00FF00).value());
    EXPECT_EQ(colorOf(2), Color::fromArgb(0xFFFF0000).value());
    root.setItem(nullptr);
}

TEST_F(Searches, SubtreeSearchesSkipHiddenBranchesAndHonourTheirFlags)
{
    Item* top = make();
    Item* a = make(top);
    Item* a1 = make(a);
    Item* b = make(top);
    b->setOpacity(0);
    make(b);
    Item* c = make(top);
    std::vector<Item*> order;
    // The explicit std::function picks the overload: a bare lambda returning bool converts to the
    // int form as well, and the call would be ambiguous.
    auto record = std::function<bool(Item*)>([&](Item* item) {
        order.push_back(item);
        return true;
    });
    EXPECT_TRUE(Canvas::visitSubtree(top, record));
    // The transparent b is left out together with its child, although the child itself is opaque.
    EXPECT_EQ(order, (std::vector<Item*>{top, a, a1, c}));
    order.clear();
    Canvas::visitSubtree(top, record, Canvas::VisitAfterChildren | Canvas::TopMostFirst);
    // Both flags together give the exact reverse of the default order: last sibling first, and
    // each parent after its children.
    EXPECT_EQ(order, (std::vector<Item*>{c, a1, a, top}));
    order.clear();
    Canvas::visitSubtree(top, record, Canvas::IncludeTransparent);
    EXPECT_EQ(order.size(), 6u);
    // The int form: 1 skips a subtree, 2 ends the search.
    order.clear();
    EXPECT_FALSE(Canvas::visitSubtree(top, std::function<int(Item*)>([&](Item* item) {
        order.push_back(item);
        return item == a ? 1 : (item == c ? 2 : 0);
    })));
    // Returning 1 at a keeps a1 out but lets the walk go on to c, where 2 ends it and makes the
    // call return false.
    EXPECT_EQ(order, (std::vector<Item*>{top, a, c}));
    // A refusal skips the subtree with 0x10, else ends the search.
    order.clear();
    auto refuseA = std::function<bool(Item*)>([&](Item* item) {
        order.push_back(item);
        return item != a;
    });
    EXPECT_TRUE(Canvas::visitSubtree(top, refuseA, Canvas::RefusalSkipsSubtree));
    EXPECT_EQ(order, (std::vector<Item*>{top, a, c}));
    EXPECT_FALSE(Canvas::visitSubtree(top, refuseA));
}

TEST_F(Searches, APhoneTapWithTwoCandidatesScrollsNothing)
{
    Canvas::Root root;
    root.setSize(400, 800);
    Item* content = make(nullptr, 0, 0, 400, 800);
    Item* upper = make(content, 0, 0, 400, 300);
    Item* lower = make(content, 0, 300, 400, 500);
    // Spans -50 to -10, entirely above the root, so it is no candidate and leaves two in the list.
    Item* offscreen = make(content, 0, -50, 400, 40);
    root.setItem(content);
    const std::vector<Item*> candidates{lower, upper, offscreen};
    EXPECT_EQ(Canvas::statusBarTapTarget(&root, 100, candidates, true), nullptr);
    // The upper item wins although lower is listed first, so position decides and not list order.
    EXPECT_EQ(Canvas::statusBarTapTarget(&root, 100, candidates, false), upper);
    EXPECT_EQ(Canvas::statusBarTapTarget(&root, 100, {lower}, true), lower);
    // The number is a horizontal position: 500 lies past the right edge at 400, while 100 found
    // this item even though it starts 300 units down.
    EXPECT_EQ(Canvas::statusBarTapTarget(&root, 500, {lower}, false), nullptr);
    root.setItem(nullptr);
}
