// The environment's graphs and easing plots at 1280 x 800 on llvmpipe: a
// frame-rate graph of 18,000 frames (five stacked bars, two lines), a line
// graph of 18,000 values, smooth and in steps, each 400 wide and following
// its end, and 50 easing plots of each kind (an ordinary curve, a spring, a
// decay, a bounce). The whole frame (recording, execution, glFinish)
// against cairo drawing the same paths into an ARGB32 surface, the images
// compared first; the graphs alone with 18,000 and with 400 entries, since
// only the visible slots are painted; and 100,000 frames added to a graph
// against a plain vector with the same trims, their histories compared
// first.

#include "bench/support/bench_items.h"
#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "core/image/platform/image_codec.h"
#include "ide/items/kivo_easing_plot.h"
#include "ide/items/kivo_graphs.h"
#include "runtime/animation/easing_physics.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Bars = 5, Lines = 2;
constexpr float GraphWidth = 400, FpsHeight = 200, LineHeight = 100;
constexpr float Slot = KivoGraphHistory::SlotWidth;

// Written as 0xAARRGGBB, the order that setSource takes apart. Both sides paint from these same
// tables.
const uint32_t kBarColors[Bars] = {0xFF30A040, 0xFFE0A020, 0xFFD04040, 0xFF3060C0, 0xFF8040A0};
const uint32_t kLineColors[Lines] = {0xFF000000, 0xFF008080};

// Frame k of the frame-rate graph: five bars summing below 0.8, two lines.
void frameValues(int k, float bars[Bars], float lines[Lines])
{
    // Each value depends on k alone, so the cairo side can work out a frame again without a stored
    // history. The bars peak at 0.20 + 0.14 + 0.11 + 0.08 + 0.25 = 0.78 and the first line stays
    // above 0.76, all as fractions of the graph's height.
    const float t = float(k);
    bars[0] = 0.15f + 0.05f * std::sin(t * 0.3f);
    bars[1] = 0.1f + 0.04f * std::cos(t * 0.17f);
    bars[2] = 0.05f + 0.03f * float(k % 3);
    bars[3] = 0.08f;
    bars[4] = k % 10 == 0 ? 0.25f : 0.02f;
    lines[0] = 0.85f + 0.08f * std::cos(t * 0.2f);
    lines[1] = 0.6f;
}

float lineValue(int k)
{
    // Stays between 0.15 and 0.85, so the line does not touch the graph's top or bottom edge.
    return 0.5f + 0.35f * std::sin(float(k) * 0.45f) * std::cos(float(k) * 0.031f);
}

constexpr int PlotsPerKind = 50, PlotColumns = 10;
// The 200 plots fill 10 columns and 20 rows. The last column ends at 460 + 9 * 82 + 76 = 1274 and
// the last row at 20 + 19 * 38 + 34 = 776, both inside the 1280 x 800 frame, and the graphs end at
// x = 420, left of the grid.
constexpr float PlotX0 = 460, PlotY0 = 20, PlotCellW = 82, PlotCellH = 38, PlotW = 76, PlotH = 34;
constexpr uint32_t PlotColor = 0xFF2050A0;

// A written easing as the source model would give it.
class EasingSourceRecord : public KivoEasingSource {
public:
    // Keeps the type pointer without copying the text, so it must outlive the record. The callers
    // pass string literals.
    EasingSourceRecord(const char* type, std::map<std::string, double> numbers)
        : m_type(type), m_numbers(std::move(numbers))
    {
    }
    KString typeName() const override { return KString(m_type); }
    double number(const KString& property, double fallback) const override
    {
        // A property that was not given returns the caller's fallback, so a record only needs to
        // list the numbers it wants to set.
        const auto found = m_numbers.find(property.toUtf8().toStdString());
        return found == m_numbers.end() ? fallback : found->second;
    }

private:
    const char* m_type;
    std::map<std::string, double> m_numbers;
};

struct Graphs {
    KivoFPSGraph* fps = nullptr;
    KivoLineGraph* smooth = nullptr;
    KivoLineGraph* steps = nullptr;
};

struct Ours : BenchItems {
    Canvas canvas;
    BenchFramebuffer target;
    // The whole scene, and the graphs alone with 18,000 and 400 entries.
    Canvas::Root full, graphsFull, graphsSmall;
    Graphs fullGraphs, graphsFullGraphs, graphsSmallGraphs;
    // In grid order: plot i sits in column i % 10 and row i / 10. main samples the plots in this
    // order and cairoPlots computes the positions from the index again, so a change of order here
    // would shift cairo's curves to the wrong cells.
    std::vector<KivoEasingPlot*> plots;

    // Builds one frame-rate graph and two line graphs under a new top item and leaves their
    // pointers in g. The positions 20, 240 and 360 are repeated in drawCairo and must change
    // together with it.
    Item* scene(int entries, Graphs& g)
    {
        Item* top = make<Item>();
        top->setWidth(Width);
        top->setHeight(Height);
        g.fps = place<KivoFPSGraph>(top, 20, 20, GraphWidth, FpsHeight);
        uint64_t bars[Bars], lines[Lines];
        for (int b = 0; b < Bars; ++b)
            bars[b] = Color::fromArgb(kBarColors[b]).value();
        for (int l = 0; l < Lines; ++l)
            lines[l] = Color::fromArgb(kLineColors[l]).value();
        g.fps->setBarSeries(Bars, bars);
        g.fps->setLineSeries(Lines, lines);
        // Locked before the entries go in. main later reads the resulting scroll positions through
        // graphOffset and hands them to the cairo side.
        g.fps->setLocked(true);
        for (int k = 0; k < entries; ++k) {
            float b[Bars], l[Lines];
            frameValues(k, b, l);
            g.fps->addFrame(b, Bars, l, Lines);
        }
        std::vector<float> values;
        for (int k = 0; k < entries; ++k)
            values.push_back(lineValue(k));
        g.smooth = place<KivoLineGraph>(top, 20, 240, GraphWidth, LineHeight);
        g.steps = place<KivoLineGraph>(top, 20, 360, GraphWidth, LineHeight);
        g.steps->setBlockMode(true);
        // Both line graphs get the same values, so they differ only in the block mode set above.
        for (KivoLineGraph* graph : {g.smooth, g.steps}) {
            graph->setLocked(true);
            graph->addValues(values);
        }
        return top;
    }

    // 50 plots of each kind in a grid right of the graphs.
    void addPlots(Item* top)
    {
        // The kind cycles with i, and k counts the plots within one kind. Plot 5 is kind 1 with k
        // = 1: a spring with tension 124 and friction 6.2. Plot 13 lies in column 3, row 1, at x =
        // 460 + 3 * 82 = 706 and y = 58. Kind 0 gets neither a source nor an easing and keeps what
        // the plot starts with.
        for (int i = 0; i < 4 * PlotsPerKind; ++i) {
            const int kind = i % 4;
            auto* plot = place<KivoEasingPlot>(top, PlotX0 + float(i % PlotColumns) * PlotCellW,
                PlotY0 + float(i / PlotColumns) * PlotCellH, PlotW, PlotH);
            plot->setColor(Color::fromArgb(PlotColor));
            // The division i / 4 is done on integers and then turned into a double, so that k / 5
            // and k / 2 below keep their fractions.
            const double k = double(i / 4);
            if (kind == 1) {
                plot->setSourceObject(std::make_shared<EasingSourceRecord>(
                    "Easing.Spring", std::map<std::string, double>{{"tension", 120 + 4 * k}, {"friction", 6 + k / 5}}));
            } else if (kind == 2) {
                plot->setSourceObject(std::make_shared<EasingSourceRecord>(
                    "Easing.Decay", std::map<std::string, double>{{"friction", 5 + k / 2}}));
            } else if (kind == 3) {
                // The bounce plots take no number from k, so all 50 are given the same easing.
                plot->setEasing(make<EasingBounce>());
            }
            plots.push_back(plot);
        }
    }

    // Builds the three scenes once, before anything is timed. Returns false when the framebuffer
    // cannot be set up, and main then exits with status 1.
    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;
        Ruda::VM::Runtime::instance();
        // Each root gets its own items and its own Graphs record. The plots are added to the full
        // scene alone, so the other two roots differ from each other only in the number of
        // entries.
        for (auto [root, entries, graphs] :
            {std::tuple{&full, 18000, &fullGraphs}, std::tuple{&graphsFull, 18000, &graphsFullGraphs},
                std::tuple{&graphsSmall, 400, &graphsSmallGraphs}}) {
            Item* top = scene(entries, *graphs);
            if (root == &full)
                addPlots(top);
            root->setItem(top);
            root->setSize(Width, Height);
            root->setScale(1);
        }
        // Runs once all three scenes exist, so pending polish work is done before the first frame
        // and does not fall into a timed one.
        Object::flushPolish();
        return true;
    }

    void frame(Canvas::Root* root)
    {
        RecordedFrame f = canvas.recorder().recordFrame(root, KRecti{0, 0, Width, Height}, true, nullptr);
        canvas.gl().executeFrame(nullptr, f);
        // GL may queue commands and return early. Waiting for them to finish puts the whole
        // drawing cost inside the measured time.
        GLApi::driver().glFinish();
    }
    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};

Ours* g_ours = nullptr;

// --- cairo: the same paths ---

void setSource(cairo_t* cr, uint32_t argb)
{
    // cairo takes each channel as a fraction of 1. For 0x4000A0C0 that is red 0, green 160 / 255 =
    // 0.63, blue 192 / 255 = 0.75 and alpha 64 / 255 = 0.25.
    cairo_set_source_rgba(
        cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

// The visible entries of a history of n at the graph's offset.
void visible(float offset, size_t n, size_t* first, size_t* end)
{
    // Uses the graph's own range function, so cairo draws the same slots as the items do. The
    // range is half open: first is drawn, end is not.
    KivoGraphHistory::visibleRange(offset, GraphWidth, n, first, end);
}

void cairoFps(cairo_t* cr, float offset, int entries)
{
    // main and BM_Cairo pass 18,000 entries, which gives n = 18,000 and base = 0, so slot k shows
    // frame k.
    const size_t n = size_t(entries > 18100 ? 18000 : entries);
    const int base = entries - int(n);
    size_t first = 0, end = 0;
    visible(offset, n, &first, &end);
    const double h = FpsHeight;
    // One path and one fill per series, since a cairo fill has a single colour. The height of the
    // bars underneath is therefore summed again for each series.
    for (int b = 0; b < Bars; ++b) {
        for (size_t k = first; k < end; ++k) {
            float bars[Bars], lines[Lines];
            frameValues(base + int(k), bars, lines);
            // y grows downwards, so the stack starts at the bottom edge h and moves up. For frame
            // 0 and b = 1, the first bar lifts y from 200 to 170, and the bar of 0.14 puts top at
            // 142, a rectangle 28 high.
            double y = h;
            for (int i = 0; i < b; ++i)
                y -= bars[i] * h;
            const double top = y - bars[b] * h;
            cairo_rectangle(cr, offset + double(k) * Slot, top, Slot, y - top);
        }
        setSource(cr, kBarColors[b]);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 1);
    for (int l = 0; l < Lines; ++l) {
        float bars[Bars], lines[Lines];
        frameValues(base + int(first), bars, lines);
        // Starts at the left edge of the first visible slot with that slot's own value. The points
        // that follow sit on the right edges, so the first segment is flat.
        cairo_move_to(cr, offset + double(first) * Slot, h - lines[l] * h);
        for (size_t k = first; k < end; ++k) {
            frameValues(base + int(k), bars, lines);
            cairo_line_to(cr, offset + double(k + 1) * Slot, h - lines[l] * h);
        }
        setSource(cr, kLineColors[l]);
        cairo_stroke(cr);
    }
}

void cairoLine(cairo_t* cr, float offset, int entries, bool blocks)
{
    const size_t n = size_t(entries > 18100 ? 18000 : entries);
    const int base = entries - int(n);
    size_t first = 0, end = 0;
    visible(offset, n, &first, &end);
    // An empty range has to leave here, because end - 1 below would wrap around for end = 0 and
    // the path would start at an entry that does not exist.
    if (first >= end)
        return;
    const double h = LineHeight;
    auto px = [&](size_t k) { return offset + double(k + 1) * Slot; };
    auto py = [&](size_t k) { return h - double(lineValue(base + int(k))) * h; };
    // Adds the curve to the current path without painting it. dy shifts the points after the
    // first, while startDy shifts the first point alone. The path ends at the last visible entry,
    // which lets the fill below go on from there.
    auto trace = [&](double dy, double startDy) {
        cairo_move_to(cr, px(first), py(first) + startDy);
        for (size_t k = first + 1; k < end; ++k) {
            const double x0 = px(k - 1), y0 = py(k - 1) + dy, x1 = px(k), y1 = py(k) + dy;
            if (blocks) {
                // A step holds the old value up to the new entry's x and then goes straight up or
                // down to the new value.
                cairo_line_to(cr, x1, y0);
                cairo_line_to(cr, x1, y1);
            } else {
                // Neighbouring points are one Slot apart, so both control points share the x
                // halfway between them. Each has the height of its own end, which makes the curve
                // leave and arrive horizontally and join without a kink.
                cairo_curve_to(cr, x0 + Slot / 2, y0, x1 - Slot / 2, y1, x1, y1);
            }
        }
    };
    trace(0, 0);
    // Closes the area under the curve along the bottom edge. cairo_fill and cairo_stroke both
    // clear the path, so each layer traces it again.
    cairo_line_to(cr, px(end - 1), h);
    cairo_line_to(cr, px(first), h);
    cairo_close_path(cr);
    setSource(cr, 0x4000A0C0);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    // The faint line lies one unit below the curve, but its first point is placed differently: on
    // the value itself for steps and two units below it for the smooth curve. It is painted before
    // the solid line, which then covers part of it.
    trace(1, blocks ? 0 : 2);
    setSource(cr, 0x20000000);
    cairo_stroke(cr);
    trace(0, 0);
    setSource(cr, 0xFF00A0C0);
    cairo_stroke(cr);
}

// The plots' own samples, taken once the plots have painted.
std::vector<KivoEasingPlot::Samples> g_plotSamples;

void cairoPlots(cairo_t* cr)
{
    // The width and join stay set on the context. drawCairo calls this last, so they do not reach
    // the graphs.
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setSource(cr, PlotColor);
    for (size_t i = 0; i < g_plotSamples.size(); ++i) {
        const KivoEasingPlot::Samples& s = g_plotSamples[i];
        const double x0 = PlotX0 + double(i % PlotColumns) * PlotCellW;
        const double y0 = PlotY0 + double(i / PlotColumns) * PlotCellH;
        for (size_t k = 0; k < s.x.size(); ++k) {
            // A sample that is not finite is drawn as 0, on the plot's bottom edge, so that it
            // cannot spoil the path. A value of 1 lies on the top edge, and an overshoot of 1.2
            // lies 0.2 * 34 = 6.8 above it.
            const double v = std::isfinite(s.value[k]) ? s.value[k] / s.scale : 0;
            const double x = x0 + s.x[k], y = y0 + (1 - v) * PlotH;
            if (k == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
    }
}

// The scroll positions of the full scene's graphs. main fills them in before the first drawCairo
// call, and without them cairo would draw other slots than the items show.
struct CairoOffsets {
    float fps, smooth, steps;
};
CairoOffsets g_offsets;

void drawCairo(cairo_surface_t* surface, int entries)
{
    cairo_t* cr = cairo_create(surface);
    // BM_Cairo reuses one surface, so the previous picture is wiped first; otherwise the
    // translucent fills would build up from frame to frame. The operator then goes back to OVER so
    // the shapes blend.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_save(cr);
    cairo_translate(cr, 20, 20);
    cairoFps(cr, g_offsets.fps, entries);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 20, 240);
    cairoLine(cr, g_offsets.smooth, entries, false);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 20, 360);
    cairoLine(cr, g_offsets.steps, entries, true);
    cairo_restore(cr);
    cairoPlots(cr);
    // A cairo context keeps its first error and ignores drawing after it, so a single test at the
    // end covers all the calls above.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "cairo: %s\n", cairo_status_to_string(cairo_status(cr)));
    cairo_destroy(cr);
    // Pending drawing must reach the surface's memory before cairoPixels reads it.
    cairo_surface_flush(surface);
}

// --- adding frames ---

constexpr int Added = 100000;

// A plain history with the graph's trims: frames of seven floats, cut back
// to 18,000 frames once past 18,100.
std::vector<float> plainHistory()
{
    std::vector<float> samples;
    for (int k = 0; k < Added; ++k) {
        float b[Bars], l[Lines];
        frameValues(k, b, l);
        samples.insert(samples.end(), b, b + Bars);
        samples.insert(samples.end(), l, l + Lines);
        const size_t frames = samples.size() / (Bars + Lines);
        // With the limits named above, the first cut comes at frame 18,101 and drops 101 frames,
        // and another follows after every 101 added. After 100,000 frames there have been 812 cuts
        // and 18,089 frames remain.
        const size_t drop = KivoGraphHistory::excess(frames);
        if (drop)
            samples.erase(samples.begin(), samples.begin() + ptrdiff_t(drop * (Bars + Lines)));
    }
    return samples;
}

// Sets up a graph like the one in scene, but without a parent, and adds 100,000 frames. The new
// graph is the last entry of ours.keep, and callers drop it with keep.pop_back(), so no other item
// may be made in between.
KivoFPSGraph* graphHistory(Ours& ours)
{
    auto* graph = ours.make<KivoFPSGraph>();
    graph->setWidth(GraphWidth);
    graph->setHeight(FpsHeight);
    uint64_t bars[Bars], lines[Lines];
    for (int b = 0; b < Bars; ++b)
        bars[b] = Color::fromArgb(kBarColors[b]).value();
    for (int l = 0; l < Lines; ++l)
        lines[l] = Color::fromArgb(kLineColors[l]).value();
    graph->setBarSeries(Bars, bars);
    graph->setLineSeries(Lines, lines);
    graph->setLocked(true);
    for (int k = 0; k < Added; ++k) {
        float b[Bars], l[Lines];
        frameValues(k, b, l);
        graph->addFrame(b, Bars, l, Lines);
    }
    return graph;
}

void BM_FrameFull(benchmark::State& state)
{
    for (auto _ : state)
        g_ours->frame(&g_ours->full);
}
BENCHMARK(BM_FrameFull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Graphs18000(benchmark::State& state)
{
    for (auto _ : state)
        g_ours->frame(&g_ours->graphsFull);
}
BENCHMARK(BM_Graphs18000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Graphs400(benchmark::State& state)
{
    for (auto _ : state)
        g_ours->frame(&g_ours->graphsSmall);
}
BENCHMARK(BM_Graphs400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cairo(benchmark::State& state)
{
    // Created outside the loop, so allocating the surface is not timed.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface, 18000);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddFrames(benchmark::State& state)
{
    for (auto _ : state) {
        KivoFPSGraph* graph = graphHistory(*g_ours);
        benchmark::DoNotOptimize(graph);
        // Drops the graph within the iteration, so histories do not pile up in memory. Its
        // destruction is timed, just as the plain vector is freed inside its own iteration.
        g_ours->keep.pop_back();
    }
}
BENCHMARK(BM_AddFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddFramesPlainVector(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<float> samples = plainHistory();
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_AddFramesPlainVector)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    static Ours ours;
    // The benchmark functions reach the scenes through this pointer, so it has to be set before
    // they run.
    g_ours = &ours;
    if (!ours.setUp()) {
        std::fprintf(stderr, "kivo_bench_ide_items: no GL canvas\n");
        return 1;
    }
    constexpr const char* Bench = "kivo_bench_ide_items";
    g_offsets = {ours.fullGraphs.fps->graphOffset(), ours.fullGraphs.smooth->graphOffset(),
        ours.fullGraphs.steps->graphOffset()};
    // Both sides draw the same picture first.
    GLApi::driver().glClearColor(0, 0, 0, 0);
    // The target starts out transparent, as the cairo surface does after its CLEAR, so leftover
    // pixels cannot count as a difference.
    GLApi::driver().glClear(GL_COLOR_BUFFER_BIT);
    ours.frame(&ours.full);
    const std::vector<uint32_t> pixels = ours.read();
    for (KivoEasingPlot* plot : ours.plots)
        g_plotSamples.push_back(plot->sample());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    drawCairo(surface, 18000);
    const std::vector<uint32_t> theirs = cairoPixels(surface);
    cairo_surface_destroy(surface);
    // The mean is allowed to reach 2 of 255, because two rasterizers do not smooth edges in quite
    // the same way.
    const double mean = meanDifference(pixels, theirs);
    // KIVO_BENCH_DUMP=<dir>: both frames as PNGs, to look at a difference.
    if (const char* dir = std::getenv("KIVO_BENCH_DUMP")) {
        for (const auto& [name, image] : {std::pair{"ours", &pixels}, std::pair{"cairo", &theirs}}) {
            std::string png;
            ImageCodec::encodePng(image->data(), Width, Height, ImageCodec::Alpha::Premultiplied, png);
            if (FILE* f = std::fopen((std::string(dir) + "/ide_items_" + name + ".png").c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
            }
        }
    }
    std::printf("graphs and plots: mean difference to cairo %.3f / 255\n", mean);
    if (mean > 2)
        KivoBench::mismatch(Bench, "the frame differs from cairo's by " + std::to_string(mean));
    // The graph keeps what the plain vector keeps.
    {
        KivoFPSGraph* graph = graphHistory(ours);
        const std::vector<float> plain = plainHistory();
        const size_t frames = plain.size() / (Bars + Lines);
        if (size_t(graph->count()) != frames)
            KivoBench::mismatch(Bench,
                "the graph holds " + std::to_string(graph->count()) + " frames, the vector " + std::to_string(frames));
        // Tests the first, middle and last frame held. Both histories take their floats from
        // frameValues, so they are compared exactly, without a tolerance.
        for (size_t k : {size_t(0), frames / 2, frames - 1}) {
            const std::vector<float> held = graph->frame(k);
            // Frame k covers the seven floats from 7k on, bars before lines: frame 2 is floats 14
            // to 20.
            if (held !=
                std::vector<float>(
                    plain.begin() + ptrdiff_t(k * (Bars + Lines)), plain.begin() + ptrdiff_t((k + 1) * (Bars + Lines))))
                KivoBench::mismatch(Bench, "frame " + std::to_string(k) + " differs from the vector's");
        }
        ours.keep.pop_back();
    }

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double full = reporter.medians["BM_FrameFull"];
    const double graphs = reporter.medians["BM_Graphs18000"];
    const double small = reporter.medians["BM_Graphs400"];
    const double cairo = reporter.medians["BM_Cairo"];
    const double added = reporter.medians["BM_AddFrames"];
    const double plain = reporter.medians["BM_AddFramesPlainVector"];
    // These three ratios carry a goal. The lines after them report the plain medians, with no peer
    // and no goal.
    KivoBench::reportRatio(Bench, "frame_llvmpipe", "cairo", full / cairo, "<=", 1.0);
    KivoBench::reportRatio(Bench, "graphs_18000_entries", "graphs_400_entries", graphs / small, "<=", 1.2);
    KivoBench::reportRatio(Bench, "add_frames_100000", "plain_vector", added / plain, "<=", 2.0);
    KivoBench::reportRatio(Bench, "frame_llvmpipe_ms", "-", full);
    KivoBench::reportRatio(Bench, "graphs_18000_entries_ms", "-", graphs);
    KivoBench::reportRatio(Bench, "graphs_400_entries_ms", "-", small);
    KivoBench::reportRatio(Bench, "cairo_ms", "-", cairo);
    KivoBench::reportRatio(Bench, "add_frames_ms", "-", added);
    KivoBench::reportRatio(Bench, "plain_vector_ms", "-", plain);
}
