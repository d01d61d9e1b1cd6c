// 60 Text items, each holding 20 KB of text wrapped at 400 px in Inter
// Regular 14, on a 1280 x 800 root (three columns). Kivo lays the documents
// out, records the frame and draws it with GL (glFinish included); Pango lays
// out the same text in the same font file and cairo renders it into an
// ARGB32 image. The line counts are compared first. Then: the first frame
// (layout included) against Pango and cairo, an unchanged repaint against
// the first frame (no layout may run), and typing 1,000 characters at the
// end of a 20 KB text field against Pango relaying after each key.

#include "bench/support/bench_report.h"
#include "bench/support/gl_framebuffer.h"
#include "core/gl/platform/gl_context.h"
#include "core/text/text_document.h"
#include "core/text/text_layout.h"
#include "runtime/canvas/canvas.h"
#include "runtime/input/key_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/text.h"
#include "runtime/items/text_edit.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/gc.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace {

// Builds the same content twice from textFor, xOf and yOf, once as Kivo items in Scene and once as
// layouts in PangoScene, so both sides hold equal strings at equal origins. main creates the two,
// publishes them through g_scene and g_pango, and compares their line counts before anything is
// timed. The frame benchmarks then share those two objects and drop the cached layouts only where
// layout belongs in the measurement. The typing benchmarks leave them alone and build a fresh
// field or layout in each iteration. At the end main turns the medians into ratios.
constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Count = 60;
constexpr int WrapWidth = 400;
constexpr int FontPixels = 14;
constexpr size_t TextBytes = 20 * 1024;
constexpr int Typed = 1000;

// 20 KB of prose in paragraphs, different for each item.
std::string textFor(int index)
{
    static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "while",
        "seventeen", "bright", "lanterns", "hang", "above", "narrow", "streets", "of", "an", "old", "harbour", "town,",
        "and", "sailors", "argue", "about", "weather.", "Nobody", "remembers", "exactly", "when"};
    // The seed depends only on index, so separate calls for the Kivo and the Pango side return
    // identical text.
    uint32_t seed = 7919u * uint32_t(index + 1);
    std::string out;
    int inParagraph = 0;
    while (out.size() < TextBytes) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of this kind of generator repeat after short periods, so the word is picked
        // from the bits above the lowest eight.
        out += words[(seed >> 8) % (sizeof words / sizeof *words)];
        // The limit is drawn anew after each word, from 60 to 99, so a paragraph ends after 61
        // words at the earliest and 100 at the latest.
        if (++inParagraph > 60 + int((seed >> 20) % 40)) {
            out += '\n';
            inParagraph = 0;
        } else {
            out += ' ';
        }
    }
    // The loop overshoots by at most part of a word and its separator. The words are plain ASCII,
    // so the cut cannot split a character, and 20,480 bytes are also 20,480 UTF-16 units, which
    // the length check in BM_TypeAtEnd relies on.
    out.resize(TextBytes);
    return out;
}

float xOf(int i)
{
    // The columns start at 10, 430 and 850. With a wrap width of 400 that leaves 20 px between
    // them, and the last one ends at 1250, inside the 1280 px root.
    return float(10 + (i % 3) * 420);
}

float yOf(int i)
{
    // Integer division gives the row: items 0 to 2 share y = 10, and items 57 to 59 are in row 19
    // at y = 732, so each item starts inside the 800 px height. The rows are much closer together
    // than the texts are tall, so the items of a column overlap, equally on both sides.
    return float(10 + (i / 3) * 38);
}

// --- Kivo ---

struct Scene {
    Canvas canvas;
    Canvas::Root root;
    // Roots for the objects that texts points to with plain pointers. Each object is added right
    // after its creation, before the next one is created, and a list does not move its elements as
    // it grows.
    std::list<GC::Root<Object>> keep;
    std::vector<Text*> texts;
    BenchFramebuffer target;

    // Returns false, with no item created, if the framebuffer cannot be set up; main then stops
    // before using the scene.
    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;

        auto* top = static_cast<KRectangle*>(createComponentInstance<KRectangle>(nullptr, 0, 0));
        keep.emplace_back(top);
        top->setWidth(Width);
        top->setHeight(Height);
        top->setColor(Color::fromRgbF(1, 1, 1, 1));
        for (int i = 0; i < Count; ++i) {
            auto* t = static_cast<Text*>(createComponentInstance<Text>(nullptr, 0, 0));
            keep.emplace_back(t);
            t->setContainer(top);
            t->setX(xOf(i));
            t->setY(yOf(i));
            t->setWidth(WrapWidth);
            // The installed file by its PostScript name: the built-in "San
            // Francisco" adds its tracking, which Pango would not.
            t->setFont(KString("Inter-Regular"));
            t->setSize(FontPixels);
            t->setText(KString::fromUtf8(textFor(i)));
            t->initialize();
            texts.push_back(t);
        }
        root.setItem(top);
        root.setSize(Width, Height);
        root.setScale(1);
        return true;
    }

    // Drops every layout, so that the next frame lays all documents out.
    void invalidate()
    {
        for (Text* t : texts)
            t->document()->layout()->invalidate();
    }

    int staleDocuments()
    {
        int n = 0;
        for (Text* t : texts)
            n += t->document()->needsLayout() ? 1 : 0;
        return n;
    }

    void paint()
    {
        // glFinish waits until the GL commands have completed. Without it a timing could end with
        // drawing still queued.
        canvas.gl().paintGL(&root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        GLApi::driver().glFinish();
    }
};

// Benchmark functions receive only their State, so they reach the scene through this pointer. main
// must set it before the benchmarks run.
Scene* g_scene = nullptr;

// --- Pango and cairo ---

struct PangoScene {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<PangoLayout*> layouts;

    PangoScene()
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
        cr = cairo_create(surface);
        PangoFontDescription* font = pango_font_description_from_string("Inter");
        // An absolute size is in device units rather than points, scaled by PANGO_SCALE (1024): 14
        // px becomes 14,336. This keeps the font size independent of the resolution, to match
        // setSize on the Kivo side.
        pango_font_description_set_absolute_size(font, FontPixels * PANGO_SCALE);
        for (int i = 0; i < Count; ++i) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_width(layout, WrapWidth * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            const std::string text = textFor(i);
            // The layout keeps its own copy of the text, so the local string may go at the end of
            // each pass.
            pango_layout_set_text(layout, text.data(), int(text.size()));
            layouts.push_back(layout);
        }
        pango_font_description_free(font);
    }
    ~PangoScene()
    {
        for (PangoLayout* layout : layouts)
            g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void invalidate()
    {
        // Pango caches the lines of a layout. Dropping them here makes the next draw lay the text
        // out again; otherwise BM_PangoCairo would time the rendering alone.
        for (PangoLayout* layout : layouts)
            pango_layout_context_changed(layout);
    }
    void draw()
    {
        // Covers the previous frame in white, as the root rectangle does on the Kivo side, so that
        // repeated draws do not pile antialiased glyphs on top of each other.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int i = 0; i < Count; ++i) {
            cairo_move_to(cr, xOf(i), yOf(i));
            pango_cairo_show_layout(cr, layouts[size_t(i)]);
        }
        cairo_surface_flush(surface);
    }
};

PangoScene* g_pango = nullptr;

void BM_FirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        // Only the layouts are dropped; the items, their texts and the GL canvas live on from one
        // iteration to the next.
        g_scene->invalidate();
        g_scene->paint();
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

void BM_UnchangedRepaint(benchmark::State& state)
{
    // Needs layouts left by an earlier paint. main paints the scene before any benchmark runs, so
    // this holds whichever benchmark comes first.
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_UnchangedRepaint)->Unit(benchmark::kMillisecond);

void BM_PangoCairo(benchmark::State& state)
{
    for (auto _ : state) {
        g_pango->invalidate();
        g_pango->draw();
    }
}
BENCHMARK(BM_PangoCairo)->Unit(benchmark::kMillisecond);

// Typing at the end of a focused text field: one key event per character,
// each an edit of the field's document followed by its layout (the caret
// rectangle the field publishes asks for it).
void BM_TypeAtEnd(benchmark::State& state)
{
    const KString base = KString::fromUtf8(textFor(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A new field per iteration keeps the starting length at 20,480; a reused one would grow
        // by 1,000 characters each time. The field is created, filled and focused with the timer
        // paused.
        auto* field = static_cast<TextEdit*>(createComponentInstance<TextEdit>(nullptr, 0, 0));
        GC::Root<Object> keepField(field);
        field->setWidth(WrapWidth);
        field->setHeight(400);
        field->setFont(KString("Inter-Regular"));
        field->setSize(FontPixels);
        field->setText(base);
        field->initialize();
        Canvas::Root fieldRoot(true);
        fieldRoot.setSizeMode(Canvas::Root::SizeIndependent);
        fieldRoot.setItem(field);
        field->activateWindowFocus();
        field->takeFocus();
        if (!field->activeFocus())
            KivoBench::mismatch("kivo_bench_text_item", "the text field did not take keyboard focus");
        TextDocument* document = field->document();
        // Asks for the first full layout while the timer is paused, so that the first key does not
        // pay for it.
        document->layoutRect();
        state.ResumeTiming();
        for (int k = 0; k < Typed; ++k) {
            KeyEvent key;
            // Six letters and then a space, so words of six keep arriving and lines can wrap.
            // BM_PangoTypeAtEnd uses the same pattern, and the two must change together.
            key.text = KString(k % 7 == 6 ? " " : "a");
            key.key = KeyEvent::Key_Unknown;
            field->keyEvent(&key);
            benchmark::DoNotOptimize(document->layoutRect());
        }
        state.PauseTiming();
        // Each key must add exactly one unit, giving 21,480 in the end. If keys were dropped, the
        // loop would time less work than the Pango side does.
        if (document->length() != int(base.length()) + Typed)
            KivoBench::mismatch("kivo_bench_text_item", "the text field did not take every typed key");
        fieldRoot.setItem(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TypeAtEnd)->Unit(benchmark::kMillisecond);

void BM_PangoTypeAtEnd(benchmark::State& state)
{
    // Nothing is drawn here; the small surface exists only because a Pango cairo layout is created
    // from a cairo context.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* font = pango_font_description_from_string("Inter");
    pango_font_description_set_absolute_size(font, FontPixels * PANGO_SCALE);
    const std::string base = textFor(0);
    for (auto _ : state) {
        state.PauseTiming();
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, WrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        std::string text = base;
        pango_layout_set_text(layout, text.data(), int(text.size()));
        PangoRectangle extents;
        // Setting the text does not lay it out; asking for the extents does. This first request
        // falls outside the timing, like the layoutRect call in BM_TypeAtEnd.
        pango_layout_get_pixel_extents(layout, nullptr, &extents);
        state.ResumeTiming();
        for (int k = 0; k < Typed; ++k) {
            text += k % 7 == 6 ? ' ' : 'a';
            // The layout has no call to append, so the whole text is handed over again after each
            // key, which discards the lines laid out before.
            pango_layout_set_text(layout, text.data(), int(text.size()));
            pango_layout_get_pixel_extents(layout, nullptr, &extents);
            benchmark::DoNotOptimize(extents);
        }
        state.PauseTiming();
        g_object_unref(layout);
        state.ResumeTiming();
    }
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_PangoTypeAtEnd)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    BuiltinComponentTypes::registerAll();
    static Scene scene;
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_text_item: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    static PangoScene pango;
    g_pango = &pango;

    // Line counts first: the same per item; where the two shapers break
    // differently the difference is counted and printed.
    int differing = 0, ours = 0, theirs = 0;
    for (int i = 0; i < Count; ++i) {
        const int a = scene.texts[size_t(i)]->document()->visualLineCount();
        const int b = pango_layout_get_line_count(pango.layouts[size_t(i)]);
        ours += a;
        theirs += b;
        if (a != b) {
            ++differing;
            std::printf("item %d: %d lines, Pango %d\n", i, a, b);
        }
    }
    std::printf("lines: %d, Pango %d; items whose line counts differ: %d of %d\n", ours, theirs, differing, Count);
    // Compares the totals, so a surplus in one item can offset a shortage in another, though both
    // are printed above. The division is in integers: against 10,000 Pango lines, a difference of
    // 200 passes and 201 does not.
    if (std::abs(ours - theirs) > theirs / 50)
        KivoBench::mismatch("kivo_bench_text_item", "the line counts differ by more than 2 %");

    // An unchanged repaint lays nothing out.
    scene.paint();
    const uint32_t before = [] {
        uint32_t n = 0;
        for (Text* t : g_scene->texts)
            n += t->layoutCount();
        return n;
    }();
    const int staleBefore = scene.staleDocuments();
    scene.paint();
    const int staleAfter = scene.staleDocuments();
    std::printf("documents needing layout before and after an unchanged repaint: %d, %d; item layouts: %u\n",
        staleBefore, staleAfter, before);

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double first = reporter.medians["BM_FirstFrame"];
    const double repaint = reporter.medians["BM_UnchangedRepaint"];
    const double pangoCairo = reporter.medians["BM_PangoCairo"];
    const double typing = reporter.medians["BM_TypeAtEnd"];
    const double pangoTyping = reporter.medians["BM_PangoTypeAtEnd"];
    const char* bench = "kivo_bench_text_item";
    // Both medians are in milliseconds, so the unit cancels: 30 ms against 60 ms gives 0.5, and a
    // value below 1 means that Kivo took less time. The entries with "<=" carry a limit.
    KivoBench::reportRatio(
        bench, "first_frame_layout_record_execute_glFinish", "pango_cairo", first / pangoCairo, "<=", 1);
    KivoBench::reportRatio(bench, "unchanged_repaint", "first_frame", repaint / first, "<=", 0.25);
    KivoBench::reportRatio(bench, "layouts_in_unchanged_repaint", "-", double(staleBefore), "<=", 0);
    KivoBench::reportRatio(bench, "type_1000_at_end_of_20KB", "pango_relayout", typing / pangoTyping, "<=", 1);
    // These are plain times with no peer and no limit. Their names say ms, so the benchmarks must
    // stay registered with kMillisecond.
    KivoBench::reportRatio(bench, "first_frame_ms", "-", first);
    KivoBench::reportRatio(bench, "unchanged_repaint_ms", "-", repaint);
    KivoBench::reportRatio(bench, "pango_cairo_ms", "-", pangoCairo);
    KivoBench::reportRatio(bench, "type_1000_ms", "-", typing);
    KivoBench::reportRatio(bench, "pango_type_1000_ms", "-", pangoTyping);
    return 0;
}
