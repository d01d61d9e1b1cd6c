// Start-up of an empty program through the headless runner, as processes.
//
// The benchmark starts itself again in three ways, each a fresh process
// timed from just before posix_spawn to its exit:
//   --nothing    returns at once from main: process creation and the loading
//                and relocation of the shared libraries everything links;
//   --phases     the headless run of the empty program, its phases timed
//                apart and written back: loading (spawn to main), registry
//                set-up (tokenizer, built-in component types, the main event
//                loop), standard library registration (the runtime, its
//                native tables and value types), compiling the module bytes,
//                and module creation with its run (root context, start
//                handler, turns until nothing is due);
//   the runner   kivo_test_runner on the same file, when it is built.
// The peer is the lua5.4 interpreter starting on an empty chunk, when it is
// installed. Both runs of the program must exit 0 with nothing printed.

#include "app/tests/support/project_runner.h"
#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/spawn_and_wait.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type_registry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int Runs = 21;
constexpr double GoalMs = 5.0;
const char* const PhaseNames[] = {"loading", "registries", "standard library", "compile", "module and run"};
constexpr int PhaseCount = 5;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kivo_bench_startup: %s\n", what.c_str());
    std::exit(1);
}

using KivoBench::nowNs;

// The child's side of --phases: times each step of the headless run and
// writes the durations (ns, space-separated) to the file named.
int runPhases(int64_t spawnedAt, const char* mainFile, const char* report)
{
    int64_t marks[PhaseCount + 1];
    marks[0] = spawnedAt;
    marks[1] = nowNs();
    Silver::registerScriptTokenizer();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EventLoop::initMainLoop();
    marks[2] = nowNs();
    Ruda::VM::Runtime::instance();
    marks[3] = nowNs();
    std::shared_ptr<Helium::Debug::Data> debug;
    const KString image = KivoTest::compileProject(KString::fromCString(mainFile), stderr, &debug);
    marks[4] = nowNs();
    if (image.isEmpty())
        return 1;
    KivoTest::RunOptions options;
    options.mainFile = KString::fromCString(mainFile);
    const int status = KivoTest::runModule(image, debug, options, stderr);
    marks[5] = nowNs();
    std::FILE* out = std::fopen(report, "w");
    if (!out)
        return 1;
    for (int i = 0; i < PhaseCount; ++i)
        std::fprintf(out, "%lld ", static_cast<long long>(marks[i + 1] - marks[i]));
    std::fclose(out);
    return status;
}

// Runs a program to its end, its standard output captured; one that cannot
// be started ends the benchmark.
KivoBench::Spawned spawnAndWait(const std::vector<std::string>& command)
{
    KivoBench::Spawned result = KivoBench::spawnAndWait(command);
    if (!result.error.empty())
        fail(result.error);
    return result;
}

bool onPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find(':', at), rest.size());
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(at, end - at)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

double median(std::vector<double> values)
{
    return KivoBench::median(values);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && !std::strcmp(argv[1], "--nothing"))
        return 0;
    if (argc == 5 && !std::strcmp(argv[1], "--phases"))
        return runPhases(std::strtoll(argv[2], nullptr, 10), argv[3], argv[4]);

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    char folderTemplate[] = "/tmp/kivo-bench-startup.XXXXXX";
    if (!mkdtemp(folderTemplate))
        fail("cannot make a temporary folder");
    const std::string folder = folderTemplate;
    const std::string mainFile = folder + "/App.kivo";
    const std::string report = folder + "/phases.txt";
    std::ofstream(mainFile) << "Object {\n}\n";
    const std::string runner = KIVO_BENCH_RUNNER;
    const bool haveRunner = !runner.empty() && access(runner.c_str(), X_OK) == 0;
    const bool haveLua = onPath("lua5.4");

    // Correctness first: the empty program runs cleanly and prints nothing.
    auto phasesCommand = [&] {
        return std::vector<std::string>{self, "--phases", std::to_string(nowNs()), mainFile, report};
    };
    const KivoBench::Spawned check = spawnAndWait(phasesCommand());
    if (check.status != 0 || !check.out.empty())
        fail("the empty program's headless run exited " + std::to_string(check.status) + " printing \"" + check.out +
            "\"");
    if (haveRunner) {
        const KivoBench::Spawned r = spawnAndWait({runner, mainFile});
        if (r.status != 0 || !r.out.empty())
            fail("kivo_test_runner exited " + std::to_string(r.status) + " printing \"" + r.out + "\"");
    }

    std::vector<double> nothing, phased, runnerTimes, lua;
    std::vector<std::vector<double>> phases(PhaseCount);
    for (int run = 0; run < Runs; ++run) {
        nothing.push_back(spawnAndWait({self, "--nothing"}).ms());
        const KivoBench::Spawned p = spawnAndWait(phasesCommand());
        if (p.status != 0)
            fail("a headless run failed");
        phased.push_back(p.ms());
        std::ifstream in(report);
        for (int i = 0; i < PhaseCount; ++i) {
            long long ns = -1;
            if (!(in >> ns) || ns < 0)
                fail("the phase report is incomplete");
            phases[size_t(i)].push_back(double(ns) / 1e6);
        }
        if (haveRunner)
            runnerTimes.push_back(spawnAndWait({runner, mainFile}).ms());
        if (haveLua)
            lua.push_back(spawnAndWait({"lua5.4", "-e", ""}).ms());
    }
    std::filesystem::remove_all(folder);

    std::printf("empty program, medians of %d processes (ms):\n", Runs);
    std::printf("  process that returns at once      %7.2f\n", median(nothing));
    std::printf("  headless run, spawn to exit       %7.2f  (goal <= %.1f)\n", median(phased), GoalMs);
    for (int i = 0; i < PhaseCount; ++i)
        std::printf("    %-31s %7.2f\n", PhaseNames[i], median(phases[size_t(i)]));
    std::printf("    exit (after the run)            %7.2f\n",
        std::max(
            0.0, median(phased) - [&] {
                double sum = 0;
                for (const auto& p : phases)
                    sum += median(p);
                return sum;
            }()));
    if (haveRunner)
        std::printf("  kivo_test_runner, spawn to exit   %7.2f\n", median(runnerTimes));
    if (haveLua)
        std::printf("  lua5.4 -e '', spawn to exit       %7.2f\n", median(lua));
    else
        std::printf("  lua5.4 not installed: no peer\n");

    const double ours = haveRunner ? median(runnerTimes) : median(phased);
    KivoBench::reportRatio("kivo_bench_startup", "empty_program_ms_vs_5ms", "budget", ours / GoalMs, "<=", 1.0);
    if (haveLua)
        KivoBench::reportRatio("kivo_bench_startup", "empty_program", "lua5.4", ours / median(lua), "<=", 2.0);
    return 0;
}
