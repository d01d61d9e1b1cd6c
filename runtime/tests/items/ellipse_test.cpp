/*
 * Checks the geometry of ellipses, rings and arcs by reading back recorded meshes, without drawing
 * any pixels. The fixture opens a frame in begin(), which each of its tests calls first because
 * TearDown ends that frame. paint() then records one item into the emptied script, and
 * vertexCount() and vertices() look at the mesh op it left. Expected counts are built from the
 * same segment functions the meshes are checked against, so they follow the size and scale in use.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/arc_ellipse.h"
#include "runtime/items/ellipse.h"
#include "runtime/items/ellipse_mesh.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/rectangle_mesh.h"
#include "runtime/paint/shape_mesh.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A canvas recording a frame of a 200 x 100 root at scale 1 or 2.
class EllipsePainting : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    // A member and not a local of begin(), because the painter keeps pointing at it until
    // TearDown.
    ItemPaintData data;
    // Borrowed from the recorder. TearDown drops the script that endFrame returns, so this pointer
    // is good only between begin() and TearDown.
    CanvasPaintScript* script = nullptr;
    RootedItems items;

    void begin(float scale = 1)
    {
        root.setSize(200, 100);
        root.setScale(scale);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, int(200 * scale), int(100 * scale)});
        data = ItemPaintData();
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
    }
    void TearDown() override
    {
        canvas.recorder().endFrame();
        canvas.recorder().painter().state = nullptr;
        items.release();
    }
    template <class T>
    T* make(float w, float h)
    {
        T* item = items.make<T>();
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    int paint(Item* item)
    {
        // Emptying the script makes the returned count that of this item alone and puts its first
        // op at index 0, however often a test paints.
        script->truncate(0);
        canvas.paintItem(data, &root, item, nullptr);
        return script->opCount();
    }
    // Valid only for an op whose payload is a coloured mesh, as the cast is unchecked. The 12 is
    // the size of a vertex in bytes and has to agree with SubmittedShapeVertex, by which
    // vertices() steps.
    int vertexCount(int op) const
    {
        return int(
            static_cast<const CanvasPainter::ColoredMeshPayload*>(script->op(op)->payload)->vertices.byteSize / 12);
    }
    const SubmittedShapeVertex* vertices(int op) const
    {
        const auto* payload = static_cast<const CanvasPainter::ColoredMeshPayload*>(script->op(op)->payload);
        // The payload holds no vertices, only an offset into the recorder's shared vertex data.
        // The const_cast is there to reach the recorder from a const method; nothing is written.
        return reinterpret_cast<const SubmittedShapeVertex*>(
            const_cast<Canvas&>(canvas).recorder().vertexData().bytes() + payload->vertices.byteOffset);
    }
};

TEST(EllipseMesh, QuarterSegments)
{
    // The radius is in pixels: 1000 units wide at scale 2 is 1000 / 2 * 2 = 1000. The cases pin
    // the lower bound of 3 and the upper bound of 36 with growth in between, and values with no
    // usable integer end at the lower bound.
    struct Case {
        double radius;
        int segments;
    } cases[] = {
        {1000, 36}, // 1000 units wide at scale 2
        {4, 3}, // 4 units wide at scale 2
        {0, 3},
        {5.8, 4},
        {6, 4},
        {60, 32},
        {std::numeric_limits<double>::quiet_NaN(), 3},
        {1e300, 3}, // beyond 32 bits: the lowest integer
        {-1e300, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EllipseMesh::quarterSegments(c.radius), c.segments) << c.radius;
}

TEST_F(EllipsePainting, SegmentsFollowThePixelScale)
{
    begin(2);
    // The long side leads to the upper bound although the ellipse is only 10 high. The 4 x 4 one
    // has a radius of 4 pixels and gets the minimum.
    EXPECT_EQ(EllipseMesh::ellipseSegments(data, 1000, 10), 36);
    EXPECT_EQ(EllipseMesh::ellipseSegments(data, 4, 4), 3);
}

TEST_F(EllipsePainting, OutlineRunsDownTheLeftAndBackUpTheRight)
{
    begin();
    ShapeMesh mesh;
    const int n = 4;
    EllipseMesh::outline(mesh, data, 100, 50, n, 1, 0);
    // Each quarter has n + 1 points and shares none with its neighbour, so points where quarters
    // meet occur twice. With n = 4 that makes 20 vertices, the left-most at indices 4 and 5.
    ASSERT_EQ(mesh.vertexCount(), 4 * n + 4);
    EXPECT_NEAR(mesh.vertices[0].x, 50, 1e-4);
    EXPECT_NEAR(mesh.vertices[0].y, 0, 1e-4);
    EXPECT_NEAR(mesh.vertices[size_t(n)].x, 0, 1e-4); // the left-most point, twice
    EXPECT_NEAR(mesh.vertices[size_t(n + 1)].x, 0, 1e-4);
    EXPECT_NEAR(mesh.vertices[size_t(2 * n + 1)].y, 50, 1e-4);
    for (int i = 0; i < 2 * n + 2; ++i) {
        const ShapeVertex& v = mesh.vertices[size_t(i)];
        // The right half mirrors the left in reverse order: with n = 4, vertex 0 faces 19 and
        // vertex 9 faces 10. Both of a pair share the same y exactly, so no tolerance is given
        // there.
        const ShapeVertex& facing = mesh.vertices[size_t(4 * n + 3 - i)];
        EXPECT_NEAR(facing.x, 100 - v.x, 1e-4);
        EXPECT_EQ(facing.y, v.y);
        // Offsets are converted: half a pixel, pointing inwards.
        EXPECT_EQ(v.offsetWeight, 0);
        EXPECT_NEAR(std::hypot(v.offsetX, v.offsetY), 0.5f, 1e-3);
        // On the left half inwards means towards larger x. The small negative bound allows for
        // rounding where the offset is nearly vertical.
        EXPECT_GE(v.offsetX, -1e-6);
    }
}

TEST_F(EllipsePainting, EllipseCasesDecideWhatIsDrawn)
{
    begin();
    const Color red = Color::fromArgb(0xFFFF0000), blue = Color::fromArgb(0xFF0000FF);
    const Color clear = Color::fromArgb(0x00000000);
    KEllipse* e = make<KEllipse>(100, 50);
    // Defaults: opaque black, one filled mesh with its fringe.
    const int n = EllipseMesh::ellipseSegments(data, 100, 50);
    ASSERT_EQ(paint(e), 1);
    // A fill is two outlines, the outer one transparent to form the fringe. If n were 10, an
    // outline would have 44 vertices and the fill 88.
    EXPECT_EQ(vertexCount(0), 2 * (4 * n + 4));
    EXPECT_EQ(vertices(0)[0].color, Color(0).premultiplied());
    EXPECT_TRUE(e->paintsContent());

    // A border: one ring mesh of four outlines, the middle of the band in
    // the border colour.
    e->setWidth(100);
    e->setHeight(100);
    e->setColor(red);
    e->setBorderColor(blue);
    e->setBorderWidth(10);
    const int m = EllipseMesh::ellipseSegments(data, 100, 100);
    ASSERT_EQ(paint(e), 1);
    EXPECT_EQ(vertexCount(0), 4 * (4 * m + 4));
    EXPECT_EQ(vertices(0)[0].color, blue.premultiplied());
    // The fourth outline starts after three of 4 * m + 4 vertices and carries the fill colour, so
    // border and fill share one mesh and one op.
    EXPECT_EQ(vertices(0)[3 * (4 * m + 4)].color, red.premultiplied());

    // A border of half the side covers the ellipse: one fill of the border.
    e->setBorderWidth(50);
    ASSERT_EQ(paint(e), 1);
    EXPECT_EQ(vertexCount(0), 2 * (4 * m + 4));
    EXPECT_EQ(vertices(0)[0].color, blue.premultiplied());

    // The opaque border of the fill colour adds nothing.
    e->setBorderColor(red);
    e->setBorderWidth(10);
    ASSERT_EQ(paint(e), 1);
    EXPECT_EQ(vertexCount(0), 2 * (4 * m + 4));

    // Negative and NaN borders paint as none.
    for (float width : {-4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // The border is made blue again so that it differs from the red fill; with equal colours
        // the count would be two outlines whatever the width.
        e->setBorderColor(blue);
        e->setBorderWidth(width);
        ASSERT_EQ(paint(e), 1);
        EXPECT_EQ(vertexCount(0), 2 * (4 * m + 4));
    }
    EXPECT_FALSE(e->needsOpacityGroup()); // no gradient

    // Transparent without a border: nothing, and not found under a point.
    e->setColor(clear);
    e->setBorderWidth(0);
    EXPECT_EQ(paint(e), 0);
    EXPECT_FALSE(e->paintsContent());
    // With a border it is drawn, the fill test stays false.
    e->setBorderWidth(4);
    // paint() and paintsContent() part ways here: the border alone is worth an op, while
    // paintsContent() answers for the fill.
    EXPECT_EQ(paint(e), 1);
    EXPECT_FALSE(e->paintsContent());
    e->setBorderColor(clear);
    EXPECT_EQ(paint(e), 0);

    // Sizes that are not positive and finite paint nothing.
    e->setColor(red);
    // The width stays at 100, so one bad side is enough to drop the whole ellipse.
    for (float h : {0.0f, -5.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        e->setHeight(h);
        EXPECT_EQ(paint(e), 0) << h;
    }
}

TEST_F(EllipsePainting, ClipShapeIsTheEllipseWhenClipping)
{
    begin();
    KEllipse* e = make<KEllipse>(40, 20);
    // The item type alone does not decide the kind; it changes from a plain rectangle only once
    // clipping is on.
    EXPECT_EQ(e->clipShape().kind, Item::ClipShape::PlainRect);
    e->setClip(true);
    EXPECT_EQ(e->clipShape().kind, Item::ClipShape::Ellipse);
}

TEST_F(EllipsePainting, ArcOutlineHasTwoMPlusTwoVertices)
{
    begin();
    ArcEllipse* arc = make<ArcEllipse>(100, 100);
    EXPECT_EQ(arc->arcLength(), 360);
    EXPECT_EQ(paint(arc), 0); // borderWidth 0
    arc->setBorderWidth(10);
    // The radius can be passed as it is, half of 100, because begin() was called at scale 1 and
    // units equal pixels.
    const int n = EllipseMesh::quarterSegments(50);
    struct Case {
        float length;
        int m;
    } cases[] = {
        {90, n + 1},
        {360, 4 * n + 1},
        {400, 4 * n + 1},
        {-20, 0},
        {180, 2 * n + 1},
    };
    for (const Case& c : cases) {
        arc->setArcLength(c.length);
        if (c.m == 0) {
            EXPECT_EQ(paint(arc), 0) << c.length;
            continue;
        }
        ASSERT_EQ(paint(arc), 1) << c.length;
        EXPECT_EQ(vertexCount(0), 2 * (2 * c.m + 2)) << c.length;
    }
    // The quarter band runs from 12 o'clock to 3 o'clock.
    arc->setArcLength(90);
    ASSERT_EQ(paint(arc), 1);
    const SubmittedShapeVertex* v = vertices(0);
    // The vertex count of one outline. Indices 0 to n + 1 are the outer edge and n + 2 to e - 1
    // the inner edge, which runs backwards. The tolerance of 0.6 leaves room for the half-pixel
    // fringe offset.
    const int e = 2 * (n + 1) + 2;
    EXPECT_NEAR(v[0].x, 50, 0.6);
    EXPECT_NEAR(v[0].y, 0, 0.6);
    EXPECT_NEAR(v[n + 1].x, 100, 0.6); // the end vertex
    EXPECT_NEAR(v[n + 1].y, 50, 0.6);
    EXPECT_NEAR(v[e - 1].x, 50, 0.6); // the inner edge ends at the top
    EXPECT_NEAR(v[e - 1].y, 10, 0.6);
    for (int i = 0; i < e; ++i) {
        // The whole quarter lies right of and above the centre at 50, 50, within the same
        // tolerance.
        EXPECT_GE(v[i].x, 49.4f);
        EXPECT_LE(v[i].y, 50.6f);
    }
}

TEST_F(EllipsePainting, ArcBadInputPaintsNothingOrClamps)
{
    begin();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ArcEllipse* arc = make<ArcEllipse>(60, 60);
    arc->setBorderWidth(5);
    // Shows that the arc paints with good values, so that each zero below comes from the one
    // property just spoilt. Every property is put back before the next is tried.
    ASSERT_EQ(paint(arc), 1);
    for (float h : {0.0f, -1.0f, nan, inf}) {
        arc->setHeight(h);
        EXPECT_EQ(paint(arc), 0) << h;
    }
    arc->setHeight(60);
    for (float bw : {0.0f, -3.0f, nan, inf}) {
        arc->setBorderWidth(bw);
        EXPECT_EQ(paint(arc), 0) << bw;
    }
    arc->setBorderWidth(5);
    arc->setArcLength(nan);
    EXPECT_EQ(paint(arc), 0);
    arc->setArcLength(90);
    // Only the alpha is zero here; the red left in the colour must not cause an op.
    arc->setColor(Color::fromArgb(0x00FF0000));
    EXPECT_EQ(paint(arc), 0);
    // A band wider than the radius stops at the centre.
    arc->setColor(Color::fromArgb(0xFF00FF00));
    arc->setBorderWidth(100);
    ASSERT_EQ(paint(arc), 1);
    const SubmittedShapeVertex* v = vertices(0);
    const int n = EllipseMesh::quarterSegments(30);
    const int e = 2 * (n + 1) + 2;
    // The radius is 30 and the band 100, so the inner edge collapses: all its vertices meet at the
    // centre 30, 30 instead of crossing to the far side.
    for (int i = n + 2; i < e; ++i) {
        EXPECT_NEAR(v[i].x, 30, 0.6) << i;
        EXPECT_NEAR(v[i].y, 30, 0.6) << i;
    }
}

} // namespace
