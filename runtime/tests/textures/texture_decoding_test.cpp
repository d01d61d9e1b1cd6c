/*
 * Tests the path from packed image bytes to a decoded texture, along with the load hints that
 * limit it and the mipmap averaging used for upload. The inputs are built in memory: pngOf()
 * encodes a plain image, headerOf() packs the option words, and sections() joins them into one
 * content that TextureDecoder::decode() takes with the limits from options(). The tests then
 * compare the reported size, the stored pixels, the flags and the error text. One test replaces
 * the process-wide tokenizer factory and has to register it again.
 */
#include "compiler/parser/script_tokenizer.h"
#include "core/image/platform/image_codec.h"
#include "core/string/script_tokenizer.h"
#include "runtime/textures/texture_decoder.h"
#include "runtime/textures/texture_load_hints.h"
#include "runtime/textures/texture_upload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string pngOf(int width, int height, uint32_t fill = 0xFF3366CCu)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), fill);
    std::string out;
    EXPECT_TRUE(
        ImageCodec::encodePng(pixels.data(), uint32_t(width), uint32_t(height), ImageCodec::Alpha::Straight, out));
    return out;
}

// Latin-1 gives each byte a character of its own, so binary data is carried without being
// interpreted as UTF-8.
KString bytes(const std::string& s)
{
    return KString::fromLatin1(s);
}

PackFile::Content plain(const std::string& s)
{
    return PackFile::Content(bytes(s));
}

std::string headerOf(
    uint32_t flags, const std::vector<uint32_t>& horizontal = {}, const std::vector<uint32_t>& vertical = {})
{
    // Layout: flags, the two counts, then the horizontal and vertical values, as 32-bit words in
    // the machine's byte order. Three horizontal and two vertical values make 8 words, 32 bytes.
    std::vector<uint32_t> words = {flags, uint32_t(horizontal.size()), uint32_t(vertical.size())};
    words.insert(words.end(), horizontal.begin(), horizontal.end());
    words.insert(words.end(), vertical.begin(), vertical.end());
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// In these tests section 0 holds the image, 1 the double-resolution image and 2 the header words.
PackFile::Content sections(const std::vector<std::pair<int, std::string>>& entries)
{
    PackFile::Content content = PackFile::Content::sections(KString());
    for (const auto& [type, data] : entries)
        content.appendSection(type, bytes(data));
    return content;
}

uint32_t crc32Of(const unsigned char* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, which applies
        // the polynomial only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first: 60000 is written as 00 00 EA 60.
void putBE(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(char((v >> shift) & 0xFF));
}

// A PNG signature and an IHDR claiming the size, and nothing else.
std::string pngHeaderOnly(uint32_t width, uint32_t height)
{
    std::string s("\x89PNG\r\n\x1a\n", 8);
    std::string chunk = "IHDR";
    putBE(chunk, width);
    putBE(chunk, height);
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end. The five bytes are bit depth 8, colour type 6 (RGBA), and zero for
    // compression, filter and interlace.
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    // The chunk length counts only the data, 4 + 4 + 5 = 13 bytes, while the checksum below also
    // covers the four type letters.
    putBE(s, 13);
    s += chunk;
    putBE(s, crc32Of(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()));
    return s;
}

TextureDecoder::Options options(int maxTextureSize = 4096)
{
    TextureDecoder::Options o;
    o.maxTextureSize = maxTextureSize;
    // This is 67108864 pixels, so 8192 x 8192 just fits and 60000 x 60000 does not.
    o.pixelBudget = int64_t(64) << 20;
    return o;
}

} // namespace

TEST(TextureLoadHints, ParsesMembersAndSkipsMalformedOnes)
{
    struct Case {
        const char* text;
        TextureLoadLimits expected;
    };
    // The expected values are flags, width and height. A malformed member costs only itself:
    // "maxTextureWidth = 150 12" loses the width, yet the height after it is kept. Fractions are
    // cut off (150.9 gives 150), 1e12 is held at the largest 32-bit integer, and a later
    // "evictable" overrides an earlier one.
    const Case cases[] = {
        {"", {}},
        {"maxTextureWidth = 150", {0, 150, 0}},
        {"maxTextureWidth=150; maxTextureHeight=50", {0, 150, 50}},
        {"maxTextureWidth = 150\nmaxTextureHeight = 50", {0, 150, 50}},
        {"maxTextureWidth = 150.9", {0, 150, 0}},
        {"evictable = false", {TextureLoadLimits::NotEvictable, 0, 0}},
        {"evictable = false; evictable = true", {0, 0, 0}},
        {"evictable = 0", {TextureLoadLimits::NotEvictable, 0, 0}},
        {"unknown = 3; maxTextureHeight = 7", {0, 0, 7}},
        {"maxTextureWidth = ; maxTextureHeight = 7", {0, 0, 7}},
        {"maxTextureWidth 150; maxTextureHeight = 7", {0, 0, 7}},
        {"maxTextureWidth = \"150\"; maxTextureHeight = 7", {0, 0, 7}},
        {"maxTextureWidth = 150 12; maxTextureHeight = 7", {0, 0, 7}},
        {"maxTextureWidth = -5\nmaxTextureHeight = 7", {0, 0, 7}},
        {"= 5; 12; ;; maxTextureWidth = 9", {0, 9, 0}},
        {"maxTextureWidth = 1e12", {0, 2147483647, 0}},
        {"maxTextureWidth = 8; @#", {0, 8, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureLoadLimits::parse(KString(c.text)), c.expected) << c.text;
}

// The hints are read by the lexer the program registers at start: without it
// they ask for nothing, and one line says why.
TEST(TextureDecoding, LoadHintsWithoutATokenizerAreIgnoredWithOneLine)
{
    ScriptTokenizer::setFactory(nullptr);
    testing::internal::CaptureStderr();
    const TextureLoadLimits limits = TextureLoadLimits::parse(KString("maxTextureWidth = 150"));
    const std::string log = testing::internal::GetCapturedStderr();
    // The factory is shared by the whole process, so it is registered again before the checks; the
    // last check, and hint tests that run afterwards, depend on it.
    Silver::registerScriptTokenizer();
    EXPECT_EQ(limits, TextureLoadLimits());
    EXPECT_NE(log.find("no script tokenizer is registered"), std::string::npos) << log;
    EXPECT_EQ(TextureLoadLimits::parse(KString("maxTextureWidth = 150")).maxTextureWidth, 150);
}

TEST(TextureDecoding, LoadLimitsScaleTheImage)
{
    const std::string png = pngOf(300, 200);
    TextureLoadLimits limits;
    limits.maxTextureWidth = 150;
    TextureDecoder::Options o = options();
    // The options hold a pointer, so the height limit set further down applies to the second
    // decode without assigning it again.
    o.limits = &limits;
    auto decoded = TextureDecoder::decode(plain(png), o);
    EXPECT_EQ(decoded.main.width, 150);
    EXPECT_EQ(decoded.main.height, 100);
    EXPECT_EQ(decoded.data.width, 150);
    EXPECT_EQ(decoded.data.byteSize, 150 * 100 * 4);
    // The tighter limit decides and the proportions stay: the width asks for 150/300 = 0.5, the
    // height for 50/200 = 0.25, so 300 x 200 becomes 75 x 50.
    limits.maxTextureHeight = 50;
    decoded = TextureDecoder::decode(plain(png), o);
    EXPECT_EQ(decoded.main.width, 75);
    EXPECT_EQ(decoded.main.height, 50);
    EXPECT_EQ(decoded.data.height, 50);
}

TEST(TextureDecoding, RemoteImagesArePaddedAndMipmapped)
{
    TextureDecoder::Options o = options();
    o.remote = true;
    const auto decoded = TextureDecoder::decode(plain(pngOf(300, 200)), o);
    EXPECT_TRUE(decoded.mipmaps);
    EXPECT_TRUE(decoded.data.flags & Texture::Data::Mipmapped);
    // Each side grows to the next power of two, 300 to 512 and 200 to 256, while data keeps the
    // picture's own size. The extents are the used share: 300/512 = 0.5859375 and 200/256 =
    // 0.78125.
    EXPECT_EQ(decoded.main.width, 512);
    EXPECT_EQ(decoded.main.height, 256);
    EXPECT_EQ(decoded.data.width, 300);
    EXPECT_EQ(decoded.data.height, 200);
    EXPECT_FLOAT_EQ(decoded.data.uExtent, 0.5859375f);
    EXPECT_FLOAT_EQ(decoded.data.vExtent, 0.78125f);
    // The byte size counts the padded base level alone, without the smaller mipmap levels.
    EXPECT_EQ(decoded.data.byteSize, 512 * 256 * 4);
    // The padding is transparent, the image sits at the top left.
    EXPECT_EQ(decoded.main.image.pixel(299, 199) >> 24, 0xFFu);
    EXPECT_EQ(decoded.main.image.pixel(300, 0), 0u);
    EXPECT_EQ(decoded.main.image.pixel(0, 200), 0u);
}

TEST(TextureDecoding, ImagesAboveTheTileSizeAreTiledWithoutMipmapsOrNinePatch)
{
    // Header asks for mipmaps and a nine-patch; the image is wider than the
    // maximum texture size of 256.
    const auto content = sections({{0, pngOf(300, 100)}, {2, headerOf(0x02 | 0x04, {1 + 20 * 32 * 2}, {})}});
    const auto decoded = TextureDecoder::decode(content, options(256));
    // One side above the maximum is enough: the width of 300 exceeds 256 although the height of
    // 100 fits. Tiling then overrides both requests in the header.
    EXPECT_TRUE(decoded.main.tiled);
    EXPECT_FALSE(decoded.mipmaps);
    EXPECT_FALSE(decoded.data.flags & Texture::Data::Mipmapped);
    EXPECT_EQ(decoded.data.nineGrid, nullptr);
    EXPECT_EQ(decoded.tileSize, 256);
    EXPECT_EQ(decoded.main.width, 300);

    // Flag 0x80: tiles of 32 pixels.
    const auto small = TextureDecoder::decode(sections({{0, pngOf(40, 20)}, {2, headerOf(0x80)}}), options());
    // A 40 x 20 image is far below the maximum of 4096, so here the flag alone causes the tiling.
    EXPECT_EQ(small.tileSize, 32);
    EXPECT_TRUE(small.main.tiled);
}

TEST(TextureDecoding, HighResolutionTakesTheDoubleEntryAtHalfSize)
{
    const auto content = sections({{0, pngOf(100, 50)}, {1, pngOf(200, 100)}});
    TextureDecoder::Options o = options();
    o.highResolution = true;
    const auto decoded = TextureDecoder::decode(content, o);
    // data is in points and main in pixels, so the 200 x 100 entry reports 100 x 50 while its
    // pixels are kept in full.
    EXPECT_EQ(decoded.data.width, 100);
    EXPECT_EQ(decoded.data.height, 50);
    EXPECT_EQ(decoded.main.width, 200);
    EXPECT_TRUE(decoded.second.isNull());
    // One pixel at double resolution is one point, not a picture of no size.
    const auto tiny = TextureDecoder::decode(sections({{0, pngOf(4, 3)}, {1, pngOf(1, 1)}}), o);
    EXPECT_EQ(tiny.data.width, 1);
    EXPECT_EQ(tiny.data.height, 1);
    EXPECT_FALSE(tiny.main.isNull());

    // Normal mode: both, the double one as the second image.
    const auto normal = TextureDecoder::decode(content, options());
    EXPECT_EQ(normal.data.width, 100);
    EXPECT_EQ(normal.second.width, 200);
    // Both images count: 5000 + 20000 pixels at 4 bytes each are 100000 bytes.
    EXPECT_EQ(normal.data.byteSize, (100 * 50 + 200 * 100) * 4);
    // Only the double entry decodes: the main image is it at half size.
    const auto onlyDouble = TextureDecoder::decode(sections({{0, "junk"}, {1, pngOf(200, 100)}}), options());
    EXPECT_EQ(onlyDouble.main.width, 100);
    EXPECT_EQ(onlyDouble.main.height, 50);
}

TEST(TextureDecoding, Reads4444ImagesTwoPixelsPerPngPixel)
{
    // 5 PNG pixels wide: 10 words a row; the first row ends with 4095 (bytes
    // FF 0F in memory order), the marker of an odd width.
    std::vector<uint32_t> pixels(5 * 2, 0x11223344u);
    // This is the last PNG pixel of the first row. The low half of a pixel comes first, so it
    // yields word 8 = 0x5566 and word 9 = 0x0FFF; the marker is dropped and the width becomes 9
    // instead of 10.
    pixels[4] = 0x0FFF5566u;
    std::string png;
    ASSERT_TRUE(ImageCodec::encodePng(pixels.data(), 5, 2, ImageCodec::Alpha::Straight, png));
    int32_t w = 0, h = 0;
    const auto words = TextureDecoder::readPng4444(png.data(), png.size(), 0, &w, &h, nullptr);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 2);
    // The marker column is removed from both rows, leaving 9 x 2 words without gaps.
    ASSERT_EQ(words.size(), 18u);
    EXPECT_EQ(words[0], 0x3344);
    EXPECT_EQ(words[1], 0x1122);
    EXPECT_EQ(words[8], 0x5566);
    EXPECT_EQ(words[9], 0x3344); // second row starts after 9 words

    const auto decoded = TextureDecoder::decode(sections({{0, png}, {2, headerOf(0x10 | 0x04)}}), options());
    EXPECT_EQ(decoded.data.width, 9);
    EXPECT_TRUE(decoded.data.flags & Texture::Data::Rgba4444);
    // Padded to 16 x 2: the extents show the padding as on the 8-bit path.
    EXPECT_EQ(decoded.main.width, 16);
    EXPECT_EQ(decoded.main.height, 2);
    EXPECT_FLOAT_EQ(decoded.data.uExtent, 9.0f / 16.0f);
    EXPECT_FLOAT_EQ(decoded.data.vExtent, 1.0f);
    // A 4444 pixel takes two bytes, so 16 x 2 pixels are 64 bytes.
    EXPECT_EQ(decoded.data.byteSize, 16 * 2 * 2);
    EXPECT_EQ(decoded.main.words[16], 0x3344); // row 1 of the padded buffer
    // Word 9 is the first padding column of row 0, which has to be zero.
    EXPECT_EQ(decoded.main.words[9], 0);
}

TEST(TextureDecoding, NinePatchFromTheHeader)
{
    // 30 x 20 points: fixed 10 + 10 across, stretchable 10; fixed 4 down.
    const std::vector<uint32_t> h = {1 + 10 * 32 * 2, 10 * 32 * 2, 1 + 10 * 32 * 2};
    // Bit 0 marks a fixed part and the bits above it hold the length in 1/32 points: 1 + 4 * 32 *
    // 2 = 257 is 4 points, fixed, and 16 * 32 * 2 = 1024 is 16 points, stretchable. Together they
    // cover the height of 20.
    const std::vector<uint32_t> v = {1 + 4 * 32 * 2, 16 * 32 * 2};
    auto decoded = TextureDecoder::decode(sections({{0, pngOf(30, 20)}, {2, headerOf(0x02, h, v)}}), options());
    ASSERT_NE(decoded.data.nineGrid, nullptr);
    EXPECT_FLOAT_EQ(decoded.data.nineGrid->fixedWidth, 20);
    EXPECT_FLOAT_EQ(decoded.data.nineGrid->fixedHeight, 4);
    EXPECT_EQ(decoded.data.nineGrid->horizontal, h);
    // Fixed parts longer than the image: dropped.
    decoded = TextureDecoder::decode(sections({{0, pngOf(15, 20)}, {2, headerOf(0x02, h, v)}}), options());
    // The fixed parts need 10 + 10 = 20 points across, but this image is only 15 wide.
    EXPECT_EQ(decoded.data.nineGrid, nullptr);
    // Counts beyond the header's bytes: no description.
    std::string lying = headerOf(0x02, h, v);
    // Byte 4 is the low byte of the horizontal count on a little-endian machine, which goes from 3
    // to 100. That would take 400 bytes from a header of 32; the image itself must still decode.
    lying[4] = 100;
    decoded = TextureDecoder::decode(sections({{0, pngOf(30, 20)}, {2, lying}}), options());
    EXPECT_EQ(decoded.data.nineGrid, nullptr);
    EXPECT_EQ(decoded.data.width, 30);
}

TEST(TextureDecoding, BadDataSettlesWithoutAnImage)
{
    const std::string png = pngOf(8, 8);
    std::string corrupt = png;
    // The signature and the IHDR chunk fill the first 33 bytes and stay intact, so the size is
    // still readable and the failure comes from the data after it.
    for (size_t i = 40; i < corrupt.size(); ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    std::string jpeg;
    const std::vector<uint32_t> pixels(16 * 16, 0xFF00FF00u);
    ASSERT_TRUE(ImageCodec::encodeJpeg(pixels.data(), 16, 16, ImageCodec::Alpha::None, jpeg));
    // The SOF0 segment's height and width claim 60000 x 60000.
    std::string hugeJpeg = jpeg;
    // The search starts after the two-byte start marker. From the frame marker, two marker bytes,
    // two length bytes and one precision byte lead to the height at +5 and the width at +7, both
    // high byte first; EA 60 is 60000.
    const size_t sof = hugeJpeg.find("\xFF\xC0", 2);
    ASSERT_NE(sof, std::string::npos);
    hugeJpeg[sof + 5] = char(0xEA);
    hugeJpeg[sof + 6] = char(0x60);
    hugeJpeg[sof + 7] = char(0xEA);
    hugeJpeg[sof + 8] = char(0x60);

    struct Case {
        const char* name;
        PackFile::Content content;
        bool hasError;
    };
    // Input without any bytes is settled quietly, with no image and no error, whereas bytes that
    // cannot be decoded must also leave an error text. The 0x10 flag sends the last two cases
    // through the 4444 reader, which has to meet the same rule.
    const Case cases[] = {
        {"empty content", PackFile::Content(), false},
        {"zero bytes", plain(""), false},
        {"truncated", plain(png.substr(0, png.size() / 2)), true},
        {"corrupt", plain(corrupt), true},
        {"not an image", plain("hello, world"), true},
        {"huge PNG header", plain(pngHeaderOnly(60000, 60000)), true},
        {"huge JPEG header", plain(hugeJpeg), true},
        {"truncated 4444", sections({{0, png.substr(0, 50)}, {2, headerOf(0x10)}}), true},
        {"huge 4444 header", sections({{0, pngHeaderOnly(60000, 60000)}, {2, headerOf(0x10)}}), true},
    };
    for (const Case& c : cases) {
        const auto decoded = TextureDecoder::decode(c.content, options());
        EXPECT_EQ(decoded.data.width, 0) << c.name;
        EXPECT_TRUE(decoded.main.isNull()) << c.name;
        EXPECT_EQ(!decoded.error.isEmpty(), c.hasError) << c.name;
    }
    EXPECT_EQ(TextureDecoder::decode(plain(pngHeaderOnly(60000, 60000)), options()).error,
        KString("the image is larger than the pixel budget"));
    // The JPEG itself decodes, opaque.
    const auto good = TextureDecoder::decode(plain(jpeg), options());
    EXPECT_EQ(good.data.width, 16);
    EXPECT_TRUE(good.data.flags & Texture::Data::Opaque);
}

// The budget takes the size from the codec's own header read: bytes that
// the decoder skips (a stray byte between segments) do not hide it, and an
// image whose size cannot be read is not decoded.
TEST(TextureDecoding, PixelBudgetReadsTheDecodersHeader)
{
    std::string jpeg;
    const std::vector<uint32_t> pixels(16 * 16, 0xFF00FF00u);
    ASSERT_TRUE(ImageCodec::encodeJpeg(pixels.data(), 16, 16, ImageCodec::Alpha::None, jpeg));
    const size_t sof = jpeg.find("\xFF\xC0", 2);
    const size_t dqt = jpeg.find("\xFF\xDB", 2);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(dqt, std::string::npos);
    // 9000 x 8000: within the codec's limits, above a budget of 64 Mi pixels.
    std::string big = jpeg;
    // The height is written before the width. 9000 x 8000 is 72000000 pixels, above the budget of
    // 67108864.
    big[sof + 5] = char(8000 >> 8);
    big[sof + 6] = char(8000 & 0xFF);
    big[sof + 7] = char(9000 >> 8);
    big[sof + 8] = char(9000 & 0xFF);
    // The string is taken by value, so each case gets its own altered copy and the source bytes
    // stay as they were.
    auto withStray = [](std::string s, size_t at) { return s.insert(at, 1, '\0'); };

    struct Case {
        const char* name;
        std::string file;
        const char* error; // null: decodes, 16 x 16
    };
    // The small image with a stray byte is the control: it decodes, so the errors of the big ones
    // come from their size and not from the extra byte. The PNG cut to 20 bytes ends right after
    // the width, before the height.
    const Case cases[] = {
        {"big", big, "the image is larger than the pixel budget"},
        {"big, a stray byte before the frame", withStray(big, sof), "the image is larger than the pixel budget"},
        {"big, a stray byte before the tables", withStray(big, dqt), "the image is larger than the pixel budget"},
        {"small, a stray byte before the frame", withStray(jpeg, sof), nullptr},
        {"no frame header", jpeg.substr(0, sof), "the image's size cannot be read"},
        {"JPEG signature only", std::string("\xFF\xD8\xFF", 3), "the image's size cannot be read"},
        {"PNG of 2^32 - 1 squared", pngHeaderOnly(0xFFFFFFFFu, 0xFFFFFFFFu),
            "the image is larger than the pixel budget"},
        {"PNG without its header", pngHeaderOnly(8, 8).substr(0, 20), "the image's size cannot be read"},
    };
    for (const Case& c : cases) {
        const auto decoded = TextureDecoder::decode(plain(c.file), options());
        if (c.error) {
            EXPECT_EQ(decoded.data.width, 0) << c.name;
            EXPECT_EQ(decoded.error, KString(c.error)) << c.name;
        } else {
            EXPECT_EQ(decoded.data.width, 16) << c.name;
            EXPECT_TRUE(decoded.error.isEmpty()) << c.name;
        }
    }
    // 4444 pictures count two words per PNG pixel: 64 x 64 is 8192 words.
    TextureDecoder::Options small = options();
    // 4096 PNG pixels would fit into 8000; only the doubled count of 8192 exceeds it.
    small.pixelBudget = 8000;
    const auto words = TextureDecoder::decode(sections({{0, pngOf(64, 64)}, {2, headerOf(0x10)}}), small);
    EXPECT_EQ(words.error, KString("the image is larger than the pixel budget"));
}

TEST(TextureDecoding, PixelBudgetProductIsChecked)
{
    struct Case {
        uint64_t width, height, perPixel;
        int64_t budget;
        bool within;
    };
    // A product equal to the budget is still within it. The large cases guard the arithmetic:
    // (2^32 - 1) squared fits in 64 unsigned bits but not in a signed budget, and a further factor
    // of 2 would wrap around, as would UINT64_MAX times 2.
    const Case cases[] = {
        {8, 8, 1, 64, true},
        {8, 8, 2, 64, false},
        {8, 9, 1, 64, false},
        {0x7FFFFFFFu, 4, 1, INT64_MAX, true},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, INT64_MAX, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 2, INT64_MAX, false},
        {UINT64_MAX, 2, 1, INT64_MAX, false},
        {1, 1, 1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureDecoder::withinPixelBudget(c.width, c.height, c.perPixel, c.budget), c.within)
            << c.width << " x " << c.height << " x " << c.perPixel;
}

TEST(TextureUpload, MipmapLevelsAverageInPlace)
{
    // 2 x 2 → 1 x 1: floor of the mean per channel.
    uint8_t square[16] = {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 255, 13, 23, 33, 254};
    // The first channel sums to 46, and 46 / 4 = 11.5 gives 11; alpha sums to 1019, which gives
    // 254. The result overwrites the start of the same buffer.
    TextureUpload::halveRgba8(square, 2, 2);
    EXPECT_EQ(square[0], 11);
    EXPECT_EQ(square[1], 21);
    EXPECT_EQ(square[2], 31);
    EXPECT_EQ(square[3], 254);
    // A column of 1 x 4 averages pairs into 1 x 2.
    uint8_t column[16] = {0, 0, 0, 0, 3, 3, 3, 3, 100, 100, 100, 100, 200, 200, 200, 200};
    // A side of 1 stays 1 and only the other is halved: 0 and 3 give 1, 100 and 200 give 150. The
    // second result lands at byte 4, directly after the first.
    TextureUpload::halveRgba8(column, 1, 4);
    EXPECT_EQ(column[0], 1);
    EXPECT_EQ(column[4], 150);
    // 4 x 2 → 2 x 1, then 1 x 1.
    uint16_t words[8] = {0xF000, 0xF000, 0x0F00, 0x0F00, 0xF000, 0xF000, 0x0F00, 0x0F01};
    // The single 1 in the lowest channel of the right block averages to 1/4 and is dropped,
    // leaving 0x0F00.
    TextureUpload::halve4444(words, 4, 2);
    EXPECT_EQ(words[0], 0xF000);
    EXPECT_EQ(words[1], 0x0F00);
    // Each 4-bit channel is averaged separately: 15 and 0 give 7, hence 0x7700. Averaging the
    // whole words would carry between channels and give 0x7F80.
    TextureUpload::halve4444(words, 2, 1);
    EXPECT_EQ(words[0], 0x7700);
}
