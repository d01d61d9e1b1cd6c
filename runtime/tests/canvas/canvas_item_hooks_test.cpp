// The hooks the canvas's painting walk calls on items and extensions: around
// the children, a child's paint state, the paint-after pass, appearance
// overrides and items presented in other items.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Where note writes. It is a plain global so that items and extensions can log without holding a
// pointer to the fixture; while it is null, notes are dropped.
std::vector<std::string>* g_log = nullptr;

void note(const std::string& line)
{
    if (g_log)
        g_log->push_back(line);
}

// Paints nothing but notes that it was painted, with the origin it was
// painted at (in target units) and its paint state's appearance.
class Noting : public Item {
public:
    void paint(const CanvasPainter& painter) override
    {
        // The transform includes the target's projection, so the item's origin is mapped through
        // it and then back through the inverse projection. That gives plain units such as 10,0;
        // rounding hides the small floating-point error of the round trip.
        const _Vector2<float> at = painter.state->target->inverseProjection.map(painter.state->transform.map({0, 0}));
        note(std::string("paint ") + name + " at " + std::to_string(std::lround(at.x)) + "," +
            std::to_string(std::lround(at.y)) + (painter.state->isDark() ? " dark" : " light") + " opacity " +
            std::to_string(std::lround(painter.state->opacity * 100)));
    }
    bool hasContent() override { return true; }
    const char* name = ""; // items are freed with their context, without destructors
};

// Notes its hooks and moves its second child 50 units to the right.
class Steering : public Noting {
public:
    void paintChildrenBegin(CanvasPaintController&) override { note("children begin"); }
    void paintEnd(CanvasPaintController&) override { note("children end"); }
    void paintChildBegin(CanvasPaintController&, Item* child) override
    {
        // The cast is valid because the fixture's make builds only Noting items or classes derived
        // from it, so children added to a Steering must come from there.
        note(std::string("begin ") + static_cast<Noting*>(child)->name);
    }
    void paintChildEnd(CanvasPaintController&, Item* child) override
    {
        note(std::string("end ") + static_cast<Noting*>(child)->name);
    }
    void childPaintData(ItemPaintData& out, const ItemPaintData& in, Item* child) override
    {
        // The output has to be filled for each child, moved or not, so the copy comes first. Only
        // the child at index 1 is then shifted: b, placed at x = 10, is painted at 60.
        out = in;
        if (indexOfChild(child) == 1)
            out.transform.translate(50, 0);
    }
};

class Overlay final : public ItemExtension {
public:
    uint32_t features() const override { return Shadow; }
    uint32_t capabilities() const override { return PaintsAfter; }
    void paintAfter(const CanvasPainter&, Item* item) override
    {
        note(std::string("after ") + static_cast<Noting*>(item)->name);
    }
};

class ItemHooksPainting : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;
    RootedItems items;
    std::vector<std::string> log;

    void SetUp() override
    {
        // Set before anything can paint, and cleared first in TearDown, since the log is a member
        // that dies with the fixture.
        g_log = &log;
        root.setSize(200, 100);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
        data.target = script->rootTarget()->world;
        // Painting starts from the bare projection, with no item offset in it. An item passed to
        // paint therefore starts at 0,0.
        data.transform = data.target->projection;
        // The recorder's painter outlives no frame state of its own here: it points at the
        // fixture's data, which must stay in place until TearDown sets the pointer back to null.
        canvas.recorder().painter().state = &data;
    }
    void TearDown() override
    {
        g_log = nullptr;
        canvas.recorder().endFrame();
        canvas.recorder().painter().state = nullptr;
        items.release();
    }
    // The name is kept as a pointer, not copied, so pass string literals. Without a container the
    // item is the top of its own tree.
    template <class T = Noting>
    T* make(const char* name, Item* container = nullptr, float x = 0)
    {
        T* item = items.make<T>();
        item->name = name;
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setWidth(10);
        item->setHeight(10);
        return item;
    }
    // The item's own x is not applied, as that is done when a container paints its children: host
    // has x = 20 in top, yet painting host directly notes it at 0,0.
    void paint(Item* item) { canvas.paintItem(data, &root, item, nullptr); }
};

TEST_F(ItemHooksPainting, TheHooksFrameEachPaintedChildAndMayMoveIt)
{
    auto* parent = make<Steering>("parent");
    make("a", parent, 10);
    make("b", parent, 10);
    // An invisible child and one with zero opacity are skipped entirely: neither their paint nor
    // the begin and end hooks show up in the log.
    make("hidden", parent)->setVisible(false);
    make("clear", parent)->setOpacity(0);
    Overlay overlay;
    overlay.attach(parent);
    paint(parent);
    EXPECT_EQ(log,
        (std::vector<std::string>{"paint parent at 0,0 light opacity 100", "children begin", "begin a",
            "paint a at 10,0 light opacity 100", "end a", "begin b", "paint b at 60,0 light opacity 100", "end b",
            "children end", "after parent"}));
    // The overlay is a local while parent lives until TearDown, so it is detached before it goes
    // out of scope.
    ItemExtension::detachFrom(parent, {&overlay});

    // Without children, no hooks run.
    log.clear();
    paint(make<Steering>("alone"));
    EXPECT_EQ(log, (std::vector<std::string>{"paint alone at 0,0 light opacity 100"}));
}

TEST_F(ItemHooksPainting, AnAppearanceOverrideHoldsForTheItemsSubtree)
{
    Noting* top = make("top");
    Noting* dark = make("dark", top);
    make("inner", dark);
    Noting* light = make("light", dark);
    dark->setAppearance(Item::DarkAppearance);
    light->setAppearance(Item::LightAppearance);
    // A sibling after the dark subtree checks that the override does not leak: it is light again,
    // although painted after dark and its children.
    make("after", top);
    paint(top);
    EXPECT_EQ(log,
        (std::vector<std::string>{"paint top at 0,0 light opacity 100", "paint dark at 0,0 dark opacity 100",
            "paint inner at 0,0 dark opacity 100", "paint light at 0,0 light opacity 100",
            "paint after at 0,0 light opacity 100"}));
}

TEST_F(ItemHooksPainting, APresentedItemIsPaintedInItsPresentationParentOnly)
{
    Noting* top = make("top");
    Noting* container = make("container", top, 100);
    Noting* host = make("host", top, 20);
    Noting* shown = make("shown", container, 5);
    // Container and host are siblings at 100 and 20. Presented in host, shown keeps its own x, so
    // it lands at 20 + 5 = 25 and not at 100 + 5 = 105.
    shown->setPresentationParent(host);
    paint(top);
    EXPECT_EQ(log,
        (std::vector<std::string>{"paint top at 0,0 light opacity 100", "paint container at 100,0 light opacity 100",
            "paint host at 20,0 light opacity 100", "paint shown at 25,0 light opacity 100"}));

    // The overrides: hidden, then shown at half opacity where the transform says.
    log.clear();
    Matrix4 at;
    at.translate(40, 0);
    shown->setPresentationOverride(false, 0.5f, at);
    paint(host);
    EXPECT_EQ(log, (std::vector<std::string>{"paint host at 0,0 light opacity 100"}));
    log.clear();
    // The override's transform replaces the item's own position: the result is 40, not 40 + 5. Its
    // opacity of 0.5 is noted as 50.
    shown->setPresentationOverride(true, 0.5f, at);
    paint(host);
    EXPECT_EQ(
        log, (std::vector<std::string>{"paint host at 0,0 light opacity 100", "paint shown at 40,0 light opacity 50"}));

    // Presented in its own container, it is painted there once.
    log.clear();
    shown->resetPresentationOverride();
    shown->setPresentationParent(container);
    paint(container);
    EXPECT_EQ(log,
        (std::vector<std::string>{"paint container at 0,0 light opacity 100", "paint shown at 5,0 light opacity 100"}));

    // Back in its container.
    log.clear();
    shown->setPresentationParent(nullptr);
    // The order changes along with the place: shown is again painted within container's subtree,
    // before host.
    paint(top);
    EXPECT_EQ(log,
        (std::vector<std::string>{"paint top at 0,0 light opacity 100", "paint container at 100,0 light opacity 100",
            "paint shown at 105,0 light opacity 100", "paint host at 20,0 light opacity 100"}));
}

} // namespace
