// Input on the canvas. KRegion: 1,000 unions and 1,000 subtractions of the
// same random rectangles as pixman's pixman_region32 (both results compared
// as pixel sets first). Touch: a press, a move and a release over trees of
// 1,000, 10,000 and 100,000 items with recognizers. Hover: a refresh with
// 1,000 mouse recognizers under the pointer.

#include "bench/support/bench_report.h"
#include "core/geometry/region.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/gesture_filter.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/object/gc.h"

#include <pixman.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both region sides draw inside a Space by Space square. compareRegions indexes its pixel arrays
// without bounds checks, so every generated rectangle has to stay inside it.
constexpr int Space = 1000;
constexpr int Operations = 1000;

struct IntRect {
    int x0, y0, x1, y1;
};

// The same seed gives the same list on every run, which lets both libraries work on identical
// input.
std::vector<IntRect> randomRects(uint32_t seed)
{
    // A linear congruential step, wrapping modulo 2^32. The low bits of such a sequence repeat
    // after short periods, so the lowest eight are dropped.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<IntRect> out;
    for (int i = 0; i < Operations; ++i) {
        // Sides run from 1 to 120. With seed 7 the first draw is 4006077, whose remainder by 120
        // is 117, so the first width is 118.
        const int w = 1 + int(next() % 120), h = 1 + int(next() % 120);
        // The range shrinks with the size just drawn: x is at most Space - w - 1, so the right
        // edge never passes 999.
        const int x = int(next() % uint32_t(Space - w)), y = int(next() % uint32_t(Space - h));
        out.push_back({x, y, x + w, y + h});
    }
    return out;
}

const std::vector<IntRect>& unions()
{
    // Built on the first call, which compareRegions makes before any timing starts, so generation
    // stays out of the measured loops.
    static const std::vector<IntRect> rects = randomRects(7);
    return rects;
}

const std::vector<IntRect>& cuts()
{
    static const std::vector<IntRect> rects = randomRects(11);
    return rects;
}

KRegion kivoRegion()
{
    KRegion region;
    // All unions come before all cuts, as in pixmanRegion; interleaving them on one side would
    // give a different area. The whole-number coordinates stay below 1000, so float holds them
    // exactly.
    for (const IntRect& r : unions())
        region.unite(KRect(float(r.x0), float(r.y0), float(r.x1), float(r.y1)));
    for (const IntRect& r : cuts())
        region.subtract(KRect(float(r.x0), float(r.y0), float(r.x1), float(r.y1)));
    return region;
}

// Initializes the caller's region, which must not already hold data. The caller then owns it and
// has to call pixman_region32_fini.
void pixmanRegion(pixman_region32_t* region)
{
    pixman_region32_init(region);
    for (const IntRect& r : unions())
        pixman_region32_union_rect(region, region, r.x0, r.y0, unsigned(r.x1 - r.x0), unsigned(r.y1 - r.y0));
    pixman_region32_t cut;
    for (const IntRect& r : cuts()) {
        pixman_region32_init_rect(&cut, r.x0, r.y0, unsigned(r.x1 - r.x0), unsigned(r.y1 - r.y0));
        pixman_region32_subtract(region, region, &cut);
        // Each cut is initialized anew in the loop, so each one is also released there.
        pixman_region32_fini(&cut);
    }
}

void BM_KRegion(benchmark::State& state)
{
    // Each iteration builds and destroys a whole region; using count() keeps the compiler from
    // dropping that work.
    for (auto _ : state)
        benchmark::DoNotOptimize(kivoRegion().count());
}
BENCHMARK(BM_KRegion)->Unit(benchmark::kMillisecond);

void BM_Pixman(benchmark::State& state)
{
    for (auto _ : state) {
        pixman_region32_t region;
        pixmanRegion(&region);
        benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
        // Releasing inside the loop avoids a leak per iteration and matches the KRegion side,
        // whose temporary is also destroyed within the timing.
        pixman_region32_fini(&region);
    }
}
BENCHMARK(BM_Pixman)->Unit(benchmark::kMillisecond);

void compareRegions()
{
    // Counters rather than flags: the two sides may split the area into different rectangles, but
    // a pixel covered twice within one result shows up as 2 against 1.
    std::vector<uint8_t> ours(size_t(Space) * Space, 0), theirs(size_t(Space) * Space, 0);
    for (const KRect& r : kivoRegion().rects())
        for (int y = int(r.y0); y < int(r.y1); ++y)
            for (int x = int(r.x0); x < int(r.x1); ++x)
                ours[size_t(y) * Space + size_t(x)]++;
    pixman_region32_t region;
    pixmanRegion(&region);
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region, &n);
    for (int i = 0; i < n; ++i)
        for (int y = boxes[i].y1; y < boxes[i].y2; ++y)
            for (int x = boxes[i].x1; x < boxes[i].x2; ++x)
                theirs[size_t(y) * Space + size_t(x)]++;
    // The boxes point into the region's own storage, so it is released only after the loop has
    // read them.
    pixman_region32_fini(&region);
    if (ours != theirs)
        KivoBench::mismatch("kivo_bench_input", "KRegion and pixman cover different pixels");
}

// --- touch delivery ---

class NoisyRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // Only counts, so the timing reflects delivery rather than gesture logic.
    void touchEvent(TouchEvent&) override { ++events; }
    static inline long events = 0;
};

class EveryItemFilter : public GestureFilter {
public:
    std::vector<GestureRecognizerRef> touchGestures(Item* item) override
    {
        return {GestureRecognizerRef::adopt(new NoisyRecognizer(item))};
    }
};

struct Tree {
    Canvas::Root root{true};
    // These roots keep the items alive for the collector; the raw pointers in all do not.
    std::list<GC::Root<Object>> keep;
    EveryItemFilter filter;
    std::vector<Item*> all;

    Item* make(Item* container, float x, float y, float w, float h)
    {
        Object* object = createComponentInstance<Item>(nullptr, 0, 0);
        keep.emplace_back(object);
        auto* item = static_cast<Item*>(object);
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        all.push_back(item);
        return item;
    }
    // Rows of 100 small items, each row a container with a recognizer too.
    explicit Tree(int count)
    {
        Item* content = make(nullptr, 0, 0, 1000, 1000);
        const int rows = std::max(1, count / 100);
        for (int r = 0; r < rows; ++r) {
            Item* row = make(content, 0, float(r % 100) * 10, 1000, 10);
            // The size check trims the last row. For 1,000 items, the content and nine full rows
            // make 901, the tenth row is 902, and 98 small items instead of 99 complete the count.
            // At 100,000 items there are 1,000 rows, so ten lie on top of each other at each
            // height.
            for (int i = 0; i + 1 < 100 && int(all.size()) < count; ++i)
                make(row, float(i) * 10, 0, 8, 8);
        }
        for (Item* item : all)
            Canvas::instance()->input().addGestureFilter(item, &filter);
        root.setSizeMode(Canvas::Root::SizeIndependent);
        root.setItem(content);
        root.setSize(1000, 1000);
    }
    ~Tree()
    {
        // Runs while keep and filter still exist: the tree leaves the root first, then each item
        // drops its pointer to the filter.
        root.setItem(nullptr);
        for (Item* item : all)
            Canvas::instance()->input().removeGestureFilter(item, &filter);
    }
};

Canvas* g_canvas = nullptr;

void BM_TouchSequence(benchmark::State& state)
{
    Tree tree(int(state.range(0)));
    // The first row lies at the back: the search crosses most of the tree.
    for (auto _ : state) {
        // Positions are fractions of the root: 0.0155 and 0.0045 of 1000 are the point (15.5,
        // 4.5), inside the second small item, which spans 10 to 18. Id 1 ties the three events
        // together, and the final release lets the next iteration start with a new press.
        g_canvas->input().touchEvent(&tree.root, CanvasInput::TouchBegan,
            CanvasInput::TouchData{{0.0155f, 0.0045f}, 1, 0}, CanvasInput::FingerSource);
        g_canvas->input().touchEvent(&tree.root, CanvasInput::TouchMoved,
            CanvasInput::TouchData{{0.0165f, 0.0045f}, 1, 0.016}, CanvasInput::FingerSource);
        g_canvas->input().touchEvent(&tree.root, CanvasInput::TouchEnded,
            CanvasInput::TouchData{{0.0165f, 0.0045f}, 1, 0.032}, CanvasInput::FingerSource);
    }
    // Per event: three events an iteration.
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_TouchSequence)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- hover ---

class CountingMouse : public MouseRecognizer {
public:
    int32_t cursor() override { return 2; }
    void moved() override { ++moves; }
    static inline long moves = 0;
};

class HoverTestItem : public Item {
public:
    HoverTestItem() { flags |= HasMouseRecognizer; }
    MouseRecognizerRef mouseRecognizer() override { return MouseRecognizerRef::adopt(new CountingMouse); }
};

void BM_HoverRefresh(benchmark::State& state)
{
    Canvas::Root root(true);
    std::list<GC::Root<Object>> keep;
    auto make = [&](Item* container) {
        Object* object = createComponentInstance<HoverTestItem>(nullptr, 0, 0);
        keep.emplace_back(object);
        auto* item = static_cast<Item*>(object);
        if (container)
            item->setContainer(container);
        item->setWidth(100);
        item->setHeight(100);
        return item;
    };
    Item* content = make(nullptr);
    // Starts at 1 because the content is a hover item itself: 1 + 999 children, all covering the
    // same 100 x 100 square.
    for (int i = 1; i < 1000; ++i)
        make(content);
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setItem(content);
    root.setSize(100, 100);
    float x = 0.1f;
    for (auto _ : state) {
        // Alternates between 10 and 20 points so that each move changes position. The exact
        // comparison works because x is only ever assigned these literals.
        x = x == 0.1f ? 0.2f : 0.1f;
        benchmark::DoNotOptimize(g_canvas->input().mouseEvent(&root, CanvasInput::MouseMove, x, 0.5f));
    }
    // Checked before leaveHover, while the last move's entries are still in place.
    if (root.input().hoverAreas.entries.size() != 1000)
        KivoBench::mismatch("kivo_bench_input", "the hover refresh did not find the 1,000 areas");
    g_canvas->input().leaveHover(&root, true);
    root.setItem(nullptr);
}
BENCHMARK(BM_HoverRefresh)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    static Canvas canvas;
    g_canvas = &canvas;
    compareRegions();
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["BM_KRegion"], theirs = reporter.medians["BM_Pixman"];
    KivoBench::reportRatio(
        "kivo_bench_input", "region_1000_unions_1000_subtractions", "pixman_region32", ours / theirs, "<=", 1.5);
    KivoBench::reportRatio("kivo_bench_input", "kregion_ms", "-", ours);
    KivoBench::reportRatio("kivo_bench_input", "pixman_ms", "-", theirs);
    double previous = 0;
    for (int n : {1000, 10000, 100000}) {
        // The median covers a press, a move and a release, hence the division by 3.
        const double perEvent = reporter.medians["BM_TouchSequence/" + std::to_string(n)] / 3;
        // Only the 10,000-item run has a limit, 0.2 ms per event; the other sizes are just
        // reported.
        KivoBench::reportRatio("kivo_bench_input", "touch_event_ms_" + std::to_string(n) + "_items", "-", perEvent,
            n == 10000 ? "<=" : "-", 0.2);
        // Skips the first size, which has nothing to compare with. Going from 0.02 to 0.15 ms
        // would report a growth of 7.5, within the limit of 10.
        if (previous > 0)
            KivoBench::reportRatio("kivo_bench_input", "touch_growth_for_10x_items_" + std::to_string(n), "-",
                perEvent / previous, "<=", 10);
        previous = perEvent;
    }
    // This benchmark reports microseconds, so 80 becomes 0.08 ms.
    KivoBench::reportRatio(
        "kivo_bench_input", "hover_refresh_1000_areas_ms", "-", reporter.medians["BM_HoverRefresh"] / 1000, "<=", 0.1);
    return 0;
}
