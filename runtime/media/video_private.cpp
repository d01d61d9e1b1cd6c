/*
 * Runs one media player for one item and mirrors its state into the item's cells. A load drops the
 * old engine, creates a player and starts it; the player's messages then move the status from
 * Loading to Ready or Failed, and a frame-clock tick copies position and pictures until nothing
 * moves. Calls to play, pause or seek made while loading are recorded and take effect once the
 * player is ready. A cell write can run a handler that replaces or destroys the engine, so the
 * steps that write cells run under a Hold and test m_item again before going on.
 */
#include "runtime/media/video_private.h"

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/log/klog.h"
#include "runtime/media/video.h"
#include "runtime/paint/frame_clock.h"
#include "vm/handles/handle_batch.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"

#include <algorithm>
#include <cmath>
#include <vector>

using Ruda::VM::MediaTimeRange;

namespace {

// A test clock moves on by one canvas frame per tick.
constexpr int64_t FrameNs = 16000000;

// Writes a cell as part of a batch: stored at once, notified with the rest.
template <class Cell, class V>
void setBatched(HandleBatch& batch, Object* item, Cell& cell, const V& value)
{
    HandleBatch::setAndNotify(&batch, item, cell.view(), value, 0);
}

// Replaces a list's elements when they differ (one notification each for
// the removal and the insertion).
void replaceList(Object* owner, MediaTimeRangeList& list, const std::vector<MediaTimeRange>& values)
{
    const int32_t count = list.count(owner);
    // Unequal counts make this false at once, so the loop never indexes past the end of either
    // side. Equal lists, two empty ones included, leave without a notification.
    bool same = count == int32_t(values.size());
    for (int32_t i = 0; same && i < count; ++i)
        same = list.at(owner, i) == values[size_t(i)];
    if (same)
        return;
    if (count)
        list.clear(owner, 0);
    if (!values.empty())
        list.insert(owner, 0, values.data(), int32_t(values.size()), 0);
}

std::vector<MediaTimeRange> toRanges(const std::vector<Media::SecondsRange>& ranges)
{
    std::vector<MediaTimeRange> out;
    out.reserve(ranges.size());
    for (const Media::SecondsRange& r : ranges)
        out.emplace_back(float(r.start), float(r.length));
    return out;
}

// The drive file a source url names for the item: resolved against the
// item's context like every other project file.
FS::Path pathFor(Object* item, const KString& url)
{
    // fromUrl takes its base from a call context, so one is built here with the item as its self.
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    call.context = item->context();
    call.self = item;
    return FS::Path::fromUrl(url, &call);
}

} // namespace

template <class T>
VideoPrivate<T>::VideoPrivate(T* item, const KUrl& url) : m_item(item), m_url(url), m_status(Video::Loading)
{
}

template <class T>
VideoPrivate<T>::~VideoPrivate()
{
    stopTicking();
    if (m_player) {
        m_player->detach();
        m_player.reset();
    }
}

// NaN is tested first because it fails every comparison: it would pass the test against 0 and come
// out of std::min still NaN. Otherwise -0.5 gives 0, 0.4 stays and 2.5 gives 1.
template <class T>
double VideoPrivate<T>::clampedVolume(float volume)
{
    if (std::isnan(volume))
        return 1;
    return volume <= 0 ? 0.0 : std::min(double(volume), 1.0);
}

// Gaps between ranges are swallowed: (start 2, length 3) and (start 10, length 5) give start 2 and
// end 15, so the result is (2, 13). The sums are done in double and narrowed last. No ranges give
// (0, 0).
template <class T>
MediaTimeRange VideoPrivate<T>::seekableUnion(const std::vector<Media::SecondsRange>& ranges)
{
    if (ranges.empty())
        return MediaTimeRange(0, 0);
    double start = ranges[0].start, end = ranges[0].start + ranges[0].length;
    for (const Media::SecondsRange& r : ranges) {
        start = std::min(start, r.start);
        end = std::max(end, r.start + r.length);
    }
    return MediaTimeRange(float(start), float(end - start));
}

template <class T>
void VideoPrivate<T>::primeSource(T* item, VideoPrivate*& engine)
{
    // The first reads store the cells' defaults, which must not load again.
    item->m_priming = true;
    const bool enabled = item->enabled();
    // A disabled item counts as one with an empty source, so disabling unloads the media and
    // enabling loads it again. An engine already on the same url is kept as it is.
    const KUrl url = enabled ? item->source() : KUrl();
    item->m_priming = false;
    if (engine && engine->m_url == url)
        return;
    // The old engine goes before the cells are reset, so it can no longer write its own values
    // over them.
    teardown(engine);
    const bool empty = url.text().isEmpty();
    {
        HandleBatch batch;
        setBatched(batch, item, item->m_status, int32_t(empty ? Video::Idle : Video::Loading));
        setBatched(batch, item, item->m_time, 0.0f);
        setBatched(batch, item, item->m_duration, 0.0f);
        if constexpr (IsVideo) {
            setBatched(batch, item, item->m_videoWidth, int32_t(0));
            setBatched(batch, item, item->m_videoHeight, int32_t(0));
        }
    }
    if constexpr (IsVideo)
        item->updateImplicitSize();
    replaceList(item, item->m_bufferedTimeRanges, {});
    replaceList(item, item->m_seekableTimeRanges, {});
    item->m_seekableTimeRange.write(item, MediaTimeRange(0, 0));
    // A handler of those changes may have loaded a source of its own.
    if (empty || engine || item->m_enabled.read(item) != enabled || (enabled && item->m_source.read(item) != url))
        return;

    // The engine keeps this url for later comparisons, beyond this call, so the text must own its
    // characters.
    KString text = url.text();
    text.ensureOwned();
    engine = new VideoPrivate(item, KUrl(text));
    VideoPrivate* self = engine;
    // The handler captures a bare pointer to the engine. This relies on teardown and the
    // destructor detaching the player before the engine is deleted.
    auto handler = [self](
                       Media::MediaPlayer::Message message, const std::string& text) { self->message(message, text); };
    const std::string utf8 = text.toStdString();
    if (KUrl::isHttpUrl(text)) {
        self->m_player = Media::MediaPlayer::create(utf8, IsVideo, nullptr, handler);
    } else {
        // Everything else is a file of the program's drives, read through
        // our own source: no other scheme reaches GStreamer.
        const FS::Path path = pathFor(item, text);
        Media::MediaPlayer::DriveSource source;
        source.drive = path.drive();
        if (source.drive) {
            source.path = path.path().toStdString();
            source.size = source.drive->fileSize(path.path());
            // Empty files and files of 2 GB or more (the drive answers
            // 0xFFFFFFFF from 4 GB) are not played.
            if (source.size > 0 && source.size < Media::MaxDriveFileSize)
                self->m_player = Media::MediaPlayer::create(Media::driveUrl(utf8), IsVideo, &source, handler);
        }
    }
    // Writing the status or failing below can run a handler that tears this engine down. The Hold
    // keeps self alive until return, and a null m_item shows that it happened.
    Hold hold(self);
    item->m_status.write(item, self->m_status);
    if (!self->m_item)
        return;
    if (!self->m_player || !self->m_player->start()) {
        // Nothing was opened: the item keeps the Failed status and no engine
        // (its methods then do nothing, as they do for a failed one).
        self->m_status = Video::Failed;
        // The handlers run here may already have put another engine in place, so the teardown that
        // follows is done only if the slot still holds this one.
        self->failedPath();
        if (engine == self)
            teardown(engine);
        return;
    }
    self->updateBusy();
}

template <class T>
void VideoPrivate<T>::teardown(VideoPrivate*& engine)
{
    if (!engine)
        return;
    // The slot is emptied first, so code reached from here on finds no engine. The clock holds a
    // pointer to the engine too, so ticking ends before the delete. With a step still running,
    // deletion is left to the last Hold.
    VideoPrivate* gone = engine;
    engine = nullptr;
    gone->stopTicking();
    gone->m_item = nullptr;
    // No message reaches it from now on.
    if (gone->m_player)
        gone->m_player->detach();
    if (gone->m_depth > 0)
        gone->m_doomed = true;
    else
        delete gone;
}

// The first preroll while Loading makes the engine Ready; later ones mark finished seeks. A
// preroll after a failure changes nothing, and a second failure is not reported again.
template <class T>
void VideoPrivate<T>::message(Media::MediaPlayer::Message message, const std::string& text)
{
    if (!m_item)
        return;
    Hold hold(this);
    switch (message) {
    case Media::MediaPlayer::Message::Prerolled:
        if (m_status == Video::Loading) {
            m_status = Video::Ready;
            readyPath();
        } else if (m_status == Video::Ready) {
            // A seek is done (the pipeline prerolled at the new position).
            m_seeksInFlight = 0;
            // The count was set to 0 rather than lowered by one, so a single preroll settles
            // several seeks made in quick succession.
            rangesChanged();
        }
        break;
    case Media::MediaPlayer::Message::Failed:
        if (m_status == Video::Failed)
            break;
        // rfind with position 0 is a prefix test: only messages that begin with this text are
        // logged, though every first failure sets the status.
        if (text.rfind("no decoder for ", 0) == 0) {
            KLog log(static_cast<const Object*>(m_item));
            log << (IsVideo ? "Video: " : "Audio: ") << text;
        }
        m_status = Video::Failed;
        failedPath();
        break;
    case Media::MediaPlayer::Message::EndOfStream:
        endReached();
        break;
    case Media::MediaPlayer::Message::Buffering:
        if (m_status == Video::Ready)
            rangesChanged();
        break;
    }
    updateBusy();
}

template <class T>
void VideoPrivate<T>::readyPath()
{
    T* item = m_item;
    int width = 0, height = 0;
    if constexpr (IsVideo) {
        // With a rotation of 90, a 1920 x 1080 track is reported as 1080 x 1920; with 180 the size
        // stays as it is.
        m_player->videoSize(&width, &height);
        m_rotation = m_player->rotation();
        // A turned track shows turned: its sides swap.
        if (m_rotation == 90 || m_rotation == 270)
            std::swap(width, height);
    }
    {
        HandleBatch batch;
        setBatched(batch, item, item->m_duration, float(m_player->duration()));
        if constexpr (IsVideo) {
            setBatched(batch, item, item->m_videoWidth, int32_t(width));
            setBatched(batch, item, item->m_videoHeight, int32_t(height));
        }
        // Whatever was asked for during loading is applied here: volume, then position, then
        // playback, so that sound starts at the right level and place. A pending seek of 0 means
        // none, as playback begins there anyway.
        m_player->setVolume(clampedVolume(item->volume()));
        if (m_pendingSeek != 0 && m_player->seek(m_pendingSeek))
            ++m_seeksInFlight;
        if (item->playing() && !item->paused())
            m_player->play();
        setBatched(batch, item, item->m_status, int32_t(Video::Ready));
    }
    if (!m_item)
        return;
    if constexpr (IsVideo)
        item->updateImplicitSize();
    // Handlers of the range cells may tear the engine down, hence the test after this call. Ticks
    // start even for an item at rest: a tick writes the time and fetches a waiting frame, then
    // stops the clock if nothing moves.
    rangesChanged();
    if (m_item)
        startTicking();
}

template <class T>
void VideoPrivate<T>::failedPath()
{
    T* item = m_item;
    if (!item)
        return;
    // Callers set m_status to Failed beforehand; it is copied to the cell below. Handlers run when
    // the batch closes on leaving, after the last use of the item.
    stopTicking();
    HandleBatch batch;
    setBatched(batch, item, item->m_paused, false);
    setBatched(batch, item, item->m_playing, false);
    setBatched(batch, item, item->m_status, m_status);
}

template <class T>
void VideoPrivate<T>::rangesChanged()
{
    T* item = m_item;
    if (!item || !m_player)
        return;
    // Both lists are read from the player before the first cell is written. m_item is tested again
    // between writes because each may run a handler that ends this engine.
    const std::vector<Media::SecondsRange> seekable = m_player->seekableRanges();
    const std::vector<MediaTimeRange> buffered = toRanges(m_player->bufferedRanges());
    replaceList(item, item->m_bufferedTimeRanges, buffered);
    if (m_item)
        replaceList(item, item->m_seekableTimeRanges, toRanges(seekable));
    if (m_item)
        item->m_seekableTimeRange.write(item, seekableUnion(seekable));
}

template <class T>
void VideoPrivate<T>::endReached()
{
    // Set before the cells change, so a handler that calls play() at the end finds it and starts
    // over from 0. Ticking is left on: the next tick writes the final time, then stops by itself.
    m_atEnd = true;
    if (!m_item)
        return;
    HandleBatch batch;
    setBatched(batch, m_item, m_item->m_playing, false);
    setBatched(batch, m_item, m_item->m_paused, false);
}

template <class T>
void VideoPrivate<T>::play()
{
    T* item = m_item;
    if (!item || m_status == Video::Failed)
        return;
    Hold hold(this);
    // A paused item resumes, one already playing is left alone, and a stopped one starts. While
    // Loading, these cells are the whole effect; readyPath reads them and starts the player.
    if (item->paused())
        item->m_paused.write(item, false);
    else if (item->playing())
        return;
    else
        item->m_playing.write(item, true);
    if (!m_item || m_status == Video::Loading)
        return;
    startTicking();
    m_player->setVolume(clampedVolume(item->volume()));
    // The position test needs a duration above 0: with an unknown duration of 0, position 0 would
    // already count as the end. At position 10 of 10 seconds, playback restarts from 0.
    if (m_atEnd || (m_player->duration() > 0 && m_player->position() >= m_player->duration())) {
        m_atEnd = false;
        if (m_player->seek(0))
            ++m_seeksInFlight;
    }
    if constexpr (IsVideo)
        applyFrameSize();
    m_player->play();
    updateBusy();
}

template <class T>
void VideoPrivate<T>::pause()
{
    T* item = m_item;
    // Pausing needs "playing" to be true and leaves it true, so a paused item has both cells set.
    // A stopped item ignores the call.
    if (!item || m_status == Video::Failed || !item->playing())
        return;
    Hold hold(this);
    item->m_paused.write(item, true);
    if (m_item && m_status != Video::Loading)
        m_player->pause();
}

template <class T>
void VideoPrivate<T>::stop()
{
    T* item = m_item;
    if (!item || m_status == Video::Failed)
        return;
    Hold hold(this);
    {
        HandleBatch batch;
        setBatched(batch, item, item->m_playing, false);
        setBatched(batch, item, item->m_paused, false);
    }
    if (!m_item || m_status == Video::Loading)
        return;
    // Ticks are needed though playback halts: they carry the rewound time and the first picture to
    // the item until the seek has prerolled.
    startTicking();
    m_player->pause();
    m_atEnd = false;
    if constexpr (IsVideo)
        applyFrameSize();
    if (m_player->seek(0))
        ++m_seeksInFlight;
    updateBusy();
}

// The negated comparison catches NaN as well as negative values, since NaN >= 0 is false.
template <class T>
void VideoPrivate<T>::seekTo(float seconds)
{
    // NaN, infinite or negative positions name no place in the media.
    if (!m_item || !(seconds >= 0) || std::isinf(seconds))
        return;
    // The latest call wins: seekTo(5) then seekTo(12) while loading leaves 12 for readyPath to
    // seek to.
    if (m_status == Video::Loading) {
        m_pendingSeek = seconds;
        return;
    }
    if (m_status == Video::Failed)
        return;
    startTicking();
    m_atEnd = false;
    if constexpr (IsVideo)
        applyFrameSize();
    if (m_player->seek(seconds))
        ++m_seeksInFlight;
    updateBusy();
}

template <class T>
void VideoPrivate<T>::applyVolume()
{
    // Nothing is lost before Ready, because readyPath reads the volume cell itself.
    if (m_item && m_status == Video::Ready)
        m_player->setVolume(clampedVolume(m_item->volume()));
}

template <class T>
void VideoPrivate<T>::requestFrameSize(int width, int height)
{
    m_frameWidth = width;
    m_frameHeight = height;
    if (m_item && m_item->playing() && !m_item->paused())
        applyFrameSize();
}

template <class T>
void VideoPrivate<T>::applyFrameSize()
{
    if (m_player && m_status == Video::Ready)
        m_player->setFrameSize(m_frameWidth, m_frameHeight);
}

template <class T>
void VideoPrivate<T>::tick()
{
    T* item = m_item;
    if (!item || m_status == Video::Loading || !m_player)
        return;
    Hold hold(this);
    m_player->frameAdvanced(FrameNs);
    {
        // Never past the end (a clock may run on after the last frame).
        const double duration = m_player->duration();
        // A negative position becomes 0, and 10.03 in a 10 second file becomes 10. A duration of 0
        // sets no upper bound.
        double at = std::max(0.0, m_player->position());
        if (duration > 0)
            at = std::min(at, duration);
        HandleBatch batch;
        setBatched(batch, item, item->m_time, float(at));
    }
    if (!m_item)
        return;
    if constexpr (IsVideo)
        pullFrame();
    // Read after the time handlers have run, so a play() or pause() made by one of them counts. A
    // seek in flight keeps the clock going even for a paused item, so its new picture still
    // arrives.
    const bool resting = !item->playing() || item->paused();
    if (m_seeksInFlight == 0 && resting)
        stopTicking();
}

template <class T>
void VideoPrivate<T>::pullFrame()
{
    Media::VideoFrame frame;
    // The previous frame stays in place until the player delivers another, so the item keeps a
    // picture to paint between deliveries.
    if (m_player->pullFrame(&frame)) {
        m_frame = std::move(frame);
        if constexpr (IsVideo)
            m_item->update();
    }
}

template <class T>
Ruda::VM::FrameResult VideoPrivate<T>::tickCallback(Ruda::VM::FramePhase phase, double, double, bool*, void* data)
{
    if (phase != Ruda::VM::FramePhase::Tick || !data)
        return Ruda::VM::FrameResult::Finished;
    static_cast<VideoPrivate*>(data)->tick();
    // tick() may have deleted the engine when its Hold ended, so data must not be touched after
    // it.
    return Ruda::VM::FrameResult::KeepRunning;
}

template <class T>
void VideoPrivate<T>::startTicking()
{
    if (m_ticking)
        return;
    // The flag is set only when a clock exists; without one, a later call tries again. The
    // callback and engine pointer given here must match those given to stopAnimation.
    if (FrameClock* frameClock = FrameClock::current()) {
        m_ticking = true;
        frameClock->startAnimation(&tickCallback, this);
    }
}

template <class T>
void VideoPrivate<T>::stopTicking()
{
    if (!m_ticking)
        return;
    m_ticking = false;
    if (FrameClock* frameClock = FrameClock::current())
        frameClock->stopAnimation(&tickCallback, this);
}

template <class T>
void VideoPrivate<T>::updateBusy()
{
    // After a teardown m_item is null, so a step still finishing reports the player as not busy.
    if (m_player)
        m_player->setBusy(m_item && (m_status == Video::Loading || m_seeksInFlight > 0));
}

// The header declares these two as extern templates, and the member bodies are in this file, so
// other files link against these instantiations.
template class VideoPrivate<Video>;
template class VideoPrivate<Audio>;
