/*
 * Exercises a root on its own, then the recorder that turns a root into a paint script. Two bits
 * of dirtyFlags carry most of the checks: 1 for a wanted paint and 4 for safe areas still to be
 * handed down. Tests clear bits by hand so that the next change shows by itself. PaintNotes writes
 * notifier calls into a string list, which lets one expectation compare both order and count. The
 * recording tests read the returned script and work list directly and run posted work themselves.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/canvas/root_safe_areas.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_work_list.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records paintRequested calls; can remove itself or destroy the root then.
class PaintNotes final : public RootChangeNotifier {
public:
    // Keeps a reference to the caller's list, so several notes can share one log in call order;
    // the list has to outlive them.
    PaintNotes(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) { }
    int contentChanged(Canvas::Root*) override { return 0; }
    void contentSizeChanged(Canvas::Root*) override { }
    void sizeChanged(Canvas::Root*, _Vector2<float>) override { log.push_back(name + " size"); }
    void focusChanged(Canvas::Root*, int) override { }
    void paintRequested(Canvas::Root* root) override
    {
        log.push_back(name);
        if (removeSelf)
            root->removeNotifier(this);
        // Must stay the last step: the reset destroys the root while its own call is still on the
        // stack, and the root pointer dangles from here on.
        if (owner)
            owner->reset();
    }
    std::vector<std::string>& log;
    std::string name;
    bool removeSelf = false;
    // Points at the test's unique_ptr instead of the root, so the test can see it turn null and
    // can put a new root in the same place.
    std::unique_ptr<Canvas::Root>* owner = nullptr;
};

} // namespace

TEST(CanvasRoot, ANewRootHasTheDocumentedDefaults)
{
    Canvas::Root root;
    EXPECT_EQ(root.size(), _Vector2<float>(100, 100));
    EXPECT_EQ(root.storedScale(), 0);
    EXPECT_EQ(root.backgroundColor().value(), 0xFF000000u);
    // Bit 4 alone is set. With bit 1 clear, the first update() of a new root does send a paint
    // request.
    EXPECT_EQ(root.dirtyFlags(), 4u);
    EXPECT_EQ(root.orientation(), 1);
    EXPECT_EQ(root.renderMode(), Canvas::Root::Immediate);
    EXPECT_TRUE(root.contentTransform() == Matrix4());
    Canvas::Root other;
    EXPECT_NE(other.id(), root.id());
}

TEST(CanvasRoot, GraphVariableSetToEmptyGivesRenderModeOne)
{
    // Just the first root is built while the variable is set. Its mode is checked after unsetenv,
    // so it has to be kept from construction and not read again later.
    setenv("KIVO_GRAPH", "", 1);
    Canvas::Root graph;
    unsetenv("KIVO_GRAPH");
    Canvas::Root immediate;
    EXPECT_EQ(graph.renderMode(), Canvas::Root::Graph);
    EXPECT_EQ(immediate.renderMode(), Canvas::Root::Immediate);
}

TEST(CanvasRoot, PaintRequestsReachEveryNotifierOnceEvenWhenOneRemovesItself)
{
    std::vector<std::string> log;
    Canvas::Root root;
    PaintNotes a(log, "a"), b(log, "b"), c(log, "c");
    a.removeSelf = true;
    root.addNotifier(&a);
    root.addNotifier(&b);
    root.addNotifier(&c);
    root.update();
    // The first notifier leaves the list during the walk, which must neither skip b nor call it
    // twice.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    // Already dirty: no second request.
    root.update();
    EXPECT_EQ(log.size(), 3u);
    root.clearDirty(1);
    root.update();
    // Clearing bit 1 lets the next update() send a request again. The three old entries stay in
    // the log and b and c add one each, five in all, since a is no longer registered.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "b", "c"}));
}

TEST(CanvasRoot, ANotifierMayDestroyItsRootDuringAPaintRequest)
{
    std::vector<std::string> log;
    auto root = std::make_unique<Canvas::Root>();
    PaintNotes killer(log, "killer"), after(log, "after");
    killer.owner = &root;
    root->addNotifier(&killer);
    root->addNotifier(&after);
    root->update();
    EXPECT_EQ(root, nullptr);
    // The second notifier is absent: the walk has to notice that the root is gone and stop before
    // touching its list again.
    EXPECT_EQ(log, (std::vector<std::string>{"killer"}));
    // The same from the paint request of a size change in size mode 1, and
    // of a scale change.
    for (int step = 0; step < 2; ++step) {
        root = std::make_unique<Canvas::Root>();
        root->setSizeMode(Canvas::Root::SizeSetsContent);
        // A request goes out only if bit 1 was clear. If the mode change left it set, the step
        // below would notify nobody and the root would survive.
        root->clearDirty(~0u);
        root->addNotifier(&killer);
        if (step == 0)
            root->setSize(300, 200);
        else
            root->setScale(2);
        EXPECT_EQ(root, nullptr);
    }
}

TEST(CanvasRoot, SizesAndScalesThatAreNotFiniteOrArNegativeAreRefused)
{
    std::vector<std::string> log;
    Canvas::Root root;
    PaintNotes notes(log, "n");
    root.addNotifier(&notes);
    root.setSize(320, 200);
    root.clearDirty(~0u);
    log.clear();
    for (float bad : {NAN, INFINITY, -1.0f}) {
        // Each bad value is paired with a valid 10, so a setter that stored the good half before
        // refusing would show up as a 10 in the size.
        root.setSize(bad, 10);
        root.setSize(10, bad);
        root.setScale(bad);
    }
    EXPECT_EQ(root.size(), _Vector2<float>(320, 200));
    EXPECT_EQ(root.storedScale(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(root.dirtyFlags(), 0u);
    root.setScale(2);
    EXPECT_EQ(root.scale(), 2);
    EXPECT_EQ(root.dirtyFlags(), 1u);
}

TEST(CanvasRoot, TheVisibleSpanFollowsTheScreensCornersAndHousing)
{
    Canvas::Root root;
    root.setSize(390, 844);
    // Kind 1 gives the span across the width, 0 to 390, and kind 2 the one down the height, 0 to
    // 844.
    EXPECT_EQ(root.freeSpan(1, 100), _Vector2<float>(0, 390));
    EXPECT_EQ(root.freeSpan(2, 0), _Vector2<float>(0, 844));
    root.setCornerKind(1);
    const _Vector2<float> atEdge = root.freeSpan(2, 0);
    EXPECT_FLOAT_EQ(atEdge.x, 44);
    EXPECT_FLOAT_EQ(atEdge.y, 844 - 44);
    // The corner's circle alone would give 44 - sqrt(1936 - 484), about 5.9, at 22 units in, so
    // the minimum of 30 wins.
    EXPECT_FLOAT_EQ(root.freeSpan(2, 22).x, 30); // max(30, 44 - sqrt(44^2 - 22^2))
    root.setOrientation(2);
    // In orientation 2 the minimum of 30 applies at the far end, 844 - 30 = 814, and the near end
    // falls back to the circle's 5.9.
    EXPECT_NEAR(root.freeSpan(2, 22).x, 44 - std::sqrt(44.0f * 44 - 22 * 22), 1e-4);
    EXPECT_FLOAT_EQ(root.freeSpan(2, 22).y, 844 - 30);
}

TEST(CanvasRoot, AChildInsideTheLeftUnsafeBandGetsLeftInsetZero)
{
    const float p[4] = {44, 0, 20, 0};
    float insets[4], margins[4];
    // The child spans 0 to 30 across, wholly within the band of 44, so there is no edge of the
    // band inside it to keep clear of.
    safeAreaForChild(p, 400, 300, 0, 100, 30, 50, insets, margins);
    EXPECT_EQ(insets[0], 0);
    safeAreaForChild(p, 400, 300, 30, 0, 100, 50, insets, margins);
    EXPECT_EQ(insets[0], 14); // the band reaches 14 units into the child
    EXPECT_EQ(insets[2], 20);
    EXPECT_EQ(margins[0], 30); // the band covers the child's left edge
}

TEST(CanvasRoot, SafeAreaInsetsReachTheContentOnUpdate)
{
    RootedItems items;
    {
        Canvas::Root root;
        Item* content = items.make();
        content->setWidth(400);
        content->setHeight(300);
        Item* child = items.make(content);
        child->setX(30);
        child->setWidth(100);
        child->setHeight(50);
        root.setItem(content);
        root.setSafeAreaInsets(44, 0, 20, 0);
        EXPECT_TRUE(root.dirtyFlags() & 4);
        // Hands the insets down the item tree and clears bit 4. The content sits at the origin and
        // gets the full 44; the child at 30 gets 44 - 30 = 14.
        root.updateSafeAreas();
        EXPECT_FALSE(root.dirtyFlags() & 4);
        float insets[4];
        content->safeAreaInsets(insets);
        EXPECT_EQ(insets[0], 44);
        child->safeAreaInsets(insets);
        EXPECT_EQ(insets[0], 14);
        EXPECT_EQ(insets[2], 20);
        // The items outlive this root, so the content is detached before the block ends and
        // released only after the root is gone.
        root.setItem(nullptr);
    }
    items.release();
}

TEST(CanvasRecording, TwoRecordingsGetConsecutiveFrameIdsAndPostedWork)
{
    Canvas canvas;
    Canvas::Root& root = *canvas.mainRoot();
    int ran = 0;
    canvas.recorder().postGL([&] { ++ran; });
    RecordedFrame first = canvas.recorder().recordFrame(&root, KRecti{0, 0, 100, 100}, true, nullptr);
    RecordedFrame second = canvas.recorder().recordFrame(&root, KRecti{0, 0, 100, 100}, true, nullptr);
    ASSERT_TRUE(first.script && second.script);
    EXPECT_EQ(second.script->frameId(), first.script->frameId() + 1);
    // Posted work travels with the next recording and is handed out once, so the second frame has
    // none. Recording does not run it, which is why the count rises only after the call below.
    ASSERT_EQ(first.work->closures.size(), 1u);
    EXPECT_TRUE(second.work->closures.empty());
    first.work->closures[0]();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(root.dirtyFlags() & 1, 0u);
    // The unit quad comes first in the vertex data; the list ends in a Jump past itself.
    EXPECT_EQ(first.script->unitQuad().byteSize, 32);
    const PaintOp* last = first.script->lastOp();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->kind, PaintOp::Jump);
    // Targets are op indices, and this one equals the count, one past the Jump's own index.
    EXPECT_EQ(last->jumpTarget(), first.script->opCount());
}

TEST(CanvasRecording, TheFrameNumberFollowsTheContentAsOutlineAndDigits)
{
    Canvas canvas;
    RootedItems items;
    {
        Canvas::Root root;
        root.setSize(200, 100);
        root.setScale(1);
        Item* content = items.make<FilledTestItem>();
        content->setWidth(200);
        content->setHeight(100);
        root.setItem(content);
        root.setFlag(Canvas::Root::FrameNumber, true);
        RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 200, 100}, true, nullptr);
        // The content item was painted with the main target's projection: its
        // transform into root units is the identity.
        EXPECT_TRUE(root.contentTransform() == Matrix4());
        // The content, the white outline, the red digits, the final Jump.
        ASSERT_EQ(frame.script->opCount(), 4);
        EXPECT_EQ(frame.script->op(0)->kind, PaintOp::Draw | PaintOp::Opaque);
        // The cast relies on op 2 being the digits, which the count of four above guards.
        const auto* digits = static_cast<const CanvasPainter::ColoredMeshPayload*>(frame.script->op(2)->payload);
        // Frame 2 is "2": 11 cells of 4 vertices and 6 indices.
        EXPECT_EQ(frame.script->frameId(), 2);
        EXPECT_EQ(digits->vertices.byteSize, 11 * 4 * 12);
        EXPECT_EQ(digits->indices.count, 11 * 6);

        root.setItem(nullptr);
    }
    items.release();
}
