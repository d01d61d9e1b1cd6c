/*
 * Runs an ItemVGNative inside a small canvas and checks its paint delegate and its touch, wheel
 * and hover filters. One logging object serves as both kinds of filter and appends a line per
 * callback to the fixture's log, so a test compares the order and number of calls in one step.
 * Input goes either through the canvas, as positions, or straight to the recognizers the item
 * hands out, where states can be forced.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/touch_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item_vg_native.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Filters that write down what reaches them.
struct LogFilters : ItemVGNative::HoverEventFilter, ItemVGNative::MouseEventFilter {
    // Must point at a log before the first callback, as none of them checks for null; SetUp does
    // this.
    Lines* log = nullptr;
    bool keepTouch = true;
    bool keepWheel = true;
    void line(const char* what, double x, double y)
    {
        // Default stream formatting keeps six significant digits, which hides float rounding from
        // the fractions sent to the canvas: a position near 10.000002 still logs as "10".
        std::ostringstream s;
        s << what << " " << x << "," << y;
        log->push_back(s.str());
    }
    void entered(ItemVGNative*, double x, double y) override { line("entered", x, y); }
    void moved(ItemVGNative*, double x, double y) override { line("moved", x, y); }
    void exited(ItemVGNative*, double x, double y) override { line("exited", x, y); }
    bool touchEvent(ItemVGNative*, TouchEvent&) override
    {
        log->push_back("touch");
        return keepTouch;
    }
    void touchCancelled(ItemVGNative*) override { log->push_back("touch cancelled"); }
    bool wheelEvent(ItemVGNative*, const WheelEvent&) override
    {
        log->push_back("wheel");
        return keepWheel;
    }
    void wheelCancelled(ItemVGNative*) override { log->push_back("wheel cancelled"); }
};

class NativeCanvas : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    Lines log;
    LogFilters filters;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;
    ItemVGNative* native = nullptr;

    void SetUp() override
    {
        filters.log = &log;
        content = items.make();
        content->setWidth(200);
        content->setHeight(200);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(200, 200);
        native = items.make<ItemVGNative>();
        native->setContainer(content);
        // The item covers 50 to 150 on both axes, so root position (100,100) is its centre and
        // (10,10) lies outside it.
        native->setX(50);
        native->setY(50);
        native->setWidth(100);
        native->setHeight(100);
    }
    void TearDown() override
    {
        // Touches and hover are ended while the root, the item and the filters still exist, since
        // ending them can call the filters. The root then goes before its items.
        canvas.input().cancelTouches(root.get());
        canvas.input().leaveHover(root.get(), true);
        root.reset();
        items.release();
    }
    // Takes positions in root units and divides by the root's 200 to get fractions: 100 becomes
    // 0.5.
    void touch(CanvasInput::TouchEventType type, float x, float y)
    {
        canvas.input().touchEvent(
            root.get(), type, CanvasInput::TouchData{{x / 200, y / 200}, 1, 0}, CanvasInput::MouseSource);
    }
    // The operations one paint of the item adds to a frame.
    int32_t paintedOps()
    {
        // A separate local root serves as the frame's target, and the item is painted by a direct
        // call between the two operation counts.
        Canvas::Root frameRoot;
        frameRoot.setSize(200, 100);
        CanvasPaintScript* script = canvas.recorder().beginFrame(&frameRoot, KRecti{0, 0, 200, 100});
        ItemPaintData data;
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
        canvas.recorder().painter().item = native;
        const int32_t before = script->opCount();
        native->paint(canvas.recorder().painter());
        const int32_t added = script->opCount() - before;
        // The painter outlives this call but data does not, so both pointers are cleared before
        // returning.
        canvas.recorder().painter().item = nullptr;
        canvas.recorder().painter().state = nullptr;
        canvas.recorder().endFrame();
        return added;
    }
};

} // namespace

// Without delegates or filters the item paints nothing and takes no gestures.
TEST_F(NativeCanvas, WithoutReceiversOrFiltersItDoesNothing)
{
    EXPECT_EQ(paintedOps(), 0);
    EXPECT_TRUE(native->touchGestures().empty());
    EXPECT_TRUE(native->wheelGestures().empty());
    EXPECT_FALSE(native->flags & Item::HasMouseRecognizer);
    touch(CanvasInput::TouchBegan, 100, 100);
    touch(CanvasInput::TouchEnded, 100, 100);
    EXPECT_TRUE(log.empty());
}

// Receivers run in connection order on every paint; one that disconnects
// itself during its call is safe and is not called again.
TEST_F(NativeCanvas, PaintReceiversRunInOrder)
{
    ItemVGNative::PaintDelegate& paint = native->paintDelegate();
    paint.connect([this](ItemVGNative* item, NVGPainter& p) {
        EXPECT_EQ(item, native);
        log.push_back("A");
        p.rect(0, 0, 10, 10);
        p.fill();
    });
    // The lambda needs the handle that connect() returns only after the lambda exists. Both sides
    // share one Handle, captured empty and filled by the assignment before any paint runs.
    std::shared_ptr<DelegateReceiver::Handle> once = std::make_shared<DelegateReceiver::Handle>();
    *once = paint.connect([this, once](ItemVGNative*, NVGPainter&) {
        log.push_back("once");
        once->disconnect();
    });
    paint.connect([this](ItemVGNative*, NVGPainter&) { log.push_back("B"); });
    // Only A draws: its rect and fill count as one operation. The second paint gives 1 again, as
    // dropping "once" leaves A connected.
    EXPECT_EQ(paintedOps(), 1);
    EXPECT_EQ(paintedOps(), 1);
    EXPECT_EQ(log, (Lines{"A", "once", "B", "A", "B"}));
}

// A filter refusing the first touch makes the recognizer fail without a
// cancelled call; one keeping it hears of the canvas cancelling it, once.
TEST_F(NativeCanvas, TouchFiltersDecideAndHearOfCancellation)
{
    filters.keepTouch = false;
    native->setMouseEventFilter(&filters);
    EXPECT_TRUE(native->flags & Item::AcceptsTouch);
    ASSERT_EQ(native->touchGestures().size(), 1u);
    touch(CanvasInput::TouchBegan, 100, 100);
    touch(CanvasInput::TouchEnded, 100, 100);
    EXPECT_EQ(log, (Lines{"touch"}));

    log.clear();
    filters.keepTouch = true;
    std::vector<GestureRecognizerRef> recognizers = native->touchGestures();
    ASSERT_EQ(recognizers.size(), 1u);
    TouchEvent event;
    recognizers[0]->touchEvent(event);
    EXPECT_EQ(recognizers[0]->state(), GestureRecognizer::Possible);
    recognizers[0]->cancel();
    // Putting the state back to Possible makes the second cancel() start from the same state as
    // the first, yet the log must still hold a single "touch cancelled".
    recognizers[0]->writeState(GestureRecognizer::Possible);
    recognizers[0]->cancel();
    EXPECT_EQ(log, (Lines{"touch", "touch cancelled"}));

    // Refused: failed, and no cancelled call follows.
    log.clear();
    filters.keepTouch = false;
    recognizers = native->touchGestures();
    recognizers[0]->touchEvent(event);
    EXPECT_EQ(recognizers[0]->state(), GestureRecognizer::Failed);
    recognizers[0]->writeState(GestureRecognizer::Cancelled);
    EXPECT_EQ(log, (Lines{"touch"}));

    // Without a filter the recognizer fails at once.
    log.clear();
    // Fetched while the filter is still attached, because an item without filters returns an empty
    // list and recognizers[0] would be out of range.
    recognizers = native->touchGestures();
    native->setMouseEventFilter(nullptr);
    recognizers[0]->touchEvent(event);
    EXPECT_EQ(recognizers[0]->state(), GestureRecognizer::Failed);
    EXPECT_TRUE(log.empty());
}

// Kept wheel input leaves the recognizer Possible and a later cancel() is reported; refused input
// ends in Failed.
TEST_F(NativeCanvas, WheelFiltersDecide)
{
    native->setMouseEventFilter(&filters);
    std::vector<GestureRecognizerRef> recognizers = native->wheelGestures();
    ASSERT_EQ(recognizers.size(), 1u);
    WheelEvent event;
    recognizers[0]->wheelEvent(event, {1, 2});
    EXPECT_EQ(recognizers[0]->state(), GestureRecognizer::Possible);
    recognizers[0]->cancel();
    filters.keepWheel = false;
    recognizers = native->wheelGestures();
    recognizers[0]->wheelEvent(event, {1, 2});
    EXPECT_EQ(recognizers[0]->state(), GestureRecognizer::Failed);
    EXPECT_EQ(log, (Lines{"wheel", "wheel cancelled", "wheel"}));
}

// Hover enter, move and leave reach the filter with positions in the item.
TEST_F(NativeCanvas, HoverReachesTheFilter)
{
    native->setHoverEventFilter(&filters);
    EXPECT_TRUE(native->flags & Item::HasMouseRecognizer);
    // Root position (60,70) less the item's offset of 50 gives 10,20. The third move, at (10,10),
    // is outside the item, and the exit carries the last position inside, 30,40, not -40,-40.
    canvas.input().mouseEvent(root.get(), CanvasInput::MouseMove, 60.0f / 200, 70.0f / 200);
    canvas.input().mouseEvent(root.get(), CanvasInput::MouseMove, 80.0f / 200, 90.0f / 200);
    canvas.input().mouseEvent(root.get(), CanvasInput::MouseMove, 10.0f / 200, 10.0f / 200);
    EXPECT_EQ(log, (Lines{"entered 10,20", "moved 30,40", "exited 30,40"}));
    native->setHoverEventFilter(nullptr);
    EXPECT_FALSE(native->flags & Item::HasMouseRecognizer);
}
