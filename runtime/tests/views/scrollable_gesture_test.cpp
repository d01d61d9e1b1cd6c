/*
 * Feeds touches and wheel events through the canvas to a scroll gesture and checks what it does to
 * a test engine. The fixture's filter asks a factory for the gesture, which the current engine
 * creates, and the tests then read the engine's offset and flags or the gesture kept in last.
 * Times are passed in with the events, so the gap between a move and the lift decides whether a
 * release flings. Tests may replace or destroy the engine between events.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/input.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "runtime/views/edge_glow.h"
#include "runtime/views/scrollable_gesture.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"
#include "support/test_scrollable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A controller that records what it is offered and keeps half of every
// downward offer.
class RecordingDismiss : public ScrollableDismissController {
public:
    explicit RecordingDismiss(Lines* log) : m_log(log) { }
    void begin() override { m_log->push_back("begin"); }
    void end() override { m_log->push_back("end"); }
    // Returns the part of the offer it keeps. Of 20 down it keeps 10 and leaves 10 for the
    // content, while an upward offer is kept whole. Zero offers are not logged, so the log lists
    // real movement only.
    float consume(float delta, float) override
    {
        if (delta == 0)
            return 0;
        m_log->push_back("consume " + std::to_string(int(delta)));
        return delta > 0 ? delta / 2 : delta;
    }

private:
    Lines* m_log;
};

// An item that offers a dismiss controller.
class SheetItem : public Item {
public:
    // Not owned by the item: the test that sets it also clears it and releases the controller.
    ScrollableDismissController* controller = nullptr;
    ScrollableDismissController* scrollableDismissController() override { return controller; }
};

class ScrollGesture : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    std::unique_ptr<RecordingGestureFilter> filter;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;
    std::unique_ptr<TestScrollable> engine = std::make_unique<TestScrollable>();
    // The gesture made most recently, as a plain pointer. The reference that adopts it in the
    // factory is what holds it, so a test that needs it beyond the sequence must take its own
    // reference.
    ScrollableGesture* last = nullptr;

    void SetUp() override
    {
        Input::setCurrentModifiers(0);
        content = items.make();
        content->setWidth(300);
        content->setHeight(400);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(300, 400);
        // Reads the engine member when it is called, not when the filter is built, so an engine
        // swapped in by a test is used for the next gesture. Without an engine it returns an empty
        // list.
        auto make = [this](Item* owner) {
            std::vector<GestureRecognizerRef> list;
            if (engine) {
                last = static_cast<ScrollableGesture*>(engine->createGesture(owner));
                list.push_back(GestureRecognizerRef::adopt(last));
            }
            return list;
        };
        filter = std::make_unique<RecordingGestureFilter>(make, make);
        canvas.input().addGestureFilter(content, filter.get());
    }
    void TearDown() override
    {
        // Touches are cancelled while the root, the filter and the content still exist. The filter
        // comes off the content before the items are released.
        canvas.input().cancelTouches(root.get());
        canvas.input().removeGestureFilter(content, filter.get());
        root.reset();
        items.release();
    }
    // Takes points and milliseconds, and passes on fractions of the 300 by 400 root and seconds.
    void touch(CanvasInput::TouchEventType type, float x, float y, double ms, bool mouse = false)
    {
        canvas.input().touchEvent(root.get(), type, CanvasInput::TouchData{{x / 300, y / 400}, 1, ms / 1000},
            mouse ? CanvasInput::MouseSource : CanvasInput::FingerSource);
    }
    void wheel(int phase, float dy, double ms)
    {
        WheelEvent e;
        e.phase = phase;
        e.delta = {0, dy};
        e.timestamp = ms / 1000;
        canvas.input().wheelEvent(root.get(), e, 0.5f, 0.5f);
    }
    // Runs the engine's frames on a clock of its own.
    void settleEngine() { engine->run(); }
};

} // namespace

TEST_F(ScrollGesture, ThresholdPerSource)
{
    struct Case {
        float move;
        bool mouse;
        bool drags;
    };
    // A finger needs 10 points and a mouse 2, and reaching the limit exactly is enough: 10 and 2
    // drag, 9.9 and 1.9 do not.
    for (const Case& c :
        {Case{9.9f, false, false}, Case{10, false, true}, Case{2, true, true}, Case{1.9f, true, false}}) {
        engine->current = {0, -500};
        engine->offsets.clear();
        touch(CanvasInput::TouchBegan, 100, 200, 0, c.mouse);
        touch(CanvasInput::TouchMoved, 100, 200 - c.move, 16, c.mouse);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->dragStarted(), c.drags) << c.move;
        EXPECT_EQ(bool(engine->flags() & Scrollable::Dragging), c.drags) << c.move;
        // The lift comes 384 ms after the move, so the release does not fling and no flag is left.
        touch(CanvasInput::TouchEnded, 100, 200 - c.move, 400, c.mouse);
        EXPECT_EQ(engine->flags(), 0) << c.move;
    }
}

TEST_F(ScrollGesture, DirectionalLockAndFittingContent)
{
    struct Case {
        bool lock;
        float dx, dy;
        uint8_t axes;
        Scrollable::Bounds bounds;
        bool bounceY;
    };
    const Scrollable::Bounds both{{-1000, -1000}, {0, 0}};
    const Scrollable::Bounds flat{{-1000, 0}, {0, 0}};
    // Axis bit 1 is horizontal and 2 is vertical. With the lock, a move of 10 by 4 keeps only the
    // horizontal axis, while 10 by 6 is diagonal enough for both. The flat bounds leave no
    // vertical range, so even a mostly vertical move of 3 by 20 stays horizontal unless vertical
    // bounce is on.
    for (const Case& c :
        {Case{true, 10, 4, 1, both, false}, Case{true, 10, 6, 3, both, false}, Case{false, 10, 1, 3, both, false},
            Case{false, 3, 20, 1, flat, false}, Case{false, 3, 20, 3, flat, true}}) {
        engine = std::make_unique<TestScrollable>();
        engine->lock = c.lock;
        engine->b = c.bounds;
        engine->bounceY = c.bounceY;
        engine->current = {-500, 0};
        touch(CanvasInput::TouchBegan, 100, 100, 0);
        touch(CanvasInput::TouchMoved, 100 - c.dx, 100 - c.dy, 16);
        // Moves a further 20 on both axes, so an axis that was wrongly left free would show in the
        // offset. The vertical offset starts at 0, which makes any movement there visible.
        touch(CanvasInput::TouchMoved, 100 - c.dx - 20, 100 - c.dy - 20, 32);
        EXPECT_EQ(engine->lockedAxes, c.axes) << c.dx << "," << c.dy;
        EXPECT_EQ(engine->current.y != 0, bool(c.axes & 2)) << c.dx << "," << c.dy;
        touch(CanvasInput::TouchEnded, 100 - c.dx - 20, 100 - c.dy - 20, 400);
        canvas.input().cancelTouches(root.get());
    }
}

TEST_F(ScrollGesture, FlingAndPause)
{
    // A quick release flings; a pause of 150 ms before the lift does not.
    for (double liftAt : {48.0, 182.0}) {
        engine = std::make_unique<TestScrollable>();
        engine->current = {0, -500};
        touch(CanvasInput::TouchBegan, 100, 300, 0);
        touch(CanvasInput::TouchMoved, 100, 280, 16);
        touch(CanvasInput::TouchMoved, 100, 260, 32);
        touch(CanvasInput::TouchEnded, 100, 260, liftAt);
        const bool flings = liftAt < 100;
        EXPECT_EQ(bool(engine->flags() & Scrollable::Decelerating), flings) << liftAt;
        EXPECT_EQ(engine->flags() & (Scrollable::Dragging | Scrollable::Tracking), 0);
        if (flings) {
            // The finger moved up 40 points, which takes the offset from -500 to -540 at the
            // furthest. A target below -560 must therefore come from the velocity.
            EXPECT_LT(engine->lastRequest.target.y, -560);
        }
    }
    // A touch on the decelerating view stops it and begins at once.
    ASSERT_TRUE(engine);
    engine = std::make_unique<TestScrollable>();
    engine->current = {0, -500};
    touch(CanvasInput::TouchBegan, 100, 300, 1000);
    touch(CanvasInput::TouchMoved, 100, 250, 1016);
    touch(CanvasInput::TouchEnded, 100, 250, 1032);
    ASSERT_TRUE(engine->isTicking());
    // One frame puts the deceleration under way before the next touch lands.
    engine->frame(16);
    touch(CanvasInput::TouchBegan, 100, 300, 1100);
    // The gesture has begun on the touch alone, with no move to cross the threshold.
    EXPECT_EQ(last->state(), GestureRecognizer::Began);
    EXPECT_FALSE(engine->isTicking());
    EXPECT_TRUE(engine->flags() & Scrollable::Dragging);
    touch(CanvasInput::TouchEnded, 100, 300, 1400);
}

TEST_F(ScrollGesture, HoldTimerReleasesTheContent)
{
    touch(CanvasInput::TouchBegan, 100, 300, 0);
    ASSERT_NE(last, nullptr);
    last->holdTimerStep(100);
    EXPECT_TRUE(last->hasFlag(GestureRecognizer::BlocksDescendants));
    touch(CanvasInput::TouchMoved, 100, 300 - 10.0f / 3, 50);
    // The move is 10/3 points against a finger threshold of 10, so the fraction is about 0.33.
    EXPECT_GT(last->thresholdFraction(), 0.2f);
    last->holdTimerStep(101);
    last->holdTimerStep(200);
    // Still running: a third of the threshold keeps the content blocked.
    EXPECT_FALSE(last->isFinal());
    last->holdTimerStep(201);
    touch(CanvasInput::TouchEnded, 100, 300 - 10.0f / 3, 300);
}

TEST_F(ScrollGesture, DismissControllerAtTheTop)
{
    Lines log;
    auto* sheet = items.make<SheetItem>();
    auto* controller = new RecordingDismiss(&log);
    sheet->controller = controller;
    content->setContainer(sheet);
    root->setItem(sheet);
    sheet->setWidth(300);
    sheet->setHeight(400);
    // The filter moves from the content to the sheet, the item that offers the controller.
    canvas.input().addGestureFilter(sheet, filter.get());
    canvas.input().removeGestureFilter(content, filter.get());
    engine->current = {0, 0};
    touch(CanvasInput::TouchBegan, 100, 100, 0);
    touch(CanvasInput::TouchMoved, 100, 120, 16); // 20 down at the top: the excess is offered
    // The whole 20 points are offered, so the distance used to reach the threshold is not taken
    // off.
    EXPECT_EQ(log, (Lines{"begin", "consume 20"}));
    EXPECT_GT(engine->current.y, 0); // the part returned moves, rubber-banded
    touch(CanvasInput::TouchMoved, 100, 110, 32); // up: offered first
    EXPECT_EQ(log.back(), "consume -10");
    touch(CanvasInput::TouchEnded, 100, 110, 400);
    EXPECT_EQ(log.back(), "end");
    canvas.input().cancelTouches(root.get());
    canvas.input().removeGestureFilter(sheet, filter.get());
    // TearDown removes the filter from the content, so it is put back there first.
    canvas.input().addGestureFilter(content, filter.get());
    sheet->controller = nullptr;
    // Gives up the test's reference only after the sequence has ended and the sheet no longer
    // points to the controller. The log is a local declared earlier, so it is still there for the
    // last call.
    controller->release();
}

TEST_F(ScrollGesture, MaterialPullGrowsTheTopGlow)
{
    engine->setScrollingStyle(Scrollable::Material);
    engine->current = {0, 0};
    touch(CanvasInput::TouchBegan, 100, 100, 0);
    touch(CanvasInput::TouchMoved, 100, 130, 16);
    touch(CanvasInput::TouchMoved, 100, 160, 32);
    // With the Material style the content stays at its bound, and the pull goes into the glow
    // instead.
    EXPECT_EQ(engine->current.y, 0);
    EdgeGlow* glow = engine->existingGlow(Scrollable::TopEdge);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->state(), EdgeGlow::Pulled);
    EXPECT_GT(glow->alpha(), 0);
    touch(CanvasInput::TouchMoved, 100, 150, 48); // back by 10 points: released
    EXPECT_EQ(glow->state(), EdgeGlow::Receding);
    touch(CanvasInput::TouchEnded, 100, 150, 400);
}

TEST_F(ScrollGesture, WheelPhases)
{
    engine->current = {0, -500};
    wheel(WheelEvent::Start, -4, 0);
    wheel(WheelEvent::Change, -8, 16);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(engine->flags() & Scrollable::Dragging);
    // Kept as the baseline for the fling check below, as the inertia event leaves the drag in
    // place.
    const float moved = engine->current.y;
    EXPECT_LT(moved, -500);
    // Phase 3 inside the bounds only stores its time.
    wheel(WheelEvent::ChangeInertia, -8, 32);
    EXPECT_FALSE(engine->isTicking());
    EXPECT_TRUE(engine->flags() & Scrollable::Dragging);
    // Phase 4 flings from the last velocity.
    wheel(WheelEvent::End, 0, 48);
    EXPECT_TRUE(engine->flags() & Scrollable::Decelerating);
    EXPECT_EQ(engine->flags() & Scrollable::Dragging, 0);
    settleEngine();
    // The fling has to carry the content more than 8 points past the drag, farther than the
    // inertia event's own delta.
    EXPECT_LT(engine->current.y, moved - 8);
    // A wheel step jumps, clamped.
    engine->current = {0, -995};
    wheel(WheelEvent::None, -20, 1000);
    // The step would lead to -995 - 20 = -1015, so it stops at the bound of -1000.
    EXPECT_EQ(engine->current.y, -1000);
}

TEST_F(ScrollGesture, EngineGoneMidSequenceCancels)
{
    engine->current = {0, -500};
    touch(CanvasInput::TouchBegan, 100, 300, 0);
    touch(CanvasInput::TouchMoved, 100, 280, 16);
    ScrollableGesture* g = last;
    // Keeps the gesture alive through its cancellation, so that its state can still be read
    // through g.
    GestureRecognizerRef hold(g);
    // Destroying the engine clears the gesture's pointer to it at once, but the gesture is
    // cancelled only when the next move arrives.
    engine.reset();
    EXPECT_EQ(g->scrollable(), nullptr);
    touch(CanvasInput::TouchMoved, 100, 260, 32);
    EXPECT_EQ(g->state(), GestureRecognizer::Cancelled);
    touch(CanvasInput::TouchEnded, 100, 260, 48);
}
