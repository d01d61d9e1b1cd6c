/*
 * Builds packs, reads them back by name, and compares the raw bytes with offsets and sizes worked
 * out by hand. The byte helpers read and patch little-endian words, so a test can take a good
 * image or table, change one field and expect a refusal. The same approach covers the image, the
 * table of contents derived from it and the Brotli stream that carries it. Readers that report by
 * printing run with stderr captured, and the tryOpen and tryFromBrotli forms return the same
 * failures as results.
 */
#include "core/fs/pack_file.h"

#include "core/tests/support/string_bytes.h"
#include "support/result_check.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads through unsigned char because plain char may be signed, and a byte such as 0x80 would then
// smear its sign over the upper bits. Joining the bytes low first makes the result independent of
// the host's byte order. There is no range check: at + 4 must lie within s.
uint32_t u32At(const KString& s, int at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(s.constData() + at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Returns a patched copy and leaves s alone, so one good image can feed a whole table of damaged
// cases. The bytes go in low first, matching u32At: 4000 is 0xFA0 and is written as A0 0F 00 00.
// The four bytes at that position must exist already, because the string is not grown.
KString withU32(const KString& s, int at, uint32_t v)
{
    std::string bytes = s.toStdString();
    for (int i = 0; i < 4; ++i)
        bytes[size_t(at + i)] = char((v >> (8 * i)) & 0xFF);
    return KString(bytes.data(), int(bytes.size()));
}

std::string str(const KString& s)
{
    return KivoTest::stdText(s);
}

} // namespace

TEST(PackFile, EmptyImage)
{
    const PackFile pack;
    EXPECT_TRUE(pack.files().empty());
    EXPECT_TRUE(pack.content("x").isEmpty());
    EXPECT_TRUE(pack.tableOfContents().isEmpty());
    EXPECT_TRUE(pack.digest("x").isEmpty());
    EXPECT_EQ(pack.storageMode("x"), 0);
    EXPECT_EQ(pack.storedSize("x"), 0);
    // Three bytes cannot hold the four-byte word that opens a table entry.
    EXPECT_TRUE(PackFile::tocNames(KString("abc")).empty());
}

// A record is a 24-byte header (size, name word, 16-byte MD5), the name padded to 8 bytes, then
// the content. For appendData the content is an 8-byte section header and the text, so the size
// field holds 24 + 8 + 8 + 3 = 43. The image is still padded to 48, which keeps the next record on
// a multiple of 8.
TEST(PackFile, RecordLayoutOfAppendAndAppendData)
{
    PackFile plain;
    plain.appendData("a", "abc", PackFile::Plain);
    const KString image = plain.image();
    ASSERT_EQ(image.length(), 48);
    EXPECT_EQ(u32At(image, 0), 43u);
    EXPECT_EQ(u32At(image, 4), 1u);
    EXPECT_TRUE(KString(image.constData() + 8, 16) == KString("abc").md5());
    EXPECT_EQ(str(plain.file("a")), "abc");

    PackFile viaContent;
    viaContent.append("a", PackFile::Content(KString("abc")), PackFile::Plain);
    const KString image2 = viaContent.image();
    // append stores the section list with its padding, so the size field becomes 24 + 8 + 16 = 48.
    // The digest differs too: here it covers all 16 list bytes, while appendData hashes just the
    // text. The same text can therefore carry two different digests, depending on the call that
    // stored it.
    EXPECT_EQ(u32At(image2, 0), 48u);
    PackFile::Content list;
    list.appendSection(0, "abc");
    ASSERT_EQ(list.bytes().length(), 16);
    EXPECT_TRUE(viaContent.digest("a") == KString(list.bytes().latin1Data(), 16).md5());
    EXPECT_EQ(str(viaContent.file("a")), "abc");
    // A plain record is viewed in place, not copied.
    EXPECT_EQ(viaContent.content("a").data().constData(), viaContent.image().constData());
}

TEST(PackFile, StorageModesRoundTrip)
{
    for (int storage : {PackFile::Plain, PackFile::Masked, PackFile::Shifted, PackFile::Compressed}) {
        PackFile pack;
        pack.appendData("first", "abc", storage);
        pack.appendData("second", KString(1000, 'z'), storage);
        EXPECT_EQ(pack.storageMode("first"), storage);
        EXPECT_EQ(str(pack.file("first")), "abc") << storage;
        EXPECT_TRUE(pack.file("second") == KString(1000, 'z')) << storage;
        if (storage == PackFile::Compressed) {
            // The expectation runs the same compressor over the 16 list bytes of "abc" and rounds
            // up to a multiple of 8, since the padding counts as stored size. A block of 21 bytes,
            // for example, would be reported as 24.
            const KString block = KString::compress(KString(pack.content("first").bytes().latin1Data(), 16));
            EXPECT_EQ(pack.storedSize("first"), (block.length() + 7) / 8 * 8);
        }
        if (storage != PackFile::Plain) { // the stored bytes are not the plain text
            EXPECT_EQ(pack.image().indexOf(KString(1000, 'z')), -1);
        }
    }
}

TEST(PackFile, NamesAndLookup)
{
    PackFile pack;
    pack.appendData("abcdefghi", "1", 0);
    // Nine name characters pad to 16 in a record but to 12 in the table, because records align to
    // 8 and table names to 4. The last 16 here are the section header and "1" padded to 8. The
    // table's 24 are the digest, the offset and the size.
    EXPECT_EQ(pack.image().length(), 24 + 16 + 16);
    EXPECT_EQ(pack.tableOfContents().length(), 4 + 12 + 24);

    // A repeated name does not replace the earlier record: both stay in the image and are listed,
    // which makes three files, and lookup answers with the one appended first.
    pack.appendData("dup", "first", 0);
    pack.appendData("dup", "second", 0);
    EXPECT_EQ(str(pack.file("dup")), "first");
    EXPECT_EQ(pack.files().size(), 3u);

    // U+00C4 fits in one byte and U+0100 does not. The first name can therefore be stored narrow
    // although it arrives as UTF-16, while the second has to stay wide and must come back from
    // files() unchanged.
    const KString wideName = KString::fromUtf16(u"\u00C4.kivo");
    pack.appendData(wideName, "umlaut", 0);
    pack.appendData(KString::fromUtf16(u"\u0100.kivo"), "wide", 0);
    EXPECT_EQ(str(pack.file(wideName)), "umlaut");
    EXPECT_EQ(str(pack.file(KString("\xC4.kivo"))), "umlaut"); // stored narrowed, found by either width
    EXPECT_EQ(str(pack.file(KString::fromUtf16(u"\u0100.kivo"))), "wide");
    EXPECT_TRUE(pack.files().back() == KString::fromUtf16(u"\u0100.kivo"));
    EXPECT_TRUE(pack.file("missing").isEmpty());

    // Copies made before an append do not see it; the index follows the image.
    PackFile copy = pack;
    // Earlier lookups have already given pack an index, so finding "late" shows that an append is
    // not hidden by an index made before it.
    pack.appendData("late", "x", 0);
    EXPECT_TRUE(copy.file("late").isEmpty());
    EXPECT_EQ(str(pack.file("late")), "x");
}

// Dropping "b" from the middle moves "c" to a lower offset, so a kept record must not depend on
// its old position. The predicate returns true for names to keep. The records use three different
// storage modes, and the kept ones must still report and decode their own.
TEST(PackFile, FilteredKeepsRecordsByteForByte)
{
    PackFile pack;
    pack.appendData("a", "1", PackFile::Masked);
    pack.appendData("b", "2", PackFile::Compressed);
    pack.appendData("c", "3", PackFile::Shifted);
    const PackFile kept = pack.filtered([](const KString& name) { return !(name == "b"); });
    ASSERT_EQ(kept.files().size(), 2u);
    for (const char* name : {"a", "c"}) {
        EXPECT_TRUE(kept.digest(name) == pack.digest(name));
        EXPECT_EQ(kept.storageMode(name), pack.storageMode(name));
        EXPECT_TRUE(kept.file(name) == pack.file(name));
    }
}

// An alias lets one type stand for another type's section, and entry() follows it a single step.
// Type 3 leads to 1 and gives "one". Type 8 leads to 3, itself an alias, and gives null; the same
// rule ends 7 pointing at 7 without a loop.
TEST(PackFile, SectionsAndAliases)
{
    PackFile::Content content;
    content.appendSection(0, "zero");
    content.appendSection(1, "one");
    content.appendAlias(3, 1);
    content.appendAlias(7, 7); // names itself
    content.appendAlias(8, 3); // names an alias
    EXPECT_TRUE(content.entry(3) == KString("one"));
    EXPECT_TRUE(content.entry(0) == KString("zero"));
    EXPECT_TRUE(content.entry(7).isNull());
    EXPECT_TRUE(content.entry(8).isNull());
    EXPECT_TRUE(content.entry(9).isNull());
    EXPECT_TRUE(content.has(3));
    EXPECT_FALSE(content.has(2));
    // Types come back in the order they were appended: 0, 1, 3, 7, 8. An alias carries the flag
    // 0x10000 on top of its number, so index 2 reads 0x10003 rather than 3.
    const std::vector<uint32_t> types = content.types();
    ASSERT_EQ(types.size(), 5u);
    EXPECT_EQ(types[2], 3u | 0x10000u);

    // The alias is part of the stored list, so it has to resolve after compression and decoding as
    // well.
    PackFile pack;
    pack.append("f", content, PackFile::Compressed);
    EXPECT_TRUE(pack.content("f").entry(3) == KString("one"));

    // Object contents answer under type 4 and byte contents under type 5; asking an object for the
    // other type gives null. pointer(4) returns the caller's own address, so object has to outlive
    // o.
    int object = 0;
    const PackFile::Content o = PackFile::Content::fromObject(&object);
    EXPECT_EQ(o.pointer(4), &object);
    EXPECT_EQ(o.pointer(5), nullptr);
    EXPECT_TRUE(o.entry(0).isNull());
    const PackFile::Content b = PackFile::Content::fromBytes("xyz", 3);
    EXPECT_EQ(std::memcmp(b.pointer(5), "xyz", 3), 0);
    EXPECT_EQ(b.types(), std::vector<uint32_t>{5});
    const PackFile::Content d(KString("data"));
    EXPECT_TRUE(d.entry(0) == KString("data"));
    EXPECT_TRUE(d.has(0));
    EXPECT_FALSE(d.has(1));

    // A section whose length runs past the list is not read.
    PackFile::Content lying = PackFile::Content::sections(withU32(content.bytes().toString(), 4, 1000));
    // The word patched at offset 4 is the length of the first section, so "zero" now claims 1000
    // bytes. Later sections are reached by stepping over earlier ones, which is why entry 1 is
    // lost as well although its own bytes are intact.
    EXPECT_TRUE(lying.entry(0).isNull());
    EXPECT_TRUE(lying.entry(1).isNull());
}

TEST(PackFile, TableOfContents)
{
    PackFile pack;
    pack.appendData("a", "abc", 0);
    pack.appendData("second", KString(20, 'q'), PackFile::Masked);
    const KString toc = pack.tableOfContents();
    EXPECT_EQ(PackFile::tocNames(toc), (std::vector<KString>{"a", "second"}));
    // A location is an offset and a padded size. The ranges follow one another without gaps: "a"
    // takes 0 to 48, "second" starts at 48, and its end must be the length of the image.
    EXPECT_EQ(PackFile::tocLocation(toc, "a"), std::make_pair(0, 48));
    EXPECT_EQ(PackFile::tocLocation(toc, "second").first, 48);
    EXPECT_EQ(PackFile::tocLocation(toc, "second").first + PackFile::tocLocation(toc, "second").second,
        pack.image().length());
    EXPECT_TRUE(PackFile::tocDigest(toc, "second") == pack.digest("second"));
    // Offset 0 is also where the first record starts, so a caller has to recognise a miss by the
    // size of 0.
    EXPECT_EQ(PackFile::tocLocation(toc, "none"), std::make_pair(0, 0));
    int count = 0;
    // A default-constructed iterator serves as the end mark.
    for (PackFile::TocIterator it(toc); it != PackFile::TocIterator(); it.next())
        ++count;
    EXPECT_EQ(count, 2);
}

// The stored hash is the MD5 of the image as it stood before the call, written as 32 hex digits in
// an ordinary record. Adding that record changes the image, so the expected value has to be taken
// first. Records appended afterwards would not be covered by it.
TEST(PackFile, AppendExportHash)
{
    PackFile pack;
    pack.appendData("a", "abc", 0);
    const KString before = pack.image().md5Hex();
    pack.appendExportHash();
    EXPECT_EQ(str(pack.file("__kivo_exportHash")), str(before));
    EXPECT_EQ(pack.file("__kivo_exportHash").length(), 32);
}

// Packs damaged in ways that a file from outside can be: every lookup answers
// empty and nothing is read outside the image.
TEST(PackFile, CorruptedImagesAreRefused)
{
    // The first record fills bytes 0 to 48, so the second header starts at 48. Offsets 0 and 4
    // patch the size and name word of "a"; second and second + 4 patch those of "b".
    PackFile good;
    good.appendData("a", "abc", 0);
    good.appendData("b", "defgh", PackFile::Compressed);
    const KString image = good.image();
    const int second = 48;
    struct Case {
        const char* what;
        KString image;
    };
    // One bad record refuses the whole pack, so "a" must be missing even where just the second
    // record is damaged. Read as a signed number, 0x80000000 is negative. A size of 20 is below
    // the 24-byte header alone, and a name of 200 cannot fit a record of 43 bytes.
    const Case cases[] = {
        {"truncated inside the last record", image.left(image.length() - 8)},
        {"truncated inside a header", image.left(second + 10)},
        {"size past the end", withU32(image, second, 4000)},
        {"negative size", withU32(image, 0, 0x80000000u)},
        {"size smaller than its name", withU32(image, 0, 20)},
        {"name longer than the record", withU32(image, 4, 200)},
        {"two storage modes", withU32(image, second + 4, 1u | (1u << 29) | (1u << 30))},
        {"reserved bits", withU32(image, 4, 1u | (1u << 25))},
    };
    for (const Case& c : cases) {
        // The capture spans the constructor and the lookups, because the image may be checked as
        // late as the first lookup. Further down, the captured text must equal one message and a
        // newline, so the four queries together may report the damage just once.
        testing::internal::CaptureStderr();
        const PackFile pack(c.image);
        EXPECT_TRUE(pack.files().empty()) << c.what;
        EXPECT_TRUE(pack.file("a").isEmpty()) << c.what;
        EXPECT_TRUE(pack.file("b").isEmpty()) << c.what;
        EXPECT_TRUE(pack.tableOfContents().isEmpty()) << c.what;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(printed.empty()) << c.what;
        // Checked at once, the same image fails with the line it printed.
        testing::internal::CaptureStderr();
        const KResult<PackFile> opened = PackFile::tryOpen(c.image);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error().code(), KErrorCode::Corrupt) << c.what;
        EXPECT_EQ(opened.error().message().toStdString() + "\n", printed) << c.what;
    }
    EXPECT_EQ(PackFile::tryOpen(image.left(second + 10)).error().message().toStdString(),
        "PackFile: truncated record header at offset 48; refused");
    const KResult<PackFile> whole = PackFile::tryOpen(image);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(str(whole.value().file("b")), "defgh");
    EXPECT_TRUE(PackFile::tryOpen(KString()).ok()); // no records is a valid pack

    // A compressed record whose stored stream is damaged gives an empty content.
    std::string broken = image.toStdString();
    // Skips the header (24), the padded name (8) and the first four stored bytes, so the record
    // keeps its valid shape and just its compressed data is spoiled. That is why "a" still reads
    // here, unlike in the cases above.
    for (size_t i = size_t(second) + 24 + 8 + 4; i < broken.size(); ++i)
        broken[i] = char(0xA5);
    testing::internal::CaptureStderr();
    const PackFile damaged(KString(broken.data(), int(broken.size())));
    EXPECT_TRUE(damaged.content("b").isEmpty());
    EXPECT_EQ(str(damaged.file("a")), "abc");
    testing::internal::GetCapturedStderr();
}

TEST(PackFile, CorruptedTablesAreRefused)
{
    PackFile pack;
    pack.appendData("a", "abc", 0);
    pack.appendData("b", "def", 0);
    const KString toc = pack.tableOfContents();
    // An entry with a one-letter name has a 4-byte name word, the name padded to 4, a 16-byte
    // digest, then offset and size, 32 bytes in all. So 24 is the offset field of "a", 28 its
    // size, 32 the start of the second entry and 56 the offset field of "b".
    const int entry = 4 + 4 + 16; // offset field of the first entry
    const int second = 4 + 4 + 24;
    struct Case {
        const char* what;
        KString toc;
    };
    // Each number breaks one rule. 0xFFFFFFF8 is -8, still a multiple of 8, so its sign is what
    // fails. 47 is not a multiple of 8. Offset 8 is aligned but lies inside the range 0 to 48 of
    // "a". As with images, one bad entry makes the whole table answer empty.
    const Case cases[] = {
        {"truncated", toc.left(toc.length() - 3)},
        {"negative offset", withU32(toc, entry, 0xFFFFFFF8u)},
        {"misaligned size", withU32(toc, entry + 4, 47)},
        {"overlapping ranges", withU32(toc, second + entry, 8)},
        {"name past the end", withU32(toc, 0, 0xFFFF)},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(PackFile::tocNames(c.toc).empty()) << c.what;
        EXPECT_EQ(PackFile::tocLocation(c.toc, "a"), std::make_pair(0, 0)) << c.what;
        EXPECT_TRUE(PackFile::tocDigest(c.toc, "b").isEmpty()) << c.what;
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.what;
    }
}

TEST(PackFile, BrotliForm)
{
    PackFile pack;
    pack.appendData("kivo/App.kivo", "app", 0);
    const std::string image = pack.image().toStdString();
    // size goes in as the room available and comes back as the length written. The code below
    // therefore passes size, not stream.size(), which still counts the unused tail of the buffer.
    size_t size = BrotliEncoderMaxCompressedSize(image.size());
    std::string stream(size, '\0');
    ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, image.size(),
        reinterpret_cast<const uint8_t*>(image.data()), &size, reinterpret_cast<uint8_t*>(stream.data())));
    const PackFile read = PackFile::fromBrotli(KString(stream.data(), int(size)));
    EXPECT_EQ(read.file("kivo/App.kivo").toStdString(), "app");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(PackFile::fromBrotli(KString("not brotli")).files().empty());
    testing::internal::GetCapturedStderr();
    const KResult<PackFile> checked = PackFile::tryFromBrotli(KString(stream.data(), int(size)));
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked.value().file("kivo/App.kivo").toStdString(), "app");
    // Cut short, the stream no longer decodes.
    testing::internal::CaptureStderr();
    const KResult<PackFile> cut = PackFile::tryFromBrotli(KString(stream.data(), int(size / 2)));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(KivoTest::failureCode(cut), KErrorCode::Corrupt);
}

// The table of contents keeps 16 bits of a name's length and its width in
// bit 23, while records have 24 bits for the length: every name a reader
// accepts must fit the table, and the table writer and readers must agree.
TEST(PackFile, NamesAtTheTableEdgesRoundTrip)
{
    // 0xFFFF is the largest length 16 bits can hold. It counts units, not bytes, so the wide name
    // fits too although it takes 131070 bytes.
    const KString longest(0xFFFF, 'n');
    std::u16string wideUnits(0xFFFF, u'\u0100');
    const KString longestWide = KString::fromUtf16(wideUnits.data(), int(wideUnits.size()));
    PackFile pack;
    pack.appendData(longest, "narrow", 0);
    pack.appendData(longestWide, "wide", 0);
    pack.appendData("x", "short", 0);
    const KString toc = pack.tableOfContents();
    const std::vector<KString> names = PackFile::tocNames(toc);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0] == longest);
    EXPECT_TRUE(names[1] == longestWide);
    EXPECT_TRUE(names[1].isUtf16());
    EXPECT_EQ(names[2], "x");
    // The first record takes 24 for the header, 0x10000 for the 65535-byte name padded to 8, 8 for
    // the section header and 8 for "narrow" padded. The wide record therefore starts at 65576.
    EXPECT_EQ(PackFile::tocLocation(toc, longestWide).first, int32_t(24 + 0x10000 + 8 + 8));
    EXPECT_EQ(PackFile::tocDigest(toc, "x"), pack.digest("x"));
    // Every name the table lists reads back from the image.
    for (const KString& name : names)
        EXPECT_FALSE(pack.file(name).isEmpty());

    // One unit more cannot be written, and is not written.
    const KString tooLong(0x10000, 'n');
    testing::internal::CaptureStderr();
    pack.appendData(tooLong, "never", 0);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(pack.files().size(), 3u);

    // A record with such a name, as a peer could send it, is refused: its
    // table entry could not describe it.
    PackFile one;
    one.appendData("a", "abc", 0);
    std::string image = one.image().toStdString();
    std::string record = image;
    // The record starts as a copy of the good one and gets a new size and name length. 24 + 65536
    // + 16 is 65576, already a multiple of 8, and the bytes are really there. The refusal
    // therefore has to come from the name length and not from a truncated record.
    const uint32_t length = 0x10000;
    const uint32_t size = 24 + length + 16;
    record.resize(size_t(size + 7) & ~size_t(7), '\0');
    for (int i = 0; i < 4; ++i) {
        record[size_t(i)] = char((size >> (8 * i)) & 0xFF);
        record[size_t(4 + i)] = char((length >> (8 * i)) & 0xFF);
    }
    std::fill(record.begin() + 24, record.begin() + 24 + length, 'n');
    const std::string withLongName = image + record;
    const KResult<PackFile> opened = PackFile::tryOpen(KString(withLongName.data(), int(withLongName.size())));
    EXPECT_EQ(KivoTest::failureCode(opened), KErrorCode::Corrupt);
    EXPECT_EQ(opened.error().message(),
        KString("PackFile: record name longer than a table of contents holds at offset 48; refused"));

    // Table entries with length bits the writer never sets are refused, not cut to 16 bits.
    const KString small = one.tableOfContents();
    // The low 16 bits of each word are 1, the true length of "a", so a reader that dropped the
    // upper bits would accept them all. The stray bits are 16, 22, 24 and 31; bit 23 is left out
    // because it marks a wide name.
    for (const uint32_t word : {0x10001u, 0x400001u, 0x1000001u, 0x80000001u}) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(PackFile::tocNames(withU32(small, 0, word)).empty()) << std::hex << word;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("bad name length"), std::string::npos)
            << std::hex << word;
    }
    // The unpatched table still reads, which ties the refusals above to the changed word.
    EXPECT_EQ(PackFile::tocNames(small).size(), 1u);
}

namespace {

// A Brotli stream of prefix followed by zeros zero bytes, made piece by piece
// so that a long run costs no memory.
std::string brotliOf(const std::string& prefix, uint64_t zeros)
{
    BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    // Parameters have to be set before the first compress call. The low quality keeps long runs
    // quick to encode.
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 1);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, 24);
    std::string out;
    const std::string block(1 << 20, '\0');
    // The body has to run once even without input, because the FINISH call passes none and still
    // has output to collect. The loop goes on until the input is used up, no output is pending
    // and, for FINISH, the encoder reports that it is done. Stopping sooner would leave the stream
    // cut short.
    auto feed = [&](const char* data, size_t size, BrotliEncoderOperation op) {
        const uint8_t* next = reinterpret_cast<const uint8_t*>(data);
        size_t avail = size;
        do {
            uint8_t buffer[65536];
            uint8_t* nextOut = buffer;
            size_t availOut = sizeof buffer;
            EXPECT_TRUE(BrotliEncoderCompressStream(encoder, op, &avail, &next, &availOut, &nextOut, nullptr));
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - availOut);
        } while (avail > 0 || BrotliEncoderHasMoreOutput(encoder) ||
            (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(encoder)));
    };
    feed(prefix.data(), prefix.size(), BROTLI_OPERATION_PROCESS);
    for (uint64_t left = zeros; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, block.size()));
        feed(block.data(), n, BROTLI_OPERATION_PROCESS);
        left -= n;
    }
    feed(nullptr, 0, BROTLI_OPERATION_FINISH);
    BrotliEncoderDestroyInstance(encoder);
    return out;
}

// Writes the two words low byte first and leaves the 16 digest bytes zero, which is enough for
// tests that stop at the size and name checks.
std::string recordHeader(uint32_t size, uint32_t nameWord)
{
    std::string header(24, '\0');
    for (int i = 0; i < 4; ++i) {
        header[size_t(i)] = char((size >> (8 * i)) & 0xFF);
        header[size_t(4 + i)] = char((nameWord >> (8 * i)) & 0xFF);
    }
    return header;
}

} // namespace

// A pack stream expands only as far as the records it declares: 758 bytes of
// Brotli once became a gigabyte of zeros before the image was read. Each
// record header is checked as it comes out, so decoding stops at the first
// header that is not one, and a well-formed record cannot run past the
// caller's limit.
TEST(PackFile, BrotliStreamExpandsOnlyIntoDeclaredRecords)
{
    // The run is long enough to show the stop, short enough to encode quickly.
    const uint64_t run = uint64_t(64) << 20;
    auto firstHalf = [](const std::string& stream) { return stream.substr(0, stream.size() / 2); };
    PackFile one;
    one.appendData("a", "abc", 0);
    const std::string record = one.image().toStdString(); // 48 bytes
    struct Case {
        const char* what;
        std::string stream;
        int limit;
        KErrorCode code;
        const char* line;
    };
    // A header of zeros declares a size of 0, less than the header itself, so it is malformed.
    // 0x7FFFFFF8 is positive and a multiple of 8, so that header passes and the 1 MiB limit has to
    // stop the record. Two records of 48 bytes make 96, which is over the limit of 64.
    const Case cases[] = {
        // Cut short, these streams show where decoding stopped: at the first
        // bad header, long before the end that does not decode.
        {"a run of zeros", firstHalf(brotliOf("", run)), KString::MaxLength, KErrorCode::Corrupt,
            "PackFile: malformed record at offset 0; refused"},
        {"zeros after a record", firstHalf(brotliOf(record, run)), KString::MaxLength, KErrorCode::Corrupt,
            "PackFile: malformed record at offset 48; refused"},
        {"a record declaring 2 GiB", brotliOf(recordHeader(0x7FFFFFF8u, 0), run), 1 << 20, KErrorCode::TooLarge,
            "PackFile: image longer than the limit at offset 1048576; refused"},
        {"a well-formed pack past the limit", brotliOf(record + record, 0), 64, KErrorCode::TooLarge,
            "PackFile: image longer than the limit at offset 0; refused"},
    };
    for (const Case& c : cases) {
        // Keeps the premise true: 64 MiB of zeros arrives in under 100000 bytes, so the length of
        // the input gives no hint of the output.
        ASSERT_LT(c.stream.size(), 100000u) << c.what;
        const KResult<PackFile> read = PackFile::tryFromBrotli(KString(c.stream.data(), int(c.stream.size())), c.limit);
        EXPECT_EQ(KivoTest::failureCode(read), c.code) << c.what;
        if (!read.ok()) {
            EXPECT_EQ(read.error().message(), KString(c.line)) << c.what;
        }
        testing::internal::CaptureStderr();
        EXPECT_TRUE(PackFile::fromBrotli(KString(c.stream.data(), int(c.stream.size())), c.limit).files().empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.line) + "\n") << c.what;
    }
    // At the limit a pack still reads.
    const std::string two = brotliOf(record + record, 0);
    // The limit is inclusive: two records of 48 bytes are exactly 96.
    const KResult<PackFile> fits = PackFile::tryFromBrotli(KString(two.data(), int(two.size())), 96);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits.value().files().size(), 2u);
}

// Appending and looking up on one object could leave an index behind, so the threads share a
// second pack made from the image bytes, and their first lookups compete to build it. Thread t
// takes files t, t + 4, t + 8 and so on, 50 each, so a total of 200 means that no lookup failed.
TEST(PackFile, ConcurrentFirstLookups)
{
    PackFile pack;
    for (int i = 0; i < 200; ++i)
        pack.appendData(KString("file") + KString(std::to_string(i).c_str()), KString(std::to_string(i).c_str()), 0);
    const PackFile shared(pack.image()); // no index yet
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, &found, t] {
            for (int i = t; i < 200; i += 4) {
                if (shared.file(KString("file") + KString(std::to_string(i).c_str())) ==
                    KString(std::to_string(i).c_str()))
                    ++found;
            }
        });
    }
    // The threads hold references to shared and found, so they must end before the count is read
    // and before those locals go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(found.load(), 200);
}
