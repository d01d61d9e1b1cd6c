// The indexed touch and wheel searches against the linear walk: the same
// recognizers, in the same order, on a randomized tree while it is edited
// between the searches and, through a recognizer's fetch, during one.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/input.h"
#include "runtime/items/item.h"
#include "support/input_recording.h"
#include "support/popup_test_item.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// An item with a touch recognizer and, when asked, a wheel recognizer; the
// wheel fetch runs onWheelFetch first (a search's own edit of the tree).
class TargetItem : public Item {
public:
    TargetItem() { flags |= AcceptsTouch; }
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
        canvas.cancelTouches(root.get());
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
        Targets indexed = describe(canvas.gestureTargetsAt(root.get(), point, wheel, tolerance));
        if (before)
            before();
        in.hitIndexEnabled = false;
        Targets linear = describe(canvas.gestureTargetsAt(root.get(), point, wheel, tolerance));
        in.hitIndexEnabled = true;
        return {indexed, linear};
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
            popup->setEnabled(!Canvas::isActivePopup(popup));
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
        opened += Canvas::isActivePopup(popup);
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

} // namespace
