// The look-alike bars and cells.
//
// A push between two bars with large titles, four right buttons and a blur
// layer, 60 frames at 375 x 667 and scale 2 on llvmpipe: recording the
// frames with AppleNavigationBar::paintTransition against a floor that
// paints the same layers by direct calls at the same transforms and
// opacities; both sides draw the same pixels before anything is timed, and
// the goal is at most 2 times the floor.
//
// A tab view over 10,000 pages: one polish asks the module's "$attached"
// for the first five pages only (counted by the script) and takes within
// 1.2 times the polish of a 10-page view.
//
// The cells: the time to append a cell to a list cell group of
// 100, 1,000 and 10,000 cells (the group finds its new last cell and moves
// the missing separator to it, the column lays out on the next size read)
// must stay within 1.5 times across the three sizes. Each timed step
// appends one cell, reads the separators of the new cell and the one
// before, and takes the cell out again, so that the group keeps its size.
// The column goes on from its last child for the append and steps back for
// the removal; the removal names the cell's place (the last), as a caller
// that knows it does, so that it costs no search through the group.
//
// Both sides of the check agree first: the new cell is the group's last
// and shows no separator, the one before shows one again.

#include "bench/support/bench_items.h"
#include "bench/support/bench_report.h"
#include "bench/support/gl_framebuffer.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/controls/apple_list_cell.h"
#include "runtime/controls/apple_navigation_bar.h"
#include "runtime/controls/apple_tab_view.h"
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/row_base.h"
#include "runtime/items/text.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* Bench = "kivo_bench_bars";
constexpr int Width = 375, Height = 667, Scale = 2, Frames = 60;

// --- the push between two bars ---

// Paints the hand-over between two bars over its children at the given t:
// through AppleNavigationBar::paintTransition (ours) or by direct paint
// calls of the same layers at the same transforms and opacities (the floor).
class TransitionHost : public Item {
public:
    AppleNavigationBar* a = nullptr;
    AppleNavigationBar* b = nullptr;
    float t = 0;
    bool floor = false;
    void paintEnd(CanvasPaintController& p) override
    {
        if (floor)
            paintFloor(p);
        else
            AppleNavigationBar::paintTransition(p, a, b, t);
    }
    void paintFloor(const CanvasPaintController& p)
    {
        const AppleNavigationBar::Layers& la = layersA;
        const AppleNavigationBar::Layers& lb = layersB;
        Item* excluded[] = {la.background, la.backIcon, la.backLabel, la.smallTitle, la.largeTitle, lb.background,
            lb.backIcon, lb.backLabelText};
        for (Item* item : excluded)
            item->setPaintExcluded(true);
        const float outA = AppleNavigationBar::navigationFade(t), inB = AppleNavigationBar::navigationFade(1 - t);
        p.paintItem(lb.background);
        p.withOpacity(outA).paintItem(a);
        p.withOpacity(inB).paintItem(b);
        Text* s = la.largeTitle;
        Text* d = lb.backLabelText;
        const float X = s->x() + (d->x() - s->x()) * t, Y = s->y() + (d->y() - s->y()) * t;
        const float sy = d->height() / s->height(), sx = sy;
        const float g = std::clamp(((1 - t) - 0.29333332f) / 0.026666671f, 0.0f, 1.0f);
        const CanvasPaintController at = p.translated({X, Y});
        at.withOpacity(g * outA).scaled({1 + (sx - 1) * t, 1 + (sy - 1) * t}).paintItem(s);
        at.withOpacity(inB * (1 - g)).scaled({1 / sx + (1 - 1 / sx) * t, 1 / sy + (1 - 1 / sy) * t}).paintItem(d);
        p.paintItem(lb.backIcon);
        p.withOpacity(outA * 0.7f + 0.3f).paintItem(la.backLabel);
        for (Item* item : excluded)
            item->setPaintExcluded(false);
    }
    AppleNavigationBar::Layers layersA, layersB;
};

void setLayer(AppleNavigationBar* bar, const char* name, Object* value)
{
    const MetaObject::PropertyData* member =
        bar->metaObject()->findProperty(KString::fromUtf8(name, int(strlen(name))));
    const uint32_t flags = 0;
    HandleOps::WriteArgs args{&value, &flags};
    HandleOps::dispatch(HandleOps::Write, bar, reinterpret_cast<const MemberReference*>(member), &args);
}

struct Push : BenchItems {
    Canvas canvas;
    BenchFramebuffer target;
    Canvas::Root root;
    TransitionHost* host = nullptr;

    Text* text(Item* container, const char* words, float x, float y, float size, Color color)
    {
        auto* t = make<Text>();
        t->setContainer(container);
        t->setFont(KString::fromLiteral("San Francisco"));
        t->setSize(size);
        t->setColor(color);
        t->setText(KString(words));
        t->setX(x);
        t->setY(y);
        return t;
    }
    AppleNavigationBar* bar(const char* title, AppleNavigationBar::Layers& layers)
    {
        auto* b = make<AppleNavigationBar>();
        b->setWidth(Width);
        b->setHeight(96);
        b->setTitle(KString(title));
        b->setLargeTitleMode(true);
        b->setHasBack(true);
        b->setMaximumBackLabelWidth(Width / 3.0f);
        auto* blur = place<AppleBlurLayer>(b, 0, 0, Width, 96);
        auto* background = place<KRectangle>(b, 0, 0, Width, 96);
        background->setColor(Color::fromArgb(0xE0F8F8F8));
        Text* chevron = text(b, "<", 8, 8, 30, Color::fromArgb(0xFF007AFF));
        Item* back = place<Item>(b, 0, 0, 120, 44);
        Text* backText = text(back, "", 26, 12, 17, Color::fromArgb(0xFF007AFF));
        Text* small = text(b, title, 150, 12, 17, Color::fromArgb(0xFF000000));
        small->setVisible(false);
        Text* large = text(b, title, 16, 50, 34, Color::fromArgb(0xFF000000));
        auto* buttons = place<ContentRow>(b, Width - 8 - 4 * 30, 7, 4 * 30, 30);
        for (int i = 0; i < 4; ++i)
            place<KRectangle>(buttons, float(i) * 30 + 3, 3, 24, 24)->setColor(Color::fromArgb(0xFF007AFF));
        setLayer(b, "$backgroundLayer", background);
        setLayer(b, "$backIconLayer", chevron);
        setLayer(b, "$backLabelLayer", back);
        setLayer(b, "$backLabelTextLayer", backText);
        setLayer(b, "$smallTitleLayer", small);
        setLayer(b, "$largeTitleLayer", large);
        setLayer(b, "$rightButtonsLayer", buttons);
        setLayer(b, "$backgroundBlurLayer", blur);
        layers = b->layers();
        return b;
    }
    bool setUp()
    {
        if (!target.setUp(canvas, Width * Scale, Height * Scale))
            return false;
        host = make<TransitionHost>();
        host->setWidth(Width);
        host->setHeight(Height);
        place<KRectangle>(host, 0, 96, Width, Height - 96)->setColor(Color::fromArgb(0xFFFFFFFF));
        host->a = bar("Settings and Privacy", host->layersA);
        host->b = bar("Detail", host->layersB);
        host->b->setBackLabel(host->a->title(), false);
        root.setItem(host);
        root.setSize(Width, Height);
        root.setScale(Scale);
        return true;
    }
    RecordedFrame record(float t, bool floor)
    {
        host->t = t;
        host->floor = floor;
        host->update(Item::UpdateForceRepaint);
        return canvas.recorder().recordFrame(&root, KRecti{0, 0, Width * Scale, Height * Scale}, true, nullptr);
    }
    std::vector<uint32_t> draw(float t, bool floor)
    {
        const GLApi& gl = GLApi::driver();
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        RecordedFrame frame = record(t, floor);
        canvas.gl().executeFrame(nullptr, frame);
        gl.glFinish();
        return BenchFramebuffer::readTopDown(Width * Scale, Height * Scale);
    }
};
Push* g_push = nullptr;

void pushFrames(benchmark::State& state, bool floor)
{
    for (auto _ : state) {
        for (int f = 0; f < Frames; ++f) {
            RecordedFrame frame = g_push->record(float(f) / float(Frames - 1), floor);
            benchmark::DoNotOptimize(&frame);
        }
    }
}
void BM_PushOurs(benchmark::State& state)
{
    pushFrames(state, false);
}
void BM_PushFloor(benchmark::State& state)
{
    pushFrames(state, true);
}
BENCHMARK(BM_PushOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushFloor)->Unit(benchmark::kMillisecond);

struct Group {
    BenchItems items;
    AppleListCellGroupContent* group = nullptr;
    std::vector<AppleListCell*> cells;
    AppleListCell* extra = nullptr;

    explicit Group(int count)
    {
        group = items.make<AppleListCellGroupContent>();
        group->setWidth(375);
        for (int i = 0; i < count; ++i)
            cells.push_back(items.place<AppleListCell>(group, 0, 0, 375, 44));
        extra = items.make<AppleListCell>();
        extra->setWidth(375);
        extra->setHeight(44);
        group->implicitSize(1);
    }
    // One append and its reads; true when the separators moved as they must.
    bool step()
    {
        extra->setContainer(group);
        const bool last = !extra->showSeparator();
        const bool before = cells.back()->showSeparator();
        extra->reparent(nullptr, true, 0, nullptr, 0, -1, group->childCount() - 1);
        const bool back = !cells.back()->showSeparator();
        return last && before && back;
    }
};

// --- the tab view over many pages ---

std::string tabViewText(int pages)
{
    std::string text = "Item as root {\n    width: 375\n    height: 667\n    property Int calls: 0\n";
    text += "    $AppleTabBar as bar { y: 618; width: 375; height: 49 }\n";
    text += "    $AppleTabView as tabs {\n        width: 375\n        height: 618\n        $tabBar: bar\n";
    text += "        function $attached(Item page) -> Item {\n            root.calls = root.calls + 1\n";
    text += "            return page\n        }\n";
    for (int i = 0; i < pages; ++i) {
        if (i < 5)
            text += "        Item {\n            property $AppleTabBarItem tab: $AppleTabBarItem { width: 40; height: "
                    "30 }\n"
                    "            property Bool tabBarVisible: true\n        }\n";
        else
            text += "        Item { }\n";
    }
    text += "    }\n}\n";
    return text;
}

struct TabScene {
    KivoModule* module = nullptr;
    Context* context = nullptr;
    AppleTabView* view = nullptr;
    Object* top = nullptr;

    bool setUp(int pages)
    {
        const std::string path = "Tabs" + std::to_string(pages) + "/App.kivo";
        PackFile pack;
        pack.appendData(KString(path.c_str()), KString::fromUtf8(tabViewText(pages)).toUtf8(), 0);
        auto* drive = new MemoryDrive(pack.image());
        auto compiler = std::make_unique<Helium::Compiler>();
        const KString image = compiler->compile(FS::Path(drive, KString(path.c_str())));
        drive->release();
        if (image.isEmpty()) {
            std::fprintf(stderr, "%s: the tab view of %d pages did not compile: %s\n", Bench, pages,
                compiler->errors().empty() ? "" : compiler->errors().front().toString().toUtf8().toStdString().c_str());
            return false;
        }
        module = KivoModule::create(image);
        if (!module)
            return false;
        const CompiledContextRecord record = module->rootRecord();
        context = Context::create(module, &record);
        top = context ? context->rootObject() : nullptr;
        auto* root = static_cast<Item*>(Object::castTo(top, Item::staticMetaObject()));
        for (int32_t i = 0; root && i < root->childCount() && !view; ++i)
            view = static_cast<AppleTabView*>(Object::castTo(root->childAt(i), AppleTabView::staticMetaObject()));
        return view != nullptr;
    }
    int calls()
    {
        static Kivo::I::CallSiteCache cache;
        return int(Kivo::I::kivoRead<float>(cache, top, "calls"));
    }
};
TabScene* g_tabs[2] = {};

void BM_TabPolish(benchmark::State& state)
{
    AppleTabView* view = g_tabs[state.range(0)]->view;
    for (auto _ : state)
        view->polishCallback();
    state.SetLabel(state.range(0) == 0 ? "10 pages" : "10000 pages");
}
BENCHMARK(BM_TabPolish)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

Group* g_groups[3] = {};
constexpr int Sizes[3] = {100, 1000, 10000};

void BM_AppendCell(benchmark::State& state)
{
    Group* g = g_groups[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(g->step());
    state.SetLabel(std::to_string(Sizes[state.range(0)]) + " cells");
}
BENCHMARK(BM_AppendCell)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Silver::registerScriptTokenizer();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EventLoop::initMainLoop();
    static Push push;
    g_push = &push;
    if (!push.setUp()) {
        std::fprintf(stderr, "%s: no GL canvas (EGL, a compatibility context, a framebuffer)\n", Bench);
        return 1;
    }
    if (push.draw(0.0f, false) == push.draw(0.5f, false))
        KivoBench::mismatch(Bench, "the transition draws the same picture at t = 0 and t = 0.5");
    for (float t : {0.0f, 0.25f, 0.5f, 0.69f, 0.75f, 1.0f}) {
        if (push.draw(t, false) != push.draw(t, true))
            KivoBench::mismatch(
                Bench, "the transition and the floor draw different pixels at t = " + std::to_string(t));
    }
    for (int i = 0; i < 3; ++i) {
        g_groups[i] = new Group(Sizes[i]);
        if (!g_groups[i]->step())
            KivoBench::mismatch(Bench,
                "the appended cell of " + std::to_string(Sizes[i]) +
                    " is not the group's last, or the cell before kept no separator");
    }
    static TabScene small, large;
    if (!small.setUp(10) || !large.setUp(10000))
        return 1;
    g_tabs[0] = &small;
    g_tabs[1] = &large;
    for (TabScene* scene : g_tabs) {
        const int before = scene->calls();
        scene->view->polishCallback();
        const int asked = scene->calls() - before;
        if (asked > 5)
            KivoBench::mismatch(Bench, "a polish asked \"$attached\" " + std::to_string(asked) + " times");
        std::printf("a polish of %d pages asks \"$attached\" %d times\n", scene->view->tabCount(), asked);
    }
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double t100 = reporter.medians["BM_AppendCell/0"];
    const double t1000 = reporter.medians["BM_AppendCell/1"];
    const double t10000 = reporter.medians["BM_AppendCell/2"];
    const double ours = reporter.medians["BM_PushOurs"], floor = reporter.medians["BM_PushFloor"];
    std::printf("push of 60 frames: %.3f ms recorded, floor %.3f ms\n", ours, floor);
    if (floor > 0)
        KivoBench::reportRatio(Bench, "push between two bars 60 frames", "direct paint calls", ours / floor, "<=", 2);
    const double tabs10 = reporter.medians["BM_TabPolish/0"], tabs10000 = reporter.medians["BM_TabPolish/1"];
    std::printf("tab view polish: %.3f us at 10 pages, %.3f us at 10000 pages\n", tabs10, tabs10000);
    if (tabs10 > 0)
        KivoBench::reportRatio(
            Bench, "tab view polish at 10000 pages", "polish at 10 pages", tabs10000 / tabs10, "<=", 1.2);
    std::printf("append per cell: %.3f us at 100, %.3f us at 1000, %.3f us at 10000\n", t100, t1000, t10000);
    if (t100 > 0) {
        KivoBench::reportRatio(Bench, "append at 1000 cells", "append at 100 cells", t1000 / t100, "<=", 1.5);
        KivoBench::reportRatio(Bench, "append at 10000 cells", "append at 100 cells", t10000 / t100, "<=", 1.5);
    }
    benchmark::Shutdown();
    return 0;
}
