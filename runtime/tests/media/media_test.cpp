// The media pieces that need no pipeline: the time-range value, the paint
// quads of every fill mode and rotation, the engine's volume and range
// rules and the drive URLs.

#include "runtime/media/platform/media_player.h"
#include "runtime/media/video.h"
#include "runtime/media/video_private.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Ruda::VM::MediaTimeRange;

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
    struct Case {
        const char* name;
        int32_t mode;
        int rotation;
        float w, h, vw, vh, fw, fh;
        C tl, tr, bl, br;
    };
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
        const C want[4] = {c.tl, c.tr, c.bl, c.br};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[i].x, want[i].x, 0.01) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].y, want[i].y, 0.01) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].u, want[i].u, 0.05) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].v, want[i].v, 0.05) << c.name << " corner " << i;
        }
    }
    C out[4];
    EXPECT_FALSE(Video::frameQuad(Video::Fit, 0, 0, 100, 1920, 1080, 1920, 1080, out));
    EXPECT_FALSE(Video::frameQuad(Video::Cover, 0, 100, 100, 0, 0, 16, 16, out));
    EXPECT_FALSE(Video::frameQuad(Video::Stretch, 0, std::nanf(""), 100, 16, 16, 16, 16, out));
}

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

TEST(MediaDrive, Urls)
{
    EXPECT_EQ(Media::driveUrl("media/clip.mp4"), "kivodata://media/clip.mp4");
    EXPECT_EQ(Media::driveUrl("my clip.mp4"), "kivodata://my%20clip.mp4");
    EXPECT_EQ(Media::driveUrl("a:b.ogg"), "kivodata://a%3Ab.ogg");
    EXPECT_EQ(Media::driveUrl("\xC3\xA9.mp4"), "kivodata://%C3%A9.mp4");
}
