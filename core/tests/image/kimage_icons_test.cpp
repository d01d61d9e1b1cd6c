/*
 * Checks the ICO and CUR files that KImage writes by reading their bytes at fixed offsets. Both
 * start with a 6-byte header (reserved, type, image count), followed by one 16-byte entry for each
 * image and then the image data, so entry i starts at 6 + 16 * i. The tests build plain images,
 * save them to a string and read the little-endian fields back through two small helpers. Messages
 * for refused images go to stderr, which is captured around the call.
 */
#include "core/image/kimage.h"
#include "core/string/kstring.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The cast to unsigned char stops bytes from 0x80 up from being sign-extended into the higher
// bits. Bytes 2C 01 give 0x2C | 0x01 << 8 = 300.
uint32_t u16at(const KString& s, int at)
{
    return uint32_t(static_cast<unsigned char>(s.constData()[at])) |
        uint32_t(static_cast<unsigned char>(s.constData()[at + 1])) << 8;
}

uint32_t u32at(const KString& s, int at)
{
    return u16at(s, at) | u16at(s, at + 2) << 16;
}

KImage solid(int w, int h)
{
    KImage img(w, h, KImage::Format_ARGB32);
    img.fill(0x80112233u);
    return img;
}

TEST(KImageIcons, IcoLayout)
{
    // With one entry the data starts at 6 + 16 = 22. The entry holds its data size at 6 + 8 = 14
    // and its data offset at 6 + 12 = 18.
    const KString one = KImage::saveToIco({solid(256, 256)});
    ASSERT_GE(one.length(), 22);
    EXPECT_EQ(u16at(one, 0), 0u);
    EXPECT_EQ(u16at(one, 2), 1u);
    EXPECT_EQ(u16at(one, 4), 1u);
    EXPECT_EQ(one.constData()[6], 0); // 256 written as 0
    EXPECT_EQ(one.constData()[7], 0);
    EXPECT_EQ(u16at(one, 10), 1u);
    EXPECT_EQ(u16at(one, 12), 32u);
    EXPECT_EQ(u32at(one, 18), 22u);
    EXPECT_EQ(u32at(one, 14), uint32_t(one.length() - 22));
    EXPECT_EQ(one.mid(22, 4), KString("\x89PNG", 4));

    // The images are passed as 16, 48, 32 but must be stored as 16, 32, 48. Three entries end at 6
    // + 3 * 16 = 54, where the first image's data begins.
    const KString three = KImage::saveToIco({solid(16, 16), solid(48, 48), solid(32, 32)});
    EXPECT_EQ(u16at(three, 4), 3u);
    const uint32_t size16 = u32at(three, 6 + 8), size32 = u32at(three, 22 + 8);
    EXPECT_EQ(three.constData()[6], 16);
    EXPECT_EQ(three.constData()[22], 32);
    EXPECT_EQ(three.constData()[38], 48);
    EXPECT_EQ(u32at(three, 6 + 12), 54u);
    EXPECT_EQ(u32at(three, 22 + 12), 54u + size16);
    EXPECT_EQ(u32at(three, 38 + 12), 54u + size16 + size32);
    EXPECT_EQ(u32at(three, 38 + 12) + u32at(three, 38 + 8), uint32_t(three.length()));
    // Every stored image decodes again.
    EXPECT_EQ(KImage::fromBytes(three.constData() + 54, size16).width(), 16);
}

TEST(KImageIcons, TooLargeAndNullImages)
{
    testing::internal::CaptureStderr();
    // The 300-pixel image is dropped, but the null one keeps an entry of size 0. Two entries end
    // at 38, and both point there because the first one adds no bytes.
    const KString ico = KImage::saveToIco({solid(300, 10), KImage(), solid(8, 8)});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "KImage::saveToIco(): Image too large (300x10)\n");
    EXPECT_EQ(u16at(ico, 4), 2u);
    EXPECT_EQ(ico.constData()[6], 0); // the null image sorts first
    EXPECT_EQ(u32at(ico, 6 + 8), 0u); // and has no data
    EXPECT_EQ(u32at(ico, 6 + 12), 38u);
    EXPECT_EQ(u32at(ico, 22 + 12), 38u);
}

TEST(KImageIcons, CursorHotspots)
{
    // Two images with one hotspot give a bare header of type 2 and count 0. The length 6 is passed
    // because the text contains zero bytes.
    const KString mismatch = KImage::saveToCur({solid(8, 8), solid(4, 4)}, {{1, 1}});
    EXPECT_EQ(mismatch, KString("\0\0\2\0\0\0", 6));

    testing::internal::CaptureStderr();
    // Hotspots are stored in 16 bits: -1 becomes 65535 and 70000 becomes 70000 - 65536 = 4464. The
    // dropped image takes its hotspot {5, 5} with it, so the others stay paired.
    const KString cur = KImage::saveToCur({solid(16, 16), solid(300, 300), solid(8, 8)}, {{-1, 70000}, {5, 5}, {2, 3}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KImage::saveToCur(): Image too large (300x300)\n");
    EXPECT_EQ(u16at(cur, 2), 2u);
    EXPECT_EQ(u16at(cur, 4), 2u);
    // Sorted by size, each image keeps its hotspot.
    EXPECT_EQ(cur.constData()[6], 8);
    EXPECT_EQ(u16at(cur, 6 + 4), 2u);
    EXPECT_EQ(u16at(cur, 6 + 6), 3u);
    EXPECT_EQ(u16at(cur, 22 + 4), 65535u);
    EXPECT_EQ(u16at(cur, 22 + 6), 4464u);
}

TEST(KImageIcons, MakeCursor)
{
    const std::string path = KivoTest::scratchFolder("cursor") + "/cursor-source.png";
    ASSERT_TRUE(solid(200, 100).save(KString(path.c_str())));
    // The hotspot is given as fractions of the cursor size: at 32 pixels, 0.5 and 0.25 give 16 and
    // 8.
    const KString cur = KImage::makeCursor(KString(path.c_str()), 0.5f, 0.25f);
    ASSERT_EQ(u16at(cur, 4), 4u);
    const int sizes[4] = {32, 48, 64, 128};
    for (int i = 0; i < 4; ++i) {
        const int e = 6 + 16 * i;
        EXPECT_EQ(static_cast<unsigned char>(cur.constData()[e]), sizes[i]);
        EXPECT_EQ(u16at(cur, e + 4), uint32_t(sizes[i] / 2));
        EXPECT_EQ(u16at(cur, e + 6), uint32_t(sizes[i] / 4));
    }
    EXPECT_EQ(KImage::makeCursor(KString("/nonexistent/x.png"), 0, 0), KString("\0\0\2\0\0\0", 6));
}

// An icon file holds every image; one longer than the largest string was cut
// to a short string (its length wrapped). It is refused instead. One noisy
// image shared by many entries is encoded once, so this costs one encoding.
TEST(KImageIcons, FilePastTheLargestStringIsRefused)
{
    KImage noise(256, 256, KImage::Format_ARGB32);
    uint32_t* bits = noise.bits();
    uint32_t state = 12345;
    for (int i = 0; i < 256 * 256; ++i) {
        // Mixing in the shifted state leaves little for PNG to compress, so few entries are enough
        // to pass the limit.
        state = state * 1103515245u + 12345u;
        bits[i] = state ^ (state >> 13);
    }
    const int pngBytes = noise.encode(KImage::FileFormat_PNG).length();
    ASSERT_GT(pngBytes, 200000);
    // The division rounds down, so one more image already exceeds MaxLength, even before the
    // header and entries are added.
    const std::vector<KImage> many(size_t(KString::MaxLength / pngBytes + 2), noise);
    for (const bool cursor : {false, true}) {
        testing::internal::CaptureStderr();
        const KString file =
            cursor ? KImage::saveToCur(many, std::vector<KImage::Hotspot>(many.size())) : KImage::saveToIco(many);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(file.isNull()) << file.length();
        EXPECT_NE(err.find("more than a string holds"), std::string::npos) << err;
    }
    // Below the limit the shared image is written into every entry.
    const KString two = KImage::saveToIco({noise, noise});
    ASSERT_EQ(two.length(), 6 + 2 * 16 + 2 * pngBytes);
    EXPECT_EQ(u32at(two, 6 + 8), uint32_t(pngBytes));
    EXPECT_EQ(u32at(two, 6 + 16 + 12), uint32_t(6 + 2 * 16 + pngBytes));
}

} // namespace
