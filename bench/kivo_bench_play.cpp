// Play mode against plain programs, on an Xvfb server of its own (no window
// manager), all on llvmpipe.
//
//   first frame   `kivo -run fixtures/run/hello/App.kivo` from just before
//                 posix_spawn to the first frame its 800 x 824 window shows
//                 (the menu strip above 800 x 800 of content),
//                 against this benchmark started again as a plain XCB and
//                 EGL program (--plain-window) that opens a window of the
//                 same size, clears it white and swaps once. Both are watched
//                 the same way: the screen's top-level windows are polled
//                 (QueryTree, then GetImage of one pixel at the centre of a
//                 viewable 800 x 824 window) until one shows white. Goal 3x,
//                 moonshot 1.5x.
//   scene frame   a 1,000-item animated scene in a window of the window layer
//                 at 800 x 800: per frame the canvas clock steps 16 ms and the
//                 window repaints (paint and swap), against the snapshot
//                 runner's paint of the same root into a framebuffer of the
//                 same size, finished with glFinish. Goal 1.2x: the window
//                 adds only the swap.
//
// Before timing, both first frames must be white 800 x 824 windows and both
// paints of the scene the same picture; a difference stops the benchmark.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/plain_egl_window.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/path.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <xcb/xcb.h>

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
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const Bench = "kivo_bench_play";
constexpr int Size = 800;
// The play window: the menu strip's 24 points above 800 x 800 of content.
constexpr int PlayHeight = Size + 24;
constexpr int SceneItems = 1000;
std::string g_self;
std::string g_display;
std::string g_scratch;
KivoTest::XvfbServer* g_server = nullptr;
// The benchmark's own window, which the first-frame watcher leaves out.
uint32_t g_ownWindow = 0;

// Stops the server (by its pid) and the process: the process ends without
// running destructors.
[[noreturn]] void finish(int status)
{
    std::fflush(nullptr);
    if (g_server)
        g_server->stop();
    if (!g_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
    // Mesa's threads and the X connection end with the process.
    std::_Exit(status);
}

[[noreturn]] void fail(const std::string& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", Bench, what.c_str());
    finish(1);
}

std::vector<std::string> childEnvironment()
{
    return {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "MESA_SHADER_CACHE_DISABLE=true",
        "XDG_CONFIG_HOME=" + g_scratch, "XDG_DATA_HOME=" + g_scratch, "XDG_CACHE_HOME=" + g_scratch};
}

// --- the first frame ---------------------------------------------------

// Watches the screen's top-level windows for one viewable 800 x 824 window
// whose centre is white.
class FrameWatcher {
public:
    FrameWatcher()
    {
        m_connection = xcb_connect(g_display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            fail("cannot connect to " + g_display);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~FrameWatcher() { xcb_disconnect(m_connection); }

    bool whiteWindowShows()
    {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            found = children[i] != g_ownWindow && showsWhite(children[i]);
        free(tree);
        return found;
    }

private:
    bool showsWhite(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable)
            return false;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const bool sized = geometry && geometry->width == Size && geometry->height == PlayHeight;
        free(geometry);
        if (!sized)
            return false;
        xcb_get_image_reply_t* image = xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, Size / 2, PlayHeight / 2, 1, 1, ~0u),
            nullptr);
        bool white = false;
        if (image && xcb_get_image_data_length(image) >= 3) {
            const uint8_t* p = xcb_get_image_data(image);
            white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
        }
        free(image);
        return white;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

// Seconds from the spawn of the program to its first white frame; the
// program is then ended (SIGTERM, then SIGKILL) and awaited.
double timeFirstFrame(const std::vector<std::string>& argv)
{
    FrameWatcher watcher;
    if (watcher.whiteWindowShows())
        fail("a white window shows before the program starts");
    const auto start = KivoBench::Clock::now();
    const pid_t pid = KivoTest::spawnWithDisplay(argv, g_display, -1, -1, childEnvironment());
    if (pid <= 0)
        fail("cannot start " + argv.front());
    double elapsed = -1;
    while (KivoBench::seconds(start) < 60) {
        if (watcher.whiteWindowShows()) {
            elapsed = KivoBench::seconds(start);
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            fail(argv.front() + " ended before its first frame");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The window is gone before the next start is timed.
    for (int i = 0; i < 500 && watcher.whiteWindowShows(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (elapsed < 0)
        fail(argv.front() + " showed no white 800 x 824 window within 60 s");
    return elapsed;
}

std::vector<std::string> kivoRun()
{
    return {KIVO_BENCH_KIVO, "-run", KIVO_BENCH_HELLO};
}

std::vector<std::string> plainRun()
{
    return {g_self, "--plain-window"};
}

void BM_FirstFrameKivo(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(timeFirstFrame(kivoRun()));
}
BENCHMARK(BM_FirstFrameKivo)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstFramePlain(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(timeFirstFrame(plainRun()));
}
BENCHMARK(BM_FirstFramePlain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// --- the scene -----------------------------------------------------------

// 1,000 rectangles in a layer that drifts right, each with a tween of its
// own opacity.
std::string sceneSource()
{
    std::string text = "Item as root {\n    width: 800\n    height: 800\n    Item as layer {\n"
                       "        width: 800\n        height: 800\n";
    for (int i = 0; i < SceneItems; ++i) {
        char line[200];
        std::snprintf(line, sizeof line,
            "        Rectangle { x: %d; y: %d; width: 18; height: 26; radius: 3; color: #%02X%02X%02X }\n",
            (i % 40) * 19, (i / 40) * 31, (i * 37) % 256, (i * 91) % 256, (i * 53) % 256);
        text += line;
    }
    text += "    }\n    property Animation.Tween drift: Animation.Tween {\n"
            "        target: layer.x\n        from: 0\n        to: 40\n        duration: 100000\n    }\n}\n\n"
            "on start {\n    root.drift.start()\n}\n";
    return text;
}

struct Scene {
    KivoModule* module = nullptr;
    Context* context = nullptr;
    Item* item = nullptr;
};

Scene loadScene()
{
    const std::string folder = g_scratch + "/scene";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/App.kivo") << sceneSource();
    const FS::Path mainFile = KivoProjectDrive::forLocalPath(KString::fromUtf8(folder)).child(KString("App.kivo"));
    Helium::Compiler compiler;
    const KString image = compiler.compile(mainFile);
    if (image.isEmpty() || !compiler.errors().empty())
        fail("the scene does not compile");
    Scene scene;
    KResult<KivoModule*> module = KivoModule::tryCreate(image, mainFile.drive());
    if (!module.ok())
        fail("the scene does not load");
    scene.module = module.value();
    const CompiledContextRecord record = scene.module->rootRecord();
    KResult<Context*> context = Context::tryCreate(scene.module, &record);
    if (!context.ok())
        fail("the scene's context was refused");
    scene.context = context.value();
    scene.item = static_cast<Item*>(Object::castTo(scene.context->rootObject(), Item::staticMetaObject()));
    if (!scene.item)
        fail("the scene's root is no item");
    return scene;
}

VazWindow* g_window = nullptr;
GLuint g_framebuffer = 0;

// A framebuffer of 800 x 800 with colour, depth and stencil, in the window's
// context (shared with the canvas).
void makeFramebuffer()
{
    const GLApi& gl = GLApi::driver();
    GLuint color = 0, depthStencil = 0;
    gl.glGenFramebuffers(1, &g_framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, g_framebuffer);
    gl.glGenRenderbuffers(1, &color);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, color);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, Size, Size);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    gl.glGenRenderbuffers(1, &depthStencil);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, Size, Size);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        fail("the framebuffer is incomplete");
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void step()
{
    Canvas::instance()->frameLoop().advance(true, 0.016);
}

// The snapshot runner's paint: the root into the framebuffer, finished.
void paintOffscreen()
{
    VazWindow::ContextLock lock(g_window);
    const GLApi& gl = GLApi::driver();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, g_framebuffer);
    gl.glViewport(0, 0, Size, Size);
    Canvas::instance()->gl().paintCurrentViewport(g_window->root(), nullptr);
    gl.glFinish();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The framebuffer's pixels, top row first, as 0xRRGGBB.
std::vector<uint32_t> offscreenPixels()
{
    VazWindow::ContextLock lock(g_window);
    const GLApi& gl = GLApi::driver();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, g_framebuffer);
    std::vector<uint8_t> bytes(size_t(Size) * Size * 4);
    gl.glReadPixels(0, 0, Size, Size, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<uint32_t> pixels(size_t(Size) * Size);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const uint8_t* p = &bytes[(size_t(Size - 1 - y) * Size + size_t(x)) * 4];
            pixels[size_t(y) * Size + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    return pixels;
}

std::vector<uint32_t> windowPixels()
{
    KivoTest::X11TestClient client(g_display);
    const KivoTest::X11TestClient::Picture picture = client.grabWindow(g_window->nativeWindow());
    // Empty until the server shows the window at its size.
    if (picture.width != Size || picture.height != Size)
        return {};
    std::vector<uint32_t> pixels(picture.pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = picture.pixels[i];
        pixels[i] = (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
    }
    return pixels;
}

// Both paints of one frame give the same picture (each channel within 2).
void checkSamePicture()
{
    step();
    paintOffscreen();
    g_window->repaint();
    const std::vector<uint32_t> offscreen = offscreenPixels();
    std::vector<uint32_t> shown;
    bool same = false;
    for (int attempt = 0; attempt < 250 && !same; ++attempt) {
        if (attempt % 10 == 9) {
            // The window may have been mapped after the paint: paint again.
            g_window->repaint();
        }
        shown = windowPixels();
        same = shown.size() == offscreen.size();
        for (size_t i = 0; i < shown.size() && same; ++i) {
            for (int shift = 0; shift <= 16; shift += 8) {
                const int a = int((shown[i] >> shift) & 0xFF), b = int((offscreen[i] >> shift) & 0xFF);
                same = same && std::abs(a - b) <= 2;
            }
        }
        if (!same)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!same) {
        size_t differing = 0, first = shown.size();
        for (size_t i = 0; i < shown.size() && i < offscreen.size(); ++i) {
            if (shown[i] != offscreen[i]) {
                first = std::min(first, i);
                ++differing;
            }
        }
        char text[200];
        std::snprintf(text, sizeof text, "%zu pixels differ; the first at (%zu, %zu): window #%06X, framebuffer #%06X",
            differing, first % Size, first / Size, first < shown.size() ? shown[first] : 0u,
            first < offscreen.size() ? offscreen[first] : 0u);
        fail(std::string("MISMATCH: the window and the framebuffer show different pictures of the scene: ") + text);
    }
}

void BM_SceneFrameWindow(benchmark::State& state)
{
    for (auto _ : state) {
        step();
        g_window->repaint();
    }
}
BENCHMARK(BM_SceneFrameWindow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SceneFrameOffscreen(benchmark::State& state)
{
    for (auto _ : state) {
        step();
        paintOffscreen();
    }
}
BENCHMARK(BM_SceneFrameOffscreen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && !std::strcmp(argv[1], "--plain-window"))
        return KivoBench::plainEglWindow(Size, PlayHeight, false);
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    char scratch[] = "/tmp/kivo-bench-play.XXXXXX";
    if (!mkdtemp(scratch))
        fail("no scratch folder");
    g_scratch = scratch;

    KivoTest::XvfbServer::Options options;
    options.width = 1280;
    options.height = 1024;
    options.dpi = 96;
    KivoTest::XvfbServer server(options);
    g_server = &server;
    if (!server.running())
        fail("no Xvfb: " + server.error());
    g_display = server.display();
    setenv("DISPLAY", g_display.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("XDG_CONFIG_HOME", g_scratch.c_str(), 1);
    setenv("XDG_DATA_HOME", g_scratch.c_str(), 1);

    // Both programs show their first frame, a white 800 x 824 window.
    timeFirstFrame(kivoRun());
    timeFirstFrame(plainRun());

    Silver::registerScriptTokenizer();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    VazApplication application;
    Scene scene = loadScene();
    int status = 0;
    {
        VazWindow window(VazWindow::PresentationContainer);
        g_window = &window;
        if (!VazWindowCoordinator::instance()->displayError().isEmpty())
            fail("no window: " + VazWindowCoordinator::instance()->displayError().toUtf8().toStdString());
        window.root()->setContext(scene.context);
        window.root()->setItem(scene.item);
        window.setTitle(KString("kivo_bench_play"));
        window.resize(Size, Size);
        // Wholly on the screen: GetImage reads only what the screen holds.
        window.center();
        window.show();
        KivoBench::MedianReporter reporter;
        // The benchmarks run on the main loop once the window shows, the
        // display link held off by the loop being busy with them.
        std::function<void()> whenShown;
        whenShown = [&] {
            if (!window.isVisible() || window.nativeWindow() == 0) {
                EventLoop::mainLoop()->postDelayed(10, whenShown);
                return;
            }
            g_ownWindow = window.nativeWindow();
            {
                VazWindow::ContextLock lock(&window);
                makeFramebuffer();
            }
            checkSamePicture();
            // Repetitions interleaved in random order, so that the machine's
            // load touches both sides of a pair alike.
            static std::vector<char*> args(argv, argv + argc);
            static char interleave[] = "--benchmark_enable_random_interleaving=true";
            args.insert(args.begin() + 1, interleave);
            KivoBench::initializeWithRepetitions(int(args.size()), args.data(), 5);
            benchmark::RunSpecifiedBenchmarks(&reporter);
            // Medians in milliseconds, the cases' unit.
            const double kivoStart = reporter.medians["BM_FirstFrameKivo"];
            const double plainStart = reporter.medians["BM_FirstFramePlain"];
            const double windowFrame = reporter.medians["BM_SceneFrameWindow"];
            const double offscreenFrame = reporter.medians["BM_SceneFrameOffscreen"];
            std::printf(
                "\nfirst frame: kivo -run hello %.1f ms, plain XCB and EGL window %.1f ms\n", kivoStart, plainStart);
            std::printf("1,000-item scene at 800 x 800: window frame %.2f ms, snapshot paint %.2f ms\n", windowFrame,
                offscreenFrame);
            if (plainStart > 0)
                KivoBench::reportRatio(Bench, "first frame", "plain XCB+EGL window", kivoStart / plainStart, "<=", 3);
            if (offscreenFrame > 0)
                KivoBench::reportRatio(
                    Bench, "1000-item scene frame", "snapshot runner paint", windowFrame / offscreenFrame, "<=", 1.2);
            KivoBench::reportRatio(Bench, "first frame ms", "-", kivoStart);
            KivoBench::reportRatio(Bench, "scene window frame ms", "-", windowFrame);
            VazApplication::quit();
        };
        EventLoop::mainLoop()->post(whenShown);
        status = application.exec();
        window.root()->setItem(nullptr);
        window.root()->setContext(nullptr);
    }
    Context::destroyExplicitly(scene.context);
    scene.module->release();
    finish(status);
}
