// A 1280 x 800 root with 200 translucent groups (opacity 0.5 over three
// rectangles) and 50 cached layers (four rectangles each). Kivo records and
// draws the frame with GL (glFinish included): the first frame renders every
// cached layer, a steady frame reuses them. cairo draws the same with
// push_group / pop_group_to_source / paint_with_alpha, each group clipped to
// its bounds first (as a cairo program would), and, for the cached layers,
// image surfaces made once (first frame) or reused (steady frame). Then
// newScaledLayerPx of a 1000 x 800 layer to 100 x 100 against cairo doing
// the same steps (halvings while the source is over twice the size, then the
// last scale), each sampled with CAIRO_FILTER_BILINEAR as GL samples layers.
// Images are compared first.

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
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/paint_script_layer.h"
#include "vm/object/gc.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

// Builds one random but repeatable scene as plain data, draws it through a Kivo item tree and
// through cairo, and checks the images against each other before any timing starts. makeGroups()
// supplies the boxes; Scene turns them into items, and drawCairo() reads the same vectors.
// paintScaled() and scaleCairo() form the second pair, each over source content kept between
// calls. The benchmark functions reach Kivo through g_scene, so main() has to set it and run
// Scene::setUp() first. At the end main() turns the medians into ratios and releases the cached
// source layer.
constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Groups = 200;
constexpr int Cached = 50;

struct Box {
    float x, y, w, h;
    Color color;
};
struct Group {
    float x, y;
    std::vector<Box> boxes; // in the group's units
};

uint32_t g_seed = 4242;
// One linear congruential step; the unsigned product wraps modulo 2^32. The low eight bits are
// dropped because they repeat with short periods, which would show in the remainders the callers
// take. The constant seed gives the same scene on each run.
uint32_t next()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

Color randomColor()
{
    return Color::fromRgbF(float(next() % 256) / 255, float(next() % 256) / 255, float(next() % 256) / 255, 1);
}

// Places the groups at whole pixel positions inside the frame: for size 48, x is at most 1280 - 48
// - 1 = 1231, so the right edge ends at 1279 or before. size must stay below Width and Height, or
// the divisor becomes zero or wraps.
std::vector<Group> makeGroups(int count, int boxes, float size)
{
    std::vector<Group> out;
    for (int i = 0; i < count; ++i) {
        Group g;
        g.x = float(next() % uint32_t(Width - int(size)));
        g.y = float(next() % uint32_t(Height - int(size)));
        // For size 48 the third box (k = 2) starts at 16, 12 and measures 32 x 32, so it ends at
        // 48, 44. The boxes overlap, which is what makes group opacity look different from opacity
        // applied to each box.
        for (int k = 0; k < boxes; ++k)
            g.boxes.push_back(
                {float(k * 8), float(k * 6), size - float(k * 8), size - float(k * 6) - 4, randomColor()});
        out.push_back(g);
    }
    return out;
}

const std::vector<Group>& translucent()
{
    // Made on first use and then read by both sides, so Kivo and cairo get identical numbers. The
    // generator is shared with cachedGroups(); calling that one first would change both layouts.
    static const std::vector<Group> groups = makeGroups(Groups, 3, 48);
    return groups;
}
const std::vector<Group>& cachedGroups()
{
    static const std::vector<Group> groups = makeGroups(Cached, 4, 64);
    return groups;
}

// --- Kivo ---

struct Scene {
    Canvas canvas;
    Canvas::Root root;
    // Roots that keep the items alive, since make() and cached hold plain pointers. A list doesn't
    // move its elements as it grows.
    std::list<GC::Root<Object>> keep;
    std::vector<Item*> cached;
    BenchFramebuffer target;

    template <class T>
    T* make(Item* container, float x, float y, float w, float h)
    {
        auto* item = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
        // Rooted before any further call on the item, so a collection in between can't take it.
        keep.emplace_back(item);
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }

    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;

        auto* top = make<KRectangle>(nullptr, 0, 0, Width, Height);
        top->setColor(Color::fromRgbF(1, 1, 1, 1));
        for (const Group& g : translucent()) {
            Item* group = make<Item>(top, g.x, g.y, 48, 48);
            // The opacity sits on the group while its boxes keep alpha 1: they are blended
            // together first and faded once, as paint_with_alpha does in drawCairo().
            group->setOpacity(0.5f);
            for (const Box& b : g.boxes)
                make<KRectangle>(group, b.x, b.y, b.w, b.h)->setColor(b.color);
        }
        for (const Group& g : cachedGroups()) {
            Item* layer = make<Item>(top, g.x, g.y, 64, 64);
            layer->setRenderHints(1);
            cached.push_back(layer);
            for (const Box& b : g.boxes)
                make<KRectangle>(layer, b.x, b.y, b.w, b.h)->setColor(b.color);
        }
        root.setItem(top);
        root.setSize(Width, Height);
        root.setScale(1);
        return true;
    }

    void paint()
    {
        canvas.gl().paintGL(&root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        // GL may only queue the commands; without this wait the timed loop could measure
        // submission and leave the drawing to a later iteration.
        GLApi::driver().glFinish();
    }
    // Every cached layer must be rendered again.
    void invalidate()
    {
        for (Item* item : cached)
            item->update(Item::UpdateForceRepaint);
    }

    // Returns w x h pixels from the lower left corner of the framebuffer, top row first. GL
    // delivers the bottom row first, so for h = 100 output row 0 is copied from row 99. Without
    // the flip the comparison with cairo would pair the wrong rows.
    std::vector<uint32_t> read(int w, int h)
    {
        std::vector<uint32_t> rows(size_t(w) * size_t(h)), out(rows.size());
        GLApi::driver().glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < h; ++y)
            std::copy_n(&rows[size_t(h - 1 - y) * size_t(w)], w, &out[size_t(y) * size_t(w)]);
        return out;
    }
};

Scene* g_scene = nullptr;

// The scaled copy: a 1000 x 800 source of soft bands drawn into a cached
// layer once, then scaled to 100 x 100 and drawn at the origin every frame.
void sourceContent(const CanvasPainter& p)
{
    // Forty opaque columns of 25 fill the width of 1000 exactly; at i = 20 red and blue are both
    // 0.5. cairoSource() repeats these numbers, so a change here must be made there as well.
    for (int i = 0; i < 40; ++i)
        p.fillRect(Color::fromRgbF(float(i) / 40, 0.3f, 1 - float(i) / 40, 1), float(i * 25), 0, 25, 800);
    for (int i = 0; i < 16; ++i)
        p.fillRect(Color::fromRgbF(1, 1, 1, 0.25f), 0, float(i * 50), 1000, 20);
}

CanvasPainter::CachedLayer g_source;

// Records one frame by hand, without items: open the frame, point the painter at the root target,
// draw, close the target, end the frame, then execute it. The result lies in the lower left 100 x
// 100 pixels, where Scene::read(100, 100) finds it.
void paintScaled()
{
    Canvas& canvas = g_scene->canvas;
    Canvas::Root root;
    root.setSize(100, 100);
    root.setScale(1);
    CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 100, 100});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    CanvasPainter& p = canvas.recorder().painter();
    // The painter borrows data from this stack frame, so the pointer is cleared again before the
    // function returns.
    p.state = &data;
    // g_source outlives the call and lets later frames reuse the source; the scaled layer below
    // gets no such handle.
    CanvasPaintLayer* source =
        p.newLayer(g_source, 1000, 800, 1, [](const CanvasPainter& lp, CanvasPaintLayer*) { sourceContent(lp); });
    p.drawLayer(KRect(0, 0, 100, 100), p.newScaledLayerPx(100, 100, source));
    script->closeTarget(script->rootTarget());
    p.state = nullptr;
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    GLApi::driver().glViewport(0, 0, 100, 100);
    canvas.gl().executeGL(nullptr, frame.get());
    GLApi::driver().glFinish();
    GLApi::driver().glViewport(0, 0, Width, Height);
}

// --- cairo ---

void setColor(cairo_t* cr, Color c)
{
    cairo_set_source_rgba(cr, c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

void drawBoxes(cairo_t* cr, const Group& g)
{
    for (const Box& b : g.boxes) {
        setColor(cr, b.color);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        cairo_fill(cr);
    }
}

std::vector<cairo_surface_t*> g_cairoCache;

// With first set, drops and redraws the cached surfaces before composing the frame. With first
// false it composes from what g_cairoCache holds, so a call with true must come before; an empty
// cache would leave the layers out.
void drawCairo(cairo_surface_t* surface, bool first)
{
    if (first) {
        for (cairo_surface_t* s : g_cairoCache)
            cairo_surface_destroy(s);
        g_cairoCache.clear();
        for (const Group& g : cachedGroups()) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
            cairo_t* cr = cairo_create(s);
            drawBoxes(cr, g);
            cairo_destroy(cr);
            g_cairoCache.push_back(s);
        }
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Group& g : translucent()) {
        cairo_save(cr);
        cairo_translate(cr, g.x, g.y);
        cairo_rectangle(cr, 0, 0, 48, 48);
        // push_group() sizes its surface by the clip, here 48 x 48; unclipped, each of the 200
        // groups would need one of 1280 x 800.
        cairo_clip(cr);
        cairo_push_group(cr);
        drawBoxes(cr, g);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.5);
        // Drops the translation and the clip; otherwise the next group would be placed relative to
        // this one and cut to its bounds.
        cairo_restore(cr);
    }
    for (size_t i = 0; i < g_cairoCache.size(); ++i) {
        cairo_set_source_surface(cr, g_cairoCache[i], cachedGroups()[i].x, cachedGroups()[i].y);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

cairo_surface_t* cairoSource()
{
    // Drawn on the first call and kept. The benchmark calls this once before its loop, so the
    // drawing isn't timed.
    static cairo_surface_t* surface = [] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 800);
        cairo_t* cr = cairo_create(s);
        for (int i = 0; i < 40; ++i) {
            cairo_set_source_rgba(cr, double(i) / 40, 0.3, 1 - double(i) / 40, 1);
            cairo_rectangle(cr, i * 25, 0, 25, 800);
            cairo_fill(cr);
        }
        for (int i = 0; i < 16; ++i) {
            cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
            cairo_rectangle(cr, 0, i * 50, 1000, 20);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        return s;
    }();
    return surface;
}

// Draws source scaled to w x h over the whole of target, bilinear.
void drawScaled(cairo_surface_t* target, cairo_surface_t* source, int sw, int sh, int w, int h)
{
    cairo_t* cr = cairo_create(target);
    // SOURCE overwrites the target, so its old content takes no part, whatever the source's alpha.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The scale comes first because a source is tied to the transformation in force when it is
    // set. Going from 250 to 125 gives a factor of 0.5.
    cairo_scale(cr, double(w) / sw, double(h) / sh);
    cairo_set_source_surface(cr, source, 0, 0);
    // Filter and extend belong to the pattern, so they are set once set_source_surface() has made
    // it. PAD repeats the border pixels; without it, samples past the edge would be transparent
    // and fade the rim.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// The scaling steps of newScaledLayerPx: halvings (rounded up, at least the
// target size) while the source is more than twice the target, then the
// last scale.
void scaleCairo(cairo_surface_t* target)
{
    cairo_surface_t* source = cairoSource();
    int sw = 1000, sh = 800;
    std::vector<cairo_surface_t*> steps;
    // Traced: 1000 x 800, 500 x 400, 250 x 200, then 125 x 100, because 250 still exceeds 200. The
    // last scale is therefore 125 x 100 to 100 x 100. The surface from cairoSource() isn't put
    // into steps and so survives the clean-up.
    while (sw > 2 * 100 || sh > 2 * 100) {
        const int w = std::max((sw + 1) / 2, 100), h = std::max((sh + 1) / 2, 100);
        cairo_surface_t* step = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        drawScaled(step, source, sw, sh, w, h);
        steps.push_back(step);
        source = step;
        sw = w;
        sh = h;
    }
    drawScaled(target, source, sw, sh, 100, 100);
    for (cairo_surface_t* step : steps)
        cairo_surface_destroy(step);
    cairo_surface_flush(target);
}

void BM_FirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        // Undoes what the iteration before cached; without it only the first one would render the
        // layers.
        g_scene->invalidate();
        g_scene->paint();
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

void BM_SteadyFrame(benchmark::State& state)
{
    // An untimed frame that fills the cached layers, whichever benchmark ran before.
    g_scene->paint();
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMillisecond);

void BM_CairoFirstFrame(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface, true);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFirstFrame)->Unit(benchmark::kMillisecond);

void BM_CairoSteadyFrame(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    // Fills g_cairoCache outside the timing; the loop only composes.
    drawCairo(surface, true);
    for (auto _ : state)
        drawCairo(surface, false);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoSteadyFrame)->Unit(benchmark::kMillisecond);

void BM_ScaledLayer(benchmark::State& state)
{
    paintScaled();
    for (auto _ : state)
        paintScaled();
}
BENCHMARK(BM_ScaledLayer)->Unit(benchmark::kMillisecond);

void BM_CairoScaleBilinear(benchmark::State& state)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairoSource();
    for (auto _ : state)
        scaleCairo(target);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_CairoScaleBilinear)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    static Scene scene;
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_layers: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    // The images first: the same scenes on both sides.
    scene.paint();
    const std::vector<uint32_t> ours = scene.read(Width, Height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    drawCairo(surface, true);
    const double mean = meanDifference(ours, cairoPixels(surface, Width, Height));
    cairo_surface_destroy(surface);
    std::printf("groups and cached layers: mean difference to cairo %.3f / 255\n", mean);
    if (mean > 2)
        KivoBench::mismatch("kivo_bench_layers", "the layered frame differs from cairo's by " + std::to_string(mean));

    paintScaled();
    // Read before anything else is painted, as the scaled frame shares the scene's framebuffer.
    const std::vector<uint32_t> scaled = scene.read(100, 100);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    scaleCairo(small);
    const double scaledMean = meanDifference(scaled, cairoPixels(small, 100, 100));
    cairo_surface_destroy(small);
    std::printf("scaled layer: mean difference to cairo %.3f / 255\n", scaledMean);
    if (scaledMean > 2)
        KivoBench::mismatch(
            "kivo_bench_layers", "the scaled layer differs from cairo's by " + std::to_string(scaledMean));

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double first = reporter.medians["BM_FirstFrame"];
    const double steady = reporter.medians["BM_SteadyFrame"];
    const double cairoFirst = reporter.medians["BM_CairoFirstFrame"];
    const double cairoSteady = reporter.medians["BM_CairoSteadyFrame"];
    const double scaledMs = reporter.medians["BM_ScaledLayer"];
    const double cairoScaled = reporter.medians["BM_CairoScaleBilinear"];
    KivoBench::reportRatio(
        "kivo_bench_layers", "first_frame_llvmpipe", "cairo_groups_first", first / cairoFirst, "<=", 1);
    // Kivo against itself: 4 ms for a first frame and 1 ms for a steady one would give 0.25,
    // within the goal of 0.5.
    KivoBench::reportRatio("kivo_bench_layers", "steady_frame", "own_first_frame", steady / first, "<=", 0.5);
    KivoBench::reportRatio("kivo_bench_layers", "steady_frame_llvmpipe", "cairo_groups_steady", steady / cairoSteady);
    KivoBench::reportRatio("kivo_bench_layers", "newScaledLayerPx_1000x800_to_100x100", "cairo_bilinear_steps",
        scaledMs / cairoScaled, "<=", 1);
    KivoBench::reportRatio("kivo_bench_layers", "first_frame_ms", "-", first);
    KivoBench::reportRatio("kivo_bench_layers", "steady_frame_ms", "-", steady);
    KivoBench::reportRatio("kivo_bench_layers", "cairo_first_ms", "-", cairoFirst);
    KivoBench::reportRatio("kivo_bench_layers", "cairo_steady_ms", "-", cairoSteady);
    KivoBench::reportRatio("kivo_bench_layers", "scaled_layer_ms", "-", scaledMs);
    KivoBench::reportRatio("kivo_bench_layers", "cairo_scale_bilinear_ms", "-", cairoScaled);
    // Both g_source and scene are static, and scene, constructed later, is destroyed first.
    // Resetting here releases the layer while its canvas still exists.
    g_source.reset();
    return 0;
}
