// Paged views: bounds and attached pages, requests, snapping on release,
// resizing, model changes and the page indicator's dots.

#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/views/paged_view.h"
#include "runtime/views/scrollable.h"
#include "support/rooted_items.h"
#include "support/test_rows.h"
#include "vm/object/context.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

class PagedViewTest : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    PagedView* view = nullptr;
    TestRows* rows = nullptr;

    void SetUp() override
    {
        view = items.make<PagedView>();
        view->setWidth(320);
        view->setHeight(480);
        rows = items.make<TestRows>();
        for (int i = 0; i < 3; ++i)
            rows->rows.push_back(items.make());
        view->setModel(rows);
        view->updatePages();
    }
    void TearDown() override
    {
        std::vector<Object*>().swap(rows->rows);
        std::vector<SystemModel::Notifier*>().swap(rows->notifiers);
        items.release();
    }
    // Runs the engine's motion to its end on a 16 ms clock.
    void settle()
    {
        Scrollable* s = view->scrollable();
        for (int i = 0; i < 500 && s->isTicking(); ++i)
            s->frame(16 * (i + 1));
        view->updatePages();
    }
    float offsetX() { return view->scrollable()->offset().x; }
};

TEST_F(PagedViewTest, BoundsAndAttachedPages)
{
    const Scrollable::Bounds b = view->scrollable()->bounds();
    EXPECT_EQ(b.min.x, -640);
    EXPECT_EQ(b.min.y, 0);
    EXPECT_EQ(b.max.x, 0);
    EXPECT_EQ(view->pageCount(), 3);
    EXPECT_EQ(view->attachedCount(), 1);
    EXPECT_EQ(view->attachedPage(0)->width(), 320);

    view->jumpToPage(1);
    view->updatePages();
    EXPECT_EQ(offsetX(), -320);
    EXPECT_EQ(view->offset(), -320);
    EXPECT_EQ(view->page(), 1);
    EXPECT_EQ(view->attachedCount(), 1);
    EXPECT_EQ(view->attachedPage(0), nullptr);
    EXPECT_EQ(static_cast<Item*>(rows->rows[0])->container(), nullptr);

    // Halfway between pages 0 and 1 during a drag both are attached and
    // page keeps its resting value.
    view->scrollable()->setFlags(Scrollable::Dragging, nullptr);
    view->scrollable()->setOffset({-160, 0}, nullptr);
    view->updatePages();
    EXPECT_EQ(view->attachedCount(), 2);
    EXPECT_NE(view->attachedPage(0), nullptr);
    EXPECT_EQ(view->page(), 1);
    view->scrollable()->clearFlags(Scrollable::Dragging, nullptr);
}

TEST_F(PagedViewTest, Requests)
{
    struct Case {
        int32_t jump;
        int32_t expected;
    };
    for (const Case& c : {Case{7, 2}, Case{-3, 0}, Case{INT_MAX, 2}}) {
        view->jumpToPage(c.jump);
        view->updatePages();
        EXPECT_EQ(view->page(), c.expected) << c.jump;
    }
    // A scroll then a jump in one frame: the jump wins.
    view->scrollToPage(2);
    view->jumpToPage(1);
    view->updatePages();
    EXPECT_FALSE(view->scrollable()->isTicking());
    EXPECT_EQ(view->page(), 1);
    // A jump then a scroll: the jump is made, the scroll starts from there.
    view->jumpToPage(0);
    view->scrollToPage(2);
    view->updatePages();
    EXPECT_TRUE(view->scrollable()->isTicking());
    settle();
    EXPECT_EQ(view->page(), 2);
    // Removing the row of a pending scroll cancels it.
    view->scrollToPage(1);
    rows->remove(1);
    view->updatePages();
    EXPECT_FALSE(view->scrollable()->isTicking());
    EXPECT_EQ(view->pageCount(), 2);
}

TEST_F(PagedViewTest, ReleasesSnapToPages)
{
    struct Case {
        float from;
        float velocity;
        float expected;
    };
    // Between pages 1 and 2: the nearer page at rest, the next one when
    // flung toward the end, the previous one when flung back; a release on a
    // boundary stays.
    const Case cases[] = {{-410, 0, -320}, {-410, -0.5f, -640}, {-600, 0.5f, -320}, {-320, 0, -320}};
    for (const Case& c : cases) {
        Scrollable::ScrollTarget request;
        request.kind = Scrollable::ScrollTarget::Fling;
        request.from = {c.from, 0};
        request.target = {c.from, 0};
        request.min = view->scrollable()->bounds().min;
        request.options = Scrollable::ScrollTarget::HasVelocity;
        request.velocity = {c.velocity, 0};
        EXPECT_EQ(view->scrollable()->adjustTarget(request).x, c.expected) << c.from << " " << c.velocity;
    }
}

TEST_F(PagedViewTest, AResizeKeepsThePage)
{
    view->jumpToPage(2);
    view->updatePages();
    view->setWidth(400);
    EXPECT_EQ(offsetX(), -800);
    view->updatePages();
    EXPECT_EQ(view->attachedPage(2)->width(), 400);
    EXPECT_EQ(view->page(), 2);
}

TEST_F(PagedViewTest, ANewModelIsObservedFromScratch)
{
    TestRows* other = items.make<TestRows>();
    for (int i = 0; i < 5; ++i)
        other->rows.push_back(items.make());
    view->setModel(other);
    view->updatePages();
    EXPECT_EQ(rows->notifiers.size(), 0u);
    EXPECT_EQ(other->notifiers.size(), 1u);
    EXPECT_EQ(view->pageCount(), 5);
    EXPECT_EQ(view->attachedPage(0), other->rows[0]);
    EXPECT_EQ(static_cast<Item*>(rows->rows[0])->container(), nullptr);
    other->insert(0, items.make());
    view->updatePages();
    EXPECT_EQ(view->pageCount(), 6);
    std::vector<Object*>().swap(other->rows);
    std::vector<SystemModel::Notifier*>().swap(other->notifiers);
}

TEST_F(PagedViewTest, AViewDestroyedWhileMakingAPageStops)
{
    // A page's creation destroys the view mid-update: the update stops and
    // touches nothing of it.
    PagedView* doomed = items.make<PagedView>();
    doomed->setWidth(320);
    doomed->setHeight(480);
    items.drop(doomed);
    rows->onCreate = [this, doomed](int32_t) {
        rows->onCreate = nullptr;
        Context::destroyExplicitly(doomed->context());
    };
    doomed->setModel(rows);
    doomed->updatePages();
    EXPECT_EQ(rows->notifiers.size(), 1u) << "only the fixture's view observes";
    Object::flushPolish();
}

TEST_F(PagedViewTest, Dots)
{
    for (int i = 0; i < 2; ++i)
        rows->rows.push_back(items.make());
    for (SystemModel::Notifier* n : rows->notifiers)
        n->modelReset();
    view->updatePages();
    PagedView::Dots dots;
    EXPECT_FALSE(view->dots(dots));
    view->setPageIndicatorStyle(PagedView::White);
    view->jumpToPage(1);
    view->updatePages();
    ASSERT_TRUE(view->dots(dots));
    EXPECT_FLOAT_EQ(dots.x0, 124.5f);
    EXPECT_FLOAT_EQ(dots.y0, 463);
    EXPECT_EQ(dots.first, 0);
    EXPECT_EQ(dots.last, 4);
    EXPECT_FALSE(dots.clipped);
    EXPECT_EQ(dots.current, 1);
    EXPECT_EQ(dots.color.alpha(), 255);
    // One page shows none.
    while (rows->rows.size() > 1)
        rows->remove(0);
    view->updatePages();
    EXPECT_FALSE(view->dots(dots));
}

} // namespace
