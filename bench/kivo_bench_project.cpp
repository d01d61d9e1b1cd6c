// End to end: `kivo -compile` on generated projects of 100, 500 and 2,000
// component files, as a user runs it (a new process each time), against the
// lua5.4 interpreter loading the equivalent Lua files (loadfile of each, the
// same expressions as closures and the same functions). The generator is the
// one of the in-process compile benchmark, with fewer bindings per file.
//
// `kivo -compile` keeps the module of its last compile in the user's cache
// folder (here one of the benchmark's own, XDG_CACHE_HOME): every cold run
// starts with it empty. Warm rebuilds of the 500-file project, each a new
// process: after one edit inside a function body of one file (a constant
// flipped back and forth), and
// with nothing changed, against the cold compile (goal: at least 10x
// faster). Before timing, the module the warm process stores after the edit
// must be byte for byte the one a cold process stores for the edited project.
//
// Both sides must succeed first: kivo prints "Compile OK", Lua prints the
// number of chunks it loaded. Then each side runs several times, alternating;
// the medians give the cost per source line on each side, its growth from the
// smallest to the largest project, and the peak resident memory of the kivo
// process against the module it makes (goal: at most twice the module's size
// and 40 MB).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/generated_project.h"
#include "bench/support/spawn_and_wait.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int BindingsPerFile = 20; // one of them a state value
constexpr int FunctionsPerFile = 4;
constexpr int Runs = 5;
const int FileCounts[] = {100, 500, 2000};
constexpr int WarmFiles = 500;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kivo_bench_project: %s\n", what.c_str());
    std::exit(1);
}

// The cache folder the kivo processes use (their XDG_CACHE_HOME).
std::string g_cacheHome;

void clearCache()
{
    std::filesystem::remove_all(g_cacheHome);
    std::filesystem::create_directories(g_cacheHome);
}

// The module data of the one cache file in the cache folder (past its
// 104-character header, a patch placed over its base), empty when there is
// none.
std::string cachedModule()
{
    std::string found;
    std::error_code failure;
    // The cache read as the processes' is.
    setenv("XDG_CACHE_HOME", g_cacheHome.c_str(), 1);
    const std::string prefix = "kivo-compilecache-";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(g_cacheHome, failure)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".x86" || name.rfind(prefix, 0) != 0)
            continue;
        if (!found.empty())
            fail("more than one module cache file in " + g_cacheHome);
        const KString nameKey = KString::fromUtf8(name.substr(prefix.size(), name.size() - prefix.size() - 4));
        found = Helium::binaryCacheFileBytes(nameKey).value_or(std::string());
        if (found.size() <= 104)
            fail("a module cache file without module data: " + entry.path().string());
    }
    return found.empty() ? found : found.substr(104);
}

struct Written {
    std::string folder;
    size_t kivoBytes = 0, kivoLines = 0, luaBytes = 0, luaLines = 0;
};

size_t linesOf(const std::string& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        fail("cannot write " + path);
}

// Drops the page cache's pages of the file at path, so that the processes
// run from it read it back as an installed program is read from disk. The
// peak resident set counts the executable's mapped pages, and the kernel
// maps as many as the cached folios hold: a program just written by the
// linker sits in large folios and read about 6 MB more (28.6 against
// 22.6 MB at 100 files, the heap the same) than the same bytes read back.
void dropCachedPages(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Written back first: dirty pages are not dropped.
    (void)fdatasync(fd);
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// Writes the project of the given size in both languages into a new folder:
// Main.kivo and its components, and main.lua with one chunk file per
// component.
Written writeProject(int files)
{
    char folderTemplate[] = "/tmp/kivo-bench-project.XXXXXX";
    if (!mkdtemp(folderTemplate))
        fail("cannot make a temporary folder");
    Written w;
    w.folder = folderTemplate;
    auto kivoFile = [&](const std::string& name, const std::string& text) {
        writeFile(w.folder + "/" + name, text);
        w.kivoBytes += text.size();
        w.kivoLines += linesOf(text);
    };
    auto luaFile = [&](const std::string& name, const std::string& text) {
        writeFile(w.folder + "/" + name, text);
        w.luaBytes += text.size();
        w.luaLines += linesOf(text);
    };
    std::string main = "Item {\n";
    std::string luaMain = "local n = 0\n";
    for (int f = 0; f < files; ++f) {
        const std::string name = "C" + std::to_string(f);
        const BenchProject::ComponentFile file = BenchProject::componentFile(name, BindingsPerFile, FunctionsPerFile);
        const std::string& kivo = file.kivo;
        const std::string& lua = file.lua;
        const std::string& states = file.states;
        kivoFile(name + ".kivo", kivo);
        kivoFile(name + ".states.kivo", states);
        luaFile(name + ".lua", lua);
        main += "    property " + name + " c" + std::to_string(f) + ": " + name + " { }\n";
        luaMain += "if assert(loadfile(\"" + w.folder + "/" + name + ".lua\")) then n = n + 1 end\n";
    }
    kivoFile("Main.kivo", main + "}\n");
    luaFile("main.lua", luaMain + "print(n)\n");
    return w;
}

// Runs a program to its end with its standard output captured, in this
// process's environment with the benchmark's cache folder: wall time from
// spawn to exit and the child's peak resident set. One that cannot be
// started ends the benchmark.
KivoBench::Spawned spawnAndWait(const std::vector<std::string>& command)
{
    std::vector<std::string> envText;
    for (char** at = environ; *at; ++at) {
        if (std::strncmp(*at, "XDG_CACHE_HOME=", 15) != 0)
            envText.emplace_back(*at);
    }
    envText.push_back("XDG_CACHE_HOME=" + g_cacheHome);
    std::vector<char*> envp;
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    KivoBench::Spawned result = KivoBench::spawnAndWait(command, envp.data());
    if (!result.error.empty())
        fail(result.error);
    return result;
}

struct Warm {
    double edited = 0, unchanged = 0;
};

// Warm rebuilds of the project in folder after one edit of C<file>.kivo,
// each a new kivo process, checked against a cold process first.
Warm measureWarm(const std::string& folder, int file, const std::vector<std::string>& command)
{
    const std::string path = folder + "/C" + std::to_string(file) + ".kivo";
    std::ifstream in(path, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The edit: one constant inside the body of the file's first function.
    std::string edited = original;
    const std::string body = " + 1\n        }\n        return total";
    const size_t at = edited.find(body);
    if (at == std::string::npos)
        fail("the generated file has no function body to edit");
    edited.replace(at, 4, " + 2");
    auto compile = [&](const char* what) {
        const KivoBench::Spawned run = spawnAndWait(command);
        if (run.status != 0 || run.out != "Compile OK\n")
            fail(std::string(what) + ": kivo -compile exited " + std::to_string(run.status) + ":\n" + run.out);
        return run.seconds();
    };

    clearCache();
    writeFile(path, edited);
    compile("cold compile of the edited project");
    const std::string coldModule = cachedModule();
    clearCache();
    writeFile(path, original);
    compile("compile before the edit");
    // The project was written just now: a file changed within the stamp
    // margin of a compile's start has no sure stamp and is read again. A
    // user's edit leaves the project's other files older than that, so the
    // edits are timed once the margin has passed since the project's writing
    // (the compile after the edit stamps the files again).
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
    writeFile(path, edited);
    compile("compile after the edit");
    if (coldModule.empty() || cachedModule() != coldModule)
        fail("MISMATCH: the module stored after the edit is not the cold compile's of the edited project");
    compile("compile of the unchanged project");
    if (cachedModule() != coldModule)
        fail("MISMATCH: a compile of the unchanged project changed the stored module");

    std::vector<double> edits, hits;
    bool isEdited = true;
    for (int run = 0; run < Runs; ++run) {
        isEdited = !isEdited;
        writeFile(path, isEdited ? edited : original);
        edits.push_back(compile("compile after an edit"));
        hits.push_back(compile("compile of the unchanged project"));
    }
    writeFile(path, original);
    return {KivoBench::median(edits), KivoBench::median(hits)};
}

struct Row {
    int files = 0;
    Written w;
    double kivo = 0, lua = 0;
    long peakKb = 0;
    size_t moduleBytes = 0;
    double kivoPerLine() const { return kivo / double(w.kivoLines); }
    double luaPerLine() const { return lua / double(w.luaLines); }
};

} // namespace

int main()
{
    const std::string kivo = KIVO_BENCH_KIVO;
    if (access(kivo.c_str(), X_OK) != 0)
        fail("no kivo executable at " + kivo);
    dropCachedPages(kivo);
    char cacheTemplate[] = "/tmp/kivo-bench-cache.XXXXXX";
    if (!mkdtemp(cacheTemplate))
        fail("cannot make a temporary cache folder");
    g_cacheHome = cacheTemplate;
    std::vector<Row> rows;
    Warm warm;
    double warmCold = 0;
    for (int files : FileCounts) {
        Row row;
        row.files = files;
        row.w = writeProject(files);
        const std::vector<std::string> kivoCommand = {kivo, "-compile", row.w.folder + "/Main.kivo"};
        const std::vector<std::string> luaCommand = {"lua5.4", row.w.folder + "/main.lua"};
        // Both sides must accept the whole project before anything is timed.
        clearCache();
        const KivoBench::Spawned k = spawnAndWait(kivoCommand);
        if (k.status != 0 || k.out != "Compile OK\n")
            fail(std::to_string(files) + " files: kivo -compile exited " + std::to_string(k.status) + ":\n" + k.out);
        const KivoBench::Spawned l = spawnAndWait(luaCommand);
        if (l.status != 0 || l.out != std::to_string(files) + "\n")
            fail(std::to_string(files) + " files: lua5.4 exited " + std::to_string(l.status) + ": " + l.out);
        row.moduleBytes = cachedModule().size();
        std::vector<double> kivoTimes, luaTimes;
        for (int run = 0; run < Runs; ++run) {
            clearCache();
            const KivoBench::Spawned a = spawnAndWait(kivoCommand);
            if (a.status != 0)
                fail("kivo -compile failed on a timed run");
            kivoTimes.push_back(a.seconds());
            row.peakKb = std::max(row.peakKb, a.peakKilobytes);
            const KivoBench::Spawned b = spawnAndWait(luaCommand);
            if (b.status != 0)
                fail("lua5.4 failed on a timed run");
            luaTimes.push_back(b.seconds());
        }
        row.kivo = KivoBench::median(kivoTimes);
        row.lua = KivoBench::median(luaTimes);
        if (files == WarmFiles)
            warm = measureWarm(row.w.folder, files / 2, kivoCommand);
        std::filesystem::remove_all(row.w.folder);
        if (files == WarmFiles)
            warmCold = row.kivo;
        rows.push_back(row);
    }

    std::printf("kivo -compile against lua5.4 loading the same project, medians of %d processes:\n", Runs);
    std::printf("  %6s %9s %9s %10s %10s %11s %11s %7s %10s %10s %10s\n", "files", "kivo ln", "lua ln", "kivo ms",
        "lua ms", "kivo us/ln", "lua us/ln", "ratio", "peak MB", "module MB", "limit MB");
    for (const Row& r : rows) {
        const double moduleMb = double(r.moduleBytes) / (1 << 20);
        const double limitMb = 2.0 * moduleMb + 40.0;
        const double peakMb = double(r.peakKb) / 1024.0;
        const double ratio = r.kivoPerLine() / r.luaPerLine();
        std::printf("  %6d %9zu %9zu %10.1f %10.1f %11.2f %11.2f %6.2fx %10.1f %10.1f %10.1f\n", r.files, r.w.kivoLines,
            r.w.luaLines, r.kivo * 1e3, r.lua * 1e3, r.kivoPerLine() * 1e6, r.luaPerLine() * 1e6, ratio, peakMb,
            moduleMb, limitMb);
        const std::string key = std::to_string(r.files) + "_files";
        KivoBench::reportRatio("kivo_bench_project", "per_line_" + key, "lua5.4", ratio, "<=", 2.0);
        KivoBench::reportRatio(
            "kivo_bench_project", "peak_memory_" + key, "2x_module+40MB", peakMb / limitMb, "<=", 1.0);
    }
    const double growth = rows.back().kivoPerLine() / rows.front().kivoPerLine();
    std::printf(
        "  per-line cost from %d to %d files: %.2fx (goal <= 1.20x)\n", rows.front().files, rows.back().files, growth);
    KivoBench::reportRatio("kivo_bench_project", "per_line_growth_100_to_2000", "self", growth, "<=", 1.2);
    std::printf(
        "  warm rebuilds of the %d-file project, new processes, against its cold compile of %.1f ms:\n"
        "    after one edit in a function body %.1f ms (%.2fx faster, goal >= 10), nothing changed %.1f ms (%.1fx)\n",
        WarmFiles, warmCold * 1e3, warm.edited * 1e3, warmCold / warm.edited, warm.unchanged * 1e3,
        warmCold / warm.unchanged);
    KivoBench::reportRatio(
        "kivo_bench_project", "warm_rebuild_500_files_new_process", "cold/warm", warmCold / warm.edited, ">=", 10);
    KivoBench::reportRatio(
        "kivo_bench_project", "warm_rebuild_500_files_new_process_unchanged", "cold/warm", warmCold / warm.unchanged);
    std::filesystem::remove_all(g_cacheHome);
    return 0;
}
