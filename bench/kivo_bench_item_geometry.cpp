// Item geometry and focus benchmarks; each part registers its own benchmarks
// and reports its figures here.

#include "bench/item_geometry/focus_move.h"
#include "bench/support/bench_report.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ItemFocusBench::report(reporter);
    return 0;
}
