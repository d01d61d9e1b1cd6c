// The map's drawing: a 1280 x 800 view (a 2560 x 1600 framebuffer) at zoom
// 12, bearing 30, panned over a path of 300 frames whose tiles were fetched
// from the loopback server and decoded before the timing starts. Ours: the
// map host's render on llvmpipe, finished each frame (glFinish); the peer:
// cairo 1.16 compositing the same decoded tiles, turned alike, with bilinear
// filtering into an ARGB32 image of the same size on one thread. The
// pictures of the first frame are compared first (mean difference at most
// 3/255). Each repetition draws every fifth frame of the path (60 frames).
// Printed: the process CPU time per frame of both sides (llvmpipe's threads
// included) and their ratio (goal at most 1.0), the map thread's own CPU
// time per frame, and the tiles decoded during the timed frames and on
// threads other than the decoding pool (both goals 0).
// Then a "MapView" of the same size on a canvas root walks the same path: the
// main thread's CPU time per frame for the map (the camera change and its
// flush, the frame and camera state coming back, recording the view's
// paint; median of 5 passes, goal at most 0.2 ms) is printed, with the
// canvas's execution of the recorded frame beside it.

#include "bench/support/bench_report.h"
#include "bench/support/gl_framebuffer.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/maps/map_host.h"
#include "runtime/maps/map_tile_loader.h"
#include "runtime/maps/map_tile_renderer.h"
#include "runtime/maps/map_transform.h"
#include "runtime/maps/map_view.h"
#include "runtime/maps/platform/map_image_codec.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "support/http_test_server.h"
#include "vm/object/gc.h"

#include <cairo.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int PathFrames = 300;
constexpr int FrameStep = 5;
constexpr double StepX = 3.0;
constexpr double StepY = 1.5;

std::string tilePng(int z, int64_t x, int64_t y)
{
    KImage image(256, 256, KImage::Format_ARGB32);
    uint32_t* p = image.bits();
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i)
            p[j * 256 + i] =
                0xFF000000u | uint32_t((x * 37 + y * 11 + z) & 0xFF) << 16 | uint32_t(j) << 8 | uint32_t(i);
    const KString png = image.encode(KImage::FileFormat_PNG);
    return std::string(png.constData(), size_t(png.size()));
}

KivoTest::HttpTestReply serveTile(const KivoTest::HttpTestRequest& request)
{
    static const std::regex path(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)");
    std::smatch m;
    if (!std::regex_match(request.target, m, path))
        return KivoTest::HttpTestReply::make(404, "");
    return KivoTest::HttpTestReply::make(
        200, tilePng(std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3])), "image/png");
}

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class BenchHost : public MapHost {
public:
    unsigned framebuffer = 0;
    void bindSurface() override { bindFramebuffer(framebuffer, 0, 0, 2 * Width, 2 * Height); }
};

struct World {
    GLContext context;
    GLuint framebuffer = 0, color = 0;
    std::unique_ptr<KivoTest::HttpTestServer> server;
    std::unique_ptr<BenchHost> host;
    MapHost::CameraState start;
    std::map<MapTileKey, cairo_surface_t*> surfaces; // the decoded tiles, for cairo
    cairo_surface_t* target = nullptr;
    double mapThreadSeconds = 0;
    int64_t mapFrames = 0;
    int64_t decodesBeforeTiming = 0;
};
World* g_world = nullptr;

MapTransform transformOf(const MapHost::CameraState& s)
{
    MapTransform t;
    t.setSize(s.width, s.height);
    t.setZoom(s.zoom);
    t.setBearing(s.bearing);
    t.setPitch(s.pitch);
    t.setCenter({s.latitude, s.longitude});
    return t;
}

// The camera of a frame of the path.
MapHost::CameraState frameCamera(int frame)
{
    BenchHost& host = *g_world->host;
    if (!host.setCameraState(g_world->start).ok())
        KivoBench::mismatch("kivo_bench_map", "the start camera is refused");
    host.moveBy(StepX * frame, StepY * frame);
    return host.cameraState();
}

cairo_surface_t* surfaceOf(const MapTileKey& key)
{
    auto it = g_world->surfaces.find(key);
    if (it != g_world->surfaces.end())
        return it->second;
    const std::string png = tilePng(key.z, key.x, key.y);
    KResult<Platform::MapImage> decoded = Platform::decodeMapImage(png.data(), png.size());
    if (!decoded.ok())
        KivoBench::mismatch("kivo_bench_map", "a tile does not decode");
    const Platform::MapImage& image = decoded.value();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.width), int(image.height));
    uint32_t* out = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    const uint32_t* in = image.pixels.get();
    // Premultiplied RGBA bytes to cairo's native ARGB words.
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
        const uint32_t p = in[i];
        out[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
    cairo_surface_mark_dirty(surface);
    g_world->surfaces[key] = surface;
    return surface;
}

// The same tiles at the same places: each tile's square, turned with the
// camera, at two pixels a point.
void drawCairo(const MapHost::CameraState& camera)
{
    const MapTransform t = transformOf(camera);
    const int tileZoom = MapTileRenderer::tileZoomFor(t.zoom(), 256);
    const double tileWorld = MapTransform::TileSize / std::exp2(double(tileZoom));
    cairo_t* cr = cairo_create(g_world->target);
    cairo_set_source_rgba(cr, 0.93, 0.93, 0.91, 1.0);
    cairo_paint(cr);
    for (const MapTileKey& key : MapTileRenderer::cover(t, tileZoom)) {
        const double x0 = double(key.x) * tileWorld, y0 = double(key.y) * tileWorld;
        double ox = 0, oy = 0, ux = 0, uy = 0, vx = 0, vy = 0;
        t.worldToScreen({x0, y0}, ox, oy);
        t.worldToScreen({x0 + tileWorld, y0}, ux, uy);
        t.worldToScreen({x0, y0 + tileWorld}, vx, vy);
        cairo_matrix_t m;
        cairo_matrix_init(
            &m, 2 * (ux - ox) / 256, 2 * (uy - oy) / 256, 2 * (vx - ox) / 256, 2 * (vy - oy) / 256, 2 * ox, 2 * oy);
        cairo_save(cr);
        cairo_transform(cr, &m);
        cairo_set_source_surface(cr, surfaceOf(key.wrapped()), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, 256, 256);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(g_world->target);
}

void drawOurs(int frame)
{
    BenchHost& host = *g_world->host;
    const double before = threadSeconds();
    frameCamera(frame);
    host.render();
    const double after = threadSeconds();
    kgl().glFinish();
    g_world->mapThreadSeconds += after - before;
    ++g_world->mapFrames;
}

bool setUp()
{
    EventLoop::initMainLoop();
    MapHost::initialize("", "");
    auto* w = new World;
    g_world = w;
    if (!GLContext::create(w->context, true, 0) || !GLApi::load())
        return false;
    const GLApi& gl = kgl();
    gl.glGenFramebuffers(1, &w->framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, w->framebuffer);
    gl.glGenRenderbuffers(1, &w->color);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, w->color);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 2 * Width, 2 * Height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, w->color);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    w->server = std::make_unique<KivoTest::HttpTestServer>(serveTile);
    w->host = std::make_unique<BenchHost>();
    w->host->framebuffer = w->framebuffer;
    if (!w->host->setStyleUrl(w->server->url("/tiles/{z}/{x}/{y}.png")).ok())
        return false;
    MapHost::CameraState s = w->host->cameraState();
    s.width = Width;
    s.height = Height;
    s.zoom = 12;
    s.bearing = 30;
    s.latitude = 52.52;
    s.longitude = 13.405;
    w->start = s;
    // Every tile of the path, fetched, decoded and uploaded before timing.
    auto loop = Platform::RunLoop::current();
    for (int frame = 0; frame < PathFrames; frame += FrameStep) {
        frameCamera(frame);
        w->host->render();
        const int64_t deadline = Platform::runLoopNow() + int64_t(30) * 1000000000;
        while (w->host->tiles().pendingTiles() > 0 && Platform::runLoopNow() < deadline)
            loop->runFor(2000000);
        if (w->host->tiles().pendingTiles() > 0)
            return false;
        // Uploads happen in the render that draws them.
        w->host->render();
    }
    w->decodesBeforeTiming = MapTileLoader::instance()->counters().decodes.load();
    w->target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * Width, 2 * Height);
    return true;
}

void compareFirstFrame()
{
    drawOurs(0);
    std::vector<uint32_t> rows(size_t(2 * Width) * size_t(2 * Height));
    kgl().glBindFramebuffer(GL_FRAMEBUFFER, g_world->framebuffer);
    kgl().glReadPixels(0, 0, 2 * Width, 2 * Height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    drawCairo(frameCamera(0));
    const uint32_t* peer = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(g_world->target));
    const int stride = cairo_image_surface_get_stride(g_world->target) / 4;
    double sum = 0;
    for (int y = 0; y < 2 * Height; ++y) {
        const uint32_t* ours = &rows[size_t(2 * Height - 1 - y) * size_t(2 * Width)];
        for (int x = 0; x < 2 * Width; ++x) {
            const uint32_t a = ours[x];
            const uint32_t b = peer[size_t(y) * size_t(stride) + size_t(x)];
            const int channels[3][2] = {{int(a & 0xFF), int((b >> 16) & 0xFF)},
                {int((a >> 8) & 0xFF), int((b >> 8) & 0xFF)}, {int((a >> 16) & 0xFF), int(b & 0xFF)}};
            for (const auto& c : channels)
                sum += std::abs(c[0] - c[1]);
        }
    }
    const double mean = sum / (3.0 * 4 * Width * Height);
    std::printf("first frame: mean difference %.3f / 255\n", mean);
    if (mean > 3.0)
        KivoBench::mismatch("kivo_bench_map", "the pictures differ by a mean of " + std::to_string(mean) + " / 255");
}

void BM_MapRender(benchmark::State& state)
{
    for (auto _ : state) {
        for (int frame = 0; frame < PathFrames; frame += FrameStep)
            drawOurs(frame);
    }
    state.SetItemsProcessed(state.iterations() * (PathFrames / FrameStep));
}

void BM_CairoComposite(benchmark::State& state)
{
    for (auto _ : state) {
        for (int frame = 0; frame < PathFrames; frame += FrameStep) {
            const MapHost::CameraState camera = frameCamera(frame);
            drawCairo(camera);
        }
    }
    state.SetItemsProcessed(state.iterations() * (PathFrames / FrameStep));
}

// The main thread's side of a map view walking the path: per frame, the
// pan and its flush, the main loop until the camera state and a frame with
// every tile are back, and the recording of the root's frame (timed), then
// the frame's execution (timed apart). Answers the median pass's main-thread
// milliseconds per frame for the map, and the execution's in executeMs;
// negative when no canvas or map could be set up.
double viewMainThreadMs(double* executeMs)
{
    setenv("KIVO_MAP_TILES", g_world->server->url("/tiles/{z}/{x}/{y}.png").c_str(), 1);
    auto* canvas = new Canvas;
    auto* target = new BenchFramebuffer;
    if (!target->setUp(*canvas, 2 * Width, 2 * Height))
        return -1;
    auto* view = static_cast<MapView*>(createComponentInstance<MapView>(nullptr, 0, 0));
    new GC::Root<Object>(view); // kept for the rest of the run
    view->initialize();
    view->setWidth(Width);
    view->setHeight(Height);
    auto* root = new Canvas::Root;
    root->setItem(view);
    root->setSize(Width, Height);
    root->setScale(2);
    auto loop = Platform::RunLoop::current();
    auto settled = [] { return MapView::answersPending() == 0 && MapView::framesPending() == 0; };
    // The loop waits as a window's would, without timed wake-ups: it stops
    // before it would wait once the state and the frame are back.
    auto observer = std::make_shared<Platform::RunLoopObserver>(
        Platform::RunLoopObserver::BeforeWaiting, true, [&](Platform::RunLoopObserver::Activity) {
            Object::flushPolish();
            if (settled())
                loop->stop();
        });
    loop->addObserver(observer);
    auto settle = [&] {
        Object::flushPolish();
        if (!settled())
            loop->runFor(int64_t(30) * 1000000000);
        return settled();
    };
    const MapHost::CameraState& s = g_world->start;
    auto toStart = [&] {
        view->jumpTo(s.latitude, s.longitude, s.zoom);
        view->setBearing(s.bearing);
        return settle();
    };
    // A first walk loads the view's own map's tiles (its renderer keeps
    // tiles of its own).
    if (!toStart())
        return -1;
    for (int frame = FrameStep; frame < PathFrames; frame += FrameStep) {
        view->panBy(StepX * FrameStep, StepY * FrameStep);
        if (!settle())
            return -1;
    }
    std::vector<double> passes, executions;
    for (int pass = 0; pass < 5; ++pass) {
        if (!toStart())
            return -1;
        double main = 0, execute = 0;
        for (int frame = FrameStep; frame < PathFrames; frame += FrameStep) {
            const double before = threadSeconds();
            view->panBy(StepX * FrameStep, StepY * FrameStep);
            if (!settle())
                return -1;
            RecordedFrame f = canvas->recorder().recordFrame(root, KRecti{0, 0, 2 * Width, 2 * Height}, true, nullptr);
            const double recorded = threadSeconds();
            canvas->gl().executeFrame(nullptr, f);
            GLApi::driver().glFinish();
            main += recorded - before;
            execute += threadSeconds() - recorded;
        }
        const double frames = double(PathFrames / FrameStep - 1);
        passes.push_back(1000.0 * main / frames);
        executions.push_back(1000.0 * execute / frames);
    }
    loop->removeObserver(observer);
    std::sort(passes.begin(), passes.end());
    std::sort(executions.begin(), executions.end());
    *executeMs = executions[2];
    return passes[2];
}

BENCHMARK(BM_MapRender)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_CairoComposite)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    if (!setUp()) {
        std::fprintf(stderr, "kivo_bench_map: no GL context, framebuffer or tiles\n");
        return 1;
    }
    compareFirstFrame();
    g_world->mapThreadSeconds = 0;
    g_world->mapFrames = 0;
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::CpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double frames = PathFrames / FrameStep;
    const double ours = reporter.medians["BM_MapRender"] / frames;
    const double peer = reporter.medians["BM_CairoComposite"] / frames;
    const double draws = double(g_world->host->tiles().counters().tileDraws);
    std::printf("map render, process CPU per frame: %.3f ms (%.0f tile draws)\n", ours, draws);
    std::printf("cairo composite, process CPU per frame: %.3f ms\n", peer);
    KivoBench::reportRatio("kivo_bench_map", "render_cpu_per_frame", "cairo", ours / peer, "<=", 1.0);
    const double mapThreadMs = g_world->mapFrames ? 1000.0 * g_world->mapThreadSeconds / double(g_world->mapFrames) : 0;
    std::printf("map thread CPU per frame (camera and draw calls): %.3f ms\n", mapThreadMs);
    KivoBench::reportRatio("kivo_bench_map", "map_thread_ms_per_frame", "-", mapThreadMs);
    MapTileLoader::Counters& c = MapTileLoader::instance()->counters();
    const double timedDecodes = double(c.decodes.load() - g_world->decodesBeforeTiming);
    std::printf("tiles decoded while timed: %.0f, decoded off the pool: %lld\n", timedDecodes,
        static_cast<long long>(c.decodesElsewhere.load()));
    KivoBench::reportRatio("kivo_bench_map", "decodes_while_timed", "-", timedDecodes, "<=", 0);
    const int64_t decodesBeforeView = c.decodes.load();
    double executeMs = 0;
    const double viewMs = viewMainThreadMs(&executeMs);
    if (viewMs < 0) {
        std::fprintf(stderr, "kivo_bench_map: the map view could not be set up or did not get its tiles\n");
        return 1;
    }
    std::printf("map view, main thread CPU per frame (pan, flush, frame back, recording): %.3f ms\n", viewMs);
    std::printf("canvas execution of that frame, main thread CPU: %.3f ms\n", executeMs);
    KivoBench::reportRatio("kivo_bench_map", "main_thread_ms_per_frame", "-", viewMs, "<=", 0.2);
    std::printf("tiles decoded for the view: %lld, decoded off the pool: %lld\n",
        static_cast<long long>(c.decodes.load() - decodesBeforeView),
        static_cast<long long>(c.decodesElsewhere.load()));
    KivoBench::reportRatio(
        "kivo_bench_map", "decodes_off_the_pool_view", "-", double(c.decodesElsewhere.load()), "<=", 0);
    return 0;
}
