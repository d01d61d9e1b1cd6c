#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "core/tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

KString wide(const char16_t* text)
{
    return KString::fromUtf16(text);
}

std::vector<uint16_t> unitsOf(const KString& s)
{
    std::vector<uint16_t> units;
    for (int i = 0; i < s.length(); ++i)
        units.push_back(s.at(i).ucs);
    return units;
}

} // namespace

TEST(StringStorage, NullAndEmptyAreEqualButOnlyNullHasNoData)
{
    KString null;
    KString empty("x");
    empty.remove(0);
    EXPECT_EQ(null.length(), 0);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(null == empty);
    EXPECT_EQ(null.hash(), empty.hash());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(null.data(), nullptr);
    EXPECT_NE(empty.data(), nullptr);
    EXPECT_TRUE(KString("", 0).isNull());
    EXPECT_TRUE(KString(nullptr, 5).isNull());
    EXPECT_TRUE(KString(0, 'a').isNull());
}

TEST(StringStorage, WidthsCompareOrderAndHashAlike)
{
    const KString narrow("abc");
    const KString utf16 = wide(u"abc");
    EXPECT_FALSE(narrow.isUtf16());
    EXPECT_TRUE(utf16.isUtf16());
    EXPECT_TRUE(narrow == utf16);
    EXPECT_EQ(narrow.hash(), utf16.hash());
    EXPECT_TRUE(KString("abd") > utf16);
    EXPECT_TRUE(wide(u"ab") < narrow);
    EXPECT_TRUE(narrow <= utf16 && narrow >= utf16);
    // Unsigned order across widths: 0xE9 as a byte sorts before U+0100.
    EXPECT_TRUE(KString("\xE9") < wide(u"\u0100"));
    EXPECT_TRUE(KString("\xE9") == wide(u"\u00E9"));
    EXPECT_TRUE(KString(KChar(u'x')).isUtf16());
    EXPECT_TRUE(KString::fromUtf16(u"\u00E9").isUtf16()); // stays UTF-16 below 256
}

TEST(StringStorage, LiteralIsWrappedAndCopiedOnWrite)
{
    static const char text[] = "literal";
    KString lit = KString::fromLiteral(text);
    EXPECT_EQ(lit.constData(), text);
    EXPECT_TRUE(lit.isNull() == false);
    KString copy = lit;
    EXPECT_EQ(copy.constData(), text); // no characters copied
    copy.append('!');
    EXPECT_NE(copy.constData(), text);
    EXPECT_EQ(bytesOf(copy), "literal!");
    EXPECT_STREQ(text, "literal");
    EXPECT_EQ(lit.constData(), text);
}

TEST(StringStorage, WritingASharedBufferLeavesTheOtherAlone)
{
    KString a("shared");
    KString b = a;
    EXPECT_EQ(a.constData(), b.constData());
    b.setAt(0, KChar('S'));
    EXPECT_EQ(bytesOf(a), "shared");
    EXPECT_EQ(bytesOf(b), "Shared");
    KString c = a;
    c += KString("!");
    EXPECT_EQ(bytesOf(a), "shared");
    KString d = a;
    d.data()[1] = 'H';
    EXPECT_EQ(bytesOf(a), "shared");
    a = a; // self-assignment keeps the buffer alive
    EXPECT_EQ(bytesOf(a), "shared");
}

TEST(StringStorage, GrowthDoublesThenStepsByAMillionUnits)
{
    KString s;
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i) {
        s.append(KChar('a'));
        capacities.push_back(s.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));

    KString big(3000000, 'x');
    EXPECT_EQ(big.capacity(), 3000000);
    big.append('y');
    EXPECT_EQ(big.capacity(), 4048576);
    EXPECT_EQ(big.length(), 3000001);

    KString r("ab");
    r.resize(5);
    EXPECT_EQ(r.capacity(), 5);
    EXPECT_EQ(r.length(), 5);
}

TEST(StringStorage, WideningOnlyByEditing)
{
    KString s("ab");
    s.append(KChar(u'\u00E9'));
    EXPECT_FALSE(s.isUtf16());
    s.append(KChar(u'\u0100'));
    EXPECT_TRUE(s.isUtf16());
    EXPECT_EQ(unitsOf(s), (std::vector<uint16_t>{'a', 'b', 0xE9, 0x100}));

    KString n("x");
    n += wide(u"y");
    EXPECT_TRUE(n.isUtf16());
    EXPECT_EQ(n.capacity(), 2); // widened into exactly the joint length

    KString empty;
    empty += wide(u"y");
    EXPECT_TRUE(empty.isUtf16()); // an assignment takes the other's form
}

TEST(StringStorage, ConversionsToStdForms)
{
    EXPECT_EQ(KString("\xE9").toStdString(), "\xE9"); // bytes unchanged
    EXPECT_EQ(wide(u"\u00E9").toStdString(), "\xC3\xA9");
    EXPECT_EQ(KString().toStdString(), "");
    EXPECT_EQ(wide(u"a\u0100").toStdWString(), std::wstring(L"a\u0100"));
    const KString w = KString::fromStdWString(L"h\u0101");
    EXPECT_TRUE(w.isUtf16());
    EXPECT_EQ(unitsOf(w), (std::vector<uint16_t>{'h', 0x101}));
    EXPECT_TRUE(KString::fromStdWString(L"").isNull());
    const KString u16 = KString("ab").toUtf16();
    EXPECT_TRUE(u16.isUtf16());
    EXPECT_TRUE(u16 == KString("ab"));
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> units;
};

TEST(StringUtf8, DecoderFollowsTheTable)
{
    const DecodeCase cases[] = {
        {"bom skipped",
            "\xEF\xBB\xBF"
            "A",
            {'A'}},
        {"lone bom dropped", "\xEF\xBB\xBF", {}},
        {"later bom kept", "A\xEF\xBB\xBF", {'A', 0xFEFF}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"overlong nul", "\xC0\x80", {0xFFFD}},
        {"overlong three", "\xE0\x80\x80", {0xFFFD}},
        {"broken three",
            "\xE2\x82"
            "A",
            {0xFFFD, 0xFFFD, 'A'}},
        {"stray continuation",
            "\x80"
            "a",
            {0xFFFD, 'a'}},
        {"bad leads", "\xF8\xFF", {0xFFFD, 0xFFFD}},
        {"cut off at end", "ab\xE2", {'a', 'b'}},
        {"cut off after continuation", "ab\xF0\x9F\x98", {'a', 'b'}},
        {"four bytes", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"beyond unicode", "\xF4\x90\x80\x80", {0xFFFD}},
        {"surrogate encoded", "\xED\xA0\x80", {0xFFFD}},
        {"noncharacter fffe", "\xEF\xBF\xBE", {0xFFFD}},
        {"noncharacter fdd0", "\xEF\xB7\x90", {0xFFFD}},
        {"plane noncharacter", "\xF0\x9F\xBF\xBF", {0xFFFD}},
        {"ascii run", "0123456789abcdefXYZ",
            {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'X', 'Y', 'Z'}},
        {"bad inside ascii run", "abcdefgh\xFFijklmnop",
            {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFFFD, 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'}},
    };
    for (const DecodeCase& c : cases) {
        const KString s = KString::fromUtf8(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_TRUE(s.isUtf16()) << c.name;
        EXPECT_FALSE(s.isNull()) << c.name;
        EXPECT_EQ(unitsOf(s), c.units) << c.name;
    }
}

TEST(StringUtf8, DecoderEntryPointsChooseWidth)
{
    EXPECT_FALSE(KString::fromUtf8(std::string("plain")).isUtf16());
    EXPECT_TRUE(KString::fromUtf8(std::string("caf\xC3\xA9")).isUtf16());
    EXPECT_TRUE(KString::fromCString("plain").isUtf16());
    EXPECT_TRUE(KString::fromCString(nullptr).isNull());
    EXPECT_TRUE(KString::fromCString("x", 0).isNull());
    const KString src("xx\xC3\xA9yy");
    const KString decoded = KString::fromUtf8(src.midRef(2, 2));
    EXPECT_EQ(unitsOf(decoded), (std::vector<uint16_t>{0xE9}));
    EXPECT_FALSE(KString::fromUtf8(src.midRef(0, 2)).isUtf16());
    EXPECT_EQ(unitsOf(KString::fromUtf8(src)), (std::vector<uint16_t>{'x', 'x', 0xE9, 'y', 'y'}));
}

struct EncodeCase {
    const char* name;
    std::u16string units;
    std::string bytes;
};

TEST(StringUtf8, EncoderKeepsTheUnitAfterALoneHighSurrogate)
{
    const EncodeCase cases[] = {
        {"lone high before ascii",
            u"\xD800"
            u"A",
            "A"},
        {"lone high before high pair", u"\xD800\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone high at end", u"a\xD800", "a"},
        {"lone low",
            u"\xDC00"
            u"b",
            "b"},
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"noncharacter", u"\xFFFE", "?"},
        {"noncharacter fdd5", u"\xFDD5", "?"},
        {"plane noncharacter", u"\xD83F\xDFFF", "?"},
        {"mixed", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
    };
    for (const EncodeCase& c : cases) {
        const KString s = KString::fromUtf16(c.units.data(), static_cast<int>(c.units.size()));
        EXPECT_EQ(bytesOf(s.toUtf8()), c.bytes) << c.name;
        EXPECT_EQ(s.utf8Length(), static_cast<int>(c.bytes.size())) << c.name;
        EXPECT_FALSE(s.toUtf8().isUtf16()) << c.name;
    }
}

TEST(StringUtf8, EncodesLatin1AndSharesAscii)
{
    const KString e9("\xE9");
    EXPECT_EQ(bytesOf(e9.toUtf8()), "\xC3\xA9");
    EXPECT_EQ(e9.utf8Length(), 2);
    const KString ascii("plain");
    EXPECT_EQ(ascii.toUtf8().constData(), ascii.constData()); // shared

    std::vector<int> offsets;
    const KString mixed = wide(u"a\u00E9\xD83D\xDE00z");
    EXPECT_EQ(bytesOf(mixed.toUtf8WithOffsets(offsets)), "a\xC3\xA9\xF0\x9F\x98\x80z");
    EXPECT_EQ(offsets, (std::vector<int>{0, 1, 3, 3, 7}));
    EXPECT_EQ(bytesOf(KString("a\xE9").toUtf8WithOffsets(offsets)), "a\xC3\xA9");
    EXPECT_EQ(offsets, (std::vector<int>{0, 1}));
}

TEST(StringHash, IndexStringsAndOtherText)
{
    EXPECT_EQ(KString("123").hash(), (3u << 24) | 123u);
    EXPECT_EQ(KString("0").hash(), 1u << 24);
    EXPECT_EQ(KString("4294967295").hash(), ((10u << 24) | 4294967295u) & 0x3FFFFFFFu);
    // Leading zeros, letters and values past 32 bits take the general path.
    for (const char* text : {"0123", "abc", "4294967296", "12345678901", ""}) {
        const KString s(text);
        const int n = s.length();
        uint32_t h = 0;
        for (int i = 0; i < n; ++i) {
            h += s.at(i).ucs;
            h *= 1025;
            h ^= h >> 6;
        }
        h *= 9;
        h ^= h >> 11;
        const uint32_t f = h * 0x8001u;
        EXPECT_EQ(s.hash(), f == 0 ? 27u : (f & 0x3FFFFFFFu)) << text;
        EXPECT_LT(s.hash(), 1u << 30);
    }
    EXPECT_EQ(KString().hash(), 27u);
    EXPECT_EQ(KString(16384, 'q').hash(), 16384u);
    EXPECT_EQ(KString(20000, 'q').toUtf16().hash(), 20000u);
    EXPECT_EQ(wide(u"123").hash(), KString("123").hash());
    EXPECT_EQ(wide(u"\u00E9t\u00E9").hash(), KString("\xE9t\xE9").hash());
}

namespace {

// The encoder's rules written plainly, unit by unit.
std::string referenceUtf8(const std::u16string& units)
{
    std::string out;
    auto put = [&out](uint32_t cp) {
        if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDDF)) {
            out += '?';
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            }
        } else if (u < 0xDC00 || u > 0xDFFF) {
            put(u);
        }
    }
    return out;
}

} // namespace

TEST(StringUtf8, LongTextsMatchTheRulesAtEveryBlockOffset)
{
    // Runs of ASCII long enough for the block paths, with every kind of
    // special unit placed at each offset within a block of eight.
    const std::u16string specials[] = {
        u"\u00E9", u"\u20AC", u"\xD83D\xDE00", u"\xD800", u"\xDC00", u"\xFFFE", u"\uFDD0", u"\uFEFF", u"\xD83F\xDFFF"};
    std::u16string text;
    for (int offset = 0; offset < 9; ++offset)
        for (const std::u16string& special : specials)
            text += std::u16string(static_cast<size_t>(offset + 9), u'a') + special;
    for (size_t cut = text.size() - 20; cut <= text.size(); ++cut) {
        const std::u16string part = text.substr(0, cut);
        const KString s = KString::fromUtf16(part.data(), static_cast<int>(part.size()));
        const std::string expected = referenceUtf8(part);
        EXPECT_EQ(bytesOf(s.toUtf8()), expected) << cut;
        EXPECT_EQ(s.toStdString(), expected) << cut;
        EXPECT_EQ(s.utf8Length(), static_cast<int>(expected.size())) << cut;
        std::vector<int> offsets;
        EXPECT_EQ(bytesOf(s.toUtf8WithOffsets(offsets)), expected) << cut;
    }
    // Valid text survives the round trip through UTF-8.
    const std::u16string valid = u"Caf\u00E9 \u65E5\u672C \xD83D\xDE00 and a longer run of plain ascii text";
    std::u16string longText;
    for (int i = 0; i < 20; ++i)
        longText += valid.substr(static_cast<size_t>(i % 7));
    const KString original = KString::fromUtf16(longText.data(), static_cast<int>(longText.size()));
    const std::string utf8 = original.toStdString();
    EXPECT_TRUE(KString::fromUtf8(utf8) == original);
    EXPECT_EQ(original.toUtf8().capacity(), original.utf8Length());
}

TEST(StringStorage, HandlesSharingABufferLiveOnDifferentThreads)
{
    const KString shared(std::string(1000, 'k').c_str());
    std::vector<std::thread> threads;
    std::vector<KString> results(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, &results, t] {
            for (int i = 0; i < 2000; ++i) {
                KString copy = shared;
                if (i % 100 == 0) {
                    copy.append(static_cast<char>('0' + t));
                    results[t] = copy;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.length(), 1000);
    EXPECT_EQ(shared.indexOf(KChar('0')), -1);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(results[t].length(), 1001);
        EXPECT_EQ(results[t].at(1000).ucs, '0' + t);
    }
}
