// Compile cache benchmark: the cache calls the compile path makes, medians
// of several runs.
//
// `kivo -compile` compiles through a compiler without a shared cache: the
// compiler's internal cache parses every file it is asked for. (Around that
// compile it uses the on-disk module cache, measured below.) On a generated
// project of 100 component files
// written to a temporary folder and compiled as -compile does (a folder
// drive, the built-in component types):
// - the cold compile, and the share of it that the cache lookups take (each
//   file's text looked up in a fresh internal cache, as the unit loader does);
// - the same compile through a shared cache already holding the parses (what
//   a second compile in one process would take; no user path does today, so
//   no goal). Its module bytes must be the cold compile's, and both must have
//   compiled without errors, before anything is timed.
// Warm rebuilds, on the generated 500- and 2,000-file projects of kivo_bench_project
// (component files with states companions): after one edit inside a function
// body of one file,
// - a recompile in the same process through a shared cache holding the
//   parses of the unchanged files,
// - and the compile path of `kivo -compile` (the on-disk module cache) in
//   this process: after the edit, and with nothing changed,
// each against a cold compile of the edited project (goal: at least 10x
// faster; moonshot: under 16 ms, one frame). Every path's module bytes must
// be the cold compile's first.
// A types-only compile (option 0x40) of 20,000 of those files through the
// folder drive, against the lua5.4 interpreter loading the equivalent Lua
// files (loadfile of each), a process each run (goal: at most 2x).
// The shared cache's own figures stay: a hit for a 200 KB source (the speed
// of its full-text compare, goal at least 5 GB/s) and, while one thread
// parses a 200 KB file under the cache's lock, the longest wait of another
// thread's hits for a different file (goal below 16 ms).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/generated_project.h"
#include "bench/support/spawn_and_wait.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/driver/warm_compile.h"
#include "core/fs/path.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
                KivoBench::mismatch("kivo_bench_compile_cache", "a lookup of the same text gave no unit");
        }
        runs.push_back(seconds(start) / Lookups);
    }
    const double hit = median(runs);
    std::printf("shared parsed-unit cache hit, %d KB source: %.2f us per lookup, compare %.1f GB/s (goal >= 5)\n",
        source.length() / 1024, hit * 1e6, double(source.length()) / hit / 1e9);
    KivoBench::reportRatio(
        "kivo_bench_compile_cache", "shared_hit_compare_GB/s", "-", double(source.length()) / hit / 1e9, ">=", 5);
}

constexpr int ProjectFiles = 100;
constexpr int BindingsPerFile = 40;
constexpr int FunctionsPerFile = 6;

// The generated project, path (relative to its folder) to text: component
// files of bindings, functions and an anchored child, and a main file
// holding one instance of each.
std::map<std::string, std::string> generateProject()
{
    std::map<std::string, std::string> files;
    std::string main = "Item {\n";
    for (int f = 0; f < ProjectFiles; ++f) {
        const std::string name = "C" + std::to_string(f);
        std::string text = "Item {\n    width: 200\n    property Int a: 2\n    property Int c: 3\n";
        for (int k = 0; k < BindingsPerFile; ++k)
            text += "    property Int b" + std::to_string(k) + ": (a + " + std::to_string(k) + ") * (c - 1)\n";
        for (int j = 0; j < FunctionsPerFile; ++j) {
            text += "    function f" + std::to_string(j) +
                "(Int n) -> Int {\n"
                "        var total = 0\n"
                "        for (var i = 0; i < n; i++) {\n"
                "            total += i * " +
                std::to_string(j) +
                " + 1\n"
                "        }\n"
                "        return total\n"
                "    }\n";
        }
        text +=
            "    Item {\n        anchor left = parent.left + 10\n        anchor right = parent.right - 10\n    }\n}\n";
        files[name + ".kivo"] = text;
        main += "    property " + name + " c" + std::to_string(f) + ": " + name + " { }\n";
    }
    files["Main.kivo"] = main + "}\n";
    return files;
}

struct Compiled {
    double seconds = 0;
    KString module;
    std::string firstError;
};

// One compile of the main file as -compile makes it, through cache when
// given (else the compiler's internal one).
Compiled compileOnce(const std::string& mainFile, Helium::CompilerCache* cache)
{
    Compiled run;
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    {
        Helium::Compiler compiler;
        if (cache)
            compiler.setCompilerCache(cache);
        const auto start = Clock::now();
        run.module = compiler.compile(FS::Path(drive, KString::fromUtf8(mainFile)));
        run.seconds = seconds(start);
        if (!compiler.errors().empty())
            run.firstError = compiler.errors().front().toString().toUtf8().toStdString();
    }
    drive->release();
    return run;
}

// Module bytes compared past the image's first word, the compile serial
// that each compile of a process numbers anew.
bool sameModuleBytes(const KString& a, const KString& b)
{
    constexpr int Serial = 4;
    return a.length() == b.length() && a.length() >= Serial &&
        std::memcmp(a.constData() + Serial, b.constData() + Serial, size_t(a.length() - Serial)) == 0;
}

void measureCompilePath()
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    char folderName[] = "/tmp/kivo-bench-project.XXXXXX";
    if (!mkdtemp(folderName))
        KivoBench::mismatch("kivo_bench_compile_cache", "no temporary folder for the project");
    const std::filesystem::path folder(folderName);
    const auto files = generateProject();
    std::vector<std::pair<KString, KString>> texts; // path, text
    size_t bytes = 0;
    for (const auto& [name, text] : files) {
        std::ofstream(folder / name) << text;
        texts.emplace_back(KString::fromUtf8((folder / name).string()), KString::fromUtf8(text));
        bytes += text.size();
    }
    const std::string mainFile = (folder / "Main.kivo").string();

    // Both paths must give the same module, without errors.
    const Compiled cold = compileOnce(mainFile, nullptr);
    Helium::CompilerCache shared;
    (void)compileOnce(mainFile, &shared);
    const Compiled warm = compileOnce(mainFile, &shared);
    if (!cold.firstError.empty() || cold.module.isEmpty())
        KivoBench::mismatch("kivo_bench_compile_cache", "the project does not compile: " + cold.firstError);
    if (!sameModuleBytes(warm.module, cold.module))
        KivoBench::mismatch("kivo_bench_compile_cache", "the compile through a shared cache gave other module bytes");

    const uint32_t options = Helium::Compiler().options();
    std::vector<double> colds, lookups, warms;
    for (int run = 0; run < 7; ++run) {
        colds.push_back(compileOnce(mainFile, nullptr).seconds);
        double lookup = 0;
        {
            Helium::CompilerCache internal(Helium::CompilerCache::Internal{}, nullptr);
            for (const auto& [path, text] : texts) {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(internal.lookup(text, path, options, 0));
                lookup += seconds(start);
            }
        }
        lookups.push_back(lookup);
        warms.push_back(compileOnce(mainFile, &shared).seconds);
    }
    std::filesystem::remove_all(folder);
    const double coldTime = median(colds), lookupTime = median(lookups), warmTime = median(warms);
    std::printf("-compile of %d files (%zu KB, module %d KB): %.1f ms; its cache lookups (every one a parse, in the "
                "compiler's internal cache) %.1f ms, %.0f%% of it\n",
        int(files.size()), bytes / 1024, cold.module.length() / 1024, coldTime * 1e3, lookupTime * 1e3,
        100 * lookupTime / coldTime);
    std::printf("  the same compile through a shared cache holding the parses (no user path today): %.1f ms, cold / "
                "warm %.2fx (no goal)\n",
        warmTime * 1e3, coldTime / warmTime);
    KivoBench::reportRatio(
        "kivo_bench_compile_cache", "cache_lookups_share_of_compile", "-compile", lookupTime / coldTime);
    KivoBench::reportRatio("kivo_bench_compile_cache", "compile_shared_cache_vs_cold", "-compile", warmTime / coldTime);
}

// One compile as compileOnce makes it, timed from the compiler's making to
// its end (what a user waits for, and what the module cache path's time
// holds too).
Compiled compileTimedWhole(const std::string& mainFile, Helium::CompilerCache* cache)
{
    Compiled run;
    const auto start = Clock::now();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    {
        Helium::Compiler compiler;
        if (cache)
            compiler.setCompilerCache(cache);
        run.module = compiler.compile(FS::Path(drive, KString::fromUtf8(mainFile)));
        if (!compiler.errors().empty())
            run.firstError = compiler.errors().front().toString().toUtf8().toStdString();
    }
    drive->release();
    run.seconds = seconds(start);
    return run;
}

// One compile of mainFile as `kivo -compile` makes it: through the on-disk
// module cache of the user's cache folder.
Compiled compileThroughModuleCache(const std::string& mainFile)
{
    Compiled run;
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    const auto start = Clock::now();
    run.module = Helium::compileThroughModuleCache(
        FS::Path(drive, KString::fromUtf8(mainFile)), "kivo -compile", [&run](const FS::Path& path) {
            Helium::Compiler compiler;
            KString module = compiler.compile(path);
            if (!compiler.errors().empty())
                run.firstError = compiler.errors().front().toString().toUtf8().toStdString();
            return module;
        });
    run.seconds = seconds(start);
    drive->release();
    return run;
}

// The generated project of the warm rows in a temporary folder, its module
// cache beside it (inside it, its files would change the folder's listing,
// which the warm compile's decision must take for a change), and the edit:
// one constant inside the body of one file's first function, flipped back
// and forth, or (grows) a longer sum, which changes the function's length.
struct EditedProject {
    std::filesystem::path folder;
    std::string cacheHome;
    std::filesystem::path editedFile;
    std::string original, edited, mainFile;
    bool isEdited = false;

    explicit EditedProject(const int Files, const char* Bench, const bool grows = false)
    {
        char folderName[] = "/tmp/kivo-bench-warm.XXXXXX";
        if (!mkdtemp(folderName))
            KivoBench::mismatch(Bench, "no temporary folder for the project");
        folder = folderName;
        cacheHome = folder.string() + "-cache";
        setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        editedFile = folder / ("C" + std::to_string(Files / 2) + ".kivo");
        original = BenchProject::writeProject(folder, Files, "Main.kivo")[size_t(Files / 2)];
        edited = original;
        const size_t at = edited.find(" + 1\n        }\n        return total");
        if (at == std::string::npos)
            KivoBench::mismatch(Bench, "the generated file has no function body to edit");
        edited.replace(at, 4, grows ? " + 1 + 1" : " + 2");
        mainFile = (folder / "Main.kivo").string();
    }
    ~EditedProject()
    {
        unsetenv("XDG_CACHE_HOME");
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(cacheHome);
    }
    void flip()
    {
        isEdited = !isEdited;
        std::ofstream(editedFile, std::ios::trunc) << (isEdited ? edited : original);
    }
};

void measureWarmRebuilds(const int Files)
{
    constexpr const char* Bench = "kivo_bench_compile_cache";
    EditedProject project(Files, Bench);
    auto flip = [&] { project.flip(); };
    bool& isEdited = project.isEdited;
    const std::string& mainFile = project.mainFile;

    // Before timing: after an edit, every warm path gives the module bytes of
    // a cold compile of the edited project.
    Helium::CompilerCache shared;
    (void)compileOnce(mainFile, &shared);
    (void)compileThroughModuleCache(mainFile);
    flip();
    const Compiled cold = compileOnce(mainFile, nullptr);
    if (!cold.firstError.empty() || cold.module.isEmpty())
        KivoBench::mismatch(Bench, "the generated project does not compile: " + cold.firstError);
    if (!sameModuleBytes(compileOnce(mainFile, &shared).module, cold.module))
        KivoBench::mismatch(Bench, "the warm rebuild through the shared cache gave other module bytes");
    if (!sameModuleBytes(compileThroughModuleCache(mainFile).module, cold.module))
        KivoBench::mismatch(Bench, "the rebuild through the module cache gave other module bytes after the edit");
    if (!sameModuleBytes(compileThroughModuleCache(mainFile).module, cold.module))
        KivoBench::mismatch(Bench, "the module cache's answer for the unchanged project is not its module");

    // The warm compile: after the edit (the dirty compound compiled alone
    // and linked with the kept segments), with nothing changed (the kept
    // segments linked), and in a new compiler object from the stored record
    // and segments.
    Helium::WarmCompile kept(true);
    size_t compiledSegments = 0;
    size_t contextCompounds = 0;
    auto warmCompile = [&](Helium::WarmCompile& warm, bool expectLinked, const char* what) {
        const auto start = Clock::now();
        Helium::WarmResult result = warm.compile(FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(mainFile)));
        const double time = seconds(start);
        if (result.module.isEmpty() || result.linked != expectLinked)
            KivoBench::mismatch(Bench,
                std::string("the warm compile ") + what +
                    " took another path: " + result.coldReason.toUtf8().toStdString());
        if (!result.dirty.empty()) {
            compiledSegments = result.segmentsCompiled;
            contextCompounds = result.compiledForContext;
        }
        return std::make_pair(time, result.module);
    };
    KivoIDEDrive::shared()->retain();
    (void)warmCompile(kept, false, "with no record");
    if (!sameModuleBytes(warmCompile(kept, true, "with nothing changed").second, cold.module))
        KivoBench::mismatch(Bench, "the kept segments linked gave other module bytes");
    flip();
    (void)warmCompile(kept, true, "after the edit");
    flip();
    if (!sameModuleBytes(warmCompile(kept, true, "after the edit").second, cold.module))
        KivoBench::mismatch(Bench, "the warm compile after the edit gave other module bytes");
    {
        Helium::WarmCompile fresh(true);
        if (!sameModuleBytes(warmCompile(fresh, true, "from stored segments").second, cold.module))
            KivoBench::mismatch(Bench, "the stored segments linked gave other module bytes");
    }

    bool keptEdited = isEdited;
    std::vector<double> colds, warms, diskEdits, diskHits, warmEdits, warmHits, storedHits;
    for (int run = 0; run < 5; ++run) {
        flip();
        colds.push_back(compileTimedWhole(mainFile, nullptr).seconds);
        flip();
        warms.push_back(compileTimedWhole(mainFile, &shared).seconds);
        flip();
        diskEdits.push_back(compileThroughModuleCache(mainFile).seconds);
        diskHits.push_back(compileThroughModuleCache(mainFile).seconds);
        // The project as the warm compile last saw it differs by the edit.
        if (isEdited == keptEdited)
            flip();
        warmEdits.push_back(warmCompile(kept, true, "after the edit").first);
        keptEdited = isEdited;
        warmHits.push_back(warmCompile(kept, true, "with nothing changed").first);
        Helium::WarmCompile fresh(true);
        storedHits.push_back(warmCompile(fresh, true, "from stored segments").first);
    }
    KivoIDEDrive::shared()->release();
    const double coldTime = median(colds), warmTime = median(warms);
    const double diskEdit = median(diskEdits), diskHit = median(diskHits);
    std::printf("warm rebuilds of %d files (module %d KB) after one edit, against a cold compile of %.1f ms:\n", Files,
        cold.module.length() / 1024, coldTime * 1e3);
    std::printf("  same process, shared parsed-unit cache: %.1f ms, %.2fx faster (goal >= 10)\n", warmTime * 1e3,
        coldTime / warmTime);
    std::printf("  the -compile path (on-disk module cache), after the edit: %.1f ms, %.2fx faster (goal >= 10)\n",
        diskEdit * 1e3, coldTime / diskEdit);
    std::printf("  the -compile path with nothing changed: %.1f ms, %.1fx faster\n", diskHit * 1e3, coldTime / diskHit);
    std::printf(
        "  the fastest warm path against one frame: %.1f ms (moonshot < 16)\n", std::min(warmTime, diskEdit) * 1e3);
    const std::string key = std::to_string(Files) + "_files";
    KivoBench::reportRatio(Bench, "warm_rebuild_" + key + "_in_process", "cold/warm", coldTime / warmTime, ">=", 10);
    KivoBench::reportRatio(
        Bench, "warm_rebuild_" + key + "_module_cache_after_edit", "cold/warm", coldTime / diskEdit, ">=", 10);
    KivoBench::reportRatio(Bench, "warm_rebuild_" + key + "_module_cache_unchanged", "cold/warm", coldTime / diskHit);
    const double warmEdit = median(warmEdits), warmHit = median(warmHits), storedHit = median(storedHits);
    std::printf("  the warm compile after the edit (%zu segment compiled, %zu compounds for context, the rest "
                "kept): %.1f ms, %.2fx faster (goal >= 10, moonshot < 16 ms)\n",
        compiledSegments, contextCompounds, warmEdit * 1e3, coldTime / warmEdit);
    std::printf("  the warm compile with nothing changed (kept segments linked): %.1f ms, %.1fx faster\n",
        warmHit * 1e3, coldTime / warmHit);
    std::printf("  the same in a new compiler object (stored record and segments): %.1f ms, %.1fx faster\n",
        storedHit * 1e3, coldTime / storedHit);
    KivoBench::reportRatio(Bench, "warm_compile_" + key + "_body_edit", "cold/warm", coldTime / warmEdit, ">=", 10);
    KivoBench::reportRatio(Bench, "warm_compile_" + key + "_unchanged_linked", "cold/warm", coldTime / warmHit);
    KivoBench::reportRatio(Bench, "warm_compile_" + key + "_unchanged_stored", "cold/warm", coldTime / storedHit);
}

// One warm compile, a function of its own so that a profiler can collect
// inside it alone (callgrind --toggle-collect='*warmCompileToProfile*').
[[gnu::noinline]] Helium::WarmResult warmCompileToProfile(Helium::WarmCompile& warm, const std::string& mainFile)
{
    return warm.compile(FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(mainFile)));
}

// "--edits": body edits of one file, each compiled by one WarmCompile, with
// nothing else timed (for profiles of the edit path); the last module is
// checked against a cold compile.
void profileWarmEdits(const int Files, const int Edits, const bool grows)
{
    constexpr const char* Bench = "kivo_bench_compile_cache";
    EditedProject project(Files, Bench, grows);
    // Files older than the racy margin, as an edited project's are.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    KivoIDEDrive::shared()->retain();
    Helium::WarmCompile kept(true);
    if (kept.compile(FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(project.mainFile))).module.isEmpty())
        KivoBench::mismatch(Bench, "the generated project does not compile");
    std::vector<double> times;
    KString module;
    for (int edit = 0; edit < Edits; ++edit) {
        project.flip();
        const auto start = Clock::now();
        Helium::WarmResult result = warmCompileToProfile(kept, project.mainFile);
        times.push_back(seconds(start));
        if (!result.linked || result.segmentsCompiled != 1)
            KivoBench::mismatch(Bench, "a body edit took another path: " + result.coldReason.toUtf8().toStdString());
        module = std::move(result.module);
    }
    if (!sameModuleBytes(module, compileOnce(project.mainFile, nullptr).module))
        KivoBench::mismatch(Bench, "the warm compile after the edits gave other module bytes");
    KivoIDEDrive::shared()->release();
    std::printf("%d body edits%s of %d files, one WarmCompile: median %.1f ms\n", Edits,
        grows ? " changing the code's length" : "", Files, median(times) * 1e3);
}

void measureTypesOnly(int Files = 20000, int runs = 5)
{
    constexpr const char* Bench = "kivo_bench_compile_cache";
    char folderName[] = "/tmp/kivo-bench-types.XXXXXX";
    if (!mkdtemp(folderName))
        KivoBench::mismatch(Bench, "no temporary folder for the types-only project");
    const std::filesystem::path folder(folderName);
    std::string main = "Item {\n";
    std::string luaMain = "local n = 0\n";
    for (int f = 0; f < Files; ++f) {
        const std::string name = "C" + std::to_string(f);
        const BenchProject::ComponentFile file = BenchProject::componentFile(name, 20, 4);
        std::ofstream(folder / (name + ".kivo")) << file.kivo;
        std::ofstream(folder / (name + ".states.kivo")) << file.states;
        std::ofstream(folder / (name + ".lua")) << file.lua;
        main += "    property " + name + " c" + std::to_string(f) + ": " + name + " { }\n";
        luaMain += "if assert(loadfile(\"" + (folder / (name + ".lua")).string() + "\")) then n = n + 1 end\n";
    }
    std::ofstream(folder / "Main.kivo") << main + "}\n";
    std::ofstream(folder / "main.lua") << luaMain + "print(n)\n";
    const std::string mainFile = (folder / "Main.kivo").string();
    const std::vector<std::string> luaCommand = {"lua5.4", (folder / "main.lua").string()};

    // One types-only compile; files gets the number of component files whose
    // root declared the 21 generated properties, teardown the time the
    // compiler's destruction took of it, stages the seconds of its load, its
    // script types and the rest (meta-objects and member types).
    using StageTimes = std::array<double, 3>;
    // The processor time of the process (every thread) and of the calling
    // thread, in seconds: the machine's load moves them far less than the
    // wall time.
    auto processorTimes = [] {
        rusage usage{};
        (void)getrusage(RUSAGE_SELF, &usage);
        timespec own{};
        (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
        auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        return std::array<double, 2>{
            toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime), double(own.tv_sec) + double(own.tv_nsec) * 1e-9};
    };
    std::vector<double> processTimes, threadTimes;
    auto compile = [&](size_t* files, double* teardown, StageTimes* stages) {
        FS::Drive* drive = KivoIDEDrive::shared();
        drive->retain();
        const std::array<double, 2> processorStart = processorTimes();
        const auto start = Clock::now();
        std::string firstError;
        Clock::time_point compiled;
        {
            // One load, as every compile on this drive opens (kivo -compile,
            // the environment's build): each folder's letter case is resolved
            // once, not per file.
            const KivoIDEDrive::LoadScope load(KivoIDEDrive::shared());
            std::optional<Helium::Compiler> held(std::in_place);
            Helium::Compiler& compiler = *held;
            compiler.setOptions(Helium::Compiler::NoSuggestionPasses);
            (void)compiler.compile(FS::Path(drive, KString::fromUtf8(mainFile)));
            if (!compiler.errors().empty())
                firstError = compiler.errors().front().toString().toUtf8().toStdString();
            if (files) {
                *files = 0;
                for (const Helium::CompoundUnit* unit : compiler.compoundOrder()) {
                    if (unit->asElement() && !unit->roots.empty() &&
                        unit->roots.front()->propertyDeclarations.size() == 21)
                        ++*files;
                }
            }
            compiled = Clock::now();
            if (stages) {
                using Stage = Helium::StageClock::Stage;
                // The types-only stop marks no stage after the script types:
                // the rest of the compile is the meta-objects and member types.
                const double load = compiler.stageSeconds(Stage::Load);
                const double types = compiler.stageSeconds(Stage::Types);
                *stages = {load, types, std::chrono::duration<double>(compiled - start).count() - load - types};
            }
            held.reset();
            if (teardown)
                *teardown = std::chrono::duration<double>(Clock::now() - compiled).count();
        }
        const double elapsed = seconds(start);
        const std::array<double, 2> processorEnd = processorTimes();
        if (stages) {
            processTimes.push_back(processorEnd[0] - processorStart[0]);
            threadTimes.push_back(processorEnd[1] - processorStart[1]);
        }
        drive->release();
        if (!firstError.empty())
            KivoBench::mismatch(Bench, "the types-only compile failed: " + firstError);
        return elapsed;
    };
    size_t compiled = 0;
    (void)compile(&compiled, nullptr, nullptr);
    if (compiled != size_t(Files))
        KivoBench::mismatch(Bench,
            "the types-only compile declared " + std::to_string(compiled) + " of " + std::to_string(Files) + " files");
    const KivoBench::Spawned check = KivoBench::spawnAndWait(luaCommand, environ);
    if (!check.error.empty() || check.status != 0 || check.out != std::to_string(Files) + "\n")
        KivoBench::mismatch(Bench, "lua5.4 did not load the project: " + check.error + check.out);
    std::vector<double> kivoTimes, luaTimes, teardownTimes;
    std::array<std::vector<double>, 3> stageTimes;
    for (int run = 0; run < runs; ++run) {
        double teardown = 0;
        StageTimes stages{};
        kivoTimes.push_back(compile(nullptr, &teardown, &stages));
        teardownTimes.push_back(teardown);
        for (size_t stage = 0; stage < stages.size(); ++stage)
            stageTimes[stage].push_back(stages[stage]);
        luaTimes.push_back(KivoBench::spawnAndWait(luaCommand, environ).seconds());
    }
    std::filesystem::remove_all(folder);
    const double kivo = median(kivoTimes), lua = median(luaTimes);
    std::printf("types-only compile of %d files: %.1f ms (the compiler's teardown %.1f ms of it), lua5.4 loading "
                "the same files %.1f ms, %.2fx (goal <= 2)\n",
        Files, kivo * 1e3, median(teardownTimes) * 1e3, lua * 1e3, kivo / lua);
    std::printf("  of it: load %.1f ms, script types (with machine links and imports) %.1f ms, meta-objects and "
                "member types %.1f ms\n",
        median(stageTimes[0]) * 1e3, median(stageTimes[1]) * 1e3, median(stageTimes[2]) * 1e3);
    std::printf("  processor time: %.1f ms of all threads, %.1f ms of the compiling thread\n",
        median(processTimes) * 1e3, median(threadTimes) * 1e3);
    KivoBench::reportRatio(Bench, "types_only_" + std::to_string(Files) + "_files", "lua5.4", kivo / lua, "<=", 2.0);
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
    KivoBench::reportRatio("kivo_bench_compile_cache", "lock_wait_ms", "-", longest * 1e3, "<", 16);
}

// What storing every segment and the build record costs the cold compile of
// `kivo -compile`, and what the stored files give a new process: on the
// generated 500- and 2,000-file projects, a cold compile as the command
// line made it before (the trees and IR released before the link, nothing
// stored) against the warm compile's cold one (released the same way, every
// segment and the record written), interleaved in this process; then new
// `kivo -compile` processes of the unchanged project whose stored module is
// gone, linking the stored segments, against cold new processes. Both
// compiles must give the same bytes, and so must both processes, first.
void measureStoringAndStoredLinks()
{
    constexpr const char* Bench = "kivo_bench_compile_cache";
    const std::string kivo = KIVO_BENCH_KIVO;
    for (const int files : {500, 2000}) {
        char folderName[] = "/tmp/kivo-bench-store.XXXXXX";
        if (!mkdtemp(folderName))
            KivoBench::mismatch(Bench, "no temporary folder for the project");
        const std::filesystem::path folder(folderName);
        // Beside the project (see measureWarmRebuilds).
        const std::filesystem::path cache = folder.string() + "-cache";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        BenchProject::writeProject(folder, files, "Main.kivo");
        const std::string mainFile = (folder / "Main.kivo").string();
        const FS::Path mainPath(KivoIDEDrive::shared(), KString::fromUtf8(mainFile));

        // The process's CPU time of each side beside its wall time: on a
        // loaded machine the difference is waiting (for a core, or for the
        // files written).
        auto cpuNow = [] {
            timespec t{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        };
        std::vector<double> plainCpus, storingCpus;
        auto plain = [&](KString* module) {
            const double cpu = cpuNow();
            const auto start = Clock::now();
            Helium::Compiler compiler;
            compiler.setReleasesUnitsBeforeLink(true);
            KString data = compiler.compile(mainPath);
            if (data.isEmpty() || !compiler.errors().empty())
                KivoBench::mismatch(Bench, "the plain compile failed");
            if (module)
                *module = std::move(data);
            plainCpus.push_back(cpuNow() - cpu);
            return seconds(start);
        };
        auto storing = [&](KString* module) {
            std::filesystem::remove_all(cache);
            const double cpu = cpuNow();
            const auto start = Clock::now();
            Helium::WarmCompile warm;
            warm.setReleasesUnits(true);
            Helium::WarmResult result = warm.compile(mainPath);
            if (result.module.isEmpty() || result.linked)
                KivoBench::mismatch(Bench, "the storing compile failed or linked");
            if (module)
                *module = std::move(result.module);
            storingCpus.push_back(cpuNow() - cpu);
            return seconds(start);
        };
        KString plainModule, storedModule;
        (void)plain(&plainModule);
        (void)storing(&storedModule);
        if (!sameModuleBytes(plainModule, storedModule))
            KivoBench::mismatch(Bench, "the storing compile gave other module bytes");
        size_t storedBytes = 0;
        for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(cache))
            storedBytes += entry.is_regular_file() ? size_t(entry.file_size()) : 0;

        // New processes: cold (an empty cache folder), and linking the
        // stored segments (only the module cache's entry removed).
        const std::vector<std::string> command = {kivo, "-compile", mainFile};
        const std::string moduleFile =
            Helium::binaryCachePath(Helium::moduleCacheNameKey(KString::fromUtf8(mainFile))).toUtf8().toStdString();
        const std::string manifest =
            Helium::binaryCacheSideFile(Helium::moduleCacheNameKey(KString::fromUtf8(mainFile)), KString(".inputs"))
                .toUtf8()
                .toStdString();
        auto storedBody = [&] {
            const std::string text =
                Helium::binaryCacheFileBytes(Helium::moduleCacheNameKey(KString::fromUtf8(mainFile)))
                    .value_or(std::string());
            return text.size() > 108 ? text.substr(108) : std::string();
        };
        auto process = [&](bool cold, std::string* body) {
            if (cold)
                std::filesystem::remove_all(cache);
            std::filesystem::remove(moduleFile);
            std::filesystem::remove(manifest);
            const KivoBench::Spawned run = KivoBench::spawnAndWait(command, environ);
            if (run.status != 0 || run.out != "Compile OK\n")
                KivoBench::mismatch(Bench, "kivo -compile failed: " + run.error + run.out);
            if (body)
                *body = storedBody();
            return run;
        };
        std::string coldBody, linkedBody;
        (void)process(true, &coldBody);
        (void)process(false, &linkedBody);
        if (coldBody.empty() || coldBody != linkedBody)
            KivoBench::mismatch(Bench, "the process linking stored segments gave other module bytes");

        std::vector<double> plains, storings, colds, links;
        for (int run = 0; run < 5; ++run) {
            plains.push_back(plain(nullptr));
            storings.push_back(storing(nullptr));
            const KivoBench::Spawned cold = process(true, nullptr);
            const KivoBench::Spawned linked = process(false, nullptr);
            colds.push_back(cold.seconds());
            links.push_back(linked.seconds());
        }
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(cache);
        const double plainTime = median(plains), storingTime = median(storings);
        const double coldTime = median(colds), linkTime = median(links);
        const double plainCpu = median(plainCpus), storingCpu = median(storingCpus);
        std::printf("cold compile of %d files: %.1f ms plain, %.1f ms storing every segment and the record "
                    "(%.1f MB stored), %+.1f%%; CPU time %.1f ms and %.1f ms, %+.1f%%\n",
            files, plainTime * 1e3, storingTime * 1e3, double(storedBytes) / (1 << 20),
            100 * (storingTime / plainTime - 1), plainCpu * 1e3, storingCpu * 1e3, 100 * (storingCpu / plainCpu - 1));
        std::printf("  new kivo -compile processes: cold %.1f ms, unchanged project linked from stored segments "
                    "%.1f ms, %.2fx faster (goal >= 10)\n",
            coldTime * 1e3, linkTime * 1e3, coldTime / linkTime);
        const std::string key = std::to_string(files) + "_files";
        KivoBench::reportRatio(Bench, "cold_storing_vs_plain_" + key, "plain", storingTime / plainTime);
        KivoBench::reportRatio(
            Bench, "new_process_unchanged_stored_segments_" + key, "cold/warm", coldTime / linkTime, ">=", 10);
    }
}

} // namespace

// "--warm [files]": the warm rebuild rows alone (to profile them);
// "--stored": the storing and new-process rows alone; "--types [files]
// [runs]": the types-only row alone (smaller or single runs, to profile
// them); "--edits [files]
// [count] [grow]": body edits alone, for profiles (grow: edits that change
// the function's length, which link whole).
int main(int argc, char** argv)
{
    if (argc >= 2 && std::string_view(argv[1]) == "--warm") {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        measureWarmRebuilds(argc >= 3 ? std::max(2, std::atoi(argv[2])) : 500);
        return 0;
    }
    if (argc >= 2 && std::string_view(argv[1]) == "--edits") {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        profileWarmEdits(argc >= 3 ? std::max(2, std::atoi(argv[2])) : 500,
            argc >= 4 ? std::max(1, std::atoi(argv[3])) : 9, argc >= 5 && std::string_view(argv[4]) == "grow");
        return 0;
    }
    if (argc >= 2 && std::string_view(argv[1]) == "--types") {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        measureTypesOnly(
            argc >= 3 ? std::max(1, std::atoi(argv[2])) : 20000, argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--stored") {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        measureStoringAndStoredLinks();
        return 0;
    }
    measureCompilePath();
    measureWarmRebuilds(500);
    measureWarmRebuilds(2000);
    measureStoringAndStoredLinks();
    measureTypesOnly();
    measureHit();
    measureLockWait();
    return 0;
}
