#include "core/string/kstring_codec.h"
#include "core/string/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Md5Vector {
    const char* input;
    const char* hex;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
        "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(CodecMd5, RfcVectors)
{
    for (const auto& v : kRfcVectors) {
        EXPECT_EQ(KStringCodec::md5Hex(v.input), v.hex) << '"' << v.input << '"';
        std::string raw = KStringCodec::md5(v.input);
        ASSERT_EQ(raw.size(), 16u);
        EXPECT_EQ(KStringCodec::toHex(raw), v.hex);
    }
}

// Feeding the same bytes in pieces that straddle the 64-byte blocks and the
// 56-byte padding boundary gives the one-shot digest.
TEST(CodecMd5, PiecewiseUpdatesMatchOneShot)
{
    std::string data;
    for (int i = 0; i < 300; ++i)
        data.push_back(char(i * 7 + 3));
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
        uint8_t expected[16];
        md5Digest(data.data(), length, expected);
        for (size_t split : {size_t(0), size_t(1), size_t(13), length / 2, length}) {
            Md5Digest md5;
            md5.update(data.data(), split);
            // An empty range may be a null pointer (an empty vector's data).
            md5.update(nullptr, 0);
            md5.update(data.data() + split, length - split);
            uint8_t got[16];
            md5.finish(got);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 16), std::string(reinterpret_cast<char*>(expected), 16))
                << "length " << length << " split " << split;
        }
    }
}

TEST(CodecMd5, FinishResetsForTheNextMessage)
{
    Md5Digest md5;
    md5.update("garbage", 7);
    uint8_t first[16];
    md5.finish(first);
    md5.update("abc", 3);
    uint8_t second[16];
    md5.finish(second);
    EXPECT_EQ(
        KStringCodec::toHex(std::string_view(reinterpret_cast<char*>(second), 16)), "900150983cd24fb0d6963f7d28e17f72");
}

// A digest resumed from a midstate taken at a block boundary of one message
// gives the digest of any message with that start; a count off a block
// boundary is refused.
TEST(CodecMd5, AMidstateResumesAnotherMessageWithTheSameStart)
{
    std::string data(300, 'x');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 11 + 5);
    for (size_t start : {size_t(0), size_t(64), size_t(128), size_t(256)}) {
        Md5Digest first;
        first.update(data.data(), start);
        const Md5Digest::Midstate state = first.midstate();
        for (const std::string& tail : {std::string(), std::string("abc"), data.substr(start)}) {
            const std::string whole = data.substr(0, start) + tail;
            Md5Digest resumed;
            ASSERT_TRUE(resumed.resume(state));
            resumed.update(tail.data(), tail.size());
            uint8_t got[16], expected[16];
            resumed.finish(got);
            md5Digest(whole.data(), whole.size(), expected);
            EXPECT_EQ(std::string_view(reinterpret_cast<char*>(got), 16),
                std::string_view(reinterpret_cast<char*>(expected), 16))
                << "start " << start << " tail " << tail.size();
        }
    }
    Md5Digest odd;
    odd.update("abc", 3);
    Md5Digest refused;
    EXPECT_FALSE(refused.resume(odd.midstate()));
}

} // namespace
