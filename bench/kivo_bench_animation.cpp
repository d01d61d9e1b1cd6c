// Tweens advanced by the canvas clock: 10,000 Float tweens (half linear,
// half QuadOut), each target cell with one dependent, over 60 stepped
// frames, against the floor: the same easing functions in a plain loop over
// (start, end, duration) records writing doubles and calling one function
// per dependent. Values are compared at frames 1, 30 and 60. Goals: a frame
// at most 3x the floor; 100,000 tweens at most 10.5x the cost of 10,000; no
// heap allocation per frame after the first.

#include "bench/support/bench_report.h"
#include "runtime/animation/easing_formulas.h"
#include "runtime/animation/tween_animation.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "vm/handles/khandle.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};

double g_sink = 0;

struct BenchTarget;
void dependent(BenchTarget*, void*, uint32_t);

// A property cell with one dependent (its change hook).
struct BenchTarget final : Object {
    KHandle<double, HandleConfig<0, &dependent>> value;
};

void dependent(BenchTarget* target, void*, uint32_t)
{
    g_sink += target->value.read(target);
}

void floorDependent(double value)
{
    g_sink += value;
}

template <class T>
T* makeInContext()
{
    Context* context =
        Context::createNative(nullptr, nullptr, sizeof(T), 0, 0, [](void* at) -> Object* { return new (at) T; });
    return reinterpret_cast<T*>(reinterpret_cast<char*>(context) + context->rootOffset);
}

// The elapsed time the clock hands to callbacks started with the tweens.
int g_probeElapsed = 0;
Ruda::VM::FrameResult probe(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void*)
{
    if (phase == Ruda::VM::FramePhase::Tick)
        g_probeElapsed = int(elapsed);
    return Ruda::VM::FrameResult::KeepRunning;
}

Canvas& canvas()
{
    static Canvas* shared = new Canvas;
    return *shared;
}

constexpr int Frames = 60;
constexpr int Runs = 5;
constexpr int32_t Duration = 1000;

struct Setup {
    std::vector<TweenAnimation*> tweens;
    std::vector<BenchTarget*> targets;
    EasingOutQuad* quadOut = nullptr;
    // The tweens, targets and curve live in contexts of their own, which the
    // frame loop's collections would otherwise free between runs.
    std::vector<std::unique_ptr<GC::Root<Object>>> roots;
};

Setup build(int count)
{
    Setup s;
    s.quadOut = makeInContext<EasingOutQuad>();
    s.roots.push_back(std::make_unique<GC::Root<Object>>(s.quadOut));
    MemberReference member{0, decltype(BenchTarget::value)::dispatcherId(), 0};
    {
        BenchTarget probeTarget;
        member.offset = uint64_t(reinterpret_cast<char*>(&probeTarget.value) - reinterpret_cast<char*>(&probeTarget));
    }
    for (int i = 0; i < count; ++i) {
        auto* target = makeInContext<BenchTarget>();
        auto* tween = makeInContext<TweenAnimation>();
        tween->acceptValueType(Ruda::idOf(Ruda::ValueType::Double)); // as the compiler fixes it
        tween->setTarget(target, member);
        tween->setFrom(i);
        tween->setTo(i + 1000.0);
        tween->setDuration(Duration);
        if (i % 2)
            tween->setEasing(s.quadOut);
        s.targets.push_back(target);
        s.roots.push_back(std::make_unique<GC::Root<Object>>(target));
        s.tweens.push_back(tween);
        s.roots.push_back(std::make_unique<GC::Root<Object>>(tween));
    }
    return s;
}

struct Record {
    double start;
    double end;
    int32_t duration;
    const EasingCurve* curve;
    double value;
    void (*dependent)(double);
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

double g_host = 1;

// One run: every tween started afresh, then 60 frames; answers the time per
// frame in ns and checks values and allocations on the way.
double runTweens(Setup& s, std::vector<std::vector<double>>* samples, size_t* allocationsAfterFirst)
{
    Canvas& c = canvas();
    for (TweenAnimation* tween : s.tweens)
        tween->restart();
    c.frameLoop().startAnimation(&probe, nullptr);
    double total = 0;
    size_t counted = 0;
    for (int frame = 1; frame <= Frames; ++frame) {
        g_host += 0.016;
        if (frame == 2) {
            g_allocations = 0;
            g_counting = true;
        }
        const auto t0 = std::chrono::steady_clock::now();
        c.frameLoop().advance(true, g_host);
        const auto t1 = std::chrono::steady_clock::now();
        total += seconds(t0, t1);
        if (frame == Frames) {
            g_counting = false;
            counted = g_allocations;
        }
        if (samples && (frame == 1 || frame == 30 || frame == 60)) {
            // The samples' own vectors are not the frame's: counting stands
            // while they are taken (frame 30's are two allocations).
            const bool counting = g_counting.exchange(false);
            std::vector<double> values;
            values.reserve(s.targets.size() + 1);
            values.push_back(g_probeElapsed);
            for (BenchTarget* target : s.targets)
                values.push_back(target->value.read(target));
            samples->push_back(std::move(values));
            g_counting = counting;
        }
    }
    c.frameLoop().stopAnimation(&probe, nullptr);
    for (TweenAnimation* tween : s.tweens)
        tween->stop();
    g_host += 0.016;
    c.frameLoop().advance(true, g_host); // removes the stopped entries, outside the timed frames
    if (allocationsAfterFirst)
        *allocationsAfterFirst = counted;
    return total / Frames * 1e9;
}

double runFloor(const Setup& s, const std::vector<int>& elapsed, std::vector<std::vector<double>>* samples)
{
    std::vector<Record> records;
    records.reserve(s.tweens.size());
    for (size_t i = 0; i < s.tweens.size(); ++i)
        records.push_back({double(i), double(i) + 1000.0, Duration, i % 2 ? s.quadOut : nullptr, 0, &floorDependent});
    double total = 0;
    for (int frame = 1; frame <= Frames; ++frame) {
        const int32_t e = elapsed[size_t(frame - 1)];
        const auto t0 = std::chrono::steady_clock::now();
        for (Record& r : records) {
            r.value = EasingCurve::valueAt({r.start, r.end, r.duration, r.curve}, e).value;
            r.dependent(r.value);
        }
        const auto t1 = std::chrono::steady_clock::now();
        total += seconds(t0, t1);
        if (samples && (frame == 1 || frame == 30 || frame == 60)) {
            // The samples' own vectors are not the frame's: counting stands
            // while they are taken (frame 30's are two allocations).
            const bool counting = g_counting.exchange(false);
            std::vector<double> values;
            values.push_back(e);
            for (const Record& r : records)
                values.push_back(r.value);
            samples->push_back(std::move(values));
            g_counting = counting;
        }
    }
    return total / Frames * 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// Kept out of line: inlined, the compiler would pair the malloc inside one
// with the free inside the other and warn of a mismatch.
[[gnu::noinline]] void* operator new(size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

int main()
{
    const char* bench = "kivo_bench_animation";
    canvas(); // the run time and the clock first
    Setup small = build(10000);

    // Values first: the frame times the clock handed out, then the floor at
    // the same times.
    std::vector<std::vector<double>> tweenSamples;
    size_t allocations = 0;
    runTweens(small, &tweenSamples, &allocations);
    std::vector<int> elapsed(Frames);
    {
        // The clock steps 16 ms; the probe shows the elapsed time of frame 1.
        const int first = int(tweenSamples[0][0]);
        for (int f = 0; f < Frames; ++f)
            elapsed[size_t(f)] = first + 16 * f;
    }
    std::vector<std::vector<double>> floorSamples;
    runFloor(small, elapsed, &floorSamples);
    for (size_t k = 0; k < tweenSamples.size(); ++k) {
        if (tweenSamples[k][0] != floorSamples[k][0])
            KivoBench::mismatch(bench, "the frame times differ");
        for (size_t i = 1; i < tweenSamples[k].size(); ++i) {
            const double a = tweenSamples[k][i];
            const double b = floorSamples[k][i];
            if (std::fabs(a - b) > 1e-6 * std::max(1.0, std::fabs(b)))
                KivoBench::mismatch(bench,
                    "tween " + std::to_string(i - 1) + " reads " + std::to_string(a) + ", the floor " +
                        std::to_string(b));
        }
    }

    std::vector<double> tweenTimes;
    std::vector<double> floorTimes;
    for (int run = 0; run < Runs; ++run) {
        tweenTimes.push_back(runTweens(small, nullptr, nullptr));
        floorTimes.push_back(runFloor(small, elapsed, nullptr));
    }
    // The frame loop's own allocations per tick (its frame task), with no
    // tweens: what the tweens add is the difference.
    Setup none = build(0);
    size_t baseline = 0;
    runTweens(none, nullptr, &baseline);
    Setup large = build(100000);
    std::vector<double> largeTimes;
    for (int run = 0; run < Runs; ++run)
        largeTimes.push_back(runTweens(large, nullptr, nullptr));

    const double tween = median(tweenTimes);
    const double floorTime = median(floorTimes);
    const double big = median(largeTimes);
    std::printf("values at frames 1, 30 and 60: equal to the floor within 1e-6\n");
    std::printf("10,000 tweens: %.1f us per frame; floor %.1f us (%.2fx, goal <= 3x)\n", tween / 1000, floorTime / 1000,
        tween / floorTime);
    std::printf(
        "100,000 tweens: %.1f us per frame (%.2fx the cost of 10,000, goal <= 10.5x)\n", big / 1000, big / tween);
    std::printf("heap allocations in frames 2 to 60: %zu with 10,000 tweens, %zu without any (the frame loop's "
                "own); the tweens add %zu (goal 0)\n",
        allocations, baseline, allocations - std::min(allocations, baseline));
    KivoBench::reportRatio(bench, "tweens_10000_per_frame", "plain loop", tween / floorTime, "<=", 3);
    KivoBench::reportRatio(bench, "tweens_100000_vs_10000", "-", big / tween, "<=", 10.5);
    KivoBench::reportRatio(bench, "tween_allocations_in_frames_2_to_60", "-",
        double(allocations - std::min(allocations, baseline)), "<=", 0);
    std::printf("(sink %g)\n", g_sink);
    return 0;
}
