#pragma once

// Playback of one media source on GStreamer: a playbin pipeline (for video,
// an RGBA appsink as its video sink), its bus answered on the main loop, and
// the queries the playback engine asks (position, duration, ranges, sizes,
// orientation). Every call is made on the main thread; the messages of the
// pipeline's threads reach the handler there, in order, and never after
// detach.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GstClock GstClock;
typedef struct _GstSample GstSample;

namespace FS {
class Drive;
}

namespace Media {

// A read of the drive source answers at most this many bytes.
inline constexpr uint32_t MaxRead = 1000000;
// Drive files this large or larger are refused (offsets stay far from 32 bits).
inline constexpr uint64_t MaxDriveFileSize = uint64_t(1) << 31;

struct SecondsRange {
    double start = 0;
    double length = 0;
};

// One decoded RGBA frame: rows of stride bytes, top row first.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    int64_t time = -1; // presentation time in ns, -1 when unknown
    // Unique to each frame made from a sample in this process (0: none):
    // the canvas uploads a frame once however often it is painted.
    uint64_t serial = 0;
    std::shared_ptr<const uint8_t> pixels; // kept alive by the frame's sample
};

class MediaPlayer {
public:
    enum class Message {
        Prerolled, // the pipeline reached PAUSED (the load, or a seek, is done)
        Failed, // an error: the text says which
        EndOfStream,
        Buffering, // the ranges may have changed
    };
    using Handler = std::function<void(Message message, const std::string& text)>;

    // Where a source that is not an HTTP URL is read: a file of a drive of
    // the given size, served by the in-process "kivodata" source.
    struct DriveSource {
        FS::Drive* drive = nullptr; // retained by the player
        std::string path; // in the drive's own form (UTF-8)
        uint64_t size = 0;
    };

    // uri: an http(s) URL, or a "kivodata://" URL with its drive source.
    // video: a video sink (the RGBA appsink) is made; else the player has
    // no video (playbin's flags say audio only).
    static std::unique_ptr<MediaPlayer> create(
        const std::string& uri, bool video, const DriveSource* driveSource, Handler handler);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Starts the load: the pipeline goes to PAUSED and prerolls. False when
    // the pipeline refused at once (the handler is not called).
    bool start();
    void play();
    void pause();
    // A flushing, accurate seek; Prerolled follows when it is done. False when
    // the pipeline refused it.
    bool seek(double seconds);
    void setVolume(double volume);

    double position() const; // seconds, 0 when unknown
    double duration() const; // seconds, 0 when unknown
    bool isHttp() const { return m_http; }
    // The first video stream's orientation tag in degrees (0, 90, 180, 270).
    int rotation() const;
    // The size of the first video stream (0 x 0 without one).
    void videoSize(int* width, int* height) const;
    // For HTTP the buffering query's percent ranges scaled by the duration,
    // else one range (0, duration).
    std::vector<SecondsRange> bufferedRanges() const;
    // The seeking query's range (none when not seekable).
    std::vector<SecondsRange> seekableRanges() const;

    // The newest frame the video sink has shown since the last call; false
    // when none is new.
    bool pullFrame(VideoFrame* frame);
    // The size frames are scaled to in the pipeline, in buffer pixels (the
    // picture's size where it is painted); 0 x 0 is the stream's own size.
    // A change renegotiates the scaler: frames of the size before keep
    // coming until it takes the new one. Within maxFrameSize, keeping the
    // shape.
    void setFrameSize(int width, int height);
    // The size last asked (0 x 0: none).
    void frameSize(int* width, int* height) const;
    // The largest frame side the video sink accepts; larger frames are scaled
    // down in the pipeline (set before create).
    static void setMaxFrameSize(int pixels);
    static int maxFrameSize();

    // One canvas frame passed: a test clock moves on by ns (real clocks
    // ignore it).
    void frameAdvanced(int64_t ns);
    // Tests give every new pipeline a clock of their own (a GstTestClock);
    // advance moves it on. Null functions go back to the system clock.
    using ClockMaker = GstClock* (*)();
    using ClockAdvance = void (*)(GstClock* clock, int64_t ns);
    static void setTestClock(ClockMaker make, ClockAdvance advance);

    // Detaches the handler: messages still queued are dropped.
    void detach();

    // Players with a load or a seek outstanding (the headless runner waits
    // for them).
    static int busyCount();
    void setBusy(bool busy);
    // Other outstanding media work (a camera waiting for its first frame).
    static void addBusy(int delta);
    // Players that exist (the runners check that none outlives its program).
    static int liveCount();

    class Private;

private:
    MediaPlayer() = default;
    Private* d = nullptr;
    bool m_http = false;
    bool m_busy = false;
};

// The "kivodata" URL of a source url: the scheme, then the url's text with
// every byte that is not unreserved percent-encoded.
std::string driveUrl(const std::string& url);

// The RGBA frame of a sample (which it keeps a reference of); false when the
// sample holds no mapped RGBA picture.
bool frameFromSample(GstSample* sample, VideoFrame* frame);

// Whether GStreamer and the plugins a player needs are there (logged once
// when not).
bool mediaAvailable();

} // namespace Media
