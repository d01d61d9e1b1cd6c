// The item core: an unchanged cell write, a changed x whose repaint walk
// stops at a dirty ancestor, and building and destroying a tree of 100,000
// items against the same tree of plain C++ objects of the same size made with
// new and delete.
//
// UnchangedWrite: "x" written with the value it holds (goal at most 20 ns).
// ChangedX: "x" of an item at depth 10 alternates between two values; its
// container is already dirty, so each repaint mark stops there (goal at most
// 300 ns).
// Tree: 100,000 items, each the child of item (i - 1) / 8, then the whole
// tree collected; the peer builds nodes of sizeof(Item) bytes with a parent
// pointer and a child vector and deletes them (goal within 3x).

#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <vector>

namespace {

constexpr int kTreeSize = 100000;
constexpr int kFanOut = 8;

struct Items {
    std::list<GC::Root<Object>> roots;
    Item* make()
    {
        Object* object = createComponentInstance<Item>(nullptr, 0, 0);
        roots.emplace_back(object);
        return static_cast<Item*>(object);
    }
    ~Items()
    {
        roots.clear();
        GC::requestCollection();
        GC::collect();
    }
};

void BM_UnchangedWrite(benchmark::State& state)
{
    Ruda::VM::Runtime::instance();
    Items items;
    Item* item = items.make();
    item->setX(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(item->setX(5));
}

void BM_ChangedX(benchmark::State& state)
{
    Ruda::VM::Runtime::instance();
    Items items;
    std::vector<Item*> chain{items.make()};
    for (int i = 1; i <= 10; ++i) {
        Item* next = items.make();
        next->setContainer(chain.back());
        chain.push_back(next);
    }
    Item* leaf = chain.back();
    chain[chain.size() - 2]->update(Item::UpdateRepaint);
    float value = 1;
    for (auto _ : state) {
        leaf->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
        value = value == 1 ? 2 : 1;
        benchmark::DoNotOptimize(leaf->setX(value));
    }
}

void BM_ItemTree(benchmark::State& state)
{
    Ruda::VM::Runtime::instance();
    for (auto _ : state) {
        Items items;
        std::vector<Item*> all;
        all.reserve(kTreeSize);
        for (int i = 0; i < kTreeSize; ++i) {
            Item* item = items.make();
            if (i)
                item->setContainer(all[size_t(i - 1) / kFanOut]);
            all.push_back(item);
        }
        benchmark::DoNotOptimize(all.back()->container());
    }
}

struct PlainNode {
    unsigned char bytes[sizeof(Item)];
    PlainNode* parent = nullptr;
    std::vector<PlainNode*> children;
};

void BM_PlainTree(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<PlainNode*> all;
        all.reserve(kTreeSize);
        for (int i = 0; i < kTreeSize; ++i) {
            auto* node = new PlainNode;
            if (i) {
                node->parent = all[size_t(i - 1) / kFanOut];
                node->parent->children.push_back(node);
            }
            all.push_back(node);
        }
        benchmark::DoNotOptimize(all.back()->parent);
        for (PlainNode* node : all)
            delete node;
    }
}

BENCHMARK(BM_UnchangedWrite);
BENCHMARK(BM_ChangedX);
BENCHMARK(BM_ItemTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto figure = [&](const char* name) {
        auto found = reporter.medians.find(name);
        return found == reporter.medians.end() ? 0.0 : found->second;
    };
    std::printf("\nUnchanged cell write: %.1f ns (goal <= 20 ns)\n", figure("BM_UnchangedWrite"));
    std::printf(
        "Changed x, repaint walk stopping at a dirty container: %.1f ns (goal <= 300 ns)\n", figure("BM_ChangedX"));
    const double items = figure("BM_ItemTree");
    const double plain = figure("BM_PlainTree");
    if (plain > 0)
        std::printf("Tree of 100,000: items %.2f ms, plain new/delete %.2f ms; items / plain = %.2fx (goal <= 3x)\n",
            items, plain, items / plain);
    return 0;
}
