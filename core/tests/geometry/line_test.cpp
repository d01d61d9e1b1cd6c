/*
 * Checks segments with hand-computed values: angles in degrees, lengths treated as null,
 * distances, intersections, scaling, mapping and printing. Each test builds its own lines, so the
 * tests share no state and can run in any order. Many inputs are degenerate on purpose, such as
 * zero-length, NaN or infinite segments, and pin down the plain result they must give.
 */
#include "core/geometry/line.h"
#include "core/geometry/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using V = _Vector2<float>;

TEST(Line, AnglesTable)
{
    // angle() turns from +x towards +y and angleUp() the other way, so {1, 1} gives 45 and 360 -
    // 45 = 315. The second row is a hair before a full turn: angle() has to come out as 0, not as
    // a value just under 360.
    struct Case {
        KLine line;
        float angle, angleUp;
    } cases[] = {
        {{{0, 0}, {1, 1}}, 45, 315},
        {{{0, 0}, {1, -0.000001f}}, 0, 0.0000573f},
        {{{0, 0}, {-1, 0}}, 180, 180},
        {{{0, 0}, {0, -2}}, 270, 90},
        {{{0, 0}, {0, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.line.angle(), c.angle, 1e-4) << c.line;
        EXPECT_NEAR(c.line.angleUp(), c.angleUp, 1e-4) << c.line;
    }
    const KLine east{{0, 0}, {1, 0}};
    const KLine south{{5, 5}, {5, 9}};
    EXPECT_FLOAT_EQ(east.angleTo(south), 90);
    // angleTo() is directed, so swapping the lines turns 90 into 360 - 90 = 270; angleBetween()
    // below gives 90 both ways.
    EXPECT_FLOAT_EQ(south.angleTo(east), 270);
    EXPECT_FLOAT_EQ(east.angleUpTo(south), 270);
    EXPECT_EQ(east.angleTo(KLine{{1, 1}, {1, 1}}), 0);
    EXPECT_FLOAT_EQ(east.angleBetween(south), 90);
    EXPECT_FLOAT_EQ(south.angleBetween(east), 90);
    EXPECT_NEAR(east.angleBetween(KLine{{0, 0}, {-3, 0}}), 180, 1e-4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN coordinates give an angle of 0 on either side of the call instead of spreading into the
    // result.
    EXPECT_EQ(east.angleBetween(KLine{{0, 0}, {nan, nan}}), 0);
    EXPECT_EQ((KLine{{nan, 0}, {1, nan}}).angleBetween(east), 0);
}

TEST(Line, NullAndUnitDirection)
{
    EXPECT_TRUE((KLine{{1, 1}, {1, 1}}).isNull());
    // The ends are compared relative to their size: 0.5 next to 100000 counts as equal, while
    // 0.000001 next to 0 does not.
    EXPECT_TRUE((KLine{{100000, 0}, {100000.5f, 0}}).isNull());
    EXPECT_FALSE((KLine{{0, 0}, {0.000001f, 0}}).isNull());
    EXPECT_EQ((KLine{{2, 2}, {2, 2}}).unitDirection(), V(0, 0));
    EXPECT_EQ((KLine{{1, 1}, {4, 5}}).unitDirection(), V(0.6f, 0.8f));
    // Only the second point moves: the direction (3, 4) / 5 = (0.6, 0.8) is added to the start (1,
    // 1).
    EXPECT_EQ((KLine{{1, 1}, {4, 5}}).unitLine(), (KLine{{1, 1}, {1.6f, 1.8f}}));
}

TEST(Line, DistanceTo)
{
    const KLine line{{0, 0}, {10, 0}};
    EXPECT_FLOAT_EQ(line.distanceTo({5, 3}), 3);
    EXPECT_FLOAT_EQ(line.distanceTo({13, 4}), 5); // beyond p2: to p2
    EXPECT_FLOAT_EQ(line.distanceTo({-3, -4}), 5); // before p1: to p1
    EXPECT_FLOAT_EQ(line.squaredDistanceTo({13, 4}), 25);
    EXPECT_FLOAT_EQ((KLine{{1, 1}, {1, 1}}).distanceTo({4, 5}), 5);
}

TEST(Line, Intersect)
{
    const KLine horizontal{{0, 0}, {10, 0}};
    V point(-7, -7);
    EXPECT_EQ(horizontal.intersect(KLine{{0, 2}, {10, 2}}, &point), KLine::NoIntersection);
    // Without an intersection the caller's point keeps its old value, which the unusual start
    // value makes visible.
    EXPECT_EQ(point, V(-7, -7));
    EXPECT_EQ(horizontal.intersect(KLine{{3, -1}, {3, 1}}, &point), KLine::BoundedIntersection);
    EXPECT_EQ(point, V(3, 0));
    // Within this segment but beyond the other's end.
    EXPECT_EQ(horizontal.intersect(KLine{{4, 1}, {4, 2}}, &point), KLine::UnboundedIntersection);
    EXPECT_EQ(point, V(4, 0));
    // Beyond this segment.
    EXPECT_EQ(horizontal.intersect(KLine{{12, -1}, {12, 1}}, &point), KLine::UnboundedIntersection);
    EXPECT_EQ(point, V(12, 0));
    EXPECT_EQ(horizontal.intersect(KLine{{1, -1}, {1, 1}}), KLine::BoundedIntersection);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(horizontal.intersect(KLine{{0, 0}, {inf, inf}}, &point), KLine::NoIntersection);
}

TEST(Line, ScaleMapAndText)
{
    KLine line{{1, 2}, {3, 4}};
    EXPECT_EQ(line.scaled(2), (KLine{{2, 4}, {6, 8}}));
    // Changes the line in place, whereas scaled() above returned a copy; starting from (2, 4) this
    // would give (-2, -4).
    line.scale(-1);
    EXPECT_EQ(line, (KLine{{-1, -2}, {-3, -4}}));
    Matrix4 m;
    m.translate(10, 20);
    EXPECT_EQ((KLine{{1, 2}, {3, 4}}).mapped(m), (KLine{{11, 22}, {13, 24}}));
    std::ostringstream text;
    text << KLine{{1, 2}, {3, 4}};
    EXPECT_EQ(text.str(), "Line(1,2 - 3,4)");
}

} // namespace
