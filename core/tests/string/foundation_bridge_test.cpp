/*
 * Checks the bridge between KString and the platform's strings and data, both carried as
 * std::string here: text crosses as UTF-8, while data crosses byte for byte, zeros included.
 */
#include "core/string/platform/foundation_bridge.h"

#include <gtest/gtest.h>

TEST(FoundationBridge, StringsAndData)
{
    const KString latin(std::string("\xE9").c_str());
    const std::string platform = Platform::toPlatformString(latin);
    EXPECT_EQ(platform, "\xC3\xA9");
    const KString back = Platform::fromPlatformString(platform);
    // Text coming back is UTF-16 even though U+00E9 would fit in 8 bits.
    EXPECT_TRUE(back.isUtf16());
    EXPECT_EQ(back.length(), 1);
    EXPECT_EQ(back.at(0).ucs, 0xE9);
    EXPECT_TRUE(Platform::fromPlatformString("").isEmpty());
    EXPECT_TRUE(Platform::fromPlatformString(std::string_view()).isEmpty());

    const KString text("hello world");
    EXPECT_EQ(Platform::toPlatformString(text.midRef(6)), "world");
    EXPECT_EQ(Platform::toFileUrl("/tmp/a b"), "file:///tmp/a%20b");

    EXPECT_TRUE(Platform::fromPlatformData(std::string_view()).isEmpty());
    const std::string withZeros("a\0b\0", 4);
    const KString bytes = Platform::fromPlatformData(withZeros);
    EXPECT_EQ(bytes.length(), 4);
    EXPECT_EQ(Platform::toPlatformData(bytes), withZeros);
    // Equal pointers mean the result only views the string's bytes, so it must not outlive them.
    EXPECT_EQ(Platform::toPlatformDataNoCopy(bytes).data(), bytes.constData());
    EXPECT_EQ(Platform::toPlatformData(bytes.midRef(1, 2)), std::string("\0b", 2));
    EXPECT_TRUE(Platform::toPlatformData(KStringRef()).empty());
}
