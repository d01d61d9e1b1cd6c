/*
 * Checks how a path cache turns a flat stream of float commands into points, and those points into
 * stroke or fill vertices. flatten() has to come first and replaces the paths and points of the
 * previous stream; expandStroke() or expandFill() then builds vertices from them. A path finds its
 * own vertices in the cache's shared array through an offset and a count. The shapes are small
 * enough for the expected numbers to be worked out by hand.
 */
#include "runtime/paint/nvg_path_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Cache = NVGPathCache;
const NVGPainter::TessParams params = NVGPainter::TessParams::forRatio(1);

// A 10 x 10 contour with opcodes and operands mixed in one float array. The winding command
// follows MoveTo, so it applies to a contour already begun. The cast is required: braces reject
// narrowing a non-constant int to float.
std::vector<float> square(int32_t winding)
{
    return {NVGPainter::MoveTo, 0, 0, NVGPainter::WindingCommand, float(winding), NVGPainter::LineTo, 10, 0,
        NVGPainter::LineTo, 10, 10, NVGPainter::LineTo, 0, 10, NVGPainter::Close};
}

void flatten(Cache& cache, const std::vector<float>& commands)
{
    cache.flatten(commands.data(), int32_t(commands.size()), params);
}

TEST(VectorTessellation, WindingRulesReverseOrKeepTheContour)
{
    struct Case {
        int32_t winding;
        bool reversed;
    } cases[] = {
        {NVGPainter::Solid, true}, // its area is negative
        {NVGPainter::Keep, false},
        {NVGPainter::Hole, false},
        {NVGPainter::Reverse, true},
    };
    for (const Case& c : cases) {
        Cache cache;
        flatten(cache, square(c.winding));
        // ASSERT leaves the test on failure, so the indexing below never reaches for a missing
        // path or point.
        ASSERT_EQ(cache.paths().size(), 1u);
        ASSERT_EQ(cache.paths()[0].count, 4);
        const auto& pts = cache.points();
        // Reversal swaps whole records: the first point moves to the end.
        EXPECT_EQ(pts[0].y, c.reversed ? 10 : 0) << c.winding;
        // The last point is (0, 0) or (0, 10), so x is 0 in either order and y tells the two
        // apart.
        EXPECT_EQ(pts[3].x, c.reversed ? 0 : 0) << c.winding;
        EXPECT_EQ(pts[3].y, c.reversed ? 0 : 10) << c.winding;
    }
}

TEST(VectorTessellation, FlatteningMergesAndCloses)
{
    Cache cache;
    // The last point repeats the first within 0.01: dropped, path closed.
    flatten(cache,
        {NVGPainter::MoveTo, 0, 0, NVGPainter::LineTo, 10, 0, NVGPainter::LineTo, 10, 10, NVGPainter::LineTo, 0.004f,
            0.003f});
    // (0.004, 0.003) lies 0.005 from the start, under the 0.01 limit: four points become three,
    // and the path closes without a Close command.
    ASSERT_EQ(cache.paths().size(), 1u);
    EXPECT_EQ(cache.paths()[0].count, 3);
    EXPECT_EQ(cache.paths()[0].closed, 1);

    // A cubic whose controls sit on its end points adds its end point only.
    flatten(cache, {NVGPainter::MoveTo, 0, 0, NVGPainter::BezierTo, 0, 0, 50, 0, 50, 0});
    // Flattening again starts afresh, so path 0 is now the cubic, holding just its start and end.
    ASSERT_EQ(cache.paths()[0].count, 2);
    EXPECT_EQ(cache.points()[1].x, 50);
    EXPECT_TRUE(cache.points()[1].flags & Cache::Corner);
    EXPECT_TRUE(cache.points()[1].flags & Cache::Tangent);

    // Commands before a MoveTo, and a stream cut inside a command, add nothing.
    flatten(cache, {NVGPainter::LineTo, 5, 5, NVGPainter::BezierTo, 1, 1, 2, 2, 3, 3, NVGPainter::Close});
    EXPECT_TRUE(cache.paths().empty());
    // LineTo needs two operands and has one here, so the path keeps only the point from MoveTo.
    flatten(cache, {NVGPainter::MoveTo, 1, 1, NVGPainter::LineTo, 4});
    ASSERT_EQ(cache.paths().size(), 1u);
    EXPECT_EQ(cache.paths()[0].count, 1);
}

TEST(VectorTessellation, JoinFlagsAtARightAngle)
{
    // The path is open, so point 1 is the only one with a join.
    const std::vector<float> corner = {NVGPainter::MoveTo, 0, 0, NVGPainter::LineTo, 20, 0, NVGPainter::LineTo, 20, 20};
    struct Case {
        int32_t join;
        float miterLimit;
        bool bevel;
    } cases[] = {
        {NVGPainter::LineJoin::Miter, 10, false},
        {NVGPainter::LineJoin::Miter, 1, true},
        {NVGPainter::LineJoin::Round, 10, true},
        {NVGPainter::LineJoin::Bevel, 10, true},
    };
    for (const Case& c : cases) {
        Cache cache;
        flatten(cache, corner);
        ASSERT_TRUE(cache.expandStroke(NVGPainter::LineCap::Butt, c.join, NVGPainter::Center, params, 2, c.miterLimit));
        // A right-angled miter is 1 / sin(45 degrees) = 1.41 times the stroke width. That passes
        // limit 10 but exceeds limit 1, where the join falls back to a bevel. Round and bevel
        // joins carry the flag even at limit 10.
        EXPECT_EQ(bool(cache.points()[1].flags & Cache::BevelFlag), c.bevel) << c.join << " " << c.miterLimit;
    }
}

TEST(VectorTessellation, RoundSegmentsAndCapVertexCounts)
{
    // A stroke 10 wide at fringe 1: w = 5.5.
    EXPECT_EQ(Cache::curveDivisions(5.5f, 0.25f), 6);
    EXPECT_EQ(Cache::curveDivisions(0.5f, 0.25f), 2);

    const std::vector<float> line = {NVGPainter::MoveTo, 10, 10, NVGPainter::LineTo, 30, 10};
    Cache butt;
    flatten(butt, line);
    ASSERT_TRUE(butt.expandStroke(
        NVGPainter::LineCap::Butt, NVGPainter::LineJoin::Miter, NVGPainter::Center, params, 5.5f, 10));
    // The needed count is an upper estimate made for reserving space, not the number emitted: 18
    // here against the 8 the stroke uses.
    EXPECT_EQ(butt.neededVertices(), 18);
    EXPECT_EQ(butt.reservedVertices(), 256);
    ASSERT_EQ(butt.paths()[0].strokeCount, 8);
    const Cache::Vertex* v = butt.vertices() + butt.paths()[0].strokeOffset;
    // Butt: the outer edge half a fringe out with v 0, the cap edge on the end.
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);
    EXPECT_EQ(v[0].v, 0);
    EXPECT_FLOAT_EQ(v[2].x, 10.5f);
    EXPECT_FLOAT_EQ(v[2].y, 10 - 5.5f);

    Cache square;
    flatten(square, line);
    ASSERT_TRUE(square.expandStroke(
        NVGPainter::LineCap::Square, NVGPainter::LineJoin::Miter, NVGPainter::Center, params, 5.5f, 10));
    ASSERT_EQ(square.paths()[0].strokeCount, 8);
    // Each cap has four vertices, so v[2] belongs to the start cap and v[4] begins the end cap.
    v = square.vertices() + square.paths()[0].strokeOffset;
    // Moved out by w - aa = 4.5 beyond each end.
    EXPECT_FLOAT_EQ(v[2].x, 10 - 4.5f);
    EXPECT_FLOAT_EQ(v[4].x, 30 + 4.5f);

    Cache round;
    flatten(round, line);
    ASSERT_TRUE(round.expandStroke(
        NVGPainter::LineCap::Round, NVGPainter::LineJoin::Miter, NVGPainter::Center, params, 5.5f, 10));
    // Each round cap emits 2 * 6 + 2 = 14 vertices, 28 in all, within the estimate of 34.
    EXPECT_EQ(round.neededVertices(), 6 + 4 * 6 + 4);
    EXPECT_EQ(round.paths()[0].strokeCount, 2 * (2 * 6 + 2));
}

TEST(VectorTessellation, ConvexSinglePathsGetHalfAFringe)
{
    Cache one;
    flatten(one, square(NVGPainter::Solid));
    ASSERT_TRUE(one.expandFill(1, NVGPainter::LineJoin::Miter, 2.4f, params));
    const auto& path = one.paths()[0];
    EXPECT_TRUE(path.convex);
    EXPECT_EQ(path.fillCount, 4);
    ASSERT_GT(path.strokeCount, 2);
    // A single convex path draws only the outer half of its fringe, so u starts midway across it,
    // at 0.5.
    EXPECT_EQ(one.vertices()[path.strokeOffset].u, 0.5f);
    // The fill's vertices sit half a fringe inside the square.
    const Cache::Vertex& f = one.vertices()[path.fillOffset];
    EXPECT_GT(f.x, 0);
    EXPECT_LT(f.x, 10);

    std::vector<float> two = square(NVGPainter::Solid);
    const std::vector<float> other = {
        NVGPainter::MoveTo, 20, 0, NVGPainter::LineTo, 30, 0, NVGPainter::LineTo, 30, 10, NVGPainter::Close};
    two.insert(two.end(), other.begin(), other.end());
    // A pentagram turns the same way at every point but goes round twice.
    std::vector<float> pentagram;
    for (int i = 0; i < 5; i++) {
        // Steps of 144 degrees make 720 over five points, two full turns. The sign of each turn
        // alone would pass this shape as convex; the total has to count too.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        pentagram.insert(pentagram.end(),
            {float(i == 0 ? NVGPainter::MoveTo : NVGPainter::LineTo), float(32 + 20 * std::cos(a)),
                float(25 + 20 * std::sin(a))});
    }
    Cache star;
    flatten(star, pentagram);
    ASSERT_TRUE(star.expandFill(1, NVGPainter::LineJoin::Miter, 2.4f, params));
    EXPECT_FALSE(star.paths()[0].convex);

    Cache pair;
    flatten(pair, two);
    ASSERT_TRUE(pair.expandFill(1, NVGPainter::LineJoin::Miter, 2.4f, params));
    ASSERT_EQ(pair.paths().size(), 2u);
    // With a second path in the cache the whole fringe is drawn, so u starts at 0 instead of 0.5.
    EXPECT_EQ(pair.vertices()[pair.paths()[0].strokeOffset].u, 0);

    // Without a fringe the fill is the points and the fringe range is empty.
    Cache bare;
    flatten(bare, square(NVGPainter::Solid));
    ASSERT_TRUE(bare.expandFill(0, NVGPainter::LineJoin::Miter, 2.4f, params));
    EXPECT_EQ(bare.paths()[0].strokeCount, 0);
    EXPECT_EQ(bare.vertices()[bare.paths()[0].fillOffset].x, 0);
}

TEST(VectorTessellation, InsideStrokesStayInsideAndLeaveThePath)
{
    Cache cache;
    flatten(cache, square(NVGPainter::Solid));
    const float w = (1 + 2) * 0.5f; // width 2, fringe 1
    ASSERT_TRUE(
        cache.expandStroke(NVGPainter::LineCap::Butt, NVGPainter::LineJoin::Miter, NVGPainter::Inside, params, w, 10));
    const auto& path = cache.paths()[0];
    for (int32_t i = 0; i < path.strokeCount; i++) {
        const Cache::Vertex& v = cache.vertices()[path.strokeOffset + i];
        EXPECT_GE(v.x, -0.5f - 1e-4f);
        EXPECT_LE(v.x, 10.5f + 1e-4f);
        EXPECT_GE(v.y, -0.5f - 1e-4f);
        EXPECT_LE(v.y, 10.5f + 1e-4f);
    }
    // The points are back where the path put them, for a record reusing it.
    for (const auto& p : cache.points()) {
        // The comparison is exact, so points shifted inward for the stroke must come back without
        // any rounding residue.
        EXPECT_TRUE(p.x == 0 || p.x == 10);
        EXPECT_TRUE(p.y == 0 || p.y == 10);
    }
}

} // namespace
