#pragma once

// Capture of the first video device on GStreamer: the source element of a
// GstDeviceMonitor's first "Video/Source" (v4l2src on Linux), converted to
// RGBA no larger than the frame limit, into an appsink whose frames are
// handed to a callback on GStreamer's streaming thread. Built, started,
// stopped and dropped on one thread (the camera queue); the callbacks are
// the only calls from elsewhere.
//
// KIVO_CAMERA_SOURCE replaces the device: "none" means there is no device;
// any other text is a pipeline description of the source (such as
// "videotestsrc is-live=true ! video/x-raw,width=320,height=240"). A stream
// whose "image-orientation" tag turns it by a quarter (as taginject can
// give it) marks its frames rotated; devices never do.

#include "runtime/media/platform/media_player.h"

#include <functional>
#include <memory>
#include <string>

namespace Media {

class CaptureSession {
public:
    // frame: on the streaming thread, the new frame and whether the stream is
    // turned by a quarter.
    using FrameHandler = std::function<void(const VideoFrame& frame, bool rotated)>;

    // A session of the first device, stopped; null when there is none, with
    // the reason in error.
    static std::unique_ptr<CaptureSession> create(FrameHandler frame, std::string* error);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Frames flow while running; false when the device refused.
    bool start();
    void stop();

    // The next frame is also given to still, once, on the streaming thread
    // (never when no frame comes).
    void captureStill(std::function<void(const VideoFrame& frame)> still);

    // Sessions built so far in the process (tests count rebuilds).
    static int builtCount();

    class Private;

private:
    CaptureSession() = default;
    Private* d = nullptr;
};

} // namespace Media
