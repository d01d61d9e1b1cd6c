#include "core/glyphs/df_polygonizer.h"

#include "core/string/kstring.h"
#include "core/vector_path/vector_path.h"
#include "support/glyph_polygons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

using GlyphTest::Contour;
using P = DFFixedPoint;

// A fixture path: the text form, spread over lines.
DFVectorPath fixture(const std::string& name)
{
    std::ifstream in(std::string(KIVO_GLYPH_FIXTURES) + "/" + name);
    std::stringstream words;
    words << in.rdbuf();
    std::string text, word;
    while (words >> word)
        text += (text.empty() ? "" : " ") + word;
    DFVectorPath path;
    EXPECT_TRUE(path.fromText(KString(text.c_str()))) << name;
    return path;
}

struct Result {
    std::vector<P> vertices;
    std::vector<uint32_t> indices;
    std::vector<Contour> contours;
};

Result polygonize(const DFVectorPath& path, DFOutlineTransform t = {})
{
    Result r;
    EXPECT_TRUE(polygonizeOutline(path, t, r.vertices, r.indices));
    std::string why;
    r.contours = GlyphTest::contoursOf(r.vertices, r.indices, &why);
    EXPECT_EQ(why, "");
    const auto edges = GlyphTest::edgesOf(r.contours);
    EXPECT_EQ(GlyphTest::crossingCount(edges), 0);
    EXPECT_EQ(GlyphTest::wrongSides(edges, edges.size()), 0);
    return r;
}

bool holds(const std::vector<P>& vertices, P p)
{
    return std::find(vertices.begin(), vertices.end(), p) != vertices.end();
}

constexpr int32_t px = 256;

TEST(DFPolygonizerTest, OutlineCases)
{
    struct Case {
        const char* file;
        size_t contours;
        double area; // filled pixels
    };
    const Case cases[] = {
        {"empty_contours.txt", 0, 0},
        {"touching_triangles.txt", 2, 100},
        {"figure_eight.txt", 2, 50},
        {"identical_contours.txt", 1, 400},
        {"inner_same_direction.txt", 1, 400},
        {"inner_opposite_direction.txt", 2, 300},
        // Two contours sharing part of an edge: one outline, no seam.
        {"abutting_contours.txt", 1, 370},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = polygonize(fixture(c.file));
        EXPECT_EQ(r.contours.size(), c.contours);
        EXPECT_DOUBLE_EQ(GlyphTest::filledAreaPixels(r.contours), c.area);
        if (c.contours == 0) {
            EXPECT_TRUE(r.indices.empty());
        }
    }
}

TEST(DFPolygonizerTest, QuadraticSentAsCubic)
{
    // The quadratic keeps its one control point; a cubic whose implied
    // control points differ by 0.001 keeps its two.
    const Result quadratic = polygonize(fixture("quadratic_as_cubic.txt"));
    EXPECT_TRUE(holds(quadratic.vertices, {40 * px, 80 * px}));
    EXPECT_FALSE(holds(quadratic.vertices, {6827, 13653}));
    const Result cubic = polygonize(fixture("near_quadratic_cubic.txt"));
    EXPECT_FALSE(holds(cubic.vertices, {40 * px, 80 * px}));
    EXPECT_TRUE(holds(cubic.vertices, {6827, 13653}));
    // Both are flattened to the same region, a parabola segment: 2/3 of the
    // 80 x 40 box.
    for (const Result* r : {&quadratic, &cubic}) {
        ASSERT_EQ(r->contours.size(), 1u);
        EXPECT_NEAR(GlyphTest::filledAreaPixels(r->contours), 80 * 40 * 2.0 / 3, 80 * 40 * 0.01);
    }
}

TEST(DFPolygonizerTest, CrossingsAndTouches)
{
    // Touching at a vertex splits nothing: the six points and no other.
    const Result touching = polygonize(fixture("touching_triangles.txt"));
    EXPECT_EQ(touching.indices.size(), 8u);
    for (const Contour& c : touching.contours)
        EXPECT_EQ(c.size(), 3u);

    // The figure-eight's crossing is one vertex that both contours share.
    const Result eight = polygonize(fixture("figure_eight.txt"));
    const P middle{5 * px, 5 * px};
    EXPECT_EQ(std::count(eight.vertices.begin(), eight.vertices.end(), middle), 1);
    ASSERT_EQ(eight.contours.size(), 2u);
    for (const Contour& c : eight.contours)
        EXPECT_TRUE(std::find(c.begin(), c.end(), middle) != c.end());

    // A crossing off the grid is rounded; curves crossing lines and a looped
    // cubic are resolved too (polygonize checks that nothing crosses).
    const Result offGrid = polygonize(fixture("off_grid_crossing.txt"));
    EXPECT_EQ(offGrid.contours.size(), 2u);
    const DFVectorPath loopPath = fixture("overlaps_and_loop.txt");
    const Result loops = polygonize(loopPath);
    EXPECT_GE(loops.contours.size(), 2u);
    const double sampled = GlyphTest::sampledNonzeroArea(loopPath, {}, 0.05);
    EXPECT_NEAR(GlyphTest::filledAreaPixels(loops.contours), sampled, sampled * 0.005);
}

TEST(DFPolygonizerTest, HoleTurnsTheOtherWay)
{
    const Result r = polygonize(fixture("inner_opposite_direction.txt"));
    ASSERT_EQ(r.contours.size(), 2u);
    const double a0 = GlyphTest::filledArea2(r.contours[0]) / 2 / 65536;
    const double a1 = GlyphTest::filledArea2(r.contours[1]) / 2 / 65536;
    EXPECT_DOUBLE_EQ(std::max(a0, a1), 400);
    EXPECT_DOUBLE_EQ(std::min(a0, a1), -100);
}

TEST(DFPolygonizerTest, PathWithoutElementTypes)
{
    // One polygon; repeated points and a closing copy of the first dropped.
    DFVectorPath::Point points[] = {{0, 0}, {0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    DFVectorPath path;
    path.count = 6;
    path.points = points;
    path.hints = DFVectorPath::ExternalDataHint;
    const Result r = polygonize(path, {1, 1, 2, 2});
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(r.contours[0].size(), 4u);
    EXPECT_DOUBLE_EQ(GlyphTest::filledAreaPixels(r.contours), 64);
    path.points = nullptr;
    path.count = 0;
}

TEST(DFPolygonizerTest, RefusesWhatItCannotRepresent)
{
    // Non-finite points and points beyond the arithmetic's reach give
    // nothing, with both lists emptied.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, std::numeric_limits<float>::infinity(), 1e12f}) {
        DFVectorPath::Point points[] = {{0, 0}, {bad, 0}, {4, 4}};
        DFVectorPath path;
        path.count = 3;
        path.points = points;
        path.hints = DFVectorPath::ExternalDataHint;
        std::vector<P> vertices{{1, 1}};
        std::vector<uint32_t> indices{7};
        EXPECT_FALSE(polygonizeOutline(path, {}, vertices, indices)) << bad;
        EXPECT_TRUE(vertices.empty());
        EXPECT_TRUE(indices.empty());
        path.points = nullptr;
        path.count = 0;
    }
}

// A star polygon {n/k}: every edge crosses many others.
DFVectorPath star(int n, int k, double radius)
{
    KPathBuilder b;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * double((i * k) % n) / n;
        const double x = radius + radius * std::cos(a), y = radius + radius * std::sin(a);
        if (i == 0)
            b.moveTo(x, y);
        else
            b.lineTo(x, y);
    }
    b.close();
    return DFVectorPath(b);
}

TEST(DFPolygonizerTest, ManyCrossings)
{
    // A heptagram resolves to its outline: a seven-pointed star without
    // the crossings inside.
    const Result heptagram = polygonize(star(7, 3, 40));
    ASSERT_EQ(heptagram.contours.size(), 1u);
    EXPECT_EQ(heptagram.contours[0].size(), 14u);
    // Hundreds of thousands of crossings are beyond any glyph: refused
    // quickly, with both lists empty.
    std::vector<P> vertices;
    std::vector<uint32_t> indices;
    EXPECT_FALSE(polygonizeOutline(star(601, 300, 400), {}, vertices, indices));
    EXPECT_TRUE(vertices.empty());
    EXPECT_TRUE(indices.empty());
}

TEST(DFPolygonizerTest, WideOutline)
{
    // A glyph spanning 30,000 units at the coarse field scale: products
    // that 32 bits would overflow.
    KPathBuilder b;
    b.moveTo(0, 0);
    b.curveTo(30000, 0, 30000, 30000, 0, 30000);
    b.lineTo(15000, 15000);
    b.close();
    b.moveTo(29000, 100);
    b.lineTo(100, 29900);
    b.lineTo(29000, 29900);
    b.close();
    const Result r = polygonize(DFVectorPath(b), {5, 5, 1.0 / 16, 1.0 / 16});
    EXPECT_GE(r.contours.size(), 1u);
    EXPECT_GT(GlyphTest::filledAreaPixels(r.contours), 1000.0 * 1000);
}

// Every glyph of a font at the glyph cache's outline size, as the field
// builder reads it: closed, uncrossed contours with the filled side where
// it belongs, covering what FreeType covers.
void checkEveryGlyph(const char* file)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, file, 0, &face), 0) << file;
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 864), 0);
    int checked = 0, areaMisses = 0;
    for (FT_UInt glyph = 0; glyph < FT_UInt(face->num_glyphs); ++glyph) {
        DFVectorPath path = GlyphTest::glyphPath(face, glyph);
        if (path.count == 0)
            continue;
        // FreeType's coverage at the outline's size, where its own
        // flattening is finest, scaled to the field's pixels.
        const double coverage = GlyphTest::freeTypeCoverage(library, face) / 64;
        std::vector<P> vertices;
        std::vector<uint32_t> indices;
        ASSERT_TRUE(polygonizeOutline(path, {5, 5, 1.0 / 8, 1.0 / 8}, vertices, indices)) << glyph;
        std::string why;
        const auto contours = GlyphTest::contoursOf(vertices, indices, &why);
        ASSERT_EQ(why, "") << glyph;
        const auto edges = GlyphTest::edgesOf(contours);
        EXPECT_EQ(GlyphTest::crossingCount(edges), 0) << "glyph " << glyph;
        EXPECT_EQ(GlyphTest::wrongSides(edges, 16), 0) << "glyph " << glyph;
        const double area = GlyphTest::filledAreaPixels(contours);
        if (coverage > 0 && std::fabs(area - coverage) > 0.005 * coverage) {
            ++areaMisses;
            ADD_FAILURE() << file << " glyph " << glyph << ": area " << area << ", FreeType " << coverage;
        }
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(areaMisses, 0);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(DFPolygonizerTest, EveryGlyphOfInterRegular)
{
    checkEveryGlyph("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
}

TEST(DFPolygonizerTest, EveryGlyphOfRobotoRegular)
{
    checkEveryGlyph("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf");
}

} // namespace
