// Lists: a vertical ListView of 800 x 600 over a native model of 1,000,
// 100,000 and 1,000,000 rows (each cell a Rectangle holding a Rectangle;
// fixed heights of 44, then heights of 30 to 90) moved through 5 s of 16 ms
// frames of repeated flings, then jumped to the middle and to the end.
// Against the floor: the same fill over a plain std::vector<float> of
// heights (the first row from the average height, rows appended until the
// viewport is covered, a heap record made per entering row and freed per
// leaving one) for the same offsets. Before timing, the rows held at the
// start and the cell positions of both sides are compared, the cells made
// are counted against the rows that entered the view, and the live cells
// against the viewport's rows plus the preload.

#include "bench/support/bench_report.h"
#include "bench/support/bench_rows.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/rectangle.h"
#include "runtime/views/list_view.h"
#include "vm/models/system_model.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* Bench = "kivo_bench_lists";
constexpr float Width = 800;
constexpr float Height = 600;
constexpr int Frames = 5000 / 16;

// A row's height: 44, or 30 to 90 from a hash of the index.
float rowHeight(int64_t index, bool varied)
{
    if (!varied)
        return 44;
    uint64_t h = uint64_t(index) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return 30 + float(h % 61);
}

// The native model: rows made on demand, a Rectangle holding a Rectangle.
class BenchRows : public BenchRowModel {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta =
            MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("BenchRows"));
        return meta;
    }

    bool varied = false;

protected:
    Object* makeRow(int32_t index) const override
    {
        auto* cell = static_cast<KRectangle*>(createComponentInstance<KRectangle>(nullptr, 0, 0));
        cell->setWidth(Width);
        cell->setHeight(rowHeight(index, varied));
        auto* inner = static_cast<KRectangle*>(createComponentInstance<KRectangle>(nullptr, 0, 0));
        inner->setWidth(100);
        inner->setHeight(20);
        inner->setContainer(cell);
        return cell;
    }
};

// The offsets of the run: a fling of 4 points per ms toward the end each
// second, decelerating at 0.998 per ms, from the start.
std::vector<float> flingOffsets()
{
    std::vector<float> out;
    const double k = std::log(0.998);
    double base = 0;
    for (int f = 1; f <= Frames; ++f) {
        const double t = double((f * 16) % 1000);
        if (t < 16 && f > 1)
            base = out.back();
        out.push_back(float(base + -4.0 * (std::exp(k * t) - 1) / k));
    }
    return out;
}

struct ListSide {
    std::list<GC::Root<Object>> roots;
    BenchRows* rows = nullptr;
    ListView* list = nullptr;

    ListSide(int32_t count, bool varied)
    {
        rows = static_cast<BenchRows*>(createComponentInstance<BenchRows>(nullptr, 0, 0));
        roots.emplace_back(rows);
        rows->rows = count;
        rows->varied = varied;
        list = static_cast<ListView*>(createComponentInstance<ListView>(nullptr, 0, 0));
        roots.emplace_back(list);
        list->setWidth(Width);
        list->setHeight(Height);
        list->setModel(rows);
        list->layout();
    }
    void frame(float offset)
    {
        list->setContentOffset(true, {0, offset});
        list->layout();
    }
    void run(const std::vector<float>& offsets)
    {
        list->setContentOffset(true, {0, 0});
        list->layout();
        for (float o : offsets)
            frame(o);
    }
};

// The floor: the fill over a vector of heights.
struct FloorSide {
    struct Record {
        int64_t index;
        float position;
        float size;
    };
    std::vector<float> heights;
    std::map<int64_t, Record*> held;
    double average = 0;
    int64_t entered = 0;

    FloorSide(int32_t count, bool varied)
    {
        heights.resize(size_t(count));
        double total = 0;
        for (int32_t i = 0; i < count; ++i) {
            heights[size_t(i)] = rowHeight(i, varied);
            total += heights[size_t(i)];
        }
        average = count ? total / count : 0;
    }
    ~FloorSide() { clear(); }
    void clear()
    {
        for (auto& [i, r] : held)
            delete r;
        held.clear();
    }
    void frame(float offset)
    {
        const int64_t n = int64_t(heights.size());
        if (n == 0 || average <= 0)
            return;
        const double top = -double(offset);
        int64_t first = std::clamp<int64_t>(int64_t(std::floor(top / average)), 0, n - 1);
        double y = double(first) * average;
        std::map<int64_t, Record*> now;
        for (int64_t i = first; i < n && y < top + Height; ++i) {
            Record* r;
            auto found = held.find(i);
            if (found != held.end()) {
                r = found->second;
                held.erase(found);
            } else {
                r = new Record{i, 0, 0};
                ++entered;
            }
            r->position = float(y);
            r->size = heights[size_t(i)];
            now[i] = r;
            y += heights[size_t(i)];
        }
        clear();
        held = std::move(now);
    }
    void run(const std::vector<float>& offsets)
    {
        clear();
        frame(0);
        for (float o : offsets)
            frame(o);
    }
};

struct Setup {
    int32_t rows;
    bool varied;
    std::unique_ptr<ListSide> list;
    std::unique_ptr<FloorSide> floor;
};

std::vector<Setup>* g_setups = nullptr;
std::vector<float>* g_offsets = nullptr;

void BM_List(benchmark::State& state)
{
    Setup& s = (*g_setups)[size_t(state.range(0))];
    for (auto _ : state) {
        s.list->run(*g_offsets);
        // The released cells are collected outside the timed pass.
        state.PauseTiming();
        GC::requestCollection();
        GC::collect();
        state.ResumeTiming();
    }
}

void BM_Floor(benchmark::State& state)
{
    Setup& s = (*g_setups)[size_t(state.range(0))];
    for (auto _ : state)
        s.floor->run(*g_offsets);
}

void BM_Jump(benchmark::State& state)
{
    Setup& s = (*g_setups)[size_t(state.range(0))];
    for (auto _ : state) {
        s.list->list->jumpToIndex(s.rows / 2, ListViewBase::JumpToStart);
        s.list->list->layout();
        s.list->list->jumpToIndex(ListViewBase::EndIndex, ListViewBase::JumpToStart);
        s.list->list->layout();
        s.list->list->jumpToIndex(0, ListViewBase::JumpToStart);
        s.list->list->layout();
    }
}

bool hiddenByView(Item* item)
{
    return item->privateData()->flags & Item::Private::HiddenByView;
}

// The rows held and their positions in content coordinates, first row up.
std::map<int64_t, float> listPositions(ListView* list)
{
    std::map<int64_t, float> out;
    for (int32_t i = 0; i < list->childCount(); ++i) {
        Item* cell = list->childAt(i);
        auto* attached = list->attachedFor(cell);
        if (!attached || attached->index() < 0 || hiddenByView(cell))
            continue;
        out[attached->index()] = list->cellRectForIndex(attached->index(), ListViewBase::ContentCoordinates).y0;
    }
    return out;
}

void check(Setup& s, const std::vector<float>& offsets)
{
    const std::string name = std::to_string(s.rows) + (s.varied ? " varied" : " fixed");
    // At the start both sides hold the same rows at the same places.
    s.list->frame(0);
    s.floor->clear();
    s.floor->frame(0);
    const std::map<int64_t, float> list = listPositions(s.list->list);
    for (const auto& [index, record] : s.floor->held) {
        auto found = list.find(index);
        if (found == list.end())
            KivoBench::mismatch(Bench, name + ": row " + std::to_string(index) + " is not held by the list");
        if (std::fabs(found->second - record->position) > 0.01f)
            KivoBench::mismatch(Bench,
                name + ": row " + std::to_string(index) + " at " + std::to_string(found->second) + ", the floor's at " +
                    std::to_string(record->position));
    }
    // Only rows entering the view are made; the live cells stay within the
    // viewport's rows plus the preload and two.
    const int64_t before = s.list->rows->created;
    s.floor->entered = 0;
    s.list->run(offsets);
    s.floor->run(offsets);
    const int64_t made = s.list->rows->created - before;
    int32_t live = 0;
    for (int32_t i = 0; i < s.list->list->childCount(); ++i)
        live += hiddenByView(s.list->list->childAt(i)) ? 0 : 1;
    const int32_t visible = int32_t(s.floor->held.size());
    const int32_t preload = s.list->list->preloadCellsHint();
    if (live > visible + 2 * preload + 2)
        KivoBench::mismatch(
            Bench, name + ": " + std::to_string(live) + " live cells for " + std::to_string(visible) + " visible rows");
    KivoBench::reportRatio(Bench, "cells_made_" + name, "rows_entering", double(made) / double(s.floor->entered));
}

} // namespace

int main(int argc, char** argv)
{
    Canvas canvas;
    std::vector<float> offsets = flingOffsets();
    g_offsets = &offsets;
    std::vector<Setup> setups;
    for (bool varied : {false, true}) {
        for (int32_t rows : {1000, 100000, 1000000})
            setups.push_back(
                {rows, varied, std::make_unique<ListSide>(rows, varied), std::make_unique<FloorSide>(rows, varied)});
    }
    g_setups = &setups;
    for (Setup& s : setups)
        check(s, offsets);

    for (size_t i = 0; i < setups.size(); ++i) {
        const std::string suffix = std::to_string(setups[i].rows) + (setups[i].varied ? "_varied" : "_fixed");
        benchmark::RegisterBenchmark(("list/" + suffix).c_str(), BM_List)
            ->Arg(int64_t(i))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("floor/" + suffix).c_str(), BM_Floor)
            ->Arg(int64_t(i))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("jump/" + suffix).c_str(), BM_Jump)
            ->Arg(int64_t(i))
            ->Unit(benchmark::kMicrosecond);
    }
    KivoBench::initializeInterleaved(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameOnly);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char* kind : {"fixed", "varied"}) {
        const std::string k = kind;
        auto median = [&](const char* side, int rows) {
            return reporter.medians[std::string(side) + "/" + std::to_string(rows) + "_" + k];
        };
        for (int rows : {1000, 100000, 1000000}) {
            const double list = median("list", rows), floor = median("floor", rows);
            KivoBench::reportRatio(
                Bench, "pass_us_per_frame_" + std::to_string(rows) + "_" + k, "-", list * 1000 / (Frames + 1));
            KivoBench::reportRatio(
                Bench, "pass_per_frame_" + std::to_string(rows) + "_" + k, "vector_fill_floor", list / floor, "<=", 30);
        }
        KivoBench::reportRatio(
            Bench, "pass_1000000_over_1000_" + k, "-", median("list", 1000000) / median("list", 1000), "<=", 1.2);
        KivoBench::reportRatio(
            Bench, "pass_100000_over_1000_" + k, "-", median("list", 100000) / median("list", 1000), "<=", 1.2);
        KivoBench::reportRatio(
            Bench, "jump_1000000_over_1000_" + k, "-", median("jump", 1000000) / median("jump", 1000), "<=", 1.2);
    }
    setups.clear();
    return 0;
}
