// VM objects: the memory pool against operator new/delete, and the cost of a
// property cell write with one native dependent.
//
// Pool: 1,000,000 holders of 32 bytes from a warm pool, then one rewind.
// Heap: the same number of 32-byte objects with new, then delete of each.
// Monotonic: the same from a warm std::pmr::monotonic_buffer_resource (its
// first buffer holds them all), then release(): the peer a C++ programmer
// picks for arena allocation, and the one the goal is set against (pool at
// most 1.2x its time). new/delete is printed without a goal.
// Before timing, the holders of each side are read back and must hold the
// same values.
// CellWrite: one Int cell write through the dispatcher table; the cell has one
// kind-6 dependent (a CustomProgram), so every write compares and notifies.

#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/memory_pool.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 1000000;

struct Holder32 {
    uint64_t words[4];
};
static_assert(sizeof(Holder32) == 32);

void BM_Pool(benchmark::State& state)
{
    MemoryPool pool;
    pool.ensureBlock();
    // Warm: the blocks come back to the spare list on every rewind.
    {
        MemoryPool::Mark mark = pool.mark();
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(pool.make<Holder32>());
        pool.rewindTo(mark);
    }
    for (auto _ : state) {
        MemoryPool::Mark mark = pool.mark();
        for (int i = 0; i < kCount; ++i) {
            Holder32* h = new (pool.allocate(sizeof(Holder32))) Holder32{{uint64_t(i), 0, 0, 0}};
            benchmark::DoNotOptimize(h);
        }
        pool.rewindTo(mark);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_Heap(benchmark::State& state)
{
    std::vector<Holder32*> objects(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            objects[i] = new Holder32{{uint64_t(i), 0, 0, 0}};
            benchmark::DoNotOptimize(objects[i]);
        }
        for (int i = 0; i < kCount; ++i)
            delete objects[i];
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_Monotonic(benchmark::State& state)
{
    std::vector<std::byte> buffer(size_t(kCount) * sizeof(Holder32) + 4096);
    std::pmr::monotonic_buffer_resource resource(buffer.data(), buffer.size());
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Holder32* h = new (resource.allocate(sizeof(Holder32), alignof(Holder32))) Holder32{{uint64_t(i), 0, 0, 0}};
            benchmark::DoNotOptimize(h);
        }
        resource.release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// The three allocators hand out holders that keep what was written.
void checkAllocators()
{
    auto sum = [](const std::vector<Holder32*>& holders) {
        uint64_t total = 0;
        for (const Holder32* h : holders)
            total += h->words[0] * 3 + h->words[3];
        return total;
    };
    std::vector<Holder32*> holders(kCount);
    MemoryPool pool;
    pool.ensureBlock();
    MemoryPool::Mark mark = pool.mark();
    for (int i = 0; i < kCount; ++i)
        holders[size_t(i)] = new (pool.allocate(sizeof(Holder32))) Holder32{{uint64_t(i), 0, 0, uint64_t(i & 7)}};
    const uint64_t poolSum = sum(holders);
    pool.rewindTo(mark);
    for (int i = 0; i < kCount; ++i)
        holders[size_t(i)] = new Holder32{{uint64_t(i), 0, 0, uint64_t(i & 7)}};
    const uint64_t heapSum = sum(holders);
    for (Holder32* h : holders)
        delete h;
    std::pmr::monotonic_buffer_resource resource;
    for (int i = 0; i < kCount; ++i)
        holders[size_t(i)] =
            new (resource.allocate(sizeof(Holder32), alignof(Holder32))) Holder32{{uint64_t(i), 0, 0, uint64_t(i & 7)}};
    const uint64_t monotonicSum = sum(holders);
    if (poolSum != heapSum || poolSum != monotonicSum)
        KivoBench::mismatch("kivo_bench_vm_objects", "the allocators' holders differ");
}

struct CellObject : Object {
    alignas(8) unsigned char cell[32] = {};
};

struct CountingProgram : CustomProgram {
    uint64_t runs = 0;
    void hook(Context*, void*) override { ++runs; }
};

void BM_CellWrite(benchmark::State& state)
{
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(CellObject), 0, 0, [](void* at) -> Object* { return new (at) CellObject; });
    auto* object = static_cast<CellObject*>(context->rootObject());
    MemberReference reference{
        static_cast<uint64_t>(reinterpret_cast<char*>(object->cell) - reinterpret_cast<char*>(object)),
        Ruda::VM::TypeDescriptor::at(2).fullCellOps, 0};
    CountingProgram program;
    uint64_t word = program.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, object, &reference, &word);
    int32_t value = 0;
    uint32_t flags = 0;
    HandleOps::WriteArgs args{&value, &flags};
    for (auto _ : state) {
        ++value;
        HandleOps::dispatch(HandleOps::Write, object, &reference, &args);
    }
    benchmark::DoNotOptimize(program.runs);
    state.SetItemsProcessed(int64_t(state.iterations()));
    program.node.unlink();
}

BENCHMARK(BM_Pool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monotonic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellWrite);

} // namespace

int main(int argc, char** argv)
{
    checkAllocators();
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto pool = reporter.medians.find("BM_Pool");
    auto heap = reporter.medians.find("BM_Heap");
    auto monotonic = reporter.medians.find("BM_Monotonic");
    if (pool != reporter.medians.end() && monotonic != reporter.medians.end() && monotonic->second > 0) {
        std::printf("\n1,000,000 holders of 32 bytes, medians: pool %.2f ms, std::pmr::monotonic_buffer_resource "
                    "%.2f ms; pool / monotonic = %.2fx (goal <= 1.2x)\n",
            pool->second, monotonic->second, pool->second / monotonic->second);
        KivoBench::reportRatio(
            "kivo_bench_vm_objects", "holders_1000000", "pmr_monotonic", pool->second / monotonic->second, "<=", 1.2);
    }
    if (pool != reporter.medians.end() && heap != reporter.medians.end() && heap->second > 0) {
        std::printf(
            "new/delete %.2f ms; pool / new-delete = %.2fx (no goal)\n", heap->second, pool->second / heap->second);
        KivoBench::reportRatio("kivo_bench_vm_objects", "holders_1000000", "new/delete", pool->second / heap->second);
    }
    auto cell = reporter.medians.find("BM_CellWrite");
    if (cell != reporter.medians.end()) {
        std::printf("Cell write with one native dependent: %.1f ns\n", cell->second);
        KivoBench::reportRatio("kivo_bench_vm_objects", "cell_write_notified_ns", "-", cell->second);
    }
    return 0;
}
