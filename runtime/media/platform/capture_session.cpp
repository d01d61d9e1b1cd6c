/*
 * Runs a GStreamer pipeline from a video source to an application sink and turns its samples into
 * VideoFrame objects. Pictures pass conversion, scaling and a caps filter that asks for RGBA, then
 * newSample hands each one to the frame handler and to the stills waiting for it. A probe on the
 * sink's pad records from tags whether the stream is turned by a quarter. The callbacks hold a raw
 * pointer to Private, so the pipeline has to be shut down before Private is deleted.
 */
#include "runtime/media/platform/capture_session.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "runtime/media/platform/gstreamer_entries.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace Media {

namespace {

std::atomic<int> s_built{0};

// The source element: the test harness's description, else the first
// video device. Null (error set) when there is none.
GstElement* makeSource(std::string* error)
{
    const char* description = std::getenv("KIVO_CAMERA_SOURCE");
    if (description && *description) {
        if (!std::strcmp(description, "none")) {
            *error = "no video capture device";
            return nullptr;
        }
        // A description may end in caps: they only bind between two elements.
        const std::string whole = std::string(description) + " ! identity";
        GError* parseError = nullptr;
        // TRUE gives the bin ghost pads for its unlinked pads, so create can link it like a single
        // element.
        GstElement* bin = gst_parse_bin_from_description(whole.c_str(), TRUE, &parseError);
        if (!bin) {
            *error = std::string("the camera source cannot be made: ") +
                (parseError && parseError->message ? parseError->message : description);
            if (parseError)
                g_error_free(parseError);
            return nullptr;
        }
        // A bin can come back together with an error that did not stop the parsing; the bin is
        // used and only the error is freed.
        if (parseError)
            g_error_free(parseError);
        return bin;
    }
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    gst_device_monitor_add_filter(monitor, "Video/Source", caps);
    gst_caps_unref(caps);
    GList* devices = gst_device_monitor_get_devices(monitor);
    GstElement* source = nullptr;
    if (devices) {
        // The first device in the list is taken. The element does not depend on the list, which is
        // released below with its references, and an empty list is null, which g_list_free_full
        // accepts.
        source = gst_device_create_element(GST_DEVICE(devices->data), nullptr);
        if (!source)
            *error = "the video device cannot be opened";
    } else {
        *error = "no video capture device";
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return source;
}

GstBusSyncReply dropMessage(GstBus*, GstMessage*, gpointer)
{
    // Nothing reads the bus: every message ends here.
    return GST_BUS_DROP;
}

} // namespace

// Shared by two sides: the owner adds stills while the streaming thread takes them, hence the
// lock. The frame handler needs none, because it is set before the pipeline can start and is not
// replaced.
class CaptureSession::Private {
public:
    GstElement* pipeline = nullptr;
    FrameHandler frame;
    std::atomic<bool> rotated{false};
    std::mutex lock;
    std::vector<std::function<void(const VideoFrame&)>> stills; // under lock
};

namespace {

// Answers GST_FLOW_OK even for a missing or unreadable sample, because another result could end
// the stream over one bad frame. Such a sample returns before the swap, so waiting stills stay
// queued for the next good frame.
GstFlowReturn newSample(GstAppSink* sink, gpointer data)
{
    auto* d = static_cast<CaptureSession::Private*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    VideoFrame frame;
    const bool ok = frameFromSample(sample, &frame);
    gst_sample_unref(sample);
    if (!ok)
        return GST_FLOW_OK;
    std::vector<std::function<void(const VideoFrame&)>> stills;
    {
        std::lock_guard<std::mutex> hold(d->lock);
        // The list is emptied under the lock but called outside it: encoding a still takes time,
        // and captureStill must not wait for it. A still requested meanwhile gets the next frame.
        stills.swap(d->stills);
    }
    // The live picture goes first, so it is not held up by the stills' encoding.
    if (d->frame)
        d->frame(frame, d->rotated.load());
    for (auto& still : stills)
        still(frame);
    return GST_FLOW_OK;
}

// Tag events on their way to the sink tell how the stream is turned.
GstPadProbeReturn tagProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        GstTagList* tags = nullptr;
        gst_event_parse_tag(event, &tags);
        gchar* orientation = nullptr;
        // The tag list still belongs to the event, but the string is a copy and is freed below.
        // "rotate-90" and "rotate-270" set the flag and "rotate-180" clears it; tags without an
        // orientation leave it as it was.
        if (tags && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation) && orientation) {
            const bool quarter = !std::strcmp(orientation, "rotate-90") || !std::strcmp(orientation, "rotate-270");
            static_cast<CaptureSession::Private*>(data)->rotated.store(quarter);
        }
        g_free(orientation);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

std::unique_ptr<CaptureSession> CaptureSession::create(FrameHandler frame, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    if (!mediaAvailable()) {
        *error = "GStreamer is not available";
        return nullptr;
    }
    GstElement* source = makeSource(error);
    if (!source)
        return nullptr;
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    if (!convert || !scale || !filter || !sink || !pipeline) {
        for (GstElement* e : {source, convert, scale, filter, sink, pipeline}) {
            // None of the elements is in a bin yet and their references are floating. Sinking the
            // reference and then dropping it frees each one that was made.
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        *error = "GStreamer's video elements are missing";
        return nullptr;
    }
    const int limit = MediaPlayer::maxFrameSize();
    // Ranges instead of fixed numbers let a picture within the limit keep its size, while a larger
    // one has to be scaled down.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", GST_TYPE_INT_RANGE, 1,
        limit, "height", GST_TYPE_INT_RANGE, 1, limit, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // A live picture: the newest frame at once, late ones dropped.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, "emit-signals", FALSE, nullptr);
    // The pipeline owns the elements from here on, so the failure path below releases only the
    // pipeline.
    gst_bin_add_many(GST_BIN(pipeline), source, convert, scale, filter, sink, nullptr);
    if (!gst_element_link_many(source, convert, scale, filter, sink, nullptr)) {
        gst_object_unref(pipeline);
        *error = "the camera's picture cannot be converted";
        return nullptr;
    }
    std::unique_ptr<CaptureSession> session(new CaptureSession);
    session->d = new Private;
    Private* d = session->d;
    d->pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
    d->frame = std::move(frame);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = &newSample;
    // Connected before the session is returned, so the first start already delivers frames. No
    // destroy function is passed, since the session itself deletes d.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, d, nullptr);
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &tagProbe, d, nullptr);
    gst_object_unref(pad);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &dropMessage, nullptr, nullptr);
    gst_object_unref(bus);
    ++s_built;
    return session;
}

CaptureSession::~CaptureSession()
{
    if (!d)
        return;
    // Ends the streaming thread: no callback runs after this.
    gst_element_set_state(d->pipeline, GST_STATE_NULL);
    gst_object_unref(d->pipeline);
    delete d;
}

// Only an immediate failure gives false; a change still in progress counts as started. True
// therefore does not mean that a frame has arrived, which is why CameraPrivate goes on waiting for
// one.
bool CaptureSession::start()
{
    return gst_element_set_state(d->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

// READY ends the flow of data but keeps the pipeline and its callbacks, so start can be called
// again. Stills still waiting stay queued for that next run.
void CaptureSession::stop()
{
    gst_element_set_state(d->pipeline, GST_STATE_READY);
}

// Each still is called once, on the streaming thread, and several waiting ones share the same
// frame. Those that no frame reaches are dropped uncalled with the session.
void CaptureSession::captureStill(std::function<void(const VideoFrame& frame)> still)
{
    std::lock_guard<std::mutex> hold(d->lock);
    d->stills.push_back(std::move(still));
}

int CaptureSession::builtCount()
{
    return s_built.load();
}

} // namespace Media
