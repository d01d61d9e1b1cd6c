/*
 * Builds paths with KPathBuilder, turns them into DFVectorPath and checks the flat arrays that
 * result: a kind and a point for each element, with bounds and hints beside them. The helper
 * elements() copies those arrays into El values that gtest can compare and print. Kinds are plain
 * numbers: 0 moves, 1 draws a line, 2 is a cubic's first control point and 3 marks both its second
 * control point and its end. The last test covers the text form in both directions.
 */
#include "core/string/kstring.h"
#include "core/vector_path/platform/path_builder.h"
#include "core/vector_path/vector_path.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace {

using D = DFVectorPath;

struct El {
    int kind;
    float x, y;
    bool operator==(const El&) const = default;
};

std::vector<El> elements(const D& p)
{
    std::vector<El> out;
    for (int i = 0; i < p.count; ++i)
        out.push_back({p.kinds[i], p.points[i].x, p.points[i].y});
    return out;
}

void PrintTo(const El& e, std::ostream* os)
{
    *os << "{" << e.kind << ", " << e.x << ", " << e.y << "}";
}

TEST(VectorPath, CloseBecomesLineToSubpathStart)
{
    KPathBuilder a;
    a.moveTo(0, 0);
    a.lineTo(10, 0);
    a.lineTo(10, 10);
    a.close();
    EXPECT_EQ(elements(D(a)), (std::vector<El>{{0, 0, 0}, {1, 10, 0}, {1, 10, 10}, {1, 0, 0}}));

    KPathBuilder b;
    b.moveTo(1, 1);
    b.lineTo(2, 2);
    b.moveTo(5, 5);
    b.lineTo(6, 6);
    b.close();
    EXPECT_EQ(elements(D(b)).back(), (El{1, 5, 5}));

    KPathBuilder c;
    c.moveTo(1, 1);
    c.lineTo(2, 2);
    c.close();
    // Drawing on after a close without a moveTo keeps the old subpath start, so elements 2 and 4
    // both come back to (1,1).
    c.lineTo(3, 3);
    c.close();
    auto e = elements(D(c));
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[2], (El{1, 1, 1}));
    EXPECT_EQ(e[4], (El{1, 1, 1}));
}

TEST(VectorPath, QuadraticIsRaisedToCubic)
{
    KPathBuilder q;
    q.moveTo(0, 0);
    q.quadTo(3, 3, 6, 0);
    D p(q);
    // Each cubic control point lies two thirds of the way from a curve end to the quadratic
    // control (3,3): from (0,0) that is (2,2), from (6,0) it is (4,2). Halfway along, the curve
    // peaks at y = 3 / 2 = 1.5, which gives the bounds below.
    EXPECT_EQ(elements(p), (std::vector<El>{{0, 0, 0}, {2, 2, 2}, {3, 4, 2}, {3, 6, 0}}));
    // The curve's own extent, not its control point.
    EXPECT_EQ(p.bounds, KRect(0, 0, 6, 1.5f));
    EXPECT_EQ(p.hints, 0u);
}

TEST(VectorPath, EmptyAndCopies)
{
    // Braces, because D empty(KPathBuilder()) would declare a function.
    D empty{KPathBuilder()};
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.kinds, nullptr);
    EXPECT_EQ(empty.orientation(), 2);

    int32_t kinds[2] = {0, 1};
    D::Point pts[2] = {{0, 0}, {4, 4}};
    D external;
    external.count = 2;
    external.kinds = kinds;
    external.points = pts;
    external.bounds = {0, 0, 4, 4};
    // The external hint marks the arrays as borrowed; here they live on the stack. A copy gets
    // arrays of its own and so drops that hint, but keeps the shape bits.
    external.hints = D::ExternalDataHint | D::AreaShapeMask;
    D copy(external);
    EXPECT_NE(copy.kinds, kinds);
    EXPECT_EQ(copy.hints, uint32_t(D::AreaShapeMask));
    EXPECT_EQ(elements(copy), elements(external));

    D moved(std::move(copy));
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(moved.count, 2);
    external.clear(); // must not free the borrowed arrays
    EXPECT_EQ(kinds[1], 1);
}

TEST(VectorPath, ScaleTranslateAndOrientation)
{
    KPathBuilder sq;
    sq.moveTo(0, 0);
    sq.lineTo(10, 0);
    sq.lineTo(10, 10);
    sq.lineTo(0, 10);
    D p(sq);
    // Summing x0*y1 - x1*y0 over the edges gives +200 for this order and -200 for the reversed
    // square below: 1 and 0 tell these two directions apart.
    EXPECT_EQ(p.orientation(), 1);
    KPathBuilder rev;
    rev.moveTo(0, 10);
    rev.lineTo(10, 10);
    rev.lineTo(10, 0);
    rev.lineTo(0, 0);
    EXPECT_EQ(D(rev).orientation(), 0);

    KPathBuilder r;
    r.moveTo(0, 0);
    r.lineTo(10, 5);
    D s(r);
    s.scale(-1, 1);
    EXPECT_EQ(s.bounds, KRect(-10, 0, 0, 5));
    EXPECT_EQ(s.points[1].x, -10);
    s.translate(1, 2);
    EXPECT_EQ(s.bounds, KRect(-9, 2, 1, 7));
}

// FreeType outlines use 26.6 fixed point, so raw values are divided by 64: the control (192,384)
// is (3,6) and the end (384,0) is (6,0). Raising the conic to a cubic then gives the controls
// (2,4) and (4,4).
TEST(VectorPath, FreeTypeOutline)
{
    // One contour: on-curve (0,0), conic control (64,128), on-curve (128,0).
    FT_Vector points[3] = {{0, 0}, {192, 384}, {384, 0}};
    char tags[3] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON};
    short contours[1] = {2};
    FT_Outline outline{};
    outline.n_contours = 1;
    outline.n_points = 3;
    outline.points = points;
    outline.tags = tags;
    outline.contours = contours;
    KPathBuilder path = KPathBuilder::fromFreeTypeOutline(&outline);
    D p(path);
    // move, the conic raised to a cubic, the closing line, and the close.
    EXPECT_EQ(elements(p), (std::vector<El>{{0, 0, 0}, {2, 2, 4}, {3, 4, 4}, {3, 6, 0}, {1, 0, 0}, {1, 0, 0}}));
    EXPECT_TRUE(KPathBuilder::fromFreeTypeOutline(nullptr).isEmpty());
}

} // namespace

namespace {

TEST(VectorPath, TextForms)
{
    EXPECT_EQ(D::hintsText(0x1003), KString("DFVectorPath::Hint(AreaShapeMask|NonConvexShapeMask|OddEvenFill)"));
    EXPECT_EQ(D::hintsText(0x80), KString("DFVectorPath::Hint()"));
    bool ok = true;
    EXPECT_EQ(D::hintsFromText(KString("DFVectorPath::Hint(Foo)"), &ok), 0u);
    EXPECT_FALSE(ok);
    // Empty names between the bars are skipped; the two real ones together give 0x6000.
    EXPECT_EQ(D::hintsFromText(KString("DFVectorPath::Hint(|WindingFill||ImplicitClose)"), &ok), 0x6000u);
    EXPECT_TRUE(ok);
    D::hintsFromText(KString("DFVectorPath::Hint(WindingFill"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(D::kindName(7), KString("MoveToElement"));
    EXPECT_EQ(D::kindFromName(KString("CurveToDataElement"), &ok), 3);
    D::kindFromName(KString("curveToElement"), &ok);
    EXPECT_FALSE(ok);

    KPathBuilder b;
    b.moveTo(0.5, 0);
    b.curveTo(1, 2, 3, 4, 5, 0.25);
    D p(b);
    p.hints = D::ExternalDataHint | D::CurvedShapeMask; // only the word; the arrays stay owned
    const KString text = p.toText();
    p.hints = D::CurvedShapeMask;
    EXPECT_TRUE(text.startsWith(KString("DFVectorPath::Hint(CurvedShapeMask) 0.5 0 ")));
    D back;
    ASSERT_TRUE(back.fromText(text));
    EXPECT_EQ(elements(back), elements(p));
    EXPECT_EQ(back.hints, uint32_t(D::CurvedShapeMask));
    EXPECT_EQ(back.toText(), text);

    D bad(b);
    // After the hints come x, y, width and height of the bounds, then a kind name and two numbers
    // for each element; here the last y is missing. Because the size is stored, the bounds 3e38 0
    // 3e38 1 below would put the right edge at 6e38, beyond the float maximum of about 3.4e38.
    EXPECT_FALSE(bad.fromText(KString("DFVectorPath::Hint() 0 0 1 1 MoveToElement 1")));
    // A failed read leaves the path empty: the four elements taken from b are gone as well.
    EXPECT_EQ(bad.count, 0);
    EXPECT_EQ(bad.kinds, nullptr);
    EXPECT_FALSE(bad.fromText(KString("DFVectorPath::Hint() 0 0 1 x")));
    EXPECT_FALSE(bad.fromText(KString("DFVectorPath::Hint() 0 0 1 1 Move 1 2")));
    EXPECT_FALSE(bad.fromText(KString("DFVectorPath::Hint()  0 0 1 1"))); // double space: an empty word
    EXPECT_TRUE(bad.fromText(KString("DFVectorPath::Hint() 0 0 1 1")));
    EXPECT_EQ(bad.count, 0);
    // Non-finite numbers, and bounds whose far corner overflows, have no text
    // that reads back: refused.
    for (const char* text : {"DFVectorPath::Hint() inf 0 4.5 4", "DFVectorPath::Hint() 0 0 1 1 MoveToElement nan 2",
             "DFVectorPath::Hint() 3e38 0 3e38 1"})
        EXPECT_FALSE(bad.fromText(KString(text))) << text;
}

} // namespace
