// The environment's start-up against a plain program, on an Xvfb server and
// openbox of its own, all on llvmpipe.
//
//   start-up   `kivo -startuptime -open fixtures/ide_shell/hello` from just
//              before posix_spawn to its "Startup time: <N>ms" line, which it
//              prints after the main window's first frame, twice: from the
//              source tree (the checkout's interface module, compiled by
//              each start; the cache folder, Mesa's shader cache among it,
//              warm after the first run) and from a bundle (the binary
//              in a temporary prefix, its share/kivo/kivo.fs written by its
//              own -buildbundle, no source tree). Against this benchmark
//              started again with --peer: a plain XCB window of 1200 x 700
//              with an EGL desktop-GL context that waits for its Expose,
//              clears, swaps, finishes (glFinish) and prints "ready". Goal:
//              at most 4.5x the peer, and under 300 ms, for both. Each
//              start's shares come from its "Startup shares" line
//              (KIVO_STARTUP_SHARES set): X and EGL, module, root, first
//              paint, printed as medians beside the total.
//   cold tree  the source-tree start-up with an empty cache folder (no
//              Mesa shader cache, no compile cache; 5 runs, with shares);
//              and `kivo -compile` of a generated 5,400-line module, spawn to
//              exit, cold (an empty cache folder each run) and cached (the
//              module cache of an earlier compile), 5 runs each, alternated.
//              Goals: 0.10 s cold, 0.01 s cached.
//   forwarding `kivo -open fixtures/ide_shell/hello` while an environment of
//              the same profile runs: from the spawn to its exit with 0
//              once it has handed its target over; against `kivo -version`,
//              spawn to exit. Goal: at most 3x.
//
// Each side is timed the same way, from the spawn to its line on standard
// output; both must print it, or the benchmark stops. Medians of 11 runs,
// the sides interleaved.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/generated_project.h"
#include "bench/support/plain_egl_window.h"
#include "support/xvfb_server.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const char* const Bench = "kivo_bench_environment";
constexpr int Width = 1200;
constexpr int Height = 700;
std::string g_self;
std::string g_display;
std::string g_scratch;
KivoTest::XvfbServer* g_server = nullptr;
// The environment the forwarding starts reach, while it runs.
pid_t g_forwardTarget = -1;
// The bundle's prefix (bin/kivo, share/kivo/kivo.fs) and the empty folder
// its runs name as the source tree.
std::string g_bundle;
std::string g_noSourceTree;
// The generated module of the cold-tree compiles.
std::string g_generatedMain;

// Where a start-up's time went, from its "Startup shares" line.
struct Shares {
    double values[4] = {-1, -1, -1, -1}; // X and EGL, module, root, first paint (ms)
    double own = -1; // its own "Startup time", counted from main (ms)
    double spawned = -1; // from the spawn to its line (ms)
};
const char* const ShareNames[4] = {"X and EGL", "module", "root", "first paint"};
std::map<std::string, std::vector<Shares>> g_shares;

[[noreturn]] void finish(int status)
{
    std::fflush(nullptr);
    if (g_forwardTarget > 0) {
        kill(g_forwardTarget, SIGKILL);
        waitpid(g_forwardTarget, nullptr, 0);
    }
    if (g_server)
        g_server->stop();
    if (!g_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
    std::_Exit(status);
}

[[noreturn]] void fail(const std::string& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", Bench, what.c_str());
    finish(1);
}

// --- timing --------------------------------------------------------------

// A run's environment: its profile's own configuration and data folders,
// the cache folder (the shared warm one unless given) and the source tree.
std::vector<std::string> environmentOf(
    const std::string& profile, const std::string& cache = {}, const std::string& sourceTree = KIVO_BENCH_CHECKOUT)
{
    return {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "KIVO_STARTUP_SHARES=1",
        "XDG_CONFIG_HOME=" + g_scratch + "/" + profile + "/config",
        "XDG_DATA_HOME=" + g_scratch + "/" + profile + "/data",
        "XDG_CACHE_HOME=" + (cache.empty() ? g_scratch + "/cache" : cache), "XDG_RUNTIME_DIR=" + g_scratch + "/run",
        "KIVO_SOURCE_ROOT=" + sourceTree};
}

Shares parseShares(const std::string& line)
{
    Shares shares;
    if (std::sscanf(line.c_str(), "Startup shares: X and EGL %lfms, module %lfms, root %lfms, first paint %lfms",
            &shares.values[0], &shares.values[1], &shares.values[2], &shares.values[3]) != 4)
        fail("unreadable shares line: " + line);
    return shares;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// Seconds from the spawn to the first line of standard output beginning
// with prefix; the program is then ended (SIGTERM, then SIGKILL) unless
// running is given, which then holds its process id. With shares given, the
// "Startup shares" line that follows is read into it.
double timeToLine(const std::vector<std::string>& argv, const std::string& prefix,
    const std::vector<std::string>& environment, pid_t* running = nullptr, Shares* shares = nullptr)
{
    int out[2];
    if (pipe(out) != 0)
        fail("no pipe");
    const auto start = KivoBench::Clock::now();
    const pid_t pid = KivoTest::spawnWithDisplay(argv, g_display, out[1], -1, environment);
    close(out[1]);
    if (pid <= 0)
        fail("cannot start " + argv.front());
    std::string text;
    double elapsed = -1;
    bool sharesRead = !shares;
    size_t at = 0;
    while ((elapsed < 0 || !sharesRead) && KivoBench::seconds(start) < 60) {
        pollfd watched = {out[0], POLLIN, 0};
        if (poll(&watched, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
        const double now = KivoBench::seconds(start);
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos)
                break;
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (elapsed < 0 && line.compare(0, prefix.size(), prefix) == 0) {
                elapsed = now;
                if (shares)
                    shares->own = std::atof(line.c_str() + prefix.size());
            } else if (elapsed >= 0 && shares && line.compare(0, 16, "Startup shares: ") == 0) {
                const double own = shares->own;
                *shares = parseShares(line);
                shares->own = own;
                sharesRead = true;
            }
        }
    }
    close(out[0]);
    if (running && elapsed >= 0)
        *running = pid;
    else
        stop(pid);
    if (elapsed < 0)
        fail(argv.front() + " printed no \"" + prefix + "\" line within 60 s");
    if (!sharesRead)
        fail(argv.front() + " printed no \"Startup shares\" line");
    return elapsed;
}

// Seconds from the spawn to the program's exit, which must be with 0.
double timeToExit(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    const auto start = KivoBench::Clock::now();
    const pid_t pid = KivoTest::spawnWithDisplay(argv, g_display, -1, -1, environment);
    if (pid <= 0)
        fail("cannot start " + argv.front());
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (KivoBench::seconds(start) > 30) {
            stop(pid);
            fail(argv.front() + " " + argv[1] + " did not end within 30 s");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double elapsed = KivoBench::seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(argv.front() + " " + argv[1] + " did not end with 0");
    return elapsed;
}

// Runs a program to its end (at most 120 s) and gives its exit status.
int timeToExitStatus(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    const auto start = KivoBench::Clock::now();
    const pid_t pid = KivoTest::spawnWithDisplay(argv, g_display, -1, -1, environment);
    if (pid <= 0)
        fail("cannot start " + argv.front());
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (KivoBench::seconds(start) > 120) {
            stop(pid);
            fail(argv.front() + " " + argv[1] + " did not end within 120 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment that forwarding starts hand their target to: a profile
// of its own, so that the start-up runs never reach it.
const char* const ForwardProfile = "benchforward";

double forwardStart()
{
    return timeToExit(
        {KIVO_BENCH_KIVO, "-profile", ForwardProfile, "-open", KIVO_BENCH_HELLO}, environmentOf("forward"));
}

double versionRun()
{
    return timeToExit({KIVO_BENCH_KIVO, "-version"}, environmentOf("forward"));
}

// A start-up of the environment (the source tree's or the bundle's binary)
// on a fresh profile (no stored project, frame or theme), its shares kept
// under name.
double environmentStart(
    const std::string& name, const std::string& kivo, const std::string& cache, const std::string& sourceTree)
{
    static int run = 0;
    Shares shares;
    const double elapsed = timeToLine({kivo, "-startuptime", "-open", KIVO_BENCH_HELLO},
        "Startup time:", environmentOf("kivo-" + std::to_string(run++), cache, sourceTree), nullptr, &shares);
    shares.spawned = elapsed * 1000;
    g_shares[name].push_back(shares);
    return elapsed;
}

double kivoStart()
{
    return environmentStart("source tree", KIVO_BENCH_KIVO, {}, KIVO_BENCH_CHECKOUT);
}

double bundleStart()
{
    return environmentStart("bundle", g_bundle + "/bin/kivo", {}, g_noSourceTree + "/");
}

// The source tree with an empty cache folder: the interface module is
// compiled again.
double coldTreeStart()
{
    static int run = 0;
    return environmentStart(
        "cold source tree", KIVO_BENCH_KIVO, g_scratch + "/coldcache-" + std::to_string(run++), KIVO_BENCH_CHECKOUT);
}

double peerStart()
{
    return timeToLine({g_self, "--peer"}, "ready", environmentOf("peer"));
}

// kivo -compile of the generated module, with an empty cache folder or the
// one an earlier compile filled.
double compileRun(bool cold)
{
    static int run = 0;
    const std::string cache = cold ? g_scratch + "/compilecache-" + std::to_string(run++) : g_scratch + "/compilecache";
    return timeToExit({KIVO_BENCH_KIVO, "-compile", g_generatedMain}, environmentOf("compile", cache));
}

// The generated module: one main file of about 5,400 lines (bindings and
// functions of the compile benchmarks' generated files) with its machine.
void writeGeneratedModule()
{
    const std::string folder = g_scratch + "/generated";
    std::filesystem::create_directories(folder);
    const BenchProject::ComponentFile file = BenchProject::componentFile("App", 2785, 400);
    std::ofstream(folder + "/App.kivo") << file.kivo;
    std::ofstream(folder + "/App.states.kivo") << file.states;
    g_generatedMain = folder + "/App.kivo";
    const long lines = std::count(file.kivo.begin(), file.kivo.end(), '\n');
    std::printf("generated module: %ld lines\n", lines);
}

// The bundle: the binary linked (or copied) into a temporary prefix, whose
// -buildbundle writes share/kivo/kivo.fs from the source tree.
void buildBundle()
{
    g_bundle = g_scratch + "/prefix";
    g_noSourceTree = g_scratch + "/no-source-tree";
    std::filesystem::create_directories(g_bundle + "/bin");
    std::filesystem::create_directories(g_noSourceTree);
    std::error_code failure;
    std::filesystem::create_hard_link(KIVO_BENCH_KIVO, g_bundle + "/bin/kivo", failure);
    if (failure) {
        failure.clear();
        std::filesystem::copy_file(KIVO_BENCH_KIVO, g_bundle + "/bin/kivo", failure);
        if (failure)
            fail("cannot place the binary in the bundle's prefix: " + failure.message());
    }
    // The viewer pack the tool writes after the bundle may be missing from a
    // checkout; the bundle itself must be there.
    (void)timeToExitStatus({g_bundle + "/bin/kivo", "-buildbundle"}, environmentOf("bundle-build"));
    if (!std::filesystem::exists(g_bundle + "/share/kivo/kivo.fs"))
        fail("-buildbundle wrote no " + g_bundle + "/share/kivo/kivo.fs");
}

// The timed starts, each run once a repetition with the time it reports
// (the repetitions give the median).
void registerTimedStarts()
{
    const std::pair<const char*, double (*)()> starts[] = {{"BM_EnvironmentStartup", kivoStart},
        {"BM_BundleStartup", bundleStart}, {"BM_PlainWindowStartup", peerStart}, {"BM_ForwardingStart", forwardStart},
        {"BM_VersionRun", versionRun}};
    for (const auto& [name, measure] : starts) {
        benchmark::RegisterBenchmark(name,
            [measure](benchmark::State& state) {
                for (auto _ : state)
                    state.SetIterationTime(measure());
            })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && !std::strcmp(argv[1], "--peer"))
        return KivoBench::plainEglWindow(Width, Height, true);
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    char scratch[] = "/tmp/kivo-bench-environment.XXXXXX";
    if (!mkdtemp(scratch))
        fail("no scratch folder");
    g_scratch = scratch;
    std::filesystem::create_directories(g_scratch + "/run");
    std::filesystem::permissions(g_scratch + "/run", std::filesystem::perms::owner_all);

    KivoTest::XvfbServer server(KivoTest::XvfbServer::windowTestOptions(true));
    g_server = &server;
    if (!server.running())
        fail("no Xvfb: " + server.error());
    g_display = server.display();

    buildBundle();
    writeGeneratedModule();
    // Every side prints its line (and the environment its shares); the first
    // start also warms the module's compile cache, the first compile the
    // generated module's.
    kivoStart();
    bundleStart();
    peerStart();
    compileRun(false);
    // The running environment that forwarding starts reach; one forwarded
    // start and one -version first, both ending with 0.
    timeToLine({KIVO_BENCH_KIVO, "-profile", ForwardProfile, "-startuptime", "-open", KIVO_BENCH_HELLO},
        "Startup time:", environmentOf("forward"), &g_forwardTarget);
    forwardStart();
    versionRun();
    g_shares.clear();

    registerTimedStarts();
    KivoBench::MedianReporter reporter;
    static std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    KivoBench::initializeWithRepetitions(int(args.size()), args.data(), 11);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop(g_forwardTarget);
    g_forwardTarget = -1;

    // The cold source tree, 5 runs each: start-ups with an empty cache
    // folder, and the generated module's compile cold and cached, alternated.
    std::vector<double> coldStarts, coldCompiles, cachedCompiles;
    for (int run = 0; run < 5; ++run) {
        coldStarts.push_back(coldTreeStart() * 1000);
        coldCompiles.push_back(compileRun(true));
        cachedCompiles.push_back(compileRun(false));
    }

    const double kivo = reporter.medians["BM_EnvironmentStartup"];
    const double bundle = reporter.medians["BM_BundleStartup"];
    const double peer = reporter.medians["BM_PlainWindowStartup"];
    const double forward = reporter.medians["BM_ForwardingStart"];
    const double version = reporter.medians["BM_VersionRun"];
    const double coldStart = KivoBench::median(coldStarts);
    auto printShares = [](const char* what, const std::string& name, double total) {
        std::vector<double> values[4], beforeMain, restOfMain;
        for (const Shares& shares : g_shares[name]) {
            for (int k = 0; k < 4; ++k)
                values[k].push_back(shares.values[k]);
            beforeMain.push_back(shares.spawned - shares.own);
            restOfMain.push_back(
                shares.own - shares.values[0] - shares.values[1] - shares.values[2] - shares.values[3]);
        }
        std::printf("%s %.1f ms (spawn to line), medians of its parts:", what, total);
        for (int k = 0; k < 4; ++k) {
            const double part = KivoBench::median(values[k]);
            std::printf(
                "%s %s %.1f ms (%.0f %%)", k ? "," : "", ShareNames[k], part, total > 0 ? part / total * 100 : 0);
        }
        // Medians of each run's rest: before main (the process, its
        // libraries, the reading of its line) and the rest of main (crash
        // reporting, the instance socket, the main loop's turns). The
        // "Startup time" line counts whole milliseconds.
        std::printf("; before main %.1f ms, the rest of main %.1f ms\n", KivoBench::median(beforeMain),
            KivoBench::median(restOfMain));
    };
    std::printf("\nstart-up: kivo -startuptime -open hello; plain XCB and EGL window %.1f ms\n", peer);
    printShares("  from the source tree", "source tree", kivo);
    printShares("  from a bundle", "bundle", bundle);
    printShares("  from the source tree, cache folder empty (5 runs)", "cold source tree", coldStart);
    if (peer > 0) {
        KivoBench::reportRatio(Bench, "environment start-up", "plain XCB+EGL window", kivo / peer, "<=", 4.5);
        KivoBench::reportRatio(Bench, "bundle start-up", "plain XCB+EGL window", bundle / peer, "<=", 4.5);
        KivoBench::reportRatio(Bench, "cold tree start-up", "plain XCB+EGL window", coldStart / peer, "-", 0);
    }
    KivoBench::reportRatio(Bench, "environment start-up ms", "-", kivo, "<", 300);
    KivoBench::reportRatio(Bench, "bundle start-up ms", "-", bundle, "<", 300);
    const double cold = KivoBench::median(coldCompiles), cached = KivoBench::median(cachedCompiles);
    std::printf("kivo -compile of the generated module (5 runs): cold %.3f s, cached %.3f s\n", cold, cached);
    KivoBench::reportRatio(Bench, "compile cold s", "-", cold, "<=", 0.10);
    KivoBench::reportRatio(Bench, "compile cached s", "-", cached, "<=", 0.01);
    std::printf(
        "forwarding: kivo -open hello to a running environment %.1f ms, kivo -version %.1f ms\n", forward, version);
    if (version > 0)
        KivoBench::reportRatio(Bench, "forwarding start", "kivo -version", forward / version, "<=", 3);
    finish(0);
}
