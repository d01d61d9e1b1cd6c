/*
 * Checks vectors, rectangles and sizes with small fixed values, including how they print.
 * Rectangles are held as two corners and may be reversed; the tests establish which operations
 * sort the corners first and which keep them as stored. Containment counts the edges, whereas an
 * intersection needs a shared area.
 */
#include "core/geometry/line.h"
#include "core/geometry/rect.h"
#include "core/geometry/size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using V = _Vector2<float>;

template <typename T>
std::string text(const T& v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

TEST(Geometry, VectorOperations)
{
    EXPECT_EQ(V(0, 0).normalized(), V(0, 0));
    EXPECT_FLOAT_EQ(V(3, 4).normalized().x, 0.6f);
    EXPECT_FLOAT_EQ(V(3, 4).normalized().y, 0.8f);
    EXPECT_EQ(V(3, 4).length(), 5.0f);
    EXPECT_EQ(V(1, 2).dot(V(3, 4)), 11.0f);
    EXPECT_EQ(-V(1, -2), V(-1, 2));
    EXPECT_EQ(2.0f * V(1, 2), V(2, 4));
    // Division by zero is left to float arithmetic and gives infinities, unlike normalized(),
    // which returns a zero vector unchanged.
    const V q = V(1, 2) / 0.0f;
    EXPECT_TRUE(std::isinf(q.x) && std::isinf(q.y));
    EXPECT_EQ((KLine{{0, 0}, {3, 4}}).length(), 5.0f);
    EXPECT_EQ((KLine{{1, 1}, {4, 5}}).lengthSquared(), 25.0f);
}

TEST(Geometry, UniteKeepsStoredCornersOfAnEmptyReceiver)
{
    // A null argument changes nothing, and a null receiver takes the argument's corners as stored,
    // even reversed as in {20, 20, 10, 10}. Otherwise the corners are sorted: {20, 20, 15, 15}
    // extends {0, 0, 10, 10} to {0, 0, 20, 20}.
    struct Case {
        KRect a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 5, 5}, {0, 0, 10, 10}}, {{3, 3, 3, 3}, {20, 20, 10, 10}, {20, 20, 10, 10}},
        {{0, 0, 10, 10}, {20, 20, 15, 15}, {0, 0, 20, 20}},
        {{10, 10, 0, 0}, {0, 5, 0, 20}, {0, 0, 10, 20}}, // zero width is not empty
    };
    for (const Case& c : cases) {
        KRect r = c.a;
        r.unite(c.b);
        EXPECT_EQ(r, c.expected) << text(c.a) << " + " << text(c.b);
    }
}

TEST(Geometry, ContainsIntersectsAndDistance)
{
    const KRect reversed{10, 10, 0, 0};
    EXPECT_TRUE(reversed.contains({0, 0}));
    EXPECT_TRUE(reversed.contains({10, 5}));
    EXPECT_FALSE(reversed.contains({NAN, 5}));
    const KRect a{0, 0, 10, 10}, b{10, 0, 20, 10};
    EXPECT_TRUE(a.contains({10, 10}));
    // The two share only the edge x = 10, so the intersection is the null rectangle.
    EXPECT_FALSE(a.intersects(b));
    EXPECT_EQ(a.intersected(b), KRect());
    EXPECT_TRUE(a.intersects({5, 5, 15, 15}));
    EXPECT_EQ(a.intersected({15, 15, 5, 5}), KRect(5, 5, 10, 10));
    // The nearest point is the corner (10, 10): 3 * 3 + 4 * 4 = 25.
    EXPECT_EQ(a.distanceSquaredTo({13, 14}), 25.0f);
    EXPECT_EQ(a.distanceSquaredTo({-3, 5}), 9.0f);
    EXPECT_EQ(a.distanceSquaredTo({4, 7}), 0.0f);
    EXPECT_EQ(a.translated({1, 2}), KRect(1, 2, 11, 12));
}

TEST(Geometry, OriginAndSize)
{
    const KRect r = KRect::fromOriginAndSize(1.5, 2, 3, -4);
    // A negative height survives the round trip: y1 = 2 - 4 = -2, and toOriginAndSize() gives -4
    // back.
    EXPECT_EQ(r, KRect(1.5f, 2, 4.5f, -2));
    double x, y, w, h;
    r.toOriginAndSize(x, y, w, h);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(h, -4.0);
}

TEST(Geometry, TextForms)
{
    EXPECT_EQ(text(KRect(1, 2, 4, 6)), "Rect(1, 2, 3x4)");
    EXPECT_EQ(text(KRecti{1, 2, 4, 6}), "RectI(1, 2, 3x4)");
    EXPECT_EQ(text(V(1.5f, -2)), "Vec2(1.5, -2)");
    EXPECT_EQ(text(std::vector<V>{{1, 2}, {3, 4}}), "{Vec2(1, 2), Vec2(3, 4)}");
    EXPECT_EQ(text(std::vector<V>{}), "{}");
    EXPECT_EQ(text(KSize{2.5f, 3}), "Size(2.5x3)");
    EXPECT_EQ(text(KSizei{2, 3}), "Size(2x3)");
    EXPECT_EQ(text(V(1.0f / 3, 0)), "Vec2(0.333333, 0)");
}

} // namespace
