// The vector painter on 5,000 mixed paths (circles, rounded rectangles,
// curves and stars; half filled, half stroked 1 to 10 px wide) at 1920 x 1080:
// recording plus tessellation on one thread and on the thread pool, and the
// whole frame (recording, tessellation, execution, glFinish) on llvmpipe,
// each against cairo drawing the same paths into an ARGB32 surface. The
// images are compared first.

#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_paint_script.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/canvas/gl_api.h"
#include "runtime/canvas/gl_nvg_context.h"
#include "runtime/canvas/nvg_painter.h"
#include "runtime/canvas/nvg_painter_context.h"
#include "runtime/canvas/paint_script_layer.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Paths = 5000;

struct Shape {
    int kind; // 0 circle, 1 rounded rectangle, 2 curve, 3 star
    float x, y, size;
    float r, g, b, a;
    bool stroke;
    float width;
};

uint32_t g_seed = 1234;
uint32_t next()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> list = [] {
        std::vector<Shape> out;
        for (int i = 0; i < Paths; ++i) {
            Shape s;
            s.kind = i % 4;
            s.size = float(10 + next() % 50);
            s.x = float(next() % uint32_t(Width - 70)) + 5;
            s.y = float(next() % uint32_t(Height - 70)) + 5;
            s.r = float(next() % 256) / 255;
            s.g = float(next() % 256) / 255;
            s.b = float(next() % 256) / 255;
            s.a = 0.5f + float(next() % 128) / 255;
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
        if (!s.stroke)
            close();
        break;
    default:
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

void paintOurs(NVGPainter& p)
{
    for (const Shape& s : shapes()) {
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
        CanvasPaintScript* script = canvas.beginFrame(&root, KRecti{0, 0, Width, Height});
        ItemPaintData data;
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.painter().state = &data;
        {
            NVGPainter p(canvas.painter());
            paintOurs(p);
        }
        script->closeTarget(script->rootTarget());
        canvas.painter().state = nullptr;
        std::unique_ptr<CanvasPaintScript> done = canvas.endFrame();
        canvas.executeGL(nullptr, done.get());
        GLApi::driver().glFinish();
    }

    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};

Scene* g_scene = nullptr;

// Recording and tessellation without GL, serial or on the pool.
void tessellateOnce(NVGPainterContext& context, bool parallel)
{
    context.bind(nullptr);
    {
        NVGPainter p(&context, 1);
        paintOurs(p);
    }
    context.tessellate(parallel);
    benchmark::DoNotOptimize(context.mainContext->vertices.data());
    context.endFrame();
}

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
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_vector: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    // The images first: the same paths on both sides.
    GLApi::driver().glClearColor(0, 0, 0, 0);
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

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double one = reporter.medians["BM_TessellateOneWorker"];
    const double pool = reporter.medians["BM_TessellatePool"];
    const double frame = reporter.medians["BM_FrameLlvmpipe"];
    const double cairo = reporter.medians["BM_Cairo"];
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_one_worker", "cairo_total", one / cairo, "<=", 0.35);
    KivoBench::reportRatio("kivo_bench_vector", "frame_llvmpipe", "cairo_total", frame / cairo, "<=", 1);
    KivoBench::reportRatio("kivo_bench_vector", "pool_speedup", "one_worker", one / pool, ">=", 3);
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_one_worker_ms", "-", one);
    KivoBench::reportRatio("kivo_bench_vector", "tessellation_pool_ms", "-", pool);
    KivoBench::reportRatio("kivo_bench_vector", "frame_llvmpipe_ms", "-", frame);
    KivoBench::reportRatio("kivo_bench_vector", "cairo_ms", "-", cairo);
}
