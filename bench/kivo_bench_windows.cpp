// The window layer against SDL2 2.26 in the same binary, each under this
// benchmark's own Xvfb (no window manager), on llvmpipe through EGL:
//  - frames: 600 frames of a 640 x 480 window showing one rectangle; ours
//    is the coordinator's frame step (canvas advance, paint, swap), SDL2's a
//    clear, one quad and SDL_GL_SwapWindow (goal: at most 1.3x per frame);
//  - keys: 1,000 key presses and releases sent through XTEST by another
//    process; the receiving CPU time (getrusage) of our main loop against
//    SDL_PollEvent draining them (goal: at most 1.5x);
//  - idle: the CPU share of our main loop with a shown window for 2 s
//    (goal: under 1 % of a core).
// Both windows are read back from the server first: the same colours at
// the rectangle and beside it, or the benchmark stops.
#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/sdl_x11_window.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/input/key_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/rectangle.h"
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"
#include "vm/object/gc.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <vector>

// Puts both windows on one private X server and measures them by turns. main builds a Fixture,
// whose setUp starts the server, points the environment at it and opens both windows;
// checkSamePicture must then pass before anything is timed. The registered cases reach that
// fixture through g_fixture, so it has to be set before they run. The two sides share one thread
// and one current GL context, so SDL2's has to be bound again after ours has drawn. Medians go to
// reportRatio, and the idle share is measured last.
extern char** environ;

namespace {

// Keys is both the number the sender is told to send and the number the receivers wait for; Frames
// also divides the frame times.
constexpr int Width = 640, Height = 480, Frames = 600, Keys = 1000;
// The rectangle: #3366CC at (100, 80), 200 x 150, on white.
constexpr float RectX = 100, RectY = 80, RectW = 200, RectH = 150;

// User plus system time of this process so far; only differences between two calls mean anything.
// RUSAGE_SELF leaves out child processes, so the sender's own work is not charged to either side.
// For example, 1.25 s user and 0.5 s system give 1.75.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Another process sends the keys through XTEST ("a" to "j" in turn).
pid_t startKeySender(const std::string& display)
{
    // Key codes are looked up by key name, so the script does not depend on the server's keyboard
    // numbering; i = 13 sends "d". The closing sync flushes the buffered requests and waits for
    // the server, so a zero exit means the server has taken them all.
    static const char* script = "import sys\n"
                                "from Xlib import X, XK, display\n"
                                "from Xlib.ext import xtest\n"
                                "d = display.Display()\n"
                                "codes = [d.keysym_to_keycode(XK.string_to_keysym(c)) for c in 'abcdefghij']\n"
                                "for i in range(int(sys.argv[1])):\n"
                                "    xtest.fake_input(d, X.KeyPress, codes[i % 10])\n"
                                "    xtest.fake_input(d, X.KeyRelease, codes[i % 10])\n"
                                "d.sync()\n";
    const std::string count = std::to_string(Keys);
    std::vector<std::string> words = {"/usr/bin/python3", "-c", script, count};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    // Pointers are taken only after the last push_back: a growing vector moves its strings, and
    // short strings keep their characters inside the object, so earlier pointers would dangle.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than -1, and takes the path as it stands without
    // searching PATH. The -1 returned here is what senderSucceeded turns into a failure.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Blocks until the sender ends and reaps it. The pid > 0 test must come first, because waitpid(-1)
// would wait for any child of this process. Death by a signal counts as failure, as does a nonzero
// exit.
bool senderSucceeded(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class BenchWindow : public VazWindow {
public:
    BenchWindow() : VazWindow(0) { }
    int presses = 0;
    // Releases are not counted. Press number 1,000 stops the main loop, which ends the runFor in
    // BM_OurKeyBurst long before its limit; that key's release may still be queued then.
    void keyEvent(const KeyEvent& event) override
    {
        if (event.type == KeyEvent::Press && ++presses >= Keys)
            EventLoop::nativeRunLoop()->stop();
    }
};

// Members are destroyed in reverse order, so when setUp fails the window and application go before
// the server they are connected to.
struct Fixture {
    std::unique_ptr<KivoTest::XvfbServer> server;
    std::unique_ptr<VazApplication> application;
    std::unique_ptr<BenchWindow> window;
    GC::Root<Item> top;
    SDL_Window* sdlWindow = nullptr;
    SDL_GLContext sdlContext = nullptr;
    // Scene time in seconds, moved on by a fixed 1/60 per frame: 600 frames advance it by 10 s
    // however fast they are drawn.
    double frameTime = 0;

    bool setUp()
    {
        server = std::make_unique<KivoTest::XvfbServer>(KivoTest::XvfbServer::windowTestOptions(false));
        if (!server->running()) {
            std::fprintf(stderr, "kivo_bench_windows: no Xvfb: %s\n", server->error().c_str());
            return false;
        }
        ::setenv("DISPLAY", server->display().c_str(), 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
        // Made after the environment is set, because the display and the GL driver are chosen from
        // it when connections and contexts are opened.
        application = std::make_unique<VazApplication>();
        window = std::make_unique<BenchWindow>();
        VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
        if (!coordinator->displayError().isEmpty()) {
            std::fprintf(
                stderr, "kivo_bench_windows: %s\n", coordinator->displayError().toUtf8().toStdString().c_str());
            return false;
        }
        // The window's white background shows around the one rectangle.
        Item* background = static_cast<Item*>(createComponentInstance<Item>(nullptr, 0, 0));
        // Rooted before the next item is created, so a collection in between still finds it.
        top = background;
        KRectangle* box = static_cast<KRectangle*>(createComponentInstance<KRectangle>(nullptr, 0, 0));
        box->setX(RectX);
        box->setY(RectY);
        box->setWidth(RectW);
        box->setHeight(RectH);
        box->setColor(Color(0x3366CCu));
        box->setContainer(background);
        window->root()->setItem(background);
        // The values are edges, not a size: 0, 310, 640 and 790, which lie 640 and 480 apart.
        window->setGeometry(KRecti{0, 800 - 10 - Height, Width, 800 - 10});
        window->show();

        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "kivo_bench_windows: SDL: %s\n", SDL_GetError());
            return false;
        }
        // sdlFrame draws with glBegin and the matrix stack, which a core profile lacks. Attributes
        // have to be set before the window is created.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // x = 640 is where our window's right edge lies, so neither window covers the other when
        // they are read back.
        sdlWindow = SDL_CreateWindow("SDL2", 640, 10, Width, Height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        // With no window the context stays null, so one test catches both failures.
        sdlContext = sdlWindow ? SDL_GL_CreateContext(sdlWindow) : nullptr;
        if (!sdlContext) {
            std::fprintf(stderr, "kivo_bench_windows: SDL: %s\n", SDL_GetError());
            return false;
        }
        // Swaps must not wait for the display's refresh, or the frame times would measure that
        // wait. The setting applies to the current context, which creating it has just made
        // current.
        SDL_GL_SetSwapInterval(0);
        bindSdl();
        std::fprintf(stderr, "SDL2 draws with %s (%s)\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
            SDL_GetCurrentVideoDriver());
        // Both windows mapped and drawn before anything is read.
        pump(500);
        // ourFrame leaves our context current, hence the bindSdl before each sdlFrame.
        for (int i = 0; i < 3; ++i) {
            ourFrame();
            bindSdl();
            sdlFrame();
            pump(100);
        }
        return true;
    }

    // Runs our main loop and drains SDL's events for a while.
    void pump(int ms)
    {
        const auto end = KivoBench::Clock::now() + std::chrono::milliseconds(ms);
        while (KivoBench::Clock::now() < end) {
            // runFor takes nanoseconds, so this is a 10 ms slice; pump(200) alternates about 20 of
            // them with emptying SDL's queue. The events taken from SDL are thrown away.
            EventLoop::nativeRunLoop()->runFor(int64_t(10) * 1000000);
            SDL_Event event;
            while (SDL_PollEvent(&event)) { }
        }
    }

    void ourFrame()
    {
        frameTime += 1.0 / 60;
        // Nothing in the scene changes between frames, so the root is marked dirty to have each
        // one painted again.
        window->root()->markDirty(1);
        VazWindowCoordinator::instance()->advanceFrame(frameTime);
    }

    // SDL keeps its own idea of the current context: ours were made current
    // meanwhile, so it is released first and made current again.
    void bindSdl()
    {
        SDL_GL_MakeCurrent(sdlWindow, nullptr);
        SDL_GL_MakeCurrent(sdlWindow, sdlContext);
    }

    void sdlFrame()
    {
        glViewport(0, 0, Width, Height);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is Height and top is 0, so y grows downwards and one unit is one pixel: the
        // vertex (100, 80) lands 80 pixels below the top edge, as the item's position does.
        glOrtho(0, Width, Height, 0, -1, 1);
        glColor4ub(0x33, 0x66, 0xCC, 0xFF);
        glBegin(GL_QUADS);
        glVertex2f(RectX, RectY);
        glVertex2f(RectX + RectW, RectY);
        glVertex2f(RectX + RectW, RectY + RectH);
        glVertex2f(RectX, RectY + RectH);
        glEnd();
        SDL_GL_SwapWindow(sdlWindow);
    }

    // Both windows as the server shows them: the same colour inside the
    // rectangle and beside it.
    void checkSamePicture()
    {
        KivoTest::X11TestClient client(server->display());
        const KivoTest::X11TestClient::Picture ours = client.grabWindow(window->nativeWindow());
        const KivoTest::X11TestClient::Picture theirs = client.grabWindow(sdlWindowId());
        // Checked before any pixel is looked up, since the index below assumes rows of exactly
        // Width pixels.
        if (ours.width != Width || theirs.width != Width || ours.height != Height || theirs.height != Height)
            KivoBench::mismatch("kivo_bench_windows", "a window was not read back at 640 x 480");
        // The first point lies inside the rectangle, which spans x 100 to 300 and y 80 to 230; the
        // other two lie on the background.
        for (const auto& point :
            {std::pair<int, int>{200, 150}, std::pair<int, int>{20, 20}, std::pair<int, int>{500, 400}}) {
            // For (200, 150) this is 150 * 640 + 200 = 96200. The mask below drops the top byte,
            // which holds no colour.
            const size_t at = size_t(point.second) * Width + size_t(point.first);
            const uint32_t a = ours.pixels[at] & 0xFFFFFFu, b = theirs.pixels[at] & 0xFFFFFFu;
            if (a != b) {
                char what[128];
                std::snprintf(what, sizeof what, "pixel (%d, %d): ours %06x, SDL2's %06x", point.first, point.second,
                    unsigned(a), unsigned(b));
                KivoBench::mismatch("kivo_bench_windows", what);
            }
        }
    }

    uint32_t sdlWindowId() { return KivoBench::sdlX11Window(sdlWindow); }
};

// Benchmark functions receive only their State, so they find main's fixture here.
Fixture* g_fixture = nullptr;

} // namespace

namespace {

void BM_OurFrames(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = KivoBench::Clock::now();
        for (int i = 0; i < Frames; ++i)
            g_fixture->ourFrame();
        // One pass is a whole run of 600 frames, reported as the time of one: 0.9 s becomes 1,500
        // µs.
        state.SetIterationTime(KivoBench::seconds(start) / Frames);
    }
}

void BM_SdlFrames(benchmark::State& state)
{
    for (auto _ : state) {
        // Cases are interleaved in random order, so ours may have run just before; rebinding stays
        // outside the timed part.
        g_fixture->bindSdl();
        const auto start = KivoBench::Clock::now();
        for (int i = 0; i < Frames; ++i)
            g_fixture->sdlFrame();
        state.SetIterationTime(KivoBench::seconds(start) / Frames);
    }
}

void BM_OurKeyBurst(benchmark::State& state)
{
    for (auto _ : state) {
        // XTEST keys go to the window with the focus. Pumping lets the focus change settle before
        // timing, and the count is cleared afterwards so that late events from an earlier run do
        // not add to it.
        g_fixture->window->makeKey();
        g_fixture->pump(200);
        g_fixture->window->presses = 0;
        const double before = cpuSeconds();
        const pid_t sender = startKeySender(g_fixture->server->display());
        // 30 s is only the limit for lost keys; normally keyEvent stops the loop.
        EventLoop::nativeRunLoop()->runFor(int64_t(30) * 1000000000);
        const double spent = cpuSeconds() - before;
        // The sender is waited for first, so it is reaped even when presses are missing.
        if (!senderSucceeded(sender) || g_fixture->window->presses < Keys)
            KivoBench::mismatch("kivo_bench_windows",
                "our window heard " + std::to_string(g_fixture->window->presses) + " of " + std::to_string(Keys) +
                    " keys");
        // CPU seconds are handed over as manual time, so the reporter's "real time" median for
        // this case is CPU time.
        state.SetIterationTime(spent);
    }
}

void BM_SdlKeyBurst(benchmark::State& state)
{
    for (auto _ : state) {
        SDL_RaiseWindow(g_fixture->sdlWindow);
        SDL_SetWindowInputFocus(g_fixture->sdlWindow);
        g_fixture->pump(200);
        int presses = 0;
        const double before = cpuSeconds();
        const pid_t sender = startKeySender(g_fixture->server->display());
        const auto end = KivoBench::Clock::now() + std::chrono::seconds(30);
        while (presses < Keys && KivoBench::Clock::now() < end) {
            SDL_Event event;
            // Waits for events instead of polling in a loop, so time spent waiting for the sender
            // adds little CPU time. The 100 ms timeout lets the loop check its deadline.
            if (!SDL_WaitEventTimeout(&event, 100))
                continue;
            // The wait has already taken one event, so it is counted before the queue is drained.
            do {
                presses += event.type == SDL_KEYDOWN;
            } while (SDL_PollEvent(&event));
        }
        const double spent = cpuSeconds() - before;
        if (!senderSucceeded(sender) || presses < Keys)
            KivoBench::mismatch("kivo_bench_windows",
                "SDL2 heard " + std::to_string(presses) + " of " + std::to_string(Keys) + " keys");
        state.SetIterationTime(spent);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Fixture fixture;
    g_fixture = &fixture;
    if (!fixture.setUp())
        return 1;
    fixture.checkSamePicture();
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    // These names are the keys looked up in the medians below, so both places must change
    // together. Each function loops over its own work, hence the single iteration.
    for (auto* b : {benchmark::RegisterBenchmark("our frame", BM_OurFrames),
             benchmark::RegisterBenchmark("SDL2 frame", BM_SdlFrames),
             benchmark::RegisterBenchmark("our key burst cpu", BM_OurKeyBurst),
             benchmark::RegisterBenchmark("SDL2 key burst cpu", BM_SdlKeyBurst)})
        b->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.medians;
    // A median is missing when a filter leaves a case out, or when a single repetition yields no
    // aggregates; the comparison is then skipped.
    if (m.count("our frame") && m.count("SDL2 frame"))
        KivoBench::reportRatio(
            "kivo_bench_windows", "frame", "SDL2", m.at("our frame") / m.at("SDL2 frame"), "<=", 1.3);
    if (m.count("our key burst cpu") && m.count("SDL2 key burst cpu"))
        KivoBench::reportRatio("kivo_bench_windows", "key burst cpu", "SDL2",
            m.at("our key burst cpu") / m.at("SDL2 key burst cpu"), "<=", 1.5);
    // Idle: the main loop with the window shown and nothing to do.
    fixture.window->makeKey();
    // Handles what the key bursts and the focus change left behind, so that it is not counted as
    // idle work.
    fixture.pump(300);
    const double before = cpuSeconds();
    const auto start = KivoBench::Clock::now();
    EventLoop::nativeRunLoop()->runFor(int64_t(2) * 1000000000);
    // Divides by the time that really passed, not the nominal 2 s: 0.01 s of CPU over 2 s gives
    // 0.5.
    const double share = (cpuSeconds() - before) / KivoBench::seconds(start) * 100;
    std::printf("idle: %.2f %% of a core\n", share);
    KivoBench::reportRatio("kivo_bench_windows", "idle cpu percent", "-", share, "<", 1);
    benchmark::Shutdown();
    SDL_GL_DeleteContext(fixture.sdlContext);
    SDL_DestroyWindow(fixture.sdlWindow);
    SDL_Quit();
    std::fflush(nullptr);
    // _Exit runs no destructors, the fixture's included, and flushes no streams, hence the fflush
    // before it. The status is 0 even when a goal is missed, as reportRatio only prints.
    std::_Exit(0);
}
