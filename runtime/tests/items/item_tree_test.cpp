/*
 * Tests the item tree itself: linking and ordering children, how far repaint and relayout marks
 * climb, and which changes a container hears about. Recorder overrides the item callbacks and
 * writes each one to a log owned by the fixture, so a test sets up a tree, clears logs and marks,
 * makes one change and compares what was recorded. Clearing matters, because building the tree
 * already calls back and sets marks.
 */
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"
#include "support/test_canvas_root.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace {

// An item that records what its children tell it.
class Recorder : public Item {
public:
    // Records first and detaches afterwards, so the log keeps the order of the removals. Detaching
    // calls back into this method for alsoDetach; that nested call ends there as long as
    // alsoDetach and detachWhenRemoved are different items.
    void childChanged(int kind, Item* child, int, float value) override
    {
        log->changes.push_back({kind, child, value});
        if (kind == ChildRemoved && child == detachWhenRemoved && alsoDetach)
            alsoDetach->setContainer(nullptr);
    }
    // Supplies a default for the width only (axis 0); the height always gets 0.
    float implicitSize(int axis) override { return axis == 0 ? implicitWidth : 0; }
    void sizeChanged(int axis) override { log->sizes.push_back(axis); }

    struct Change {
        int kind;
        Item* child;
        float value;
    };
    // Objects of a context run no destructors: the records live in the fixture.
    struct Log {
        std::vector<Change> changes;
        std::vector<int> sizes;
    };
    // Must be set before the first callback, as both recording methods use it unchecked; the
    // fixture's make() does so.
    Log* log = nullptr;
    float implicitWidth = 0;
    // When this child is removed, alsoDetach is detached from inside the callback. Both stay null
    // except in the test that changes the tree during a walk.
    Item* detachWhenRemoved = nullptr;
    Item* alsoDetach = nullptr;
};

class ItemTree : public testing::Test {
protected:
    // Collecting the items' contexts frees their lists and private data.
    void TearDown() override { m_items.release(); }
    Recorder* make()
    {
        Recorder* recorder = m_items.make<Recorder>();
        // m_logs is a list because its elements stay where they are as it grows; the pointer kept
        // here would dangle after a vector reallocated.
        recorder->log = &m_logs.emplace_back();
        return recorder;
    }
    // A chain of n items, each the only child of the one before.
    std::vector<Recorder*> chain(int n)
    {
        std::vector<Recorder*> items;
        for (int i = 0; i < n; ++i) {
            items.push_back(make());
            if (i)
                items[i]->setContainer(items[i - 1]);
        }
        return items;
    }
    static void clearMarks(const std::vector<Recorder*>& items)
    {
        for (Recorder* item : items) {
            // Clears the log of child changes along with the marks, but leaves the sizes, which a
            // test has to clear itself.
            item->flags &= ~(Item::RepaintPending | Item::SubtreeDirty | Item::RelayoutPending);
            item->log->changes.clear();
        }
    }
    static std::vector<Item*> children(Item* item)
    {
        std::vector<Item*> out;
        for (int32_t i = 0; i < item->childCount(); ++i)
            out.push_back(item->childAt(i));
        return out;
    }

private:
    RootedItems m_items;
    std::list<Recorder::Log> m_logs;
};

TEST_F(ItemTree, RefusesAContainerInsideItsOwnSubtree)
{
    auto items = chain(3);
    for (Item* target : {static_cast<Item*>(items[0]), static_cast<Item*>(items[1]), static_cast<Item*>(items[2])}) {
        ::testing::internal::CaptureStdout();
        // The three targets are the item itself, its child and its grandchild. Accepting any of
        // them would close the container chain into a loop, and a walk up it would never end.
        EXPECT_FALSE(items[0]->reparent(target, true, 0, nullptr, 0));
        // Flushes what stdio still buffers, so that the message is in the captured text.
        std::fflush(stdout);
        EXPECT_NE(
            ::testing::internal::GetCapturedStdout().find(": container cannot be a child of Item"), std::string::npos);
    }
    EXPECT_FALSE(items[1]->reparent(items[2], true, 0, nullptr, 0));
    // A refused move must leave no trace: containers and child lists are the same as before.
    EXPECT_EQ(items[0]->container(), nullptr);
    EXPECT_EQ(items[1]->container(), items[0]);
    EXPECT_EQ(items[2]->container(), items[1]);
    EXPECT_EQ(children(items[0]), std::vector<Item*>{items[1]});
    // Null detaches; detaching twice is harmless.
    items[2]->setContainer(nullptr);
    items[2]->setContainer(nullptr);
    EXPECT_EQ(items[1]->childCount(), 0);
}

TEST_F(ItemTree, OrderingMovesAndIgnoresWhatChangesNothing)
{
    Recorder* parent = make();
    Recorder* a = make();
    a->setContainer(parent);
    parent->log->changes.clear();
    // The only child: nothing to order.
    a->orderFirst();
    a->orderLast();
    EXPECT_TRUE(parent->log->changes.empty());

    Recorder* b = make();
    Recorder* c = make();
    b->setContainer(parent);
    c->setContainer(parent);
    parent->log->changes.clear();
    // Each call asks for an order that already holds, or names a sibling that is null or has no
    // container. None may reach the container as a change.
    a->orderFirst();
    c->orderLast();
    b->orderAfter(a);
    a->orderBefore(b);
    b->orderAfter(nullptr);
    b->orderBefore(make()); // no container
    EXPECT_TRUE(parent->log->changes.empty());
    EXPECT_EQ(children(parent), (std::vector<Item*>{a, b, c}));

    c->orderFirst();
    EXPECT_EQ(children(parent), (std::vector<Item*>{c, a, b}));
    c->orderAfter(b);
    EXPECT_EQ(children(parent), (std::vector<Item*>{a, b, c}));
    // Two real moves, two records: a move within one container is reported once, as ChildMoved,
    // and not as a removal and an addition.
    ASSERT_EQ(parent->log->changes.size(), 2u);
    EXPECT_EQ(parent->log->changes[0].kind, Item::ChildMoved);

    // orderAfter an item of another container moves into that container.
    Recorder* other = make();
    Recorder* d = make();
    d->setContainer(other);
    a->orderAfter(d);
    EXPECT_EQ(a->container(), other);
    EXPECT_EQ(children(other), (std::vector<Item*>{d, a}));
    EXPECT_EQ(children(parent), (std::vector<Item*>{b, c}));
    EXPECT_EQ(parent->log->changes.back().kind, Item::ChildRemoved);
    EXPECT_EQ(other->log->changes.back().kind, Item::ChildAdded);

    // A sibling that is not a child of the target: first or last.
    Recorder* e = make();
    // d belongs to other, so it can't give a position in parent. The third argument then decides:
    // 1 puts e first, 0 puts f last.
    e->reparent(parent, true, 1, d, 0);
    Recorder* f = make();
    f->reparent(parent, true, 0, d, 0);
    EXPECT_EQ(children(parent), (std::vector<Item*>{e, b, c, f}));
}

TEST_F(ItemTree, RepaintMarksStopAtTheFirstDirtyAncestor)
{
    auto items = chain(5);
    // Stands above the top item and counts the marks that reach it, which shows whether a walk
    // went all the way up.
    TestCanvasRoot root(items[0]);
    clearMarks(items);
    items[1]->flags |= Item::RepaintPending;
    items[4]->update();
    auto marked = [&] {
        std::string out;
        for (Recorder* item : items)
            out += (item->flags & Item::SubtreeDirty) ? '1' : '0';
        return out;
    };
    // The walk marks items 4, 3 and 2 and stops at item 1, whose pending repaint was set by hand.
    // Item 1 gains no mark of its own, and the root hears nothing.
    EXPECT_EQ(marked(), "00111");
    EXPECT_EQ(root.dirtyMarks, 0);

    clearMarks(items);
    items[4]->update();
    EXPECT_EQ(marked(), "11111");
    EXPECT_EQ(root.dirtyMarks, 1);
    // Already pending: flags 1 does nothing, flags 2 walks again.
    items[0]->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    items[4]->update();
    // Item 0 was cleared by hand, so its 0 shows that the plain update returned early: item 4 was
    // still pending.
    EXPECT_EQ(marked(), "01111");
    items[4]->update(Item::UpdateForceRepaint);
    EXPECT_EQ(marked(), "01111"); // stops at the dirty parent
    EXPECT_EQ(root.dirtyMarks, 1);
}

TEST_F(ItemTree, AHiddenItemMarksOnlyItselfUnlessForced)
{
    auto items = chain(3);
    // Hiding sets marks too, so it comes before clearMarks.
    items[1]->setVisible(false);
    clearMarks(items);
    auto marked = [&] {
        std::string out;
        for (Recorder* item : items)
            out += (item->flags & Item::RepaintPending) ? '1' : '0';
        return out;
    };
    items[1]->update();
    EXPECT_EQ(marked(), "010");
    clearMarks(items);
    items[2]->update();
    // The visible leaf marks itself and its hidden container; the walk ends there and item 0 stays
    // clean.
    EXPECT_EQ(marked(), "011");
    clearMarks(items);
    items[1]->update(Item::UpdateForceRepaint);
    // Force takes the mark past the hidden item to its container. Item 2 lies below and is not
    // touched.
    EXPECT_EQ(marked(), "110");
    // Relayout marks stop at a hidden item too.
    clearMarks(items);
    items[2]->update(Item::UpdateRelayout);
    EXPECT_TRUE(items[1]->flags & Item::RelayoutPending);
    EXPECT_FALSE(items[0]->flags & Item::RelayoutPending);
}

TEST_F(ItemTree, CellWritesNotifyOnlyOnChange)
{
    Recorder* parent = make();
    Recorder* child = make();
    child->setContainer(parent);
    parent->log->changes.clear();

    struct Case {
        float from, to;
        bool change;
    };
    const float nan = std::nanf("");
    // A change is a different value, with NaN counted as equal to NaN, and -0 equal to 0 as usual.
    // So 0 to NaN and NaN to 2 notify, while NaN to NaN does not.
    for (const Case& c : {Case{0, 0, false}, Case{0, nan, true}, Case{nan, nan, false}, Case{nan, 2, true},
             Case{2, 2, false}, Case{-0.0f, 0.0f, false}}) {
        // Brings the cell to the starting value; the logs are cleared after it, so that only the
        // second write is counted.
        child->setWidth(c.from);
        parent->log->changes.clear();
        child->log->sizes.clear();
        child->setWidth(c.to);
        EXPECT_EQ(parent->log->changes.size(), c.change ? 1u : 0u) << c.from << " -> " << c.to;
        EXPECT_EQ(child->log->sizes.size(), c.change ? 1u : 0u);
        if (c.change) {
            EXPECT_EQ(parent->log->changes[0].kind, Item::ChildWidth);
            // NaN never compares equal, so a reported NaN needs the second branch.
            EXPECT_TRUE(parent->log->changes[0].value == c.to ||
                (std::isnan(c.to) && std::isnan(parent->log->changes[0].value)));
        }
    }
    parent->log->changes.clear();
    child->setX(5);
    child->setX(5);
    child->setVisible(true); // visible by default: no change
    EXPECT_EQ(parent->log->changes.size(), 1u);
    EXPECT_EQ(parent->log->changes[0].kind, Item::ChildPosition);
    child->setVisible(false);
    EXPECT_EQ(parent->log->changes.back().kind, Item::ChildVisibility);
}

TEST_F(ItemTree, UnsetWidthReadsTheImplicitWidth)
{
    Recorder* item = make();
    item->implicitWidth = 30;
    EXPECT_FLOAT_EQ(item->width(), 30);
    EXPECT_FLOAT_EQ(item->x(), 0);
    item->setWidth(12);
    // Once written, the width no longer asks implicitSize(), so the new 40 has no effect.
    item->implicitWidth = 40;
    EXPECT_FLOAT_EQ(item->width(), 12);
}

// A child whose removal detaches a later sibling: the walk over the copy
// neither skips the rest nor detaches anyone twice.
TEST_F(ItemTree, ClearChildrenSurvivesCallbacksThatDetachSiblings)
{
    Recorder* parent = make();
    std::vector<Recorder*> kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(make());
        kids.back()->setContainer(parent);
    }
    parent->detachWhenRemoved = kids[0];
    parent->alsoDetach = kids[2];
    parent->log->changes.clear();
    // Removing kids[0] detaches kids[2] from within the callback, while clearChildren is still at
    // work. It then goes on with kids[1], passes over kids[2], which has already left, and ends
    // with kids[3].
    parent->clearChildren();
    EXPECT_EQ(parent->childCount(), 0);
    std::vector<Item*> removed;
    for (const auto& change : parent->log->changes) {
        if (change.kind == Item::ChildRemoved)
            removed.push_back(change.child);
    }
    // kids[2] comes second, from the nested detach, and appears just once.
    EXPECT_EQ(removed, (std::vector<Item*>{kids[0], kids[2], kids[1], kids[3]}));
    for (Recorder* kid : kids)
        EXPECT_EQ(kid->container(), nullptr);
}

} // namespace
