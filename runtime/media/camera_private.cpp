/*
 * Turns each change of the item's values into a step on one serial queue, and posts the results
 * back to the main loop. Posted frames and step reports hold the shared Delegate instead of the
 * private part, so clearing its driver cuts off even those already waiting in the loop. Queued
 * steps hold a bare this, which works as long as the destroy step, the one that deletes, is the
 * last thing queued. Until a step is reported, and after a start until the first frame, the camera
 * counts as busy in the media player.
 */
#include "runtime/media/camera_private.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/platform/user_folders.h"
#include "core/image/platform/image_codec.h"
#include "core/log/klog.h"
#include "core/time/kdatetime.h"
#include "runtime/media/camera.h"
#include "runtime/media/gallery_file.h"
#include "runtime/media/orientation.h"
#include "runtime/media/platform/capture_session.h"
#include "vm/handles/handle_batch.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

CameraPrivate::AccessSystem s_access;
bool s_requestPending = false; // main thread
std::atomic<int> s_live{0};

// Every live private part, newest first (main thread).
std::vector<CameraPrivate*>& privates()
{
    static std::vector<CameraPrivate*> list;
    return list;
}

// Asked twice per change: on the main thread to decide about a request, and on the camera queue
// before a session is built.
CameraPrivate::Access accessStatus()
{
    return s_access.status ? s_access.status() : CameraPrivate::Access::Authorized;
}

template <class Cell, class V>
void setBatched(HandleBatch& batch, Object* item, Cell& cell, const V& value)
{
    HandleBatch::setAndNotify(&batch, item, cell.view(), value, 0);
}

// The text is captured by value because the posted closure runs after the caller has returned.
// Without a main loop the line is written at once on the calling thread.
void logOnMain(std::string text)
{
    auto log = [text] {
        KLog line;
        line << text.c_str();
    };
    if (EventLoop* loop = EventLoop::mainLoop())
        loop->post(log);
    else
        log();
}

// A frame as one JPEG file in folder (on the streaming thread).
void writeStill(const Media::VideoFrame& frame, const std::string& folder, const KString& gallery)
{
    // The encoder is told only width and height, so rows must lie end to end. Each is copied from
    // its stride offset without the padding: at width 640, row 2 starts at pixel 1280 of packed.
    std::vector<uint32_t> packed(size_t(frame.width) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(&packed[size_t(y) * size_t(frame.width)], frame.pixels.get() + size_t(y) * size_t(frame.stride),
            size_t(frame.width) * 4);
    std::string bytes;
    if (!ImageCodec::encodeJpeg(
            packed.data(), uint32_t(frame.width), uint32_t(frame.height), ImageCodec::Alpha::None, bytes)) {
        logOnMain("Camera: the picture could not be encoded");
        return;
    }
    // The date resolves to seconds, so two stills of one gallery within a second get the same base
    // name and saveBytes numbers the later one.
    const KString date = KDateTime::now().toLocal().format(KString("ddd MMM D HH:mm:ss YYYY"));
    GalleryFile::saveBytes(bytes, folder, CameraPrivate::stillName(gallery, date), ".jpg", "picture");
}

} // namespace

// The pending flag is cleared too: a request the former system never answered would otherwise keep
// syncSession from asking the new one.
void CameraPrivate::setAccessSystem(const AccessSystem& system)
{
    s_access = system;
    s_requestPending = false;
}

CameraPrivate::CameraPrivate(Camera* owner) : m_owner(owner)
{
    ++s_live;
    privates().insert(privates().begin(), this);
    m_linked = true;
    // The connection captures this, so syncSession disconnects it before the object can be
    // deleted.
    m_orientation = Orientation::changed().connect([this] { publishFrameInfo(); });
}

CameraPrivate::~CameraPrivate()
{
    // Unlinked on the main thread by the destroy request; the session went
    // in the destroy step.
    m_session.reset();
    --s_live;
}

int CameraPrivate::liveCount()
{
    return s_live.load();
}

EventLoop* CameraPrivate::queue()
{
    // "Kivo Camera Queue": one serial thread for the session steps, kept for
    // the life of the process.
    static EventLoop* loop = [] {
        auto* made = new EventLoop;
        made->startThread([] { pthread_setname_np(pthread_self(), "KivoCameraQueue"); });
        return made;
    }();
    return loop;
}

void CameraPrivate::afterQueuedSteps(std::function<void()> fn)
{
    queue()->post(std::move(fn));
}

// The empty gallery is tested first because safeName answers "Kivo" for empty text. A gallery of
// "a/Trips" gives "Trips-" and the date.
std::string CameraPrivate::stillName(const KString& gallery, const KString& date)
{
    const std::string when = date.toUtf8().toStdString();
    if (gallery.isEmpty())
        return when;
    return GalleryFile::safeName(gallery) + "-" + when;
}

// With destroy, cameraDeleted must already have cleared the delegate's driver, as posted closures
// test nothing else before they use the private part.
void CameraPrivate::syncSession(bool front, bool enabled, bool destroy)
{
    if (destroy) {
        // Nothing on the main thread reaches the private part from here on.
        if (m_linked) {
            auto& list = privates();
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            m_linked = false;
        }
        m_orientation.disconnect();
        setBusy(false);
        // No delegate means that no step and no still was ever queued, so nothing else holds this.
        // Otherwise the deletion has to wait its turn behind the queued work.
        if (!m_delegate) {
            delete this;
            return;
        }
        queueStep(front, enabled, true);
        return;
    }
    if (!m_delegate)
        m_delegate = std::make_shared<Delegate>(Delegate{this});
    if (accessStatus() == Access::NotDetermined) {
        // One request for the whole process; its answer resynchronises
        // every camera.
        if (s_requestPending)
            return;
        s_requestPending = true;
        if (s_access.request) {
            // The answer may arrive on any thread, while the pending flag and the list belong to
            // the main thread, hence the post.
            s_access.request([] {
                if (EventLoop* loop = EventLoop::mainLoop())
                    loop->post(&CameraPrivate::accessAnswered);
            });
        }
    }
    // The camera that made the request queues its step as well. sessionStep builds nothing before
    // the status is Authorized, and accessAnswered brings the next step.
    queueStep(front, enabled, false);
}

void CameraPrivate::accessAnswered()
{
    s_requestPending = false;
    // The walk uses a copy, since syncSession can lead to cameras being added to or erased from
    // the live list. Each pointer is looked up there before it is dereferenced.
    const std::vector<CameraPrivate*> list = privates();
    for (CameraPrivate* p : list) {
        // A camera resynchronised earlier in the walk may have destroyed
        // another one.
        const auto& now = privates();
        if (std::find(now.begin(), now.end(), p) == now.end())
            continue;
        p->syncSession(p->m_owner->front(), p->m_owner->enabled(), false);
    }
}

void CameraPrivate::queueStep(bool front, bool enabled, bool destroy)
{
    // A destroy step is not counted: it deletes the object and returns before the report that
    // would lower the count.
    if (!destroy) {
        ++m_stepsQueued;
        setBusy(true);
    }
    queue()->post([this, front, enabled, destroy] { sessionStep(front, enabled, destroy); });
}

// Drops a session that no longer fits, builds one if none is left, then starts or stops it to
// match enabled. If front changes while running, the old session is stopped and reset, m_running
// becomes false, and the new session is therefore started in the same step. A disabled camera also
// gets a session, which stays unstarted.
void CameraPrivate::sessionStep(bool front, bool enabled, bool destroy)
{
    if (m_session && (front != m_sessionFront || destroy)) {
        if (m_running)
            m_session->stop();
        m_session.reset();
        m_running = false;
    }
    m_sessionFront = front;
    if (!m_session && !destroy && accessStatus() == Access::Authorized) {
        std::shared_ptr<Delegate> delegate = m_delegate;
        // Runs on the streaming thread, so it only copies and posts. The driver is read inside the
        // posted closure, on the main thread, where cameraDeleted clears it.
        auto frames = [delegate](const Media::VideoFrame& frame, bool rotated) {
            if (EventLoop* loop = EventLoop::mainLoop()) {
                loop->post([delegate, frame, rotated] {
                    if (delegate->driver)
                        delegate->driver->onFrame(frame, rotated);
                });
            }
        };
        std::string error;
        m_session = Media::CaptureSession::create(frames, &error);
        if (!m_session && enabled && !m_reported) {
            // Once per camera, when it is asked for a picture: later steps
            // try again quietly.
            m_reported = true;
            logOnMain("Camera error " + error);
        }
    }
    if (destroy) {
        delete this;
        return;
    }
    bool started = false;
    if (m_session && m_running != enabled) {
        m_running = enabled;
        if (enabled) {
            started = m_session->start();
            if (!started) {
                // Putting the flag back makes the next enabled step see a difference and try the
                // start again.
                m_running = false;
                logOnMain("Camera error the video device did not start");
            }
        } else {
            m_session->stop();
        }
    }
    // Every step that gets here reports, even one that changed nothing, because queueStep counted
    // it. started is true only when this step started the device.
    std::shared_ptr<Delegate> delegate = m_delegate;
    if (EventLoop* loop = EventLoop::mainLoop()) {
        loop->post([delegate, started] {
            if (delegate->driver)
                delegate->driver->stepEnded(started);
        });
    }
}

void CameraPrivate::stepEnded(bool awaitingFrame)
{
    if (m_stepsQueued > 0)
        --m_stepsQueued;
    if (awaitingFrame)
        m_awaitingFrame = true;
    setBusy(m_stepsQueued > 0 || m_awaitingFrame);
}

// Only a real change reaches the player's shared count, so one camera adds at most one to it,
// however many steps are waiting.
void CameraPrivate::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Media::MediaPlayer::addBusy(busy ? 1 : -1);
}

void CameraPrivate::cameraDeleted()
{
    if (m_delegate)
        m_delegate->driver = nullptr;
    m_stepsQueued = 0;
    m_awaitingFrame = false;
    setBusy(false);
}

void CameraPrivate::releaseTexture()
{
    m_frame = Media::VideoFrame();
}

// The old frame goes before the enabled test, so a frame posted just before the camera was
// disabled leaves no picture behind.
void CameraPrivate::onFrame(const Media::VideoFrame& frame, bool rotated)
{
    m_owner->update();
    releaseTexture();
    if (!m_owner->enabled())
        return;
    m_frame = frame;
    m_frameWidth = frame.width;
    m_frameHeight = frame.height;
    m_frameRotated = rotated;
    if (m_awaitingFrame) {
        m_awaitingFrame = false;
        setBusy(m_stepsQueued > 0);
    }
    publishFrameInfo();
}

// A rotated frame swaps its sides: 640 x 480 is published as width 480 and height 640.
void CameraPrivate::publishFrameInfo()
{
    Camera* owner = m_owner;
    const int w = m_frameRotated ? m_frameHeight : m_frameWidth;
    const int h = m_frameRotated ? m_frameWidth : m_frameHeight;
    {
        HandleBatch batch;
        setBatched(batch, owner, owner->m_cameraWidth, int32_t(w));
        setBatched(batch, owner, owner->m_cameraHeight, int32_t(h));
        setBatched(batch, owner, owner->m_status, int32_t(Camera::Ready));
    }
    owner->updateImplicitSize();
}

void CameraPrivate::saveToGallery(const KString& gallery)
{
    // No session work was ever asked for: there is nothing to take.
    if (!m_delegate)
        return;
    const std::string folder = Platform::UserFolders::desktop();
    const std::string text = gallery.toUtf8().toStdString();
    // If no session exists when this runs, the request is dropped. The gallery travels as UTF-8
    // bytes and becomes a KString again on the streaming thread.
    queue()->post([this, folder, text] {
        if (!m_session)
            return;
        m_session->captureStill([folder, text](const Media::VideoFrame& frame) {
            writeStill(frame, folder, KString::fromUtf8(text.data(), int(text.size())));
        });
    });
}
