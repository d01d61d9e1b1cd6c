#include "runtime/input/key_navigation.h"

#include "runtime/canvas/canvas.h"
#include "runtime/input/input.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Candidate = KeyNavigation::Candidate;
enum {
    Up = NavigateEvent::Up,
    Down = NavigateEvent::Down,
    Left = NavigateEvent::Left,
    Right = NavigateEvent::Right
};

Candidate candidate(int index, float distance, float overlap, float x1, float y1)
{
    Candidate c;
    c.index = index;
    c.distance = distance;
    c.overlap = overlap;
    c.rect = KRect(x1, y1, x1 + 10, y1 + 10);
    return c;
}

// An item whose own navigateEvent answer a test chooses.
class HookItem : public Item {
public:
    bool navigateEvent(const NavigateEvent& event) override { return hook ? hook(event) : false; }
    std::function<bool(const NavigateEvent&)> hook;
};

class KeyNavigationSearch : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    Canvas::Root root{true};
    Item* content = nullptr;
    void SetUp() override
    {
        content = items.make();
        content->setWidth(1000);
        content->setHeight(1000);
        root.setItem(content);
        root.setWindowFocused(true);
    }
    void TearDown() override
    {
        Input::setCurrentModifiers(0);
        root.setItem(nullptr);
        items.release();
    }
    template <class T = Item>
    T* box(Item* container, float x, float y, float w, float h, bool focusable = true)
    {
        T* item = items.make<T>();
        item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        if (focusable)
            nav(item)->setFocusable(true);
        return item;
    }
    static KeyNavigation::Attached* nav(Item* item)
    {
        return static_cast<KeyNavigation::Attached*>(attachedObjectOf<KeyNavigation::Attached>(item));
    }
};

} // namespace

TEST(KeyNavigationOrder, TiesFallToOverlapThenPositionThenPaintOrder)
{
    struct Case {
        const char* what;
        Candidate first, second;
        int winner; // index of the chosen candidate
    };
    const Case cases[] = {
        {"nearer", candidate(1, 20, 50, 0, 0), candidate(2, 10, 5, 50, 50), 2},
        {"larger overlap", candidate(1, 10, 40, 0, 0), candidate(2, 10, 60, 50, 50), 2},
        {"smaller x1", candidate(1, 10, 50, 30, 0), candidate(2, 10, 50, 20, 90), 2},
        {"smaller y1", candidate(1, 10, 50, 20, 40), candidate(2, 10, 50, 20, 30), 2},
        {"painted first", candidate(1, 10, 50, 20, 30), candidate(2, 10, 50, 20, 30), 1},
    };
    for (const Case& c : cases) {
        const std::vector<Candidate> list{c.first, c.second};
        ASSERT_NE(KeyNavigation::best(list), nullptr) << c.what;
        EXPECT_EQ(KeyNavigation::best(list)->index, c.winner) << c.what;
    }
    EXPECT_EQ(KeyNavigation::best({}), nullptr);
}

TEST(KeyNavigationOrder, FuzzyDistancesAreComparedAsStatedAndChosenInOnePass)
{
    // 100 and 100.0001 are fuzzily equal: the nearer comes before the
    // farther at once, while the farther, with more overlap, also comes
    // before the nearer (the order is not a strict weak ordering).
    const Candidate nearer = candidate(1, 100, 10, 0, 0);
    const Candidate farther = candidate(2, 100.0001f, 30, 0, 0);
    EXPECT_TRUE(KeyNavigation::fuzzyEqual(100, 100.0001f));
    EXPECT_FALSE(KeyNavigation::fuzzyEqual(100, 101));
    EXPECT_TRUE(KeyNavigation::comesBefore(nearer, farther));
    EXPECT_TRUE(KeyNavigation::comesBefore(farther, nearer));
    // One pass replaces the best only with one that comes before it.
    EXPECT_EQ(KeyNavigation::best({nearer, farther})->index, 2);
    EXPECT_EQ(KeyNavigation::best({farther, nearer})->index, 1);

    // The report's order is strict: distance, x1, y1, index.
    std::vector<Candidate> list{
        candidate(3, 5, 1, 10, 0), candidate(1, 5, 9, 10, 0), candidate(2, 1, 1, 90, 0), candidate(4, 5, 1, 0, 7)};
    KeyNavigation::sortForReport(list);
    std::vector<int> order;
    for (const Candidate& c : list)
        order.push_back(c.index);
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

TEST_F(KeyNavigationSearch, DisjointItemsDropOutAndTheNextGroupIsTried)
{
    Item* group = box(content, 0, 0, 500, 200, false);
    nav(group)->setTreatAsGroup(true);
    Item* focus = box(group, 0, 0, 100, 100);
    box(group, 300, 120, 100, 60); // right, but entirely below the focus
    EXPECT_EQ(KeyNavigation::findFocusableInGroup(group, focus, Right), nullptr);
    Item* outside = box(content, 600, 50, 100, 100); // in the root group
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), outside);
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Left), nullptr);
    EXPECT_EQ(KeyNavigation::findFocusable(nullptr, Right), nullptr);
}

TEST_F(KeyNavigationSearch, CoveredCandidatesDropOutButChildrenDoNotHideParents)
{
    Item* focus = box(content, 0, 0, 100, 100);
    Item* covered = box(content, 200, 0, 100, 100);
    Item* cover = box(content, 190, 0, 120, 100); // painted later, on top
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), cover);
    cover->setVisible(false); // hidden items are skipped with their subtree
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), covered);
    // A focusable child covering its whole parent: the parent stays, and
    // being nearer (same distance, smaller x1 ties) it is chosen.
    Item* child = box(covered, 0, 0, 100, 100);
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), covered);
    child->setX(50);
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), covered);
}

TEST_F(KeyNavigationSearch, ListRowsHiddenPagesAndClippedItemsAreNeverTargets)
{
    Item* focus = box(content, 0, 0, 100, 100);
    Item* list = box(content, 200, 0, 100, 100, false);
    Item* row = box(list, 0, 0, 100, 50);
    row->setListCell(true);
    box(row, 0, 50, 100, 50); // inside a row: skipped with it
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), nullptr);
    row->setListCell(false);
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), row);
    list->setFocusExcluded(true);
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), nullptr);
    list->setFocusExcluded(false);
    // A clipping container that shows none of its focusable child.
    Item* clipper = box(content, 400, 0, 100, 100, false);
    clipper->setClip(true);
    box(clipper, 200, 0, 50, 50);
    list->setVisible(false);
    EXPECT_EQ(KeyNavigation::findFocusable(focus, Right), nullptr);
}

TEST_F(KeyNavigationSearch, TheMoveAsksTheChainAndGivesFocusOnlyToALiveTarget)
{
    auto* focus = box<HookItem>(content, 0, 0, 100, 100);
    Item* target = box(content, 200, 0, 100, 100);
    focus->takeFocus();
    ASSERT_EQ(root.focusItem(), focus);
    std::vector<int> scopes;
    focus->hook = [&](const NavigateEvent& e) {
        scopes.push_back(e.scope);
        EXPECT_EQ(e.navigationTargetItem, target);
        return false;
    };
    EXPECT_TRUE(KeyNavigation::navigate(&root, Right));
    EXPECT_EQ(root.focusItem(), target);
    EXPECT_EQ(scopes, (std::vector<int>{NavigateEvent::NavigateOut}));

    // The item's own answer takes the key: focus stays.
    focus->takeFocus();
    focus->hook = [](const NavigateEvent&) { return true; };
    EXPECT_TRUE(KeyNavigation::navigate(&root, Right));
    EXPECT_EQ(root.focusItem(), focus);

    // A handler takes the target out of the root before focus is given.
    focus->hook = [&](const NavigateEvent&) {
        target->setContainer(nullptr);
        return false;
    };
    EXPECT_FALSE(KeyNavigation::navigate(&root, Right));
    EXPECT_EQ(root.focusItem(), focus);

    // No target: the move fails and the handlers hear NavigateFailed.
    scopes.clear();
    focus->hook = [&](const NavigateEvent& e) {
        scopes.push_back(e.scope);
        return false;
    };
    EXPECT_FALSE(KeyNavigation::navigate(&root, Up));
    EXPECT_EQ(scopes, (std::vector<int>{NavigateEvent::NavigateFailed}));
}
