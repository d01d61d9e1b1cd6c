#pragma once

// The private part of one Camera: its capture session, built, started,
// stopped and dropped by session steps on the "Kivo Camera Queue" (an
// EventLoop thread of its own, serial), frames posted from GStreamer's
// streaming thread to the main loop and kept until painted, the Ready
// status and sizes published to the item, and still pictures. Everything
// but the session steps and the stills' encoding runs on the main thread;
// the session fields belong to the camera queue alone.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "runtime/media/platform/media_player.h"

#include <functional>
#include <memory>
#include <string>

class Camera;
class EventLoop;

namespace Media {
class CaptureSession;
}

class CameraPrivate {
public:
    // Whether the program may use the camera. On Linux access means the
    // device opens (Authorized); tests put a system that has to be asked
    // in its place.
    enum class Access {
        NotDetermined,
        Authorized,
        Denied
    };
    struct AccessSystem {
        // Any thread.
        Access (*status)() = nullptr;
        // Main thread; answered calls the closure once, on any thread.
        void (*request)(std::function<void()> answered) = nullptr;
    };
    // Null functions go back to "always authorised".
    static void setAccessSystem(const AccessSystem& system);

    explicit CameraPrivate(Camera* owner);

    // Brings the session in line with the values (main thread); with
    // destroy the private part is gone afterwards (at once, or by its
    // destroy step on the camera queue).
    void syncSession(bool front, bool enabled, bool destroy);
    // Drops the newest frame (main thread).
    void releaseTexture();
    void clearFrameSize() { m_frameWidth = m_frameHeight = 0; }
    // Writes the item's sizes and Ready (main thread).
    void publishFrameInfo();
    // Saves the next frame of the session as a JPEG file (main thread).
    void saveToGallery(const KString& gallery);
    // Frames no longer reach the private part.
    void cameraDeleted();

    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    bool frameRotated() const { return m_frameRotated; }
    // The newest frame (no pixels before the first one or after a release).
    const Media::VideoFrame& frame() const { return m_frame; }

    // Private parts that exist (tests: freed by their destroy step).
    static int liveCount();
    // Runs fn on the camera queue after every step queued before it
    // (tests wait for the queue with it).
    static void afterQueuedSteps(std::function<void()> fn);
    // The name of a still taken at the local time text ("Fri Dec 18 09:07:10
    // 2026"): "<gallery>-<date>", the gallery made one safe file name, or
    // the bare date.
    static std::string stillName(const KString& gallery, const KString& date);

private:
    struct Delegate {
        CameraPrivate* driver = nullptr; // main thread
    };

    ~CameraPrivate();
    static EventLoop* queue();
    static void accessAnswered();
    void queueStep(bool front, bool enabled, bool destroy);
    void sessionStep(bool front, bool enabled, bool destroy); // camera queue
    void stepEnded(bool awaitingFrame); // main thread
    void onFrame(const Media::VideoFrame& frame, bool rotated);
    void setBusy(bool busy);

    Camera* m_owner;
    std::shared_ptr<Delegate> m_delegate; // made by the first step
    DelegateReceiver::Handle m_orientation;
    bool m_linked = false;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_frameRotated = false;
    Media::VideoFrame m_frame;
    int m_stepsQueued = 0; // main thread: steps not yet reported
    bool m_awaitingFrame = false; // main thread: started, no frame yet
    bool m_busy = false;

    // The camera queue's alone.
    std::unique_ptr<Media::CaptureSession> m_session;
    bool m_running = false;
    bool m_sessionFront = false;
    bool m_reported = false; // the missing device was logged
};
