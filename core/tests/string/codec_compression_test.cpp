/*
 * Tests the codec's zlib blocks and Brotli streams by round trips and by damaged input. Input
 * comes from generators with fixed seeds, so a failure can be repeated. The zlib and Brotli
 * libraries serve as an independent second side, decoding what the codec wrote or encoding what it
 * must read. A zlib block is a four-byte length followed by a zlib stream, and many tests alter
 * one of the two and expect an empty result, with a message on standard output where that is
 * checked.
 */
#include "core/string/kstring_codec.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

// Builds compressible text from seven short words. The fixed seed makes equal sizes give equal
// text; the loop may overshoot by part of a word, which the resize cuts off.
std::string sampleText(size_t size)
{
    std::string text;
    std::mt19937 random(7);
    const char* words[] = {"kivo ", "string ", "pack ", "file ", "data ", "\n", "0123 "};
    while (text.size() < size)
        text += words[random() % 7];
    text.resize(size);
    return text;
}

// Bytes without repetition worth speaking of, for which compression gains nothing.
std::string randomBytes(size_t size)
{
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// Decodes with zlib itself, so the codec's output is not judged by the codec. The size must be at
// least the decoded length, or zlib reports an error and the marker text comes back, which matches
// no expected value.
std::string zlibUncompress(std::string_view stream, size_t size)
{
    std::string out(size, '\0');
    uLongf produced = size;
    if (::uncompress(reinterpret_cast<Bytef*>(out.data()), &produced, reinterpret_cast<const Bytef*>(stream.data()),
            uLong(stream.size())) != Z_OK)
        return "<zlib failed>";
    out.resize(produced);
    return out;
}

// Writes the length with the highest byte first: 3 becomes 0, 0, 0, 3. The block needs at least
// four bytes; it is taken by value, so the caller's copy keeps its own prefix.
std::string withPrefix(std::string block, uint32_t length)
{
    block[0] = char(length >> 24);
    block[1] = char(length >> 16);
    block[2] = char(length >> 8);
    block[3] = char(length);
    return block;
}

// Captures standard output, where the codec prints its errors, during the call. The messages
// string is replaced on each call, so one variable serves a whole test.
std::string uncompressQuietly(std::string_view block, std::string* messages = nullptr)
{
    testing::internal::CaptureStdout();
    std::string out = KStringCodec::uncompress(block);
    std::string err = testing::internal::GetCapturedStdout();
    if (messages)
        *messages = err;
    return out;
}

TEST(CodecZlib, BlockIsALengthPrefixAndAZlibStream)
{
    std::string block = KStringCodec::compress("abc", 3, -1, false);
    ASSERT_GT(block.size(), 4u);
    // The literal needs its length of 4, as it would otherwise end at the first zero byte.
    EXPECT_EQ(block.substr(0, 4), std::string("\0\0\0\3", 4));
    EXPECT_EQ(zlibUncompress(std::string_view(block).substr(4), 3), "abc");
    EXPECT_EQ(KStringCodec::uncompress(block), "abc");

    std::string bare = KStringCodec::compress("abc", 3, -1, true);
    // The last argument leaves out the prefix and changes nothing in the stream.
    EXPECT_EQ(bare, block.substr(4));
    EXPECT_EQ(KStringCodec::compress("", 0, -1, false), "");
    // A null pointer gives an empty result even though the length claims five bytes.
    EXPECT_EQ(KStringCodec::compress(nullptr, 5, -1, false), "");
}

TEST(CodecZlib, LevelsOutsideTheRangeMeanTheDefault)
{
    std::string text = sampleText(20000);
    std::string standard = KStringCodec::compress(text.data(), text.size(), -1, false);
    // Compared byte by byte with the block for level -1, since a round trip would succeed at any
    // level.
    EXPECT_EQ(KStringCodec::compress(text.data(), text.size(), 42, false), standard);
    EXPECT_EQ(KStringCodec::compress(text.data(), text.size(), -2, false), standard);
    for (int level : {0, 1, 9}) {
        std::string block = KStringCodec::compress(text.data(), text.size(), level, false);
        EXPECT_EQ(KStringCodec::uncompress(block), text) << level;
    }
    // Level 0 stores without compressing, so prefix and stream framing make the block longer than
    // the text.
    EXPECT_GT(KStringCodec::compress(text.data(), text.size(), 0, false).size(), text.size());
}

TEST(CodecZlib, RoundTripsLargeAndIncompressibleData)
{
    for (const std::string& data : {sampleText(3 << 20), randomBytes(300000), std::string(1, 'x')}) {
        std::string block = KStringCodec::compress(data.data(), data.size(), -1, false);
        EXPECT_EQ(KStringCodec::uncompress(block), data) << data.size();
    }
    // Data at the highest ratio deflate reaches still fits under the limit.
    std::string zeros(16 << 20, '\0');
    std::string block = KStringCodec::compress(zeros.data(), zeros.size(), 9, false);
    // The limit is worked out from the stream alone, so the four prefix bytes are taken off first.
    EXPECT_LE(zeros.size(), KStringCodec::inflateLimit(block.size() - 4));
    EXPECT_EQ(KStringCodec::uncompress(block), zeros);
}

TEST(CodecZlib, ShortAndEmptyBlocks)
{
    std::string messages;
    // A zero length with no stream, like no input at all, is a valid empty value and prints
    // nothing.
    EXPECT_EQ(uncompressQuietly(std::string("\0\0\0\0", 4), &messages), "");
    EXPECT_EQ(messages, "");
    EXPECT_EQ(uncompressQuietly(std::string_view(), &messages), "");
    EXPECT_EQ(messages, "");
    // Three bytes cannot hold the prefix, and the second input claims one byte but carries no
    // stream. Both are errors, unlike the silent cases above.
    for (std::string_view input : {std::string_view("\0\0\0", 3), std::string_view("\0\0\0\1", 4)}) {
        EXPECT_EQ(uncompressQuietly(input, &messages), "");
        EXPECT_EQ(messages, "Corrupted input data\n");
    }
}

// The prefix is only a claim: one beyond what deflate can produce from the
// stream is refused at once; an honest or smaller one decodes.
TEST(CodecZlib, LengthPrefixIsCheckedAgainstTheDeflateLimit)
{
    std::string text = sampleText(100000);
    std::string block = KStringCodec::compress(text.data(), text.size(), -1, false);
    const uint64_t limit = KStringCodec::inflateLimit(block.size() - 4);
    std::string messages;
    // One past the limit, then 1 GiB, then the largest value the prefix can hold.
    for (uint64_t claim : {limit + 1, uint64_t(0x40000000), uint64_t(0xFFFFFFFF)}) {
        EXPECT_EQ(uncompressQuietly(withPrefix(block, uint32_t(claim)), &messages), "") << claim;
        EXPECT_EQ(messages, "Corrupted input data\n");
    }
    // A claim below the real 100000 bytes, even 0, still gives the whole text: the prefix does not
    // cut the output short.
    for (uint32_t claim : {0u, 1u, 4096u, uint32_t(limit)})
        EXPECT_EQ(uncompressQuietly(withPrefix(block, claim)), text) << claim;
}

TEST(CodecZlib, TruncatedOrCorruptStreamsGiveNothing)
{
    std::string text = sampleText(5000);
    std::string block = KStringCodec::compress(text.data(), text.size(), -1, false);
    std::string messages;
    // Every cut, so the sanitizer build catches any read past the input.
    for (size_t cut = 5; cut < block.size(); ++cut) {
        // The shortest piece has five bytes, the prefix and one byte of stream, so the message has
        // to come from the incomplete stream.
        std::string piece = block.substr(0, cut);
        EXPECT_EQ(uncompressQuietly(piece, &messages), "") << cut;
        EXPECT_NE(messages, "") << cut;
    }
    std::string badHeader = block;
    // Byte 4 is the first of the zlib header. Its low four bits name the method; 0x12 gives 2
    // there, where deflate is 8.
    badHeader[4] = 0x12;
    EXPECT_EQ(uncompressQuietly(badHeader, &messages), "");
    EXPECT_EQ(messages, "Z_DATA_ERROR: Corrupted input data\n");
    std::string badChecksum = block;
    // The last byte belongs to the checksum, so the data decodes fully and is still refused.
    badChecksum.back() ^= 0x55;
    EXPECT_EQ(uncompressQuietly(badChecksum, &messages), "");
    EXPECT_EQ(messages, "Z_DATA_ERROR: Corrupted input data\n");
    // Starts behind the four prefix bytes and the two-byte zlib header, then samples positions 6,
    // 103, 200 and so on.
    for (size_t at = 6; at < block.size(); at += 97) {
        std::string corrupt = block;
        corrupt[at] ^= 0x5A;
        EXPECT_EQ(uncompressQuietly(corrupt), "") << at;
    }
}

// Encodes with the Brotli library in chunks of 8192 bytes. On an encoder error the loop ends with
// a partial stream, which the comparing tests would then fail to decode.
std::string brotliEncode(std::string_view data, int lgwin, bool largeWindow)
{
    BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 5);
    // Window sizes above 24 bits need this parameter, and parameters must be set before
    // compression begins.
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LARGE_WINDOW, largeWindow ? 1 : 0);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, uint32_t(lgwin));
    std::string out;
    const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(data.data());
    size_t availIn = data.size();
    while (!BrotliEncoderIsFinished(encoder)) {
        uint8_t chunk[8192];
        uint8_t* nextOut = chunk;
        size_t availOut = sizeof chunk;
        if (!BrotliEncoderCompressStream(
                encoder, BROTLI_OPERATION_FINISH, &availIn, &nextIn, &availOut, &nextOut, nullptr))
            break;
        // availOut is the space left in the chunk, so the difference is what this turn produced.
        out.append(reinterpret_cast<char*>(chunk), sizeof chunk - availOut);
    }
    BrotliEncoderDestroyInstance(encoder);
    return out;
}

TEST(CodecBrotli, DecodesStreamsWithStandardAndLargeWindows)
{
    std::string text = sampleText(200000);
    EXPECT_EQ(KStringCodec::decompressBrotli(brotliEncode(text, 22, false), 0), text);
    EXPECT_EQ(KStringCodec::decompressBrotli(brotliEncode(text, 22, false), text.size()), text);
    // The second argument is no more than a hint: 0 for unknown, the exact size and a far too
    // small 5 all give the full text.
    EXPECT_EQ(KStringCodec::decompressBrotli(brotliEncode(text, 22, false), 5), text);

    std::string large = brotliEncode(text, 28, true);
    // A decoder without the large-window parameter refuses this stream.
    std::string plain(text.size(), '\0');
    size_t plainSize = plain.size();
    // Proves that the stream really uses the large window; without this, the check below could
    // pass on an ordinary stream.
    EXPECT_NE(BrotliDecoderDecompress(large.size(), reinterpret_cast<const uint8_t*>(large.data()), &plainSize,
                  reinterpret_cast<uint8_t*>(plain.data())),
        BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(KStringCodec::decompressBrotli(large, 0), text);

    std::string bytes = randomBytes(10000);
    EXPECT_EQ(KStringCodec::decompressBrotli(brotliEncode(bytes, 24, true), 0), bytes);
    EXPECT_EQ(KStringCodec::decompressBrotli("", 100), "");
}

TEST(CodecBrotli, TruncatedOrCorruptStreamsGiveNothing)
{
    std::string text = sampleText(30000);
    std::string stream = brotliEncode(text, 22, false);
    // Cuts start at 1 because empty input is not an error. Data decoded before the cut is dropped,
    // not returned in part.
    for (size_t cut = 1; cut < stream.size(); ++cut)
        EXPECT_EQ(KStringCodec::decompressBrotli(stream.substr(0, cut), 0), "") << cut;
    EXPECT_EQ(KStringCodec::decompressBrotli(std::string(64, '\xff'), 0), "");
    // A hint of 1 GiB on random bytes must still end in an empty result.
    EXPECT_EQ(KStringCodec::decompressBrotli(randomBytes(4096), 1 << 30), "");
}

} // namespace
