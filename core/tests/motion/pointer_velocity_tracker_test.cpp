/*
 * Feeds timed pointer positions to the velocity tracker and checks the fitted polynomial, the
 * velocity taken from it, and which samples are allowed into the fit. Coefficient 0 of an estimate
 * is the position and coefficient 1 the velocity at the newest sample. Most tests go through the
 * tracker, but some use the least-squares strategy directly, to choose its weighting or to avoid
 * the tracker's own rule about pauses.
 */
#include "core/motion/pointer_velocity_tracker.h"

#include <gtest/gtest.h>

namespace {

// Sample times are in nanoseconds and velocities per second: 10 units within 10 * kMs give 1000.
constexpr int64_t kMs = 1000000;

PointerIdBits ids(std::initializer_list<int> list)
{
    PointerIdBits bits;
    for (int id : list)
        bits.add(id);
    return bits;
}

void move(PointerVelocityTracker& tracker, int64_t ms, float x, float y = 0, int id = 0)
{
    const PointerPosition position{x, y};
    // Positions are passed as an array with one entry per id in the set, so a single id needs just
    // the address of one position.
    tracker.addSample(ms * kMs, ids({id}), &position);
}

} // namespace

TEST(VelocityTracker, IdBits)
{
    const PointerIdBits set = ids({3, 1, 7});
    EXPECT_EQ(set.firstId(), 1);
    EXPECT_EQ(set.count(), 3);
    // The index is the number of smaller ids in the set, whatever order they were added in. With
    // 1, 3 and 7 the id 7 has index 2, which is also where its position stands in the array.
    EXPECT_EQ(set.indexOf(1), 0);
    EXPECT_EQ(set.indexOf(3), 1);
    EXPECT_EQ(set.indexOf(7), 2);
    EXPECT_TRUE(set.has(7));
    EXPECT_FALSE(set.has(0));
    EXPECT_EQ(PointerIdBits().firstId(), -1);
}

TEST(VelocityTracker, FitsFromOneToManySamples)
{
    PointerVelocityTracker tracker;
    // Both start at 1 so that the check for 0 further down shows that a failed call overwrites
    // them.
    float vx = 1, vy = 1;
    EXPECT_FALSE(tracker.velocity(0, &vx, &vy)); // nothing yet

    move(tracker, 1000, 5, 6);
    MotionEstimate estimate;
    ASSERT_TRUE(tracker.estimate(0, &estimate));
    // One sample gives a constant fit: the position is known with full confidence, but there is no
    // slope, so velocity reports failure.
    EXPECT_EQ(estimate.degree, 0u);
    EXPECT_EQ(estimate.xCoefficients[0], 5);
    EXPECT_EQ(estimate.yCoefficients[0], 6);
    EXPECT_EQ(estimate.confidence, 1);
    EXPECT_FALSE(tracker.velocity(0, &vx, &vy));
    EXPECT_EQ(vx, 0);

    tracker.reset();
    move(tracker, 1000, 0);
    move(tracker, 1010, 10);
    ASSERT_TRUE(tracker.estimate(0, &estimate));
    EXPECT_EQ(estimate.degree, 1u);
    ASSERT_TRUE(tracker.velocity(0, &vx, &vy));
    EXPECT_NEAR(vx, 1000, 0.5);
    EXPECT_NEAR(vy, 0, 1e-3);

    // x = 1000 t + 5000 t^2 (t in seconds): the slope at the newest sample is 1000 + 10000 t.
    tracker.reset();
    for (int i = 0; i <= 5; ++i) {
        // Time runs from -0.05 to 0 seconds, so the newest sample lies at t = 0, where the slope
        // of x is 1000 and that of y is 2. The oldest x is -50 + 12.5 = -37.5.
        const float t = float(i - 5) * 0.01f;
        move(tracker, 2000 + i * 10, 1000 * t + 5000 * t * t, 2 * t);
    }
    ASSERT_TRUE(tracker.estimate(0, &estimate));
    EXPECT_EQ(estimate.degree, 2u);
    EXPECT_NEAR(estimate.confidence, 1, 1e-3);
    ASSERT_TRUE(tracker.velocity(0, &vx, &vy));
    EXPECT_NEAR(vx, 1000, 1);
    EXPECT_NEAR(vy, 2, 1e-2);
    EXPECT_FALSE(tracker.velocity(3, &vx, &vy)); // not in the newest sample
}

TEST(VelocityTracker, HistoryLimits)
{
    // Exactly 100 ms old is used; older ends the walk.
    MotionEstimate estimate;
    for (int64_t extra : {int64_t(0), int64_t(1)}) {
        // The strategy is used directly because the tracker would already drop the first sample
        // for the long pause between the two.
        android::LeastSquaresVelocityTrackerStrategy strategy(2, 0);
        const PointerPosition a{0, 0}, b{100, 0};
        strategy.addSample(1000 * kMs, ids({0}), &a);
        strategy.addSample(1100 * kMs + extra, ids({0}), &b);
        ASSERT_TRUE(strategy.estimate(0, &estimate));
        // At exactly 100 ms both samples count and give a line. One nanosecond more leaves the
        // newest alone, which gives degree 0.
        EXPECT_EQ(estimate.degree, extra ? 0u : 1u);
    }

    // A pause of 40 ms or more discards the older samples.
    PointerVelocityTracker paused;
    move(paused, 1000, 0);
    move(paused, 1010, 10);
    // The gap is exactly 40 ms, so one sample remains and no velocity can be given.
    move(paused, 1050, 20);
    float vx = 0, vy = 0;
    EXPECT_FALSE(paused.velocity(0, &vx, &vy));

    // A slot without the pointer ends the walk even when older ones hold it.
    PointerVelocityTracker gap;
    move(gap, 1000, 0);
    move(gap, 1010, 10);
    // This sample holds pointer 1 alone. Walking back from 1030 ms, the search for pointer 0 stops
    // here and never reaches the two older samples.
    move(gap, 1020, 20, 0, 1);
    move(gap, 1030, 30);
    EXPECT_FALSE(gap.velocity(0, &vx, &vy));

    // Equal times cannot be fitted: degree 0.
    PointerVelocityTracker same;
    move(same, 1000, 0);
    move(same, 1000, 10);
    ASSERT_TRUE(same.estimate(0, &estimate));
    EXPECT_EQ(estimate.degree, 0u);
    EXPECT_FALSE(same.velocity(0, &vx, &vy));
}

TEST(VelocityTracker, ActivePointerAndDrops)
{
    PointerVelocityTracker tracker;
    const PointerPosition positions[3] = {{0, 0}, {1, 1}, {2, 2}};
    tracker.addSample(1000 * kMs, ids({2, 5, 9}), positions);
    EXPECT_EQ(tracker.activeId(), 2);
    // Dropping the active pointer hands over to the lowest id left, here 5. Dropping another one,
    // such as 9, changes nothing, and with none left the active id is -1.
    tracker.dropPointers(ids({2}));
    EXPECT_EQ(tracker.activeId(), 5);
    tracker.dropPointers(ids({9}));
    EXPECT_EQ(tracker.activeId(), 5);
    tracker.dropPointers(ids({5}));
    EXPECT_EQ(tracker.activeId(), -1);
    MotionEstimate estimate;
    EXPECT_FALSE(tracker.estimate(5, &estimate));

    // Weightings other than the tracker's still fit a straight motion.
    for (int weighting : {1, 2, 3}) {
        android::LeastSquaresVelocityTrackerStrategy strategy(2, weighting);
        for (int i = 0; i < 4; ++i) {
            const PointerPosition p{float(i) * 10, 0};
            strategy.addSample((1000 + i * 10) * kMs, ids({0}), &p);
        }
        ASSERT_TRUE(strategy.estimate(0, &estimate));
        EXPECT_NEAR(estimate.xCoefficients[1], 1000, 1) << weighting;
    }
}
