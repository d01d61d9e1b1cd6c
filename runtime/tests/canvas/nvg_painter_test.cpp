/*
 * Checks the vector painter from its state and path commands up to the operations it leaves in a
 * canvas frame. A painter writes transformed commands into a context, fill() and stroke() turn
 * them into draw records, and a flush, at the latest when the painter goes out of scope, closes a
 * range of records. The first fixture uses a bare context and reads its buffers directly; the
 * second paints on a real canvas frame, where a flush becomes one operation and tessellation
 * happens at the end of the frame. Further tests cover text, its alignment and painters without a
 * canvas.
 */
#include "core/text/platform/text_font.h"
#include "core/vector_path/platform/path_builder.h"
#include "core/vector_path/vector_path.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/glyphs.h"
#include "runtime/paint/gl_nvg_context.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/nvg_painter_context.h"
#include "runtime/paint/paint_script_layer.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Gives each test an empty context of its own. Tests put a painter on it and then look into the
// context, whose path holds the floats of the current path: a command code followed by its
// operands.
class VectorPainter : public ::testing::Test {
protected:
    NVGPainterContext context;

    const std::vector<float>& path() const { return context.path; }
    // Lists the command codes without their operands. The step is the length of a command in
    // floats: 7 for a code and three points, 1 for a close, 2 for a winding and 3 for a code and
    // one point. A rect is therefore 3 + 3 + 3 + 3 + 1 = 13 floats.
    std::vector<int32_t> codes() const
    {
        // Walks the current path's commands.
        std::vector<int32_t> out;
        const auto& p = context.path;
        size_t i = 0;
        while (i < p.size()) {
            const int32_t code = int32_t(p[i]);
            out.push_back(code);
            i += code == NVGPainter::BezierTo ? 7 : code == NVGPainter::Close ? 1 : code == 4 ? 2 : 3;
        }
        return out;
    }
};

TEST_F(VectorPainter, FreshStateAndStack)
{
    NVGPainter p(&context, 1);
    const NVGPainter::State& s = p.state();
    EXPECT_EQ(s.fill.innerColor[3], 1);
    EXPECT_EQ(s.fill.innerColor[0], 0);
    EXPECT_EQ(s.fill.feather, 1);
    EXPECT_EQ(s.stroke.feather, 0);
    EXPECT_EQ(s.strokeWidth, 1);
    EXPECT_EQ(s.miterLimit, 10);
    EXPECT_EQ(s.lineCap, NVGPainter::LineCap::Butt);
    EXPECT_EQ(s.lineJoin, NVGPainter::LineJoin::Miter);
    EXPECT_EQ(s.strokeAlignment, NVGPainter::Center);
    EXPECT_EQ(s.fontSize, 12);

    p.translate(3, 4);
    for (int i = 0; i < 3; i++) {
        p.save();
        p.rotate(30);
    }
    // One restore more than there were saves: the last finds nothing to pop and must leave the
    // bottom state, with its translation, as it is.
    for (int i = 0; i < 4; i++)
        p.restore();
    EXPECT_EQ(context.states.size(), 1u);
    float t[6];
    p.currentTransform(t);
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[4], 3);
    EXPECT_EQ(t[5], 4);
    p.reset();
    p.currentTransform(t);
    EXPECT_EQ(t[4], 0);
}

TEST_F(VectorPainter, CommandsAreStoredTransformed)
{
    NVGPainter p(&context, 1);
    // Angles are in degrees, so (1, 0) turns to (0, 1). The cosine of 90 degrees isn't exactly
    // zero in floating point, hence the tolerance.
    p.rotate(90);
    p.moveTo(1, 0);
    ASSERT_EQ(path().size(), 3u);
    EXPECT_NEAR(path()[1], 0, 1e-6);
    EXPECT_NEAR(path()[2], 1, 1e-6);
    // The last command point stays untransformed.
    EXPECT_EQ(context.lastX, 1);
    EXPECT_EQ(context.lastY, 0);

    p.resetTransform();
    p.beginPath();
    p.translate(10, 0);
    p.scale(2, 2);
    // The scale was added last and so acts on the point first: 1 * 2 + 10 = 12 and 1 * 2 + 0 = 2.
    p.lineTo(1, 1);
    EXPECT_EQ(path()[1], 12);
    EXPECT_EQ(path()[2], 2);

    // Non-finite operands drop the command.
    p.beginPath();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    p.moveTo(nan, 0);
    p.bezierTo(0, 0, 1, std::numeric_limits<float>::infinity(), 2, 2);
    p.arc(NVGPainter::Clockwise, 0, 0, nan, 0, 90);
    p.roundedRect(0, 0, 10, 10, nan);
    EXPECT_TRUE(path().empty());
}

TEST_F(VectorPainter, ArcsAndRoundedShapes)
{
    NVGPainter p(&context, 1);
    // A sweep is limited to one full turn, so -720 and 1000 give as many curves as 360. The
    // quarter turns are counted with 0.5 added and then cut: 300 degrees is 3.33 + 0.5, so 3
    // curves, and 90 is 1.5, so 1.
    struct Case {
        int32_t direction;
        float a0, a1;
        size_t beziers;
    } cases[] = {
        {NVGPainter::Clockwise, 0, 360, 4}, // (int)(2pi / (pi/2) + 0.5)
        {NVGPainter::CounterClockwise, 0, -720, 4},
        {NVGPainter::Clockwise, 0, 1000, 4},
        {NVGPainter::Clockwise, 0, 300, 3},
        {NVGPainter::Clockwise, 0, 90, 1},
        {NVGPainter::CounterClockwise, 90, 0, 1},
    };
    for (const Case& c : cases) {
        p.beginPath();
        p.arc(c.direction, 0, 0, 10, c.a0, c.a1);
        const auto k = codes();
        ASSERT_EQ(k.size(), c.beziers + 1);
        EXPECT_EQ(k[0], NVGPainter::MoveTo);
    }
    // On a path with commands the arc starts with a line.
    p.beginPath();
    p.moveTo(-5, -5);
    p.arc(NVGPainter::Clockwise, 0, 0, 10, 0, 90);
    EXPECT_EQ(codes()[1], NVGPainter::LineTo);

    // Corners that can't hold a tangent arc. Each must fall back to a straight line to the first
    // point rather than produce huge or non-finite coordinates.
    struct ArcTo {
        float x1, y1, x2, y2, r;
    } lines[] = {
        {10, 0, 20, 0, 5}, // collinear
        {10, 0, 10, 10, 0.001f}, // radius below the tolerance
        {10, 0, 0, 1e-5f, 5}, // nearly parallel tangents
        {0, 0, 10, 10, 5}, // first point repeated
    };
    for (const ArcTo& a : lines) {
        p.beginPath();
        p.moveTo(0, 0);
        p.arcTo(a.x1, a.y1, a.x2, a.y2, a.r);
        ASSERT_EQ(codes().size(), 2u);
        EXPECT_EQ(codes()[1], NVGPainter::LineTo);
        // The MoveTo takes floats 0 to 2 and the LineTo code is float 3, so its x is float 4.
        EXPECT_EQ(path()[4], a.x1);
    }
    p.beginPath();
    // With an empty path there is no current point to start the tangent from, so nothing is added.
    // After the moveTo below, the same corner ends in a curve.
    p.arcTo(10, 0, 10, 10, 5);
    EXPECT_TRUE(path().empty());
    p.moveTo(0, 0);
    p.arcTo(10, 0, 10, 10, 5);
    EXPECT_EQ(codes().back(), NVGPainter::BezierTo);

    p.beginPath();
    // A radius this small gives a plain rectangle: one move, three lines and a close.
    p.roundedRect(0, 0, 10, 10, 0.05f);
    EXPECT_EQ(codes(), (std::vector<int32_t>{0, 1, 1, 1, 3}));
    p.beginPath();
    // The radius is limited per axis to half the side: 5 across the width of 10, while the full 8
    // fits the height of 40. The ten commands are a move, four pairs of line and curve, and a
    // close.
    p.roundedRect(0, 0, 10, 40, 8);
    EXPECT_EQ(codes().size(), 10u);
    EXPECT_EQ(path()[2], 8); // MoveTo (0, ry)
    EXPECT_EQ(path()[5], 32);
    EXPECT_EQ(path()[11], 5); // the first corner ends at rx: half the width
    // With a negative width the horizontal radius takes its sign, so the corner ends at x = -3,
    // while the vertical one stays 3.
    p.beginPath();
    p.roundedRect(0, 0, -10, 10, 3);
    EXPECT_EQ(path()[2], 3);
    EXPECT_EQ(path()[11], -3); // the first corner's end, mirrored
}

TEST_F(VectorPainter, CorePathsAreAddedClosed)
{
    NVGPainter p(&context, 1);
    KPathBuilder core;
    core.moveTo(0, 0);
    core.lineTo(10, 0);
    // From (10, 0) with control (10, 10) to (0, 10), the cubic's controls are (10, 20/3) and
    // (20/3, 10). The curve's code is float 8, after a move, a winding and a line, so they fill
    // floats 9 to 12.
    core.quadTo(10, 10, 0, 10); // open: closed by a line and a close
    core.moveTo(20, 20);
    core.curveTo(21, 20, 22, 21, 22, 22);
    // This contour is closed already, so no line back to its start is added.
    core.close();
    p.addPath(core);
    using N = NVGPainter;
    EXPECT_EQ(codes(),
        (std::vector<int32_t>{N::MoveTo, N::WindingCommand, N::LineTo, N::BezierTo, N::LineTo, N::Close, N::MoveTo,
            N::WindingCommand, N::BezierTo, N::Close}));
    // The quadratic's controls: (p0 + 2c) / 3 and (2c + p1) / 3.
    EXPECT_FLOAT_EQ(path()[9], 10);
    EXPECT_FLOAT_EQ(path()[10], 20.0f / 3);
    EXPECT_FLOAT_EQ(path()[11], 20.0f / 3);
    EXPECT_FLOAT_EQ(path()[12], 10);
    EXPECT_EQ(path()[4], NVGPainter::Solid);
}

TEST_F(VectorPainter, OutlinesTakeTheirWindingPerContourAndCubicsTheirThreePoints)
{
    NVGPainter p(&context, 1);
    DFVectorPath outline;
    // A cubic takes three elements here: the CurveToElement holds the first control, and the two
    // data elements hold the second control and the end point. The last one has no data elements
    // after it.
    outline.fromText(KString("DFVectorPath::Hint(AreaShapeMask) 0 0 10 10 "
                             "MoveToElement 0 0 LineToElement 10 0 CurveToElement 10 5 CurveToDataElement 5 10 "
                             "CurveToDataElement 0 10 MoveToElement 2 2 LineToElement 3 2 "
                             "CurveToElement 4 4"));
    ASSERT_GT(outline.count, 0);
    // The given winding goes behind the MoveTo of both contours. Unlike addPath above, closing
    // adds no line of its own, although the first contour ends at (0, 10), away from its start.
    p.addOutline(outline, NVGPainter::Keep);
    using N = NVGPainter;
    // The cubic cut short at the end adds nothing; each contour is closed.
    EXPECT_EQ(codes(),
        (std::vector<int32_t>{N::MoveTo, N::WindingCommand, N::LineTo, N::BezierTo, N::Close, N::MoveTo,
            N::WindingCommand, N::LineTo, N::Close}));
    EXPECT_EQ(path()[4], NVGPainter::Keep);
    EXPECT_FLOAT_EQ(path()[9], 10); // first control
    EXPECT_FLOAT_EQ(path()[14], 10); // end point y
}

TEST_F(VectorPainter, PathDumpWritesPainterCalls)
{
    KPathBuilder core;
    core.moveTo(0, 0);
    core.lineTo(0, 10);
    core.lineTo(10, 10);
    core.close();
    core.moveTo(1, 1);
    core.lineTo(5, 1);
    // Chosen to give whole numbers: from (5, 1) the controls are (15/3, 9/3) = (5, 3) and (12/3,
    // 12/3) = (4, 4). This contour also runs in the opposite direction to the first, and the two
    // are written with different windings.
    core.quadTo(5, 4, 2, 4);
    core.close();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    NVGPainter::dumpPath(core, out);
    // The stream was just written, so it has to be repositioned before it can be read, and the
    // text starts at the front.
    std::rewind(out);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    std::fclose(out);
    EXPECT_EQ(text,
        "{\n"
        "    p.moveTo(0, 0);\n"
        "    p.pathWinding(NVGPainter::Solid);\n"
        "    p.lineTo(0, 10);\n"
        "    p.lineTo(10, 10);\n"
        "    p.closePath();\n"
        "    p.moveTo(1, 1);\n"
        "    p.pathWinding(NVGPainter::Hole);\n"
        "    p.lineTo(5, 1);\n"
        "    p.bezierTo(5, 3, 4, 4, 2, 4);\n"
        "    p.closePath();\n"
        "}\n");
}

TEST_F(VectorPainter, DrawRecords)
{
    NVGPainter p(&context, 1);
    p.fill(); // empty path: nothing
    EXPECT_TRUE(context.records.empty());

    p.rect(0, 0, 10, 10);
    p.fill();
    p.stroke();
    ASSERT_EQ(context.records.size(), 2u);
    // Counts are in floats, not commands: four points of 3 and a close of 1.
    EXPECT_EQ(context.records[0].commandCount, 13);
    // The stroke reuses the path of the fill. Its count of 0 says so, and the commands aren't
    // stored a second time.
    EXPECT_EQ(context.records[1].commandCount, 0);
    EXPECT_EQ(context.records[1].firstCommand, 0);
    EXPECT_EQ(context.records[0].isStroke, 0);
    EXPECT_EQ(context.records[0].strokeWidth, 0);

    // Commands after a draw without beginPath are a path of their own.
    p.lineTo(5, 5);
    p.stroke();
    ASSERT_EQ(context.records.size(), 3u);
    EXPECT_EQ(context.records[2].firstCommand, 13);
    EXPECT_EQ(context.records[2].commandCount, 3);

    // The width is scaled first and then kept between 1 and 200: 1 * 300 becomes 200. A line
    // thinner than 1 is drawn at 1 and faded by the square of its width instead, so 0.5 gives an
    // alpha of 0.5 * 0.5 = 0.25, and 0 gives 0.
    struct Width {
        float width, scale;
        float recorded, alpha;
    } widths[] = {
        {0.5f, 1, 1, 0.25f},
        {1, 300, 200, 1},
        {4, 1, 4, 1},
        {0, 1, 1, 0},
    };
    for (const Width& w : widths) {
        p.save();
        p.scale(w.scale, w.scale);
        p.setStrokeWidth(w.width);
        p.moveTo(0, 0);
        p.lineTo(1, 0);
        p.stroke();
        p.restore();
        const NVGPainter::DrawRecord& r = context.records.back();
        EXPECT_EQ(r.strokeWidth, w.recorded) << w.width;
        EXPECT_FLOAT_EQ(r.paint.innerColor[3], w.alpha) << w.width;
        EXPECT_FLOAT_EQ(r.paint.outerColor[3], w.alpha) << w.width;
    }
    const size_t before = context.records.size();
    // A width that isn't a number must leave no record at all, even though the path itself is
    // good.
    p.setStrokeWidth(std::numeric_limits<float>::quiet_NaN());
    p.moveTo(0, 0);
    p.lineTo(1, 0);
    p.stroke();
    EXPECT_EQ(context.records.size(), before);
}

TEST_F(VectorPainter, FlushesMakeRangesAndTolerancesFollowTheRatio)
{
    {
        NVGPainter p(&context, 2);
        p.rect(0, 0, 1, 1);
        p.fill();
        ASSERT_NE(context.params, nullptr);
        // Both lengths shrink with the pixel ratio: at 2 the fringe is 1 / 2.
        EXPECT_EQ(context.params->fringeWidth, 0.5f);
        EXPECT_EQ(context.params->tessTolerance, 0.125f);
    }
    // The painter flushed as its scope closed, so the one record belongs to a range and the next
    // range would start at 1.
    EXPECT_EQ(context.flushCount, 1);
    EXPECT_EQ(context.firstUnflushed, 1);
    const NVGPainter::TessParams* first = context.params;
    {
        NVGPainter p(&context, 2);
        EXPECT_EQ(context.params, first); // same ratio: same parameters
        p.rect(0, 0, 1, 1);
        p.fill();
    }
    EXPECT_EQ(context.flushCount, 2);
    EXPECT_EQ(context.firstUnflushed, 2);
    {
        NVGPainter p(&context, 1); // nothing drawn: no flush
    }
    EXPECT_EQ(context.flushCount, 2);
    // Ending the frame empties the buffers, so the indices in the records hold for one frame.
    context.endFrame();
    EXPECT_TRUE(context.records.empty());
    EXPECT_TRUE(context.commands.empty());
}

TEST_F(VectorPainter, GradientPaints)
{
    const float inner[4] = {1, 0, 0, 1};
    const float outer[4] = {0, 0, 1, 1};
    // Both points coincide, so there is no direction to derive; it falls back to straight down,
    // with a feather of at least 1.
    NVGPainter::Paint l = NVGPainter::linearGradient(0, 0, 0, 0, inner, outer);
    EXPECT_EQ(l.transform[0], 1); // direction (0, 1)
    EXPECT_EQ(l.feather, 1);
    // A 3-4-5 triangle: the length is 50, which becomes the feather, and half of it is added to
    // the large extent.
    l = NVGPainter::linearGradient(0, 0, 30, 40, inner, outer);
    EXPECT_FLOAT_EQ(l.extent[1], 100000 + 25);
    EXPECT_EQ(l.feather, 50);
    // The radius is the middle of the two, (10 + 30) / 2, and the feather is their difference, 30
    // - 10.
    const NVGPainter::Paint r = NVGPainter::radialGradient(5, 6, 10, 30, inner, outer);
    EXPECT_EQ(r.radius, 20);
    EXPECT_EQ(r.feather, 20);
    EXPECT_EQ(r.transform[4], 5);

    // A hue of -1/3 wraps to 2/3, which is blue, and 2.5 wraps to 0.5, which is cyan. With a
    // saturation of 0 the hue has no effect and the lightness alone gives the grey.
    struct Hsl {
        float h, s, l;
        NVGPainter::Rgba expected;
    } hsl[] = {
        {0, 1, 0.5f, {1, 0, 0, 1}},
        {1.0f / 3, 1, 0.5f, {0, 1, 0, 1}},
        {-1.0f / 3, 1, 0.5f, {0, 0, 1, 1}}, // taken modulo 1
        {2.5f, 2, 0.25f, {0, 0.5f, 0.5f, 1}}, // saturation clamped
        {0.1f, 0, 0.75f, {0.75f, 0.75f, 0.75f, 1}},
    };
    for (const Hsl& c : hsl) {
        const NVGPainter::Rgba got = NVGPainter::hsla(c.h, c.s, c.l, 255);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(got[size_t(i)], c.expected[size_t(i)], 1e-5) << c.h << " " << i;
    }
    // The position 2 is limited to 1, so the result is the second colour and not 2.
    const NVGPainter::Rgba mid = NVGPainter::lerpRgba({0, 0, 0, 1}, {1, 1, 1, 1}, 2);
    EXPECT_EQ(mid[0], 1);
    EXPECT_FLOAT_EQ(NVGPainter::rgba(255, 0, 51, 255)[2], 0.2f);

    NVGPainter p(&context, 1);
    p.translate(100, 0);
    // The box has its centre at (5, 10), and setting the paint applies the current transform,
    // which moves it to (105, 10). The feather of 0 is raised to 1.
    p.setFillPaint(NVGPainter::boxGradient(0, 0, 10, 20, 2, 0, inner, outer));
    EXPECT_EQ(p.state().fill.transform[4], 105);
    EXPECT_EQ(p.state().fill.transform[5], 10);
    EXPECT_EQ(p.state().fill.feather, 1);
}

// Painters on a canvas frame: each flush is one operation over its records.
class VectorPainterOps : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    // A member and not a local of SetUp, because the canvas painter keeps a pointer to it during
    // the whole test.
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;
    RootedItems items;

    void SetUp() override
    {
        root.setSize(200, 100);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
    }
    void TearDown() override
    {
        // The frame is ended before the painter's state is taken away and before the items go. A
        // test that ends the frame itself therefore has to begin another one.
        canvas.recorder().endFrame();
        canvas.recorder().painter().state = nullptr;
        items.release();
    }
    Item* item(float w, float h)
    {
        Item* it = items.make<Item>();
        it->setWidth(w);
        it->setHeight(h);
        return it;
    }
    // Leaves two records, a fill and a stroke reusing its path. The local painter is destroyed on
    // return, and that flush is what adds the operation.
    void paintSquare(Item* it, bool clip)
    {
        canvas.recorder().painter().item = it;
        NVGPainter p(canvas.recorder().painter());
        if (clip)
            p.clipToItem();
        p.rect(0, 0, 5, 5);
        p.fill();
        p.stroke();
    }
};

TEST_F(VectorPainterOps, FlushesBecomeOperations)
{
    // Operations are counted from here, so the test doesn't depend on what beginning the frame may
    // have put into the script.
    const int32_t before = script->opCount();
    paintSquare(item(10, 10), false);
    paintSquare(item(10, 10), true);
    ASSERT_EQ(script->opCount(), before + 2);
    const auto* a = static_cast<const GLNVGcontext::OpPayload*>(script->op(before)->payload);
    const auto* b = static_cast<const GLNVGcontext::OpPayload*>(script->op(before + 1)->payload);
    EXPECT_EQ(script->op(before)->kind, 0x200040u);
    EXPECT_EQ(a->firstRecord, 0);
    EXPECT_EQ(a->recordCount, 2);
    // The painters of a frame share one record list, so the second range starts where the first
    // one ended.
    EXPECT_EQ(b->firstRecord, 2);
    EXPECT_EQ(b->recordCount, 2);
    EXPECT_EQ(b->clipToItem, 1);
    EXPECT_EQ(a->itemWidth, 10);
    EXPECT_NE(a->glContext, nullptr);

    // Clipped to an item of no width: the records are dropped, no operation.
    paintSquare(item(0, 10), true);
    EXPECT_EQ(script->opCount(), before + 2);
    // Still the two earlier squares with two records each: the clipped painter's own records were
    // taken off the list again.
    EXPECT_EQ(canvas.recorder().vectorContext()->records.size(), 4u);
    // Unclipped, the same item draws.
    paintSquare(item(0, 10), false);
    EXPECT_EQ(script->opCount(), before + 3);
    canvas.recorder().painter().item = nullptr;

    // Tessellated when the frame ends: one call per record.
    const GLNVGcontext* gl = canvas.recorder().vectorContext()->mainContext;
    ASSERT_NE(gl, nullptr);
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    // Three squares were kept, at two records each. The context is still there after endFrame(),
    // so its arrays can be read, while the records themselves have been cleared.
    EXPECT_EQ(gl->calls.size(), 6u);
    EXPECT_GT(gl->vertexRange.byteSize, 0);
    EXPECT_TRUE(canvas.recorder().vectorContext()->records.empty());
    // Begins a new frame for TearDown to end, and replaces the script pointer, which belonged to
    // the frame just ended.
    script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
}

TEST_F(VectorPainterOps, AffineTransformsMapToTargetUnits)
{
    data.transform = data.target->projection;
    // The painter has to take the projection out again and keep translate(30, 40) and scale(2, 2).
    // Going through the projection costs some precision, hence the tolerances.
    data.transform.translate(30, 40);
    data.transform.scale(2, 2);
    {
        NVGPainter p(canvas.recorder().painter());
        float t[6];
        p.currentTransform(t);
        EXPECT_NEAR(t[0], 2, 1e-4);
        EXPECT_NEAR(t[3], 2, 1e-4);
        EXPECT_NEAR(t[4], 30, 1e-3);
        EXPECT_NEAR(t[5], 40, 1e-3);
    }
    // Perspective: tessellated in item space, the transform stays the identity.
    const Matrix4 perspective(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.001f, 0, 0, 1);
    data.transform = data.target->projection * perspective;
    {
        NVGPainter p(canvas.recorder().painter());
        float t[6];
        p.currentTransform(t);
        EXPECT_EQ(t[0], 1);
        EXPECT_EQ(t[4], 0);
        EXPECT_NE(canvas.recorder().vectorContext()->params, nullptr);
    }
}

// Text: ordered after the vector drawing before it, in the fill colour,
// under the painter's transform; nothing without a drawable size or on a
// clipped item without area.
TEST_F(VectorPainterOps, TextFollowsTheVectorsInTheFillColour)
{
    // Collects the operations from the given index on that draw glyphs, told apart by their draw
    // callback.
    auto textOps = [&](int32_t from) {
        std::vector<const PaintOp*> out;
        for (int32_t i = from; i < script->opCount(); i++) {
            if (script->op(i)->drawCallback() == CanvasDrawCallbacks::current().textGlyphs)
                out.push_back(script->op(i));
        }
        return out;
    };
    Item* it = item(100, 50);
    canvas.recorder().painter().item = it;
    int32_t before = script->opCount();
    {
        NVGPainter p(canvas.recorder().painter());
        p.rect(0, 0, 5, 5);
        p.fill();
        p.translate(20, 0);
        p.setFillColor(1, 0, 0, 1);
        // The square's record hasn't been flushed yet. It has to become an operation ahead of the
        // glyphs, or the square would be painted over the text.
        p.drawText(KString("Hi"), 0, 10, 10);
    }
    ASSERT_GT(script->opCount(), before + 1);
    EXPECT_EQ(script->op(before)->drawCallback(), &GLNVGcontext::drawOp);
    std::vector<const PaintOp*> glyphs = textOps(before + 1);
    ASSERT_EQ(glyphs.size(), 1u);
    const auto* payload = static_cast<const TextGlyphDrawPayload*>(glyphs[0]->payload);
    EXPECT_EQ(payload->color[0], 1);
    EXPECT_EQ(payload->color[1], 0);
    // Two triangles, so 6 vertices, for each of the two letters.
    EXPECT_EQ(payload->vertexCount, 12); // two glyph quads
    // The glyphs' transform is the target projection after the painter's.
    const _Vector2<float> origin = glyphs[0]->state.transform.map({0, 0});
    const _Vector2<float> expected = data.target->projection.map({20, 0});
    EXPECT_NEAR(origin.x, expected.x, 1e-5);
    EXPECT_NEAR(origin.y, expected.y, 1e-5);
    // The painter's state is back for what follows.
    EXPECT_EQ(canvas.recorder().painter().state->transform, data.target->projection);

    before = script->opCount();
    {
        NVGPainter p(canvas.recorder().painter());
        // A size that isn't a number gives no font, and drawText must then return without an
        // operation; the same goes for a negative size.
        p.setFontSize(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(p.font(), nullptr);
        p.drawText(KString("Hi"), 0, 10, 10);
        p.setFontSize(-3);
        p.drawText(KString("Hi"), 0, 10, 10);
        p.setFontSize(12);
        ASSERT_NE(p.font(), nullptr);
        const std::shared_ptr<TextFont> twelve = p.font();
        EXPECT_EQ(p.font(), twelve); // cached in the state
        // Changing the family has to drop the cached font, or text would go on in the old one.
        p.setFont(KString("Another"));
        EXPECT_NE(p.font(), twelve);
        // The font is usable here, so it is the infinite operand alone that keeps this text from
        // being drawn.
        p.drawText(KString("Hi"), 0, std::numeric_limits<float>::infinity(), 10);
    }
    EXPECT_EQ(script->opCount(), before);

    canvas.recorder().painter().item = item(0, 50);
    {
        NVGPainter p(canvas.recorder().painter());
        p.clipToItem();
        p.drawText(KString("Hi"), 0, 10, 10);
    }
    EXPECT_EQ(script->opCount(), before);
    canvas.recorder().painter().item = nullptr;
}

TEST(VectorPainterText, AlignmentShiftsTheBlockBySize)
{
    using P = NVGPainter;
    // For a block of 40 by 10, centring shifts by half the size and right or bottom by the full
    // size. Where flags conflict, left wins over centre and centre over right; in the vertical
    // case shown, top wins over the other two.
    struct Case {
        int32_t flags;
        float dx, dy;
    } cases[] = {
        {0, 0, 0},
        {P::HorizontalCenter | P::VerticalCenter, -20, -5},
        {P::Right | P::Bottom, -40, -10},
        {P::Left | P::Right, 0, 0},
        {P::Left | P::HorizontalCenter | P::Bottom, 0, -10},
        {P::Top | P::VerticalCenter | P::Bottom | P::HorizontalCenter | P::Right, -20, 0},
    };
    for (const Case& c : cases) {
        // Starting from 1 shows that a shift of zero is really written and not just left over.
        float dx = 1, dy = 1;
        NVGPainter::alignmentOffset(c.flags, 40, 10, &dx, &dy);
        EXPECT_EQ(dx, c.dx) << c.flags;
        EXPECT_EQ(dy, c.dy) << c.flags;
    }
}

// A painter with no canvas records into a detached context; nothing grows
// from one painter to the next.
TEST(VectorPainterDetached, RecordsLeaveWithTheirPainter)
{
    CanvasPainter bare;
    size_t after = 0;
    for (int i = 0; i < 3; i++) {
        NVGPainter p(bare);
        p.rect(0, 0, 4, 4);
        p.fill();
        // Flushed by hand so that the buffers can be measured while the painter, and with it the
        // way to its context, still exists.
        p.flush();
        after = p.context()->records.size() + p.context()->commands.size();
    }
    EXPECT_EQ(after, 0u);
}

} // namespace
