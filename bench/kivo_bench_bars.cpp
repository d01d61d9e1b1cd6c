// The look-alike cells: the time to append a cell to a list cell group of
// 100, 1,000 and 10,000 cells (the group finds its new last cell and moves
// the missing separator to it, the column lays out on the next size read)
// must stay within 1.5 times across the three sizes. Each timed step
// appends one cell, reads the separators of the new cell and the one
// before, and takes the cell out again, so that the group keeps its size.
// The group's column lays all its children out again on every child
// change, which makes each append cost a walk over the whole group.
//
// Both sides of the check agree first: the new cell is the group's last
// and shows no separator, the one before shows one again.

#include "bench/support/bench_items.h"
#include "bench/support/bench_report.h"
#include "runtime/canvas/canvas.h"
#include "runtime/controls/apple_list_cell.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* Bench = "kivo_bench_bars";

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
        extra->setContainer(nullptr);
        const bool back = !cells.back()->showSeparator();
        return last && before && back;
    }
};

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
    Canvas canvas;
    for (int i = 0; i < 3; ++i) {
        g_groups[i] = new Group(Sizes[i]);
        if (!g_groups[i]->step())
            KivoBench::mismatch(Bench,
                "the appended cell of " + std::to_string(Sizes[i]) +
                    " is not the group's last, or the cell before kept no separator");
    }
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double t100 = reporter.medians["BM_AppendCell/0"];
    const double t1000 = reporter.medians["BM_AppendCell/1"];
    const double t10000 = reporter.medians["BM_AppendCell/2"];
    std::printf("append per cell: %.3f us at 100, %.3f us at 1000, %.3f us at 10000\n", t100, t1000, t10000);
    if (t100 > 0) {
        KivoBench::reportRatio(Bench, "append at 1000 cells", "append at 100 cells", t1000 / t100, "<=", 1.5);
        KivoBench::reportRatio(Bench, "append at 10000 cells", "append at 100 cells", t10000 / t100, "<=", 1.5);
    }
    benchmark::Shutdown();
    return 0;
}
