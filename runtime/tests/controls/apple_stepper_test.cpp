#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/controls/apple_stepper.h"
#include "runtime/paint/canvas_paint_script.h"

#include "controls/control_painting_fixture.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

class Stepper : public ControlTouches {
protected:
    Stepper() : ControlTouches(300, 200) { }
    AppleStepper* stepper(int32_t value, int32_t lo, int32_t hi, int32_t step = 1, bool wrap = false)
    {
        auto* s = items.make<AppleStepper>();
        s->setWidth(94);
        s->setHeight(32);
        s->setMinValue(lo);
        s->setMaxValue(hi);
        s->setStepValue(step);
        s->setValue(value);
        s->setWrap(wrap);
        return s;
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            canvas.frameLoop().advance(true, 0);
    }
    // A finger on the stepper placed at the root's origin.
    std::string input(AppleStepper* s, const std::string& script)
    {
        if (root.item() != s)
            root.setItem(s);
        return runInputScript(canvas, &root, script, 0.016);
    }
};

TEST_F(Stepper, StepsStayWithinTheBoundsAndWrapToTheOppositeOne)
{
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t value, lo, hi, step;
        bool wrap;
        bool up;
        int64_t k;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 1, false, true, 1, 0}, // the defaults: both at their limits
        {0, 0, 0, 1, false, false, 1, 0}, {10, 0, 10, 1, false, true, 1, 10}, // at the maximum
        {10, 0, 10, 1, true, true, 1, 0}, // wraps to the minimum
        {0, 0, 10, 1, true, false, 1, 10}, // wraps to the maximum
        {9, 0, 10, 5, false, true, 1, 10}, // clamped
        {9, 0, 10, 5, true, true, 1, 0}, // wraps instead
        {3, 5, 5, 1, false, true, 1, 5}, // no range: pinned to the bound
        {7, 5, 5, 1, false, false, 1, 5}, {3, 5, 5, 1, false, false, 1, 3}, // already at the minimum
        {4, 0, 10, -3, false, true, 1, 4}, // a negative step acts as 0
        {Max - 1, 0, Max, Max, false, true, 3, Max}, // no int32 overflow
        {Min + 1, Min, 0, Max, false, false, 1 << 30, Min},
        {0, Min, Max, Max, false, true, int64_t(1) << 40, Max}, // a late frame's many steps
    };
    for (const Case& c : cases) {
        AppleStepper* s = stepper(c.value, c.lo, c.hi, c.step, c.wrap);
        if (c.up)
            s->increment(c.k);
        else
            s->decrement(c.k);
        EXPECT_EQ(s->value(), c.expected) << c.value << (c.up ? " up " : " down ") << c.k;
    }
}

TEST_F(Stepper, HoldingPlusRepeatsFasterAndTheReleaseAddsNoStep)
{
    AppleStepper* s = stepper(0, 0, 100);
    ASSERT_EQ(input(s, "press 1 at 70,16 @0ms"), "");
    const double pressed = canvas.frameLoop().frameTime();
    // The value at every 16 ms tick follows the repeat count of the time
    // since the press: every 500 ms to 2.5 s, then every 100 ms to 4 s,
    // then every 50 ms.
    int mismatches = 0;
    for (int i = 0; i < 300; ++i) {
        canvas.frameLoop().advance(true, 0);
        const auto t = int64_t(canvas.frameLoop().frameTime() - pressed);
        if (s->value() != AppleStepper::Gesture::repeatCount(t) && mismatches++ < 3)
            ADD_FAILURE() << "at " << t << " ms: " << s->value();
    }
    EXPECT_EQ(AppleStepper::Gesture::repeatCount(2500), 5);
    EXPECT_EQ(AppleStepper::Gesture::repeatCount(4000), 20);
    EXPECT_EQ(AppleStepper::Gesture::repeatCount(4050), 21);
    const int32_t held = s->value();
    EXPECT_GT(held, 20);
    ASSERT_EQ(input(s, "release 1 @4816ms"), "");
    EXPECT_EQ(s->value(), held);
}

TEST_F(Stepper, ATapStepsOnceAndALimitShowsNoHighlight)
{
    AppleStepper* s = stepper(5, 0, 10);
    ASSERT_EQ(input(s, "press 1 at 20,16 @0ms; release 1 @400ms"), "");
    EXPECT_EQ(s->value(), 4);
    ticks(30);

    // At the maximum the plus half neither steps nor grows a highlight.
    s->setValue(10);
    ASSERT_EQ(input(s, "press 1 at 70,16 @500ms"), "");
    EXPECT_EQ(s->highlights()->plusHighlight.value(), 0);
    EXPECT_EQ(s->highlights()->plusHighlight.target(), 0);
    ASSERT_EQ(input(s, "release 1 @600ms"), "");
    EXPECT_EQ(s->value(), 10);
    ticks(30);

    // The minus half grows in from 0.3; the release fades it after 100 ms.
    ASSERT_EQ(input(s, "press 1 at 20,16 @1000ms"), "");
    AppleStepper::Highlights* h = s->highlights();
    EXPECT_FLOAT_EQ(h->minusHighlight.value(), 0.3f);
    EXPECT_EQ(h->minusHighlight.target(), 1);
    EXPECT_TRUE(h->minusGrow.isAnimating());
    ASSERT_EQ(input(s, "release 1 @1200ms"), "");
    EXPECT_EQ(s->value(), 9);
    ticks(20);
    EXPECT_EQ(h->minusHighlight.value(), 0);

    // A release more than 70 outside changes nothing.
    ASSERT_EQ(input(s, "press 1 at 70,16 @1600ms; move 1 to 70,120 @1616ms; release 1 @1632ms"), "");
    EXPECT_EQ(s->value(), 9);
}

TEST_F(Stepper, TheIOS12LookMarksThePressedHalfAtOnce)
{
    AppleStepper* s = stepper(5, 0, 10);
    s->setStyle(1);
    EXPECT_EQ(s->implicitSize(1), 29);
    EXPECT_EQ(s->implicitSize(0), 94);
    ASSERT_EQ(input(s, "press 1 at 70,16 @0ms"), "");
    EXPECT_EQ(s->highlights()->plusHighlight.value(), 1);
    EXPECT_EQ(s->highlights()->minusHighlight.value(), 0);
    ASSERT_EQ(input(s, "move 1 to 20,16 @16ms"), "");
    EXPECT_EQ(s->highlights()->plusHighlight.value(), 0);
    EXPECT_EQ(s->highlights()->minusHighlight.value(), 1);
    // A style change cancels the live recognizer: its release steps nothing.
    s->setStyle(0);
    EXPECT_EQ(s->implicitSize(1), 32);
    ASSERT_EQ(input(s, "release 1 @32ms"), "");
    EXPECT_EQ(s->value(), 5);
    EXPECT_EQ(s->highlights()->minusHighlight.value(), 0);
}

TEST_F(Stepper, AStepperWhoseContextGoesWhileHeldStopsRepeating)
{
    AppleStepper* s = stepper(0, 0, 100);
    ASSERT_EQ(input(s, "press 1 at 70,16 @0ms"), "");
    GestureRecognizerRef live = s->highlights()->liveGesture;
    ASSERT_TRUE(live);
    auto* gesture = static_cast<AppleStepper::Gesture*>(live.get());
    EXPECT_TRUE(gesture->repeating());
    gesture->ownerGone();
    EXPECT_FALSE(gesture->repeating());
    EXPECT_EQ(gesture->stepper(), nullptr);
    ticks(40); // past the first repeat step
    EXPECT_EQ(s->value(), 0);
}

class StepperLooks : public ControlPainting { };

TEST_F(StepperLooks, EachLookIsOneMeshOrTrackWithGlyphsAndDefaultsAtBothLimits)
{
    auto* s = make<AppleStepper>(94, 29);
    EXPECT_TRUE(s->atMinimum());
    EXPECT_TRUE(s->atMaximum());
    s->setStyle(1);
    begin(94, 29, 1);
    paintItem(s);
    EXPECT_EQ(opCount(), 1); // one mesh: outline, fills and glyphs
    end();
    EXPECT_EQ(s->tint(), Color(0));
    EXPECT_EQ(s->backgroundColor().alpha(), 0);
    s->setStyle(0);
    EXPECT_EQ(s->tint(), Color::fromPalette(34));
}

} // namespace
