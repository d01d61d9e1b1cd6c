// Small look-alike controls at 1280 x 800 on llvmpipe, four frames: 1,000
// progress capsules (heights 2 to 8, progress 0.05 to 0.95), 300 iOS 12
// steppers, 300 Material ripples mid-release (a fading fill and a spreading
// circle each) and 300 text-field containers (half filled with their
// indicator, half outlined with a gap). Recording alone and the whole frame
// (recording, execution, glFinish) against cairo drawing the same capsules,
// outlines, circles and paths into an ARGB32 image; the images are compared
// first. Counted: one draw per progress bar and per stepper, and no
// allocation in a ripple's ticks.

#include "bench/support/bench_items.h"
#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/counting_allocator.h"
#include "bench/support/gl_framebuffer.h"
#include "bench/support/png_dump.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/controls/apple_progress_bar.h"
#include "runtime/controls/apple_stepper.h"
#include "runtime/controls/material_ripple.h"
#include "runtime/controls/material_text_field.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process is counted, to show that a ripple's
// ticks allocate nothing.
using KivoBench::g_allocations;

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Bars = 1000, Steppers = 300, Ripples = 300, Fields = 300;
const Color Blue = Color::fromArgb(0xFF007AFF);
const Color Track = Color::fromArgb(0xFFE5E5EA);
const Color Accent = Color::fromArgb(0xFF6200EE);
const Color Surface = Color::fromArgb(0xFFEEEEEE);
// The alpha 0x40 is 64 / 255, about 0.25. With a background opacity of 0.4 the ripple's fill ends
// up at about 0.1.
const Color RippleColor = Color::fromArgb(0x406200EE);

float barHeight(int i)
{
    // Heights run from 2 to 8, for example 4 for i = 9. The rows are 8 apart, so the tallest bars
    // touch the next row without covering it.
    return float(2 + i % 7);
}
float barProgress(int i)
{
    // i % 19 runs from 0 to 18, so the ends are 0.05 and 0.95, and i = 9 gives 0.05 + 0.9 * 0.5 =
    // 0.5. As 19 and 7 share no factor, a pair of height and progress comes back after 133 bars.
    return 0.05f + 0.9f * float(i % 19) / 18.0f;
}

void setSource(cairo_t* cr, Color c, double opacity = 1)
{
    // The opacity multiplies the colour's own alpha, so a translucent colour can be faded further.
    cairo_set_source_rgba(cr, c.redF(), c.greenF(), c.blueF(), c.alphaF() * opacity);
}

void roundedRect(cairo_t* cr, double x0, double y0, double x1, double y1, double r)
{
    // Limits the radius to half the shorter side; a 120 x 4 box asked for 3.5 gets 2. Larger arcs
    // would overlap.
    r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
    // Starts a fresh piece of path. Without it cairo would draw a line from the previous point to
    // the first arc. The arcs are joined by straight sides, and closing the path adds the top one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The GL side of the comparison: four scenes, each under a root of its own, on one canvas and one
// framebuffer. The controls are also kept in lists, because the cairo functions read positions and
// state back from them and so draw the same scene.
struct Ours : BenchItems {
    Canvas canvas;
    BenchFramebuffer target;
    std::array<Canvas::Root, 4> roots;
    std::array<Item*, 4> tops{};
    std::vector<AppleProgressBar*> bars;
    std::vector<AppleStepper*> steppers;
    std::vector<MaterialRipple*> ripples;
    std::vector<MaterialTextField*> fields;

    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;
        for (int f = 0; f < 4; ++f) {
            tops[size_t(f)] = make<Item>();
            tops[size_t(f)]->setWidth(Width);
            tops[size_t(f)]->setHeight(Height);
            roots[size_t(f)].setItem(tops[size_t(f)]);
            roots[size_t(f)].setSize(Width, Height);
            // One unit is one pixel, as on the cairo surface; the two images could not be compared
            // otherwise.
            roots[size_t(f)].setScale(1);
        }
        // 10 columns of 100 bars, 120 wide, 8 apart.
        for (int i = 0; i < Bars; ++i) {
            // For i = 257 the column is 7 and the row 25, so x = 900 and y = 200. The division is
            // done on ints before the cast, which gives whole rows. The last row begins at 792 and
            // ends at 800 at most, the bottom of the frame.
            auto* b = place<AppleProgressBar>(tops[0], float(i % 10) * 128 + 4, float(i / 10) * 8, 120, barHeight(i));
            b->setProgress(barProgress(i));
            b->setProgressTint(Blue);
            b->setTrackTint(Track);
            bars.push_back(b);
        }
        for (int i = 0; i < Steppers; ++i) {
            // 12 columns and 25 rows: the last row begins at 770 and ends at 799, just inside the
            // frame. The size 94 x 29 is written out again in drawSteppers().
            auto* s = place<AppleStepper>(tops[1], float(i % 12) * 106 + 4, float(i / 12) * 32 + 2, 94, 29);
            s->setStyle(1);
            s->setTint(Blue);
            s->setLabelColor(Blue);
            s->setMaxValue(10);
            // Values run from 0 to 10, the maximum set above, so some steppers are at their upper
            // end and have the dimmed plus.
            s->setValue(i % 11);
            steppers.push_back(s);
        }
        // Ripples of 60 x 40, as 300 ms into a release: the state is put in
        // place directly, the clock stopped.
        for (int i = 0; i < Ripples; ++i) {
            auto* r = place<MaterialRipple>(tops[2], float(i % 20) * 64 + 2, float(i / 20) * 50 + 4, 60, 40);
            r->setColor(RippleColor);
            // Press points vary from 0 to 48 across and from 0 to 32 down, all inside the 60 x 40
            // item.
            r->press(float(i % 7) * 8, float(i % 5) * 8);
            r->release();
            MaterialRipple::Private* d = r->state();
            // Written after press() and release(), so whatever those calls put into these four
            // values is replaced. The start and target points and the full radius stay as the
            // ripple has them, and drawRipples() reads them there.
            d->backgroundOpacity = 0.4f;
            d->progress = 0.7f;
            d->circleRadius = 20 + float(i % 9);
            d->circleOpacity = 0.5f;
            // What a tick of the clock would say about these values.
            r->flags |= Item::PaintsOwnContent;
            ripples.push_back(r);
        }
        for (int i = 0; i < Fields; ++i) {
            auto* t = place<MaterialTextField>(tops[3], float(i % 10) * 128 + 4, float(i / 10) * 26 + 2, 120, 22);
            // Odd fields are outlined: line width 1, no fill and a gap of 36. Even ones are
            // filled: an indicator of 2, the surface colour and no gap. drawFields() picks its
            // path by the same style.
            t->setStyle(i % 2);
            t->setLineWidth(i % 2 ? 1 : 2);
            t->setLineColor(Accent);
            t->setFillColor(i % 2 ? Color::fromArgb(0) : Surface);
            t->setGapX(30);
            t->setGapWidth(i % 2 ? 36 : 0);
            fields.push_back(t);
        }
        return true;
    }
    RecordedFrame record(int f)
    {
        return canvas.recorder().recordFrame(&roots[size_t(f)], KRecti{0, 0, Width, Height}, true, nullptr);
    }
    void frame(int f)
    {
        RecordedFrame recorded = record(f);
        canvas.gl().executeFrame(nullptr, recorded);
        // Waits until the driver has done the drawing. Without it the timer would stop while
        // commands are still queued.
        GLApi::driver().glFinish();
    }
    // Read from the top row down, because a cairo image begins with its top row.
    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};
// The benchmark cases and the cairo functions are plain functions without a place for an object,
// so they reach the scene here. main() sets it before they run.
Ours* g_ours = nullptr;

// --- the cairo side ---

void drawBars(cairo_t* cr)
{
    for (AppleProgressBar* b : g_ours->bars) {
        const double x = b->x(), y = b->y(), w = b->width(), h = b->height();
        const double r = std::min(w, h) / 2;
        // The split stays between the two round ends. For a bar 8 high r is 4, so the limits are 4
        // and 116; progress 0.05 gives 6 and 0.95 gives 114, so the clamp changes nothing in this
        // scene.
        const double split = std::clamp(w * double(b->progress()), r, w - r);
        cairo_save(cr);
        roundedRect(cr, x, y, x + w, y + h, r);
        // The capsule is the clip, so two plain rectangles get the round ends from it. A cairo
        // clip can only shrink, so the restore at the end of the loop is needed before the next
        // bar.
        cairo_clip(cr);
        setSource(cr, Blue);
        cairo_rectangle(cr, x, y, split, h);
        cairo_fill(cr);
        setSource(cr, Track);
        cairo_rectangle(cr, x + split, y, w - split, h);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

void drawSteppers(cairo_t* cr)
{
    for (AppleStepper* s : g_ours->steppers) {
        cairo_save(cr);
        cairo_translate(cr, s->x(), s->y());
        // Must equal the size given to the steppers in setUp(), since it is not read from the
        // item.
        const double w = 94, h = 29;
        setSource(cr, Blue);
        // A line of width 1 lies half on each side of its path, so the inset of 0.5 makes it cover
        // the outermost pixel exactly. The radius 3.5 on the path gives 4 at the outer edge.
        roundedRect(cr, 0.5, 0.5, w - 0.5, h - 0.5, 3.5);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // The halves meet in one pixel column left of the middle.
        cairo_rectangle(cr, w / 2 - 1, 0, 1, h);
        cairo_fill(cr);
        // The minus is drawn at half opacity when the value cannot go lower; the plus below is
        // treated the same way at the upper end.
        setSource(cr, Blue, s->atMinimum() ? 0.5 : 1);
        cairo_rectangle(cr, 16, 14, 15.5, 1.5);
        cairo_fill(cr);
        setSource(cr, Blue, s->atMaximum() ? 0.5 : 1);
        cairo_rectangle(cr, 62.5, 13.5, 15.5, 1.5);
        // The upright of the plus comes in two pieces, 6.5 to 13.5 and 15 to 22, which touch the
        // crossbar at 13.5 to 15 without overlapping it.
        cairo_rectangle(cr, 69.5, 6.5, 1.5, 7);
        cairo_rectangle(cr, 69.5, 15, 1.5, 7);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

void drawRipples(cairo_t* cr)
{
    for (MaterialRipple* r : g_ours->ripples) {
        const MaterialRipple::Private* d = r->state();
        cairo_save(cr);
        cairo_translate(cr, r->x(), r->y());
        setSource(cr, RippleColor, d->backgroundOpacity);
        // The fill is a full circle around the middle and is not clipped to the item, so it can
        // reach beyond the 60 x 40 box.
        cairo_arc(cr, r->width() / 2, r->height() / 2, d->maxRadius, 0, 2 * M_PI);
        cairo_fill(cr);
        // The spreading circle's centre moves in a straight line from start to target. From 10 to
        // 30 at progress 0.7 it is at 10 + 20 * 0.7 = 24. The circle is drawn after the fill, so
        // the two blend where they overlap.
        const double cx = d->startPoint.x + (d->targetPoint.x - d->startPoint.x) * d->progress;
        const double cy = d->startPoint.y + (d->targetPoint.y - d->startPoint.y) * d->progress;
        setSource(cr, RippleColor, d->circleOpacity);
        cairo_arc(cr, cx, cy, d->circleRadius, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

void drawFields(cairo_t* cr)
{
    constexpr double R = MaterialTextField::Radius;
    for (MaterialTextField* t : g_ours->fields) {
        cairo_save(cr);
        cairo_translate(cr, t->x(), t->y());
        // o is half the line width. Moving the path inwards by it keeps the whole stroke inside
        // the item.
        const double w = t->width(), h = t->height(), lw = t->lineWidth(), o = lw / 2;
        if (t->style() != 0) {
            // The ends of the gap come from the control's own function, so both sides leave out
            // the same stretch of the top edge.
            const auto [left, right] = MaterialTextField::gapEnds(t->gapX(), t->gapWidth(), float(w));
            // Starts at the right end of the gap, runs clockwise round the box and stops at the
            // left end. The path is left open on purpose: closing it would draw a line across the
            // gap.
            cairo_move_to(cr, right, o);
            cairo_arc(cr, w - R - o, o + R, R, -M_PI / 2, 0);
            cairo_arc(cr, w - R - o, h - R - o, R, 0, M_PI / 2);
            cairo_arc(cr, o + R, h - R - o, R, M_PI / 2, M_PI);
            cairo_arc(cr, o + R, o + R, R, M_PI, 3 * M_PI / 2);
            cairo_line_to(cr, left, o);
            setSource(cr, Accent);
            cairo_set_line_width(cr, lw);
            cairo_stroke(cr);
        } else {
            // Just the top corners are round; the path starts and ends at the square bottom
            // corners.
            cairo_move_to(cr, 0, h);
            cairo_arc(cr, R, R, R, M_PI, 3 * M_PI / 2);
            cairo_arc(cr, w - R, R, R, -M_PI / 2, 0);
            cairo_line_to(cr, w, h);
            cairo_close_path(cr);
            setSource(cr, Surface);
            cairo_fill(cr);
            setSource(cr, Accent);
            // The indicator covers the lowest lw units: with a height of 22 and a width of 2 it
            // goes from 20 to 22, over the fill drawn before it.
            cairo_rectangle(cr, 0, h - lw, w, lw);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
}

using CairoDraw = void (*)(cairo_t*);
// The position in this array is the scene number, shared with FrameNames, the roots and the
// argument of the benchmark cases. A new scene has to be added to all of them.
const CairoDraw g_cairo[4] = {drawBars, drawSteppers, drawRipples, drawFields};
const char* const FrameNames[4] = {"progress", "steppers", "ripples", "fields"};

void drawCairo(cairo_surface_t* surface, int f)
{
    cairo_t* cr = cairo_create(surface);
    // The surface is reused from one iteration to the next, so it is wiped to transparent first.
    // Otherwise the translucent ripples would build up and the image would depend on the number of
    // runs.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    g_cairo[f](cr);
    cairo_destroy(cr);
    // Completes pending drawing, which cairo asks for before the pixels are read directly.
    cairo_surface_flush(surface);
}

// --- counting ---

struct Counting {
    static inline GLApi table;
    static inline long draws = 0;

    static void install()
    {
        // Copied from the driver first, so that the entries not replaced below still point to real
        // functions.
        table = GLApi::driver();
        table.glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
            ++draws;
            GLApi::driver().glDrawElements(mode, count, type, indices);
        };
        table.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            ++draws;
            GLApi::driver().glDrawArrays(mode, first, count);
        };
        // The count starts from zero with each install, so drawsOf() returns the draws of its one
        // frame.
        draws = 0;
        GLApi::install(&table);
    }
};

long drawsOf(int f)
{
    Counting::install();
    g_ours->frame(f);
    // Takes the counting table out again before anything is timed, so the timed frames do not go
    // through the counters.
    GLApi::install(nullptr);
    return Counting::draws;
}

// --- the cases ---

void BM_Recording(benchmark::State& state)
{
    const int f = int(state.range(0));
    for (auto _ : state) {
        // The recording is destroyed inside the loop, so freeing it is part of the measured time.
        RecordedFrame recorded = g_ours->record(f);
        benchmark::DoNotOptimize(&recorded);
    }
}

void BM_FrameLlvmpipe(benchmark::State& state)
{
    const int f = int(state.range(0));
    for (auto _ : state)
        g_ours->frame(f);
}

void BM_Cairo(benchmark::State& state)
{
    const int f = int(state.range(0));
    // The surface is made once, outside the timed loop. Clearing and flushing it happen in
    // drawCairo() and are timed.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface, f);
    cairo_surface_destroy(surface);
}

// The arguments 0 to 3 are the scene numbers. They become part of the names, as in
// "BM_Recording/2", which main() uses to look up the medians.
BENCHMARK(BM_Recording)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameLlvmpipe)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cairo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// With KIVO_BENCH_DUMP set, both sides' pictures go to that folder.
void dump(const std::string& name, const std::vector<uint32_t>& image)
{
    KivoBench::dumpPng("small_controls_" + name + ".png", image, Width, Height);
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* Bench = "kivo_bench_small_controls";
    static Ours ours;
    g_ours = &ours;
    if (!ours.setUp()) {
        std::fprintf(stderr, "%s: no GL canvas (EGL, a compatibility context, a framebuffer)\n", Bench);
        return 1;
    }
    // Draws all the scenes once beforehand, so that work done just on first use does not fall into
    // the draw counts or the timings.
    for (int f = 0; f < 4; ++f)
        ours.frame(f);

    // Both sides draw the same before anything is timed.
    for (int f = 0; f < 4; ++f) {
        // Starts from transparent black, as the cairo surface does, because the controls leave
        // parts of the frame uncovered.
        GLApi::driver().glClearColor(0, 0, 0, 0);
        GLApi::driver().glClear(GL_COLOR_BUFFER_BIT);
        ours.frame(f);
        const std::vector<uint32_t> pixels = ours.read();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
        drawCairo(surface, f);
        const std::vector<uint32_t> theirs = cairoPixels(surface);
        cairo_surface_destroy(surface);
        dump(std::string(FrameNames[f]) + "_ours", pixels);
        dump(std::string(FrameNames[f]) + "_cairo", theirs);
        const double mean = meanDifference(pixels, theirs);
        std::printf("%s: mean difference to cairo %.3f / 255\n", FrameNames[f], mean);
        // A small mean is accepted, since GL and cairo smooth edges in different ways and the
        // pixels along them need not be equal.
        if (mean > 2)
            KivoBench::mismatch(Bench, std::string(FrameNames[f]) + " differs from cairo's by " + std::to_string(mean));
    }
    const long barDraws = drawsOf(0), stepperDraws = drawsOf(1);

    // The clock of one ripple mid-release: its ticks (the canvas's walk of
    // per-frame callbacks, this one alone registered) allocate nothing.
    MaterialRipple* ticking = ours.ripples[0];
    // Restarts ripple 0 and so replaces the state put in place by setUp(). This comes after the
    // images were compared.
    ticking->press(5, 5);
    ticking->release();
    // One tick runs before the counter is read, so that anything allocated on the first tick alone
    // is left out of the count.
    ours.canvas.frameLoop().runAnimations();
    // The counter covers the whole process, so nothing else may allocate between the two readings.
    // The printing waits until the second one is taken.
    const long allocationsBefore = g_allocations;
    for (int i = 0; i < 20; ++i)
        ours.canvas.frameLoop().runAnimations();
    const long tickAllocations = g_allocations - allocationsBefore;
    std::printf("ripple ticks: %ld allocations in 20 ticks\n", tickAllocations);
    std::printf("draws: %ld for %d progress bars, %ld for %d steppers\n", barDraws, Bars, stepperDraws, Steppers);

    KivoBench::initializeWithRepetitions(argc, argv);
    // The scene number has to be part of the key, or the four scenes of a case would share one
    // median.
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int f = 0; f < 4; ++f) {
        const std::string arg = std::to_string(f);
        const double recording = reporter.medians["BM_Recording/" + arg];
        const double frame = reporter.medians["BM_FrameLlvmpipe/" + arg];
        const double cairo = reporter.medians["BM_Cairo/" + arg];
        const std::string name = FrameNames[f];
        // Recording alone is held against the whole of cairo's drawing. The next ratio uses the
        // full frame, which includes the recording again.
        KivoBench::reportRatio(Bench, name + "_recording", "cairo_total", recording / cairo, "<=", 0.3);
        KivoBench::reportRatio(Bench, name + "_frame_llvmpipe", "cairo_total", frame / cairo, "<=", 1);
        // The lines without a goal report the plain milliseconds behind the two ratios.
        KivoBench::reportRatio(Bench, name + "_recording_ms", "-", recording);
        KivoBench::reportRatio(Bench, name + "_frame_llvmpipe_ms", "-", frame);
        KivoBench::reportRatio(Bench, name + "_cairo_ms", "-", cairo);
    }
    // 1,000 draws for 1,000 bars give exactly 1. The draws of the whole frame are counted, so an
    // additional one for anything else would push the figure above the goal.
    KivoBench::reportRatio(Bench, "draws_per_progress_bar", "-", double(barDraws) / Bars, "<=", 1);
    KivoBench::reportRatio(Bench, "draws_per_stepper", "-", double(stepperDraws) / Steppers, "<=", 1);
    // The goal is zero, so a single allocation in the 20 ticks misses it.
    KivoBench::reportRatio(Bench, "ripple_tick_allocations", "-", double(tickAllocations), "<=", 0);
    return 0;
}
