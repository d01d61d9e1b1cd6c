/*
 * Plays one URI through a playbin pipeline and hands out its decoded RGBA frames. create builds
 * the pipeline and hooks its bus; busMessage then turns messages, on GStreamer's threads, into
 * posts to the main loop, where the handler runs. start prerolls to paused, play and pause switch
 * the state, and pullFrame is polled for a frame not yet handed out, whose memory frameFromSample
 * lends without copying. The Core is shared by the player and the posted calls, so clearing its
 * handler silences messages still queued.
 */
#include "runtime/media/platform/media_player.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/drive.h"
#include "core/log/klog.h"
#include "runtime/media/platform/drive_media_source.h"

#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>

#include "runtime/media/platform/gstreamer_entries.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Media {

namespace {

// playbin's flags (GstPlayFlags).
constexpr guint PlayVideo = 0x1;
constexpr guint PlayAudio = 0x2;
constexpr guint PlaySoftVolume = 0x10;
constexpr guint PlayDownload = 0x80;

// Atomic because it can be read and set from different threads. A change reaches only the caps
// built after it, not those already set on a pipeline.
std::atomic<int> s_maxFrameSize{8192};
MediaPlayer::ClockMaker s_makeClock = nullptr;
MediaPlayer::ClockAdvance s_advanceClock = nullptr;
int s_busy = 0; // main thread
int s_live = 0; // main thread

double seconds(gint64 ns)
{
    return ns > 0 ? double(ns) / double(GST_SECOND) : 0.0;
}

// What the pipeline's threads share with the main thread: the handler,
// which only the main thread reads, sets and clears.
struct Core {
    MediaPlayer::Handler handler;
};

// Gives the C callback's data pointer a share of the Core. freePosted deletes it when the bus lets
// go of the sync handler.
struct Posted {
    std::shared_ptr<Core> core;
};

void deliver(const std::shared_ptr<Core>& core, MediaPlayer::Message message, const std::string& text)
{
    auto run = [core, message, text] {
        // Tested when the call runs, not when it is posted, so a message queued before detach is
        // dropped. core is captured instead of the player, which may be gone by then.
        if (core->handler) {
            // The handler may detach (and so clear itself) while it runs.
            MediaPlayer::Handler handler = core->handler;
            handler(message, text);
        }
    };
    // Without a main loop the message is lost, as the handler must not run on a pipeline thread.
    if (EventLoop* loop = EventLoop::mainLoop())
        loop->post(run);
}

// Runs on whichever thread posted the message, often a streaming thread, so it does no more than
// pick out the text and post.
GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* posted = static_cast<Posted*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        deliver(posted->core, MediaPlayer::Message::Prerolled, {});
        break;
    case GST_MESSAGE_EOS:
        deliver(posted->core, MediaPlayer::Message::EndOfStream, {});
        break;
    case GST_MESSAGE_BUFFERING:
        deliver(posted->core, MediaPlayer::Message::Buffering, {});
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::string text = error && error->message ? error->message : "error";
        if (error)
            g_error_free(error);
        g_free(debug);
        deliver(posted->core, MediaPlayer::Message::Failed, text);
        break;
    }
    case GST_MESSAGE_ELEMENT:
        // A missing decoder is announced as an element message, and an error message may follow
        // for the same stream, so a handler has to bear more than one Failed.
        if (gst_is_missing_plugin_message(message)) {
            gchar* description = gst_missing_plugin_message_get_description(message);
            deliver(posted->core, MediaPlayer::Message::Failed,
                std::string("no decoder for ") + (description ? description : "the stream"));
            g_free(description);
        }
        break;
    default:
        break;
    }
    // Nothing reads the bus otherwise: every message ends here.
    return GST_BUS_DROP;
}

void freePosted(gpointer data)
{
    delete static_cast<Posted*>(data);
}

bool initialize()
{
    // The outcome is decided once per process: after a failure, later calls return false without
    // trying again. The drive source is registered after gst_init_check because registering needs
    // a running GStreamer.
    static const bool ready = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            KLog log;
            log << "Media: GStreamer did not start: " << (error && error->message ? error->message : "?");
            if (error)
                g_error_free(error);
            return false;
        }
        if (!registerDriveMediaSource()) {
            KLog log;
            log << "Media: the drive source could not be registered";
            return false;
        }
        return true;
    }();
    return ready;
}

GstElement* makeAudioSink()
{
    const char* choice = std::getenv("KIVO_AUDIO_SINK");
    if (choice && std::strcmp(choice, "fake") == 0) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // sync makes the fake sink consume audio at clock speed; without it the sound would run
        // through as fast as it is decoded.
        if (sink)
            g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    }
    return gst_element_factory_make("autoaudiosink", nullptr);
}

// The video sink's caps: RGBA of the given size, or of any size up to the
// limit a side when none is given (0 x 0).
GstCaps* frameCaps(int width, int height)
{
    const int limit = s_maxFrameSize.load();
    if (width > 0 && height > 0) {
        // Within the limit, keeping the shape.
        if (width > limit || height > limit) {
            // With a limit of 8192, 16384 x 4096 gives k = 0.5 and so 8192 x 2048. The lower bound
            // of 1 matters for thin shapes: 20000 x 1 would otherwise come out with a height of 0.
            const double k = double(limit) / double(std::max(width, height));
            width = std::clamp(int(double(width) * k), 1, limit);
            height = std::clamp(int(double(height) * k), 1, limit);
        }
        return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT, width, "height",
            G_TYPE_INT, height, nullptr);
    }
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", GST_TYPE_INT_RANGE, 1, limit,
        "height", GST_TYPE_INT_RANGE, 1, limit, nullptr);
}

// Scaling and conversion in one pass (videoconvertscale) where GStreamer has
// it, else videoscale ! videoconvert (the scale first, on the decoder's
// smaller planes), then the caps filter ! appsink.
GstElement* makeVideoSink(GstElement** appsink, GstElement** capsFilter)
{
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("videoconvertscale", nullptr);
    const bool combined = convert != nullptr;
    GstElement* scale = combined ? nullptr : gst_element_factory_make("videoscale", nullptr);
    if (!combined)
        convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!bin || !convert || (!combined && !scale) || !filter || !sink) {
        // Nothing has been added to the bin yet, so each element that was made has to be dropped
        // by itself.
        for (GstElement* e : {bin, convert, scale, filter, sink}) {
            if (e)
                gst_object_unref(e);
        }
        return nullptr;
    }
    GstCaps* caps = frameCaps(0, 0);
    g_object_set(filter, "caps", caps, nullptr);
    // The filter took its own reference when the property was set; this drops the one frameCaps
    // returned.
    gst_caps_unref(caps);
    // Frames are read as the sink's last sample; its queue keeps one, which
    // the end of the stream does not wait for.
    g_object_set(sink, "sync", TRUE, "max-buffers", 1, "drop", TRUE, "emit-signals", FALSE, "enable-last-sample", TRUE,
        "wait-on-eos", FALSE, nullptr);
    GstElement* first = scale ? scale : convert;
    if (scale) {
        // The bin takes over the elements' floating references, so the appsink and caps filter
        // handed back below are borrowed and live as long as the bin.
        gst_bin_add_many(GST_BIN(bin), scale, convert, filter, sink, nullptr);
        gst_element_link_many(scale, convert, filter, sink, nullptr);
    } else {
        gst_bin_add_many(GST_BIN(bin), convert, filter, sink, nullptr);
        gst_element_link_many(convert, filter, sink, nullptr);
    }
    // A bin has no pads of its own. playbin links to the one named "sink", which forwards to the
    // first element inside.
    GstPad* pad = gst_element_get_static_pad(first, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    *appsink = sink;
    *capsFilter = filter;
    return bin;
}

} // namespace

class MediaPlayer::Private {
public:
    GstElement* pipeline = nullptr;
    GstElement* appsink = nullptr; // owned by the pipeline
    GstElement* capsFilter = nullptr; // owned by the pipeline
    int frameWidth = 0, frameHeight = 0; // the size asked of the caps filter
    GstClock* clock = nullptr;
    std::shared_ptr<Core> core = std::make_shared<Core>();
    DriveSource driveSource;
    // The reference is kept so that the old buffer's address cannot be reused for a new frame,
    // which pullFrame would then take for the one already handed out.
    GstSample* lastSample = nullptr; // the last frame handed out (compared, never read)
    gulong sourceSetup = 0;
};

namespace {

void onSourceSetup(GstElement*, GstElement* source, gpointer data)
{
    // The data pointer is the player's Private, so the pipeline has to be stopped before that is
    // deleted. Sources of web URLs are left as playbin made them.
    auto* d = static_cast<MediaPlayer::Private*>(data);
    if (isDriveMediaSource(source))
        configureDriveMediaSource(source, d->driveSource);
}

} // namespace

std::unique_ptr<MediaPlayer> MediaPlayer::create(
    const std::string& uri, bool video, const DriveSource* driveSource, Handler handler)
{
    if (!initialize())
        return nullptr;
    const bool http = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
    // Only web URLs and our own drive URLs open anything.
    if (!http && (uri.rfind("kivodata://", 0) != 0 || !driveSource || !driveSource->drive))
        return nullptr;
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline) {
        KLog log;
        log << "Media: GStreamer's playbin is missing";
        return nullptr;
    }
    // From here on an early return destroys the player, and the destructor undoes what has been
    // set up so far, the live count included.
    std::unique_ptr<MediaPlayer> player(new MediaPlayer);
    player->d = new Private;
    ++s_live;
    player->m_http = http;
    Private* d = player->d;
    d->pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
    d->core->handler = std::move(handler);
    if (driveSource) {
        d->driveSource = *driveSource;
        d->driveSource.drive->retain();
    }
    // A web video gets 0x1 | 0x2 | 0x10 | 0x80 = 0x93, and sound from a drive 0x12.
    guint flags = PlayAudio | PlaySoftVolume | (video ? PlayVideo : 0) | (http ? PlayDownload : 0);
    g_object_set(pipeline, "uri", uri.c_str(), "flags", flags, nullptr);
    if (GstElement* audio = makeAudioSink())
        g_object_set(pipeline, "audio-sink", audio, nullptr);
    if (video) {
        GstElement* sink = makeVideoSink(&d->appsink, &d->capsFilter);
        if (!sink)
            return nullptr;
        g_object_set(pipeline, "video-sink", sink, nullptr);
    }
    d->sourceSetup = g_signal_connect(pipeline, "source-setup", G_CALLBACK(&onSourceSetup), d);
    if (s_makeClock) {
        d->clock = s_makeClock();
        if (d->clock)
            gst_pipeline_use_clock(GST_PIPELINE(pipeline), d->clock);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    // Installed before the first state change, so no message of the preroll is missed.
    gst_bus_set_sync_handler(bus, &busMessage, new Posted{d->core}, &freePosted);
    gst_object_unref(bus);
    return player;
}

MediaPlayer::~MediaPlayer()
{
    if (!d)
        return;
    --s_live;
    // The order matters. Detaching silences messages already queued, and the NULL state ends the
    // streaming threads that could still call onSourceSetup or busMessage; only then are the
    // callbacks removed and the data behind them freed.
    detach();
    setBusy(false);
    if (d->pipeline) {
        // Stops the streaming threads (a waiting drive read is flushed).
        gst_element_set_state(d->pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(d->pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        if (d->sourceSetup)
            g_signal_handler_disconnect(d->pipeline, d->sourceSetup);
        gst_object_unref(d->pipeline);
    }
    if (d->lastSample)
        gst_sample_unref(d->lastSample);
    if (d->clock)
        gst_object_unref(d->clock);
    if (d->driveSource.drive)
        d->driveSource.drive->release();
    delete d;
}

bool MediaPlayer::start()
{
    // A change still under way counts as success. The outcome comes later through the handler, as
    // Prerolled or Failed.
    return gst_element_set_state(d->pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

void MediaPlayer::play()
{
    gst_element_set_state(d->pipeline, GST_STATE_PLAYING);
}

void MediaPlayer::pause()
{
    gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
}

bool MediaPlayer::seek(double secondsTo)
{
    // Written as a negation so that NaN is refused along with negative times.
    if (!(secondsTo >= 0))
        return false;
    // Rounds to the nearest nanosecond: 1.5 becomes 1500000000. The seek flushes, so the pipeline
    // prerolls again and Prerolled is delivered once more.
    const gint64 at = gint64(secondsTo * double(GST_SECOND) + 0.5);
    return gst_element_seek_simple(
        d->pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at);
}

void MediaPlayer::setVolume(double volume)
{
    g_object_set(d->pipeline, "volume", volume, nullptr);
}

double MediaPlayer::position() const
{
    gint64 at = 0;
    if (!gst_element_query_position(d->pipeline, GST_FORMAT_TIME, &at))
        return 0;
    return seconds(at);
}

double MediaPlayer::duration() const
{
    gint64 length = 0;
    // An unknown length is reported as 0, so callers cannot tell it from an empty stream.
    if (!gst_element_query_duration(d->pipeline, GST_FORMAT_TIME, &length))
        return 0;
    return seconds(length);
}

int MediaPlayer::rotation() const
{
    GstTagList* tags = nullptr;
    g_signal_emit_by_name(d->pipeline, "get-video-tags", 0, &tags);
    if (!tags)
        return 0;
    gchar* orientation = nullptr;
    int degrees = 0;
    // Only the three plain turns are recognized; the mirrored orientations, like a missing tag,
    // yield 0.
    if (gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation) && orientation) {
        if (!std::strcmp(orientation, "rotate-90"))
            degrees = 90;
        else if (!std::strcmp(orientation, "rotate-180"))
            degrees = 180;
        else if (!std::strcmp(orientation, "rotate-270"))
            degrees = 270;
    }
    g_free(orientation);
    gst_tag_list_unref(tags);
    return degrees;
}

void MediaPlayer::videoSize(int* width, int* height) const
{
    *width = *height = 0;
    GstPad* pad = nullptr;
    // This is the decoder's side of the pipeline, so the size is the stream's own and not the
    // scaled one asked for by setFrameSize. It stays 0 x 0 until the pad has caps.
    g_signal_emit_by_name(d->pipeline, "get-video-pad", 0, &pad);
    if (!pad)
        return;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps)) {
            *width = GST_VIDEO_INFO_WIDTH(&info);
            *height = GST_VIDEO_INFO_HEIGHT(&info);
        }
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
}

std::vector<SecondsRange> MediaPlayer::bufferedRanges() const
{
    const double length = duration();
    if (!m_http)
        return length > 0 ? std::vector<SecondsRange>{{0, length}} : std::vector<SecondsRange>{};
    std::vector<SecondsRange> ranges;
    GstQuery* query = gst_query_new_buffering(GST_FORMAT_PERCENT);
    if (gst_element_query(d->pipeline, query)) {
        const guint n = gst_query_get_n_buffering_ranges(query);
        for (guint i = 0; i < n; ++i) {
            gint64 start = 0, stop = 0;
            if (!gst_query_parse_nth_buffering_range(query, i, &start, &stop) || stop < start)
                continue;
            // Ranges come in parts of GST_FORMAT_PERCENT_MAX, which is 1000000. For 200 seconds,
            // 250000 to 500000 becomes a start of 50 and a length of 50; the second value is a
            // length, not an end.
            const double scale = length / double(GST_FORMAT_PERCENT_MAX);
            ranges.push_back({double(start) * scale, double(stop - start) * scale});
        }
    }
    gst_query_unref(query);
    return ranges;
}

std::vector<SecondsRange> MediaPlayer::seekableRanges() const
{
    std::vector<SecondsRange> ranges;
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    if (gst_element_query(d->pipeline, query)) {
        gboolean seekable = FALSE;
        gint64 start = 0, stop = 0;
        gst_query_parse_seeking(query, nullptr, &seekable, &start, &stop);
        if (seekable) {
            // A negative stop means the end is unknown, and the duration stands in for it.
            if (stop < 0)
                stop = gint64(duration() * double(GST_SECOND));
            if (stop >= start && start >= 0)
                ranges.push_back({seconds(start), seconds(stop) - seconds(start)});
        }
    }
    gst_query_unref(query);
    return ranges;
}

bool MediaPlayer::pullFrame(VideoFrame* frame)
{
    if (!d->appsink)
        return false;
    // The sink's last sample: the frame shown now, playing or paused (after
    // a seek, the one prerolled at the new position).
    GstSample* newest = nullptr;
    g_object_get(d->appsink, "last-sample", &newest, nullptr);
    if (!newest)
        return false;
    // The sink returns the same sample until a new one arrives, so equal buffers mean there is
    // nothing new to show.
    if (d->lastSample && gst_sample_get_buffer(newest) == gst_sample_get_buffer(d->lastSample)) {
        gst_sample_unref(newest);
        return false;
    }
    const bool ok = frameFromSample(newest, frame);
    // lastSample stays as it was, so a frame that could not be mapped is tried again on the next
    // call.
    if (!ok) {
        gst_sample_unref(newest);
        return false;
    }
    if (d->lastSample)
        gst_sample_unref(d->lastSample);
    d->lastSample = newest;
    return true;
}

bool frameFromSample(GstSample* sample, VideoFrame* frame)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGBA)
        return false;
    struct Mapped {
        GstSample* sample;
        GstMapInfo map;
    };
    // Holds the sample and its mapping together for as long as the pixels are in use, since the
    // pixel pointer leads straight into the buffer.
    auto* mapped = new Mapped{gst_sample_ref(sample), {}};
    if (!gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) {
        gst_sample_unref(mapped->sample);
        delete mapped;
        return false;
    }
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // The buffer has to hold each full row: 1920 x 1080 with a stride of 7680 needs 8294400 bytes.
    // A stride wider than the row is accepted and passed on, so readers must step by stride.
    if (width <= 0 || height <= 0 || stride < width * 4 || mapped->map.size < size_t(stride) * size_t(height)) {
        gst_buffer_unmap(buffer, &mapped->map);
        gst_sample_unref(mapped->sample);
        delete mapped;
        return false;
    }
    frame->width = width;
    frame->height = height;
    frame->stride = stride;
    frame->time = GST_BUFFER_PTS_IS_VALID(buffer) ? gint64(GST_BUFFER_PTS(buffer)) : -1;
    static std::atomic<uint64_t> serials{0};
    // Counted across the process, so frames of different players never share a serial; the first
    // is 1.
    frame->serial = ++serials;
    // The last copy of the pointer unmaps the buffer, on whichever thread drops it. A frame can
    // therefore outlive its player.
    frame->pixels = std::shared_ptr<const uint8_t>(mapped->map.data, [mapped](const uint8_t*) {
        gst_buffer_unmap(gst_sample_get_buffer(mapped->sample), &mapped->map);
        gst_sample_unref(mapped->sample);
        delete mapped;
    });
    return true;
}

void MediaPlayer::setFrameSize(int width, int height)
{
    if (!d->capsFilter)
        return;
    // One missing side cancels both: 640 x 0 is stored as 0 x 0, which frameCaps reads as any size
    // up to the limit.
    if (width <= 0 || height <= 0)
        width = height = 0;
    if (width == d->frameWidth && height == d->frameHeight)
        return;
    // Stored as asked for, before frameCaps applies the limit, so frameSize can report more than
    // the frames really have.
    d->frameWidth = width;
    d->frameHeight = height;
    // The filter asks upstream to negotiate again: the scaler takes the new
    // size at its next frame.
    GstCaps* caps = frameCaps(width, height);
    g_object_set(d->capsFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

void MediaPlayer::frameSize(int* width, int* height) const
{
    *width = d->frameWidth;
    *height = d->frameHeight;
}

void MediaPlayer::setMaxFrameSize(int pixels)
{
    if (pixels > 0)
        s_maxFrameSize.store(pixels);
}

int MediaPlayer::maxFrameSize()
{
    return s_maxFrameSize.load();
}

void MediaPlayer::frameAdvanced(int64_t ns)
{
    if (d->clock && s_advanceClock && ns > 0)
        s_advanceClock(d->clock, ns);
}

void MediaPlayer::setTestClock(ClockMaker make, ClockAdvance advance)
{
    // Read by create, so a new maker affects the players made afterwards.
    s_makeClock = make;
    s_advanceClock = advance;
}

void MediaPlayer::detach()
{
    if (d)
        d->core->handler = nullptr;
}

int MediaPlayer::busyCount()
{
    return s_busy;
}

void MediaPlayer::addBusy(int delta)
{
    s_busy += delta;
}

int MediaPlayer::liveCount()
{
    return s_live;
}

void MediaPlayer::setBusy(bool busy)
{
    // Repeating a state changes nothing, so a player adds at most one to the count and the
    // destructor's setBusy(false) balances it.
    if (busy == m_busy)
        return;
    m_busy = busy;
    s_busy += busy ? 1 : -1;
}

std::string driveUrl(const std::string& url)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "kivodata://";
    for (unsigned char c : url) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool mediaAvailable()
{
    return initialize();
}

} // namespace Media
