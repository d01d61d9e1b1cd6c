#include "runtime/canvas/canvas.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/views/stack_view.h"
#include "support/rooted_items.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

class Notes final : public RootChangeNotifier {
public:
    int contentChanged(Canvas::Root*) override
    {
        log.push_back("content");
        return 7;
    }
    void contentSizeChanged(Canvas::Root*) override { log.push_back("content size"); }
    void sizeChanged(Canvas::Root*, _Vector2<float> size) override
    {
        log.push_back("size " + std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)));
    }
    void focusChanged(Canvas::Root*, int token) override { log.push_back("focus " + std::to_string(token)); }
    std::vector<std::string> log;
};

class RootItems : public testing::Test {
protected:
    void TearDown() override { m_items.release(); }
    Item* make(Item* container = nullptr) { return m_items.make(container); }

private:
    RootedItems m_items;
};

TEST_F(RootItems, InstallingIntoAFocusedRootActivatesTheFocusChain)
{
    Item* content = make();
    Item* child = make(content);
    child->takeFocus();
    EXPECT_FALSE(child->activeFocus());
    Canvas::Root root;
    Notes notes;
    root.addNotifier(&notes);
    root.setWindowFocused(true);
    root.setItem(content);
    EXPECT_EQ(root.item(), content);
    EXPECT_EQ(Canvas::Root::find(content), &root);
    EXPECT_TRUE(child->activeFocus());
    EXPECT_EQ(root.focusItem(), child);
    // The focus leaf went from none to child: the notifiers hear it with
    // what content changed answered.
    EXPECT_EQ(notes.log, (std::vector<std::string>{"content", "focus 7"}));
    EXPECT_EQ(root.dirtyFlags(), 5u);

    // Losing window focus deactivates the chain; installing the same item
    // again changes nothing.
    root.setWindowFocused(false);
    EXPECT_FALSE(child->activeFocus());
    notes.log.clear();
    root.setItem(content);
    EXPECT_TRUE(notes.log.empty());
    root.setItem(nullptr);
    EXPECT_EQ(Canvas::Root::find(content), nullptr);
    EXPECT_EQ(notes.log, (std::vector<std::string>{"content", "focus 7"}));
}

TEST_F(RootItems, SizeModes)
{
    Item* content = make();
    Canvas::Root root;
    Notes notes;
    root.addNotifier(&notes);
    // Mode 2: the root takes its item's size, cut to whole units.
    root.setSizeMode(Canvas::Root::SizeFollowsContent);
    root.setItem(content);
    content->setWidth(100.7f);
    EXPECT_EQ(root.size(), _Vector2<float>(100, 0));
    content->setHeight(50.2f);
    EXPECT_EQ(root.size(), _Vector2<float>(100, 50));
    EXPECT_EQ(notes.log.back(), "size 100x50");

    // Mode 1: the root sizes its item, or the size override does (a root
    // with a container sizes the container instead).
    Item* other = make();
    Canvas::Root sizing(true);
    sizing.setSizeMode(Canvas::Root::SizeSetsContent);
    sizing.setSize(300, 200);
    sizing.setItem(other);
    EXPECT_EQ(other->width(), 300);
    EXPECT_EQ(other->height(), 200);
    sizing.setSizeOverride(120, 80);
    EXPECT_EQ(other->width(), 120);
    EXPECT_EQ(other->height(), 80);
}

// A root whose size sets its content's gives it to a top item on each axis
// where the item sets no size of its own, and again on every change; an
// assigned axis is kept, and an assignment later takes an axis back. A root
// whose size follows its content, or stands alone, leaves the item alone.
TEST_F(RootItems, TheTopItemFillsTheRootUnlessItSetsItsSize)
{
    Canvas::Root root;
    root.setSize(300, 200);
    Item* unsized = make();
    root.setItem(unsized);
    EXPECT_EQ(unsized->width(), 300);
    EXPECT_EQ(unsized->height(), 200);
    root.setSize(600, 900);
    EXPECT_EQ(unsized->width(), 600);
    EXPECT_EQ(unsized->height(), 900);
    unsized->setWidth(50);
    root.setSize(640, 480);
    EXPECT_EQ(unsized->width(), 50);
    EXPECT_EQ(unsized->height(), 480);

    Item* wide = make();
    wide->setWidth(120);
    root.setItem(wide);
    EXPECT_EQ(wide->width(), 120);
    EXPECT_EQ(wide->height(), 480);

    for (int mode : {int(Canvas::Root::SizeIndependent), int(Canvas::Root::SizeFollowsContent)}) {
        Canvas::Root other;
        other.setSizeMode(mode);
        other.setSize(300, 200);
        Item* item = make();
        other.setItem(item);
        other.setSize(400, 300);
        EXPECT_EQ(item->width(), 0) << mode;
        EXPECT_EQ(item->height(), 0) << mode;
        other.setItem(nullptr);
    }
    root.setItem(nullptr);
}

TEST_F(RootItems, ContentMovesBetweenRoots)
{
    Item* content = make();
    Canvas::Root first;
    Canvas::Root second;
    Notes firstNotes, secondNotes;
    first.addNotifier(&firstNotes);
    second.addNotifier(&secondNotes);
    first.setSizeOverride(64, 48);
    first.setDisplaySetting(1, 3);
    first.setItem(content);
    first.clearDirty(~0u);
    second.clearDirty(~0u);

    second.takeContentFrom(&first);
    EXPECT_EQ(first.item(), nullptr);
    EXPECT_EQ(second.item(), content);
    EXPECT_EQ(second.sizeOverride(), _Vector2<float>(64, 48));
    EXPECT_EQ(first.displaySetting(1), 0);
    EXPECT_EQ(second.displaySetting(1), 3);
    EXPECT_EQ(first.dirtyFlags(), 5u);
    EXPECT_EQ(second.dirtyFlags(), 5u);
    EXPECT_EQ(Canvas::Root::find(content), &second);
    EXPECT_EQ(firstNotes.log.back(), "content");
    // The item, which sets no size, takes the override's (one change per
    // axis) before the notifiers hear of the new content.
    EXPECT_EQ(content->width(), 64);
    EXPECT_EQ(secondNotes.log, (std::vector<std::string>{"content size", "content size", "content", "size 64x48"}));

    // The moved item's size changes reach its new root only.
    second.setSizeMode(Canvas::Root::SizeFollowsContent);
    content->setWidth(30);
    EXPECT_EQ(second.size().x, 30);
    EXPECT_EQ(first.size().x, 100); // a new root is 100 x 100
    // A repaint of the content marks the root that shows it.
    second.clearDirty(~0u);
    // (A paint clears the marks of the content and of its container.)
    content->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    second.container()->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    content->update();
    EXPECT_EQ(second.dirtyFlags(), 1u);
}

// A destroyed root leaves the lookup cache: finding after another root was
// made never reaches the freed one.
TEST_F(RootItems, DestroyedRootsLeaveTheLookupCache)
{
    Item* content = make();
    auto gone = std::make_unique<Canvas::Root>();
    gone->setItem(content);
    EXPECT_EQ(Canvas::Root::find(content), gone.get());
    gone.reset();
    Canvas::Root fresh;
    EXPECT_EQ(Canvas::Root::find(content), nullptr);
    content->update();
    fresh.setItem(content);
    EXPECT_EQ(Canvas::Root::find(content), &fresh);
    Item* overlay = make();
    fresh.setOverlayItem(overlay);
    EXPECT_EQ(Canvas::Root::find(overlay), &fresh);
}

} // namespace
