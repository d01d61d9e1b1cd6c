/*
 * Checks how a MaterialRipple turns presses and releases into timed segments, reading its state()
 * directly instead of painted pixels. A test builds an item through the fixture, presses and
 * releases it, and advances the canvas's frame loop in between where the outcome depends on how
 * far the fill has come. Durations, end values and the PaintsOwnContent flag are then compared
 * with numbers that follow from the item's size and radius.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/controls/material_ripple.h"

#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

class Ripple : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;

    // One frame runs before the test body, so a press happens on a loop that has already advanced.
    void SetUp() override { canvas.frameLoop().advance(true, 0); }
    void TearDown() override { items.release(); }
    MaterialRipple* ripple(float w, float h, float radius = 0, bool bounded = false)
    {
        auto* r = items.make<MaterialRipple>();
        r->setWidth(w);
        r->setHeight(h);
        r->setRadius(radius);
        r->setBounded(bounded);
        return r;
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            canvas.frameLoop().advance(true, 0);
    }
};

TEST_F(Ripple, AReleaseWithoutAPressChangesNothing)
{
    MaterialRipple* r = ripple(100, 40);
    r->release();
    // There is no state before the first press, so code that reads state() must expect null until
    // then.
    EXPECT_EQ(r->state(), nullptr);
    EXPECT_FALSE(r->hasContents());
    EXPECT_FALSE(r->flags & Item::PaintsOwnContent);
    r->press(10, 10);
    r->release();
    const int32_t end = r->state()->opacity.segments()[0].duration;
    r->release(); // a second one
    // The fade under way keeps its length and the background gains no further segment, so a
    // repeated release does not start the ending again.
    EXPECT_EQ(r->state()->opacity.segments()[0].duration, end);
    EXPECT_EQ(r->state()->background.count(), 1);
}

TEST_F(Ripple, AnUnboundedHoldGrowsFromEightyMillisecondsWhileTheCentreMoves)
{
    MaterialRipple* r = ripple(300, 300, 100);
    r->press(150, 100);
    const MaterialRipple::Private* d = r->state();
    EXPECT_TRUE(r->hasContents() || d->background.count() == 1);
    EXPECT_EQ(d->maxRadius, 100);
    EXPECT_EQ(d->startPoint, (_Vector2<float>{150, 100}));
    EXPECT_EQ(d->targetPoint, (_Vector2<float>{150, 150}));
    // trunc(1000 x sqrt(100 x 12.25 / 1024) + 0.5) = 1094.
    const MaterialRipple::Segment& grow = d->radius.segments()[0];
    EXPECT_EQ(grow.start, 80);
    EXPECT_EQ(grow.duration, 1094);
    EXPECT_EQ(d->radius.evaluate(80), 0);
    // 547 ms is half of 1094, and growth while held is linear, so the radius is 50 of 100 and the
    // centre's progress 0.5.
    EXPECT_NEAR(d->radius.evaluate(80 + 547), 50, 1e-3);
    EXPECT_EQ(d->radius.evaluate(2000), 100);
    EXPECT_NEAR(d->progressTrack.evaluate(80 + 547), 0.5f, 1e-4);
    EXPECT_EQ(d->background.segments()[0].duration, 600);
    // A single segment needs no heap block; the bounded release, which queues two, is expected to
    // use one.
    EXPECT_FALSE(d->background.onHeap());

    // A press beyond maxRadius starts on its circle, on the line to the point.
    r->press(150, 400);
    // The point lies 250 below the centre (150, 150) and the radius is 100, so the start is pulled
    // back to y = 150 + 100.
    EXPECT_EQ(r->state()->startPoint, (_Vector2<float>{150, 250}));
}

TEST_F(Ripple, ABoundedPressAndReleaseFillsThenSpreadsToTheSeededRadius)
{
    MaterialRipple* r = ripple(200, 48, 0, true);
    // The release radius has a random part. The seed makes a run repeatable, while the checks use
    // the range 90 to 100 so that they do not depend on the library's random sequence.
    std::srand(7);
    r->press(20, 24);
    ticks(2); // 32 ms of fill
    r->release();
    const MaterialRipple::Private* d = r->state();
    EXPECT_GE(d->releaseRadius, 90);
    EXPECT_LE(d->releaseRadius, 100);
    // The fill: up to 1 in trunc((1 - o) x 120) ms, just under 120, then out over 480.
    ASSERT_EQ(d->background.count(), 2);
    EXPECT_TRUE(d->background.onHeap());
    const MaterialRipple::Segment* fill = d->background.segments();
    EXPECT_EQ(fill[0].duration, int32_t((1 - fill[0].from) * 120));
    // Together with the next check this means 111 to 119 ms: the fill had left 0 but had reached
    // at most 0.075, since (1 - 0.075) x 120 = 111.
    EXPECT_GT(fill[0].duration, 110);
    EXPECT_LT(fill[0].duration, 120);
    EXPECT_EQ(fill[1].start, fill[0].start + fill[0].duration);
    EXPECT_EQ(fill[1].duration, 480);
    // The circle: to the release radius over 800 ms, decelerating; faded in 400.
    const MaterialRipple::Segment& grow = d->radius.segments()[0];
    EXPECT_EQ(grow.duration, 800);
    EXPECT_EQ(grow.to, d->releaseRadius);
    // Half the time gives more than three quarters of the radius; linear growth would give only
    // half.
    EXPECT_GT(d->radius.evaluate(grow.start + 400), d->releaseRadius * 0.75f);
    EXPECT_EQ(d->opacity.segments()[0].duration, 400);
    EXPECT_FLOAT_EQ(MaterialRipple::decelerate(1), 1);
    // The centre travels 30 % of the way to the item's centre.
    EXPECT_NEAR(d->targetPoint.x, 100 + 0.7f * (20 - 100), 1e-4);

    // Everything ends: no contents, not painted.
    ticks(60);
    EXPECT_FALSE(d->running);
    EXPECT_FALSE(r->hasContents());
    EXPECT_FALSE(r->flags & Item::PaintsOwnContent);
}

TEST_F(Ripple, AQuickUnboundedTapJumpsTheFillToFull)
{
    MaterialRipple* r = ripple(100, 40);
    r->press(50, 20);
    ticks(1);
    EXPECT_TRUE(r->hasContents());
    r->release();
    const MaterialRipple::Segment& fill = r->state()->background.segments()[0];
    // The rest of the fill-in is skipped: one segment starts at full and fades out, where the
    // bounded release has a fill segment before it.
    EXPECT_EQ(r->state()->background.count(), 1);
    EXPECT_EQ(fill.from, 1);
    EXPECT_EQ(fill.duration, 480);
}

TEST_F(Ripple, UnusableRadiiAndPointsCountAsZeroAndTheCentre)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float radius : {nan, inf, -5.0f}) {
        MaterialRipple* r = ripple(60, 80, radius);
        // The diagonal of 60 x 80 is 100, so the fallback radius is 50.
        EXPECT_EQ(r->maxRadius(), 50) << radius; // half the diagonal
        r->press(nan, 10);
        // Coordinates are replaced one by one: the NaN x becomes the centre's 30, the valid y
        // stays 10.
        EXPECT_EQ(r->state()->pressPoint, (_Vector2<float>{30, 10})) << radius;
        r->release();
        EXPECT_LE(r->state()->radius.segments()[0].duration, MaterialRipple::LongestMs);
    }
    // A huge radius: the growth is cut at 60 s.
    MaterialRipple* big = ripple(10, 10, 1e30f);
    big->press(5, 5);
    EXPECT_EQ(big->state()->radius.segments()[0].duration, MaterialRipple::LongestMs);
}

} // namespace
