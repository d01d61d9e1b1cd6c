/*
 * Tests KImage from creation and pixel access through scaling, conversion, drawing and copying to
 * encoding, decoding and saving. Copies of an image share their pixels until one is written, so
 * many tests use isSharedWith to prove that a call with nothing to change made no copy, or that a
 * write did. Expected pixel values are worked out by hand, because the rounding is part of what is
 * checked. Damaged files are made by editing encoded bytes, and the last test swaps the pixel
 * allocator, which is shared state that must be put back.
 */
#include "core/image/kimage.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "support/result_check.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Red is in the lowest byte and alpha in the highest, so rgba(255, 0, 0, 255) is 0xFF0000FF.
// Color::fromArgb takes red and blue the other way round: the same colour is 0xFFFF0000 there.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Files of this test binary's run, in a folder of its own.
std::string tempPath(const char* name)
{
    // The static makes the folder once, on the first call, so later calls name files in the same
    // place. An empty name gives the folder itself with a slash at the end.
    static const std::string folder = KivoTest::scratchFolder("kimage");
    return folder + "/" + name;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Red rises from left to right and green from top to bottom, while alpha varies with both, so
// swapped axes or shifted rows show up in comparisons. Format_RGB32 needs alpha 255, and the
// premultiplied format needs colours no larger than alpha, which the scaling by a / 255 ensures.
// The max(1, ...) avoids a division by zero for an image one pixel wide or high.
KImage gradient(int w, int h, KImage::Format f)
{
    KImage img(w, h, f);
    uint32_t* p = img.bits();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = f == KImage::Format_RGB32 ? 255 : uint32_t((x * 7 + y * 3) % 256);
            uint32_t r = uint32_t(x * 255 / std::max(1, w - 1)), g = uint32_t(y * 255 / std::max(1, h - 1)), b = 90;
            if (f == KImage::Format_ARGB32_Premultiplied) {
                r = r * a / 255;
                g = g * a / 255;
                b = b * a / 255;
            }
            p[y * w + x] = rgba(r, g, b, a);
        }
    return img;
}

TEST(KImage, CreationAndSharing)
{
    EXPECT_TRUE(KImage(0, 10, KImage::Format_ARGB32_Premultiplied).isNull());
    EXPECT_TRUE(KImage(10, 10, KImage::Format_Invalid).isNull());
    EXPECT_TRUE(KImage(-1, 10, KImage::Format_RGB32).isNull());
    EXPECT_TRUE(KImage(40000, 1, KImage::Format_RGB32).isNull());
    // 20000 * 20000 is 400,000,000 pixels, while 2^28 is 268,435,456. The product is limited as
    // well as each side.
    EXPECT_TRUE(KImage(20000, 20000, KImage::Format_RGB32).isNull()); // above 2^28 pixels
    KImage img(2, 2, KImage::Format_ARGB32);
    ASSERT_FALSE(img.isNull());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(img.constBits()[i], 0u);
    EXPECT_EQ(img.byteCount(), 16u);
    EXPECT_EQ(img.bytesPerLine(), 8);
    EXPECT_TRUE(img.hasAlphaChannel());

    // Scaling to the same size returns an image that shares the pixels. The setPixel below must
    // then give the result its own copy, or the original would change too.
    KImage same = img.scaled(2, 2);
    EXPECT_TRUE(same.isSharedWith(img));
    same.setPixel(0, 0, Color::fromArgb(0xFFFF0000));
    EXPECT_FALSE(same.isSharedWith(img));
    EXPECT_EQ(img.pixel(0, 0), 0u);
    EXPECT_EQ(same.pixel(0, 0), rgba(255, 0, 0, 255));
    EXPECT_EQ(KImage::formatName(KImage::Format_ARGB32_Premultiplied), std::string("Format_ARGB32_Premultiplied"));
}

TEST(KImage, HalvingAndQuarteringAreExactAverages)
{
    KImage img(2, 2, KImage::Format_ARGB32);
    uint32_t* p = img.bits();
    for (uint32_t i = 0; i < 4; ++i)
        p[i] = rgba(i, 255, 10 * i, 255 - i);
    KImage half = img.scaled(1, 1);
    // The exact halving keeps the straight alpha format and averages each channel by itself. The
    // general scaling tested below returns a premultiplied image for the same input format.
    EXPECT_EQ(half.format(), KImage::Format_ARGB32);
    EXPECT_EQ(half.pixel(0, 0), rgba(1, 255, 15, 253)); // 6/4, 60/4, 1014/4 truncated

    KImage big(8, 8, KImage::Format_RGB32);
    big.fill(rgba(255, 255, 255, 255));
    // One black pixel falls into the top left 4x4 block, so only that block's average drops. The
    // bottom right block stays pure white, which shows that blocks don't mix.
    big.bits()[0] = rgba(0, 0, 0, 255);
    KImage quarter = big.scaled(2, 2);
    EXPECT_EQ(quarter.pixel(0, 0), rgba(239, 239, 239, 255)); // 15 * 255 / 16
    EXPECT_EQ(quarter.pixel(1, 1), rgba(255, 255, 255, 255));
}

TEST(KImage, GeneralScaling)
{
    KImage src = gradient(50, 40, KImage::Format_ARGB32);
    KImage up = src.scaled(77, 61);
    ASSERT_FALSE(up.isNull());
    EXPECT_EQ(up.format(), KImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(up.width(), 77);
    // Any weighted average of one colour is that colour, so each result pixel may differ only by
    // rounding.
    KImage flat(30, 30, KImage::Format_RGB32);
    flat.fill(rgba(10, 200, 30, 255));
    KImage down = flat.scaled(7, 11);
    EXPECT_EQ(down.format(), KImage::Format_RGB32);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint32_t v = down.pixel(x, y);
            EXPECT_NEAR(int(v & 0xFF), 10, 1);
            EXPECT_NEAR(int((v >> 8) & 0xFF), 200, 1);
        }
    EXPECT_TRUE(src.scaled(0, 5).isNull());
    EXPECT_TRUE(KImage().scaled(5, 5).isNull());
}

TEST(KImage, PixelsAndConversions)
{
    KImage pm(1, 1, KImage::Format_ARGB32_Premultiplied);
    // Undoing the premultiplication gives 64 * 255 / 128 = 127.5, cut to 127. Going back gives 127
    // * 128 / 255 = 63.7, which must come out as 64, so that direction can't simply cut the
    // fraction off.
    pm.bits()[0] = rgba(64, 0, 0, 128);
    const Color c = pm.pixelColor(0, 0);
    EXPECT_EQ(c.red(), 127);
    EXPECT_EQ(c.alpha(), 128);

    KImage straight = pm.convertToFormat(KImage::Format_ARGB32);
    EXPECT_EQ(straight.pixel(0, 0), rgba(127, 0, 0, 128));
    EXPECT_EQ(straight.convertToFormat(KImage::Format_ARGB32_Premultiplied).pixel(0, 0), rgba(64, 0, 0, 128));
    // Dropping alpha first restores the straight colour, so red is 127 and not the stored 64.
    EXPECT_EQ(pm.convertToFormat(KImage::Format_RGB32).pixel(0, 0), rgba(127, 0, 0, 255));
    EXPECT_TRUE(pm.convertToFormat(KImage::Format_ARGB32_Premultiplied).isSharedWith(pm));
    EXPECT_TRUE(pm.convertToFormat(KImage::Format_Invalid).isNull());

    KImage zero(1, 1, KImage::Format_ARGB32_Premultiplied);
    // With alpha 0 there is no colour to restore and nothing to divide by, so the whole pixel
    // becomes 0.
    zero.bits()[0] = rgba(5, 5, 5, 0);
    EXPECT_EQ(zero.convertToFormat(KImage::Format_ARGB32).pixel(0, 0), 0u);

    KImage rgb(1, 1, KImage::Format_RGB32);
    // An RGB32 image stores alpha 255 whatever the colour says, while the ARGB32 image below keeps
    // the 0x80.
    rgb.setPixel(0, 0, Color::fromArgb(0x80102030));
    EXPECT_EQ(rgb.pixel(0, 0), rgba(0x10, 0x20, 0x30, 255));
    KImage argb(1, 1, KImage::Format_ARGB32);
    argb.setPixel(0, 0, Color::fromArgb(0x80102030));
    EXPECT_EQ(argb.pixel(0, 0), rgba(0x10, 0x20, 0x30, 0x80));

    EXPECT_EQ(argb.swappedRedBlue().pixel(0, 0), rgba(0x30, 0x20, 0x10, 0x80));
    KImage tall(1, 2, KImage::Format_RGB32);
    tall.bits()[0] = 1;
    tall.bits()[1] = 2;
    EXPECT_EQ(tall.flippedVertically().pixel(0, 0), 2u);
    // Flipping a single row changes nothing, so the pixels stay shared.
    KImage row(3, 1, KImage::Format_RGB32);
    EXPECT_TRUE(row.flippedVertically().isSharedWith(row));
}

TEST(KImage, CopyAndDraw)
{
    KImage img = gradient(4, 4, KImage::Format_RGB32);
    // The rectangle is clipped to the image. Here it covers all of it, so no copy is made.
    EXPECT_TRUE(img.copy(-1, -1, 10, 10).isSharedWith(img));
    // From column 1 and row 2 of a 4x4 image, only 3 columns and 2 rows are left.
    KImage part = img.copy(1, 2, 10, 10);
    ASSERT_EQ(part.width(), 3);
    ASSERT_EQ(part.height(), 2);
    EXPECT_EQ(part.pixel(0, 0), img.pixel(1, 2));
    // Column 4 is the first one past the edge. The next rectangle covers columns -5 to -3 and ends
    // before the image, so both are empty after clipping.
    EXPECT_TRUE(img.copy(4, 0, 1, 1).isNull());
    EXPECT_TRUE(img.copy(-5, 0, 3, 3).isNull());

    KImage one(1, 1, KImage::Format_RGB32);
    one.bits()[0] = 0xFF112233;
    // Unlike copy, copyClamped keeps the requested size and repeats the nearest edge pixel outside
    // the image.
    KImage clamped = one.copyClamped(-2, 0, 4, 1);
    ASSERT_EQ(clamped.width(), 4);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(clamped.pixel(x, 0), 0xFF112233u);
    // Result pixel (x, y) comes from (x - 1, y - 1), held within 0 to 3. So (5, 5) reads (3, 3),
    // and (2, 0) reads (1, 0).
    KImage edges = img.copyClamped(-1, -1, 6, 6);
    EXPECT_EQ(edges.pixel(0, 0), img.pixel(0, 0));
    EXPECT_EQ(edges.pixel(5, 5), img.pixel(3, 3));
    EXPECT_EQ(edges.pixel(2, 0), img.pixel(1, 0));

    KImage pm(1, 1, KImage::Format_ARGB32_Premultiplied);
    pm.bits()[0] = rgba(64, 0, 0, 128);
    KImage target(2, 2, KImage::Format_RGB32);
    // Drawing converts the pixel to the target's format and replaces what was there. Blending over
    // the zero background would leave red near 64, not 127.
    target.draw(1, -0, pm);
    EXPECT_EQ(target.pixel(1, 0), rgba(127, 0, 0, 255));
    EXPECT_EQ(target.pixel(0, 0), 0u);
    target.draw(5, 0, pm); // outside: nothing
    target.draw(-3, 0, pm);
    EXPECT_EQ(target.pixel(0, 0), 0u);

    KImage odd(3, 5, KImage::Format_ARGB32);
    odd.fill(0x12345678u);
    // Each side grows to the next power of two, 3 to 4 and 5 to 8. The image isn't stretched: its
    // last pixel stays at (2, 4) and the added area is 0.
    KImage p2 = odd.toPowerOfTwo();
    EXPECT_EQ(p2.width(), 4);
    EXPECT_EQ(p2.height(), 8);
    EXPECT_EQ(p2.pixel(2, 4), 0x12345678u);
    EXPECT_EQ(p2.pixel(3, 7), 0u);
    EXPECT_TRUE(p2.toPowerOfTwo().isSharedWith(p2));
}

TEST(KImage, PngRoundTripKeepsPixels)
{
    for (KImage::Format f : {KImage::Format_RGB32, KImage::Format_ARGB32, KImage::Format_ARGB32_Premultiplied}) {
        KImage img = gradient(17, 9, f);
        const KString png = img.encode(KImage::FileFormat_PNG);
        ASSERT_FALSE(png.isEmpty());
        EXPECT_EQ(KImage::imageSize(KStringRef(png)), (KSizei{17, 9}));
        KImage back = KImage::fromBytes(png);
        ASSERT_FALSE(back.isNull());
        // Without alpha the round trip must be exact. PNG stores straight alpha, so the other
        // formats are premultiplied again on loading and may be off by one in a channel.
        if (f == KImage::Format_RGB32) {
            EXPECT_EQ(back.format(), KImage::Format_RGB32);
            EXPECT_EQ(std::memcmp(back.constBits(), img.constBits(), 17 * 9 * 4), 0);
        } else {
            EXPECT_EQ(back.format(), KImage::Format_ARGB32_Premultiplied);
            const KImage expected = img.convertToFormat(KImage::Format_ARGB32_Premultiplied);
            for (int i = 0; i < 17 * 9; ++i) {
                const uint32_t a = back.constBits()[i], b = expected.constBits()[i];
                for (int k = 0; k < 32; k += 8)
                    EXPECT_NEAR(int((a >> k) & 0xFF), int((b >> k) & 0xFF), 1) << i;
            }
        }
    }
    EXPECT_TRUE(KImage().encode(KImage::FileFormat_PNG).isEmpty());
}

TEST(KImage, JpegRoundTrip)
{
    KImage img(16, 16, KImage::Format_RGB32);
    img.fill(rgba(200, 100, 50, 255));
    const std::string jpg = img.encode(KImage::FileFormat_JPEG).toStdString();
    ASSERT_GT(jpg.size(), 100u);
    KImage back = KImage::fromBytes(jpg.data(), jpg.size());
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.format(), KImage::Format_RGB32);
    const uint32_t p = back.pixel(8, 8);
    // JPEG is lossy, so even a flat colour may come back a few steps away.
    EXPECT_NEAR(int(p & 0xFF), 200, 3);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 100, 3);
    EXPECT_EQ(p >> 24, 255u);
}

TEST(KImage, BrokenFilesFailCleanly)
{
    KImage img = gradient(32, 32, KImage::Format_ARGB32);
    const KString pngText = img.encode(KImage::FileFormat_PNG);
    const std::string png(pngText.constData(), size_t(pngText.length()));
    const KString jpgText = img.encode(KImage::FileFormat_JPEG);
    const std::string jpg(jpgText.constData(), size_t(jpgText.length()));
    for (const std::string* file : {&png, &jpg}) {
        // The cuts fall before, inside and after the signature, in the headers, in the middle and
        // near the end. A PNG's closing chunk takes 12 bytes, so removing 20 also reaches the
        // chunk before it.
        for (size_t cut :
            {size_t(0), size_t(3), size_t(8), size_t(20), size_t(40), file->size() / 2, file->size() - 20}) {
            const std::string part = file->substr(0, cut);
            EXPECT_TRUE(KImage::fromBytes(part.data(), part.size()).isNull()) << cut;
        }
    }
    EXPECT_TRUE(KImage::fromBytes("not an image", 12).isNull());
    EXPECT_TRUE(KImage::fromBytes(nullptr, 0).isNull());
    // The result forms say why.
    for (const std::string* file : {&png, &jpg}) {
        const std::string half = file->substr(0, file->size() / 2);
        const KResult<KImage> cut = KImage::tryFromData(half.data(), half.size());
        EXPECT_EQ(KivoTest::failureCode(cut), KErrorCode::Corrupt);
        EXPECT_TRUE(KImage::tryFromData(file->data(), file->size()).ok());
    }
    // Bytes of no known image type are Unsupported, while a null pointer is an InvalidArgument.
    // Corrupt is for files that were recognised but can't be read to the end.
    EXPECT_EQ(KivoTest::failureCode(KImage::tryFromData("not an image", 12)), KErrorCode::Unsupported);
    EXPECT_EQ(KivoTest::failureCode(KImage::tryFromData(nullptr, 0)), KErrorCode::InvalidArgument);

    // A header that claims a huge image is refused before any allocation.
    std::string lying = png;
    // The PNG header chunk has its type at offset 12, the width at 16 and the height at 20, both
    // with the high byte first. 30000 is 0x7530, written as 00 00 75 30.
    const uint32_t huge = 30000;
    for (int i = 0; i < 2; ++i) {
        lying[16 + 4 * i] = char(huge >> 24);
        lying[17 + 4 * i] = char(huge >> 16);
        lying[18 + 4 * i] = char(huge >> 8);
        lying[19 + 4 * i] = char(huge);
    }
    // The checksum covers the 4 type bytes and 13 data bytes, 17 from offset 12, and is stored at
    // 29. It is made valid again so that the size is the reason for the refusal and not a checksum
    // error.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(lying.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        lying[29 + i] = char(crc >> (24 - 8 * i));
    EXPECT_EQ(KImage::imageSize(lying.data(), lying.size()), (KSizei{0, 0}));
    EXPECT_TRUE(KImage::fromBytes(lying.data(), lying.size()).isNull());
    const KResult<KImage> tooLarge = KImage::tryFromData(lying.data(), lying.size());
    ASSERT_EQ(KivoTest::failureCode(tooLarge), KErrorCode::TooLarge);
    EXPECT_EQ(tooLarge.error().message().toStdString(), "PNG: image too large (30000x30000)");

    // A JPEG frame header that claims a huge image.
    std::string bigJpeg = jpg;
    // FF C0 starts the baseline frame header. Two length bytes and one precision byte follow,
    // which puts the height at +5 and the width at +7. 60000 is 0xEA60.
    const size_t sof = bigJpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bigJpeg[sof + 5] = char(0xEA); // height 60000
    bigJpeg[sof + 6] = char(0x60);
    bigJpeg[sof + 7] = char(0xEA); // width 60000
    bigJpeg[sof + 8] = char(0x60);
    EXPECT_EQ(KImage::imageSize(bigJpeg.data(), bigJpeg.size()), (KSizei{0, 0}));
    EXPECT_TRUE(KImage::fromBytes(bigJpeg.data(), bigJpeg.size()).isNull());
    EXPECT_EQ(KivoTest::failureCode(KImage::tryFromData(bigJpeg.data(), bigJpeg.size())), KErrorCode::TooLarge);
    EXPECT_EQ(KImage::imageSize(jpg.data(), jpg.size()), (KSizei{32, 32}));

    // A header that claims more rows than the data holds.
    std::string shortData = png;
    // Offset 23 is the lowest byte of the height, so the header now claims 64 rows over data for
    // 32. The size is allowed, and only the missing rows can make decoding fail.
    shortData[23] = char(64);
    const uLong crc2 = crc32(0, reinterpret_cast<const Bytef*>(shortData.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        shortData[29 + i] = char(crc2 >> (24 - 8 * i));
    EXPECT_TRUE(KImage::fromBytes(shortData.data(), shortData.size()).isNull());
}

TEST(KImage, SaveChoosesFormatByExtensionAndWritesAtomically)
{
    KImage img = gradient(8, 8, KImage::Format_RGB32);
    const std::string upper = tempPath("image.JPG");
    ASSERT_TRUE(img.save(KString(upper.c_str())));
    // The extension is compared with case, so "JPG" isn't taken as JPEG and the file is a PNG. Its
    // letters start at byte 1, after the 0x89.
    EXPECT_EQ(readAll(upper).substr(1, 3), "PNG");
    const std::string jpeg = tempPath("image.jpeg");
    ASSERT_TRUE(img.save(KString(jpeg.c_str())));
    EXPECT_EQ(static_cast<unsigned char>(readAll(jpeg)[0]), 0xFF);
    KImage back = KImage::load(KString(jpeg.c_str()));
    EXPECT_EQ(back.width(), 8);
    EXPECT_FALSE(KImage().save(KString(jpeg.c_str())));
    EXPECT_FALSE(img.save(KString("/nonexistent-folder/x.png")));
    EXPECT_TRUE(KImage::isJpegExtension(KString("jpg")));
    EXPECT_FALSE(KImage::isJpegExtension(KString("JPG")));
    EXPECT_TRUE(KImage::load(KString("/nonexistent-folder/x.png")).isNull());
    EXPECT_EQ(KivoTest::failureCode(KImage::tryLoad(KString("/nonexistent-folder/x.png"))), KErrorCode::NotFound);
    // The path is the folder itself: it exists, so the code isn't NotFound.
    EXPECT_EQ(KivoTest::failureCode(KImage::tryLoad(KString(tempPath("").c_str()))), KErrorCode::Unsupported);
    // Loading goes by the content, so a PNG under a JPG name opens. nullopt means there was no
    // failure.
    EXPECT_EQ(KivoTest::failureCode(KImage::tryLoad(KString(upper.c_str()))), std::nullopt);
    // Saving over an existing file replaces it whole and leaves no temporary file.
    KImage other = gradient(3, 3, KImage::Format_RGB32);
    // The old image was 8 pixels wide, so a width of 3 shows the new content was read.
    ASSERT_TRUE(other.save(KString(upper.c_str())));
    EXPECT_EQ(KImage::load(KString(upper.c_str())).width(), 3);
    for (const auto& entry : std::filesystem::directory_iterator(tempPath("")))
        EXPECT_EQ(entry.path().filename().string().find("tmp-"), std::string::npos) << entry.path();
}

} // namespace

#include <random>

namespace {

TEST(KImage, MutatedFilesNeverBreakTheDecoders)
{
    KImage img = gradient(24, 16, KImage::Format_ARGB32);
    const KString png = img.encode(KImage::FileFormat_PNG);
    const KString jpg = img.encode(KImage::FileFormat_JPEG);
    // The fixed seed gives the same edits on each run, so a failure can be repeated.
    std::mt19937 rng(77);
    for (const KString* file : {&png, &jpg}) {
        for (int i = 0; i < 400; ++i) {
            // Each round starts from the intact file, so damage doesn't build up over the 400
            // rounds.
            std::string bytes(file->constData(), size_t(file->length()));
            const int edits = 1 + int(rng() % 6);
            for (int e = 0; e < edits; ++e)
                bytes[rng() % bytes.size()] = char(rng());
            const KImage out = KImage::fromBytes(bytes.data(), bytes.size());
            // A changed file may still decode, as when the edit writes the byte that was already
            // there. So null isn't demanded, only a width within the limits.
            if (!out.isNull()) {
                EXPECT_LE(out.width(), 32768);
                EXPECT_GE(out.width(), 1);
            }
            KImage::imageSize(bytes.data(), bytes.size());
        }
    }
}

} // namespace

namespace {

// Stands in for the pixel allocator and refuses each request, as if memory had run out.
void* failingAllocator(size_t, size_t)
{
    return nullptr;
}

} // namespace

// A write into shared pixels copies them first. When that copy cannot be
// made, the write fails and does nothing: writing into the shared pixels
// would change every image that shares them.
TEST(KImage, WriteFailsWhenSharedPixelsCannotBeCopied)
{
    KImage original(4, 3, KImage::Format_ARGB32);
    original.fill(0xFF102030u);
    const KImage drawn(2, 2, KImage::Format_ARGB32);
    // Lets four different writes run through the same checks. Only bits() can report failure by
    // its return value, so the other three lambdas return true and are judged by their effect.
    struct Write {
        const char* what;
        std::function<bool(KImage&)> run; // false when the call reported failure
    };
    const std::vector<Write> writes = {
        {"bits", [](KImage& i) { return i.bits() != nullptr; }},
        {"setPixel",
            [](KImage& i) {
                i.setPixel(1, 1, Color(0xFF00FF00u));
                return true;
            }},
        {"fill",
            [](KImage& i) {
                i.fill(0xFFFFFFFFu);
                return true;
            }},
        {"draw",
            [&](KImage& i) {
                i.draw(0, 0, drawn);
                return true;
            }},
    };
    for (const Write& w : writes) {
        // The copy shares its pixels with the original, so the write has to allocate before it can
        // change anything.
        KImage shared = original;
        ASSERT_TRUE(shared.isSharedWith(original));
        // The allocator is replaced only after the images exist, and put back before the checks.
        // An ASSERT leaves the test at once, and later tests would otherwise run with the failing
        // one.
        KImage::setPixelAllocatorForTesting(&failingAllocator);
        testing::internal::CaptureStderr();
        const bool reported = w.run(shared);
        const std::string err = testing::internal::GetCapturedStderr();
        KImage::setPixelAllocatorForTesting(nullptr);
        if (w.what == std::string("bits")) {
            EXPECT_FALSE(reported);
        }
        EXPECT_NE(err.find("the write is not done"), std::string::npos) << w.what << ": " << err;
        EXPECT_TRUE(shared.isSharedWith(original)) << w.what;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(original.pixel(x, y), 0xFF102030u) << w.what << " at " << x << "," << y;
        // With memory again the write copies and leaves the original alone.
        EXPECT_TRUE(w.run(shared)) << w.what;
        EXPECT_FALSE(shared.isSharedWith(original)) << w.what;
        // Pixel (1, 1) is inside the area that setPixel, fill and draw change, so a write that
        // reached the original would show here.
        EXPECT_EQ(original.pixel(1, 1), 0xFF102030u) << w.what;
    }
}
