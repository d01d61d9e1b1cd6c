#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_work_list.h"
#include "runtime/paint/paint_op.h"
#include "runtime/views/stack_view.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class RootContainer : public testing::Test {
protected:
    void TearDown() override { m_items.release(); }
    Item* make(Item* container = nullptr) { return m_items.make(container); }
    template <class T>
    T* make()
    {
        return m_items.make<T>();
    }
    // Clears the repaint marks up to the root, as a paint does.
    static void painted(Canvas::Root& root, Item* item)
    {
        for (Item* at = item; at; at = at->container())
            at->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
        root.clearDirty(~0u);
    }

private:
    RootedItems m_items;
};

TEST_F(RootContainer, TheTopItemIsHostedByTheRootsContainer)
{
    Canvas::Root root;
    StackView* view = root.container();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(root.contentItem(), view);
    EXPECT_EQ(root.sizeMode(), Canvas::Root::SizeSetsContent);
    EXPECT_EQ(view->width(), 100);
    EXPECT_EQ(view->height(), 100);
    EXPECT_EQ(Canvas::Root::find(view), &root);

    Item* page = make();
    page->setWidth(40);
    page->setHeight(30);
    root.setItem(page);
    EXPECT_EQ(root.item(), page);
    EXPECT_EQ(page->container(), view);
    EXPECT_EQ(view->currentItem(), page);
    EXPECT_EQ(view->childCount(), 1);
    EXPECT_EQ(Canvas::Root::find(page), &root);
    // The container follows the root's size and its size override; the page
    // keeps its own size.
    root.setSize(300, 200);
    EXPECT_EQ(view->width(), 300);
    EXPECT_EQ(view->height(), 200);
    root.setSizeOverride(120, 80);
    EXPECT_EQ(view->width(), 120);
    EXPECT_EQ(view->height(), 80);
    EXPECT_EQ(page->width(), 40);
    EXPECT_EQ(page->height(), 30);

    // A repaint of the page reaches the root through the container.
    painted(root, page);
    page->update();
    EXPECT_EQ(root.dirtyFlags(), 1u);

    // Replacing the page: the old one leaves the container.
    Item* next = make();
    root.setItem(next);
    EXPECT_EQ(page->container(), nullptr);
    EXPECT_EQ(Canvas::Root::find(page), nullptr);
    EXPECT_EQ(view->currentItem(), next);
    EXPECT_EQ(view->childCount(), 1);
    root.setItem(nullptr);
    EXPECT_EQ(next->container(), nullptr);
    EXPECT_EQ(view->currentItem(), nullptr);
    EXPECT_EQ(root.contentItem(), view);
    // A container is never a page, of its own root or of another one.
    Canvas::Root other;
    root.setItem(view);
    other.setItem(view);
    EXPECT_EQ(root.item(), nullptr);
    EXPECT_EQ(other.item(), nullptr);
    EXPECT_EQ(view->container(), nullptr);
    EXPECT_EQ(Canvas::Root::find(view), &root);
}

// The container is the root's top layer and is painted with its page: a
// moved page records at its place, and the content transform is the
// container's.
TEST_F(RootContainer, TheContainerIsPaintedWithItsPage)
{
    Canvas canvas;
    Canvas::Root root;
    root.setSize(200, 100);
    root.setScale(1);
    auto* page = make<FilledTestItem>();
    page->setX(20);
    page->setY(10);
    page->setWidth(50);
    page->setHeight(40);
    root.setItem(page);
    EXPECT_EQ(Canvas::findToplevels(&root), std::vector<Item*>{root.container()});
    RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 200, 100}, true, nullptr);
    EXPECT_FALSE(root.needsPaint());
    // The page's fill, then the final Jump.
    ASSERT_EQ(frame.script->opCount(), 2);
    EXPECT_EQ(frame.script->op(0)->kind & PaintOp::Draw, PaintOp::Draw);
    EXPECT_TRUE(root.contentTransform() == Matrix4());
    // Painting cleared the marks: the page's next change reaches the root.
    page->setWidth(60);
    EXPECT_TRUE(root.needsPaint());
    root.setItem(nullptr);
}

TEST_F(RootContainer, ARootWithoutContainerSizesItsItemInTheDefaultMode)
{
    Canvas::Root root(true);
    EXPECT_EQ(root.container(), nullptr);
    EXPECT_EQ(root.contentItem(), nullptr);
    Item* item = make();
    root.setItem(item);
    EXPECT_EQ(root.contentItem(), item);
    EXPECT_EQ(item->container(), nullptr);
    EXPECT_EQ(item->width(), 100);
    EXPECT_EQ(item->height(), 100);
    root.setSize(64, 48);
    EXPECT_EQ(item->width(), 64);
    EXPECT_EQ(item->height(), 48);
    painted(root, item);
    item->update();
    EXPECT_EQ(root.dirtyFlags(), 1u);
    // Size mode 0 leaves the item alone.
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setSize(10, 10);
    EXPECT_EQ(item->width(), 64);
}

TEST_F(RootContainer, ChangingTheSizeModeAppliesIt)
{
    Canvas::Root root;
    Item* page = make();
    page->setWidth(40.8f);
    page->setHeight(30.2f);
    root.setItem(page);
    // Mode 2: the root takes the item's size, cut to whole units, and the
    // container follows.
    root.setSizeMode(Canvas::Root::SizeFollowsContent);
    EXPECT_EQ(root.size(), _Vector2<float>(40, 30));
    EXPECT_EQ(root.container()->width(), 40);
    // Mode 1: the item takes the root's size.
    root.setSize(90, 70);
    root.setSizeMode(Canvas::Root::SizeSetsContent);
    EXPECT_EQ(page->width(), 90);
    EXPECT_EQ(page->height(), 70);
}

TEST_F(RootContainer, AnItemShownByAnotherRootMovesOver)
{
    Canvas::Root first;
    Canvas::Root second;
    Item* page = make();
    first.setItem(page);
    second.setItem(page);
    EXPECT_EQ(first.item(), nullptr);
    EXPECT_EQ(first.container()->childCount(), 0);
    EXPECT_EQ(page->container(), second.container());
    EXPECT_EQ(Canvas::Root::find(page), &second);

    // Moving content between roots moves it between containers.
    first.takeContentFrom(&second);
    EXPECT_EQ(page->container(), first.container());
    EXPECT_EQ(second.container()->childCount(), 0);
}

TEST_F(RootContainer, AStackViewShowsOnePage)
{
    StackView* view = make<StackView>();
    Item* a = make();
    Item* b = make();
    Item* elsewhere = make();
    b->setContainer(elsewhere);
    view->setCurrentItem(a);
    view->setCurrentItem(b);
    EXPECT_EQ(view->currentItem(), b);
    EXPECT_EQ(view->childCount(), 1);
    EXPECT_EQ(a->container(), nullptr);
    EXPECT_EQ(b->container(), view);
    EXPECT_EQ(elsewhere->childCount(), 0);
    view->setCurrentItem(nullptr);
    EXPECT_EQ(view->currentItem(), nullptr);
    EXPECT_EQ(b->container(), nullptr);
}

TEST(CanvasRootList, ForEachRootWalksNewestFirst)
{
    std::vector<Canvas::Root*> seen;
    auto collect = [&](Canvas::Root* root) { seen.push_back(root); };
    Canvas::forEachRoot(collect);
    const size_t before = seen.size();
    auto older = std::make_unique<Canvas::Root>();
    auto newer = std::make_unique<Canvas::Root>(true);
    seen.clear();
    Canvas::forEachRoot(collect);
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_EQ(seen[0], newer.get());
    EXPECT_EQ(seen[1], older.get());

    // A root destroyed during the walk is not called afterwards; an empty
    // function calls nothing.
    seen.clear();
    Canvas::Root* gone = older.get();
    Canvas::forEachRoot([&](Canvas::Root* root) {
        seen.push_back(root);
        if (root == newer.get())
            older.reset();
    });
    EXPECT_EQ(seen.size(), before + 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), gone), 0);
    Canvas::forEachRoot({});
}

} // namespace
