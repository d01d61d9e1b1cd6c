// Navigation containers on a 375 x 667 root at scale 2, painted with GL
// (llvmpipe) and finished each frame:
// - stacks of 10, 100 and 1,000 opaque pages of 50 rectangles: a Navigate
//   push and its dismissal in 16 ms frames (layout, recording, glFinish);
//   the floor is the same top page painted alone on the root. Covered pages
//   are not painted, so the frame at 1,000 pages stays within 1.5x of 10;
// - a PagedView of 100,000 pages scrolled across 50 pages, against a view of
//   10 pages scrolled across 9: the per-frame cost stays within 1.2x and at
//   most two pages are attached in any frame;
// - a TabView of 1,000 tabs: switching to tab 999 costs as much as switching
//   to tab 1, and only the tabs shown exist.
// The sides are checked first: the same pages attached, the same tabs made.

#include "bench/support/bench_report.h"
#include "bench/support/bench_rows.h"
#include "bench/support/gl_framebuffer.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/views/paged_view.h"
#include "runtime/views/scrollable.h"
#include "runtime/views/stack_view.h"
#include "runtime/views/tab_view.h"
#include "runtime/views/view.h"
#include "vm/models/system_model.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* Bench = "kivo_bench_views";
constexpr int Width = 375;
constexpr int Height = 667;
constexpr float Scale = 2;

std::list<GC::Root<Object>>* g_roots = nullptr;

template <class T>
T* make()
{
    auto* object = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
    g_roots->emplace_back(object);
    return object;
}

// An opaque page of 50 rectangles.
KRectangle* page(uint32_t tint)
{
    auto* p = make<KRectangle>();
    p->setWidth(Width);
    p->setHeight(Height);
    p->setColor(Color::fromArgb(0xFF000000u | tint));
    for (int i = 0; i < 50; ++i) {
        auto* r = make<KRectangle>();
        r->setX(float(10 + (i % 5) * 70));
        r->setY(float(10 + (i / 5) * 64));
        r->setWidth(60);
        r->setHeight(50);
        r->setColor(Color::fromArgb(0xFF204060u + uint32_t(i) * 0x030201u));
        r->setContainer(p);
    }
    return p;
}

// Rows made on demand: an opaque page each; counts what it made.
class PageRows : public BenchRowModel {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta =
            MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("BenchPageRows"));
        return meta;
    }

protected:
    Object* makeRow(int32_t index) const override
    {
        auto* p = static_cast<KRectangle*>(createComponentInstance<KRectangle>(nullptr, 0, 0));
        p->setColor(Color::fromArgb(0xFF000000u | uint32_t(index * 2654435761u) >> 8));
        return p;
    }
};

struct Target {
    Canvas* canvas = nullptr;
    Canvas::Root root;
    void show(Item* item)
    {
        root.setItem(item);
        root.setSize(Width, Height);
        root.setScale(Scale);
    }
    void paint()
    {
        Object::flushPolish();
        canvas->gl().paintGL(&root, nullptr, KRecti{0, 0, int(Width * Scale), int(Height * Scale)}, nullptr);
        GLApi::driver().glFinish();
    }
};

Target* g_target = nullptr;
double g_clock = 0;

void tick()
{
    g_clock += 0.016;
    g_target->canvas->frameLoop().advance(true, g_clock);
}

// --- stacks ---

struct Stack {
    StackView* view = nullptr;
    KRectangle* top = nullptr;
    explicit Stack(int pages)
    {
        view = make<StackView>();
        view->setWidth(Width);
        view->setHeight(Height);
        for (int i = 0; i < pages - 1; ++i)
            view->pushImpl(nullptr, page(uint32_t(0x102030 + i)), View::None, false, 1);
        top = page(0x3478F6);
    }
    // One push and one dismissal, each run to its end; the frames painted.
    int cycle()
    {
        int frames = 0;
        view->pushImpl(nullptr, top, View::Navigate, false, 1);
        while (view->transitionKind() != StackView::NoTransition && frames < 200) {
            tick();
            g_target->paint();
            ++frames;
        }
        view->dismissTop(nullptr, false);
        while (view->transitionKind() != StackView::NoTransition && frames < 400) {
            tick();
            g_target->paint();
            ++frames;
        }
        return frames;
    }
};

std::vector<std::unique_ptr<Stack>>* g_stacks = nullptr;
KRectangle* g_alone = nullptr;

void BM_Stack(benchmark::State& state)
{
    Stack& s = *(*g_stacks)[size_t(state.range(0))];
    g_target->show(s.view);
    int frames = 0;
    for (auto _ : state)
        frames = s.cycle();
    state.counters["frames"] = frames;
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void BM_PageAlone(benchmark::State& state)
{
    g_target->show(g_alone);
    for (auto _ : state) {
        g_alone->update(Item::UpdateRepaint);
        g_target->paint();
    }
}

// --- paged views ---

struct Paged {
    PageRows* rows = nullptr;
    PagedView* view = nullptr;
    int across = 0;
    int mostAttached = 0;
    explicit Paged(int pages, int across) : across(across)
    {
        rows = make<PageRows>();
        rows->rows = pages;
        view = make<PagedView>();
        view->setWidth(Width);
        view->setHeight(Height);
        view->setModel(rows);
        view->updatePages();
    }
    // An animated scroll across the pages and back; the frames painted.
    int run()
    {
        int frames = 0;
        for (int target : {across, 0}) {
            view->scrollToPage(target);
            view->updatePages();
            Scrollable* s = view->scrollable();
            for (int t = 16; s->isTicking() && frames < 2000; t += 16) {
                s->frame(t);
                view->updatePages();
                mostAttached = std::max(mostAttached, view->attachedCount());
                g_target->paint();
                ++frames;
            }
        }
        GC::requestCollection();
        GC::collect();
        return frames;
    }
};

std::vector<std::unique_ptr<Paged>>* g_paged = nullptr;

void BM_Paged(benchmark::State& state)
{
    Paged& p = *(*g_paged)[size_t(state.range(0))];
    g_target->show(p.view);
    int frames = 0;
    for (auto _ : state)
        frames = p.run();
    state.counters["frames"] = frames;
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

// --- tab views ---

struct Tabs {
    PageRows* rows = nullptr;
    TabView* view = nullptr;
    Tabs()
    {
        rows = make<PageRows>();
        rows->rows = 1000;
        view = make<TabView>();
        view->setWidth(Width);
        view->setHeight(Height);
        view->setModel(rows);
        view->update();
    }
};

Tabs* g_tabs = nullptr;

void BM_TabSwitch(benchmark::State& state)
{
    const int32_t to = int32_t(state.range(0));
    g_target->show(g_tabs->view);
    for (auto _ : state) {
        g_tabs->view->setTab(to);
        g_tabs->view->update();
        g_target->paint();
        g_tabs->view->setTab(0);
        g_tabs->view->update();
        g_target->paint();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Canvas canvas;
    BenchFramebuffer framebuffer;
    if (!framebuffer.setUp(canvas, int(Width * Scale), int(Height * Scale))) {
        std::fprintf(stderr, "%s: no GL context for the canvas\n", Bench);
        return 1;
    }
    std::list<GC::Root<Object>> roots;
    g_roots = &roots;
    Target target;
    target.canvas = &canvas;
    g_target = &target;

    std::vector<std::unique_ptr<Stack>> stacks;
    for (int n : {10, 100, 1000})
        stacks.push_back(std::make_unique<Stack>(n));
    g_stacks = &stacks;
    g_alone = page(0x3478F6);
    g_alone->setWidth(Width);

    std::vector<std::unique_ptr<Paged>> paged;
    paged.push_back(std::make_unique<Paged>(10, 9));
    paged.push_back(std::make_unique<Paged>(100000, 50));
    g_paged = &paged;

    Tabs tabs;
    g_tabs = &tabs;

    // The sides agree before they are timed: each stack's cycle runs the
    // same frames and ends with its pages as before; a paged view ends on
    // its first page with one page attached; a tab view holds the tabs it
    // showed and no others.
    int frames[3];
    for (int i = 0; i < 3; ++i) {
        target.show(stacks[size_t(i)]->view);
        frames[i] = stacks[size_t(i)]->cycle();
        if (stacks[size_t(i)]->view->entryCount() != (i == 0 ? 9 : i == 1 ? 99 : 999))
            KivoBench::mismatch(Bench, "a stack's dismissal leaves another number of pages");
    }
    // The canvas clock may start an animation mid-frame: one frame apart.
    if (std::abs(frames[0] - frames[1]) > 1 || std::abs(frames[1] - frames[2]) > 1)
        KivoBench::mismatch(Bench,
            "the stacks' cycles run different numbers of frames: " + std::to_string(frames[0]) + " " +
                std::to_string(frames[1]) + " " + std::to_string(frames[2]));
    for (auto& p : paged) {
        target.show(p->view);
        p->run();
        if (p->view->page() != 0 || p->view->attachedCount() != 1)
            KivoBench::mismatch(Bench, "a paged view does not come back to its first page");
    }
    target.show(tabs.view);
    for (int32_t to : {1, 999, 0}) {
        tabs.view->setTab(to);
        tabs.view->update();
        target.paint();
    }
    if (tabs.rows->created != 3 || tabs.view->tab() != 0)
        KivoBench::mismatch(Bench, "the tab view made other tabs than those it showed");

    benchmark::RegisterBenchmark("stack_10", BM_Stack)->Arg(0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stack_100", BM_Stack)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stack_1000", BM_Stack)->Arg(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("page_alone", BM_PageAlone)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("paged_10", BM_Paged)->Arg(0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("paged_100000", BM_Paged)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tab_1", BM_TabSwitch)->Arg(1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tab_999", BM_TabSwitch)->Arg(999)->Unit(benchmark::kMicrosecond);
    KivoBench::initializeInterleaved(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto m = [&](const char* name) { return reporter.medians[name]; };
    // Milliseconds of a cycle to microseconds per frame.
    const double f10 = m("stack_10") * 1000 / frames[0];
    const double f100 = m("stack_100") * 1000 / frames[1];
    const double f1000 = m("stack_1000") * 1000 / frames[2];
    KivoBench::reportRatio(Bench, "stack_frame_us_10_pages", "-", f10);
    KivoBench::reportRatio(Bench, "stack_frame_us_100_pages", "-", f100);
    KivoBench::reportRatio(Bench, "stack_frame_us_1000_pages", "-", f1000);
    KivoBench::reportRatio(Bench, "page_alone_frame_us", "-", m("page_alone"));
    KivoBench::reportRatio(Bench, "stack_frame_1000_over_10_pages", "-", f1000 / f10, "<=", 1.5);
    KivoBench::reportRatio(Bench, "stack_frame_10_pages", "page_alone", f10 / m("page_alone"));
    const double frames10 = double(paged[0]->run()), frames100k = double(paged[1]->run());
    const double pagedSmall = m("paged_10") / frames10, pagedLarge = m("paged_100000") / frames100k;
    KivoBench::reportRatio(Bench, "paged_frame_us_10_pages", "-", pagedSmall * 1000);
    KivoBench::reportRatio(Bench, "paged_frame_us_100000_pages", "-", pagedLarge * 1000);
    KivoBench::reportRatio(Bench, "paged_frame_100000_over_10_pages", "-", pagedLarge / pagedSmall, "<=", 1.2);
    KivoBench::reportRatio(Bench, "paged_most_attached", "-", double(paged[1]->mostAttached), "<=", 2);
    KivoBench::reportRatio(Bench, "tab_switch_us_to_999", "-", m("tab_999"));
    KivoBench::reportRatio(Bench, "tab_switch_999_over_1", "-", m("tab_999") / m("tab_1"), "<=", 1.2);
    KivoBench::reportRatio(Bench, "tabs_made_for_3_shown", "-", double(tabs.rows->created), "<=", 3);
    target.root.setItem(nullptr);
    return 0;
}
