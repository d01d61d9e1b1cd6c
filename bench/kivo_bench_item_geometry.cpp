// Item geometry: mapping a point to global coordinates through 10- and
// 20-deep chains of rotated and scaled items, and through a 20-deep
// translate-only chain,
// against cairo composing the same affine matrices, each built from the
// level's geometry inside the timed loop as the items build theirs on each
// mapping; and 1,000 anchored items
// re-evaluated through their bindings after their container's width
// changes, against the same arithmetic in plain C++.

#include "item_geometry/focus_move.h"
#include "item_geometry/summaries.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_anchors.h"
#include "support/anchor_bindings.h"
#include "support/bench_report.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <new>
#include <numbers>
#include <vector>

namespace {

// The depths reach the benchmark names as arguments, and printGeometry looks those names up as
// literal strings ending in /10 and /20. If a depth changes here and not there, the lookup finds
// nothing and the line for it is left out of the report.
constexpr int ChainDepth = 20;
constexpr int ShortChainDepth = 10;
constexpr int AnchoredCount = 1000;

// One item's geometry relative to its container. Rotation is in degrees, and one scale factor
// serves both axes.
struct Level {
    float x, y, width, height, rotation, scale;
};

// Both sides take their geometry from here, so they describe the same chain. Index 0 is the
// outermost level. With rotation, level 4 is x 7, y 1, rotation 33 degrees and scale 1.01; without
// it, rotation 0 and scale 1 leave a pure translation.
std::vector<Level> levels(bool rotated, int depth = ChainDepth)
{
    std::vector<Level> out;
    for (int i = 0; i < depth; ++i) {
        const float rotation = rotated ? 5.0f + 7.0f * float(i) : 0;
        const float scale = rotated ? 1.0f + 0.01f * float(i % 3) : 1;
        out.push_back({3.0f + float(i), 1.0f + 0.5f * float(i % 4), 10, 6, rotation, scale});
    }
    return out;
}

// The chain as items; the leaf is the last.
class Chain {
public:
    explicit Chain(bool rotated, int depth = ChainDepth)
    {
        for (const Level& level : levels(rotated, depth)) {
            auto* item = static_cast<Item*>(createComponentInstance<Item>(nullptr, 0, 0));
            // The root is taken before the setters run and before the next item is created,
            // because the items vector holds plain pointers that do not keep an object alive.
            m_roots.emplace_back(item);
            item->setX(level.x);
            item->setY(level.y);
            item->setWidth(level.width);
            item->setHeight(level.height);
            item->setRotation(level.rotation);
            item->setScale(level.scale);
            // The first level has no container. For the others items.back() is still the previous
            // level, so this must come before the push_back below, or an item would become its own
            // container.
            if (!items.empty())
                item->setContainer(items.back());
            items.push_back(item);
        }
    }
    // Needs a chain of at least one level; back() on an empty vector is undefined.
    Item* leaf() const { return items.back(); }
    std::vector<Item*> items;

private:
    std::list<GC::Root<Object>> m_roots;
};

// A level's local transform about its centre, as a cairo matrix.
cairo_matrix_t cairoLevel(const Level& level)
{
    const double ox = level.width / 2;
    const double oy = level.height / 2;
    cairo_matrix_t m;
    // Each cairo call puts its step in front of those already in the matrix, so a point goes
    // through these four in reverse: centre to origin, scale, rotate, then out to the level's
    // place. The centre of level 0, (5, 3), becomes (0, 0) and lands on (8, 4) whatever the
    // rotation and scale.
    cairo_matrix_init_translate(&m, level.x + ox, level.y + oy);
    cairo_matrix_rotate(&m, level.rotation * std::numbers::pi / 180);
    cairo_matrix_scale(&m, level.scale, level.scale);
    cairo_matrix_translate(&m, -ox, -oy);
    return m;
}

// The leaf's point through every level, the leaf's matrix first; each
// level's matrix is built from its geometry here, on every mapping.
void cairoMap(const std::vector<Level>& chain, double* x, double* y)
{
    cairo_matrix_t m = cairoLevel(chain.back());
    // The size is cast to int before the subtraction, so a chain of one level starts at -1 and
    // skips the loop instead of wrapping round.
    for (int i = int(chain.size()) - 2; i >= 0; --i) {
        const cairo_matrix_t level = cairoLevel(chain[size_t(i)]);
        // cairo applies the second argument first and the third after it, so the container's
        // matrix follows what has been gathered from the leaf up. The result may share storage
        // with an operand.
        cairo_matrix_multiply(&m, &m, &level);
    }
    cairo_matrix_transform_point(&m, x, y);
}

// The two must agree before either is timed.
void checkMapping(bool rotated)
{
    for (int depth : {ShortChainDepth, ChainDepth}) {
        Chain chain(rotated, depth);
        const std::vector<Level> geometry = levels(rotated, depth);
        // The same point as in the timed loops. For the translate-only chain of depth 10 the
        // offsets add up to (75, 16.5), so cairoMap gives (77, 19.5).
        const _Vector2<float> p = chain.leaf()->mapToGlobal({2, 3});
        double x = 2, y = 3;
        cairoMap(geometry, &x, &y);
        // The tolerance allows for mapToGlobal returning floats while cairo works in doubles.
        if (std::fabs(p.x - x) > 1e-3 || std::fabs(p.y - y) > 1e-3)
            KivoBench::mismatch("kivo_bench_item_geometry",
                "mapToGlobal (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") and cairo (" +
                    std::to_string(x) + ", " + std::to_string(y) + ") disagree at depth " + std::to_string(depth));
    }
}

void BM_MapToGlobal_Kivo(benchmark::State& state)
{
    Chain chain(state.range(0) != 0, int(state.range(1)));
    _Vector2<float> p{2, 3};
    for (auto _ : state) {
        // Makes the compiler assume the point may have changed, so the mapping is not computed
        // once and reused.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(chain.leaf()->mapToGlobal(p));
    }
}

void BM_MapToGlobal_Cairo(benchmark::State& state)
{
    std::vector<Level> geometry = levels(state.range(0) != 0, int(state.range(1)));
    for (auto _ : state) {
        // cairoMap overwrites its point, so it is set afresh on each pass; otherwise a pass would
        // map the result of the one before.
        double x = 2, y = 3;
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(geometry.data());
        cairoMap(geometry, &x, &y);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
}

// A container with anchored items, each tied left and right to it with
// constants 10 and -10 (x and width bindings, hand-made bytecode).
class AnchoredScene {
public:
    AnchoredScene()
    {
        Ruda::VM::Runtime::instance();
        container = make<Item>(nullptr);
        container->setWidth(200);
        for (int i = 0; i < AnchoredCount; ++i) {
            // The container is passed twice for two separate links: here its context becomes the
            // parent of the new item's context, and setContainer places the item in the item tree.
            auto* item = make<AnchorBindings::Anchored>(container);
            item->setContainer(container);
            items.push_back(item);
        }
        ItemAnchorSpec spec;
        using C = ItemAnchorSpec::Constraint;
        // For a container 200 wide the leading edge lies at 10 and the trailing edge at 190,
        // giving x 10 and width 180.
        spec.a.flags = C::makeFlags(ItemAnchorSpec::Leading, ItemAnchorSpec::Leading);
        spec.a.constant = 10;
        spec.b.flags = C::makeFlags(ItemAnchorSpec::Trailing, ItemAnchorSpec::Trailing);
        spec.b.constant = -10;
        // Every item names the container through its own link slot, so one
        // image serves them all.
        spec.a.target = spec.b.target = items.front()->linkTo(container);
        image = AnchorBindings::build(spec, ItemAnchorSpec::Horizontal);
        for (AnchorBindings::Anchored* item : items) {
            // The shared image refers to the container by the link made here, so each item is
            // linked before the image is attached to it.
            item->linkTo(container);
            AnchorBindings::attach(item, image);
        }
    }
    // Exact comparison works because the expected values, such as 10 and 280 for a width of 300,
    // are whole numbers that a float holds exactly.
    bool consistent(float containerWidth) const
    {
        for (AnchorBindings::Anchored* item : items) {
            if (item->x() != 10 || item->width() != containerWidth - 20)
                return false;
        }
        return true;
    }

    Item* container = nullptr;
    std::vector<AnchorBindings::Anchored*> items;
    AnchorBindings::Image image;

private:
    template <class T>
    T* make(Item* parent)
    {
        // The context is created with room for one T, which the callback constructs in place. A
        // null parent gives a context without a parent.
        Context* context = Context::createNative(nullptr, parent ? parent->context() : nullptr, sizeof(T), 0, 0,
            [](void* at) -> Object* { return new (at) T; });
        // rootOffset counts bytes from the start of the context, hence the step through char*.
        auto* object = reinterpret_cast<T*>(reinterpret_cast<char*>(context) + context->rootOffset);
        m_roots.emplace_back(object);
        return object;
    }
    std::list<GC::Root<Object>> m_roots;
};

void BM_AnchorsAfterWidthChange_Kivo(benchmark::State& state)
{
    AnchoredScene scene;
    // The scene was built at 200, so a correct result at 300 shows that the bindings ran again.
    scene.container->setWidth(300);
    if (!scene.consistent(300)) {
        state.SkipWithError("anchored items did not follow the container");
        return;
    }
    // Starts at the width the container does not have now, so even the first timed write is a
    // change.
    float width = 200;
    for (auto _ : state) {
        scene.container->setWidth(width);
        width = width == 200 ? 300 : 200;
    }
    // width already holds the next value to write, so the container has the other one: after a
    // single pass it is 200 while width is 300.
    if (!scene.consistent(width == 200 ? 300 : 200))
        state.SkipWithError("anchored items did not follow the container");
}

struct PlainAnchored {
    double left, right; // constants
    float x, width;
};

void BM_AnchorsAfterWidthChange_Plain(benchmark::State& state)
{
    std::vector<PlainAnchored> items(AnchoredCount, PlainAnchored{10, -10, 0, 0});
    float width = 200;
    for (auto _ : state) {
        // Hides the value from the compiler, so the results for the two widths cannot be worked
        // out ahead.
        benchmark::DoNotOptimize(width);
        for (PlainAnchored& item : items) {
            const double left = 0 * 1.0 + item.left;
            // With a width of 300 the right edge is 290 and the left 10, so the item's width
            // becomes 280.
            const double right = double(width) * 1.0 + item.right;
            item.x = float(left);
            item.width = float(right - left);
        }
        benchmark::ClobberMemory();
        width = width == 200 ? 300 : 200;
    }
}

// Arguments: rotated, depth.
BENCHMARK(BM_MapToGlobal_Kivo)->Args({1, ShortChainDepth})->Args({1, ChainDepth})->Args({0, ChainDepth});
// The argument sets match those of the Kivo benchmark, since printGeometry divides medians pair by
// pair.
BENCHMARK(BM_MapToGlobal_Cairo)->Args({1, ShortChainDepth})->Args({1, ChainDepth})->Args({0, ChainDepth});
// printGeometry labels these medians as microseconds and compares them with its goal of 1000
// without converting, so it relies on this unit.
BENCHMARK(BM_AnchorsAfterWidthChange_Kivo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorsAfterWidthChange_Plain)->Unit(benchmark::kMicrosecond);

// Gives 0 for a benchmark that has no median, for instance one that was filtered out. Callers test
// for a positive value before they divide or report.
double median(const ItemGeometryBench::Medians& medians, const char* name)
{
    auto it = medians.find(name);
    return it == medians.end() ? 0 : it->second;
}

void printGeometry(const ItemGeometryBench::Medians& medians)
{
    const double rotated10 = median(medians, "BM_MapToGlobal_Kivo/1/10");
    const double rotated10Cairo = median(medians, "BM_MapToGlobal_Cairo/1/10");
    const double rotated = median(medians, "BM_MapToGlobal_Kivo/1/20");
    const double rotatedCairo = median(medians, "BM_MapToGlobal_Cairo/1/20");
    const double translated = median(medians, "BM_MapToGlobal_Kivo/0/20");
    const double translatedCairo = median(medians, "BM_MapToGlobal_Cairo/0/20");
    if (rotated10 > 0 && rotated10Cairo > 0) {
        std::printf("\nmapToGlobal, 10 rotated and scaled levels: %.0f ns, cairo %.0f ns; kivo / cairo = %.2fx "
                    "(goal <= 1.5x)\n",
            rotated10, rotated10Cairo, rotated10 / rotated10Cairo);
        KivoBench::reportRatio(
            "kivo_bench_item_geometry", "mapToGlobal_rotated_10", "cairo", rotated10 / rotated10Cairo, "<=", 1.5);
    }
    if (rotated > 0 && rotatedCairo > 0)
        std::printf("mapToGlobal, 20 rotated and scaled levels: %.0f ns, cairo %.0f ns; kivo / cairo = %.2fx "
                    "(goal <= 1.5x)\n",
            rotated, rotatedCairo, rotated / rotatedCairo);
    if (rotated > 0 && rotatedCairo > 0)
        KivoBench::reportRatio(
            "kivo_bench_item_geometry", "mapToGlobal_rotated_20", "cairo", rotated / rotatedCairo, "<=", 1.5);
    if (translated > 0 && translatedCairo > 0)
        std::printf("mapToGlobal, 20 translated levels: %.0f ns, cairo %.0f ns; kivo / cairo = %.2fx (goal <= 1x)\n",
            translated, translatedCairo, translated / translatedCairo);
    if (translated > 0 && translatedCairo > 0)
        KivoBench::reportRatio(
            "kivo_bench_item_geometry", "mapToGlobal_translated_20", "cairo", translated / translatedCairo, "<=", 1);
    const double anchors = median(medians, "BM_AnchorsAfterWidthChange_Kivo");
    const double plain = median(medians, "BM_AnchorsAfterWidthChange_Plain");
    if (anchors > 0 && plain > 0)
        std::printf("1,000 anchored items after a container width change: %.1f us (goal <= 1000 us), plain C++ "
                    "%.2f us; bindings / plain = %.0fx\n",
            anchors, plain, anchors / plain);
    // The absolute goal needs only the Kivo figure, so it is reported even when the plain
    // benchmark did not run.
    if (anchors > 0)
        KivoBench::reportRatio("kivo_bench_item_geometry", "anchors_1000_width_change_us", "-", anchors, "<=", 1000);
    if (anchors > 0 && plain > 0)
        KivoBench::reportRatio("kivo_bench_item_geometry", "anchors_1000_width_change", "plain_C++", anchors / plain);
}

// Constructing this object registers printGeometry, which main then reaches through summaries()
// rather than by name.
const ItemGeometryBench::RegisterSummary g_geometrySummary(&printGeometry);

} // namespace

int main(int argc, char** argv)
{
    // Both kinds of chain are compared before the benchmark arguments are read, so a filter on the
    // command line does not skip the check.
    checkMapping(true);
    checkMapping(false);
    KivoBench::initializeWithRepetitions(argc, argv);
    // The lookups use keys such as BM_MapToGlobal_Kivo/1/20, so the reporter is asked for names
    // with their arguments.
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summaries read the reporter's medians, so they come after the run that fills them.
    for (ItemGeometryBench::Summary summary : ItemGeometryBench::summaries())
        summary(reporter.medians);
    ItemFocusBench::report(reporter);
    return 0;
}
