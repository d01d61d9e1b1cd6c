// The hooks of Item and ItemExtension that the canvas, the input search and
// the safe-area pass call, seen through subclasses that override them, and
// setSize, setAppearance and the presentation record.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/row_base.h"
#include "runtime/paint/item_paint_data.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/custom_program.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

namespace {

class Hooks : public testing::Test {
protected:
    // Runs after the test body, so canvases, probes and extensions that are locals of a test are
    // already gone when the items are released. Each test therefore has to unlink its locals from
    // the items itself.
    void TearDown() override { items.release(); }
    // The container is set once the item exists, through the ordinary setContainer. Parent hooks
    // and a children host therefore act on items made here just as on items moved later.
    template <class T = Item>
    T* make(Item* container = nullptr)
    {
        T* item = items.make<T>();
        if (container)
            item->setContainer(container);
        return item;
    }
    RootedItems items;
};

// Reads the item's size each time it is told that width or height changed.
class SizeProbe final : public CustomProgram {
public:
    // Both pointers are borrowed. The item and the list have to outlive the probe's registration
    // as a dependent.
    SizeProbe(Item* item, std::vector<std::pair<float, float>>* seen) : m_item(item), m_seen(seen) { }
    // The getters are read at the moment of the notification, so the stored pair shows which sides
    // had already changed when this observer ran.
    void run(Context*, void*) override { m_seen->push_back({m_item->width(), m_item->height()}); }

private:
    Item* m_item;
    std::vector<std::pair<float, float>>* m_seen;
};

// Notes its size hooks and its children's geometry changes (into the
// test's list: items are freed with their context, without destructors).
class SizeNoting : public Item {
public:
    // The axis arrives as 1 for width and 2 for height, unlike sizeDependents(), which counts the
    // same two from 0.
    void sizeChanged(int axis) override { note("size " + std::to_string(axis)); }
    // Called on the parent when a child's geometry changes. Kind 2 is the width and 3 the height,
    // with the new value beside it; the value is cut to an integer, so a width of 50 is noted as
    // "child 2 50".
    void childChanged(int kind, Item*, int, float value) override
    {
        note("child " + std::to_string(kind) + " " + std::to_string(int(value)));
    }
    void note(std::string line)
    {
        // Hooks already run while a test sets up its tree. Without a list they leave no trace, so
        // a test records only from the point where it sets `notes`.
        if (notes)
            notes->push_back(std::move(line));
    }
    std::vector<std::string>* notes = nullptr;
};

TEST_F(Hooks, SetSizeTellsObserversOnlyAfterBothSidesChanged)
{
    auto* parent = make<SizeNoting>();
    auto* item = make<SizeNoting>(parent);
    item->setWidth(10);
    item->setHeight(20);
    std::vector<std::pair<float, float>> seen;
    SizeProbe widthProbe(item, &seen), heightProbe(item, &seen);
    // One probe watches each side, both writing into the same list. A change of both sides thus
    // gives two entries, in the order the observers were told.
    HandleState::addDependent(item->sizeDependents(0), widthProbe.nodeWord(), item->context());
    HandleState::addDependent(item->sizeDependents(1), heightProbe.nodeWord(), item->context());

    // Two plain writes: the first observer sees the new width beside the old height.
    item->setWidth(30);
    item->setHeight(40);
    ASSERT_FALSE(seen.empty());
    // Only the first entry matters here: it was taken during setWidth(30), when the height was
    // still 20.
    EXPECT_EQ(seen.front(), (std::pair<float, float>{30, 20}));

    seen.clear();
    std::vector<std::string> parentNotes, itemNotes;
    parent->notes = &parentNotes;
    item->notes = &itemNotes;
    item->setSize(0, 50, 60);
    // Both observers read the final size. Had the width's observer run before the height was
    // stored, the first pair would be 50 beside the old 40.
    EXPECT_EQ(seen, (std::vector<std::pair<float, float>>{{50, 60}, {50, 60}}));
    // The change steps run as for plain writes.
    EXPECT_EQ(parentNotes, (std::vector<std::string>{"child 2 50", "child 3 60"}));
    EXPECT_EQ(itemNotes, (std::vector<std::string>{"size 1", "size 2"}));
    // The lists are locals while the items live on until TearDown, and the setSize below would
    // call the hooks again.
    parent->notes = item->notes = nullptr;
    // One side unchanged: only the other side's observer hears of it.
    seen.clear();
    item->setSize(0, 50, 70);
    EXPECT_EQ(seen, (std::vector<std::pair<float, float>>{{50, 70}}));
    // The probes are about to leave scope but the item is not, so their nodes must come out of its
    // dependent lists first.
    widthProbe.node.unlink();
    heightProbe.node.unlink();
}

TEST_F(Hooks, SetAppearanceStoresTheOverrideAndRepaints)
{
    struct Case {
        int value;
        int stored; // what appearance() answers afterwards, from 2 (dark)
        bool repaints;
    };
    // Every case starts from a fresh item at 2. Writing 2 again still asks for a repaint, so an
    // equal value is not skipped. 3 and -1 lie outside 0 to 2: they leave the stored 2 alone and
    // ask for nothing.
    for (const Case& c :
        {Case{1, 1, true}, Case{0, 0, true}, Case{2, 2, true}, Case{3, 2, false}, Case{-1, 2, false}}) {
        SCOPED_TRACE(c.value);
        Item* item = make();
        item->setAppearance(Item::DarkAppearance);
        // All flag bits except the appearance field and the two repaint marks. They are compared
        // again after the call, so a value that spilled out of its field into neighbouring bits
        // would show.
        const uint64_t others = item->flags & ~Item::AppearanceMask & ~(Item::RepaintPending | Item::SubtreeDirty);
        // The first setAppearance left its own marks. Without clearing them the repaint check
        // could not tell which call set RepaintPending.
        item->clearRepaintMarks();
        item->setAppearance(c.value);
        EXPECT_EQ(item->appearance(), c.stored);
        EXPECT_EQ(bool(item->flags & Item::RepaintPending), c.repaints);
        EXPECT_EQ(item->flags & ~Item::AppearanceMask & ~(Item::RepaintPending | Item::SubtreeDirty), others);
    }
}

// Counts the safe-area changes it is told of and takes the insets of the
// axes it is given.
class InsetsItem : public Item {
public:
    void safeAreaInsetsChanged() override { ++changes; }
    // A bit mask: 1 takes the left and right insets, 2 the top and bottom ones, 3 both pairs.
    int safeAreaAxes() override { return axes; }
    int changes = 0;
    int axes = 3;
};

TEST_F(Hooks, ClearingFixedInsetsTellsTheItemAndAsksForRelayout)
{
    auto* item = make<InsetsItem>();
    item->clearFixedSafeAreaInsets(); // none set: nothing happens
    EXPECT_EQ(item->changes, 0);
    const float insets[4] = {1, 2, 3, 4};
    item->setFixedSafeAreaInsets(insets);
    // Setting fixed insets does not call the hook; only clearing them does.
    EXPECT_EQ(item->changes, 0);
    // Cleared by hand so that the check below can only pass if clearFixedSafeAreaInsets sets the
    // flag again.
    item->flags &= ~Item::RelayoutPending;
    item->clearFixedSafeAreaInsets();
    EXPECT_EQ(item->changes, 1);
    EXPECT_TRUE(item->flags & Item::RelayoutPending);
    float now[4];
    item->safeAreaInsets(now);
    EXPECT_EQ(now[0] + now[1] + now[2] + now[3], 0);
    // The first call removed the fixed insets, so this one finds none and the count stays at 1.
    item->clearFixedSafeAreaInsets();
    EXPECT_EQ(item->changes, 1);
}

TEST_F(Hooks, TheSafeAreaPassAppliesTheAxesAnItemAsksForAndTellsItOfChanges)
{
    Canvas::Root root;
    auto* content = make<InsetsItem>();
    content->setWidth(400);
    content->setHeight(300);
    // Both children sit at the origin and are as large as the content, so they get the root's
    // insets unreduced, except on the axis they do not ask for.
    auto* horizontal = make<InsetsItem>();
    horizontal->setContainer(content);
    horizontal->setWidth(400);
    horizontal->setHeight(300);
    horizontal->axes = 1;
    auto* vertical = make<InsetsItem>();
    vertical->setContainer(content);
    vertical->setWidth(400);
    vertical->setHeight(300);
    vertical->axes = 2;
    root.setItem(content);
    root.setSafeAreaInsets(44, 10, 20, 30);
    root.updateSafeAreas();
    float insets[4];
    horizontal->safeAreaInsets(insets);
    // The four values come in the order left, right, top, bottom. Axis mask 1 keeps 44 and 10 and
    // zeroes the vertical pair; mask 2 below does the reverse.
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{44, 10, 0, 0}));
    vertical->safeAreaInsets(insets);
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{0, 0, 20, 30}));
    EXPECT_EQ(content->changes, 1);
    EXPECT_EQ(horizontal->changes, 1);
    // The same insets again change nothing and tell nobody.
    root.markDirty(4);
    root.updateSafeAreas();
    EXPECT_EQ(content->changes, 1);
    EXPECT_EQ(horizontal->changes, 1);
    // Only the left and right insets change, from 44 and 10 to 0. The content (mask 3) and the
    // horizontal item (mask 1) are told, while the vertical item ends with the values it had.
    root.setSafeAreaInsets(0, 0, 20, 30);
    root.updateSafeAreas();
    EXPECT_EQ(content->changes, 2);
    EXPECT_EQ(horizontal->changes, 2);
    EXPECT_EQ(vertical->changes, 1); // its (vertical) insets stayed
    // The root is a local and the content outlives it, so the two are parted before the root is
    // destroyed.
    root.setItem(nullptr);
}

TEST_F(Hooks, DerivedItemsAnswerThroughTheBaseInterface)
{
    Item* plain = make();
    plain->setWidth(30);
    plain->setHeight(20);
    Item* row = make<Row>();
    auto* rectangle = make<KRectangle>();
    // Full alpha and square corners cover the whole rectangle, which makes it opaque. The radius
    // set below uncovers the corners and takes that away.
    rectangle->setColor(Color::fromArgb(0xFF112233));
    EXPECT_FALSE(plain->isPositioner());
    EXPECT_TRUE(row->isPositioner());
    EXPECT_FALSE(plain->isOpaque());
    // Asked through an Item pointer, so the answer must come from the override and not from a
    // method of the same name in the derived class.
    EXPECT_TRUE(static_cast<Item*>(rectangle)->isOpaque());
    rectangle->setRadius(4);
    EXPECT_FALSE(static_cast<Item*>(rectangle)->isOpaque());
    EXPECT_EQ(plain->layoutTraits(), (Item::LayoutTraits{{0, 0, 3, 0}}));
    EXPECT_TRUE(plain->layoutChildren().empty());
    EXPECT_EQ(plain->scrollableDismissController(), nullptr);
    // With no override the content rectangle is the item's own area, from 0, 0 to its width and
    // height.
    const KRect content = plain->contentRect();
    EXPECT_EQ(std::vector<float>({content.x0, content.y0, content.x1, content.y1}), (std::vector<float>{0, 0, 30, 20}));
    // The size writes above may have left marks, so they are cleared to show that contentChanged
    // itself asks for the repaint.
    plain->clearRepaintMarks();
    plain->contentChanged();
    EXPECT_TRUE(plain->flags & Item::RepaintPending);
}

// The bounding rectangle an item reports is what its global bounds map.
class WideBounds : public Item {
public:
    // Reaches 5 beyond the item on the left and on the right, so a mapping that used only width
    // and height would give different numbers.
    KRect boundingRect() override { return KRect(-5, 0, width() + 5, height()); }
};

TEST_F(Hooks, GlobalBoundsMapTheItemsBoundingRect)
{
    Item* parent = make();
    parent->setX(100);
    auto* item = make<WideBounds>(parent);
    item->setWidth(10);
    item->setHeight(10);
    const KRect bounds = item->globalBoundingRect();
    // For a width of 10 the override gives -5 to 15, and the parent's x of 100 moves that to 95 to
    // 115. The plain item area would give 100 to 110.
    EXPECT_EQ(std::vector<float>({bounds.x0, bounds.x1}), (std::vector<float>{95, 115}));
}

// --- extensions ---

class Offering final : public ItemExtension {
public:
    Offering(EventRecorder* recorder, std::string name) : m_recorder(recorder), m_name(std::move(name)) { }
    // This one feature is enough for both lists: the item collects the wheel recognizer of such an
    // extension as well.
    uint32_t features() const override { return TouchGestures; }
    // Makes a new recognizer on each call, owned by whatever item the extension is attached to
    // then, so it is only meaningful between attach and detach.
    GestureRecognizerRef touchGesture() override { return RecordingRecognizer::make(item(), m_recorder, m_name); }
    GestureRecognizerRef wheelGesture() override
    {
        return RecordingRecognizer::make(item(), m_recorder, m_name + " wheel");
    }

private:
    EventRecorder* m_recorder;
    std::string m_name;
};

// The cast is unchecked. It holds because every recognizer in these tests comes from
// RecordingRecognizer::make.
std::vector<std::string> names(const std::vector<GestureRecognizerRef>& list)
{
    std::vector<std::string> out;
    for (const GestureRecognizerRef& r : list)
        out.push_back(static_cast<RecordingRecognizer*>(r.get())->name);
    return out;
}

TEST_F(Hooks, EveryExtensionOffersItsRecognizersInChainOrderBeforeTheFilters)
{
    Canvas canvas;
    EventRecorder recorder;
    Item* item = make();
    Offering first(&recorder, "first"), second(&recorder, "second");
    first.attach(item);
    // attach puts an extension at the front of the chain, which is why "second" comes before
    // "first" in both lists.
    second.attach(item);
    // The filter takes two callbacks, the first for touch and the second for wheel recognizers.
    // Both capture the local recorder, so the filter must be removed before the test ends.
    RecordingGestureFilter filter(
        [&](Item* owner) {
            return std::vector<GestureRecognizerRef>{RecordingRecognizer::make(owner, &recorder, "filter")};
        },
        [&](Item* owner) {
            return std::vector<GestureRecognizerRef>{RecordingRecognizer::make(owner, &recorder, "filter wheel")};
        });
    canvas.input().addGestureFilter(item, &filter);
    EXPECT_EQ(names(item->touchGestures()), (std::vector<std::string>{"second", "first", "filter"}));
    EXPECT_EQ(names(item->wheelGestures()), (std::vector<std::string>{"second wheel", "first wheel", "filter wheel"}));
    canvas.input().removeGestureFilter(item, &filter);
    // The extensions live on the stack and the item does not, so they leave its chain before they
    // are destroyed.
    ItemExtension::detachFrom(item, {&first, &second});
}

// A transform extension shifts its item through the base hook.
class Shift final : public ItemExtension {
public:
    uint32_t features() const override { return TransformFeature; }
    void appendTransform(Matrix4& m) override { m.translate(7, 0); }
};

TEST_F(Hooks, TheTransformHookOfTheFirstTransformExtensionJoinsTheLocalTransform)
{
    Item* item = make();
    item->setX(10);
    Shift outer, inner;
    inner.attach(item);
    // The item's x of 10, the extension's shift of 7 and the point's own 1 make 18.
    EXPECT_EQ(item->mapToGlobal({1, 1}), (_Vector2<float>{18, 1}));
    // `outer` was attached last and so heads the chain. If both shifts were applied, the result
    // would be 25.
    outer.attach(item);
    // Only the first one of the chain applies.
    EXPECT_EQ(item->mapToGlobal({1, 1}), (_Vector2<float>{18, 1}));
    ItemExtension::detachFrom(item, {&outer, &inner});
    EXPECT_EQ(item->mapToGlobal({1, 1}), (_Vector2<float>{11, 1}));
}

// Overrides only paintLayer, the form that receives a CanvasPaintLayer pointer, so a call of
// paintLayer2 lands in the base class.
class OlderLayerPainter final : public ItemExtension {
public:
    uint32_t features() const override { return EffectLayer; }
    void paintLayer(
        const CanvasPainter&, const ItemPaintData&, const _Vector2<float>& size, CanvasPaintLayer* layer) override
    {
        painted = size;
        sawLayer = layer != nullptr;
    }
    _Vector2<float> painted;
    // Starts as true so that the false expected by the test proves paintLayer ran and received a
    // null layer.
    bool sawLayer = true;
};

TEST_F(Hooks, TheLayerPainterOfTheBaseForwardsToTheOlderForm)
{
    Canvas canvas;
    OlderLayerPainter e;
    EXPECT_EQ(e.effectMargin(), 0);
    // The size is passed on unchanged, while the layer texture has no counterpart in the older
    // form, which gets null in its place.
    e.paintLayer2(canvas.recorder().painter(), ItemPaintData(), {30, 40}, ItemExtension::LayerTexture());
    EXPECT_EQ(e.painted, (_Vector2<float>{30, 40}));
    EXPECT_FALSE(e.sawLayer);
}

// --- presentation ---

TEST_F(Hooks, APresentedItemIsShownInItsPresentationParentAndItsRepaintsGoThere)
{
    Item* container = make();
    Item* host = make();
    host->setX(100);
    Item* item = make(container);
    item->setX(5);
    item->setPresentationParent(host);
    EXPECT_EQ(item->presentationParent(), host);
    EXPECT_EQ(host->presentation()->presented, (std::vector<Item*>{item}));
    EXPECT_EQ(item->logicalParent(), host);
    EXPECT_EQ(item->container(), container);
    EXPECT_TRUE(item->isPresentedElsewhere());
    // The item keeps its x of 5, now counted from the host at 100, which gives 105. Its container
    // no longer plays a part in the mapping.
    EXPECT_EQ(item->mapToGlobal({0, 0}), (_Vector2<float>{105, 0}));

    // All three are cleared first, so the marks checked below can only come from the one update()
    // call.
    for (Item* i : {container, host, item})
        i->clearRepaintMarks();
    item->update();
    EXPECT_TRUE(host->flags & Item::RepaintPending);
    EXPECT_FALSE(container->flags & Item::RepaintPending);

    // Mapping between items follows where the item is shown; the tree
    // queries keep to containers.
    Item* top = make();
    host->setContainer(top);
    container->setContainer(top);
    Item* beside = make(top);
    beside->setX(30);
    // The item is shown in the host, whose container is `top`, and `beside` lies directly in
    // `top`. With false as the second argument one of the two items may itself be the answer, as
    // the host is in the next check.
    EXPECT_EQ(item->commonAncestor(beside, false), top);
    EXPECT_EQ(item->commonAncestor(host, false), host);
    // Along containers the item hangs below `container`, not below the host, so the two branches
    // meet only in `top`.
    EXPECT_EQ(item->commonTreeAncestor(host, false), top);
    // The item shows at 105 and `beside` starts at 30, which leaves 75.
    EXPECT_EQ(item->mapToItem(beside, {0, 0}), (_Vector2<float>{75, 0}));
    EXPECT_EQ(item->mapToItem(host, {0, 0}), (_Vector2<float>{5, 0}));

    // Back in its container.
    item->setPresentationParent(nullptr);
    EXPECT_TRUE(host->presentation()->presented.empty());
    EXPECT_EQ(item->logicalParent(), container);
    EXPECT_EQ(item->mapToGlobal({0, 0}), (_Vector2<float>{5, 0}));
    // Nothing to unset on an item that never had a record.
    Item* plain = make();
    plain->setPresentationParent(nullptr);
    // Clearing a parent that was never set must not create the private record just to store a null
    // in it.
    EXPECT_EQ(plain->existingPrivateData(), nullptr);
}

TEST_F(Hooks, OverridesReplaceVisibilityOpacityAndTheLocalTransform)
{
    Item* item = make();
    item->setX(5);
    item->setOpacity(0.5f);
    Matrix4 moved;
    moved.translate(40, 0);
    // The matrix takes the place of the whole local transform: the point maps to 40, not to 45
    // with the item's x added. The opacity likewise becomes 0.25 and is not multiplied with 0.5.
    item->setPresentationOverride(false, 0.25f, moved);
    EXPECT_FALSE(item->effectiveVisible());
    EXPECT_EQ(item->effectiveOpacity(), 0.25f);
    EXPECT_EQ(item->mapToGlobal({0, 0}), (_Vector2<float>{40, 0}));
    // treeTransform leaves the override out and still answers with the item's own x.
    EXPECT_EQ(item->treeTransform().map(_Vector2<float>{0, 0}), (_Vector2<float>{5, 0}));
    item->resetPresentationOverride();
    EXPECT_TRUE(item->effectiveVisible());
    EXPECT_EQ(item->effectiveOpacity(), 0.5f);
    EXPECT_EQ(item->mapToGlobal({0, 0}), (_Vector2<float>{5, 0}));

    // The flag is taken down before each step, so every check speaks for the one call before it.
    // An equal clip rectangle is recognised and causes no relayout.
    item->flags &= ~Item::RelayoutPending;
    item->setPresentationClip(KRect(0, 0, 10, 10));
    EXPECT_TRUE(item->flags & Item::RelayoutPending);
    item->flags &= ~Item::RelayoutPending;
    item->setPresentationClip(KRect(0, 0, 10, 10)); // the same: nothing
    EXPECT_FALSE(item->flags & Item::RelayoutPending);
    item->clearPresentationClip();
    EXPECT_TRUE(item->flags & Item::RelayoutPending);
    // Clearing the clip resets its mark but keeps the presentation record, which can still be read
    // here.
    EXPECT_FALSE(item->presentation()->clipSet);
}

TEST_F(Hooks, AChildrenHostShowsPresentAndLaterChildrenUntilTheyLeave)
{
    Item* container = make();
    Item* host = make();
    Item* early = make(container);
    // The host takes over the children already there, then every child that enters the container
    // later. Reordering is not leaving, so it does not drop the link.
    container->setChildrenHost(host);
    EXPECT_EQ(early->presentationParent(), host);
    Item* late = make(container);
    EXPECT_EQ(late->presentationParent(), host);
    // Reordering inside the container keeps the presentation.
    late->orderFirst();
    EXPECT_EQ(late->presentationParent(), host);
    Item* elsewhere = make();
    late->setContainer(elsewhere);
    EXPECT_EQ(late->presentationParent(), nullptr);
    // Moving to another container also removes the child from the host's list, so only `early`
    // remains.
    EXPECT_EQ(host->presentation()->presented, (std::vector<Item*>{early}));
}

// A presentation never makes an item its own logical ancestor, whichever
// link (presentation or container) would close the loop.
TEST_F(Hooks, PresentationLinksThatWouldLoopAreRefused)
{
    Item* outer = make();
    Item* inner = make(outer);
    // Runs the change with stdout captured and answers whether the expected text was printed. The
    // flush pushes buffered C output into the capture before it is read back.
    auto refused = [](auto change, const char* text) {
        ::testing::internal::CaptureStdout();
        change();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout().find(text) != std::string::npos;
    };
    // `inner` is a child of `outer`, so showing `outer` in it would make each the ancestor of the
    // other. The item itself as parent is the shortest such loop.
    EXPECT_TRUE(refused([&] { outer->setPresentationParent(inner); }, ": cannot be presented inside itself"));
    EXPECT_TRUE(refused([&] { outer->setPresentationParent(outer); }, ": cannot be presented inside itself"));
    EXPECT_EQ(outer->presentationParent(), nullptr);

    Item* shown = make();
    Item* host = make();
    shown->setPresentationParent(host);
    // Here the presentation came first and the container link would close the loop: `shown`
    // already has the host as its logical parent. The check sits in setContainer and prints that
    // method's message.
    EXPECT_TRUE(refused([&] { host->setContainer(shown); }, ": container cannot be a child of Item"));
    EXPECT_EQ(host->container(), nullptr);
    // Not presented any more, the same move is fine.
    shown->setPresentationParent(nullptr);
    host->setContainer(shown);
    EXPECT_EQ(host->container(), shown);
}

// Either side of a presentation may go first: the other forgets it.
TEST_F(Hooks, ReleasingEitherSideOfAPresentationUnlinksTheOther)
{
    Item* host = make();
    Item* shown = make();
    shown->setPresentationParent(host);
    // Dropping removes the test's root. The collection then frees the host while `shown` still
    // points at it.
    items.drop(host);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(shown->presentationParent(), nullptr);
    EXPECT_EQ(shown->logicalParent(), nullptr);

    Item* other = make();
    Item* leaving = make();
    leaving->setPresentationParent(other);
    Item* container = make();
    // The container has no children, so the host's list holds nothing but `leaving` and has to be
    // empty once that is collected. `other` stays rooted until its own drop, which must clear the
    // container's children host.
    container->setChildrenHost(other);
    items.drop(leaving);
    GC::requestCollection();
    GC::collect();
    EXPECT_TRUE(other->presentation()->presented.empty());
    items.drop(other);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(container->childrenHost(), nullptr);
}

} // namespace
