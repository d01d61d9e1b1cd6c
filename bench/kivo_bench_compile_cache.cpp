// Compile cache benchmark. Three measures, medians of several runs:
// - a hit in the parsed-unit cache for a 200 KB source: the lookup's time and
//   the speed of its full-text compare (goal: at least 5 GB/s);
// - loading a 1 MB compiled module from the on-disk cache against parsing
//   its sources afresh (goal: at least 20 times faster);
// - while one thread parses a 200 KB file under the cache's lock, the
//   longest wait of another thread's hits for a different file (goal: below
//   16 ms).

#include "bench/support/bench_timing.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/source_unit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

const char* const ComponentTemplate = R"(    Item {
        id: item@
        property int count@: @
        property string title@: "Component @"
        width: parent.width / 2 + @
        height: count@ * 3 - 1
        function update@(int value) -> int {
            var total = 0
            for (var k = 0; k < value; k++) {
                total += k * 2
            }
            return total
        }
        onClicked: { count@ = update@(count@ + 1) }
        Rectangle as box@ { width: 10 }
    }
)";

// Component source of about the given size, distinct per salt.
KString componentSource(size_t bytes, int salt)
{
    std::string text = "Item {\n";
    for (int i = 0; text.size() < bytes; ++i) {
        std::string one = ComponentTemplate;
        const std::string number = std::to_string(salt * 100000 + i);
        for (size_t at = one.find('@'); at != std::string::npos; at = one.find('@', at + number.size()))
            one.replace(at, 1, number);
        text += one;
    }
    text += "}\n";
    return KString::fromLatin1(text);
}

KString copyOf(const KString& text)
{
    return KString::fromLatin1(std::string_view(text.constData(), size_t(text.length())));
}

void measureHit()
{
    const KString source = componentSource(200 * 1024, 1);
    const KString edited = copyOf(source); // the editor's own buffer of the same text
    const KString path("/project/Big.kivo");
    Helium::CompilerCache cache;
    cache.lookup(source, path, 0, 0);
    std::vector<double> runs;
    constexpr int Lookups = 2000;
    for (int run = 0; run < 9; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < Lookups; ++i) {
            if (!cache.lookup(edited, path, 0, 0))
                std::abort();
        }
        runs.push_back(seconds(start) / Lookups);
    }
    const double hit = median(runs);
    std::printf("parsed-unit cache hit, %d KB source: %.2f us per lookup, compare %.1f GB/s (goal >= 5)\n",
        source.length() / 1024, hit * 1e6, double(source.length()) / hit / 1e9);
}

void measureBinaryCache()
{
    char folder[] = "/tmp/kivo-bench-cache.XXXXXX";
    if (!mkdtemp(folder))
        return;
    setenv("XDG_CACHE_HOME", folder, 1);
    // A 1 MB release module (bit 0 of its fifth byte set).
    std::string module(1 << 20, '\0');
    for (size_t i = 0; i < module.size(); ++i)
        module[i] = char((i * 2654435761u) >> 13);
    module[4] = char(module[4] | 1);
    const KString data = KString::fromLatin1(module);
    const KString key("0123456789abcdef0123456789abcdef");
    Helium::loadBinaryCache(KString("bench"), key, [&] { return data; });

    const KString sources = componentSource(1 << 20, 2);
    std::vector<double> loads;
    std::vector<double> parses;
    for (int run = 0; run < 9; ++run) {
        auto start = Clock::now();
        const KString loaded = Helium::loadBinaryCache(KString("bench"), key, [] {
            std::abort();
            return KString();
        });
        loads.push_back(seconds(start));
        if (loaded.length() != data.length())
            std::abort();
        start = Clock::now();
        Helium::CompilerCache fresh(Helium::CompilerCache::Internal{}, nullptr);
        fresh.lookup(sources, KString("/project/Main.kivo"), 0, 0);
        parses.push_back(seconds(start));
    }
    const double load = median(loads);
    const double parse = median(parses);
    std::printf("on-disk module cache: load of %d KB %.2f ms, parse of %d KB sources %.2f ms: %.1fx (goal >= 20)\n",
        data.length() / 1024, load * 1e3, sources.length() / 1024, parse * 1e3, parse / load);
    unlink(Helium::binaryCachePath(KString("bench")).toStdString().c_str());
    rmdir((std::string(folder) + "/kivo").c_str());
    rmdir(folder);
}

void measureLockWait()
{
    const KString small = componentSource(4 * 1024, 3);
    const KString smallPath("/project/Small.kivo");
    Helium::CompilerCache reader;
    reader.lookup(small, smallPath, 0, 0);
    double longest = 0;
    for (int run = 0; run < 5; ++run) {
        const KString big = componentSource(200 * 1024, 10 + run);
        std::atomic<bool> parsing{true};
        std::thread parser([&] {
            Helium::CompilerCache own;
            own.lookup(big, KString("/project/Big.kivo"), 0, 0);
            parsing = false;
        });
        while (parsing) {
            const auto start = Clock::now();
            reader.lookup(small, smallPath, 0, 0);
            longest = std::max(longest, seconds(start));
        }
        parser.join();
    }
    std::printf(
        "hit of another file while a 200 KB parse holds the lock: longest wait %.2f ms (goal < 16)\n", longest * 1e3);
}

} // namespace

int main()
{
    measureHit();
    measureBinaryCache();
    measureLockWait();
    return 0;
}
