// The vector painter on 5,000 mixed paths (circles, rounded rectangles,
// curves and stars; half filled, half stroked 1 to 10 px wide) at 1920 x 1080:
// recording plus tessellation on one thread and on the thread pool, and the
// whole frame (recording, tessellation, execution, glFinish) on llvmpipe,
// each against cairo drawing the same paths into an ARGB32 surface. The
// tessellation of the filled half alone against the GLU tessellator on the
// same paths (flattened as the painter does, non-zero rule, triangles out).
// The images are compared first, and GLU's triangles must cover the area
// cairo fills.

#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "bench/support/glu_tessellation.h"
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_nvg_context.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/nvg_painter_context.h"
#include "runtime/paint/paint_script_layer.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

// Sends one fixed pseudo-random list of shapes through the NVG painter, cairo and GLU, and
// compares first their results and then their times. buildPath holds the geometry once and hands
// it out through callbacks, so all sides get the same path commands. main sets up the GL scene and
// publishes it through g_scene, checks one frame and the filled areas, and only then runs the
// registered benchmarks, whose medians become the reported ratios. The shape list is built on
// first use, in the image check, so no benchmark pays for it.
constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Paths = 5000;

// x and y are the top left corner of the shape's box and size is its side in pixels; a rounded
// rectangle is only 0.7 times as high. width is filled in for each shape but matters only when
// stroke is set.
struct Shape {
    int kind; // 0 circle, 1 rounded rectangle, 2 curve, 3 star
    float x, y, size;
    float r, g, b, a;
    bool stroke;
    float width;
};

uint32_t g_seed = 1234;
// A linear congruential step, with the wrap of the unsigned type as its modulus. The lowest bits
// of such a sequence repeat after a few steps, so eight of them are dropped, which leaves values
// of 24 bits. The fixed seed gives each run of the program the same shapes.
uint32_t next()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

const std::vector<Shape>& shapes()
{
    // The lambda runs once, on the first call, and later calls answer the same list. The draws
    // from next() come in a fixed order, so adding, removing or moving one changes the shapes that
    // follow.
    static const std::vector<Shape> list = [] {
        std::vector<Shape> out;
        for (int i = 0; i < Paths; ++i) {
            Shape s;
            s.kind = i % 4;
            s.size = float(10 + next() % 50);
            // With sizes from 10 to 59 and x from 5 to 1854, the rightmost box ends at 1913,
            // inside the 1,920 pixels. In the same way y ends at 1014 + 59 = 1073 of 1,080.
            s.x = float(next() % uint32_t(Width - 70)) + 5;
            s.y = float(next() % uint32_t(Height - 70)) + 5;
            s.r = float(next() % 256) / 255;
            s.g = float(next() % 256) / 255;
            s.b = float(next() % 256) / 255;
            // Alpha runs from 0.5 to about 0.998 (0.5 + 127 / 255), so overlapping shapes blend
            // and the order of painting shows in the image.
            s.a = 0.5f + float(next() % 128) / 255;
            // Dividing by 4 first switches between fill and stroke after a full set of kinds:
            // shapes 0 to 3 are filled, 4 to 7 stroked. A plain i % 2 would tie each kind to one
            // of the two.
            s.stroke = (i / 4) % 2 == 1;
            s.width = float(1 + next() % 10);
            out.push_back(s);
        }
        return out;
    }();
    return list;
}

// The path of a shape through either painter's commands.
template <class MoveTo, class LineTo, class CurveTo, class Close>
void buildPath(const Shape& s, MoveTo moveTo, LineTo lineTo, CurveTo curveTo, Close close)
{
    const float k = 0.5522848f;
    const float h = s.size / 2;
    const float cx = s.x + h, cy = s.y + h;
    switch (s.kind) {
    case 0: {
        // Four cubics, one a quarter, starting at the leftmost point. The control points lie kr
        // along the tangents from the quarter points, which brings a cubic very close to a
        // circular arc.
        const float r = h, kr = k * r;
        moveTo(cx - r, cy);
        curveTo(cx - r, cy + kr, cx - kr, cy + r, cx, cy + r);
        curveTo(cx + kr, cy + r, cx + r, cy + kr, cx + r, cy);
        curveTo(cx + r, cy - kr, cx + kr, cy - r, cx, cy - r);
        curveTo(cx - kr, cy - r, cx - r, cy - kr, cx - r, cy);
        close();
        break;
    }
    case 1: {
        // q is how far a corner's control points stay from the box edge. For size 50 the box is 50
        // x 35, r is 10 and q about 4.48.
        const float x = s.x, y = s.y, w = s.size, hh = s.size * 0.7f, r = s.size * 0.2f, q = r * (1 - k);
        moveTo(x, y + r);
        lineTo(x, y + hh - r);
        curveTo(x, y + hh - q, x + q, y + hh, x + r, y + hh);
        lineTo(x + w - r, y + hh);
        curveTo(x + w - q, y + hh, x + w, y + hh - q, x + w, y + hh - r);
        lineTo(x + w, y + r);
        curveTo(x + w, y + q, x + w - q, y, x + w - r, y);
        lineTo(x + r, y);
        curveTo(x + q, y, x, y + q, x, y + r);
        close();
        break;
    }
    case 2:
        moveTo(s.x, s.y + s.size);
        curveTo(s.x + s.size * 0.3f, s.y - s.size * 0.2f, s.x + s.size * 0.7f, s.y + s.size * 1.2f, s.x + s.size, s.y);
        // A stroked curve stays open, since closing it would add the straight line back to its
        // start to the stroke.
        if (!s.stroke)
            close();
        break;
    default:
        // Ten corners 36 degrees apart, alternately on the outer radius h and on 0.45 of it. The
        // first angle of -90 degrees points up, as y grows downwards.
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            const float rr = i % 2 == 0 ? h : h * 0.45f;
            const float px = cx + rr * float(std::cos(a)), py = cy + rr * float(std::sin(a));
            if (i == 0)
                moveTo(px, py);
            else
                lineTo(px, py);
        }
        close();
        break;
    }
}

enum class Which {
    All,
    Fills
};

void paintOurs(NVGPainter& p, Which which = Which::All)
{
    for (const Shape& s : shapes()) {
        // Leaves the 2,500 filled paths, the same ones tessellateGlu and cairoFillArea pick.
        if (which == Which::Fills && s.stroke)
            continue;
        p.beginPath();
        buildPath(
            s, [&](float x, float y) { p.moveTo(x, y); }, [&](float x, float y) { p.lineTo(x, y); },
            [&](float a, float b, float c, float d, float e, float f) { p.bezierTo(a, b, c, d, e, f); },
            [&] { p.closePath(); });
        if (s.stroke) {
            p.setStrokeColor(s.r, s.g, s.b, s.a);
            p.setStrokeWidth(s.width);
            p.stroke();
        } else {
            p.setFillColor(s.r, s.g, s.b, s.a);
            p.fill();
        }
    }
}

void drawCairo(cairo_surface_t* surface)
{
    cairo_t* cr = cairo_create(surface);
    // Clears to transparent first, so repeated calls on one surface do not blend over the previous
    // picture; OVER must be set again before the shapes are drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_miter_limit(cr, 10);
    for (const Shape& s : shapes()) {
        buildPath(
            s, [&](float x, float y) { cairo_move_to(cr, x, y); }, [&](float x, float y) { cairo_line_to(cr, x, y); },
            [&](float a, float b, float c, float d, float e, float f) { cairo_curve_to(cr, a, b, c, d, e, f); },
            [&] { cairo_close_path(cr); });
        cairo_set_source_rgba(cr, s.r, s.g, s.b, s.a);
        if (s.stroke) {
            cairo_set_line_width(cr, s.width);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

// --- GLU ---

// Flattens a cubic as the painter does: halves until the control points lie
// within the tolerance of the chord (0.25 pixels), at most 10 levels deep.
void flattenCubic(std::vector<double>& out, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
    double y4, int level)
{
    // Ends the recursion for curves that never pass the flatness test, such as one whose end
    // points coincide: both sides of the comparison are then 0. A piece that gets this deep adds
    // no point.
    if (level > 10)
        return;
    const double dx = x4 - x1, dy = y4 - y1;
    // These cross products are each control point's distance from the chord times the chord's
    // length. Comparing squares with the squared length below avoids a root and a division: for a
    // chord 10 long, d2 + d3 must stay under 5, so the two distances together under 0.5.
    const double d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    const double d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    if ((d2 + d3) * (d2 + d3) < 0.25 * (dx * dx + dy * dy)) {
        out.push_back(x4);
        out.push_back(y4);
        return;
    }
    // De Casteljau's halving: x1234, y1234 is the curve's midpoint, where both halves meet. The
    // first half goes first so that points come out in path order. Only end points are pushed, so
    // the caller must already have stored the start.
    const double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2, x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    const double x34 = (x3 + x4) / 2, y34 = (y3 + y4) / 2, x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    const double x234 = (x23 + x34) / 2, y234 = (y23 + y34) / 2, x1234 = (x123 + x234) / 2, y1234 = (y123 + y234) / 2;
    flattenCubic(out, x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1);
    flattenCubic(out, x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1);
}

// Every filled path flattened and triangulated by GLU; answers the area of
// the triangles (negative when GLU failed on a path).
double tessellateGlu(KivoBench::GluTessellator& glu, std::vector<float>& triangles)
{
    std::vector<double> points;
    std::vector<int> sizes;
    double area = 0;
    triangles.clear();
    for (const Shape& s : shapes()) {
        if (s.stroke)
            continue;
        points.clear();
        sizes.clear();
        double lastX = 0, lastY = 0;
        size_t contourStart = 0;
        // Closes off the points gathered since contourStart and records their number; two doubles
        // make a point, so the 20 values of a star give 10. Before the first point there is
        // nothing to record, so the opening moveTo adds no empty contour.
        auto endContour = [&] {
            if (points.size() > contourStart)
                sizes.push_back(int((points.size() - contourStart) / 2));
            contourStart = points.size();
        };
        buildPath(
            s,
            [&](float x, float y) {
                endContour();
                points.push_back(x);
                points.push_back(y);
                lastX = x, lastY = y;
            },
            [&](float x, float y) {
                points.push_back(x);
                points.push_back(y);
                lastX = x, lastY = y;
            },
            [&](float a, float b, float c, float d, float e, float f) {
                // A cubic command carries no start point, so lastX and lastY must be kept up to
                // date by each of the drawing callbacks.
                flattenCubic(points, lastX, lastY, a, b, c, d, e, f, 0);
                lastX = e, lastY = f;
            },
            [] {});
        // The last contour has no moveTo after it to end it. The close callback can stay empty
        // because GLU treats each contour as closed.
        endContour();
        const size_t before = triangles.size();
        if (!glu.tessellate(points, sizes, triangles))
            return -1;
        benchmark::DoNotOptimize(triangles.data() + before);
    }
    area = KivoBench::GluTessellator::area(triangles);
    return area;
}

// The area cairo covers filling each filled path alone (coverage summed),
// in pixels.
double cairoFillArea()
{
    // The shape's corner is moved to 40, 40, so the largest box ends at 99 and leaves room on all
    // sides. The offsets are whole pixels, which keeps the edge coverage the same as at the
    // shape's own place.
    constexpr int Side = 160;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, Side, Side);
    double area = 0;
    for (const Shape& s : shapes()) {
        if (s.stroke)
            continue;
        cairo_t* cr = cairo_create(surface);
        // The surface is shared by all shapes, so it is wiped before each one; otherwise earlier
        // coverage would be summed again.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_translate(cr, 40 - s.x, 40 - s.y);
        buildPath(
            s, [&](float x, float y) { cairo_move_to(cr, x, y); }, [&](float x, float y) { cairo_line_to(cr, x, y); },
            [&](float a, float b, float c, float d, float e, float f) { cairo_curve_to(cr, a, b, c, d, e, f); },
            [&] { cairo_close_path(cr); });
        // No source colour is set, so cairo's default opaque black is used and a byte holds pure
        // coverage: 255 counts as one pixel, 128 as about half. The shape's own alpha must not
        // come in here.
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows may be padded, so they are stepped through by the stride and not by Side.
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                area += double(data[y * stride + x]) / 255;
    }
    cairo_surface_destroy(surface);
    return area;
}

struct Scene {
    Canvas canvas;
    Canvas::Root root;
    BenchFramebuffer target;

    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;
        root.setSize(Width, Height);
        root.setScale(1);
        return true;
    }

    // One frame: painting, the tessellation pass (when the frame ends),
    // execution and glFinish.
    void frame()
    {
        CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, Width, Height});
        ItemPaintData data;
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        // The painter state points at a local, so it has to be set back to null before this
        // function returns.
        canvas.recorder().painter().state = &data;
        {
            NVGPainter p(canvas.recorder().painter());
            paintOurs(p);
        }
        script->closeTarget(script->rootTarget());
        canvas.recorder().painter().state = nullptr;
        std::unique_ptr<CanvasPaintScript> done = canvas.recorder().endFrame();
        canvas.gl().executeGL(nullptr, done.get());
        // GL may return before the drawing is done; waiting here puts the rendering itself inside
        // the measured time.
        GLApi::driver().glFinish();
    }

    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};

Scene* g_scene = nullptr;

// Recording and tessellation without GL, serial or on the pool.
void tessellateOnce(NVGPainterContext& context, bool parallel, Which which = Which::All)
{
    // Each pass goes through bind, painting, tessellate and endFrame in this order. The painter's
    // scope ends before the tessellation, and the vertices are handed to DoNotOptimize before
    // endFrame, so that the work counts as used.
    context.bind(nullptr);
    {
        NVGPainter p(&context, 1);
        paintOurs(p, which);
    }
    context.tessellate(parallel);
    benchmark::DoNotOptimize(context.mainContext->vertices.data());
    context.endFrame();
}

void BM_TessellateFills(benchmark::State& state)
{
    // Built outside the loop, so its construction is not timed and all iterations share one
    // context.
    NVGPainterContext context;
    for (auto _ : state)
        tessellateOnce(context, false, Which::Fills);
}
BENCHMARK(BM_TessellateFills)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GluTessellateFills(benchmark::State& state)
{
    KivoBench::GluTessellator glu;
    // Cleared but not freed by each pass, so later iterations reuse its storage.
    std::vector<float> triangles;
    for (auto _ : state)
        benchmark::DoNotOptimize(tessellateGlu(glu, triangles));
}
BENCHMARK(BM_GluTessellateFills)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TessellateOneWorker(benchmark::State& state)
{
    NVGPainterContext context;
    for (auto _ : state)
        tessellateOnce(context, false);
}
BENCHMARK(BM_TessellateOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TessellatePool(benchmark::State& state)
{
    NVGPainterContext context;
    for (auto _ : state)
        tessellateOnce(context, true);
}
// Wall time matters most here: by default the library goes by the CPU time of the calling thread,
// which would miss work done on the pool's threads.
BENCHMARK(BM_TessellatePool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameLlvmpipe(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->frame();
}
BENCHMARK(BM_FrameLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cairo(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    static Scene scene;
    // BM_FrameLlvmpipe takes no arguments of its own and reaches the scene through this pointer,
    // so it must be set before the benchmarks run.
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_vector: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    // The images first: the same paths on both sides.
    GLApi::driver().glClearColor(0, 0, 0, 0);
    // Starts from transparent black, as drawCairo does on its side, so the comparison sees only
    // the shapes.
    GLApi::driver().glClear(GL_COLOR_BUFFER_BIT);
    scene.frame();
    const std::vector<uint32_t> ours = scene.read();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    drawCairo(surface);
    const double mean = meanDifference(ours, cairoPixels(surface));
    cairo_surface_destroy(surface);
    std::printf("5,000 paths: mean difference to cairo %.3f / 255\n", mean);
    if (mean > 2)
        KivoBench::mismatch("kivo_bench_vector", "the frame differs from cairo's by " + std::to_string(mean));

    {
        KivoBench::GluTessellator glu;
        std::vector<float> triangles;
        const double gluArea = tessellateGlu(glu, triangles), cairoArea = cairoFillArea();
        std::printf("2,500 filled paths: GLU's triangles cover %.0f pixels, cairo fills %.0f\n", gluArea, cairoArea);
        // The conditions are negated so that a NaN fails them as well, and the first one also
        // catches the -1 of a failed tessellation. The areas may differ by 1 percent: 10,000
        // pixels if cairo fills 1,000,000.
        if (!(gluArea > 0) || !(std::fabs(gluArea - cairoArea) <= 0.01 * cairoArea))
            KivoBench::mismatch("kivo_bench_vector",
                "GLU's triangles cover " + std::to_string(gluArea) + " pixels where cairo fills " +
                    std::to_string(cairoArea));
    }

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The medians are looked up by the names of the benchmark functions, so renaming a function
    // means changing its key here too.
    const double one = reporter.medians["BM_TessellateOneWorker"];
    const double pool = reporter.medians["BM_TessellatePool"];
    const double frame = reporter.medians["BM_FrameLlvmpipe"];
    const double cairo = reporter.medians["BM_Cairo"];
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_one_worker", "cairo_total", one / cairo, "<=", 0.35);
    const double fills = reporter.medians["BM_TessellateFills"];
    const double gluFills = reporter.medians["BM_GluTessellateFills"];
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_fills", "glu_tessellator", fills / gluFills, "<=", 1);
    KivoBench::reportRatio("kivo_bench_vector", "frame_llvmpipe", "cairo_total", frame / cairo, "<=", 1);
    // The one ratio where larger is better: one worker's time over the pool's, so 30 ms against 10
    // ms gives a speedup of 3 and just meets the goal.
    KivoBench::reportRatio("kivo_bench_vector", "pool_speedup", "one_worker", one / pool, ">=", 3);
    // From here on the plain medians are reported, with no goal to meet.
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_one_worker_ms", "-", one);
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_pool_ms", "-", pool);
    KivoBench::reportRatio("kivo_bench_vector", "frame_llvmpipe_ms", "-", frame);
    KivoBench::reportRatio("kivo_bench_vector", "cairo_ms", "-", cairo);
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_fills_ms", "-", fills);
    KivoBench::reportRatio("kivo_bench_vector", "glu_fills_ms", "-", gluFills);
}
