// The indexed pointer searches against the linear walks: the same touch and
// wheel recognizers in the same order, the same hover areas, the same items
// asked for a magnification and the same drop-over leaves, on a randomized
// tree while it is edited between the searches and, through a recognizer's
// fetch or a leaf, during one.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/input.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/items/item.h"
#include "support/input_recording.h"
#include "support/popup_test_item.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A hover receiver that keeps the point it was given.
class HoverRecognizer : public MouseRecognizer {
public:
    HoverRecognizer(int32_t cursorValue, bool blocking) : m_cursor(cursorValue), m_blocking(blocking) { }
    int32_t cursor() override { return m_cursor; }
    bool isBlocking() override { return m_blocking; }

private:
    int32_t m_cursor;
    bool m_blocking;
};

// One magnification an item was asked for, with the point in it.
struct MagnifyCall {
    Item* item;
    float x, y;
    bool operator==(const MagnifyCall&) const = default;
};

// An item with a touch recognizer and, when asked, a wheel recognizer, a
// hover receiver and a magnification answer; the wheel fetch runs
// onWheelFetch first and a magnification onMagnify (a search's own edit of
// the tree).
class TargetItem : public Item {
public:
    TargetItem() { flags |= AcceptsTouch; }
    MouseRecognizerRef mouseRecognizer() override
    {
        return MouseRecognizerRef::adopt(new HoverRecognizer(cursor, blocksHover));
    }
    bool magnify(_Vector2<float> point, float) override
    {
        if (magnifyCalls)
            magnifyCalls->push_back({this, point.x, point.y});
        if (onMagnify)
            onMagnify();
        return takesMagnify;
    }
    std::vector<GestureRecognizerRef> touchGestures() override
    {
        std::vector<GestureRecognizerRef> out;
        out.push_back(RecordingRecognizer::make(this, recorder, name + ".touch"));
        return out;
    }
    std::vector<GestureRecognizerRef> wheelGestures() override
    {
        if (onWheelFetch)
            onWheelFetch();
        std::vector<GestureRecognizerRef> out;
        if (wheel)
            out.push_back(RecordingRecognizer::make(this, recorder, name + ".wheel"));
        return out;
    }
    EventRecorder* recorder = nullptr;
    std::string name;
    bool wheel = false;
    std::function<void()> onWheelFetch;
    int32_t cursor = 0;
    bool blocksHover = false;
    std::vector<MagnifyCall>* magnifyCalls = nullptr;
    bool takesMagnify = false;
    std::function<void()> onMagnify;
};

struct Random {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
    float range(float a, float b) { return a + (b - a) * float(next() & 0xFFFF) / 65535.0f; }
    bool chance(int percent) { return below(100) < percent; }
};

using Targets = std::vector<std::pair<Item*, std::string>>;

Targets describe(const std::vector<GestureRecognizerRef>& list)
{
    Targets out;
    for (const GestureRecognizerRef& r : list)
        out.emplace_back(r->ownerItem(), static_cast<RecordingRecognizer*>(r.get())->name);
    return out;
}

class HitIndex : public ::testing::Test {
protected:
    static constexpr float Side = 1000;
    Canvas canvas;
    RootedItems items;
    EventRecorder log;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;
    std::vector<Item*> all; // every item but the content item
    std::vector<Item*> containers;
    std::vector<PopupTestItem*> popups;
    Random random{20261230};
    std::vector<MagnifyCall> magnifyCalls;

    void SetUp() override
    {
        Input::setCurrentModifiers(0);
        content = items.make<TargetItem>();
        content->setWidth(Side);
        content->setHeight(Side);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(Side, Side);
        containers.push_back(content);
    }
    void TearDown() override
    {
        canvas.input().cancelTouches(root.get());
        // The items are left to the collector, whose memory the leak checker
        // does not read: the handlers they hold are dropped here.
        for (Item* item : all)
            if (auto* target = dynamic_cast<TargetItem*>(item))
                target->onWheelFetch = nullptr;
        root.reset();
        items.release();
    }

    void place(Item* item, Item* container)
    {
        item->setContainer(container);
        const float w = container->width(), h = container->height();
        item->setX(random.range(-0.1f * w, w));
        item->setY(random.range(-0.1f * h, h));
        item->setWidth(random.range(4, 0.5f * w + 4));
        item->setHeight(random.range(4, 0.5f * h + 4));
    }
    Item* makeItem(Item* container)
    {
        Item* item;
        if (random.chance(70)) {
            auto* target = items.make<TargetItem>();
            target->recorder = &log;
            target->name = std::to_string(all.size());
            target->wheel = random.chance(40);
            if (random.chance(30)) {
                target->flags |= Item::HasMouseRecognizer;
                target->cursor = random.chance(50) ? 0 : 1 + random.below(5);
                target->blocksHover = random.chance(3);
            }
            if (random.chance(30)) {
                target->flags |= Item::HasInputExtensions;
                target->magnifyCalls = &magnifyCalls;
                target->takesMagnify = random.chance(20);
            }
            item = target;
        } else {
            item = items.make<Item>();
        }
        place(item, container);
        if (random.chance(15))
            item->setClip(true);
        if (random.chance(5))
            item->setRotation(random.range(-60, 60));
        if (random.chance(5))
            item->setScale(random.range(0.5f, 2));
        if (random.chance(3))
            item->setVisible(false);
        if (random.chance(2))
            item->setIgnoresInput(true);
        if (random.chance(2))
            item->flags |= Item::NoChildHitTest;
        if (random.chance(2))
            item->flags |= Item::TouchBlocker;
        if (random.chance(10))
            item->setStacking(random.below(3) - 1);
        all.push_back(item);
        return item;
    }
    // A tree of count items, level by level: containers of six to fourteen
    // children, four levels deep, most of them clipping (as views do), and
    // popups holding a few dozen items each.
    void buildTree(int count)
    {
        std::vector<std::pair<Item*, int>> open{{content, 0}};
        for (int p = 0; p < 3; ++p) {
            auto* popup = items.make<PopupTestItem>();
            place(popup, content);
            popup->setEnabled(p != 0);
            popups.push_back(popup);
            all.push_back(popup);
            containers.push_back(popup);
            for (int k = 0; k < 20; ++k)
                makeItem(popup);
        }
        for (size_t next = 0; next < open.size() && int(all.size()) < count; ++next) {
            const auto [container, depth] = open[next];
            const int children = 6 + random.below(9);
            for (int k = 0; k < children && int(all.size()) < count; ++k) {
                Item* item = makeItem(container);
                if (depth < 4 && random.chance(90)) {
                    if (random.chance(85))
                        item->setClip(true);
                    open.emplace_back(item, depth + 1);
                    containers.push_back(item);
                }
            }
        }
    }

    std::pair<Targets, Targets> searchBoth(
        _Vector2<float> point, bool wheel, float tolerance, const std::function<void()>& before = {})
    {
        CanvasRootInput& in = root->input();
        if (before)
            before();
        in.hitIndexEnabled = true;
        Targets indexed = describe(canvas.input().gestureTargetsAt(root.get(), point, wheel, tolerance));
        if (before)
            before();
        in.hitIndexEnabled = false;
        Targets linear = describe(canvas.input().gestureTargetsAt(root.get(), point, wheel, tolerance));
        in.hitIndexEnabled = true;
        return {indexed, linear};
    }

    // What the pointer walks find at the point: the hover areas with the
    // point each was given and the cursor, the magnification calls (the
    // walk ends at the first item that takes it), the drop-over walk's leaves (every item with input
    // extensions that contains the point, in the first layer that has one).
    struct Walks {
        std::vector<std::tuple<const void*, Item*, float, float>> hover;
        int32_t cursor = 0;
        std::vector<MagnifyCall> magnify;
        std::vector<MagnifyCall> over;
        bool operator==(const Walks&) const = default;
    };
    Walks walk(_Vector2<float> point, bool indexed, const std::function<void()>& before = {})
    {
        CanvasRootInput& in = root->input();
        in.hitIndexEnabled = indexed;
        Walks out;
        if (before)
            before();
        in.mousePosition = point;
        in.inputFlags |= CanvasRootInput::MouseInside;
        out.cursor = canvas.input().updateHover(root.get());
        for (const CanvasHoverAreas::Entry& e : in.hoverAreas.entries)
            out.hover.emplace_back(e.key, e.owner, e.recognizer->state().x, e.recognizer->state().y);
        canvas.input().leaveHover(root.get(), true);
        if (before)
            before();
        magnifyCalls.clear();
        canvas.input().mouseEvent(root.get(), CanvasInput::Magnify, point.x / Side, point.y / Side, 0.5f);
        out.magnify = magnifyCalls;
        if (before)
            before();
        {
            auto leaf = [&](Item* item, _Vector2<float> local) {
                if (!(item->flags & Item::HasInputExtensions) || !item->contains(local))
                    return false;
                out.over.push_back({item, local.x, local.y});
                return true;
            };
            CanvasPointerLayers layers(
                root.get(), point, CanvasPointerLayers::Pointer, CanvasPointerWalk::hasInputExtensions);
            EXPECT_EQ(layers.indexed(), indexed);
            for (size_t i = layers.layers().size(); i-- > 0;) {
                if (layers.all(i, leaf))
                    break;
            }
        }
        in.hitIndexEnabled = true;
        return out;
    }

    // One edit of the tree: an item moved, reparented, hidden or shown,
    // rotated, restacked, removed or put back, or a popup opened or closed.
    std::vector<Item*> removed;
    void edit()
    {
        Item* item = all[size_t(random.below(int(all.size())))];
        switch (random.below(8)) {
        case 0:
            item->setX(item->x() + random.range(-50, 50));
            item->setY(item->y() + random.range(-50, 50));
            break;
        case 1: {
            Item* target = containers[size_t(random.below(int(containers.size())))];
            if (target != item && !item->isAncestorOf(target) && item->container())
                item->setContainer(target);
            break;
        }
        case 2:
            item->setVisible(!item->visible());
            break;
        case 3:
            item->setRotation(random.chance(50) ? 0.0f : random.range(-90, 90));
            break;
        case 4:
            item->setStacking(random.below(3) - 1);
            break;
        case 5:
            if (item->container() && item != popups[0]) {
                item->setContainer(nullptr);
                removed.push_back(item);
            }
            break;
        case 6:
            if (!removed.empty()) {
                Item* back = removed.back();
                removed.pop_back();
                Item* target = containers[size_t(random.below(int(containers.size())))];
                if (!back->isAncestorOf(target) && back != target)
                    back->setContainer(target);
            }
            break;
        default: {
            PopupTestItem* popup = popups[size_t(random.below(int(popups.size())))];
            popup->setEnabled(!Item::isActivePopup(popup));
            break;
        }
        }
    }
};

// 100,000 events in all, in four runs that can go in parallel.
class RandomizedHitIndex : public HitIndex, public ::testing::WithParamInterface<uint32_t> { };

TEST_P(RandomizedHitIndex, GivesTheLinearSearchsTargets)
{
    random.state = GetParam();
    buildTree(10000);
    const int events = 25000;
    int compared = 0, found = 0;
    for (int e = 0; e < events; ++e) {
        // Edits come in bursts between runs of searches.
        if (random.chance(3)) {
            for (int k = random.below(10); k > 0 && e + 1 < events; --k, ++e)
                edit();
            edit();
            continue;
        }
        const _Vector2<float> point{random.range(-20, Side + 20), random.range(-20, Side + 20)};
        const int kind = random.below(3);
        const bool wheel = kind == 2;
        const float tolerance = kind == 0 ? 400.0f : 0.0f;
        auto [indexed, linear] = searchBoth(point, wheel, tolerance);
        ASSERT_EQ(indexed, linear) << "event " << e << " at " << point.x << "," << point.y << " kind " << kind;
        ++compared;
        found += !linear.empty();
    }
    // The searches found something often enough to tell the two apart.
    EXPECT_GT(found, compared / 4);
}

TEST_P(RandomizedHitIndex, GivesTheLinearWalksHoverMagnifyAndDropLeaves)
{
    random.state = GetParam() ^ 0x5a5a5a5au;
    buildTree(10000);
    const int events = 6000;
    int compared = 0, hovered = 0, asked = 0, over = 0;
    for (int e = 0; e < events; ++e) {
        if (random.chance(3)) {
            for (int k = random.below(10); k > 0; --k)
                edit();
            edit();
            continue;
        }
        const _Vector2<float> point{random.range(-20, Side + 20), random.range(-20, Side + 20)};
        const Walks indexed = walk(point, true);
        const Walks linear = walk(point, false);
        ASSERT_EQ(indexed, linear) << "event " << e << " at " << point.x << "," << point.y;
        ++compared;
        hovered += !linear.hover.empty();
        asked += !linear.magnify.empty();
        over += !linear.over.empty();
    }
    // The walks found something often enough to tell the two apart.
    EXPECT_GT(hovered, compared / 20);
    EXPECT_GT(asked, compared / 20);
    EXPECT_GT(over, compared / 20);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomizedHitIndex, ::testing::Values(20261230u, 7u, 90210u, 31337u));

// A wheel fetch that opens a popup while the search runs: the popup was not a
// layer when the search began, and the layer that holds it passes over it
// from then on, in both searches.
TEST_F(HitIndex, PopupOpenedDuringASearch)
{
    buildTree(2000);
    for (PopupTestItem* popup : popups)
        popup->setEnabled(false);
    // The popup covers the whole content item, with a wheel target inside.
    PopupTestItem* popup = popups[1];
    popup->setContainer(content);
    popup->setX(0);
    popup->setY(0);
    popup->setWidth(Side);
    popup->setHeight(Side);
    // Behind its siblings: the search meets the items that open it first.
    popup->setStacking(-5);
    auto* inside = items.make<TargetItem>();
    inside->recorder = &log;
    inside->name = "inside";
    inside->wheel = true;
    inside->setContainer(popup);
    inside->setWidth(Side);
    inside->setHeight(Side);
    std::vector<TargetItem*> openers;
    for (Item* item : all) {
        if (auto* target = dynamic_cast<TargetItem*>(item); target && target->wheel) {
            target->onWheelFetch = [popup] { popup->setEnabled(true); };
            openers.push_back(target);
        }
    }
    ASSERT_FALSE(openers.empty());
    int compared = 0, opened = 0;
    for (int e = 0; e < 5000; ++e) {
        const _Vector2<float> point{random.range(0, Side), random.range(0, Side)};
        auto [indexed, linear] = searchBoth(point, true, 0, [popup] { popup->setEnabled(false); });
        ASSERT_EQ(indexed, linear) << "event " << e << " at " << point.x << "," << point.y;
        opened += Item::isActivePopup(popup);
        ++compared;
        // Once open from the start, the popup covers everything.
        if (e % 100 == 0) {
            popup->setEnabled(true);
            auto [indexedOpen, linearOpen] = searchBoth(point, true, 0);
            ASSERT_EQ(indexedOpen, linearOpen);
            ASSERT_EQ(linearOpen, (Targets{{inside, "inside.wheel"}}));
        }
    }
    EXPECT_GT(opened, compared / 10);
}

// Wheel fetches that take an item out of the tree, move it to another
// container or hide it while the search runs: both searches start from the
// same tree and pass over what left its place.
TEST_F(HitIndex, ItemsRemovedOrMovedDuringASearch)
{
    buildTree(3000);
    struct Change {
        Item* item;
        Item* container;
        bool visible;
    };
    std::vector<Change> undo;
    auto restore = [&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            if (it->item->container() != it->container)
                it->item->setContainer(it->container);
            it->item->setVisible(it->visible);
        }
        undo.clear();
    };
    int fetchers = 0;
    for (Item* item : all) {
        auto* target = dynamic_cast<TargetItem*>(item);
        if (!target || !target->wheel)
            continue;
        // The last child of a container: putting it back appends it where
        // it was.
        Item* from = containers[size_t(random.below(int(containers.size())))];
        Item* elsewhere = containers[size_t(random.below(int(containers.size())))];
        const int what = random.below(3);
        target->onWheelFetch = [from, elsewhere, what, &undo] {
            if (from->childCount() == 0)
                return;
            Item* other = from->childAt(from->childCount() - 1);
            undo.push_back({other, other->container(), other->visible()});
            if (what == 0)
                other->setContainer(nullptr);
            else if (what == 1 && other != elsewhere && !other->isAncestorOf(elsewhere))
                other->setContainer(elsewhere);
            else
                other->setVisible(false);
        };
        ++fetchers;
    }
    ASSERT_GT(fetchers, 100);
    int changed = 0;
    for (int e = 0; e < 20000; ++e) {
        const _Vector2<float> point{random.range(0, Side), random.range(0, Side)};
        auto [indexed, linear] = searchBoth(point, true, 0, restore);
        changed += !undo.empty();
        restore();
        ASSERT_EQ(indexed, linear) << "event " << e << " at " << point.x << "," << point.y;
    }
    // Only a search that reaches a fetching item changes the tree.
    EXPECT_GT(changed, 50);
}

// Magnification leaves that change the tree while the walk runs: one opens a
// popup that holds later candidates, one hides another item, one moves an
// item away; both walks ask the same items.
TEST_F(HitIndex, TreeChangedByAMagnificationLeaf)
{
    buildTree(3000);
    std::vector<TargetItem*> asked;
    for (Item* item : all) {
        if (auto* target = dynamic_cast<TargetItem*>(item); target && target->magnifyCalls)
            asked.push_back(target);
    }
    ASSERT_GT(asked.size(), 50u);
    // Each event's edits start from the same tree: what a leaf changed is put
    // back before the other walk runs.
    struct Change {
        Item* item;
        bool visible;
        float x;
    };
    std::vector<Change> undo;
    auto restore = [&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            it->item->setVisible(it->visible);
            it->item->setX(it->x);
        }
        undo.clear();
        for (size_t p = 0; p < popups.size(); ++p)
            popups[p]->setEnabled(p != 0);
    };
    for (TargetItem* target : asked) {
        target->takesMagnify = false;
        switch (random.below(4)) {
        case 0:
            target->onMagnify = [this] { popups[0]->setEnabled(true); };
            break;
        case 1: {
            Item* other = all[size_t(random.below(int(all.size())))];
            target->onMagnify = [other, &undo] {
                undo.push_back({other, other->visible(), other->x()});
                other->setVisible(false);
            };
            break;
        }
        case 2: {
            Item* other = all[size_t(random.below(int(all.size())))];
            target->onMagnify = [other, &undo] {
                undo.push_back({other, other->visible(), other->x()});
                other->setX(other->x() + 300);
            };
            break;
        }
        default:
            break;
        }
    }
    int changed = 0;
    for (int e = 0; e < 3000; ++e) {
        const _Vector2<float> point{random.range(0, Side), random.range(0, Side)};
        restore();
        magnifyCalls.clear();
        root->input().hitIndexEnabled = true;
        canvas.input().mouseEvent(root.get(), CanvasInput::Magnify, point.x / Side, point.y / Side, 1);
        const std::vector<MagnifyCall> indexed = magnifyCalls;
        changed += !undo.empty();
        restore();
        magnifyCalls.clear();
        root->input().hitIndexEnabled = false;
        canvas.input().mouseEvent(root.get(), CanvasInput::Magnify, point.x / Side, point.y / Side, 1);
        root->input().hitIndexEnabled = true;
        ASSERT_EQ(indexed, magnifyCalls) << "event " << e << " at " << point.x << "," << point.y;
    }
    restore();
    EXPECT_GT(changed, 100);
}

} // namespace
