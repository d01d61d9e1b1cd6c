// The environment's start-up against a plain program, on an Xvfb server and
// openbox of its own, all on llvmpipe.
//
//   start-up   `kivo -startuptime -open fixtures/ide_shell/hello` (the
//              checkout's interface module, its compile cache warm after the
//              first run) from just before posix_spawn to its "Startup time:
//              <N>ms" line, which it prints after the main window's first
//              frame; against this benchmark started again with --peer: a
//              plain XCB window of 1200 x 700 with an EGL desktop-GL context
//              that waits for its Expose, clears, swaps, finishes (glFinish)
//              and prints "ready". Goal: at most 4.5x the peer, and under
//              300 ms.
//   forwarding `kivo -open fixtures/ide_shell/hello` while an environment of
//              the same profile runs: from the spawn to its exit with 0
//              once it has handed its target over; against `kivo -version`,
//              spawn to exit. Goal: at most 3x.
//
// Each side is timed the same way, from the spawn to its line on standard
// output; both must print it, or the benchmark stops. Medians of 11 runs,
// the two sides interleaved.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

std::vector<std::string> environmentOf(const std::string& profile)
{
    return {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
        "XDG_CONFIG_HOME=" + g_scratch + "/" + profile + "/config",
        "XDG_DATA_HOME=" + g_scratch + "/" + profile + "/data", "XDG_CACHE_HOME=" + g_scratch + "/cache",
        "XDG_RUNTIME_DIR=" + g_scratch + "/run", std::string("KIVO_SOURCE_ROOT=") + KIVO_BENCH_CHECKOUT};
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
// running is given, which then holds its process id.
double timeToLine(const std::vector<std::string>& argv, const std::string& prefix, const std::string& profile,
    pid_t* running = nullptr)
{
    int out[2];
    if (pipe(out) != 0)
        fail("no pipe");
    const auto start = KivoBench::Clock::now();
    const pid_t pid = KivoTest::spawnWithDisplay(argv, g_display, out[1], -1, environmentOf(profile));
    close(out[1]);
    if (pid <= 0)
        fail("cannot start " + argv.front());
    std::string text;
    double elapsed = -1;
    while (elapsed < 0 && KivoBench::seconds(start) < 60) {
        pollfd watched = {out[0], POLLIN, 0};
        if (poll(&watched, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos)
                break;
            if (text.compare(at, prefix.size(), prefix) == 0) {
                elapsed = KivoBench::seconds(start);
                break;
            }
            at = end + 1;
        }
    }
    close(out[0]);
    if (running && elapsed >= 0)
        *running = pid;
    else
        stop(pid);
    if (elapsed < 0)
        fail(argv.front() + " printed no \"" + prefix + "\" line within 60 s");
    return elapsed;
}

// Seconds from the spawn to the program's exit, which must be with 0.
double timeToExit(const std::vector<std::string>& argv, const std::string& profile)
{
    const auto start = KivoBench::Clock::now();
    const pid_t pid = KivoTest::spawnWithDisplay(argv, g_display, -1, -1, environmentOf(profile));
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

// The environment that forwarding starts hand their target to: a profile
// of its own, so that the start-up runs never reach it.
const char* const ForwardProfile = "benchforward";

double forwardStart()
{
    return timeToExit({KIVO_BENCH_KIVO, "-profile", ForwardProfile, "-open", KIVO_BENCH_HELLO}, "forward");
}

double versionRun()
{
    return timeToExit({KIVO_BENCH_KIVO, "-version"}, "forward");
}

double kivoStart()
{
    // A fresh profile each run: no stored project, frame or theme.
    static int run = 0;
    return timeToLine(
        {KIVO_BENCH_KIVO, "-startuptime", "-open", KIVO_BENCH_HELLO}, "Startup time:", "kivo-" + std::to_string(run++));
}

double peerStart()
{
    return timeToLine({g_self, "--peer"}, "ready", "peer");
}

void BM_EnvironmentStartup(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(kivoStart());
}
BENCHMARK(BM_EnvironmentStartup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlainWindowStartup(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(peerStart());
}
BENCHMARK(BM_PlainWindowStartup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ForwardingStart(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(forwardStart());
}
BENCHMARK(BM_ForwardingStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VersionRun(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(versionRun());
}
BENCHMARK(BM_VersionRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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

    // Both sides print their line; the first start also warms the module's
    // compile cache.
    kivoStart();
    peerStart();
    // The running environment that forwarding starts reach; one forwarded
    // start and one -version first, both ending with 0.
    timeToLine({KIVO_BENCH_KIVO, "-profile", ForwardProfile, "-startuptime", "-open", KIVO_BENCH_HELLO},
        "Startup time:", "forward", &g_forwardTarget);
    forwardStart();
    versionRun();

    KivoBench::MedianReporter reporter;
    static std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    KivoBench::initializeWithRepetitions(int(args.size()), args.data(), 11);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop(g_forwardTarget);
    g_forwardTarget = -1;
    const double kivo = reporter.medians["BM_EnvironmentStartup"];
    const double peer = reporter.medians["BM_PlainWindowStartup"];
    const double forward = reporter.medians["BM_ForwardingStart"];
    const double version = reporter.medians["BM_VersionRun"];
    std::printf("\nstart-up: kivo -startuptime -open hello %.1f ms, plain XCB and EGL window %.1f ms\n", kivo, peer);
    if (peer > 0)
        KivoBench::reportRatio(Bench, "environment start-up", "plain XCB+EGL window", kivo / peer, "<=", 4.5);
    KivoBench::reportRatio(Bench, "environment start-up ms", "-", kivo, "<", 300);
    std::printf(
        "forwarding: kivo -open hello to a running environment %.1f ms, kivo -version %.1f ms\n", forward, version);
    if (version > 0)
        KivoBench::reportRatio(Bench, "forwarding start", "kivo -version", forward / version, "<=", 3);
    finish(0);
}
