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
// tree collected; the peer builds the same tree of plain pointer nodes of
// sizeof(Item) bytes, each with a parent pointer and a child vector, and
// deletes them (goal within 3x). Before timing, both trees are built once and
// must have the same links: each node's parent and its children in order.

#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <unordered_map>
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

// The plain tree: node i a child of node (i - 1) / 8, as the items are.
std::vector<PlainNode*> buildPlainTree()
{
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
    return all;
}

void BM_PlainTree(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<PlainNode*> all = buildPlainTree();
        benchmark::DoNotOptimize(all.back()->parent);
        for (PlainNode* node : all)
            delete node;
    }
}

// Builds both trees once and stops the benchmark unless every node has the
// same parent and the same children, in the same order, in both.
void checkTreesAgree()
{
    Ruda::VM::Runtime::instance();
    Items items;
    std::vector<Item*> all;
    all.reserve(kTreeSize);
    for (int i = 0; i < kTreeSize; ++i) {
        Item* item = items.make();
        if (i)
            item->setContainer(all[size_t(i - 1) / kFanOut]);
        all.push_back(item);
    }
    std::unordered_map<const Item*, int> itemIndex;
    for (int i = 0; i < kTreeSize; ++i)
        itemIndex[all[size_t(i)]] = i;
    const std::vector<PlainNode*> plain = buildPlainTree();
    std::unordered_map<const PlainNode*, int> plainIndex;
    for (int i = 0; i < kTreeSize; ++i)
        plainIndex[plain[size_t(i)]] = i;
    auto indexOf = [](const auto& map, const auto* node) {
        const auto found = map.find(node);
        return node == nullptr ? -1 : found == map.end() ? -2 : found->second;
    };
    for (int i = 0; i < kTreeSize; ++i) {
        Item* item = all[size_t(i)];
        const PlainNode* node = plain[size_t(i)];
        const int itemParent = indexOf(itemIndex, item->container());
        const int plainParent = indexOf(plainIndex, node->parent);
        if (itemParent != plainParent)
            KivoBench::mismatch("kivo_bench_items",
                "node " + std::to_string(i) + ": parent " + std::to_string(itemParent) + " among the items, " +
                    std::to_string(plainParent) + " in the plain tree");
        if (size_t(item->childCount()) != node->children.size())
            KivoBench::mismatch("kivo_bench_items",
                "node " + std::to_string(i) + ": " + std::to_string(item->childCount()) +
                    " children among the items, " + std::to_string(node->children.size()) + " in the plain tree");
        for (int32_t k = 0; k < item->childCount(); ++k) {
            if (indexOf(itemIndex, item->childAt(k)) != indexOf(plainIndex, node->children[size_t(k)]))
                KivoBench::mismatch(
                    "kivo_bench_items", "node " + std::to_string(i) + ": child " + std::to_string(k) + " differs");
        }
    }
    for (PlainNode* node : plain)
        delete node;
}

BENCHMARK(BM_UnchangedWrite);
BENCHMARK(BM_ChangedX);
BENCHMARK(BM_ItemTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    checkTreesAgree();
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto figure = [&](const char* name) {
        auto found = reporter.medians.find(name);
        return found == reporter.medians.end() ? 0.0 : found->second;
    };
    std::printf("\nUnchanged cell write: %.1f ns (goal <= 20 ns)\n", figure("BM_UnchangedWrite"));
    KivoBench::reportRatio("kivo_bench_items", "unchanged_write_ns", "-", figure("BM_UnchangedWrite"), "<=", 20);
    std::printf(
        "Changed x, repaint walk stopping at a dirty container: %.1f ns (goal <= 300 ns)\n", figure("BM_ChangedX"));
    KivoBench::reportRatio("kivo_bench_items", "changed_x_ns", "-", figure("BM_ChangedX"), "<=", 300);
    const double items = figure("BM_ItemTree");
    const double plain = figure("BM_PlainTree");
    if (plain > 0) {
        std::printf("Tree of 100,000: items %.2f ms, plain pointer tree %.2f ms; items / plain = %.2fx (goal <= 3x)\n",
            items, plain, items / plain);
        KivoBench::reportRatio("kivo_bench_items", "tree_100000", "plain_pointer_tree", items / plain, "<=", 3);
    }
    return 0;
}
