/*
 * Checks how rounded rectangles compare, intersect and contain one another. Intersection runs from
 * a table whose rows hold two shapes, the expected shape and whether it is exact, and one loop
 * tries each row in both operand orders. The plain flag links the tests, since it decides whether
 * radii count in a comparison.
 */
#include "runtime/graph/rounded_rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct IntersectCase {
    const char* name;
    RoundedRect a, b;
    // False means the pair is refused: the row then expects a default shape. Disjoint shapes also
    // give a default shape, but with true.
    bool exact;
    RoundedRect expected;
};

TEST(RoundedRect, ConstructionIsPlainExactlyWithoutRadii)
{
    const RoundedRect plain(1, 2, 10, 20);
    EXPECT_TRUE(plain.plain);
    // The constructor takes a size, KRect takes edges: 1 + 10 = 11 and 2 + 20 = 22.
    EXPECT_EQ(plain.rect, KRect(1, 2, 11, 22));
    EXPECT_FALSE(RoundedRect(0, 0, 10, 10, 0, 0, 0, 1).plain);
    // Plain shapes compare by rectangle alone; rounded ones also by radii.
    RoundedRect stale(0, 0, 10, 10);
    // Writing a radius directly leaves plain set, so the leftover 7 must not affect equality.
    stale.radius[2] = 7;
    EXPECT_EQ(stale, RoundedRect(0, 0, 10, 10));
    EXPECT_NE(RoundedRect(0, 0, 10, 10, 1, 1, 1, 1), RoundedRect(0, 0, 10, 10, 1, 1, 1, 2));
}

TEST(RoundedRect, Intersected)
{
    const IntersectCase cases[] = {
        {"two plain", RoundedRect(0, 0, 100, 100), RoundedRect(50, 50, 100, 100), true, RoundedRect(50, 50, 50, 50)},
        {"apart", RoundedRect(0, 0, 10, 10, 4, 4, 4, 4), RoundedRect(20, 20, 10, 10), true, RoundedRect()},
        {"plain cuts a rounded corner", RoundedRect(0, 0, 100, 100, 10, 10, 10, 10), RoundedRect(5, 5, 200, 200), false,
            RoundedRect()},
        {"plain covers rounded", RoundedRect(10, 10, 50, 50, 3, 4, 5, 6), RoundedRect(0, 0, 100, 100), true,
            RoundedRect(10, 10, 50, 50, 3, 4, 5, 6)},
        {"radius 4 and radius 6 at one corner", RoundedRect(0, 0, 100, 100, 4, 0, 0, 0),
            RoundedRect(0, 0, 50, 50, 6, 0, 0, 0), true, RoundedRect(0, 0, 50, 50, 6, 0, 0, 0)},
        {"plain clear of the corners", RoundedRect(0, 0, 100, 100, 10, 10, 10, 10), RoundedRect(20, -5, 60, 200), true,
            RoundedRect(20, 0, 60, 100)},
        {"corner of the other only", RoundedRect(0, 0, 100, 100), RoundedRect(50, 50, 100, 100, 0, 0, 0, 8), true,
            RoundedRect(50, 50, 50, 50)},
        {"rounded corner kept", RoundedRect(0, 0, 100, 100, 8, 0, 0, 0), RoundedRect(0, 0, 50, 200), true,
            RoundedRect(0, 0, 50, 100, 8, 0, 0, 0)},
    };
    for (const IntersectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a first call that never writes the flag
        // fails.
        bool exact = !c.exact;
        const RoundedRect r = RoundedRect::intersected(c.a, c.b, exact);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(r, c.expected) << r;
        EXPECT_EQ(r.plain, c.expected.plain);
        // The operation is symmetric.
        const RoundedRect s = RoundedRect::intersected(c.b, c.a, exact);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(s, c.expected) << s;
    }
}

TEST(RoundedRect, Contains)
{
    const RoundedRect rounded(0, 0, 100, 100, 10, 10, 10, 10);
    EXPECT_TRUE(RoundedRect(0, 0, 100, 100).contains(RoundedRect(10, 10, 10, 10)));
    EXPECT_FALSE(RoundedRect(0, 0, 100, 100).contains(RoundedRect(10, 10, 100, 10)));
    // Reaching into a rounded corner: the bounds contain, the shape does not.
    EXPECT_FALSE(rounded.contains(RoundedRect(1, 1, 20, 20)));
    // Spanning x 20 to 40, it misses the corner squares at 0 to 10 and 90 to 100, so y = 1 does no
    // harm.
    EXPECT_TRUE(rounded.contains(RoundedRect(20, 1, 20, 20)));
    EXPECT_TRUE(rounded.contains(rounded));
    // A plain rectangle contains a rounded one inside its bounds.
    EXPECT_TRUE(RoundedRect(0, 0, 100, 100).contains(RoundedRect(10, 10, 50, 50, 5, 5, 5, 5)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ordered comparisons with NaN are false, so a test that only looked for an edge lying outside
    // would wrongly accept this shape.
    EXPECT_FALSE(RoundedRect(0, 0, 100, 100).contains(RoundedRect(nan, 0, 10, 10)));
    EXPECT_TRUE(RoundedRect(nan, 0, 10, 10).hasNaN());
}

} // namespace
