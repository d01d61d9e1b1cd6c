// Repeater insertion: a compiled `Column { for (var i in 0..<n) { Item { } } }`
// run headless (module creation, the polish that fills the rows, the
// settling turns and the teardown) for n = 10,000, 40,000 and 100,000 rows,
// against the floor: n items made natively and appended to a container item
// one by one, then collected. Both sides must hold n children in order (the
// compiled rows' heights are their indexes) before anything is timed.
// Insertion must be linear: the time per row stays flat as n grows (goal:
// the 100,000-row run within 15x of the 10,000-row run).

#include "app/tests/support/project_runner.h"
#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

using KivoBench::median;

namespace {

constexpr int Sizes[] = {10000, 40000, 100000};
constexpr int Runs = 5;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kivo_bench_repeater: %s\n", what.c_str());
    std::exit(1);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

KString compiled(int rows)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivo-bench-repeater-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path main = folder / "App.kivo";
    std::ofstream(main) << "Column as column {\n    for (var i in 0..<" << rows
                        << ") {\n        Item { width: 1; height: i }\n    }\n}\n";
    const KString image = KivoTest::compileProject(KString(main.string().c_str()), stderr);
    std::filesystem::remove_all(folder);
    if (image.isEmpty())
        fail("the program does not compile");
    return image;
}

// The root item's children, checked: n items whose heights are 0..n-1.
int checkedRows(Context* context, int rows)
{
    Object* root = context ? context->rootObject() : nullptr;
    if (!root || !(root->flags & Object::IsItem))
        return -1;
    Item* column = static_cast<Item*>(root);
    if (column->childCount() != rows)
        return -2;
    for (int i = 0; i < rows; ++i) {
        Item* child = column->childAt(i);
        if (!child || child->height() != float(i))
            return -3;
    }
    return 0;
}

double runKivo(const KString& image, int rows, bool check)
{
    KivoTest::RunOptions options;
    options.timeLimitMs = 600000;
    int verdict = 0;
    if (check)
        options.whenSettled = [&](Context* context) { return verdict = checkedRows(context, rows); };
    const auto start = std::chrono::steady_clock::now();
    const int status = KivoTest::runModule(image, nullptr, options, stderr);
    const double seconds = secondsSince(start);
    if (status != 0 || verdict != 0)
        fail("the run of " + std::to_string(rows) + " rows failed (status " + std::to_string(status) + ", check " +
            std::to_string(verdict) + ")");
    return seconds;
}

double runNative(int rows, bool check)
{
    const auto start = std::chrono::steady_clock::now();
    {
        std::list<GC::Root<Object>> roots;
        auto make = [&] {
            Object* object = createComponentInstance<Item>(nullptr, 0, 0);
            roots.emplace_back(object);
            return static_cast<Item*>(object);
        };
        Item* column = make();
        for (int i = 0; i < rows; ++i) {
            Item* item = make();
            item->setHeight(float(i));
            item->setContainer(column);
        }
        if (check && (column->childCount() != rows || column->childAt(rows - 1)->height() != float(rows - 1)))
            fail("the native tree differs");
        roots.clear();
        GC::requestCollection();
        GC::collect();
    }
    return secondsSince(start);
}

} // namespace

int main()
{
    KivoTest::prepareRunTime();
    Ruda::VM::Runtime::instance();
    std::printf("rows      repeater run   native floor   repeater / floor   per row\n");
    double first = 0, last = 0;
    for (int rows : Sizes) {
        const KString image = compiled(rows);
        runKivo(image, rows, true);
        runNative(rows, true);
        std::vector<double> kivo, native;
        for (int r = 0; r < Runs; ++r) {
            kivo.push_back(runKivo(image, rows, false));
            native.push_back(runNative(rows, false));
        }
        const double k = median(kivo), n = median(native);
        if (rows == Sizes[0])
            first = k;
        last = k;
        std::printf("%-9d %9.1f ms   %9.1f ms   %12.2fx   %8.2f us\n", rows, k * 1e3, n * 1e3, k / n, k / rows * 1e6);
        KivoBench::reportRatio("kivo_bench_repeater", std::to_string(rows) + "_rows", "native_floor", k / n);
    }
    std::printf("\n100,000 rows / 10,000 rows: %.1fx (linear 10x, goal <= 15x)\n", last / first);
    KivoBench::reportRatio("kivo_bench_repeater", "100000_rows", "10000_rows", last / first, "<=", 15);
    std::fflush(stdout);
    return 0;
}
