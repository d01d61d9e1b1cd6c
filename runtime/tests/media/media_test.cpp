// The media pieces below the items: the time-range value, the paint quads
// of every fill mode and rotation, the engine's volume and range rules, the
// drive URLs, the drive source's reads and a clip played from a pack file.

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/fs/drive.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "runtime/media/orientation.h"
#include "runtime/media/platform/drive_media_source.h"
#include "runtime/media/platform/media_player.h"
#include "runtime/media/video.h"
#include "runtime/media/video_private.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using Ruda::VM::MediaTimeRange;

// The text form prints at most six significant digits, so 1.0f / 3 reads 0.333333 and 0.1f reads
// 0.1. Equality goes by value, and a NaN start makes a range unequal even to one built the same
// way. Both operators are checked, since != and == could disagree on NaN.
TEST(MediaTimeRange, TextAndEquality)
{
    EXPECT_EQ(MediaTimeRange(1.5f, 2).toString().toStdString(), "Video.TimeRange(start: 1.5, length: 2)");
    EXPECT_EQ(MediaTimeRange(0.1f, 1.0f / 3).toString().toStdString(), "Video.TimeRange(start: 0.1, length: 0.333333)");
    EXPECT_EQ(MediaTimeRange(1, 2), MediaTimeRange(1, 2));
    EXPECT_NE(MediaTimeRange(1, 2), MediaTimeRange(1, 3));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(MediaTimeRange(nan, 2), MediaTimeRange(nan, 2));
    EXPECT_FALSE(MediaTimeRange(nan, 2) == MediaTimeRange(nan, 2));
}

TEST(VideoPaint, QuadsByFillModeAndRotation)
{
    using C = Video::Corner;
    // w and h are the item's size, vw and vh the video's size as shown (after the turn), fw and fh
    // the buffer's size before it. A 90 degree case therefore has vw, vh of 240, 320 and fw, fh of
    // 320, 240. Each corner pairs an item position with a position in buffer pixels.
    struct Case {
        const char* name;
        int32_t mode;
        int rotation;
        float w, h, vw, vh, fw, fh;
        C tl, tr, bl, br;
    };
    // Fit of 1920 x 1080 in 200 x 100 scales by 100 / 1080, giving a width of 177.78 and a margin
    // of 22.22 / 2 = 11.11 on each side. Cover scales by 200 / 1920 to a height of 112.5; the 12.5
    // too many is 1/9 of the picture, so 1/18 of 1080, or 60 buffer rows, is cut at the top and at
    // the bottom.
    const float dx = 11.1111f, cy = 0.0555556f * 1080;
    const Case cases[] = {
        {"fit wide", Video::Fit, 0, 200, 100, 1920, 1080, 1920, 1080, {dx, 0, 0, 0}, {200 - dx, 0, 1920, 0},
            {dx, 100, 0, 1080}, {200 - dx, 100, 1920, 1080}},
        {"cover wide", Video::Cover, 0, 200, 100, 1920, 1080, 1920, 1080, {0, 0, 0, cy}, {200, 0, 1920, cy},
            {0, 100, 0, 1080 - cy}, {200, 100, 1920, 1080 - cy}},
        {"fit tall", Video::Fit, 0, 100, 200, 100, 100, 10, 10, {0, 50, 0, 0}, {100, 50, 10, 0}, {0, 150, 0, 10},
            {100, 150, 10, 10}},
        // The buffer's top-left shows at the item's top-right.
        {"stretch rot90", Video::Stretch, 90, 240, 320, 240, 320, 320, 240, {0, 0, 0, 240}, {240, 0, 0, 0},
            {0, 320, 320, 240}, {240, 320, 320, 0}},
        {"stretch rot180", Video::Stretch, 180, 4, 2, 4, 2, 4, 2, {0, 0, 4, 2}, {4, 0, 0, 2}, {0, 2, 4, 0},
            {4, 2, 0, 0}},
        {"stretch rot270", Video::Stretch, 270, 2, 4, 2, 4, 4, 2, {0, 0, 4, 0}, {2, 0, 4, 2}, {0, 4, 0, 0},
            {2, 4, 0, 2}},
        // Cover of a turned picture: the shown height is cut, which is the
        // buffer's x axis.
        {"cover rot90", Video::Cover, 90, 100, 100, 50, 100, 100, 50, {0, 0, 25, 50}, {100, 0, 25, 0}, {0, 100, 75, 50},
            {100, 100, 75, 0}},
        {"unknown mode as stretch", 7, 45, 10, 10, 20, 10, 20, 10, {0, 0, 0, 0}, {10, 0, 20, 0}, {0, 10, 0, 10},
            {10, 10, 20, 10}},
    };
    for (const Case& c : cases) {
        C out[4];
        ASSERT_TRUE(Video::frameQuad(c.mode, c.rotation, c.w, c.h, c.vw, c.vh, c.fw, c.fh, out)) << c.name;
        // The quad comes out as top-left, top-right, bottom-left, bottom-right, and the expected
        // corners must be listed in the same order.
        const C want[4] = {c.tl, c.tr, c.bl, c.br};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[i].x, want[i].x, 0.01) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].y, want[i].y, 0.01) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].u, want[i].u, 0.05) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].v, want[i].v, 0.05) << c.name << " corner " << i;
        }
    }
    C out[4];
    // An item side of 0, a video whose size is still 0 x 0 and a NaN width each give no quad,
    // which the caller learns from the false result.
    EXPECT_FALSE(Video::frameQuad(Video::Fit, 0, 0, 100, 1920, 1080, 1920, 1080, out));
    EXPECT_FALSE(Video::frameQuad(Video::Cover, 0, 100, 100, 0, 0, 16, 16, out));
    EXPECT_FALSE(Video::frameQuad(Video::Stretch, 0, std::nanf(""), 100, 16, 16, 16, 16, out));
}

// The size frames are decoded to: the picture as painted, in pixels, never
// larger than the video, in the buffer's axes.
TEST(VideoPaint, FramesAreDecodedAtThePaintedSize)
{
    // vw and vh are again the size as shown, scale is pixels per item unit, and bw and bh are the
    // expected sides in the buffer's own axes.
    struct Case {
        const char* name;
        int32_t mode;
        int rotation;
        float w, h, vw, vh, scale;
        int bw, bh;
    };
    // Cover of 100 x 100 by 1920 x 1080 needs the full height, so the width is 1920 * 100 / 1080 =
    // 177.8, rounded to 178 although part of it is cropped. Stretch is capped on each side alone:
    // 100 x 1000 from 320 x 240 gives 100 x 240. A quarter turn swaps the result, so an item of
    // 120 x 160 asks for 160 x 120.
    const Case cases[] = {
        {"cover 720p of 1080p", Video::Cover, 0, 1280, 720, 1920, 1080, 1, 1280, 720},
        {"cover crops the wider side", Video::Cover, 0, 100, 100, 1920, 1080, 1, 178, 100},
        {"fit keeps inside", Video::Fit, 0, 200, 100, 1920, 1080, 1, 178, 100},
        {"stretch per side", Video::Stretch, 0, 300, 50, 320, 240, 1, 300, 50},
        {"two pixels a unit", Video::Fit, 0, 160, 120, 640, 480, 2, 320, 240},
        {"never larger than the video", Video::Cover, 0, 1000, 1000, 320, 240, 1, 320, 240},
        {"stretch larger on one side", Video::Stretch, 0, 100, 1000, 320, 240, 1, 100, 240},
        {"turned: the buffer's sides", Video::Stretch, 90, 120, 160, 240, 320, 1, 160, 120},
        {"unknown mode as stretch", 7, 0, 10, 20, 320, 240, 1, 10, 20},
    };
    for (const Case& c : cases) {
        int bw = 0, bh = 0;
        ASSERT_TRUE(Video::frameTargetSize(c.mode, c.rotation, c.w, c.h, c.vw, c.vh, c.scale, &bw, &bh)) << c.name;
        EXPECT_EQ(bw, c.bw) << c.name;
        EXPECT_EQ(bh, c.bh) << c.name;
    }
    int bw = 0, bh = 0;
    // No size can be derived from an empty item, an unknown video size or a NaN scale; each
    // reports false.
    EXPECT_FALSE(Video::frameTargetSize(Video::Cover, 0, 0, 100, 320, 240, 1, &bw, &bh));
    EXPECT_FALSE(Video::frameTargetSize(Video::Cover, 0, 100, 100, 0, 0, 1, &bw, &bh));
    EXPECT_FALSE(Video::frameTargetSize(Video::Fit, 0, 100, 100, 320, 240, std::nanf(""), &bw, &bh));
}

// Volumes are held to 0..1, and NaN counts as full volume. The union is one range from the
// earliest start to the latest end, gaps included: 2..5 and 10..15 give start 2 and length 13.
// With no ranges it is 0, 0.
TEST(VideoEngine, VolumeAndSeekableUnion)
{
    using E = VideoPrivate<Video>;
    EXPECT_EQ(E::clampedVolume(3), 1);
    EXPECT_EQ(E::clampedVolume(-1), 0);
    EXPECT_EQ(E::clampedVolume(0.25f), 0.25);
    EXPECT_EQ(E::clampedVolume(std::nanf("")), 1);
    EXPECT_EQ(E::seekableUnion({{2, 3}, {10, 5}}), MediaTimeRange(2, 13));
    EXPECT_EQ(E::seekableUnion({}), MediaTimeRange(0, 0));
}

// Paths are percent-encoded byte by byte in UTF-8, so the one letter of the last case becomes two
// escapes. The slash stays as the separator, while a colon in a name is escaped.
TEST(MediaDrive, Urls)
{
    EXPECT_EQ(Media::driveUrl("media/clip.mp4"), "kivodata://media/clip.mp4");
    EXPECT_EQ(Media::driveUrl("my clip.mp4"), "kivodata://my%20clip.mp4");
    EXPECT_EQ(Media::driveUrl("a:b.ogg"), "kivodata://a%3Ab.ogg");
    EXPECT_EQ(Media::driveUrl("\xC3\xA9.mp4"), "kivodata://%C3%A9.mp4");
}

namespace {

// A drive of one file whose bytes arrive 100 ms after they are asked for.
class LateDrive : public FS::Drive {
public:
    explicit LateDrive(std::string bytes) : m_bytes(std::move(bytes)) { }
    uint32_t fileSize(const KString&) override { return uint32_t(m_bytes.size()); }
    // The bytes are copied into the task, so a late answer does not reach back into the drive.
    // Nothing arrives until the loop is run, and progress is not reported.
    void remoteFile(const KString&, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)>) override
    {
        ++requests;
        const std::string bytes = m_bytes;
        loop->postDelayed(
            100, [bytes, onContent] { onContent(PackFile::Content::fromBytes(bytes.data(), int(bytes.size()))); });
    }
    // Counts the calls of remoteFile, so a test can tell one fetch from one per read, or from
    // none.
    int requests = 0;

private:
    std::string m_bytes;
};

struct Read {
    uint64_t offset;
    size_t size;
};

// Called by fakesink on the pipeline's streaming thread. The vector has no lock, so the test looks
// at it only after the pipeline is back in the NULL state.
void recordRead(GstElement*, GstBuffer* buffer, GstPad*, gpointer data)
{
    static_cast<std::vector<Read>*>(data)->push_back({GST_BUFFER_OFFSET(buffer), gst_buffer_get_size(buffer)});
}

} // namespace

// Reads wait for bytes that arrive late, answer at most 1,000,000 bytes each
// however much is asked, and end at the file's end; the drive is asked once.
TEST(MediaDrive, SourceReadsWaitAndStayInTheFile)
{
    ASSERT_TRUE(Media::mediaAvailable());
    EventLoop::initMainLoop();
    // With reads of at most 1,000,000 bytes this size takes three: 1,000,000, 1,000,000 and a
    // short last one of 500,001.
    std::string bytes(2500001, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    auto* drive = new LateDrive(bytes);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_make_from_uri(GST_URI_SRC, "kivodata://clip.bin", nullptr, nullptr);
    ASSERT_TRUE(source && Media::isDriveMediaSource(source));
    Media::MediaPlayer::DriveSource file{drive, "clip.bin", bytes.size()};
    // The source gets its drive, path and size before the state change, because starting it
    // depends on them.
    Media::configureDriveMediaSource(source, file);
    // The block size is set above the read limit, so that the limit and not the element's default
    // decides how large a buffer gets.
    g_object_set(source, "blocksize", 4000000u, nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    std::vector<Read> reads;
    // Handoff signals are off by default in fakesink. Without sync the sink takes buffers as they
    // come instead of waiting for the clock.
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(&recordRead), &reads);
    // The bin takes over the floating references of both elements, so the single unref of the
    // pipeline frees them too. They must share a bin before they can be linked.
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    ASSERT_TRUE(gst_element_link(source, sink));
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = nullptr;
    // The drive's answer is a task on an event loop, so the test keeps turning the loop and only
    // polls the bus; blocking on the bus would keep that task from running. The turn limit makes a
    // stalled source fail instead of hang.
    for (int turn = 0; turn < 400 && !end; ++turn) {
        Platform::RunLoop::current()->runFor(5000000);
        end = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    gst_object_unref(bus);
    // An element has to be in NULL before its last reference goes. This also ends the streaming
    // thread, after which the recorded reads no longer change.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_EQ(drive->requests, 1);
    // Each read must start where the previous one ended, so a gap, a repeat or a reordering shows
    // up as a wrong offset, and the final sum must be the file's size.
    uint64_t next = 0;
    for (const Read& read : reads) {
        EXPECT_EQ(read.offset, next);
        EXPECT_LE(read.size, size_t(Media::MaxRead));
        next += read.size;
    }
    EXPECT_EQ(next, bytes.size());
    EXPECT_EQ(reads.size(), 3u);
    drive->release();
}

// Empty or announced-too-large files do not start.
TEST(MediaDrive, SourceRefusesEmptyAndHugeFiles)
{
    ASSERT_TRUE(Media::mediaAvailable());
    // The limit itself is already refused, so the largest accepted size lies below
    // MaxDriveFileSize. The drive really holds one byte; the announced size alone decides.
    for (uint64_t size : {uint64_t(0), Media::MaxDriveFileSize, uint64_t(0xFFFFFFFFu)}) {
        auto* drive = new LateDrive("x");
        GstElement* source = gst_element_make_from_uri(GST_URI_SRC, "kivodata://big.bin", nullptr, nullptr);
        ASSERT_TRUE(source);
        // No bin adopts this source, so the test turns the floating reference into its own and
        // drops it below.
        gst_object_ref_sink(source);
        Media::MediaPlayer::DriveSource file{drive, "big.bin", size};
        Media::configureDriveMediaSource(source, file);
        EXPECT_EQ(gst_element_set_state(source, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE) << size;
        gst_element_set_state(source, GST_STATE_NULL);
        gst_object_unref(source);
        // The refusal comes before any fetch, so a bad size costs no request.
        EXPECT_EQ(drive->requests, 0);
        drive->release();
    }
}

// The conversions of the four values, and the setters: equal values tell
// nobody, a change tells once, values outside the table are ignored.
TEST(DeviceOrientation, ConversionsAndSetters)
{
    using O = Orientation;
    // Four quarter turns either way lead back to the start, and a right turn undoes a left one,
    // for each of the four values.
    for (int32_t v : {1, 2, 4, 8}) {
        int32_t left = v, right = v;
        for (int i = 0; i < 4; ++i) {
            left = O::rotateLeft(left);
            right = O::rotateRight(right);
        }
        EXPECT_EQ(left, v);
        EXPECT_EQ(right, v);
        EXPECT_EQ(O::rotateRight(O::rotateLeft(v)), v);
        bool ok = false;
        EXPECT_EQ(O::fromName(O::name(v), &ok), v);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(O::rotateLeft(O::Portrait), O::LandscapeRight);
    EXPECT_EQ(O::angle(O::LandscapeLeft), 90);
    EXPECT_EQ(O::angle(O::LandscapeRight), 270);
    // The flag starts as the opposite of what is expected, so a fromName that left it untouched
    // would fail. Names are case-sensitive: the capitalised one yields the Portrait fallback with
    // ok false.
    bool ok = true;
    EXPECT_EQ(O::fromName("Portrait", &ok), O::Portrait);
    EXPECT_FALSE(ok);
    // Link-frame values outside the table read as Portrait.
    EXPECT_EQ(O::angle(3), 0);
    EXPECT_STREQ(O::name(16), "portrait");
    EXPECT_TRUE(O::isLandscape(O::LandscapeLeft));
    EXPECT_TRUE(O::isPortrait(O::PortraitUpsideDown));

    int told = 0;
    auto connection = O::changed().connect([&] { ++told; });
    // Both values change in one call, yet listeners are told once.
    O::setOrientations(8, 4);
    EXPECT_EQ(O::deviceOrientation(), O::LandscapeRight);
    EXPECT_EQ(O::uiOrientationValue(), O::LandscapeLeft);
    EXPECT_EQ(told, 1);
    O::setOrientations(8, 4);
    // 3 is outside the table and 4 is already set, so nothing changes; the 0 below is dropped in
    // the same way.
    O::setOrientations(3, 4);
    O::setDeviceOrientation(0);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(O::deviceOrientation(), O::LandscapeRight);
    O::setUIOrientation(O::Portrait);
    EXPECT_EQ(told, 2);
    // The orientations are static and outlive this test, so the turned values are not left behind
    // for later ones.
    O::setOrientations(1, 1);
    // The listener holds a reference to the local counter and must be gone before that leaves
    // scope.
    connection.disconnect();
}

namespace {

// A 1 s 64 x 48 WebM clip made in process (the clips of the fixtures are
// made by a CTest fixture this test does not depend on).
std::string makeClip()
{
    // mkstemp is used for a unique name only; the descriptor is closed because filesink opens the
    // path itself. A failure gives an empty string, which the caller's size check catches.
    char path[] = "/tmp/kivo-pack-clip-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    // 30 frames at 30 a second make the one second that the player is later expected to report.
    const std::string description = std::string("videotestsrc num-buffers=30 ! video/x-raw,width=64,height=48,"
                                                "framerate=30/1 ! vp8enc deadline=1 ! webmmux ! filesink location=") +
        path;
    // gst_parse_launch may return a pipeline and an error together, so the error is freed on its
    // own and the pipeline is tested separately.
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error)
        g_error_free(error);
    std::string bytes;
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // This pipeline runs on its own threads and needs no event loop, so a blocking wait with a
        // limit of 30 s will do. The muxer completes the file at end of stream.
        GstMessage* end =
            gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (end)
            gst_message_unref(end);
        gst_object_unref(bus);
        // Going to NULL closes the file before it is read back.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    unlink(path);
    return bytes;
}

} // namespace

// A clip stored in a pack file plays through the drive source: the pack's
// drive answers the file's entry, and the player prerolls with its length
// and size; asked for smaller frames, it scales them in the pipeline.
TEST(MediaDrive, PackFileClipPlays)
{
    ASSERT_TRUE(Media::mediaAvailable());
    EventLoop::initMainLoop();
    const std::string clip = makeClip();
    ASSERT_GT(clip.size(), 1000u);
    PackFile pack;
    // Latin-1 maps each byte to one character, so the binary clip passes through the string type
    // unchanged; the size check below would show a loss.
    pack.appendData(KString("media/clip.webm"), KString::fromLatin1(clip), 0);
    auto* drive = new MemoryDrive(pack.image());
    ASSERT_EQ(drive->fileSize(KString("media/clip.webm")), clip.size());
    Media::MediaPlayer::DriveSource source{drive, "media/clip.webm", clip.size()};
    // Declared before the player, whose callback writes to it, so it is destroyed after the
    // player.
    std::vector<Media::MediaPlayer::Message> messages;
    auto player = Media::MediaPlayer::create(Media::driveUrl("media/clip.webm"), true, &source,
        [&](Media::MediaPlayer::Message message, const std::string&) { messages.push_back(message); });
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->start());
    for (int turn = 0; turn < 2000 && messages.empty(); ++turn)
        Platform::RunLoop::current()->runFor(5000000);
    ASSERT_FALSE(messages.empty());
    // Prerolled has to be the first message; an error reported ahead of it fails here.
    EXPECT_EQ(messages[0], Media::MediaPlayer::Message::Prerolled);
    EXPECT_NEAR(player->duration(), 1.0, 0.05);
    int width = 0, height = 0;
    player->videoSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    // Frames come at the stream's size until another is asked; played, the
    // scaler takes the new size (the stream's own size stays what it was).
    Media::VideoFrame frame;
    for (int turn = 0; turn < 400 && !player->pullFrame(&frame); ++turn)
        Platform::RunLoop::current()->runFor(5000000);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    player->setFrameSize(32, 24);
    player->play();
    // Frames of the old size may still arrive after the request, so the loop waits for the width
    // to change and not merely for a next frame.
    for (int turn = 0; turn < 400 && frame.width != 32; ++turn) {
        Platform::RunLoop::current()->runFor(5000000);
        player->pullFrame(&frame);
    }
    EXPECT_EQ(frame.width, 32);
    EXPECT_EQ(frame.height, 24);
    player->videoSize(&width, &height);
    EXPECT_EQ(width, 64);
    // Teardown runs from user to provider: the pulled frame, then the player, then the test's
    // reference to the drive that the player reads from.
    frame = Media::VideoFrame();
    player.reset();
    drive->release();
}
