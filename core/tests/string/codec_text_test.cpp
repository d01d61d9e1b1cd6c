/*
 * Checks the KStringCodec functions on standard strings, the entity table behind the HTML decoder,
 * and KString::decodeText. Many of the tests walk a table of inputs and expected outputs, so a new
 * case is usually one more row. Malformed input is not an error in these decoders: Base64 stops,
 * percent-decoding drops a cut-off escape, the HTML decoder leaves the reference as it stands, and
 * decodeText puts in U+FFFD. Rows held as const char* end at their first zero byte, so data
 * containing zeros is built as std::string with an explicit size.
 */
#include "core/string/html_entities.h"
#include "core/string/kstring.h"
#include "core/string/kstring_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(CodecBase64, EncodesWithPadding)
{
    // The last two rows reach the alphabet's "/" and "+": FF FE FD splits into the 6-bit values
    // 63, 63, 59, 61, which are "//79", and FB EF gives 62, 62, 60, which is "++8" and one pad.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xef", "++8="},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(KStringCodec::toBase64(in), out) << in;
        EXPECT_EQ(KStringCodec::fromBase64(out), in) << out;
    }
    const std::string zeros("\0\0\0\0", 4);
    EXPECT_EQ(KStringCodec::toBase64(zeros), "AAAAAA==");
    EXPECT_EQ(KStringCodec::fromBase64("AAAAAA=="), zeros);
}

TEST(CodecBase64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    // A last group of two characters still yields one byte and one of three yields two, with or
    // without padding. The "-_" row shows that the URL-safe alphabet is not accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"YWJj", "abc"},
        {"YW Jj", "a"}, // a space ends the data
        {"YWJj\nZGVm", "abc"}, // so does a line break
        {"YQ==YWJj", "a"}, // and the first "="
        {"YWJjZ", "abc"}, // one character of a group gives nothing
        {"YWJjZG", "abcd"},
        {"YWJjZGU", "abcde"},
        {"Y", ""},
        {"-_", ""},
        {"\xc3\xa9", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(KStringCodec::fromBase64(in), out) << in;
}

TEST(CodecPercent, EncodesEveryByteButTheUnreservedOnes)
{
    // The flag decides only whether "/" is kept, as a path needs it to be.
    EXPECT_EQ(KStringCodec::toPercentEncoding("/a b", false), "%2Fa%20b");
    EXPECT_EQ(KStringCodec::toPercentEncoding("/a b", true), "/a%20b");
    EXPECT_EQ(KStringCodec::toPercentEncoding("\xc3\xa9", false), "%C3%A9");
    EXPECT_EQ(KStringCodec::toPercentEncoding("AZaz09-._~", false), "AZaz09-._~");
    EXPECT_EQ(KStringCodec::toPercentEncoding("%+?&=", false), "%25%2B%3F%26%3D");
    EXPECT_EQ(KStringCodec::toPercentEncoding(std::string("\0\xff", 2), false), "%00%FF");
}

TEST(CodecPercent, Decodes)
{
    // The expected side is a std::string because "%zz" decodes to a zero byte that a C string
    // would lose. In "%4g" the bad digit counts as 0, so the value is 4 * 16 + 0 = 0x40, "@".
    const std::pair<const char*, std::string> cases[] = {
        {"%2Fa%20b", "/a b"},
        {"%c3%A9", "\xc3\xa9"},
        {"a%2", "a"}, // too short: the rest is dropped
        {"a%", "a"},
        {"%41%", "A"},
        {"%zz", std::string(1, '\0')}, // non-hex digits count as 0
        {"%4g", "@"},
        {"100%25", "100%"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(KStringCodec::fromPercentEncoding(in), out) << in;
}

TEST(CodecHex, LowerCaseDigitsPerByte)
{
    EXPECT_EQ(KStringCodec::toHex(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
    EXPECT_EQ(KStringCodec::toHex(""), "");
}

TEST(CodecHtmlEntities, TableHoldsTheHtml401SetAndApos)
{
    // HTML 4.01 defines 252 entities; "apos" makes 253. The two sets filled below reach that size
    // only if no name and no code point occurs twice.
    ASSERT_EQ(HtmlEntities::count(), 253u);
    std::set<std::string_view> names;
    std::set<int> codePoints;
    for (size_t i = 0; i < HtmlEntities::count(); ++i) {
        const auto& e = HtmlEntities::table()[i];
        names.insert(e.name);
        codePoints.insert(e.codePoint);
        EXPECT_EQ(HtmlEntities::codePoint(e.name), e.codePoint) << e.name;
    }
    EXPECT_EQ(names.size(), 253u);
    EXPECT_EQ(codePoints.size(), 253u);
    // The whole Latin-1 upper half is named.
    for (int c = 160; c < 256; ++c)
        EXPECT_EQ(codePoints.count(c), 1u) << c;
    // Lookup is case-sensitive ("Prime" and "prime" are different characters) and matches whole
    // names, so "ampx" is not found through "amp". Unknown names give -1.
    const std::pair<const char*, int> samples[] = {
        {"amp", 38},
        {"apos", 39},
        {"euro", 8364},
        {"diams", 9830},
        {"alefsym", 8501},
        {"Prime", 8243},
        {"prime", 8242},
        {"thetasym", 977},
        {"AMP", -1},
        {"", -1},
        {"ampx", -1},
    };
    for (const auto& [name, cp] : samples)
        EXPECT_EQ(HtmlEntities::codePoint(name), cp) << name;
}

// Gives the text a caller ends up with: the codec's output if it reports a change, else the input,
// since out is not to be read after a false result.
std::u16string decode(std::u16string_view in, bool* changed = nullptr)
{
    std::u16string out;
    char16_t maxUnit = 0;
    bool c = KStringCodec::decodeHtmlEntities(in, out, &maxUnit);
    if (changed)
        *changed = c;
    return c ? out : std::u16string(in);
}

TEST(CodecHtmlEntities, ReplacesReferences)
{
    // A reference that cannot be resolved stays in the text, character for character. 4294967296
    // is 2^32, which a 32-bit sum would wrap to 0, so the row checks that overflow does not turn
    // it into a valid code.
    const std::pair<std::u16string_view, std::u16string_view> cases[] = {
        {u"&lt;b&gt;", u"<b>"},
        {u"&#65;&#x42;", u"AB"},
        {u"&#x1F600;", u"&#x1F600;"}, // above 0xFFFF: unchanged
        {u"&#xFFFF;&#65535;", u"\uFFFF\uFFFF"},
        {u"&#65536;", u"&#65536;"},
        {u"&#x0000041;", u"A"}, // seven hex digits
        {u"&#x00000041;", u"&#x00000041;"},
        {u"&#X41;", u"&#X41;"}, // capital X is not accepted
        {u"&#;&#x;", u"&#;&#x;"},
        {u"&#4294967296;", u"&#4294967296;"},
        {u"&#-1;&#+1;", u"&#-1;&#+1;"},
        {u"&AMP;", u"&AMP;"}, // names are case-sensitive
        {u"a & b;", u"a & b;"},
        {u"&&amp;", u"&&"}, // a second "&" restarts the scan
        {u"& &lt;", u"& <"},
        {u"&amp;lt;", u"&lt;"}, // no re-scan of what was inserted
        {u"x&lt", u"x&lt"}, // no ";": the rest stays
        {u"&;", u"&;"},
        {u"&euro;5 &copy;", u"\u20AC5 \u00A9"},
        {u"&unknown;&apos;", u"&unknown;'"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decode(in), out);
}

TEST(CodecHtmlEntities, ReportsWhetherAnythingChangedAndTheLargestUnit)
{
    std::u16string out;
    char16_t maxUnit = 0;
    EXPECT_FALSE(KStringCodec::decodeHtmlEntities(std::string_view("a &x; b"), out, &maxUnit));
    // The same out and maxUnit serve all the calls, so the checks also show that each successful
    // call replaces the earlier result. A largest unit of 0xE9 tells the caller that 8 bits are
    // enough; 0x2014 below tells it they are not.
    EXPECT_TRUE(KStringCodec::decodeHtmlEntities(std::string_view("caf&eacute;"), out, &maxUnit));
    EXPECT_EQ(out, u"caf\u00e9");
    EXPECT_EQ(maxUnit, 0xE9);
    // Input bytes are read as Latin-1 here, so 0xE9 alone becomes U+00E9.
    EXPECT_TRUE(KStringCodec::decodeHtmlEntities(std::string_view("\xe9&mdash;"), out, &maxUnit));
    EXPECT_EQ(out, u"\u00e9\u2014");
    EXPECT_EQ(maxUnit, 0x2014);
}

TEST(CodecUuid, FormsAndRandomness)
{
    std::string raw = KStringCodec::createUuid(KStringCodec::UuidForm::Raw);
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(uint8_t(raw[6]) >> 4, 4); // version 4
    // The variant is held in the top two bits, which must be 10, so this byte lies between 0x80
    // and 0xBF.
    EXPECT_EQ(uint8_t(raw[8]) & 0xC0, 0x80); // RFC 4122 variant

    std::string hex = KStringCodec::createUuid(KStringCodec::UuidForm::Hex);
    ASSERT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

    std::string text = KStringCodec::createUuid(KStringCodec::UuidForm::Braced);
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
    for (size_t i = 1; i < 37; ++i) {
        // With the brace at index 0 and groups of 8, 4, 4, 4 and 12 digits, the hyphens fall at 9,
        // 14, 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24)
            EXPECT_EQ(text[i], '-') << text;
        else
            EXPECT_NE(std::string("0123456789ABCDEF").find(text[i]), std::string::npos) << text;
    }
    // The first digit of the third group is the high half of byte 6, the version.
    EXPECT_EQ(text[15], '4');
    // A value outside the enum falls back to the braced form.
    EXPECT_EQ(KStringCodec::createUuid(static_cast<KStringCodec::UuidForm>(7)).size(), 38u);

    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(KStringCodec::createUuid(KStringCodec::UuidForm::Raw));
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace

namespace {

TEST(CodecDecodeText, MarksAndOddBytes)
{
    // Without a byte order mark the input is read as UTF-8, so FE and FF become one U+FFFD each,
    // and 00 41 two more units. The literal after EF BB BF is split because "abc" would otherwise
    // be taken as further hex digits of the escape.
    struct Case {
        std::string bytes;
        std::u16string expected;
        bool isNull;
    } cases[] = {
        {std::string("\xFF\xFE\x41\x00", 4), u"A", false},
        {std::string("\xFF\xFE\x41\x00\x42", 5), u"A\uFFFD", false},
        // No big-endian detection: those bytes are read as UTF-8.
        {std::string("\xFE\xFF\x00\x41", 4), std::u16string(u"\uFFFD\uFFFD") + char16_t(0) + u"A", false},
        {"\xEF\xBB\xBF"
         "abc",
            u"abc", false},
        {"caf\xC3\xA9", u"caf\u00E9", false},
        {"", u"", true},
    };
    for (const Case& c : cases) {
        const KString decoded = KString::decodeText(c.bytes);
        EXPECT_EQ(decoded.isNull(), c.isNull);
        // The loop below indexes the expected text by the decoded length, so a mismatch must end
        // the test here.
        ASSERT_EQ(decoded.length(), int(c.expected.size()));
        for (int i = 0; i < decoded.length(); ++i)
            EXPECT_EQ(decoded.at(i).unicode(), c.expected[size_t(i)]) << i;
    }
}

} // namespace
