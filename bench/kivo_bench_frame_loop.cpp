// The frame loop's own cost per tick: Canvas::advance on a stepped clock with
// 1,000 registered per-frame callbacks that return at once (and, for
// reference, with none). Goal: at most 50 us per tick.

#include "bench/support/bench_report.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"

#include <cstdio>
#include <string>

namespace {

// Registers keepGoing once per counter, ticks a shared canvas with a made-up host time and reports
// the median tick. Both benchmarks go through run, which registers before the timed loop and
// unregisters after it, so that neither leaves callbacks behind for the other.
constexpr int Callbacks = 1000;

Ruda::VM::FrameResult keepGoing(Ruda::VM::FramePhase, double, double, bool*, void* data)
{
    ++*static_cast<int*>(data);
    return Ruda::VM::FrameResult::KeepRunning;
}

// Built on first use and never destroyed, so both benchmarks and all repetitions tick the same
// canvas.
Canvas& canvas()
{
    static Canvas* shared = new Canvas;
    return *shared;
}

// callbacks must not exceed Callbacks, the size of the counter array. The array is static, so the
// pointers given to the frame loop stay valid after the function returns.
void run(benchmark::State& state, int callbacks)
{
    Canvas& c = canvas();
    static int calls[Callbacks] = {};
    for (int i = 0; i < callbacks; ++i)
        c.frameLoop().startAnimation(&keepGoing, &calls[i]);
    double host = 1;
    for (auto _ : state) {
        c.frameLoop().advance(true, host);
        host += 0.016;
    }
    for (int i = 0; i < callbacks; ++i)
        c.frameLoop().stopAnimation(&keepGoing, &calls[i]);
    c.frameLoop().advance(true, host); // removes the stopped entries
    if (callbacks && calls[0] == 0)
        KivoBench::mismatch("kivo_bench_frame_loop", "the callbacks were not called");
}

void BM_Advance_1000Callbacks(benchmark::State& state)
{
    run(state, Callbacks);
}

void BM_Advance_NoCallbacks(benchmark::State& state)
{
    run(state, 0);
}

} // namespace

BENCHMARK(BM_Advance_1000Callbacks)->UseRealTime();
BENCHMARK(BM_Advance_NoCallbacks)->UseRealTime();

int main(int argc, char** argv)
{
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The medians are in nanoseconds, the benchmark library's default unit, so 42,000 is printed
    // as 42.00 us.
    const double with = reporter.medians["BM_Advance_1000Callbacks"];
    const double without = reporter.medians["BM_Advance_NoCallbacks"];
    std::printf("\nCanvas::advance per tick (median): %.2f us with %d callbacks, %.2f us with none (goal <= 50 us)\n",
        with / 1000, Callbacks, without / 1000);
    KivoBench::reportRatio("kivo_bench_frame_loop", "advance_1000_callbacks_us", "-", with / 1000, "<=", 50);
    return 0;
}
