/*
 * Checks how Clipboard writes and reads text, typed data, file lists and images, and what it does
 * with malformed or oversized input. The first test works on the process-wide general pasteboard
 * and empties it at the end; the others fill a local MemoryPasteboard and pass it in, or build
 * ImageData directly. Small builders put together PNG and TIFF bytes by hand, so a header can
 * claim a size whose pixels are not there. Refusals are measured as the growth of
 * KDebug::errorCount() from a value read just before the call, so errors logged earlier do not
 * matter.
 */
#include "core/clipboard/platform/clipboard.h"

#include "core/clipboard/platform/pasteboard.h"
#include "core/image/platform/image_codec.h"
#include "core/log/kdebug.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A one-byte string is copied by explicit length, so embedded NULs and bytes above 0x7F come
// through as they are and can be compared with the original buffer.
std::string bytesOf(const KString& text)
{
    return text.isUtf16() ? text.toStdString() : std::string(text.constData(), size_t(text.length()));
}

// An uncompressed 8-bit RGB TIFF, little-endian, one strip.
std::string rgbTiff(uint32_t width, uint32_t height, char fill, bool withPixels = true)
{
    std::string out;
    auto u16 = [&](uint16_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8)); };
    // Low half first, so that together with u16 the whole number is little-endian, as the "II"
    // mark promises.
    auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)), u16(uint16_t(v >> 16)); };
    // Must equal the number of entry() calls below, since the offsets that follow are computed
    // from it.
    const uint16_t entries = 9;
    // The header takes 8 bytes, the entry count 2, the nine entries 108 and the next-directory
    // offset 4, so the bit depths start at 122 and the pixels at 128.
    const uint32_t bitsAt = 8 + 2 + entries * 12 + 4;
    const uint32_t pixelsAt = bitsAt + 6;
    // Computed in 32 bits: the largest size used here, 20000 x 20000, gives 1,200,000,000 and
    // still fits.
    const uint32_t pixelBytes = width * height * 3;
    out += "II";
    u16(42);
    u32(8);
    u16(entries);
    // Each entry is 12 bytes. A value of up to four bytes sits in the entry itself; a 16-bit one
    // written through u32 still lands in the first two bytes because the order is little-endian.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    // TIFF wants the entries in ascending tag order, so a new one has to go in at its place.
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    // Three 16-bit depths need six bytes, too many for the value field, so this entry holds their
    // offset instead.
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1); // no compression
    entry(262, 3, 1, 2); // RGB
    entry(273, 4, 1, pixelsAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, height);
    entry(279, 4, 1, pixelBytes);
    // A zero offset ends the chain of directories.
    u32(0);
    u16(8), u16(8), u16(8);
    // Without pixels the strip entry still claims pixelBytes, which lets a test state a huge size
    // in a string of 128 bytes.
    if (withPixels)
        out.append(pixelBytes, fill);
    return out;
}

std::string onePixelPng()
{
    const uint32_t pixel = 0xFF0000FFu;
    std::string png;
    // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(ImageCodec::encodePng(&pixel, 1, 1, ImageCodec::Alpha::None, png));
    return png;
}

// A PNG signature and header chunk claiming the given size, with no pixels.
std::string pngHeader(uint32_t width, uint32_t height)
{
    // The explicit 16 keeps the NULs: 8 signature bytes, 4 for the chunk length (13) and 4 for the
    // chunk type.
    std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG numbers are big-endian, so the highest byte goes out first.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((v >> shift) & 0xFF));
    // With the two sizes these five bytes make up the 13 the chunk length announces.
    out += std::string("\x08\x06\0\0\0", 5);
    // The checksum covers the chunk type and its data but not the length, hence 4 + 13 = 17 bytes
    // from offset 12.
    const uint32_t crc = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(out.data() + 12), 17));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((crc >> shift) & 0xFF));
    return out;
}

KString utf8(const std::string& text)
{
    return KString::fromUtf8(text);
}

// Any failure of stat counts as absent, not just a missing file.
bool exists(const KString& path)
{
    struct stat info;
    return ::stat(path.toStdString().c_str(), &info) == 0;
}

} // namespace

TEST(Clipboard, TextAndTypedData)
{
    Clipboard::setText(utf8("caf\u00e9 \u2603"));
    EXPECT_EQ(Clipboard::text(), utf8("caf\u00e9 \u2603"));
    // The length counts UTF-16 units, not bytes: this text has 6 units but takes 9 bytes in UTF-8.
    EXPECT_EQ(Clipboard::textLength(), 6);
    // Within the process the text comes back unit for unit, lone surrogates and NUL included.
    const char16_t units[] = {u'x', 0, 0xD800, u'y', 0xDC00, 0xD83D, 0xDE00, 0xDBFF};
    // The length is passed because the second unit is 0. 0xD83D and 0xDE00 form a valid pair;
    // 0xD800, 0xDC00 and 0xDBFF stand alone.
    Clipboard::setText(KString::fromUtf16(units, 8));
    EXPECT_EQ(Clipboard::text(), KString::fromUtf16(units, 8));

    // After clear() the text is null, which is how a caller tells "no text" from a copied empty
    // string; textLength() gives 0 for both.
    Clipboard::clear();
    EXPECT_TRUE(Clipboard::text().isNull());
    EXPECT_EQ(Clipboard::textLength(), 0);
    Clipboard::setText(KString::fromLiteral(""));
    EXPECT_FALSE(Clipboard::text().isNull()); // an empty string is still a string
    EXPECT_EQ(Clipboard::textLength(), 0);

    // Text plus data: two items, each seen by its own reader; bytes kept as they are.
    const std::string bytes("a\0\xff\x80z", 5);
    Clipboard::setTextAndData(
        KString::fromLiteral("shown"), KString::fromLiteral("x-kivo.own"), bytes.data(), bytes.size());
    EXPECT_EQ(Pasteboard::general().items().size(), 2u);
    EXPECT_EQ(Clipboard::text(), KString::fromLiteral("shown"));
    EXPECT_TRUE(Clipboard::hasType(KString::fromLiteral("x-kivo.own")));
    EXPECT_EQ(bytesOf(Clipboard::data(KString::fromLiteral("x-kivo.own"))), bytes);
    EXPECT_FALSE(Clipboard::hasType(KString::fromLiteral("x-other")));
    // A missing type reads as empty data, so hasType() is the call that tells it from an entry
    // without bytes.
    EXPECT_TRUE(Clipboard::data(KString::fromLiteral("x-other")).isEmpty());

    // setData clears first, addData does not.
    Clipboard::setData(KString::fromLiteral("x-a"), KString::fromLiteral("1"));
    Clipboard::addData(KString::fromLiteral("x-b"), KString::fromLiteral("2"));
    // The text "shown" went away when setData cleared the pasteboard.
    EXPECT_TRUE(Clipboard::text().isNull());
    EXPECT_EQ(Clipboard::data(KString::fromLiteral("x-a")), KString::fromLiteral("1"));
    EXPECT_EQ(Clipboard::data(KString::fromLiteral("x-b")), KString::fromLiteral("2"));

    testing::internal::CaptureStdout();
    Clipboard::dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Clipboard::dump()\n    - x-a\n    - x-b\n");
    Clipboard::clear();
}

// Data from another program is capped: an entry above the limit is not read.
TEST(Clipboard, OversizedDataIsSkipped)
{
    // One byte over the limit is the smallest size that must be refused. The second item has the
    // same type, so the search has to go on past the first.
    MemoryPasteboard board;
    board.addItem({{Pasteboard::fileNamesType, std::string(Clipboard::maxDataBytes + 1, '#')}});
    board.addItem({{Pasteboard::fileNamesType, "file:///second"}});
    const unsigned long long errors = KDebug::errorCount();
    const auto files = Clipboard::files(&board);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->paths.size(), 1u);
    EXPECT_EQ(files->paths[0], KString::fromLiteral("/second"));
    // A list made of '#' alone would give no path even if it were read, so the error count is what
    // shows the refusal.
    EXPECT_EQ(KDebug::errorCount(), errors + 1);
}

// The first list covers percent-decoding, a comment line, a web address and "localhost" as a host:
// four lines, of which two give paths, in list order.
TEST(Clipboard, FileLists)
{
    struct Case {
        const char* list;
        std::vector<const char*> paths; // none: no FileData
    } cases[] = {
        {"file:///a/b%20c.txt\r\n# a comment\r\nhttps://host/page.html\r\nfile://localhost/d\r\n",
            {"/a/b c.txt", "/d"}},
        {"file://elsewhere/remote.txt\nfile:///x%00y\nfile:///last", {"/last"}}, // other hosts, a NUL
        {"", {}},
        {"# only a comment\r\n", {}},
        {"https://host/a.png\r\n", {}},
    };
    for (const Case& c : cases) {
        MemoryPasteboard board;
        board.addItem({{Pasteboard::fileNamesType, c.list}});
        const auto files = Clipboard::files(&board);
        // hasFiles() has to agree with files(): a list that is present but yields no local path
        // counts as no files.
        EXPECT_EQ(Clipboard::hasFiles(&board), !c.paths.empty()) << c.list;
        if (c.paths.empty()) {
            EXPECT_FALSE(files) << c.list;
            continue;
        }
        // Fatal, because the lines below dereference the result and index into its paths.
        ASSERT_TRUE(files) << c.list;
        ASSERT_EQ(files->paths.size(), c.paths.size()) << c.list;
        for (size_t i = 0; i < c.paths.size(); ++i)
            EXPECT_EQ(files->paths[i], utf8(c.paths[i])) << c.list;
    }
    // No items at all, as opposed to the case above with an empty list.
    MemoryPasteboard empty;
    EXPECT_FALSE(Clipboard::files(&empty));
}

// The name is the last path component with a dot, cut at its last dot. In the "passwd" row,
// "..%2F..%2Fetc%2Fpasswd.png" decodes to "../../etc/passwd.png"; without the extension, with
// slashes turned to underscores and the leading dots gone, "_.._etc_passwd" is left. When nothing
// is left, as for ".png", the name is "image".
TEST(Clipboard, ImageNames)
{
    struct Case {
        const char* html; // null: no "text/html"
        const char* uris; // null: no "text/uri-list"
        const char* marker; // null: no marker type
        const char* name; // null: the null string
    } cases[] = {
        {"<img src=\"https://example.com/a/photo.large.jpg?size=2#top\">", nullptr, nullptr, "photo.large"},
        {"<!-- copied --><IMG alt='x' src='/pics/v1.2/pic'>", nullptr, nullptr, "v1"}, // last dotted component
        {"<img src=\"https://example.com/a/b\">", nullptr, nullptr, nullptr}, // no dotted component
        {"<img src=\"https://example.com/a/b\">", nullptr, "com.bohemiancoding.sketch.v3", "sketchimage"},
        {nullptr, nullptr, "com.pixelmatorteam.pixelmator.documentid", "pixelmatorimage"},
        {"<p>text</p><img src=\"https://e.com/x.png\">", nullptr, nullptr, nullptr}, // only the first element
        {"<p>text</p>", "file:///home/me/shot.final.png\r\n", nullptr, "shot.final"},
        {nullptr, "# comment\r\nhttps://e.com/dir/logo.svg\r\n", nullptr, "logo"},
        {"<img src=\"data:image/png;base64,AAAA\">", nullptr, nullptr, nullptr}, // no path components
        // Names become one safe file-name component.
        {"<img src=\"https://e.com/..%2F..%2Fetc%2Fpasswd.png\">", nullptr, nullptr, "_.._etc_passwd"},
        {"<img src=\"https://e.com/a%0Ab.png\">", nullptr, nullptr, "a_b"},
        {"<img src=\"https://e.com/.png\">", nullptr, nullptr, "image"},
        {"<img src=\"https://e.com/...png\">", nullptr, nullptr, "image"},
        {"<img src=\"https://e.com/%E2%98%83.gif\">", nullptr, nullptr, "\u2603"},
    };
    for (const Case& c : cases) {
        MemoryPasteboard board;
        if (c.html)
            board.addItem({{Pasteboard::htmlType, c.html}});
        if (c.uris)
            board.addItem({{Pasteboard::fileNamesType, c.uris}});
        if (c.marker)
            board.addItem({{c.marker, "1"}});
        const KString name = Clipboard::imageName(&board);
        // Each row sets at least one of the three sources, so the label is not a null pointer when
        // it is streamed.
        const char* label = c.html ? c.html : c.uris ? c.uris : c.marker;
        if (c.name)
            EXPECT_EQ(name, utf8(c.name)) << label;
        else
            EXPECT_TRUE(name.isNull()) << label << " gave " << name.toStdString();
    }
    // nameFromURL writes through its second argument; an address without a path leaves the value
    // that was there.
    KString name = KString::fromLiteral("kept");
    Clipboard::nameFromURL(KString::fromLiteral("https://example.com"), name);
    EXPECT_EQ(name, KString::fromLiteral("kept"));
}

TEST(Clipboard, ImagesAndTheirTemporaryFiles)
{
    const std::string png = onePixelPng();
    // Width and height differ, so swapping them would show up in the size check below.
    const std::string tiff = rgbTiff(3, 2, char(0x40));

    MemoryPasteboard both;
    both.addItem({{Pasteboard::tiffType, tiff}});
    // The PNG comes second and still wins over the TIFF. The HTML beside it supplies the name
    // "cat".
    both.addItem({{Pasteboard::pngType, png}, {Pasteboard::htmlType, "<img src='http://e.com/cat.png'>"}});
    ASSERT_TRUE(Clipboard::hasImage(&both));
    const auto fromBoth = Clipboard::image(&both);
    ASSERT_TRUE(fromBoth);
    EXPECT_EQ(fromBoth->type(), KString::fromLiteral("public.png"));
    // PNG data is handed on byte for byte, not decoded and encoded again.
    EXPECT_EQ(bytesOf(fromBoth->pngData()), png);
    EXPECT_EQ(fromBoth->name(), KString::fromLiteral("cat"));
    // The path stays empty until temporaryFileName() has written the file.
    EXPECT_TRUE(fromBoth->path().isEmpty());

    MemoryPasteboard tiffOnly;
    tiffOnly.addItem({{Pasteboard::tiffType, tiff}});
    auto image = Clipboard::image(&tiffOnly);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->type(), KString::fromLiteral("public.tiff"));
    // With no HTML or address to take a name from, the base name falls back to "image".
    EXPECT_EQ(image->baseName(), KString::fromLiteral("image"));

    // One PNG file, written once, readable by the user only, in a private folder.
    const KString path = image->temporaryFileName();
    ASSERT_FALSE(path.isEmpty());
    // A second call gives the path already made instead of writing another file.
    EXPECT_EQ(image->temporaryFileName(), path);
    const std::string file = path.toStdString();
    EXPECT_NE(file.find("/draganddrop_"), std::string::npos);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file-type bits, leaving read and write for the owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.substr(0, file.rfind('/')).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t width = 0, height = 0;
    // The file must parse as an image and keep the 3 x 2 size of the TIFF it was converted from.
    ASSERT_TRUE(ImageCodec::readSize(written.data(), written.size(), width, height));
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    // The "/./" spells the same path differently, so the lookup has to normalise paths before it
    // compares them.
    EXPECT_EQ(
        Clipboard::imageFileName(utf8(file.substr(0, file.rfind('/')) + "/./" + file.substr(file.rfind('/') + 1))),
        KString::fromLiteral("image"));

    // The last reference deletes the file and its registry entry.
    std::shared_ptr<Clipboard::ImageData> second = image;
    // The file belongs to the shared object, not to one pointer: with "second" still holding it,
    // dropping this one must not delete anything.
    image.reset();
    EXPECT_TRUE(exists(path));
    second.reset();
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(Clipboard::imageFileName(path).isNull());

    // An undecodable or empty TIFF has no PNG form and no file.
    for (const std::string& bad : {std::string("II*\0garbage", 11), rgbTiff(0, 2, 0), std::string()}) {
        // Built directly, since Clipboard::image() might not hand out such data. The three inputs
        // are a valid start followed by junk, a picture of zero width, and no bytes at all.
        Clipboard::ImageData broken(
            KString::fromLiteral("public.tiff"), KString(bad.data(), int(bad.size())), KString());
        EXPECT_TRUE(broken.pngData().isEmpty());
        EXPECT_TRUE(broken.temporaryFileName().isEmpty());
    }
    MemoryPasteboard none;
    none.addItem({{Pasteboard::textType, "text"}});
    EXPECT_FALSE(Clipboard::hasImage(&none));
    EXPECT_FALSE(Clipboard::image(&none));
}

// Images whose header gives more pixels than the codec allows are refused
// before anything decodes them.
TEST(Clipboard, OversizedImagesAreRefusedByHeader)
{
    // The headers claim 900 and 400 million pixels, yet both strings are tiny, so the test itself
    // allocates next to nothing.
    for (const std::string& data : {pngHeader(30000, 30000), rgbTiff(20000, 20000, 0, false)}) {
        MemoryPasteboard board;
        // The type has to match the bytes: the TIFF starts with 'I', the PNG with 0x89.
        board.addItem({{data[0] == 'I' ? Pasteboard::tiffType : Pasteboard::pngType, data}});
        const unsigned long long errors = KDebug::errorCount();
        EXPECT_FALSE(Clipboard::image(&board));
        EXPECT_EQ(KDebug::errorCount(), errors + 1);
    }
    // Building the object directly goes round the check in Clipboard::image(), so pngData() must
    // refuse the size itself. fromLatin1 keeps one unit per byte.
    Clipboard::ImageData huge(
        KString::fromLiteral("public.tiff"), KString::fromLatin1(rgbTiff(20000, 20000, 0, false)), KString());
    EXPECT_TRUE(huge.pngData().isEmpty());
}

// A write that fails leaves no path and one log line.
TEST(Clipboard, FailedTemporaryWrite)
{
    // This first image serves to find out which folder the temporary files go to.
    const std::string png = onePixelPng();
    Clipboard::ImageData first(KString::fromLiteral("public.png"), KString(png.data(), int(png.size())), KString());
    const std::string file = first.temporaryFileName().toStdString();
    ASSERT_FALSE(file.empty());
    first.removeTemporaryFile();
    const std::string folder = file.substr(0, file.rfind('/'));
    // With the folder moved away the next write has nowhere to go. This relies on images sharing
    // one folder and on its not being made anew.
    ASSERT_EQ(std::rename(folder.c_str(), (folder + ".away").c_str()), 0);

    // A fresh object, because "first" has already been through a successful write.
    Clipboard::ImageData image(KString::fromLiteral("public.png"), KString(png.data(), int(png.size())), KString());
    const unsigned long long errors = KDebug::errorCount();
    EXPECT_TRUE(image.temporaryFileName().isEmpty());
    EXPECT_TRUE(image.path().isEmpty());
    EXPECT_EQ(KDebug::errorCount(), errors + 1);
    // The folder has to be back before the retry, and for later images that use it.
    ASSERT_EQ(std::rename((folder + ".away").c_str(), folder.c_str()), 0);
    // The same object now succeeds, so a failed attempt is not remembered.
    EXPECT_FALSE(image.temporaryFileName().isEmpty());
}
