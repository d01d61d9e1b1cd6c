/*
 * Tests how a pan recognizer computes velocity and how it behaves once its owner is gone. The
 * fixture registers a filter on a 400 by 400 item; its factory creates a recognizer whose
 * callbacks write to a log, and touch sends single-finger events through the canvas. Tests compare
 * that log, and read the recognizer itself through a plain pointer.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/gestures/pan_gesture_recognizer.h"
#include "runtime/input/input.h"
#include "runtime/items/item.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class PanRecognizer : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    EventRecorder log;
    std::unique_ptr<RecordingGestureFilter> filter;
    std::unique_ptr<Canvas::Root> root = std::make_unique<Canvas::Root>(true);
    Item* content = nullptr;
    // Does not own the recognizer; a test that needs it beyond the gesture takes its own
    // GestureRecognizerRef.
    PanGestureRecognizer* last = nullptr;

    void SetUp() override
    {
        Input::setCurrentModifiers(0);
        content = items.make();
        content->setWidth(400);
        content->setHeight(400);
        root->setSizeMode(Canvas::Root::SizeIndependent);
        root->setItem(content);
        root->setSize(400, 400);
        filter = std::make_unique<RecordingGestureFilter>([this](Item* owner) {
            auto* r = new PanGestureRecognizer(owner);
            r->onBegan = [this] { log.add("began"); };
            r->onPan = [this](_Vector2<float> d) {
                log.add("pan " + std::to_string(std::lround(d.x)) + "," + std::to_string(std::lround(d.y)));
            };
            // Captures the plain pointer, since a reference held by the recognizer's own callback
            // would keep it alive forever.
            r->onEnded = [this, r] {
                log.add("ended velocity " + std::to_string(r->velocity().x) + "," + std::to_string(r->velocity().y));
            };
            last = r;
            // The adopted reference takes over the object created with new above.
            return std::vector<GestureRecognizerRef>{GestureRecognizerRef::adopt(r)};
        });
        canvas.input().addGestureFilter(content, filter.get());
    }
    void TearDown() override
    {
        // Running touches end while the filter, the item and the root are all still there for the
        // callbacks.
        canvas.input().cancelTouches(root.get());
        canvas.input().removeGestureFilter(content, filter.get());
        root.reset();
        items.release();
    }
    // Positions are sent as fractions of the root, so x is divided by its width of 400, while y
    // stays at a quarter of the height.
    void touch(CanvasInput::TouchEventType type, float x, double seconds)
    {
        canvas.input().touchEvent(
            root.get(), type, CanvasInput::TouchData{{x / 400, 0.25f}, 1, seconds}, CanvasInput::FingerSource);
    }
};

} // namespace

TEST_F(PanRecognizer, TimestampsOutOfOrderKeepTheVelocity)
{
    touch(CanvasInput::TouchBegan, 10, 1.000);
    touch(CanvasInput::TouchMoved, 30, 1.010);
    touch(CanvasInput::TouchMoved, 40, 1.020); // 10 points in 10 ms
    touch(CanvasInput::TouchMoved, 50, 1.015); // earlier than the last: kept
    touch(CanvasInput::TouchMoved, 60, 1.015); // the same stamp: kept
    ASSERT_NE(last, nullptr);
    // Velocity is in points per millisecond: 10 points in 10 ms give 1. The two later moves have
    // no positive time step to divide by.
    EXPECT_FLOAT_EQ(last->velocity().x, 1.0f);
    touch(CanvasInput::TouchEnded, 60, 1.020);
    // The first move of 20 points only begins the gesture; each of the three later moves reports
    // its own 10 points.
    EXPECT_EQ(log.take(), (Lines{"began", "pan 10,0", "pan 10,0", "pan 10,0", "ended velocity 1.000000,0.000000"}));
}

TEST_F(PanRecognizer, ARecognizerWhoseContextWentCallsNothing)
{
    touch(CanvasInput::TouchBegan, 10, 1.000);
    touch(CanvasInput::TouchMoved, 30, 1.010);
    ASSERT_NE(last, nullptr);
    // This reference keeps the recognizer alive so that its state can still be read after
    // ownerGone.
    GestureRecognizerRef kept(last);
    // The owner's context goes while the pan runs: it ends once, with the
    // item still reachable, and calls nothing afterwards.
    kept->ownerGone();
    EXPECT_EQ(kept->state(), GestureRecognizer::Cancelled);
    // The velocity is zero because the only move so far was the one that began the pan.
    EXPECT_EQ(log.take(), (Lines{"began", "ended velocity 0.000000,0.000000"}));
    // Cancelled is final here: setting the state back to Possible has no effect.
    kept->setState(GestureRecognizer::Possible);
    EXPECT_EQ(kept->state(), GestureRecognizer::Cancelled);
    touch(CanvasInput::TouchMoved, 60, 1.020);
    touch(CanvasInput::TouchEnded, 60, 1.030);
    EXPECT_EQ(log.take(), Lines{});
}
