#include "core/string/kstring_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
