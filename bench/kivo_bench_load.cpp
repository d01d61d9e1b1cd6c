// Project loading benchmark: a generated project of component files in a
// folder on disk, loaded through the local-file drive. A cold load parses
// every file (a compiler with its own cache); a warm load finds every unit
// in a shared parsed-unit cache and only reads and compares the files. Both
// against reading the same files with read(2) alone (goal: a warm load
// within 3x of that), at 200 and 2,000 files, with the growth between them.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/unit_loader.h"
#include "core/fs/path.h"
#include "ide/project/drives/ide_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;

// Each file uses the next two, so one main file reaches them all; about 30
// properties and bindings per file.
std::string componentFile(int file, int count)
{
    std::string text = "Item {\n";
    // In a project of 200, file 197 uses C198 and C199, file 198 only C199, and file 199 nothing.
    // The bound keeps the last files from naming components that are never written, and since uses
    // only point forward there is no cycle.
    for (int next : {file + 1, file + 2}) {
        if (next < count)
            text += "    C" + std::to_string(next) + " { x: " + std::to_string(next) + " }\n";
    }
    // Ten rounds of one property and two bindings give the 30 per file. The names carry the
    // round's number, so no property is declared twice.
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        text += "    property int count" + n + ": " + n + "\n";
        text += "    Item { width: parent.width / 2 + count" + n + "; height: Math.max(1, count" + n + ") }\n";
    }
    return text + "}\n";
}

// Median times of one project size, in seconds; main scales them to milliseconds for printing.
struct Figures {
    double read = 0;
    double cold = 0;
    double warm = 0;
};

// Expects C0.kivo to C(count-1).kivo to be in the folder already, and count to be at least 1,
// because the first path becomes the main file.
Figures measure(const std::filesystem::path& folder, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back((folder / ("C" + std::to_string(i) + ".kivo")).string());
    const KString mainPath = KString::fromUtf8(paths.front());
    FS::Drive* drive = KivoIDEDrive::shared();
    // Held until the release at the end, so the drive stays retained across all the loads below.
    drive->retain();
    Figures figures;

    std::vector<double> reads;
    // One 64 KiB buffer serves every read and is allocated before the clock starts. Its contents
    // are overwritten freely, as only the byte counts are used.
    std::vector<char> buffer(1 << 16);
    for (int run = 0; run < 9; ++run) {
        const auto start = Clock::now();
        size_t total = 0;
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            ssize_t got;
            // Ends on 0 at the end of the file and on -1 for an error.
            while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
                total += size_t(got);
            ::close(fd);
        }
        reads.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (total == 0)
            std::printf("nothing read\n");
    }
    figures.read = median(reads);

    // Each call builds a new compiler and loader, so only the cache passed in can carry parsed
    // units from one run to the next. Both are built before the clock starts and destroyed after
    // the time is taken, which leaves setup and teardown out of the figure.
    auto load = [&](Helium::CompilerCache* cache) {
        Helium::Compiler compiler;
        compiler.setCompilerCache(cache);
        Helium::UnitLoader loader(compiler);
        const auto start = Clock::now();
        const Helium::SourceUnit* main = loader.loadProject(FS::Path(drive, mainPath));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A load that missed files would look fast, so the unit count is compared with the number
        // of files. The message is only a notice: the time is still returned and enters the
        // median.
        if (!main || loader.units().size() != size_t(count))
            std::printf("load incomplete: %zu units\n", loader.units().size());
        return seconds;
    };
    std::vector<double> colds;
    // Cold refers to parsing, not to the disk: the read loop above has already gone through the
    // same files nine times.
    for (int run = 0; run < 5; ++run)
        colds.push_back(load(nullptr));
    figures.cold = median(colds);

    // The first load fills the cache and its time is dropped; otherwise one cold run would be
    // among the warm ones. The cache is declared outside the lambda so that it outlives each run's
    // compiler.
    Helium::CompilerCache shared;
    (void)load(&shared);
    std::vector<double> warms;
    for (int run = 0; run < 9; ++run)
        warms.push_back(load(&shared));
    figures.warm = median(warms);
    drive->release();
    return figures;
}

} // namespace

int main()
{
    // The process id keeps the folders of simultaneous runs apart.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kivo-bench-load-" + std::to_string(::getpid()));
    std::printf("project loading from a folder on disk against read(2) of the same files (medians)\n");
    Figures previous;
    int previousCount = 0;
    // The smaller size goes first, because the growth line divides the current figures by the
    // previous ones.
    for (int count : {200, 2000}) {
        const std::filesystem::path folder = root / std::to_string(count);
        std::filesystem::create_directories(folder);
        size_t bytes = 0;
        for (int i = 0; i < count; ++i) {
            const std::string text = componentFile(i, count);
            bytes += text.size();
            // The temporary stream is closed at the end of the statement, so each file is written
            // out before measure opens it.
            std::ofstream(folder / ("C" + std::to_string(i) + ".kivo"), std::ios::binary) << text;
        }
        const Figures f = measure(folder, count);
        std::printf("%5d files (%5.2f MB): read %7.2f ms, cold load %8.2f ms (%.1fx), warm load %7.2f ms (%.2fx, "
                    "goal at most 3)\n",
            count, double(bytes) / 1e6, f.read * 1e3, f.cold * 1e3, f.cold / f.read, f.warm * 1e3, f.warm / f.read);
        KivoBench::reportRatio(
            "kivo_bench_load", "cold_load_" + std::to_string(count) + "_files", "read(2)", f.cold / f.read);
        KivoBench::reportRatio(
            "kivo_bench_load", "warm_load_" + std::to_string(count) + "_files", "read(2)", f.warm / f.read, "<=", 3);
        // Zero on the first pass, when there is nothing to compare with. On the second, 2000 / 200
        // gives x10, the growth that a cost proportional to the file count would show.
        if (previousCount) {
            const double files = double(count) / previousCount;
            std::printf("growth from %d to %d files (x%.0f): cold x%.1f, warm x%.1f, read x%.1f\n", previousCount,
                count, files, f.cold / previous.cold, f.warm / previous.warm, f.read / previous.read);
        }
        previous = f;
        previousCount = count;
    }
    std::filesystem::remove_all(root);
    return 0;
}
