/*
 * Puts polygons into a planar graph and checks the faces that it finds, by area, by exact point
 * order and by count. Crossings become vertices while polygons are added; buildEdges must then run
 * before cycles can walk the faces. Coordinates are fixed-point with 256 steps per unit, and the
 * units helper lets the tests write plain numbers. Problems met while walking go to the stream
 * passed to cycles, so an empty log is part of the expected result.
 */
#include "core/polygon/planar_graph.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Point = PlanarGraph::Point;

std::vector<Point> units(std::initializer_list<std::pair<double, double>> pts)
{
    std::vector<Point> out;
    // Scaling by 256 turns 2.5 into 640. The cast cuts off whatever is finer than 1/256.
    for (auto [x, y] : pts)
        out.push_back({int32_t(x * 256), int32_t(y * 256)});
    return out;
}

std::string text(const PlanarGraph::Cycle& c)
{
    std::ostringstream s;
    for (const Point& p : c)
        s << p;
    return s.str();
}

TEST(PlanarGraph, PointPrintsInUnits)
{
    std::ostringstream s;
    s << Point{640, 256} << Point{-128, 0};
    EXPECT_EQ(s.str(), "(2.5,1)(-0.5,0)");
}

TEST(PlanarGraph, AreaIsPositiveForClockwiseOrder)
{
    // A unit square gives 256 and not 65536, so areas are in 1/256 of a square unit. The sign
    // follows the order of the points, and fewer than three enclose nothing.
    EXPECT_EQ(PlanarGraph::area(units({{0, 0}, {0, 1}, {1, 1}, {1, 0}})), 256);
    EXPECT_EQ(PlanarGraph::area(units({{0, 0}, {1, 0}, {1, 1}, {0, 1}})), -256);
    EXPECT_EQ(PlanarGraph::area(units({{0, 0}, {1, 1}})), 0);
}

TEST(PlanarGraph, SingleSquareGivesOneFace)
{
    PlanarGraph g;
    g.addPolygon(units({{0, 0}, {0, 2}, {2, 2}, {2, 0}}));
    // An empty polygon is accepted and adds neither vertices nor faces.
    g.addPolygon({});
    g.buildEdges();
    std::ostringstream log;
    auto cycles = g.cycles(log);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(PlanarGraph::area(cycles[0]), 4 * 256);
    EXPECT_EQ(cycles[0].size(), 4u);
    EXPECT_EQ(log.str(), "");
}

TEST(PlanarGraph, OverlappingSquaresShareTheirCrossings)
{
    PlanarGraph g;
    g.addPolygon(units({{0, 0}, {0, 2}, {2, 2}, {2, 0}}));
    g.addPolygon(units({{1, 1}, {1, 3}, {3, 3}, {3, 1}}));
    // 4 + 4 corners and the two crossings (1,2) and (2,1).
    EXPECT_EQ(g.vertices().size(), 10u);
    g.buildEdges();
    std::ostringstream log;
    auto cycles = g.cycles(log);
    ASSERT_EQ(cycles.size(), 3u);
    std::vector<int> areas;
    for (auto& c : cycles)
        areas.push_back(PlanarGraph::area(c));
    std::sort(areas.begin(), areas.end());
    // The squares have 4 square units each and share 1, so the faces are the overlap of 1 and two
    // remainders of 3.
    EXPECT_EQ(areas, (std::vector<int>{256, 3 * 256, 3 * 256}));
    EXPECT_EQ(log.str(), "");
}

TEST(PlanarGraph, EdgeEndingOnAnotherIsNotSplit)
{
    PlanarGraph g;
    g.addEdge({0, 0}, {512, 0});
    g.addEdge({256, 256}, {256, 0}); // ends on the first edge's interior
    // A crossing vertex is made where edges cut through each other, not where one merely ends on
    // the other. So there are just the four end points, and the first edge still leads straight to
    // (512,0).
    EXPECT_EQ(g.vertices().size(), 4u);
    EXPECT_EQ(g.vertices()[0]->next.size(), 1u);
    EXPECT_EQ(g.vertices()[0]->next[0]->point, (Point{512, 0}));
}

TEST(PlanarGraph, TestCommandPolygons)
{
    PlanarGraph g;
    g.addPolygon(units({{2, 4}, {5, 4}, {5, 2}, {2, 2}}));
    g.addPolygon(units({{0, 0}, {0, 5}, {3, 5}, {3, 3}, {1, 3}, {1, 1}, {4, 1}, {4, 3}, {6, 3}, {6, 0}}));
    g.buildEdges();
    std::ostringstream log;
    auto cycles = g.cycles(log);
    EXPECT_EQ(log.str(), "");
    // Comparing texts fixes the order of the faces as well as the starting point and direction of
    // each, so a change in how the graph is walked shows up here.
    std::vector<std::string> texts;
    for (auto& c : cycles)
        texts.push_back(text(c));
    // The two faces shared by both polygons, the rectangle's own part, the
    // outline's own part and the hole of the notch inside the rectangle.
    EXPECT_EQ(texts,
        (std::vector<std::string>{
            "(2,4)(3,4)(3,3)(2,3)",
            "(2,4)(2,3)(1,3)(1,1)(4,1)(4,2)(5,2)(5,3)(6,3)(6,0)(0,0)(0,5)(3,5)(3,4)",
            "(5,4)(5,3)(4,3)(4,2)(2,2)(2,3)(3,3)(3,4)",
            "(5,2)(4,2)(4,3)(5,3)",
            "(2,2)(4,2)(4,1)(1,1)(1,3)(2,3)",
        }));
    int total = 0;
    for (auto& c : cycles)
        total += PlanarGraph::area(c);
    // In the order listed above, the faces measure 1, 16, 4, 1 and 4 square units.
    EXPECT_EQ(total, 26 * 256); // the union (22) and the hole (4)

    std::ostringstream dump;
    g.dump(dump);
    // Vertices are dumped in the order they were added, each with its outgoing and incoming
    // neighbours.
    EXPECT_TRUE(dump.str().starts_with("(2,4) ->\n    out (3,4)\n    in  (2,3)\n(5,4) ->\n")) << dump.str();
}

TEST(PlanarGraph, LargeCoordinatesDoNotOverflow)
{
    // Beyond the 32-bit product range the arithmetic stays defined.
    PlanarGraph g;
    // These are raw coordinates, not units. Products reach 2^40 and more, beyond 32 bits, while
    // the layout is again two overlapping squares and so gives three faces.
    g.addPolygon({{0, 0}, {0, 1 << 20}, {1 << 20, 1 << 20}, {1 << 20, 0}});
    g.addPolygon({{1 << 19, 1 << 19}, {1 << 19, 3 << 19}, {3 << 19, 3 << 19}, {3 << 19, 1 << 19}});
    g.buildEdges();
    std::ostringstream log;
    EXPECT_EQ(g.cycles(log).size(), 3u);
}

} // namespace
