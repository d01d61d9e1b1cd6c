// Scrolling: 10,000 scroll engines flinging, bouncing across their start
// and animating toward targets, stepped through 240 frames of 16 ms,
// against the floor: the same closed-form segments (deceleration, the bounce
// spring from the crossing, the ease-out spring) evaluated by a plain loop
// over structs. Positions of both sides are compared frame by frame first
// (1e-4). Allocations per frame are counted. Then a scroll view of 100,
// 10,000 and 100,000 children flung for 3 s of 16 ms frames: the cost of a
// frame's physics and polish, which must not grow with the children (their
// union is cached).

#include "bench/support/bench_report.h"
#include "bench/support/counting_allocator.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/views/scroll_view.h"
#include "runtime/views/scrollable.h"
#include "vm/object/gc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

using KivoBench::g_allocations;

namespace {

// Checks the engines against the plain-number floor before any timing, then times both over the
// same starting states, and finally times flings of three scroll views that differ in their number
// of children. Set builds each engine with start and copies its segment into a FloorAxis through
// floorOf, so the floor needs no physics set-up of its own. Time is passed in by hand as multiples
// of 16, which makes the runs repeatable. main must fill g_views before the registered benchmarks
// run, since BM_ViewFling reads its views from there.
constexpr const char* Bench = "kivo_bench_scroll";
constexpr int Engines = 10000;
constexpr int Frames = 240;

// An owner with fixed bounds (0 .. -100000 vertically) and a 300 x 400
// viewport.
class BenchScrollable : public Scrollable {
public:
    BenchScrollable() { setScrollingStyle(Apple); }
    // Nothing has to be scheduled here: the loops below call frame() themselves.
    void update() override { }
    Bounds bounds() override { return {{0, -100000}, {0, 0}}; }
    KRect viewport() override { return {0, 0, 300, 400}; }
    _Vector2<float> offset() override { return current; }
    // Stores the offset unclamped, so current is exactly what the engine computed; floorOf and the
    // comparison read it.
    void setOffset(_Vector2<float> o, HandleBatch*) override { current = o; }
    _Vector2<float> current;
};

// The floor: one segment per item as plain numbers.
struct FloorAxis {
    // Copied as a number from the engine's axis, so this numbering has to agree with the engine's.
    int mode = 0; // 0 idle, 1 decelerating, 2 spring
    // The segment as it began: start position, start velocity per millisecond, decay rate and
    // target. floorStep never changes these; it evaluates from the start of the segment at each
    // frame.
    double P = 0, V = 0, k = 0, G = 0;
    float position = 0;
};

const double kRate = std::log(0.998f);
// As a natural logarithm, so that exp(kSpring * s) is 0.99 to the power s, with s in milliseconds.
const double kSpring = std::log(0.99f);

// Decides whether a spring has arrived. While the velocity points away from the target the
// position is returned as it is. Otherwise the spring ends once the rounded position has not
// advanced since the previous frame's c and the target is at most one unit further on. With target
// 0 and v < 0, c = 1.4 and x = 1.2 both round to 1, so it snaps to 0; from c = 1.6, which rounds
// to 2, it goes on.
float finish(double x, double v, float g, float c, int& mode)
{
    if (std::signbit(v) != std::signbit(double(g) - x))
        return float(x);
    const float rx = std::round(float(x)), rc = std::round(c);
    const bool ends = v < 0 ? (!(rx < rc) && g >= rc - 1) : (!(rx > rc) && g <= rc + 1);
    if (!ends)
        return float(x);
    mode = 0;
    return g;
}

// The time t counts from the start of the segment, not from the last call. Just position and mode
// carry over between calls, and finish needs the previous position, so frames must be stepped in
// order.
void floorStep(std::vector<FloorAxis>& axes, double t)
{
    for (FloorAxis& a : axes) {
        if (a.mode == 0)
            continue;
        const float c = a.position;
        if (a.mode == 2) {
            const double d = a.P - a.G, e = std::exp(a.k * t);
            // Critically damped spring: at t = 0 this gives P, and with a negative k it decays to
            // G. The next line is its derivative, which finish needs for the direction.
            const double x = a.G + (d + (a.V - a.k * d) * t) * e;
            const double v = (a.V + a.k * (a.V - a.k * d) * t) * e;
            a.position = finish(x, v, float(a.G), c, a.mode);
            continue;
        }
        const double e = std::exp(a.k * t);
        // The integral of the velocity V * exp(k * t). With k = -0.002 and V = -2.5 it tends to
        // 1250 below P.
        const double x = a.P + a.V * (e - 1) / a.k;
        // Tested before the slow-speed stop below: the deceleration curve may already be slow
        // while the bounce is still out, and stopping there would leave the axis past the start.
        // The far end needs no such case, as no item here flings near it.
        if (x > 0 && a.V > 0) {
            // Solves the deceleration for position 0. With P = -120, V = 3 and k = -0.002 it is
            // log(0.92) / -0.002, about 41.7 ms, and the speed there is 3 * 0.92 = 2.76. The
            // spring then starts at 0 with that speed and runs for the remaining time s. The
            // crossing is worked out again at each frame, since the mode stays 1 until finish ends
            // it.
            const double tb = std::log(1 + (0 - a.P) * a.k / a.V) / a.k;
            const double vb = a.V * std::exp(a.k * tb), s = t - tb, ea = std::exp(kSpring * s);
            a.position = finish(vb * s * ea, vb * (1 + kSpring * s) * ea, 0, c, a.mode);
            continue;
        }
        // Stops below a speed of about 0.045 per millisecond (0.75 / 16.666666) and rests on a
        // whole position.
        if (std::fabs(a.V * e) * 16.666666 < 0.75) {
            a.mode = 0;
            a.position = std::round(float(x));
            continue;
        }
        a.position = float(x);
    }
}

// Item i: a fling down the content (i % 3 == 0), a fling across the start
// that bounces (1), an animated scroll (2).
void start(BenchScrollable& s, int i)
{
    // About the middle of the bounds, so that neither the flings nor the animated scrolls starting
    // here come near an edge.
    const float base = -50000 + float(i % 100);
    switch (i % 3) {
    case 0:
        s.current = {0, base};
        s.beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
        // The velocity is written straight into the axis between beginInteraction and settle, in
        // place of a real drag.
        s.axisY.velocity = -2.5f - float(i % 7) * 0.1f;
        s.settle(nullptr);
        break;
    case 1:
        s.current = {0, -120 - float(i % 50)};
        s.beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
        s.axisY.velocity = 3 + float(i % 5) * 0.2f;
        s.settle(nullptr);
        break;
    default:
        s.current = {0, base};
        s.scrollTo({0, base - 800 - float(i % 300)}, true);
        break;
    }
}

// Must be called after start and before the first frame, while the axis still holds the beginning
// of its segment and current is the starting offset.
FloorAxis floorOf(const BenchScrollable& s)
{
    FloorAxis a;
    a.mode = s.axisY.mode;
    a.P = s.axisY.position;
    a.V = s.axisY.velocity;
    a.k = s.axisY.rate;
    a.G = s.axisY.target;
    a.position = s.current.y;
    return a;
}

// Both sides in matching order: floor[i] mirrors engines[i]. A run leaves engines at rest, so
// reset has to rebuild both before another one.
struct Set {
    std::vector<std::unique_ptr<BenchScrollable>> engines;
    std::vector<FloorAxis> floor;
    void reset()
    {
        engines.clear();
        floor.clear();
        for (int i = 0; i < Engines; ++i) {
            engines.push_back(std::make_unique<BenchScrollable>());
            start(*engines.back(), i);
            floor.push_back(floorOf(*engines.back()));
        }
    }
};

void compareEngines(long* allocationsPerFrame)
{
    Set set;
    set.reset();
    const long before = g_allocations;
    long during = 0;
    for (int f = 1; f <= Frames; ++f) {
        // Counted around the engine loop alone, so that the floor and the comparison add nothing.
        const long a0 = g_allocations;
        for (auto& e : set.engines) {
            if (e->isTicking())
                e->frame(f * 16);
        }
        during += g_allocations - a0;
        floorStep(set.floor, f * 16);
        for (int i = 0; i < Engines; ++i) {
            const float a = set.engines[size_t(i)]->current.y, b = set.floor[size_t(i)].position;
            // Relative for large offsets, absolute below 1. Near 50000 neighbouring floats are
            // about 0.004 apart, so a fixed 1e-4 could not be held there.
            if (std::fabs(a - b) > 1e-4f * std::max(1.0f, std::fabs(b)))
                KivoBench::mismatch(Bench,
                    "engine " + std::to_string(i) + " frame " + std::to_string(f) + ": " + std::to_string(a) +
                        " against " + std::to_string(b));
        }
    }
    (void)before;
    *allocationsPerFrame = during / Frames;
}

// One iteration is the whole run of Frames frames; main divides by Frames. Rebuilding the set is
// kept out of the time.
void BM_Engines(benchmark::State& state)
{
    Set set;
    for (auto _ : state) {
        state.PauseTiming();
        set.reset();
        state.ResumeTiming();
        for (int f = 1; f <= Frames; ++f) {
            for (auto& e : set.engines) {
                if (e->isTicking())
                    e->frame(f * 16);
            }
        }
        benchmark::DoNotOptimize(set.engines.front()->current);
    }
}
BENCHMARK(BM_Engines)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state)
{
    Set set;
    for (auto _ : state) {
        state.PauseTiming();
        set.reset();
        state.ResumeTiming();
        for (int f = 1; f <= Frames; ++f)
            floorStep(set.floor, f * 16);
        benchmark::DoNotOptimize(set.floor.front().position);
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

// --- a scroll view with many children ---

struct View {
    // Keeps the view and its children from being collected. A list, so that roots already made
    // stay where they are as more are added.
    std::list<GC::Root<Object>> roots;
    ScrollView* view = nullptr;
    explicit View(int children)
    {
        view = static_cast<ScrollView*>(createComponentInstance<ScrollView>(nullptr, 0, 0));
        roots.emplace_back(view);
        view->setWidth(300);
        view->setHeight(400);
        for (int i = 0; i < children; ++i) {
            auto* child = static_cast<Item*>(createComponentInstance<Item>(nullptr, 0, 0));
            roots.emplace_back(child);
            child->setY(float(i) * 40);
            child->setWidth(300);
            child->setHeight(40);
            child->setContainer(view);
        }
    }
    // 3 s of 16 ms frames of a fling from the middle; the frame count.
    int fling()
    {
        ScrollViewScrollable* s = view->scrollableObject();
        const Scrollable::Bounds b = view->bounds();
        // Back to the middle at the start of each fling, so repeated iterations do the same work
        // and do not drift toward the end.
        s->jumpTo({0, b.min.y / 2}, true);
        s->beginInteraction(Scrollable::ScrollEvent::Interaction, nullptr);
        s->axisY.velocity = -3;
        s->settle(nullptr);
        int frames = 0;
        for (int t = 16; t <= 3000; t += 16, ++frames) {
            if (s->isTicking())
                s->frame(t);
            // Run on frames without a tick too, so that a view at rest still pays for its polish.
            Object::flushPolish();
        }
        return frames;
    }
};

std::vector<std::unique_ptr<View>>* g_views = nullptr;

void BM_ViewFling(benchmark::State& state)
{
    // The second argument is the index into g_views; the first, the number of children, is there
    // for the benchmark's name.
    View& v = *(*g_views)[size_t(state.range(1))];
    int frames = 0;
    for (auto _ : state)
        frames = v.fling();
    state.counters["frames"] = frames;
}
// The indices must follow the order in which main builds its views.
BENCHMARK(BM_ViewFling)->Args({100, 0})->Args({10000, 1})->Args({100000, 2})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    long allocations = 0;
    compareEngines(&allocations);
    std::vector<std::unique_ptr<View>> views;
    for (int n : {100, 10000, 100000})
        views.push_back(std::make_unique<View>(n));
    g_views = &views;
    // The fling must move each view the same way: the physics does not see
    // the children beyond their union.
    float ends[3];
    for (int i = 0; i < 3; ++i) {
        views[size_t(i)]->fling();
        // The distance from the middle, because the three views start at different offsets. It is
        // compared exactly, without a tolerance.
        ends[i] = views[size_t(i)]->view->offsetY() - views[size_t(i)]->view->bounds().min.y / 2;
    }
    if (ends[0] != ends[1] || ends[1] != ends[2])
        KivoBench::mismatch(Bench, "the flings of the three views travel apart");

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double engines = reporter.medians["BM_Engines"], floor = reporter.medians["BM_Floor"];
    // The median is in milliseconds for 240 frames: 24 ms would be 24 * 1000 / 240 = 100 us a
    // frame.
    KivoBench::reportRatio(Bench, "frame_us_10000_engines", "-", engines * 1000 / Frames);
    KivoBench::reportRatio(Bench, "floor_frame_us_10000_engines", "-", floor * 1000 / Frames);
    KivoBench::reportRatio(Bench, "engines_per_frame", "struct_loop_floor", engines / floor, "<=", 2.0);
    KivoBench::reportRatio(Bench, "allocations_per_frame", "-", double(allocations), "<=", 0);
    const double small = reporter.medians["BM_ViewFling/100/0"];
    const double large = reporter.medians["BM_ViewFling/10000/1"];
    const double huge = reporter.medians["BM_ViewFling/100000/2"];
    // Integer division gives 187, the number of steps fling() makes (the last at t = 2992).
    const int frames = 3000 / 16;
    KivoBench::reportRatio(Bench, "view_frame_us_100_children", "-", small / frames);
    KivoBench::reportRatio(Bench, "view_frame_us_10000_children", "-", large / frames);
    KivoBench::reportRatio(Bench, "view_frame_us_100000_children", "-", huge / frames);
    KivoBench::reportRatio(Bench, "view_frame_10000_over_100_children", "-", large / small, "<=", 1.2);
    KivoBench::reportRatio(Bench, "view_frame_100000_over_100_children", "-", huge / small, "<=", 1.2);
    views.clear();
    return 0;
}
