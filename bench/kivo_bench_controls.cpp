// The look-alike controls at 1280 x 800 on llvmpipe, three frames: 200
// iOS 13 segmented controls of four segments (thumbs mid-slide), 200 iOS 12
// ones (one cell filled), and 400 knobs of the four styles at 44 x 28 with
// 100 more at 20 x 20. Labels are empty for the comparison with cairo; the
// two segmented frames are timed again with labels. Recording alone and the
// whole frame (recording, execution, glFinish) against cairo drawing the
// same bodies, 1-pixel rounded outlines and fills, and the knob shadows from
// the same shadow images (read back once from the cached layers) stretched
// in three parts, into an ARGB32 image. The images are compared first.
// Counted: a second identical frame renders no shadow layer, and each iOS 12
// control is one mesh draw.

#include "bench/support/bench_items.h"
#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "bench/support/png_dump.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/controls/apple_knob.h"
#include "runtime/controls/apple_segmented.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/gl_api.h"
#include "vm/object/gc.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Controls = 200; // of each look
constexpr int Segments = 4;
constexpr float ControlWidth = 150, ControlHeight = 28;
constexpr int WideKnobs = 400, SmallKnobs = 100;
const char* const Labels[Segments] = {"Day", "Week", "Month", "Year"};

// Where control i of a grid of 8 columns sits.
float columnX(int i)
{
    return float(i % 8) * 160 + 5;
}
float rowY(int i)
{
    return float(i / 8) * 32 + 2;
}

// The thumb of control i, between two cells.
float thumbPosition(int i)
{
    return 0.25f + float(i % 3) + 0.125f * float(i % 4);
}

Color::Static resolved(Color c)
{
    return c.resolve(0);
}

struct Rgba {
    double r, g, b, a;
};
Rgba rgbaOf(Color::Static c)
{
    const Color color(c);
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}
void setSource(cairo_t* cr, Color::Static c, double opacity = 1)
{
    const Rgba v = rgbaOf(c);
    cairo_set_source_rgba(cr, v.r, v.g, v.b, v.a * opacity);
}

void roundedRect(cairo_t* cr, double x0, double y0, double x1, double y1, double r)
{
    r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A rectangle rounded at its left or right end only.
void endRect(cairo_t* cr, double x0, double y0, double x1, double y1, double r, bool left)
{
    cairo_new_sub_path(cr);
    if (left) {
        cairo_move_to(cr, x1, y0);
        cairo_line_to(cr, x1, y1);
        cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
    } else {
        cairo_move_to(cr, x0, y0);
        cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
        cairo_line_to(cr, x0, y1);
    }
    cairo_close_path(cr);
}

struct Ours : BenchItems {
    Canvas canvas;
    BenchFramebuffer target;
    // One root per frame: iOS 13, iOS 12, knobs.
    std::array<Canvas::Root, 3> roots;
    std::array<Item*, 3> tops{};
    std::vector<AppleSegmented*> modern, classic;
    std::vector<AppleKnob*> knobs;

    AppleSegmented* segmented(Item* top, int i, uint32_t style)
    {
        auto* c = place<AppleSegmented>(top, columnX(i), rowY(i), ControlWidth, ControlHeight);
        c->setStyle(style);
        std::vector<AppleSegmentedSegment*> list;
        for (int k = 0; k < Segments; ++k)
            list.push_back(make<AppleSegmentedSegment>());
        c->setSegments(list);
        c->setSelected(1);
        return c;
    }

    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;
        for (int f = 0; f < 3; ++f) {
            tops[f] = make<Item>();
            tops[f]->setWidth(Width);
            tops[f]->setHeight(Height);
            roots[f].setItem(tops[f]);
            roots[f].setSize(Width, Height);
            roots[f].setScale(1);
        }
        for (int i = 0; i < Controls; ++i) {
            modern.push_back(segmented(tops[0], i, 0));
            AppleSegmented* c = segmented(tops[1], i, 1);
            c->setTint(Color::fromArgb(0xFF007AFF));
            classic.push_back(c);
        }
        // Knobs of the four styles in a lighter grey than white (the white
        // legacy knob is the atlas sprite instead), 44 x 28 on a 16 x 25 grid,
        // then 20 x 20 ones along the free right part of the rows.
        for (int i = 0; i < WideKnobs + SmallKnobs; ++i) {
            const bool wide = i < WideKnobs;
            const float x = wide ? float(i % 16) * 72 + 14 : float((i - WideKnobs) % 4) * 40 + 1170;
            const float y = wide ? float(i / 16) * 32 + 2 : float((i - WideKnobs) / 4) * 32 + 4;
            auto* knob = place<AppleKnob>(tops[2], x, y, wide ? 44 : 20, wide ? 28 : 20);
            knob->setStyle(i % AppleKnob::StyleCount);
            knob->setColor(Color::fromArgb(0xFFF4F4F4));
            knobs.push_back(knob);
        }
        return true;
    }

    // The first frames lay the controls out; then the thumbs are put between
    // cells (as mid-slide) and every later frame draws the same.
    void settle()
    {
        for (int f = 0; f < 3; ++f)
            frame(f);
        placeThumbs();
    }

    void setLabels(bool on)
    {
        for (auto* list : {&modern, &classic}) {
            for (AppleSegmented* c : *list) {
                for (int k = 0; k < Segments; ++k)
                    c->segmentAtIndex(k)->setLabel(on ? KString(Labels[k]) : KString());
                c->ensureLayout();
            }
        }
        placeThumbs();
    }

    // A layout puts each thumb on its selected cell: these go between cells.
    void placeThumbs()
    {
        for (int i = 0; i < Controls; ++i)
            modern[size_t(i)]->thumb()->position.set(thumbPosition(i), modern[size_t(i)]);
    }

    RecordedFrame record(int f)
    {
        return canvas.recorder().recordFrame(&roots[size_t(f)], KRecti{0, 0, Width, Height}, true, nullptr);
    }
    void frame(int f)
    {
        RecordedFrame recorded = record(f);
        canvas.gl().executeFrame(nullptr, recorded);
        GLApi::driver().glFinish();
    }
    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};
Ours* g_ours = nullptr;

// --- the cairo side ---

// The cached shadow layers as cairo images (premultiplied ARGB32), read
// back once, with their extent around a 28 x 28 knob.
struct ShadowImage {
    cairo_surface_t* surface = nullptr;
    KRect bounds;
    int pixelWidth = 0, pixelHeight = 0;
};
std::array<ShadowImage, AppleKnob::StyleCount> g_shadows;

bool readShadows()
{
    const GLApi& gl = GLApi::driver();
    for (int s = 0; s < AppleKnob::StyleCount; ++s) {
        CanvasPaintLayer* layer = AppleKnob::shadowLayer(s);
        if (!layer || !layer->target)
            return false;
        ShadowImage& image = g_shadows[size_t(s)];
        image.bounds = AppleKnob::shadowBounds(s);
        image.pixelWidth = layer->pixelWidth;
        image.pixelHeight = layer->pixelHeight;
        std::vector<uint32_t> rows(size_t(layer->pixelWidth) * size_t(layer->pixelHeight));
        gl.glBindFramebuffer(GL_FRAMEBUFFER, layer->target->framebuffer);
        gl.glReadPixels(0, 0, layer->pixelWidth, layer->pixelHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        gl.glBindFramebuffer(GL_FRAMEBUFFER, g_ours->target.framebuffer);
        // The layer's corners say which row is its top.
        const bool topFirst = layer->corners()[1] < layer->corners()[5];
        image.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layer->pixelWidth, layer->pixelHeight);
        unsigned char* bytes = cairo_image_surface_get_data(image.surface);
        const int stride = cairo_image_surface_get_stride(image.surface);
        for (int y = 0; y < layer->pixelHeight; ++y) {
            const int source = topFirst ? y : layer->pixelHeight - 1 - y;
            auto* line = reinterpret_cast<uint32_t*>(bytes + y * stride);
            for (int x = 0; x < layer->pixelWidth; ++x) {
                const uint32_t p = rows[size_t(source) * size_t(layer->pixelWidth) + size_t(x)];
                line[x] = (p & 0xFF000000u) | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
            }
        }
        cairo_surface_mark_dirty(image.surface);
    }
    return true;
}

// Part of a shadow image (texture x from u0 to u1 of its points) over x0 to
// x1 and the whole height top to bottom.
void shadowPart(
    cairo_t* cr, const ShadowImage& image, double u0, double u1, double x0, double x1, double top, double bottom)
{
    if (!(x1 > x0) || !(u1 > u0))
        return;
    const double unitsX = image.bounds.width(), unitsY = image.bounds.height();
    cairo_pattern_t* p = cairo_pattern_create_for_surface(image.surface);
    cairo_matrix_t m;
    // Device (x, y) to the image's pixels.
    const double sx = (u1 - u0) / unitsX * image.pixelWidth / (x1 - x0);
    const double sy = double(image.pixelHeight) / (bottom - top);
    cairo_matrix_init(&m, sx, 0, 0, sy, u0 / unitsX * image.pixelWidth - x0 * sx, -top * sy);
    (void)unitsY;
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, x0, top, x1 - x0, bottom - top);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A knob's shadow from its style's image: the left and right halves of the
// image at their size, the middle column stretched between them (for a
// knob narrower than the cache size the halves meet at its centre).
void knobShadow(cairo_t* cr, int style, double x0, double y0, double x1, double y1)
{
    const ShadowImage& image = g_shadows[size_t(style)];
    const KRect b = image.bounds;
    const double left = x0 + b.x0, right = x1 + (b.x1 - 28);
    const double top = y0 + b.y0, bottom = y1 + (b.y1 - 28);
    const double half = b.width() * 0.5;
    const double middle = (left + right) * 0.5;
    const double capLeft = std::min(left + half, middle), capRight = std::max(right - half, middle);
    shadowPart(cr, image, 0, capLeft - left, left, capLeft, top, bottom);
    shadowPart(cr, image, half - 0.01, half + 0.01, capLeft, capRight, top, bottom);
    shadowPart(cr, image, b.width() - (right - capRight), b.width(), capRight, right, top, bottom);
}

void knobBody(cairo_t* cr, int style, double x0, double y0, double x1, double y1, Color::Static color)
{
    setSource(cr, color);
    if (style == AppleKnob::ModernSegmented) {
        roundedRect(cr, x0, y0, x1, y1, 7);
    } else {
        const double shift = style == AppleKnob::ModernSlider ? -0.2 : 0;
        roundedRect(cr, x0 + 0.5, y0 + 0.5 + shift, x1 - 0.5, y0 + 27.5 + shift, 13.5);
    }
    cairo_fill(cr);
}

void drawModern(cairo_t* cr)
{
    const Color::Static track = resolved(AppleSegmented::defaultColor(2, 0));
    const Color::Static thumb = resolved(AppleSegmented::defaultColor(0, 0));
    const Color::Static separator = resolved(Color::fromPalette(50));
    const double c = (ControlWidth - 4 - 5 * (Segments - 1)) / Segments;
    for (int i = 0; i < Controls; ++i) {
        AppleSegmented* control = g_ours->modern[size_t(i)];
        cairo_save(cr);
        cairo_translate(cr, columnX(i), rowY(i));
        roundedRect(cr, 0, 0, ControlWidth, ControlHeight, 8);
        cairo_clip(cr);
        setSource(cr, track);
        cairo_paint(cr);
        for (int k = 1; k <= Segments; ++k) {
            const AppleSegmentedSegment::Private* state = control->segmentAtIndex(k - 1)->existingPrivate();
            const float s = state ? state->separator.value() : 0;
            if (s == 0)
                continue;
            setSource(cr, separator, s);
            roundedRect(cr, (c + 5) * k - 1, 7, (c + 5) * k, ControlHeight - 7, 0.5);
            cairo_fill(cr);
        }
        const double p = thumbPosition(i);
        const double x0 = 2 + p * (c + 5), x1 = x0 + c;
        if (Color(thumb).isOpaque())
            knobShadow(cr, AppleKnob::ModernSegmented, x0, 2, x1, ControlHeight - 2);
        knobBody(cr, AppleKnob::ModernSegmented, x0, 2, x1, ControlHeight - 2, thumb);
        cairo_restore(cr);
    }
}

void drawClassic(cairo_t* cr)
{
    const Color::Static tint = resolved(Color::fromArgb(0xFF007AFF));
    const double c = ControlWidth / Segments;
    for (int i = 0; i < Controls; ++i) {
        cairo_save(cr);
        cairo_translate(cr, columnX(i), rowY(i));
        // The selected cell (1 of 4, a middle one) filled, then the outline
        // and the dividers, 1 pixel wide.
        setSource(cr, tint);
        cairo_rectangle(cr, c, 0, c, ControlHeight);
        cairo_fill(cr);
        roundedRect(cr, 0.5, 0.5, ControlWidth - 0.5, ControlHeight - 0.5, 3.5);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        for (int k = 1; k < Segments; ++k)
            cairo_rectangle(cr, c * k - 0.5, 0, 1, ControlHeight);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    (void)endRect;
}

void drawKnobs(cairo_t* cr)
{
    const Color::Static body = resolved(Color::fromArgb(0xFFF4F4F4));
    for (AppleKnob* knob : g_ours->knobs) {
        const double x0 = knob->x(), y0 = knob->y(), x1 = x0 + knob->width(), y1 = y0 + knob->height();
        const int style = knob->style();
        knobShadow(cr, style, x0, y0, x1, y1);
        knobBody(cr, style, x0, y0, x1, y1, body);
    }
}

using CairoDraw = void (*)(cairo_t*);
const CairoDraw g_cairo[3] = {drawModern, drawClassic, drawKnobs};

void drawCairo(cairo_surface_t* surface, int f)
{
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    g_cairo[f](cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "cairo: %s\n", cairo_status_to_string(cairo_status(cr)));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

// --- counting ---

struct Counting {
    static inline GLApi table;
    static inline long elementDraws = 0;

    static void install()
    {
        table = GLApi::driver();
        table.glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
            ++elementDraws;
            GLApi::driver().glDrawElements(mode, count, type, indices);
        };
        elementDraws = 0;
        GLApi::install(&table);
    }
};

int shadowRenders()
{
    int sum = 0;
    for (int s = 0; s < AppleKnob::StyleCount; ++s)
        sum += AppleKnob::shadowRenders(s);
    return sum;
}

// --- the cases ---

const char* const FrameNames[3] = {"ios13", "ios12", "knobs"};

void BM_Recording(benchmark::State& state)
{
    const int f = int(state.range(0));
    g_ours->setLabels(state.range(1) != 0);
    for (auto _ : state) {
        RecordedFrame recorded = g_ours->record(f);
        benchmark::DoNotOptimize(&recorded);
    }
}

void BM_FrameLlvmpipe(benchmark::State& state)
{
    const int f = int(state.range(0));
    g_ours->setLabels(state.range(1) != 0);
    for (auto _ : state)
        g_ours->frame(f);
}

void BM_Cairo(benchmark::State& state)
{
    const int f = int(state.range(0));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface, f);
    cairo_surface_destroy(surface);
}

// Frames 0 to 2 without labels, the segmented frames with labels too.
void frameCases(benchmark::internal::Benchmark* b)
{
    for (int f = 0; f < 3; ++f)
        b->Args({f, 0});
    b->Args({0, 1});
    b->Args({1, 1});
}
BENCHMARK(BM_Recording)->Apply(frameCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameLlvmpipe)->Apply(frameCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cairo)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void dump(const char* name, const std::vector<uint32_t>& image)
{
    KivoBench::dumpPng(std::string("controls_") + name + ".png", image, Width, Height);
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* Bench = "kivo_bench_controls";
    static Ours ours;
    g_ours = &ours;
    if (!ours.setUp()) {
        std::fprintf(stderr, "%s: no GL canvas (EGL, a compatibility context, a framebuffer)\n", Bench);
        return 1;
    }
    ours.settle();
    if (!readShadows())
        KivoBench::mismatch(Bench, "a knob style has no cached shadow layer after the first frames");

    // Both sides draw the same before anything is timed.
    for (int f = 0; f < 3; ++f) {
        GLApi::driver().glClearColor(0, 0, 0, 0);
        GLApi::driver().glClear(GL_COLOR_BUFFER_BIT);
        ours.frame(f);
        const std::vector<uint32_t> pixels = ours.read();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
        drawCairo(surface, f);
        const std::vector<uint32_t> theirs = cairoPixels(surface);
        cairo_surface_destroy(surface);
        dump((std::string(FrameNames[f]) + "_ours").c_str(), pixels);
        dump((std::string(FrameNames[f]) + "_cairo").c_str(), theirs);
        const double mean = meanDifference(pixels, theirs);
        std::printf("%s: mean difference to cairo %.3f / 255\n", FrameNames[f], mean);
        if (mean > 2)
            KivoBench::mismatch(Bench, std::string(FrameNames[f]) + " differs from cairo's by " + std::to_string(mean));
    }

    // A second identical frame of each renders no shadow layer; each iOS 12
    // control is one mesh draw.
    const int rendersBefore = shadowRenders();
    for (int f = 0; f < 3; ++f)
        ours.frame(f);
    const int rendersAgain = shadowRenders() - rendersBefore;
    Counting::install();
    ours.frame(1);
    GLApi::install(nullptr);
    const long meshDraws = Counting::elementDraws;
    std::printf("second frames: %d shadow layer renders; iOS 12 frame: %ld mesh draws for %d controls\n", rendersAgain,
        meshDraws, Controls);

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int f = 0; f < 3; ++f) {
        const std::string args = std::to_string(f) + "/0";
        const double recording = reporter.medians["BM_Recording/" + args];
        const double frame = reporter.medians["BM_FrameLlvmpipe/" + args];
        const double cairo = reporter.medians["BM_Cairo/" + std::to_string(f)];
        const std::string name = FrameNames[f];
        KivoBench::reportRatio(Bench, name + "_recording", "cairo_total", recording / cairo, "<=", 0.3);
        KivoBench::reportRatio(Bench, name + "_frame_llvmpipe", "cairo_total", frame / cairo, "<=", 1);
        KivoBench::reportRatio(Bench, name + "_recording_ms", "-", recording);
        KivoBench::reportRatio(Bench, name + "_frame_llvmpipe_ms", "-", frame);
        KivoBench::reportRatio(Bench, name + "_cairo_ms", "-", cairo);
    }
    for (int f = 0; f < 2; ++f) {
        const std::string args = std::to_string(f) + "/1";
        const std::string name = std::string(FrameNames[f]) + "_labels";
        KivoBench::reportRatio(Bench, name + "_recording_ms", "-", reporter.medians["BM_Recording/" + args]);
        KivoBench::reportRatio(Bench, name + "_frame_llvmpipe_ms", "-", reporter.medians["BM_FrameLlvmpipe/" + args]);
    }
    KivoBench::reportRatio(Bench, "shadow_layer_renders_second_frame", "-", double(rendersAgain), "<=", 0);
    KivoBench::reportRatio(Bench, "ios12_mesh_draws_per_control", "-", double(meshDraws) / Controls, "<=", 1);
    return 0;
}
