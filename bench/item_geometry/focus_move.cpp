// Item focus: one focus move between two siblings at depth 20, in trees of
// 1,000, 10,000 and 100,000 items. The tree is a root content item in a
// focused window, so every move runs the whole path: the focus walk, the
// batch with "$focus", "focused" and "$activeFocus", the active chain and the
// comparison of the root's focus leaf that raises the focus events. The rest
// of the tree hangs off the chain's levels as leaves, so the move's cost must
// not depend on the tree's size (goal: at most 5 us, flat within 2x).

#include "bench/item_geometry/focus_move.h"

#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

namespace {

constexpr int kDepth = 20;

struct FocusTree {
    std::list<GC::Root<Object>> roots;
    Item* top = nullptr;
    Item* left = nullptr;
    Item* right = nullptr;

    Item* make()
    {
        Object* object = createComponentInstance<Item>(nullptr, 0, 0);
        roots.emplace_back(object);
        return static_cast<Item*>(object);
    }

    explicit FocusTree(int size)
    {
        // The chain of kDepth levels; the two siblings below its last level.
        std::vector<Item*> chain;
        top = make();
        chain.push_back(top);
        for (int i = 1; i < kDepth; ++i) {
            Item* next = make();
            next->setContainer(chain.back());
            chain.push_back(next);
        }
        left = make();
        right = make();
        left->setContainer(chain.back());
        right->setContainer(chain.back());
        // The other items as leaves spread over the chain's levels.
        for (int made = kDepth + 2, level = 0; made < size; ++made, level = (level + 1) % kDepth)
            make()->setContainer(chain[static_cast<size_t>(level)]);
        top->setContentItemOfRoot(true);
        top->activateWindowFocus();
        left->takeFocus();
        right->takeFocus();
        if (!left->focused() && right->activeFocus() && top->focusLeaf() == right)
            return;
        std::fprintf(stderr, "kivo_bench_item_geometry: MISMATCH: the tree does not take focus as expected\n");
        std::abort();
    }
    ~FocusTree()
    {
        top->setContentItemOfRoot(false);
        roots.clear();
        GC::requestCollection();
        GC::collect();
    }
};

void BM_FocusMove(benchmark::State& state)
{
    Ruda::VM::Runtime::instance();
    FocusTree tree(static_cast<int>(state.range(0)));
    bool toLeft = true;
    for (auto _ : state) {
        (toLeft ? tree.left : tree.right)->takeFocus();
        toLeft = !toLeft;
    }
    benchmark::DoNotOptimize(tree.top->focusLeaf());
}

BENCHMARK(BM_FocusMove)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kNanosecond);

} // namespace

namespace ItemFocusBench {

void report(const KivoBench::MedianReporter& reporter)
{
    double smallest = 0;
    double largest = 0;
    for (const char* size : {"1000", "10000", "100000"}) {
        auto found = reporter.medians.find(std::string("BM_FocusMove/") + size);
        if (found == reporter.medians.end())
            continue;
        std::printf("Focus move between siblings at depth 20 in %s items: %.2f us (goal <= 5 us)\n", size,
            found->second / 1000.0);
        KivoBench::reportRatio("kivo_bench_item_geometry", std::string("focus_move_us_") + size + "_items", "-",
            found->second / 1000.0, "<=", 5);
        if (!smallest)
            smallest = found->second;
        largest = found->second;
    }
    if (smallest > 0) {
        std::printf("Focus move, 100,000 items / 1,000 items = %.2fx (goal <= 2x)\n", largest / smallest);
        KivoBench::reportRatio(
            "kivo_bench_item_geometry", "focus_move_100000_vs_1000", "-", largest / smallest, "<=", 2);
    }
}

} // namespace ItemFocusBench
