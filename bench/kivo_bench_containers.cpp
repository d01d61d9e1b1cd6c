// Script containers against the standard library: 1,000,000 int appends and
// random reads through ArrayVoid (cell form, virtual slots) against
// std::vector<int>, and 1,000,000 string-keyed inserts and lookups through
// DictionaryVoid against std::unordered_map<std::string, int>. The typed
// native path (Array<int32_t>) is printed without a goal.

#include "support/bench_report.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Ruda::VM;

namespace {

// The four container workloads and the typed run follow one pattern: fill a container in index
// order, then sum the elements picked by one shared list of random indices, so the sums can be
// compared directly. This count is both the number of inserts and the exclusive bound of the
// indices, which keeps each read in range. The largest stored value, 999,999 * 3 = 2,999,997, fits
// an int, but a million of them need the int64_t sum.
constexpr int kCount = 1000000;

// Built once, on the first call, from a fixed seed, so each workload and each run reads the same
// sequence. Indices can repeat, and some elements may not be read at all.
const std::vector<int32_t>& readOrder()
{
    static const std::vector<int32_t> order = [] {
        std::mt19937 random(7);
        std::vector<int32_t> out(kCount);
        for (int32_t& index : out)
            index = int32_t(random() % kCount);
        return out;
    }();
    return order;
}

// Parallel vectors: position i holds the same text in both, so either dictionary can be driven by
// the same index.
struct Keys {
    std::vector<std::string> plain;
    std::vector<KString> script;
};
const Keys& keys()
{
    static const Keys k = [] {
        Keys out;
        std::mt19937 random(11);
        out.plain.reserve(kCount);
        out.script.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
            // The index suffix keeps keys distinct even when the random number repeats: 123 drawn
            // at i = 5 gives "key123_5". Each key therefore keeps its own value i.
            std::string text = "key" + std::to_string(random()) + "_" + std::to_string(i);
            // Must come before the move below, which leaves text with unspecified contents.
            out.script.push_back(KString::fromCString(text.data(), int(text.size())));
            out.plain.push_back(std::move(text));
        }
        return out;
    }();
    return k;
}

int64_t scriptArray()
{
    ArrayVoid array = ArrayInterfaceT<int32_t>::emptyReference();
    for (int i = 0; i < kCount; ++i) {
        // The value goes into the low 32 bits of the cell with the upper half zero; the read loop
        // narrows to uint32_t to get it back.
        const uint64_t cell = uint32_t(i * 3);
        array->appendCell(array, &cell);
    }
    int64_t sum = 0;
    for (int32_t index : readOrder()) {
        uint64_t cell = 0;
        array->atCell(&cell, index);
        sum += int32_t(uint32_t(cell));
    }
    return sum;
}

int64_t typedArray()
{
    Array<int32_t> array = ArrayInterfaceT<int32_t>::emptyReference();
    for (int i = 0; i < kCount; ++i)
        array.append(i * 3);
    int64_t sum = 0;
    for (int32_t index : readOrder())
        sum += array.at(index);
    return sum;
}

int64_t vectorArray()
{
    std::vector<int> vector;
    for (int i = 0; i < kCount; ++i)
        vector.push_back(i * 3);
    int64_t sum = 0;
    for (int32_t index : readOrder())
        sum += vector[size_t(index)];
    return sum;
}

int64_t scriptDictionary()
{
    DictionaryVoid dictionary =
        DictionaryVoid::adopt(DictionaryConcrete<KString, int32_t>::emptyInstance()->sharedEmpty());
    const std::vector<KString>& k = keys().script;
    for (int i = 0; i < kCount; ++i) {
        // The key cell holds the address of the KString, not the string itself, while the value
        // sits directly in its cell. The address stays good because the static key vector is not
        // changed after it is built.
        const uint64_t key = reinterpret_cast<uintptr_t>(&k[size_t(i)]), value = uint32_t(i);
        dictionary.set(&key, &value);
    }
    int64_t sum = 0;
    for (int32_t index : readOrder()) {
        const uint64_t key = reinterpret_cast<uintptr_t>(&k[size_t(index)]);
        // Reset for each lookup, so no value carries over from the previous key.
        uint64_t value = 0;
        dictionary.get(&value, &key);
        sum += int32_t(uint32_t(value));
    }
    return sum;
}

int64_t standardMap()
{
    std::unordered_map<std::string, int> map;
    const std::vector<std::string>& k = keys().plain;
    for (int i = 0; i < kCount; ++i)
        map[k[size_t(i)]] = i;
    int64_t sum = 0;
    for (int32_t index : readOrder()) {
        auto found = map.find(k[size_t(index)]);
        sum += found == map.end() ? 0 : found->second;
    }
    return sum;
}

// One iteration is the whole workload, including building, growing and destroying the container.
// DoNotOptimize keeps the compiler from dropping a sum nobody reads.
template <int64_t (*Work)()>
void run(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Work());
}

// These names are the keys main uses to look up medians, so rename both together.
BENCHMARK(run<scriptArray>)->Name("BM_ArrayVoid")->Unit(benchmark::kMillisecond);
BENCHMARK(run<typedArray>)->Name("BM_ArrayTyped")->Unit(benchmark::kMillisecond);
BENCHMARK(run<vectorArray>)->Name("BM_StdVector")->Unit(benchmark::kMillisecond);
BENCHMARK(run<scriptDictionary>)->Name("BM_DictionaryVoid")->Unit(benchmark::kMillisecond);
BENCHMARK(run<standardMap>)->Name("BM_StdUnorderedMap")->Unit(benchmark::kMillisecond);

} // namespace

// The comparison runs before the benchmarks and also builds the static read order and keys, which
// keeps that setup out of the measured times.
int main(int argc, char** argv)
{
    // Both sides must compute the same before their times mean anything.
    if (scriptArray() != vectorArray() || typedArray() != vectorArray() || scriptDictionary() != standardMap())
        KivoBench::mismatch("kivo_bench_containers", "containers and their peers computed other results");
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0.0 for a benchmark with no recorded median, for example one left out by a filter; the
    // checks below then avoid dividing by a zero baseline.
    auto median = [&](const char* name) {
        auto found = reporter.medians.find(name);
        return found == reporter.medians.end() ? 0.0 : found->second;
    };
    const double array = median("BM_ArrayVoid"), typed = median("BM_ArrayTyped"), vector = median("BM_StdVector");
    const double dictionary = median("BM_DictionaryVoid"), map = median("BM_StdUnorderedMap");
    if (vector > 0)
        std::printf("\n1,000,000 int appends and random reads, medians: ArrayVoid %.2f ms, std::vector %.2f ms; "
                    "ArrayVoid / vector = %.2fx (goal <= 3x); typed Array<int32_t> %.2f ms (%.2fx, no goal)\n",
            array, vector, array / vector, typed, typed / vector);
    if (vector > 0) {
        // A ratio above 1 means the script container is slower: 5 ms against 2 ms gives 2.5,
        // within the goal. The limit is repeated in the printed text above.
        KivoBench::reportRatio("kivo_bench_containers", "ArrayVoid_1000000", "std::vector", array / vector, "<=", 3);
        KivoBench::reportRatio("kivo_bench_containers", "Array<int32_t>_1000000", "std::vector", typed / vector);
    }
    if (map > 0)
        std::printf("1,000,000 string-keyed inserts and lookups, medians: DictionaryVoid %.2f ms, "
                    "std::unordered_map %.2f ms; DictionaryVoid / map = %.2fx (goal <= 2x)\n",
            dictionary, map, dictionary / map);
    if (map > 0)
        KivoBench::reportRatio(
            "kivo_bench_containers", "DictionaryVoid_1000000", "std::unordered_map", dictionary / map, "<=", 2);
    return 0;
}
