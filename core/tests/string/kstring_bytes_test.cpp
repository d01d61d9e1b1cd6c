#include "core/string/kstring_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Written step by step as a std::string beside it (growing past several
// reallocations, cut, padded), the bytes are the string's; the KString that
// takes them over holds the very buffer, with no room past its bytes, and
// frees it as its own (the sanitizer build checks the allocator pairs).
TEST(StringBytes, WrittenAsAStdStringAndTakenOverWithoutACopy)
{
    KStringBytes bytes;
    std::string mirror;
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(bytes.data(), nullptr);
    bytes.append("head", 4);
    mirror.append("head", 4);
    bytes.reserve(100);
    EXPECT_GE(bytes.capacity(), 100u);
    for (int i = 0; i < 3000; ++i) {
        const std::string piece(size_t(i % 977), char('a' + i % 26));
        bytes.append(piece);
        mirror.append(piece);
        bytes.append(size_t(i % 7), '\0');
        mirror.append(size_t(i % 7), '\0');
    }
    bytes.resize(bytes.size() - 12345);
    mirror.resize(mirror.size() - 12345);
    bytes.resize(bytes.size() + 99, 'z');
    mirror.resize(mirror.size() + 99, 'z');
    bytes[3] = '!';
    mirror[3] = '!';
    ASSERT_EQ(bytes.size(), mirror.size());
    EXPECT_TRUE(bytes == mirror);
    EXPECT_EQ(bytes.substr(1, 3), mirror.substr(1, 3));

    const char* const buffer = bytes.data();
    const KString taken = bytes.take();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // a sanitizer's realloc moves every block
    EXPECT_EQ(taken.constData(), buffer);
#else
    (void)buffer;
#endif
    EXPECT_EQ(taken.length(), int(mirror.size()));
    EXPECT_EQ(taken.capacity(), taken.length());
    EXPECT_FALSE(taken.isUtf16());
    EXPECT_EQ(taken, KString::fromLatin1(mirror));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(bytes.capacity(), 0u);

    // Shared and written, the taken string is copied on write as any.
    KString copy = taken;
    copy.data()[0] = 'H';
    EXPECT_EQ(taken.constData()[0], 'h');
    EXPECT_EQ(copy.constData()[0], 'H');

    // Held alone, its buffer is taken back to be written in place; a string
    // sharing its buffer, a borrowed one and one of UTF-16 units stay.
    const char* const copied = copy.constData();
    KStringBytes back = KStringBytes::takeBuffer(copy);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(back.data(), copied);
    ASSERT_EQ(back.size(), mirror.size());
    back[1] = 'E';
    EXPECT_EQ(back.take().left(4), KString("HEa!"));
    KString shared = taken;
    KString borrowed = KString::fromLiteral("borrowed");
    KString wide = KString::fromUtf8(std::string("\xc4\x80wide"));
    for (KString* kept : {&shared, &borrowed, &wide}) {
        const KString before = *kept;
        EXPECT_TRUE(KStringBytes::takeBuffer(*kept).empty());
        EXPECT_EQ(*kept, before);
    }
}

// A string is lengthened in place only into the room of a buffer it holds
// alone (counted from where its units start in it), and only as 8-bit units
// it owns; anything else is left as it was, for the caller's reallocation.
// Its units are handed out to be written in place on the same terms.
TEST(StringBytes, ExtendedAndWrittenInPlaceOnlyInABufferHeldAlone)
{
    KString text("abc");
    text.reallocate(16);
    ASSERT_EQ(text.capacity(), 16);
    const char* const start = text.constData();
    EXPECT_EQ(KStringBytes::dataHeldAlone(text), start);
    EXPECT_EQ(KStringBytes::extendInPlace(text, 5), start + 3);
    EXPECT_EQ(text.length(), 8);
    EXPECT_EQ(KStringBytes::extendInPlace(text, 8, 1), nullptr); // no unit of room would be left
    EXPECT_EQ(KStringBytes::extendInPlace(text, 7, 1), start + 8);
    text.resize(8);
    EXPECT_EQ(KStringBytes::extendInPlace(text, 8), start + 8);
    EXPECT_EQ(text.length(), 16);
    EXPECT_EQ(KStringBytes::extendInPlace(text, 1), nullptr);
    EXPECT_EQ(text.left(3), KString("abc"));

    // A part cut from a larger string, held alone once the whole is gone:
    // its room ends where the whole's buffer ends.
    KString whole("0123456789");
    whole.reallocate(32);
    KString part = KStringBytes::sharedPart(whole, 4, 2);
    EXPECT_EQ(KStringBytes::extendInPlace(part, 1), nullptr); // shared with the whole
    whole = KString();
    ASSERT_EQ(part.capacity(), 28);
    EXPECT_EQ(KStringBytes::extendInPlace(part, 27), nullptr);
    EXPECT_EQ(KStringBytes::extendInPlace(part, 26), part.constData() + 2);
    EXPECT_EQ(part.left(2), KString("45"));
    EXPECT_EQ(part.length(), 28);

    KString room("room");
    room.reallocate(64);
    KString shared = room;
    KString borrowed = KString::fromLiteral("borrowed");
    KString wide = KString::fromUtf8(std::string("\xc4\x80wide"));
    wide.reallocate(64);
    for (KString* kept : {&shared, &borrowed, &wide}) {
        const KString before = *kept;
        const int length = kept->length();
        EXPECT_EQ(KStringBytes::extendInPlace(*kept, 1), nullptr);
        EXPECT_EQ(KStringBytes::dataHeldAlone(*kept), nullptr);
        EXPECT_EQ(kept->length(), length);
        EXPECT_EQ(*kept, before);
    }
}

TEST(StringBytes, NoBytesGiveTheNullStringAndMovesLeaveNothingBehind)
{
    KStringBytes none;
    EXPECT_TRUE(none.take().isNull());
    KStringBytes cut("abc");
    cut.resize(0);
    EXPECT_TRUE(cut.take().isNull());

    KStringBytes from("moved bytes");
    KStringBytes to(std::move(from));
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(from.capacity(), 0u);
    KStringBytes other("replaced");
    other = std::move(to);
    EXPECT_TRUE(to.empty());
    EXPECT_TRUE(other == "moved bytes");
    EXPECT_EQ(other.take(), KString("moved bytes"));
}

namespace {

// A private, writable mapping of a new file of header then payload.
struct MappedFile {
    std::string path;
    void* mapping = nullptr;
    size_t length = 0;

    MappedFile(const std::string& name, const std::string& header, const std::string& payload)
        : path((std::filesystem::temp_directory_path() / name).string()), length(header.size() + payload.size())
    {
        std::ofstream(path, std::ios::binary) << header << payload;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        ::close(fd);
        mapping = mapped == MAP_FAILED ? nullptr : mapped;
    }
    ~MappedFile() { std::filesystem::remove(path); }
    std::string contents() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Nothing is mapped at the mapping's first page any more.
    bool unmapped() const { return ::msync(mapping, length, MS_ASYNC) != 0 && errno == ENOMEM; }
};

} // namespace

// The bytes of a file's private mapping are held where they lie: written,
// they change only this process's pages, never the file; the string that
// takes them holds the mapping too, copies it before a change, and the
// last holder unmaps it. Growing past the mapping's end moves the bytes
// into a buffer of their own; an offset whose header does not fit in the
// first page is refused and the mapping unmapped.
TEST(StringBytes, AFilesPrivateMappingIsHeldWhereItLiesUntilItsLastHolder)
{
    const std::string header(104, 'h');
    std::string payload(3 * 4096 + 17, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char('a' + i % 23);
    {
        const MappedFile file("kstring-bytes-mapped-taken", header, payload);
        ASSERT_NE(file.mapping, nullptr);
        KStringBytes bytes = KStringBytes::adoptMapping(file.mapping, file.length, header.size());
        EXPECT_TRUE(bytes.isMapped());
        EXPECT_EQ(bytes.data(), static_cast<char*>(file.mapping) + header.size());
        EXPECT_TRUE(bytes == payload);
        bytes[0] = '!';
        bytes[payload.size() - 1] = '?';
        EXPECT_EQ(file.contents(), header + payload);
        std::string written = payload;
        written[0] = '!';
        written[payload.size() - 1] = '?';
        {
            const KString taken = bytes.take();
            EXPECT_TRUE(bytes.empty());
            EXPECT_EQ(taken.constData(), static_cast<char*>(file.mapping) + header.size());
            EXPECT_EQ(taken, KString::fromLatin1(written));
            KString copy = taken;
            copy.data()[1] = '#';
            EXPECT_NE(copy.constData(), taken.constData());
            EXPECT_EQ(taken.constData()[1], written[1]);
            EXPECT_FALSE(file.unmapped());
        }
        EXPECT_TRUE(file.unmapped());
    }
    {
        const MappedFile file("kstring-bytes-mapped-grown", header, payload);
        ASSERT_NE(file.mapping, nullptr);
        KStringBytes bytes = KStringBytes::adoptMapping(file.mapping, file.length, header.size());
        bytes.append("tail");
        EXPECT_FALSE(bytes.isMapped());
        EXPECT_TRUE(bytes == payload + "tail");
        EXPECT_TRUE(file.unmapped());
        EXPECT_EQ(bytes.take(), KString::fromLatin1(payload + "tail"));
    }
    for (const size_t at : {size_t(4), size_t(4096 + 16)}) {
        SCOPED_TRACE(at);
        const MappedFile file("kstring-bytes-mapped-refused", std::string(4096 + 16, 'h'), payload);
        ASSERT_NE(file.mapping, nullptr);
        EXPECT_TRUE(KStringBytes::adoptMapping(file.mapping, file.length, at).empty());
        EXPECT_TRUE(file.unmapped());
    }
}

// Parts cut from one string hold its buffer: they outlive it, a part written
// takes its own copy, and the part left alone on the buffer writes in place
// past its end, where no other holder looks.
TEST(StringBytes, PartsSharingAStringsBufferOutliveItAndCopyOnWrite)
{
    KString whole("path/one;path/two");
    KString a = KStringBytes::sharedPart(whole, 0, 8);
    KString b = KStringBytes::sharedPart(whole, 9, 8);
    EXPECT_EQ(a.constData(), whole.constData());
    EXPECT_EQ(b.constData(), whole.constData() + 9);
    whole = KString();
    EXPECT_EQ(a.toStdString(), "path/one");
    EXPECT_EQ(b.toStdString(), "path/two");
    b.setAt(0, KChar('P'));
    EXPECT_EQ(b.toStdString(), "Path/two");
    EXPECT_EQ(a.toStdString(), "path/one");
    a += KString("!");
    EXPECT_EQ(a.toStdString(), "path/one!");
    EXPECT_EQ(b.toStdString(), "Path/two");

    const KString wide = KString::fromUtf16(u"ab\u00e9cd");
    const KString widePart = KStringBytes::sharedPart(wide, 1, 3);
    EXPECT_TRUE(widePart.isUtf16());
    EXPECT_EQ(widePart, wide.mid(1, 3));
    EXPECT_EQ(widePart.constUtf16Data(), wide.constUtf16Data() + 1);
    // What holds no buffer, and ranges mid cuts short or refuses, give
    // mid's answer.
    const KString literal = KString::fromLiteral("literal");
    EXPECT_EQ(KStringBytes::sharedPart(literal, 1, 3).toStdString(), "ite");
    EXPECT_NE(KStringBytes::sharedPart(literal, 1, 3).constData(), literal.constData() + 1);
    const KString held("held");
    EXPECT_TRUE(KStringBytes::sharedPart(held, 2, 0).isNull());
    EXPECT_TRUE(KStringBytes::sharedPart(held, 4, 1).isNull());
    EXPECT_EQ(KStringBytes::sharedPart(held, 2, 99).toStdString(), "ld");
    EXPECT_EQ(KStringBytes::sharedPart(held, 0, 4).constData(), held.constData());
}
