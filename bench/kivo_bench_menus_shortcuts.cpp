// The menus and shortcuts, each side checked against its peer first:
// Shortcut dispatch: 100,000 key presses (exact matches, Shift fallbacks,
// Control read as Command, misses) over a window of 1,000 actions and 200
// global actions, through the window's dispatch, against a flat array of
// (key, modifiers, enabled) walked with the same rules. Both sides must fire
// the same action for every press before anything is timed. Goal: at most 2x.
// A 60-row menu (checks, shortcuts, separators, disabled rows, one
// highlighted) recorded and painted by the canvas on llvmpipe at 1x and 2x,
// against Pango 1.50 and cairo drawing the same rows into ARGB32. Goal: at
// most 1.0x.

#include "bench/support/bench_report.h"
#include "bench/support/gl_framebuffer.h"
#include "core/eventloop/event_loop.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/input/key_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item_vg_native.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/gc.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs two comparisons, shortcut dispatch and the painting of a menu, and checks that both sides
// agree before timing them. For dispatch, one fixed Setup feeds both Actions, which asks a real
// window, and Floor, which walks an array; an action's index means the same on both sides. For
// painting, GLSide and CairoSide draw the rows of one shared menu with one shared layout, one pair
// for each scale. main runs the checks, then the benchmarks, and reports ratios from their
// medians.
constexpr int kWindowActions = 1000;
constexpr int kGlobalActions = 200;
constexpr int kPresses = 100000;

using S = VazShortcut;

// The combinations the actions take: 40 keys under seven modifier sets.
const unsigned kModifierSets[] = {S::Command, S::Command | S::Shift, S::Option, S::Command | S::Option, S::Control,
    S::Control | S::Option, S::Command | S::Control};

// shortcuts and enabled run in parallel: entry i of both describes action i, and indices from 1000
// on are the global actions.
struct Setup {
    std::vector<std::pair<uint16_t, unsigned>> shortcuts; // window ones, then global ones
    std::vector<bool> enabled;
    std::vector<KeyEvent> presses;
};

// The string has 26 letters, 10 digits and 4 signs, so i % 40 reaches each character and never the
// closing zero.
uint16_t keyOf(int i)
{
    static const char keys[] = "abcdefghijklmnopqrstuvwxyz0123456789,./;";
    return uint16_t(keys[i % 40]);
}

Setup makeSetup()
{
    Setup setup;
    // A fixed seed, so a rerun of the same build gets the same actions and presses and its times
    // can be compared.
    std::mt19937 random(86);
    for (int i = 0; i < kWindowActions + kGlobalActions; ++i) {
        setup.shortcuts.emplace_back(keyOf(int(random() % 40)), kModifierSets[random() % 7]);
        // About one action in ten is disabled, so dispatch also has to pass over matches that may
        // not fire.
        setup.enabled.push_back(random() % 10 != 0);
    }
    for (int i = 0; i < kPresses; ++i) {
        KeyEvent event;
        // Each press starts from the combination of an existing action, which may be disabled or
        // share its combination with others. The case then bends the modifiers; i % 4 gives each
        // kind 25,000 presses.
        const auto& [key, modifiers] = setup.shortcuts[random() % setup.shortcuts.size()];
        uint32_t pressed = modifiers;
        switch (i % 4) {
        case 0: // exact
            break;
        case 1: // Shift added: the fallback
            // For a combination that has Shift already this changes nothing, and the press stays
            // an exact one.
            pressed |= S::Shift;
            break;
        case 2: // Control instead of Command
            // Command + Option becomes Control + Option, while Command + Control shrinks to
            // Control alone. A combination without Command is pressed as it is.
            if (pressed & S::Command)
                pressed = (pressed & ~uint32_t(S::Command)) | S::Control;
            break;
        default: // a key no action has
            // No modifier set holds these four together. Dropping Shift leaves Command + Option +
            // Control, which is not in the table either, and the Control retry is closed because
            // Command is down. So these presses always miss.
            pressed = S::Command | S::Option | S::Shift | S::Control;
            break;
        }
        // The key code is the same for all presses; what tells them apart is the character below.
        event.key = KeyEvent::Key_A;
        event.modifiers = pressed;
        event.keyCharacters = KString(KChar(key));
        setup.presses.push_back(event);
    }
    return setup;
}

// Built on the first call and then shared, so both sides are made from the same actions and get
// the same presses.
const Setup& setup()
{
    static const Setup made = makeSetup();
    return made;
}

// The window side.
struct Actions {
    std::unique_ptr<VazWindow> window;
    std::vector<std::unique_ptr<VazAction>> globals;
    std::vector<VazAction*> all;
    int fired = -1;
    Actions()
    {
        window = std::make_unique<VazWindow>(0);
        const Setup& s = setup();
        for (size_t i = 0; i < s.shortcuts.size(); ++i) {
            const S shortcut(s.shortcuts[i].second, KChar(s.shortcuts[i].first));
            VazAction* action;
            // Creation follows the order of the list, window actions first. The index given to the
            // callback below is therefore the one Floor returns for the same action.
            if (i < size_t(kWindowActions)) {
                action = window->newAction(KString("w"), shortcut);
            } else {
                globals.push_back(std::make_unique<VazAction>(KString("g"), shortcut));
                action = globals.back().get();
                VazWindow::addGlobalAction(action);
            }
            action->setEnabled(s.enabled[i]);
            const int index = int(i);
            // The callback keeps this, so the object must stay where it was built; actions() holds
            // it as a static and never moves it.
            action->triggered.connect([this, index](VazAction*) { fired = index; });
            all.push_back(action);
        }
    }
    int press(const KeyEvent& event)
    {
        // Reset before each dispatch; otherwise a press that fires nothing would report the action
        // of the press before.
        fired = -1;
        window->privatePart()->triggerShortcut(event);
        return fired;
    }
};

Actions& actions()
{
    static Actions made;
    return made;
}

// The floor: one flat array walked with the same rules.
struct Floor {
    struct Entry {
        uint16_t key;
        uint32_t modifiers;
        bool enabled;
    };
    std::vector<Entry> entries;
    Floor()
    {
        const Setup& s = setup();
        for (size_t i = 0; i < s.shortcuts.size(); ++i)
            entries.push_back({s.shortcuts[i].first, s.shortcuts[i].second, bool(s.enabled[i])});
    }
    // Returns the first enabled exact match, or else the first enabled entry that matches once
    // Shift is taken away, or -1. For Command + Shift + A with Command + A at 5 and Command +
    // Shift + A at 1100, it notes 5, walks on and returns 1100; were 1100 disabled, it would
    // return 5.
    int walk(uint16_t c, uint32_t m) const
    {
        int fallback = -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.key != c)
                continue;
            // A disabled exact match does not end the walk: a later entry with the same
            // combination may still fire.
            if (e.modifiers == m) {
                if (e.enabled)
                    return int(i);
            } else if (fallback < 0 && e.modifiers == (m & ~uint32_t(S::Shift)) && e.enabled) {
                // Reached only when Shift is down, since without it both comparisons are the same.
                // The test for fallback < 0 keeps the earliest candidate.
                fallback = int(i);
            }
        }
        return fallback;
    }
    int press(const KeyEvent& event) const
    {
        const uint16_t c = event.keyCharacters.at(0).ucs;
        // Keeps the low five bits, so other flags in the event cannot spoil the comparison for
        // equality.
        const uint32_t m = event.modifiers & 0x1F;
        const int found = walk(c, m);
        // An action that really takes Control wins over the reading as Command. The second walk is
        // made only after a miss, with Control down and Command up: Control + C with no such
        // action is looked up again as Command + C.
        if (found >= 0 || !(m & S::Control) || (m & S::Command))
            return found;
        return walk(c, (m & ~uint32_t(S::Control)) | S::Command);
    }
};

const Floor& floorSide()
{
    static const Floor made;
    return made;
}

// Compares the index fired for each press, not just whether something fired, so a difference in
// priority between equal combinations is found too. It also builds both static sides, which keeps
// that work out of the timed loops.
void checkSameAnswers()
{
    int hits = 0;
    for (const KeyEvent& event : setup().presses) {
        const int ours = actions().press(event), theirs = floorSide().press(event);
        if (ours != theirs)
            KivoBench::mismatch("kivo_bench_menus_shortcuts",
                "a press fired action " + std::to_string(ours) + " against " + std::to_string(theirs));
        hits += ours >= 0;
    }
    std::printf("%d presses, %d fire an action\n", kPresses, hits);
}

void BM_Dispatch_Kivo(benchmark::State& state)
{
    Actions& a = actions();
    for (auto _ : state) {
        int sum = 0;
        for (const KeyEvent& event : setup().presses)
            sum += a.press(event);
        // The sum is handed to DoNotOptimize so that the compiler cannot drop the presses as
        // unused work.
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Dispatch_Floor(benchmark::State& state)
{
    const Floor& f = floorSide();
    for (auto _ : state) {
        int sum = 0;
        for (const KeyEvent& event : setup().presses)
            sum += f.press(event);
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_Dispatch_Kivo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dispatch_Floor)->Unit(benchmark::kMillisecond);

// --- a 60-row menu painted: our item recorded and executed on llvmpipe
// against Pango and cairo drawing the same rows into an ARGB32 surface ---

constexpr int kRows = 60;

VazMenu& paintedMenu()
{
    static VazMenu* menu = [] {
        auto* made = new VazMenu();
        for (int i = 0; i < kRows; ++i) {
            // Rows 9, 19 and so on to 59 are separators, six in all, which leaves 54 rows with a
            // title.
            if (i % 10 == 9) {
                made->addSeparator();
                continue;
            }
            // A row whose number divides by 3 gets an empty shortcut, the others Command and a
            // letter: row 28 gives 28 % 26 = 2, so "c".
            VazAction* action = made->addAction(KString("Menu row number ") + KString::number(i),
                i % 3 ? S(S::Command, KChar(uint16_t('a' + i % 26))) : S());
            action->setChecked(i % 7 == 0);
            // Rows 4, 14 and so on to 54 are disabled; the other numbers that leave 4 are the
            // separators.
            action->setEnabled(i % 5 != 4);
        }
        return made;
    }();
    return *menu;
}

// Computed once and used by both painters and by the check, so a row has the same top on each
// side.
const VazMenu::PaintLayout& paintLayout()
{
    static const VazMenu::PaintLayout layout = paintedMenu().paintLayout();
    return layout;
}

struct GLSide {
    Canvas canvas;
    BenchFramebuffer target;
    Canvas::Root root;
    GC::Root<Object> item;
    int scale = 1, width = 0, height = 0;
    bool setUp(int s)
    {
        scale = s;
        const VazMenu::PaintLayout& layout = paintLayout();
        // The layout size is rounded up before scaling, so the target has whole pixels at 1x and
        // exactly twice as many each way at 2x. CairoSide does the same sum, which keeps the two
        // pictures the same size. The last entry of tops serves as the height of the menu.
        width = int(std::ceil(layout.width)) * s;
        height = int(std::ceil(layout.tops.back())) * s;
        if (!target.setUp(canvas, width, height))
            return false;
        auto* native = static_cast<ItemVGNative*>(createComponentInstance<ItemVGNative>(nullptr, 0, 0));
        item = GC::Root<Object>(native);
        native->setWidth(layout.width);
        native->setHeight(layout.tops.back());
        // The 3 has to stay in step with the lit row in CairoSide::paint and with the row that
        // checkSamePictures leaves out.
        native->paintDelegate().connect([](ItemVGNative*, NVGPainter& p) { paintedMenu().paint(p, paintLayout(), 3); });
        root.setSizeMode(Canvas::Root::SizeIndependent);
        root.setItem(native);
        root.setSize(layout.width, layout.tops.back());
        root.setScale(float(s));
        return true;
    }
    void paint()
    {
        // The 1x and 2x sides each have a target with its own context, so the right one is made
        // current before each paint.
        target.context.makeCurrent();
        root.markDirty(1);
        canvas.gl().paintGL(&root, nullptr, KRecti{0, 0, width, height}, nullptr);
        // Waits for the drawing to end; without it the timing could stop while GL still had work
        // queued.
        GLApi::driver().glFinish();
    }
};

struct CairoSide {
    cairo_surface_t* surface = nullptr;
    int scale = 1;
    explicit CairoSide(int s) : scale(s)
    {
        const VazMenu::PaintLayout& layout = paintLayout();
        surface = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, int(std::ceil(layout.width)) * s, int(std::ceil(layout.tops.back())) * s);
    }
    void paint()
    {
        const VazMenu::PaintLayout& layout = paintLayout();
        cairo_t* cr = cairo_create(surface);
        // Everything below is in menu units. The scale has to be set before the Pango layout is
        // created, because the layout takes up the transformation the context has at that moment.
        cairo_scale(cr, scale, scale);
        const double w = layout.width, h = layout.tops.back();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0xBD / 255.0, 0xBD / 255.0, 0xBD / 255.0);
        cairo_set_line_width(cr, 1);
        // The half unit puts the line of width 1 between whole coordinates, so at 1x it covers one
        // full column or row of pixels and is not smeared over two.
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_stroke(cr);
        PangoLayout* text = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Sans 13px");
        pango_layout_set_font_description(text, font);
        const auto& rows = paintedMenu().rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            const VazMenu::Row& row = rows[i];
            const double top = layout.tops[i];
            if (row.separator) {
                cairo_set_source_rgb(cr, 0xBD / 255.0, 0xBD / 255.0, 0xBD / 255.0);
                cairo_rectangle(cr, 1, top + 4, w - 2, 1);
                cairo_fill(cr);
                continue;
            }
            const bool lit = i == 3;
            if (lit) {
                cairo_set_source_rgb(cr, 0x21 / 255.0, 0x96 / 255.0, 0xF3 / 255.0);
                cairo_rectangle(cr, 1, top, w - 2, VazMenu::rowHeight);
                cairo_fill(cr);
            }
            // Disabled rows use the same colour at 0.4: on white, 0x1A becomes about 255 - 0.4 x
            // 229 = 163.
            const double alpha = row.enabled ? 1 : 0.4;
            if (lit)
                cairo_set_source_rgba(cr, 1, 1, 1, alpha);
            else
                cairo_set_source_rgba(cr, 0x1A / 255.0, 0x1A / 255.0, 0x1A / 255.0, alpha);
            const std::string title = row.title.toUtf8().toStdString();
            pango_layout_set_text(text, title.c_str(), -1);
            int tw = 0, th = 0;
            pango_layout_get_pixel_size(text, &tw, &th);
            cairo_move_to(cr, VazMenu::checkColumn, top + (VazMenu::rowHeight - th) / 2);
            pango_cairo_show_layout(cr, text);
            const std::string shortcut = VazMenu::shortcutText(row.shortcut).toUtf8().toStdString();
            if (!shortcut.empty()) {
                pango_layout_set_text(text, shortcut.c_str(), -1);
                pango_layout_get_pixel_size(text, &tw, &th);
                // The text is measured first, so that its right edge ends 10 units from the edge
                // of the menu whatever its width.
                cairo_move_to(cr, w - 10 - tw, top + (VazMenu::rowHeight - th) / 2);
                pango_cairo_show_layout(cr, text);
            }
            // The mark is stroked with the colour set for the title, so it turns white or pale
            // along with its row.
            if (row.checked) {
                cairo_set_line_width(cr, 1.6);
                cairo_move_to(cr, 7, top + 11);
                cairo_line_to(cr, 10, top + 14);
                cairo_line_to(cr, 15, top + 7);
                cairo_stroke(cr);
            }
        }
        pango_font_description_free(font);
        g_object_unref(text);
        cairo_destroy(cr);
        // Completes pending drawing, which cairo asks for before the pixels are read directly, as
        // checkSamePictures does.
        cairo_surface_flush(surface);
    }
};

// Indexed by the scale itself, 1 or 2, so slot 0 stays null. main fills them before the benchmarks
// run, and the pictures live until the process ends.
GLSide* g_gl[3] = {};
CairoSide* g_cairo[3] = {};

void BM_MenuPaint_Kivo(benchmark::State& state)
{
    GLSide* side = g_gl[state.range(0)];
    for (auto _ : state)
        side->paint();
}

void BM_MenuPaint_Cairo(benchmark::State& state)
{
    CairoSide* side = g_cairo[state.range(0)];
    for (auto _ : state)
        side->paint();
}

// The argument is both the scale and the index into g_gl and g_cairo, so a new value needs a
// filled slot there.
BENCHMARK(BM_MenuPaint_Kivo)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuPaint_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Both sides draw the same rows: every row band that holds a title has ink
// (pixels far from its background) on both.
void checkSamePictures(int scale)
{
    GLSide& gl = *g_gl[scale];
    gl.paint();
    std::vector<uint32_t> pixels(size_t(gl.width) * size_t(gl.height));
    // Must follow gl.paint(), which makes this side's context current; the buffer holds one 32-bit
    // RGBA pixel for each pixel of the target.
    GLApi::driver().glReadPixels(0, 0, gl.width, gl.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    CairoSide& cairo = *g_cairo[scale];
    cairo.paint();
    const unsigned char* data = cairo_image_surface_get_data(cairo.surface);
    const int stride = cairo_image_surface_get_stride(cairo.surface);
    const VazMenu::PaintLayout& layout = paintLayout();
    const auto& rows = paintedMenu().rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Separators have no title. Row 3 has a blue background whose red (0x21) and green (0x96)
        // are both below the 0xE0 limit, so its empty pixels would count as ink.
        if (rows[i].separator || i == 3)
            continue;
        const int top = int(layout.tops[i]) * scale, bottom = top + int(VazMenu::rowHeight) * scale;
        int inkGL = 0, inkCairo = 0;
        for (int y = top; y < bottom; ++y) {
            // Starts at the column where the titles begin, which leaves the left border out, and
            // stops at half the width.
            for (int x = int(VazMenu::checkColumn) * scale; x < gl.width / 2; ++x) {
                // GL rows run from the bottom.
                const uint32_t p = pixels[size_t(gl.height - 1 - y) * size_t(gl.width) + size_t(x)];
                // The lowest byte is red here, while the cairo line reads green. Text outside the
                // lit row is grey, so either channel will do: white is 0xFF, and solid ink is
                // 0x1A, or about 0xA3 in a disabled row, both under 0xE0.
                inkGL += (p & 0xFF) < 0xE0;
                inkCairo += data[size_t(y) * size_t(stride) + size_t(x) * 4 + 1] < 0xE0;
            }
        }
        // One dark pixel on each side is enough. The fonts and their smoothing may differ, so the
        // pixels themselves are not compared.
        if (!inkGL || !inkCairo)
            KivoBench::mismatch("kivo_bench_menus_shortcuts",
                "row " + std::to_string(i) + " at " + std::to_string(scale) + "x has no text on one side (ours " +
                    std::to_string(inkGL) + ", cairo " + std::to_string(inkCairo) + ")");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // No display: the shortcuts need no key codes here.
    unsetenv("DISPLAY");
    checkSameAnswers();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EventLoop::initMainLoop();
    // Each scale is set up and checked before the next, and all of it before the benchmarks, which
    // use these objects without a null test.
    for (int scale : {1, 2}) {
        g_gl[scale] = new GLSide;
        if (!g_gl[scale]->setUp(scale)) {
            std::fprintf(stderr, "kivo_bench_menus_shortcuts: no GL canvas (EGL, a framebuffer)\n");
            return 1;
        }
        g_cairo[scale] = new CairoSide(scale);
        checkSamePictures(scale);
    }
    KivoBench::initializeWithRepetitions(argc, argv);
    // The keys include the argument, as in "BM_MenuPaint_Kivo/2"; otherwise the two scales would
    // share a name. The lookups below build the same form.
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.medians.find("BM_Dispatch_Kivo");
    const auto floor = reporter.medians.find("BM_Dispatch_Floor");
    // (keys carry no arguments for the dispatch cases)
    if (ours != reporter.medians.end() && floor != reporter.medians.end() && floor->second > 0) {
        std::printf("\n100,000 presses: Kivo %.3f ms, flat array %.3f ms, ratio %.3f (goal <= 2)\n", ours->second,
            floor->second, ours->second / floor->second);
        KivoBench::reportRatio(
            "kivo_bench_menus_shortcuts", "dispatch", "flat array", ours->second / floor->second, "<=", 2.0);
    }
    for (int scale : {1, 2}) {
        const std::string arg = "/" + std::to_string(scale);
        const auto k = reporter.medians.find("BM_MenuPaint_Kivo" + arg);
        const auto c = reporter.medians.find("BM_MenuPaint_Cairo" + arg);
        // A case left out by a benchmark filter has no median; its ratio is passed over, as is one
        // that would divide by zero.
        if (k == reporter.medians.end() || c == reporter.medians.end() || c->second <= 0)
            continue;
        std::printf("60-row menu at %dx: Kivo %.1f us, Pango and cairo %.1f us, ratio %.3f (goal <= 1.0)\n", scale,
            k->second, c->second, k->second / c->second);
        KivoBench::reportRatio("kivo_bench_menus_shortcuts", "menu " + std::to_string(scale) + "x", "pango cairo",
            k->second / c->second, "<=", 1.0);
    }
    std::printf("Not measured here: the theme's fade step (the theme is another part's).\n");
    benchmark::Shutdown();
    return 0;
}
