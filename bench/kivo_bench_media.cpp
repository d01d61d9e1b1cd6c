// Playback of a 10 s 1080p30 H.264 clip (made at start by x264enc, served
// over loopback HTTP with byte ranges) in real time: a Video of 1280 x 720
// in Cover on the canvas (llvmpipe), painted 60 frames a second, against
// GStreamer's own playbin into an RGBA appsink (sync) that copies each frame
// once, reading the same URL. The decoded frames at 5.0 s of both sides are
// compared first (mean difference at most 2/255). Printed: the process CPU
// time of the Video scene less that of the same scene with a Rectangle of
// the same size in its place (an Image would need a drive the scene does
// not have: the canvas's own painting is what is taken away), the peer's,
// their ratio (goal at most 1.2), the frames shown more than one canvas
// frame later than the earliest shown one (by its time) and those never
// shown (of 300), and the main thread's CPU time per new frame.

#include "bench/support/bench_report.h"
#include "bench/support/gl_framebuffer.h"
#include "core/color/color.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/rectangle.h"
#include "runtime/media/platform/media_player.h"
#include "runtime/media/video.h"
#include "runtime/media/video_private.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "support/http_test_server.h"
#include "vm/object/gc.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Plays one clip on both sides and turns their CPU medians into a ratio. main makes the clip in
// memory, starts the server that hands it out, builds one Scene and runs compareFrames, so the
// pictures are compared before anything is timed. newVideo, peerPipeline and the benchmarks reach
// the server and the scene through globals, which must therefore be set first. BM_Video and
// BM_Rectangle each put one item into the shared scene and take it out again with dropItem.
// BM_Video leaves its frame counts in g_timing, which main prints after the run.
constexpr int Width = 1280;
constexpr int Height = 720;
// Must agree with the frame rate in makeClip: 300 frames at 30/1 last 10 s. BM_Rectangle derives
// its number of paints from it and BM_Peer the least number of frames it accepts.
constexpr int ClipFrames = 300;
constexpr double CanvasFrame = 1.0 / 60;

// Filled once by makeClip before the server is created and only read by serve after that, so
// replies need no lock around it.
std::string g_clip;
std::unique_ptr<KivoTest::HttpTestServer> g_server;

// Counts the CPU time of the calling thread alone, so both readings of a difference must be taken
// on the same thread. Decoding done on GStreamer's threads does not show up here.
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Steady clock, so a change of the system time during a playback cannot disturb the frame schedule
// or the offsets.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The whole file, or the range a "Range: bytes=a-b" asks for.
KivoTest::HttpTestReply serve(const KivoTest::HttpTestRequest& request)
{
    const std::string& body = g_clip;
    const char* type = "video/mp4";
    const std::string range = request.header("Range");
    unsigned long long first = 0, last = 0;
    // A start at or past the end of the clip fails this test and gets the whole file with 200, as
    // does a request with no range.
    if (range.rfind("bytes=", 0) == 0 && std::sscanf(range.c_str() + 6, "%llu", &first) == 1 && first < body.size()) {
        last = body.size() - 1;
        const size_t dash = range.find('-');
        // An open range such as "bytes=100-" has nothing after the dash and runs to the last byte.
        // "bytes=100-199" gives first 100 and last 199, both inclusive, hence the + 1 in the
        // length: 100 bytes. An end past the clip is cut to its last byte.
        if (dash != std::string::npos && dash + 1 < range.size())
            last = std::min<unsigned long long>(std::strtoull(range.c_str() + dash + 1, nullptr, 10), last);
        return KivoTest::HttpTestReply::make(206, body.substr(first, last - first + 1), type,
            "Accept-Ranges: bytes\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(body.size()) + "\r\n");
    }
    return KivoTest::HttpTestReply::make(200, body, type, "Accept-Ranges: bytes\r\n");
}

bool makeClip()
{
    char path[] = "/tmp/kivo-bench-media-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    // mkstemp is used to claim a unique name; filesink opens the path by itself, so this
    // descriptor is not needed.
    close(fd);
    const std::string description = "videotestsrc num-buffers=" + std::to_string(ClipFrames) +
        " pattern=ball ! video/x-raw,width=1920,height=1080,framerate=30/1 ! videoconvert ! "
        "x264enc speed-preset=ultrafast ! mp4mux ! filesink location=" +
        path;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error)
        g_error_free(error);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits up to five minutes for the end of the stream. The result is null on a timeout, which
    // ok below treats like an error message.
    GstMessage* end =
        gst_bus_timed_pop_filtered(bus, 300 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    // The pipeline has to be in the NULL state before its last reference goes, and this also
    // closes the output file, so the read below sees the finished clip.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    std::ifstream in(path, std::ios::binary);
    g_clip.assign(std::istreambuf_iterator<char>(in), {});
    unlink(path);
    return ok && !g_clip.empty();
}

// Mean absolute difference of two RGBA frames of one size, colour channels.
double meanDifference(const Media::VideoFrame& a, const std::vector<uint8_t>& b, int stride)
{
    // The size is taken from a alone, so the caller must have checked that b has the same one. The
    // strides may differ: each side steps through its rows with its own.
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* p = a.pixels.get() + size_t(y) * size_t(a.stride);
        const uint8_t* q = b.data() + size_t(y) * size_t(stride);
        for (int x = 0; x < a.width * 4; ++x) {
            // Byte 3 of each pixel is alpha and is left out, which is why the sum is divided by
            // three samples a pixel and not four.
            if (x % 4 != 3)
                sum += std::abs(int(p[x]) - int(q[x]));
        }
    }
    return sum / (double(a.width) * a.height * 3);
}

// The canvas, its offscreen target and the items under one root item. Members are destroyed in
// reverse order, so the target, the kept items and the root go before the canvas they were set up
// with.
struct Scene {
    Canvas canvas;
    Canvas::Root root;
    std::list<GC::Root<Object>> keep;
    BenchFramebuffer target;
    Item* top = nullptr;

    // Creates an item of the full canvas size and roots it in keep before doing anything else with
    // it, so a collection cannot take it while the caller holds a plain pointer. The top item is
    // made with no container.
    template <class T>
    T* make(Item* container)
    {
        auto* item = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
        keep.emplace_back(item);
        if (container)
            item->setContainer(container);
        item->setWidth(Width);
        item->setHeight(Height);
        return item;
    }
    bool setUp()
    {
        if (!target.setUp(canvas, Width, Height))
            return false;
        top = make<Item>(nullptr);
        root.setItem(top);
        root.setSize(Width, Height);
        root.setScale(1);
        return true;
    }
    void paint(double seconds)
    {
        // The frame loop runs before the framebuffer is bound, so whatever it does to the GL
        // binding cannot redirect the painting that follows.
        canvas.frameLoop().advance(false, seconds);
        GLApi::driver().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        GLApi::driver().glViewport(0, 0, Width, Height);
        canvas.gl().paintGL(&root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        // Waits until the drawing is complete, so its cost falls inside the paint that caused it
        // and not in a later one.
        GLApi::driver().glFinish();
    }
    // Turns of the main loop until the time given (the player's messages).
    static void runUntil(double when)
    {
        // A time already past gives a run of 0 instead of a negative one, so a late caller goes on
        // without waiting.
        const double left = when - now();
        Platform::RunLoop::current()->runFor(left > 0 ? int64_t(left * 1e9) : 0);
    }
};

Scene* g_scene = nullptr;

struct Timing {
    int shown = 0;
    int late = 0;
    double mainPerFrame = 0;
};
Timing g_timing;

// Loads the clip into a new Video under the top item. It turns the main loop in steps of 5 ms for
// at most 6000 turns, about 30 s, and returns null if the status is then anything but Ready. The
// 1920 x 1080 clip fits 1280 x 720 at 2/3 in both directions, so Cover has nothing to crop.
Video* newVideo()
{
    auto* video = g_scene->make<Video>(g_scene->top);
    video->setFillMode(Video::Cover);
    video->setSource(KUrl(KString::fromUtf8(g_server->url("/clip.mp4"))));
    for (int turn = 0; turn < 6000 && video->status() == Video::Loading; ++turn)
        Scene::runUntil(now() + 0.005);
    return video->status() == Video::Ready ? video : nullptr;
}

// Takes the item out of the tree and then out of keep before collecting; while either still held
// it, the collection could not free it. The caller's pointer must not be used afterwards.
void dropItem(Item* item)
{
    item->setContainer(nullptr);
    g_scene->keep.remove_if([item](const GC::Root<Object>& root) { return root.get() == item; });
    GC::requestCollection();
    GC::collect();
}

// One playback of the clip by a Video, painted 60 times a second.
void BM_Video(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Video* video = newVideo();
        // The code below uses video without another test, so it counts on mismatch not returning.
        if (!video)
            KivoBench::mismatch("kivo_bench_media", "the Video did not load the clip");
        state.ResumeTiming();
        const double mainStart = threadSeconds();
        video->play();
        const double start = now();
        double next = start;
        std::set<int64_t> seen;
        std::vector<double> offsets; // shown time less the frame's own
        // The 30 s limit ends the loop if playback stalls; the clip itself needs 10 s.
        while (video->playing() && now() - start < 30) {
            g_scene->paint(now() - start);
            const Media::VideoFrame& frame = video->engine()->frame();
            // At 60 paints a second a 30 fps frame is normally there for two paints. The insert
            // succeeds for the first of them only, so each frame time gives one offset.
            if (frame.pixels && frame.time >= 0 && seen.insert(frame.time).second)
                offsets.push_back((now() - start) - double(frame.time) * 1e-9);
            // Steps from the planned time and not from the current one, so a slow paint does not
            // push back the whole schedule: paint n is due at start + n / 60.
            next += CanvasFrame;
            Scene::runUntil(next);
        }
        // Late: shown more than one canvas frame after the earliest showing.
        const double earliest = offsets.empty() ? 0 : *std::min_element(offsets.begin(), offsets.end());
        int late = 0;
        // Measured against the earliest showing, so a constant start delay counts for nothing.
        // With an earliest offset of 30 ms, a frame shown 50 ms after its own time is 20 ms
        // behind, more than 16.7 ms, and is late.
        for (double offset : offsets)
            late += offset - earliest > CanvasFrame;
        const double main = threadSeconds() - mainStart;
        state.PauseTiming();
        // Overwritten by each repetition, so main prints the numbers of the last one.
        g_timing = {int(seen.size()), late, seen.empty() ? 0 : main / double(seen.size())};
        dropItem(video);
        state.ResumeTiming();
    }
}

// The same scene for the same time with a Rectangle in the Video's place.
void BM_Rectangle(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* rectangle = g_scene->make<KRectangle>(g_scene->top);
        rectangle->setColor(Color::fromRgbF(0.5f, 0.5f, 0.5f, 1));
        state.ResumeTiming();
        const double start = now();
        double next = start;
        // 300 x 2 paints at 60 a second take 10 s, as long as the clip.
        for (int i = 0; i < ClipFrames * 2; ++i) {
            g_scene->paint(now() - start);
            next += CanvasFrame;
            Scene::runUntil(next);
        }
        state.PauseTiming();
        dropItem(rectangle);
        state.ResumeTiming();
    }
}

// Written by peerSample on the streaming thread. It must outlive the pipeline, and BM_Peer reads
// frames after the NULL state has stopped that thread.
struct PeerSink {
    std::vector<uint8_t> copy;
    int frames = 0;
};

GstFlowReturn peerSample(GstAppSink* sink, gpointer data)
{
    auto* peer = static_cast<PeerSink*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        peer->copy.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        ++peer->frames;
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// playbin of the same URL into an RGBA appsink (sync), each frame copied once.
GstElement* peerPipeline(PeerSink* peer)
{
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!playbin || !sink)
        return nullptr;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    // With sync on, the sink holds each frame until its time, so the peer also plays in real time
    // and does not decode as fast as it can. The sink keeps its own reference to the caps.
    g_object_set(sink, "caps", caps, "sync", TRUE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = &peerSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, peer, nullptr);
    g_object_set(playbin, "uri", g_server->url("/clip.mp4").c_str(), "video-sink", sink, "flags", 0x1 | 0x80, nullptr);
    return playbin;
}

// Also wakes on an error and gives up after 60 s, so the result may be an error message or null.
// The caller owns the message.
GstMessage* waitFor(GstElement* pipeline, GstMessageType types)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(types | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    return message;
}

void BM_Peer(benchmark::State& state)
{
    for (auto _ : state) {
        PeerSink peer;
        GstElement* pipeline = peerPipeline(&peer);
        if (!pipeline)
            KivoBench::mismatch("kivo_bench_media", "no playbin");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        if (GstMessage* end = waitFor(pipeline, GST_MESSAGE_EOS))
            gst_message_unref(end);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        // The wait above does not tell an error or a timeout from a normal end; a playback cut
        // short is caught here, as fewer than 297 frames.
        if (peer.frames < ClipFrames - 3)
            KivoBench::mismatch("kivo_bench_media", "the peer showed " + std::to_string(peer.frames) + " frames");
    }
}

// Both sides' decoded frames at 5.0 s.
void compareFrames()
{
    Video* video = newVideo();
    if (!video)
        KivoBench::mismatch("kivo_bench_media", "the Video did not load the clip");
    video->seekTo(5);
    Media::VideoFrame ours;
    // Frame 149 is at 4.967 s and frame 150 at 5.0 s, so the limit of 4.99 s tells them apart with
    // room for rounding. The loop gives up after 2000 turns of 5 ms.
    for (int i = 0; i < 2000 && !(ours.pixels && ours.time >= int64_t(4.99e9)); ++i) {
        g_scene->paint(0);
        Scene::runUntil(now() + 0.005);
        ours = video->engine()->frame();
    }
    if (!ours.pixels)
        KivoBench::mismatch("kivo_bench_media", "the Video showed no frame at 5.0 s");

    PeerSink peer;
    GstElement* pipeline = peerPipeline(&peer);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // The seek needs a pipeline that has finished its first preroll, hence one wait here and a
    // second one for the frame the seek brings.
    if (GstMessage* done = waitFor(pipeline, GST_MESSAGE_ASYNC_DONE))
        gst_message_unref(done);
    // ACCURATE asks for the frame at 5.0 s itself and not for a nearby key frame, which would be a
    // different picture.
    gst_element_seek_simple(
        pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 5 * GST_SECOND);
    if (GstMessage* done = waitFor(pipeline, GST_MESSAGE_ASYNC_DONE))
        gst_message_unref(done);
    GstSample* sample = nullptr;
    GstElement* sink = nullptr;
    // A paused sink has prerolled its frame without calling new_sample, so the frame is read from
    // last-sample and not from peer. Both g_object_get calls hand over a reference that has to be
    // released.
    g_object_get(pipeline, "video-sink", &sink, nullptr);
    g_object_get(sink, "last-sample", &sample, nullptr);
    gst_object_unref(sink);
    if (!sample)
        KivoBench::mismatch("kivo_bench_media", "the peer showed no frame at 5.0 s");
    Media::VideoFrame theirs;
    Media::frameFromSample(sample, &theirs);
    gst_sample_unref(sample);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (theirs.width != ours.width || theirs.height != ours.height)
        KivoBench::mismatch("kivo_bench_media", "the frames at 5.0 s differ in size");
    std::vector<uint8_t> rows(size_t(theirs.stride) * size_t(theirs.height));
    std::memcpy(rows.data(), theirs.pixels.get(), rows.size());
    const double difference = meanDifference(ours, rows, theirs.stride);
    std::printf("frames at 5.0 s: %d x %d, mean difference %.3f / 255\n", ours.width, ours.height, difference);
    if (difference > 2)
        KivoBench::mismatch("kivo_bench_media", "the frames at 5.0 s differ by " + std::to_string(difference));
    dropItem(video);
}

} // namespace

// Process CPU time takes in the decoder threads, which a count of the main thread would miss. One
// iteration is a whole playback of about 10 s, so the median comes from repetitions.
BENCHMARK(BM_Video)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rectangle)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    EventLoop::initMainLoop();
    // Comes before makeClip, which builds a GStreamer pipeline and does not start the library
    // itself.
    if (!Media::mediaAvailable()) {
        std::fprintf(stderr, "kivo_bench_media: GStreamer did not start\n");
        return 1;
    }
    if (!makeClip()) {
        std::fprintf(stderr, "kivo_bench_media: the clip could not be made (x264enc, mp4mux)\n");
        return 1;
    }
    g_server = std::make_unique<KivoTest::HttpTestServer>(&serve);
    // A local static is built when control gets here, so the canvas is created after the main loop
    // exists.
    static Scene scene;
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_media: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    compareFrames();

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::CpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double video = reporter.medians["BM_Video"];
    const double base = reporter.medians["BM_Rectangle"];
    const double peer = reporter.medians["BM_Peer"];
    std::printf("CPU per playback (medians): Video scene %.0f ms, Rectangle scene %.0f ms, Video alone %.0f ms, peer "
                "%.0f ms\n",
        video, base, video - base, peer);
    std::printf("last run: %d of %d frames shown, %d late by more than one canvas frame, %d never shown; main thread "
                "%.2f ms a new frame\n",
        g_timing.shown, ClipFrames, g_timing.late, ClipFrames - g_timing.shown, g_timing.mainPerFrame * 1000);
    KivoBench::reportRatio(
        "kivo_bench_media", "Video CPU less the Rectangle scene", "playbin appsink", (video - base) / peer, "<=", 1.2);
    // The goals are zero: a single late or unseen frame in the last run misses them.
    KivoBench::reportRatio("kivo_bench_media", "frames late", "-", g_timing.late, "<=", 0);
    KivoBench::reportRatio("kivo_bench_media", "frames dropped", "-", ClipFrames - g_timing.shown, "<=", 0);
    g_server.reset();
    return 0;
}
