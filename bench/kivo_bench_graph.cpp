// A 1280 x 800 root whose frame overdraws 60 %: 1,200 rectangles (30 %
// translucent) under opaque panels that cover 60 % of the root, then 600
// more rectangles and 20 rounded clips of 10 rectangles each on top: 2,000
// rectangles. The same tree is painted on a root in graph mode, on one in
// immediate mode (GL on llvmpipe, glFinish included) and by cairo; the
// images are compared first. Then building and optimising the graph of flat
// scenes of 1,000, 10,000 and 100,000 items, per 1,000 items, and (without
// a goal) what 10 blur panels with their backdrops add to the graph frame.

#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "core/color/color.h"
#include "runtime/canvas/canvas.h"
#include "runtime/effects/blur_layer_effect.h"
#include "runtime/graph/canvas_graph.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "vm/object/gc.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

constexpr int Width = 1280;
constexpr int Height = 800;

struct Box {
    float x, y, w, h;
    Color color;
};
struct Clip {
    float x, y, w, h, radius;
    std::vector<Box> boxes; // in the clip's units
};
struct Description {
    std::vector<Box> under, panels, over;
    std::vector<Clip> clips;
};

// Every random box and colour comes from this one sequence, so each run paints the same scenes.
// Description() draws from it first and the flat scenes carry on from there, so adding, removing
// or reordering a draw changes everything generated after it.
uint32_t g_seed = 5150;
uint32_t next()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    // The low bits of a generator that wraps at 2^32 repeat after short periods, so the lowest 8
    // are dropped before callers take remainders. Results lie between 0 and 2^24 - 1.
    return g_seed >> 8;
}

Color randomColor(bool translucent)
{
    return Color::fromRgbF(
        float(next() % 256) / 255, float(next() % 256) / 255, float(next() % 256) / 255, translucent ? 0.5f : 1);
}

// Sizes run from 8 to max + 7, and the position is drawn from what the size leaves over, so the
// box stays inside the root. With maxW = 120 the widest box is 127, its x is at most 1152 and its
// right edge at most 1279. maxW and maxH must be at least 1, and the box must stay smaller than
// the root, or a remainder by zero results.
Box randomBox(float maxW, float maxH)
{
    const float w = float(8 + next() % uint32_t(maxW)), h = float(8 + next() % uint32_t(maxH));
    return {float(next() % uint32_t(Width - int(w))), float(next() % uint32_t(Height - int(h))), w, h,
        randomColor(next() % 10 < 3)};
}

const Description& description()
{
    // Built once, on the first call. The item trees and cairo read the same boxes, which is what
    // makes their images comparable.
    static const Description d = [] {
        Description out;
        for (int i = 0; i < 1200; ++i)
            out.under.push_back(randomBox(120, 90));
        // Four opaque panels, 60 % of the root together.
        out.panels = {{0, 0, 640, 480, Color::fromRgbF(0.9f, 0.9f, 0.92f, 1)},
            {640, 0, 640, 320, Color::fromRgbF(0.2f, 0.25f, 0.3f, 1)},
            {0, 480, 320, 320, Color::fromRgbF(0.95f, 0.85f, 0.7f, 1)},
            {640, 320, 128, 160, Color::fromRgbF(0.3f, 0.5f, 0.4f, 1)}};
        // 576 rather than 600, because the 4 panels and the 20 clipping rectangles count too: 1200
        // + 4 + 576 + 20 + 200 = 2000.
        for (int i = 0; i < 576; ++i)
            out.over.push_back(randomBox(60, 40));
        for (int i = 0; i < 20; ++i) {
            Clip c{float(next() % (Width - 160)), float(next() % (Height - 120)), 160, 120, 8, {}};
            // The boxes step diagonally across the 160 x 120 clip and stick out of it, so the clip
            // has pixels to cut: box 0 starts at (-10, -8), over the rounded top left corner, and
            // box 9 spans x from 116 to 176. Boxes 0, 3, 6 and 9 are translucent.
            for (int k = 0; k < 10; ++k)
                c.boxes.push_back({float(k * 14) - 10, float(k * 9) - 8, 60, 40, randomColor(k % 3 == 0)});
            out.clips.push_back(c);
        }
        return out;
    }();
    return d;
}

// Holds the canvas, the three roots and the framebuffer they all paint into. Members are destroyed
// in reverse order, so the framebuffer, which is set up on the canvas, goes before it.
struct Scene {
    Canvas canvas;
    std::unique_ptr<Canvas::Root> graphRoot, immediateRoot, blurRoot;
    std::list<GC::Root<Object>> keep;
    BenchFramebuffer target;

    template <class T>
    T* make(Item* container, float x, float y, float w, float h)
    {
        auto* item = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
        // Rooted for the garbage collector before anything else is done with the item. The list is
        // never emptied, so items live as long as the scene, including those the flat scenes make
        // through it.
        keep.emplace_back(item);
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    void box(Item* container, const Box& b) { make<KRectangle>(container, b.x, b.y, b.w, b.h)->setColor(b.color); }
    // Makes a fresh set of items on each call, so that every root has a tree of its own. Items are
    // added in the order drawCairo paints them; the two must stay in step or the comparison in
    // main fails.
    Item* tree()
    {
        const Description& d = description();
        auto* top = make<KRectangle>(nullptr, 0, 0, Width, Height);
        top->setColor(Color::fromRgbF(1, 1, 1, 1));
        for (const Box& b : d.under)
            box(top, b);
        for (const Box& b : d.panels)
            box(top, b);
        for (const Box& b : d.over)
            box(top, b);
        for (const Clip& c : d.clips) {
            auto* clip = make<KRectangle>(top, c.x, c.y, c.w, c.h);
            // Fully transparent, so the rectangle adds no colour and only its rounded clip shows,
            // as with the bare clip path on the cairo side.
            clip->setColor(Color::fromArgb(0));
            clip->setRadius(c.radius);
            clip->setClip(true);
            for (const Box& b : c.boxes)
                box(clip, b);
        }
        return top;
    }
    // The mode is chosen through the environment, with the variable set only while the root is
    // constructed. Unsetting it afterwards keeps it from reaching the next root. It also removes a
    // value inherited from the shell, since setUp makes a graph root before the immediate one.
    static std::unique_ptr<Canvas::Root> newRoot(bool graph, Item* item)
    {
        if (graph)
            setenv("KIVO_GRAPH", "1", 1);
        auto root = std::make_unique<Canvas::Root>(true);
        unsetenv("KIVO_GRAPH");
        root->setItem(item);
        root->setSize(Width, Height);
        root->setScale(1);
        return root;
    }
    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;
        graphRoot = newRoot(true, tree());
        immediateRoot = newRoot(false, tree());
        // The same scene under 10 frosted panels, each blurring its backdrop.
        Item* blurred = tree();
        // Two rows of five panels, 40 units apart sideways: x runs from 40 to 1000 and y is 60 or
        // 460, so all of them lie whole inside the root and none overlap.
        for (int i = 0; i < 10; ++i) {
            auto* panel =
                make<BlurLayerEffect>(blurred, float(40 + (i % 5) * 240), float(60 + (i / 5) * 400), 200, 160);
            panel->setBlurRadius(10);
        }
        blurRoot = newRoot(true, blurred);
        // Checks that the environment variable took effect; otherwise the benchmark could compare
        // a mode with itself.
        return graphRoot->renderMode() == 1 && immediateRoot->renderMode() == 0;
    }
    void paint(Canvas::Root* root)
    {
        canvas.gl().paintGL(root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        // GL may return before the pixels are drawn. Waiting here puts the rasterising inside the
        // measured time.
        GLApi::driver().glFinish();
    }
    // Returns whatever was painted last. The roots share one framebuffer, so read a frame before
    // painting the next.
    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};

Scene* g_scene = nullptr;

// --- cairo ---

void fill(cairo_t* cr, const Box& b)
{
    cairo_set_source_rgba(cr, b.color.redF(), b.color.greenF(), b.color.blueF(), b.color.alphaF());
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_fill(cr);
}

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Starts without a current point, so no line leads in from an earlier path. Each later arc is
    // joined to the one before by a straight edge, clockwise from the top right corner because y
    // points down, and closing the path adds the top edge.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void drawCairo(cairo_surface_t* surface)
{
    const Description& d = description();
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const std::vector<Box>* list : {&d.under, &d.panels, &d.over})
        for (const Box& b : *list)
            fill(cr, b);
    for (const Clip& c : d.clips) {
        cairo_save(cr);
        // The clip path is in root units and the boxes in the clip's, so the clip is set before
        // the translation. The restore undoes both for the next clip.
        roundedPath(cr, c.x, c.y, c.w, c.h, c.radius);
        cairo_clip(cr);
        cairo_translate(cr, c.x, c.y);
        for (const Box& b : c.boxes)
            fill(cr, b);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    // Pending drawing must reach the surface's memory before its pixels are read directly.
    cairo_surface_flush(surface);
}

// --- building and optimising ---

// A flat scene of n items: rectangles, one in a hundred a clipping one
// holding the next few.
struct FlatScene {
    std::unique_ptr<Canvas::Root> root;
    explicit FlatScene(int n)
    {
        Item* top = g_scene->make<Item>(nullptr, 0, 0, Width, Height);
        Item* container = top;
        // Starts at 1 because the top item counts as one of the n. In each later hundred, item 100
        // becomes a clipping container, 101 to 109 go into it, and from 110 on boxes go to the top
        // item again.
        for (int i = 1; i < n; ++i) {
            const Box b = randomBox(60, 40);
            if (i % 100 == 0) {
                container = g_scene->make<Item>(top, b.x, b.y, b.w * 4, b.h * 4);
                container->setClip(true);
                continue;
            }
            if (i % 100 == 10)
                container = top;
            g_scene->box(container, b);
        }
        root = Scene::newRoot(true, top);
    }
};

// Borrowed pointers; main owns the scenes and fills this in before the benchmarks run.
FlatScene* g_flat[3] = {nullptr, nullptr, nullptr};
constexpr int FlatSizes[3] = {1000, 10000, 100000};

void BM_GraphFrame(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->paint(g_scene->graphRoot.get());
}
// Registered before main starts, when g_scene is still null. The body runs only from
// RunSpecifiedBenchmarks, after main has set up the scene.
BENCHMARK(BM_GraphFrame)->Unit(benchmark::kMillisecond);

void BM_ImmediateFrame(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->paint(g_scene->immediateRoot.get());
}
BENCHMARK(BM_ImmediateFrame)->Unit(benchmark::kMillisecond);

void BM_GraphFrameWithBlurs(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->paint(g_scene->blurRoot.get());
}
BENCHMARK(BM_GraphFrameWithBlurs)->Unit(benchmark::kMillisecond);

void BM_CairoFrame(benchmark::State& state)
{
    // Created outside the loop so that its allocation is not timed. Each frame begins with opaque
    // white, so nothing of the previous one shows through.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFrame)->Unit(benchmark::kMillisecond);

void BM_BuildAndOptimise(benchmark::State& state)
{
    FlatScene* flat = g_flat[state.range(0)];
    for (auto _ : state) {
        // The graph is destroyed at the end of each iteration, so the time includes freeing it.
        std::unique_ptr<CanvasGraph> graph(CanvasGraph::buildForRoot(flat->root.get(), true));
        benchmark::DoNotOptimize(graph.get());
    }
}
// The arguments are indices into g_flat and FlatSizes, not item counts; main looks the medians up
// under the same indices.
BENCHMARK(BM_BuildAndOptimise)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Static, so it outlives the flat scenes, which are local to main and whose items it keeps
    // alive.
    static Scene scene;
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_graph: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    // The images first: the three sides paint the same frame.
    scene.paint(scene.graphRoot.get());
    const std::vector<uint32_t> graph = scene.read();
    scene.paint(scene.immediateRoot.get());
    const std::vector<uint32_t> immediate = scene.read();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    drawCairo(surface);
    const std::vector<uint32_t> cairo = cairoPixels(surface);
    cairo_surface_destroy(surface);
    const double toImmediate = meanDifference(graph, immediate), toCairo = meanDifference(graph, cairo);
    std::printf("graph frame: mean difference %.3f / 255 to immediate, %.3f / 255 to cairo\n", toImmediate, toCairo);
    if (toImmediate > 2 || toCairo > 2)
        KivoBench::mismatch("kivo_bench_graph",
            "the graph frame differs by " + std::to_string(toImmediate) + " from the immediate one and by " +
                std::to_string(toCairo) + " from cairo's");
    std::vector<std::unique_ptr<FlatScene>> flats;
    for (int i = 0; i < 3; ++i) {
        flats.push_back(std::make_unique<FlatScene>(FlatSizes[i]));
        g_flat[i] = flats.back().get();
    }

    KivoBench::initializeWithRepetitions(argc, argv);
    // Wall time, because llvmpipe rasterises on worker threads whose work the main thread's CPU
    // time would miss. The arguments stay in the names to keep the three sizes apart.
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double graphMs = reporter.medians["BM_GraphFrame"];
    const double immediateMs = reporter.medians["BM_ImmediateFrame"];
    const double cairoMs = reporter.medians["BM_CairoFrame"];
    // Below 1 the graph frame is the faster one; 40 ms against 50 ms would just meet the goal of
    // 0.8.
    KivoBench::reportRatio(
        "kivo_bench_graph", "graph_frame_llvmpipe", "own_immediate_frame", graphMs / immediateMs, "<=", 0.8);
    KivoBench::reportRatio("kivo_bench_graph", "graph_frame_llvmpipe", "cairo_1.16", graphMs / cairoMs, "<=", 1);
    KivoBench::reportRatio("kivo_bench_graph", "graph_frame_ms", "-", graphMs);
    KivoBench::reportRatio("kivo_bench_graph", "immediate_frame_ms", "-", immediateMs);
    KivoBench::reportRatio("kivo_bench_graph", "cairo_frame_ms", "-", cairoMs);
    for (int i = 0; i < 3; ++i) {
        const double ms = reporter.medians["BM_BuildAndOptimise/" + std::to_string(i)];
        // Scales each size to 1,000 items so that one goal fits all three: 25 ms for 100,000 items
        // gives 0.25, within 0.3. A figure that rises with the size means the cost grows faster
        // than the item count.
        const double perThousand = ms / (FlatSizes[i] / 1000.0);
        KivoBench::reportRatio("kivo_bench_graph",
            "build_and_passes_ms_per_1000_items_at_" + std::to_string(FlatSizes[i]), "-", perThousand, "<=", 0.3);
    }
    const double blurMs = reporter.medians["BM_GraphFrameWithBlurs"];
    KivoBench::reportRatio("kivo_bench_graph", "graph_frame_with_10_blur_backdrops_ms", "-", blurMs);
    KivoBench::reportRatio("kivo_bench_graph", "cost_of_10_blur_backdrops_ms", "-", blurMs - graphMs);
    return 0;
}
