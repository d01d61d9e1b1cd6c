/*
 * Runs AnimatedFloat on a canvas frame loop whose stepped clock moves 16 ms per tick, so the
 * expected values follow from the number of ticks. The tests watch three things together: the
 * value, the loop's count of frame callbacks, and the repaint mark on an item handed to the
 * animation. The fixture takes a first tick and clears the item's marks before each test, so that
 * only the test's own changes show.
 */
#include "core/motion/easing_functions.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/controls/animated_float.h"
#include "runtime/items/item.h"

#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using AF = AnimatedFloat;

// A canvas whose stepped ticks move the clock 16 ms.
class Tweens : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    Item* item = nullptr;

    void SetUp() override
    {
        canvas.frameLoop().advance(true, 0);
        item = items.make();
        item->clearRepaintMarks();
    }
    // Releases the items while the canvas member is still alive.
    void TearDown() override { items.release(); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            canvas.frameLoop().advance(true, 0);
    }
    // Reads the mark and clears it, so each call covers the time since the previous one. Tests
    // also call it just to discard older marks.
    bool repainted()
    {
        const bool marked = (item->flags & Item::RepaintPending) != 0;
        item->clearRepaintMarks();
        return marked;
    }
};

TEST_F(Tweens, ALinearRunReachesItsTargetAndEnds)
{
    AF value(0);
    value.animateLinear(10, 160, item);
    ASSERT_TRUE(value.isAnimating());
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 1u);
    ticks(1); // 16 ms of 160
    EXPECT_NEAR(value.value(), 1, 1e-5);
    EXPECT_TRUE(repainted());
    // Ten ticks in all make the full 160 ms, and the value must then be exactly 10, not merely
    // near it.
    ticks(9);
    EXPECT_EQ(value.value(), 10);
    EXPECT_FALSE(value.isAnimating());
    // The callback's removal is checked one tick after the run has ended.
    ticks(1);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);
}

TEST_F(Tweens, RetargetingKeepsARunHeadingThereAndTheCurrentValueMakesNothing)
{
    AF value(0);
    const AF::Curve& slide = AF::curve(AF::ThumbSlide);
    value.animate(100, slide, item);
    ticks(5); // 80 ms
    const float at80 = value.value();
    value.animate(100, slide, nullptr); // same target: the same run, its clock kept
    ticks(1);
    // Six ticks are 96 of 350 ms. Had the second call restarted the clock, the value would match
    // only 16 ms.
    EXPECT_NEAR(value.value(), cubicBezierEase(96.0f / 350, 0, 100, 0.275f, 0.72f, 0.25f, 1), 1e-3);
    EXPECT_GT(value.value(), at80);

    repainted();
    AF idle(5);
    idle.animate(5, slide, item);
    idle.animateLinear(5, 100, item);
    EXPECT_FALSE(idle.isAnimating());
    EXPECT_FALSE(repainted());
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 1u); // only the first cell's run
}

TEST_F(Tweens, ADelayHoldsTheValueThenTheRunTakesItsFullDuration)
{
    AF value(0);
    value.animateAfter(1, AF::curve(AF::SeparatorFade), 100, item);
    ticks(6); // 96 ms: still waiting
    EXPECT_EQ(value.value(), 0);
    // Waiting out the delay must not mark the item for repaint.
    EXPECT_FALSE(repainted());
    ticks(1); // 112 ms: 12 ms into 250
    EXPECT_GT(value.value(), 0);
    ticks(15); // 352 ms: 252 ms in, ended
    EXPECT_EQ(value.value(), 1);
    EXPECT_FALSE(value.isAnimating());
}

TEST_F(Tweens, SetStopsARunAndFinishJumpsToItsEnd)
{
    AF value(0);
    value.animateLinear(10, 160, item);
    ticks(2);
    value.set(-1, item);
    EXPECT_FALSE(value.isAnimating());
    // 320 ms, twice the length of the stopped run, so a run still alive would have overwritten -1.
    ticks(20);
    EXPECT_EQ(value.value(), -1);

    value.animateLinear(4, 160, item);
    ticks(1);
    value.finish();
    EXPECT_EQ(value.value(), 4);
    EXPECT_FALSE(value.isAnimating());

    // No duration: a jump, nothing registered.
    value.animateLinear(7, 0, item);
    EXPECT_EQ(value.value(), 7);
    EXPECT_FALSE(value.isAnimating());
    // NaN always differs and repaints.
    repainted();
    value.set(NAN, item);
    value.set(NAN, item);
    EXPECT_TRUE(repainted());
}

TEST_F(Tweens, EachCurveEasesThroughTheCanvasFunction)
{
    for (int name = 0; name < AF::CurveCount; ++name) {
        const AF::Curve& c = AF::curve(AF::CurveName(name));
        ASSERT_GT(c.durationMs, 0);
        for (int quarter = 0; quarter <= 4; ++quarter) {
            // A run whose duration makes each quarter a whole number of ticks.
            AF value(0);
            // Keeps the curve's shape but lasts 64 ms, which makes a quarter exactly one tick.
            const AF::Curve scaled{c.x1, c.y1, c.x2, c.y2, 64};
            value.animate(1, scaled, nullptr);
            ticks(quarter);
            // After four ticks the run has ended, so the target itself is expected instead of an
            // eased value.
            const float expected = quarter == 4 ? 1 : cubicBezierEase(quarter * 0.25f, 0, 1, c.x1, c.y1, c.x2, c.y2);
            EXPECT_NEAR(value.value(), expected, 1e-3) << "curve " << name << " at " << quarter * 25 << " %";
        }
    }
    // The loop replaces the real durations with 64 ms, so they are checked separately here.
    EXPECT_EQ(AF::curve(AF::ThumbSlide).durationMs, 350);
    EXPECT_EQ(AF::curve(AF::SeparatorFade).durationMs, 250);
    EXPECT_EQ(AF::curve(AF::StepperRelease).durationMs, 150);
}

} // namespace
