#pragma once

// The playback engine behind one Video or Audio: turns the item's effective
// source into a player (runtime/media/platform), carries out the item's
// methods, advances "time" once a canvas frame while playback moves, and
// writes status, duration, ranges and (Video) the video size into the
// item's read-only cells. All on the main thread: the player's messages
// arrive there, and none after teardown.

#include "core/fs/kurl.h"
#include "runtime/media/platform/media_player.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/types/media_time_range.h"

#include <memory>
#include <type_traits>
#include <vector>

class Video;
class Audio;

template <class T>
class VideoPrivate {
public:
    static constexpr bool IsVideo = std::is_same_v<T, Video>;

    VideoPrivate(T* item, const KUrl& url);
    ~VideoPrivate();

    // Loads the item's effective source (completion, "enabled", "source").
    static void primeSource(T* item, VideoPrivate*& engine);
    // Detaches and drops the item's engine.
    static void teardown(VideoPrivate*& engine);

    void play();
    void pause();
    void stop();
    void seekTo(float seconds);
    void applyVolume();
    // The size frames should be decoded to for painting (buffer pixels; see
    // Video::frameTargetSize). Playing, the pipeline is asked at once;
    // paused, at the next play or seek, the next time a new frame comes (so
    // a paused picture never changes by itself).
    void requestFrameSize(int width, int height);

    int32_t status() const { return m_status; }
    int rotation() const { return m_rotation; }
    const KUrl& url() const { return m_url; }
    Media::MediaPlayer* player() const { return m_player.get(); }
    // Video: the newest frame (no pixels before the first one).
    const Media::VideoFrame& frame() const { return m_frame; }

    // The clamped volume the player plays at (NaN plays at 1).
    static double clampedVolume(float volume);
    // The union of seekable ranges: (smallest start, largest end - start).
    static Ruda::VM::MediaTimeRange seekableUnion(const std::vector<Media::SecondsRange>& ranges);

private:
    // Keeps the engine while one of its steps runs: a teardown meanwhile (a
    // handler of a cell the step wrote changed the source or destroyed the
    // item) only detaches it, and the last step out deletes it.
    struct Hold {
        explicit Hold(VideoPrivate* engine) : e(engine) { ++e->m_depth; }
        ~Hold()
        {
            if (--e->m_depth == 0 && e->m_doomed)
                delete e;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        VideoPrivate* e;
    };

    void message(Media::MediaPlayer::Message message, const std::string& text);
    void readyPath();
    void failedPath();
    void rangesChanged();
    void endReached();
    void tick();
    void pullFrame();
    void startTicking();
    void stopTicking();
    void updateBusy();
    void applyFrameSize();
    static Ruda::VM::FrameResult tickCallback(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);

    T* m_item;
    KUrl m_url;
    int32_t m_status;
    bool m_ticking = false;
    bool m_atEnd = false;
    bool m_doomed = false; // torn down while held
    int m_depth = 0; // Holds of running steps
    int m_rotation = 0;
    int m_seeksInFlight = 0;
    float m_pendingSeek = 0;
    int m_frameWidth = 0, m_frameHeight = 0; // asked by the paint
    std::unique_ptr<Media::MediaPlayer> m_player;
    Media::VideoFrame m_frame;
};

extern template class VideoPrivate<Video>;
extern template class VideoPrivate<Audio>;
