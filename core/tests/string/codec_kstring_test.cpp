/*
 * Runs the codecs through KString and KStringRef, where the point is less the encoding itself than
 * which bytes go in and which kind of string comes out. Base64 and MD5 take an 8-bit string as raw
 * bytes and a UTF-16 one as UTF-8, while percent-encoding reads both as text. Results known to be
 * 8-bit are compared through bytesOf, those that may be UTF-16 as whole KStrings. Equal
 * constData() pointers show that an unchanged string came back sharing its buffer.
 */
#include "core/string/kstring.h"
#include "core/string/kstring_codec.h"
#include "core/string/kstring_ref.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

std::string bytesOf(const KString& s)
{
    // length() counts units, not bytes, so this suits 8-bit strings only; passing it explicitly
    // keeps embedded zero bytes.
    return std::string(s.constData(), size_t(s.length()));
}

KString wide(const char16_t* text)
{
    return KString::fromUtf16(text);
}

TEST(CodecKString, Base64TakesBytesOrUtf8)
{
    KString encoded = KString("a").toBase64();
    EXPECT_FALSE(encoded.isUtf16());
    EXPECT_EQ(bytesOf(encoded), "YQ==");
    // An 8-bit string is bytes; a UTF-16 one is encoded as UTF-8 first.
    EXPECT_EQ(bytesOf(KString("\xe9").toBase64()), "6Q==");
    EXPECT_EQ(bytesOf(wide(u"\u00e9").toBase64()), "w6k=");
    KString decoded = KString::fromBase64(wide(u"YWJj"));
    EXPECT_FALSE(decoded.isUtf16());
    EXPECT_EQ(bytesOf(decoded), "abc");
    // The space ends the data after two characters; their 12 bits hold one whole byte, 0x61, and
    // the four spare bits are dropped.
    EXPECT_EQ(bytesOf(KString::fromBase64(KString("YW Jj"))), "a");
    EXPECT_EQ(bytesOf(KString::fromBase64(wide(u"YW\u0100Jj"))), "a");
    EXPECT_TRUE(KString::fromBase64(KString()).isNull());
}

TEST(CodecKString, PercentEncoding)
{
    EXPECT_EQ(bytesOf(wide(u"\u00e9").toPercentEncoding()), "%C3%A9");
    // Unlike Base64, this reads an 8-bit string as Latin-1: 0xE9 becomes U+00E9, whose UTF-8 bytes
    // are C3 A9.
    EXPECT_EQ(bytesOf(KString("\xe9").toPercentEncoding()), "%C3%A9");
    EXPECT_EQ(bytesOf(KString("/a b").toPercentEncoding()), "%2Fa%20b");
    EXPECT_EQ(bytesOf(KString("/a b").toPercentEncodingPath()), "/a%20b");

    // Without "%" the text comes back shared, even UTF-16 text.
    KString plain = wide(u"caf\u00e9");
    KString same = KString::fromPercentEncoding(plain);
    EXPECT_EQ(same.constData(), plain.constData());
    // With one, the result is the bytes, not decoded from UTF-8.
    KString bytes = KString::fromPercentEncoding(wide(u"caf%C3%A9"));
    EXPECT_FALSE(bytes.isUtf16());
    EXPECT_EQ(bytesOf(bytes), "caf\xc3\xa9");
    EXPECT_EQ(bytesOf(KString::fromPercentEncoding(KString("a%2"))), "a");
}

TEST(CodecKString, HtmlEntitiesKeepTheWidthUnlessAUnitNeedsMore)
{
    KString plain("no references");
    EXPECT_EQ(plain.decodeHtmlEntities().constData(), plain.constData());
    KString unresolved("a & b;");
    // There is an "&" and a later ";", but nothing between them names an entity, so the buffer is
    // still shared.
    EXPECT_EQ(unresolved.decodeHtmlEntities().constData(), unresolved.constData());

    KString tags = KString("&lt;b&gt; &eacute;").decodeHtmlEntities();
    EXPECT_FALSE(tags.isUtf16());
    EXPECT_EQ(bytesOf(tags), "<b> \xe9");
    // U+20AC does not fit in 8 bits, so the whole result turns to UTF-16; the 0xE9 above did fit.
    KString euro = KString("5&euro;").decodeHtmlEntities();
    EXPECT_TRUE(euro.isUtf16());
    EXPECT_TRUE(euro == wide(u"5\u20ac"));
    KString utf16 = wide(u"\u2014&amp;").decodeHtmlEntities();
    EXPECT_TRUE(utf16.isUtf16());
    EXPECT_TRUE(utf16 == wide(u"\u2014&"));
    EXPECT_TRUE(wide(u"&#65;&#x42;").decodeHtmlEntities() == KString("AB"));
}

TEST(CodecKString, DigestsAndHex)
{
    EXPECT_EQ(bytesOf(KString("abc").md5Hex()), "900150983cd24fb0d6963f7d28e17f72");
    KString raw = KString("abc").md5();
    EXPECT_EQ(raw.length(), 16);
    EXPECT_FALSE(raw.isUtf16());
    EXPECT_EQ(bytesOf(raw.toHex()), "900150983cd24fb0d6963f7d28e17f72");
    // UTF-16 text is digested as UTF-8.
    EXPECT_TRUE(wide(u"caf\u00e9").md5() == KString("caf\xc3\xa9").md5());
    EXPECT_TRUE(wide(u"abc").md5() == KString("abc").md5());
    // An 8-bit string is not converted before digesting: this compares the four bytes ending in E9
    // with the five ending in C3 A9.
    EXPECT_FALSE(KString("caf\xe9").md5() == KString("caf\xc3\xa9").md5());

    KString text("xxmessage digestyy");
    // Units 2 to 15 are exactly "message digest", so the digest must honour both the start and the
    // length of the reference.
    EXPECT_EQ(bytesOf(text.midRef(2, 14).md5().toHex()), "f96b697d7cb7938d525a2f31aaf161d0");
    KString wideText = wide(u"\u2014caf\u00e9");
    EXPECT_TRUE(wideText.midRef(1).md5() == KString("caf\xc3\xa9").md5());
    EXPECT_EQ(bytesOf(KStringRef().md5().toHex()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CodecKString, Uuids)
{
    EXPECT_EQ(KString::createUuid(KString::UuidForm::Raw).length(), 16);
    EXPECT_EQ(KString::createUuid(KString::UuidForm::Hex).length(), 32);
    KString text = KString::createUuid();
    // The default form is the braced one: 32 digits, four hyphens and two braces.
    EXPECT_EQ(text.length(), 38);
    EXPECT_EQ(text.at(0), KChar('{'));
    EXPECT_FALSE(KString::createUuid(KString::UuidForm::Braced) == KString::createUuid(KString::UuidForm::Braced));
}

TEST(CodecKString, CompressedBlocks)
{
    KString block = KString::compress("abc", 3);
    EXPECT_FALSE(block.isUtf16());
    // A block starts with the uncompressed length as four big-endian bytes. The expected string
    // needs its explicit size, as a plain literal would end at the first zero.
    EXPECT_EQ(bytesOf(block).substr(0, 4), std::string("\0\0\0\3", 4));
    EXPECT_EQ(bytesOf(KString::uncompress(block)), "abc");
    // With the last argument true the length prefix is left out, which leaves the same stream as
    // the first block from its fifth byte on.
    EXPECT_EQ(bytesOf(KString::compress(KString("abc"), -1, true)), bytesOf(block).substr(4));
    EXPECT_TRUE(KString::compress("", 0).isNull());
    EXPECT_TRUE(KString::uncompress(KString()).isNull());

    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * i) >> 7);
    KString bigBlock = KString::compress(big.data(), int(big.size()));
    KString restored = KString::uncompress(bigBlock.constData(), bigBlock.length());
    EXPECT_EQ(bytesOf(restored), big);
    // The result's buffer is sized to the data, not to a doubling step.
    EXPECT_LE(restored.capacity(), int(big.size()) + 4096);

    // Each failed call prints one line, so the capture must span both: three bytes cannot hold the
    // length prefix, and the halved block keeps its prefix but its stream ends early.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(KString::uncompress(KString("\0\0\0", 3)).isNull());
    KString truncated = bigBlock.left(bigBlock.length() / 2);
    EXPECT_TRUE(KString::uncompress(truncated).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Corrupted input data\nCorrupted input data\n");
}

TEST(CodecKString, BrotliStreams)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i % 97) + "\n";
    std::string stream(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    // Goes in as the room available and comes back as the bytes written, hence the resize after
    // encoding.
    size_t streamSize = stream.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<const uint8_t*>(text.data()), &streamSize, reinterpret_cast<uint8_t*>(stream.data())));
    stream.resize(streamSize);
    KString packed(stream.data(), int(stream.size()));
    KString out = KString::decompressBrotli(packed);
    EXPECT_FALSE(out.isUtf16());
    EXPECT_EQ(bytesOf(out), text);
    EXPECT_EQ(bytesOf(KString::decompressBrotli(packed, int(text.size()))), text);
    // A stream without its end gives the null string, not the text decoded so far.
    EXPECT_TRUE(KString::decompressBrotli(packed.left(packed.length() - 3)).isNull());
    EXPECT_TRUE(KString::decompressBrotli(KString()).isNull());
}

} // namespace
