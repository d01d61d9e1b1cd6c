/*
 * Checks the region, a set of disjoint rectangles kept in bands from top to bottom and from left
 * to right inside a band, and the span set, its one-dimensional counterpart. Tables of fixed cases
 * state the exact rectangles expected after unions and subtractions. A random run then compares
 * the region with a grid of pixels after every step, which catches combinations that the tables do
 * not list. Other tests cover distances, the largest rectangles around a point, and how storage
 * grows, copies and moves.
 */
#include "core/geometry/region.h"
#include "core/geometry/span_set.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>

namespace {

using V = _Vector2<float>;
using Rects = std::vector<KRect>;

// Builds the region through unite(), so the start rectangles of a case pass through the same
// splitting and merging as the rest.
KRegion regionOf(const Rects& rects)
{
    KRegion region;
    for (const KRect& r : rects)
        region.unite(r);
    return region;
}

std::string text(const KRegion& region)
{
    std::ostringstream s;
    s << region;
    return s.str();
}

TEST(Region, UniteAndSubtractCases)
{
    const float nan = std::nanf("");
    // All unions of a case run before its subtractions. The expected list is compared in order, so
    // it must be written band by band, and left to right within a band.
    struct Case {
        const char* name;
        Rects start;
        Rects unite;
        Rects subtract;
        Rects expected;
    };
    // Bands are cut wherever the set of x ranges changes. For {0, 0, 10, 10} with {0, 5, 10, 15}
    // the cuts are at y = 5 and y = 10, and the three bands stay separate although their x ranges
    // are equal. Only rectangles that touch or overlap within one band are joined.
    const Case cases[] = {
        {"touching rectangles of one band merge", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, {}, {{0, 0, 20, 10}}},
        {"an overlap below makes three bands", {{0, 0, 10, 10}}, {{0, 5, 10, 15}}, {},
            {{0, 0, 10, 5}, {0, 5, 10, 10}, {0, 10, 10, 15}}},
        {"a rectangle joins the middle band", {{0, 0, 5, 10}, {50, 10, 60, 20}, {0, 20, 100, 30}}, {{10, 10, 20, 20}},
            {}, {{0, 0, 5, 10}, {10, 10, 20, 20}, {50, 10, 60, 20}, {0, 20, 100, 30}}},
        {"a new band below and to the right", {{0, 0, 10, 10}}, {{20, 0, 30, 10}, {0, 10, 5, 20}}, {},
            {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 10, 5, 20}}},
        {"in front and to the left", {{20, 20, 30, 30}}, {{0, 20, 10, 30}, {0, 0, 5, 10}}, {},
            {{0, 0, 5, 10}, {0, 20, 10, 30}, {20, 20, 30, 30}}},
        {"adjacent bands of one extent stay apart", {{0, 0, 10, 10}}, {{0, 10, 10, 20}}, {},
            {{0, 0, 10, 10}, {0, 10, 10, 20}}},
        {"a wide rectangle bridges a gap between bands", {{0, 0, 10, 10}, {0, 20, 10, 30}}, {{0, 5, 10, 25}}, {},
            {{0, 0, 10, 5}, {0, 5, 10, 10}, {0, 10, 10, 20}, {0, 20, 10, 25}, {0, 25, 10, 30}}},
        {"a union swallows several rectangles of a band", {{0, 0, 2, 10}, {4, 0, 6, 10}, {8, 0, 10, 10}},
            {{1, 0, 9, 10}}, {}, {{0, 0, 10, 10}}},
        {"null, NaN and inverted rectangles are ignored", {{0, 0, 10, 10}},
            {{5, 5, 5, 5}, {nan, 0, 20, 20}, {0, 0, 20, nan}, {30, 30, 20, 20}, {0, 0, 0, 30}}, {{nan, 0, 5, 5}},
            {{0, 0, 10, 10}}},
        {"a cut through the middle leaves two", {{0, 0, 10, 10}}, {}, {{3, 0, 7, 10}}, {{0, 0, 3, 10}, {7, 0, 10, 10}}},
        {"a touching rectangle subtracts nothing", {{0, 0, 10, 10}}, {}, {{10, 0, 20, 10}, {0, 10, 10, 20}},
            {{0, 0, 10, 10}}},
        {"a hole makes four bands' worth", {{0, 0, 100, 100}}, {}, {{40, 40, 60, 60}},
            {{0, 0, 100, 40}, {0, 40, 40, 60}, {60, 40, 100, 60}, {0, 60, 100, 100}}},
        {"subtracting everything empties", {{0, 0, 10, 10}, {0, 20, 5, 30}}, {}, {{-1, -1, 11, 31}}, {}},
        {"a left and a right cut", {{0, 0, 10, 10}}, {}, {{-5, 0, 2, 10}, {8, 0, 15, 10}}, {{2, 0, 8, 10}}},
    };
    for (const Case& c : cases) {
        KRegion region = regionOf(c.start);
        for (const KRect& r : c.unite)
            region.unite(r);
        for (const KRect& r : c.subtract)
            region.subtract(r);
        EXPECT_EQ(region.rects(), c.expected) << c.name << ": " << text(region);
        // Equal rectangles alone do not prove the internal order, so the region's own consistency
        // check runs as well.
        EXPECT_TRUE(region.checkInvariant()) << c.name;
    }
}

TEST(Region, DistanceAndPrinting)
{
    const KRegion square(KRect(0, 0, 10, 10));
    struct Case {
        V p;
        float expected;
    };
    // The right and bottom edges lie outside, and distances go to the last whole unit inside: from
    // x = 10 the nearest is 9, giving 1, and from x = 13 it is 4 * 4 = 16. At (10, 10) both axes
    // add 1. On the left the edge itself counts, so -0.5 gives 0.25.
    const Case cases[] = {{{5, 5}, 0}, {{10, 5}, 1}, {{-0.5f, 5}, 0.25f}, {{10, 10}, 2}, {{0, 0}, 0}, {{13, 5}, 16}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(square.squaredDistance(c.p), c.expected) << c.p.x << "," << c.p.y;
    // FLT_MAX stands for no distance, both for an empty region and for a NaN point.
    EXPECT_EQ(KRegion().squaredDistance({0, 0}), FLT_MAX);
    EXPECT_EQ(square.squaredDistance({std::nanf(""), 0}), FLT_MAX);
    EXPECT_TRUE(KRegion(KRect(3, 3, 3, 3)).isEmpty());

    EXPECT_EQ(text(KRegion()), "KRegion()");
    EXPECT_EQ(text(regionOf({{0, 0, 10, 10}, {20, 0, 25, 10}})), "KRegion(Rect(0, 0, 10x10), Rect(20, 0, 5x10))");
}

TEST(Region, RectsAround)
{
    KRegion region(KRect(0, 0, 100, 100));
    // Leaves three bands: full width for y 0 to 40, two side pieces for 40 to 60, full width again
    // for 60 to 100.
    region.subtract(KRect(40, 40, 60, 60));
    const Rects before = region.rects();
    auto around = [&](V p) {
        Rects found;
        region.forEachRectAround(p, [&](const KRect& r) { found.push_back(r); });
        return found;
    };
    // The point lies in the top band. The tall rectangle takes the x range 0 to 40 that is free
    // through all three bands, the wide one the full width of its own band.
    EXPECT_EQ(around({10, 20}), (Rects{{0, 0, 40, 100}, {0, 0, 100, 40}}));
    // Here the widest piece of the band, {0, 40, 40, 60}, lies inside the tall rectangle, so only
    // the tall one is reported.
    EXPECT_EQ(around({10, 50}), (Rects{{0, 0, 40, 100}}));
    EXPECT_EQ(around({50, 50}), Rects{}); // in the hole
    EXPECT_EQ(around({500, 50}), Rects{}); // outside
    EXPECT_EQ(region.rects(), before);
    region.forEachRectAround({10, 20}, {}); // an empty function: no call, no failure

    // The same shape as above, now built from unions. Reducing at (10, 50) takes the x range 0 to
    // 40 of the middle band and extends it up and down as far as it stays covered, which leaves a
    // single rectangle.
    KRegion column(KRect(0, 0, 100, 40));
    column.unite(KRect(0, 40, 40, 60));
    column.unite(KRect(60, 40, 100, 60));
    column.unite(KRect(0, 60, 100, 100));
    column.reduceToColumn({10, 50});
    EXPECT_EQ(column.rects(), (Rects{{0, 0, 40, 100}}));
}

TEST(Region, StorageCopiesAndMoves)
{
    KRegion one(KRect(0, 0, 1, 1));
    EXPECT_EQ(one.capacity(), 1);
    KRegion many = regionOf({{0, 0, 1, 1}, {0, 2, 1, 3}, {0, 4, 1, 5}});
    // Capacity goes 1, 2, 4 as the three separate rectangles are appended.
    EXPECT_EQ(many.capacity(), 4); // appending doubles
    KRegion copy(many);
    // Growing the copy must leave the source at three rectangles, so the two cannot share storage.
    copy.unite(KRect(0, 6, 1, 7));
    EXPECT_EQ(many.count(), 3);
    EXPECT_EQ(copy.count(), 4);
    KRegion moved(std::move(copy));
    EXPECT_EQ(moved.count(), 4);
    EXPECT_TRUE(copy.isEmpty()); // NOLINT: a moved-from region is empty
    EXPECT_EQ(copy.capacity(), 1);
    KRegion movedInline(std::move(one));
    EXPECT_EQ(movedInline.rects(), (Rects{{0, 0, 1, 1}}));
    KRegion self = many;
    // The argument is the receiver itself, so its rectangles are read while the region may be
    // rewritten; the result must equal the start.
    self.unite(self);
    EXPECT_EQ(self.rects(), many.rects());
}

// Unions and subtractions of random integer rectangles, checked after every
// step against a set of pixels.
TEST(Region, RandomOperationsMatchAPixelModel)
{
    constexpr int Size = 48;
    // The fixed seed repeats the same run with the same standard library, so the step number in a
    // failure message can be reached again.
    std::mt19937 random(20261228);
    std::uniform_int_distribution<int> coordinate(0, Size);
    std::vector<bool> model(Size * Size, false);
    KRegion region;
    for (int step = 0; step < 600; ++step) {
        int x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        // Two of three steps add on average, so the region neither stays empty nor fills up for
        // good.
        const bool add = random() % 3 != 0;
        const KRect r{float(x0), float(y0), float(x1), float(y1)};
        if (add)
            region.unite(r);
        else
            region.subtract(r);
        // A rectangle without area changes no pixel, so the region has to ignore it too.
        if (x0 < x1 && y0 < y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    model[size_t(y * Size + x)] = add;
        }
        ASSERT_TRUE(region.checkInvariant()) << "step " << step << ": " << text(region);
        const Rects rects = region.rects();
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                // Coordinates are whole numbers, so testing the top left corner of a pixel decides
                // the whole pixel. Counting rather than a yes or no also finds overlapping
                // rectangles.
                int covered = 0;
                for (const KRect& q : rects)
                    covered += q.x0 <= x && x < q.x1 && q.y0 <= y && y < q.y1;
                ASSERT_LE(covered, 1) << "overlap at " << x << "," << y;
                ASSERT_EQ(covered == 1, bool(model[size_t(y * Size + x)]))
                    << "step " << step << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(SpanSet, UniteCases)
{
    using S = KSpanSet::Span;
    struct Case {
        std::vector<S> unite;
        std::vector<S> expected;
    };
    // Touching spans join, so {1, 9} closes the row {0, 1} to {9, 10} into {0, 10}, while {2, 8}
    // swallows only the two spans inside it. Empty, reversed and NaN spans in the last row add
    // nothing.
    const Case cases[] = {
        {{{0, 2}, {5, 20}, {4, 10}}, {{0, 2}, {4, 20}}},
        {{{0, 2}, {2, 4}}, {{0, 4}}},
        {{{10, 20}, {0, 5}}, {{0, 5}, {10, 20}}},
        {{{10, 20}, {5, 12}}, {{5, 20}}},
        {{{0, 1}, {3, 4}, {6, 7}, {9, 10}, {2, 8}}, {{0, 1}, {2, 8}, {9, 10}}},
        {{{0, 1}, {3, 4}, {6, 7}, {9, 10}, {1, 9}}, {{0, 10}}},
        {{{0, 1}, {5, 6}, {9, 10}, {2, 3}}, {{0, 1}, {2, 3}, {5, 6}, {9, 10}}},
        {{{0, 1}, {3, 3}, {5, 4}, {std::nanf(""), 8}}, {{0, 1}}},
    };
    for (const Case& c : cases) {
        KSpanSet set;
        for (const S& s : c.unite)
            set.unite(s.start, s.end);
        EXPECT_EQ(set.spans(), c.expected);
    }
}

} // namespace
