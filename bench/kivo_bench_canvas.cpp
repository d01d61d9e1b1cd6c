// 10,000 Rectangles on a 1280 x 800 root: a third aligned, a third off the
// pixel grid with 2-unit borders, a third with radius 8 and a border; 30 %
// translucent. Kivo records the frame and draws it with GL (glFinish
// included); cairo draws the same into an ARGB32 image surface. The two
// images are compared before anything is timed.

#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "core/color/color.h"
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_work_list.h"
#include "vm/object/gc.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

// The framebuffer, the cairo surfaces, the recorded region and the pixel comparison share this
// size, so index i means the same pixel in both images.
constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Count = 10000;

struct Spec {
    float x, y, w, h, radius, border;
    Color fill, borderColor;
};

// Starts from the same seed at each call, so setUp(), BM_Cairo and main() can build their own copy
// and still get one scene. Adding or reordering next() calls changes the shapes that follow.
std::vector<Spec> specs()
{
    std::vector<Spec> out;
    uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32. The shift drops the low bits, which repeat
        // quickly in such a generator: the lowest just alternates.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < Count; ++i) {
        Spec s{};
        s.w = float(8 + next() % 60);
        s.h = float(8 + next() % 40);
        // Keeps the shape inside the root: at width 67, x is 0 to 1212 and the right edge at most
        // 1279, so the 0.37 added below still fits.
        s.x = float(next() % uint32_t(Width - int(s.w)));
        s.y = float(next() % uint32_t(Height - int(s.h)));
        const bool translucent = next() % 10 < 3;
        // Only the fill takes this alpha; borders stay opaque.
        const float alpha = translucent ? 0.5f : 1.0f;
        s.fill =
            Color::fromRgbF(float(next() % 256) / 255, float(next() % 256) / 255, float(next() % 256) / 255, alpha);
        s.borderColor =
            Color::fromRgbF(float(next() % 256) / 255, float(next() % 256) / 255, float(next() % 256) / 255, 1);
        // Remainder 0 keeps whole coordinates, no border and square corners.
        if (i % 3 == 1) {
            s.x += 0.37f;
            s.y += 0.61f;
            s.border = 2;
        } else if (i % 3 == 2) {
            s.radius = 8;
            s.border = 2;
        }
        out.push_back(s);
    }
    return out;
}

// --- Kivo ---

struct Scene {
    Canvas canvas;
    Canvas::Root root;
    std::list<GC::Root<Object>> keep;
    BenchFramebuffer target;

    // Meant to run once, since each call adds another set of items to keep. Returns false when the
    // framebuffer can't be made, before any item exists.
    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;

        auto* top = static_cast<KRectangle*>(createComponentInstance<KRectangle>(nullptr, 0, 0));
        keep.emplace_back(top);
        top->setWidth(Width);
        top->setHeight(Height);
        // Opaque white, to match the white that drawCairo() paints first.
        top->setColor(Color::fromRgbF(1, 1, 1, 1));
        for (const Spec& s : specs()) {
            auto* r = static_cast<KRectangle*>(createComponentInstance<KRectangle>(nullptr, 0, 0));
            keep.emplace_back(r);
            // Items are attached in the order of specs(), the order drawCairo() paints in;
            // overlapping translucent shapes depend on it.
            r->setContainer(top);
            r->setX(s.x);
            r->setY(s.y);
            r->setWidth(s.w);
            r->setHeight(s.h);
            r->setColor(s.fill);
            r->setRadius(s.radius);
            r->setBorderWidth(s.border);
            r->setBorderColor(s.borderColor);
        }
        root.setItem(top);
        root.setSize(Width, Height);
        // One unit is one pixel, as in the cairo drawing.
        root.setScale(1);
        return true;
    }

    void paint()
    {
        canvas.gl().paintGL(&root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        // GL may return before the drawing is done; waiting here puts the rasterising into the
        // measured time.
        GLApi::driver().glFinish();
    }

    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};

// Benchmark functions receive only their state, so main() sets this before running them.
Scene* g_scene = nullptr;

// --- cairo ---

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r)
{
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path, cairo would draw a line from the current point to the first arc,
    // which would spoil the ring when a second outline is added.
    cairo_new_sub_path(cr);
    // With y pointing down, growing angles turn clockwise: top right, bottom right, bottom left,
    // top left. cairo_arc joins each arc to the previous one with a straight edge.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void setColor(cairo_t* cr, Color c)
{
    cairo_set_source_rgba(cr, c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

void drawCairo(cairo_surface_t* surface, const std::vector<Spec>& all)
{
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Spec& s : all) {
        // The radius can't exceed half the shorter side: a 20 x 8 shape with radius 8 gets 4, and
        // with a border of 2 its inner radius is 2.
        double r = std::min<double>(s.radius, std::min(s.w, s.h) / 2);
        if (s.border > 0) {
            // The fill inside the border, then the border ring.
            double b = s.border;
            setColor(cr, s.fill);
            roundedPath(cr, s.x + b, s.y + b, s.w - 2 * b, s.h - 2 * b, std::max(0.0, r - b));
            cairo_fill(cr);
            setColor(cr, s.borderColor);
            // Both outlines run the same way, so the winding rule would fill the middle too. Under
            // even-odd the middle lies within two outlines and stays empty, while the ring lies
            // within one.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            roundedPath(cr, s.x, s.y, s.w, s.h, r);
            roundedPath(cr, s.x + b, s.y + b, s.w - 2 * b, s.h - 2 * b, std::max(0.0, r - b));
            cairo_fill(cr);
            // The fill rule stays set in the context, so it is put back for the next shape.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        } else {
            setColor(cr, s.fill);
            roundedPath(cr, s.x, s.y, s.w, s.h, r);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    // Finishes pending drawing before the pixels are read directly from the surface.
    cairo_surface_flush(surface);
}

// --- redundant state calls ---

// The cached state entry points, wrapped: a call that sets the value the
// previous call of its kind set is redundant.
struct Redundancy {
    // The members are static because the wrappers become plain function pointers and can't capture
    // anything. The table must also outlive its installation, as only its address is passed on.
    static inline GLApi table;
    static inline long redundant = 0;
    static inline long calls = 0;
    // Keys and values alternate: a key at i has its latest value at i + 1.
    static inline std::vector<std::string> last;

    // The first call for a key is never redundant, as there is no earlier value. Programs 5, 5, 7,
    // 5 give four calls and one redundant.
    static void note(const std::string& key, const std::string& value)
    {
        ++calls;
        for (size_t i = 0; i + 1 < last.size(); i += 2)
            if (last[i] == key) {
                if (last[i + 1] == value)
                    ++redundant;
                last[i + 1] = value;
                return;
            }
        last.push_back(key);
        last.push_back(value);
    }
    static std::string n(long long v) { return std::to_string(v); }

    static void install()
    {
        // Starts as a copy, so entries not replaced below go straight to the driver. The wrappers
        // call driver() because calling through this table would make them call themselves.
        table = GLApi::driver();
        table.glUseProgram = [](GLuint p) {
            note("program", n(p));
            GLApi::driver().glUseProgram(p);
        };
        table.glBlendFunc = [](GLenum s, GLenum d) {
            note("blend", n(s) + "," + n(d));
            GLApi::driver().glBlendFunc(s, d);
        };
        table.glActiveTexture = [](GLenum t) {
            note("unit", n(t));
            GLApi::driver().glActiveTexture(t);
        };
        table.glBindBuffer = [](GLenum t, GLuint b) {
            // The target is part of the key because each target has its own binding; binding one
            // doesn't make a call for another redundant.
            note("buffer" + n(t), n(b));
            GLApi::driver().glBindBuffer(t, b);
        };
        table.glStencilFunc = [](GLenum f, GLint r, GLuint m) {
            note("stencil", n(f) + "," + n(r) + "," + n(m));
            GLApi::driver().glStencilFunc(f, r, m);
        };
        table.glDepthFunc = [](GLenum f) {
            note("depth", n(f));
            GLApi::driver().glDepthFunc(f);
        };
        table.glEnable = [](GLenum c) {
            // Only these three capabilities are counted; others are just forwarded. glDisable uses
            // the same keys with "0", so switching on and off counts as a change.
            if (c == GL_SCISSOR_TEST || c == GL_STENCIL_TEST || c == GL_FRAMEBUFFER_SRGB)
                note("cap" + n(c), "1");
            GLApi::driver().glEnable(c);
        };
        table.glDisable = [](GLenum c) {
            if (c == GL_SCISSOR_TEST || c == GL_STENCIL_TEST || c == GL_FRAMEBUFFER_SRGB)
                note("cap" + n(c), "0");
            GLApi::driver().glDisable(c);
        };
        table.glEnableVertexAttribArray = [](GLuint i) {
            note("array" + n(i), "1");
            GLApi::driver().glEnableVertexAttribArray(i);
        };
        table.glDisableVertexAttribArray = [](GLuint i) {
            note("array" + n(i), "0");
            GLApi::driver().glDisableVertexAttribArray(i);
        };
        GLApi::install(&table);
    }
};

void BM_Record(benchmark::State& state)
{
    for (auto _ : state) {
        // The frame is freed within the iteration, so its release is timed along with the
        // recording.
        RecordedFrame frame =
            g_scene->canvas.recorder().recordFrame(&g_scene->root, KRecti{0, 0, Width, Height}, true, nullptr);
        benchmark::DoNotOptimize(frame.script.get());
    }
}
BENCHMARK(BM_Record)->Unit(benchmark::kMillisecond);

void BM_PaintGL(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_PaintGL)->Unit(benchmark::kMillisecond);

void BM_Cairo(benchmark::State& state)
{
    // The shapes and the surface are made outside the loop; only the drawing, with its white
    // clear, is timed.
    const std::vector<Spec> all = specs();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface, all);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    static Scene scene;
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_canvas: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    // The images first: the same scene on both sides.
    scene.paint();
    std::vector<uint32_t> ours = scene.read();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    drawCairo(surface, specs());
    std::vector<uint32_t> theirs = cairoPixels(surface);
    cairo_surface_destroy(surface);
    double sum = 0;
    // Compares the four 8-bit channels of each pixel. They are cast to int first, since an
    // unsigned difference would wrap below zero.
    for (size_t i = 0; i < ours.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            sum += std::abs(int((ours[i] >> shift) & 0xFF) - int((theirs[i] >> shift) & 0xFF));
    const double mean = sum / (4.0 * double(ours.size()));
    std::printf("mean difference to cairo: %.3f / 255\n", mean);
    // The mean runs from 0 to 255. An error of 8 in one channel of every pixel gives exactly 2 and
    // still passes.
    if (mean > 2)
        KivoBench::mismatch(
            "kivo_bench_canvas", "the GL image differs from cairo's by " + std::to_string(mean) + "/255");

    // One frame through the counting table.
    Redundancy::install();
    // A frame has been painted already, so work done only for the first one isn't counted.
    scene.paint();
    // Removes the wrappers before timing, or their string building would slow BM_PaintGL.
    GLApi::install(nullptr);

    KivoBench::initializeWithRepetitions(argc, argv);
    // Real time, because a software driver such as llvmpipe rasterises on worker threads, which
    // the main thread's CPU time leaves out.
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys must match the benchmark function names.
    const double record = reporter.medians["BM_Record"];
    const double paint = reporter.medians["BM_PaintGL"];
    const double cairo = reporter.medians["BM_Cairo"];
    KivoBench::reportRatio("kivo_bench_canvas", "record_10000_rectangles_ms", "-", record, "<=", 2);
    KivoBench::reportRatio(
        "kivo_bench_canvas", "paintGL_glFinish_llvmpipe", "cairo_image_surface", paint / cairo, "<=", 1);
    KivoBench::reportRatio("kivo_bench_canvas", "paintGL_glFinish_ms", "-", paint);
    KivoBench::reportRatio("kivo_bench_canvas", "cairo_ms", "-", cairo);
    KivoBench::reportRatio(
        "kivo_bench_canvas", "redundant_GL_state_calls", "-", double(Redundancy::redundant), "<=", 0);
    std::printf("cached-state GL calls in one frame: %ld, redundant: %ld\n", Redundancy::calls, Redundancy::redundant);
    return 0;
}
