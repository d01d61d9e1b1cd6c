/*
 * Tests the JSON parser both through JsonDocument's node tree and through JsonValue. The parser
 * accepts a relaxed dialect with comments, bare names, hex numbers and trailing commas, part of
 * which option bits switch off. Fixed tables pin down what is refused, how numbers and strings are
 * read, and which error code and message a failure carries. The last test edits a valid text at
 * random and requires that whatever still parses can be written and read back as an equal value.
 */
#include "core/json/json_document.h"
#include "core/json/json_value.h"

#include "support/result_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Owns one parsed document for the length of a test. A failed parse becomes a null doc, so check
// doc before calling root(), which dereferences it. The nodes belong to the document and must not
// be used after the Doc is gone, so keep it in a named variable while reading them.
struct Doc {
    explicit Doc(const std::string& text, int32_t options = JsonDocument::AllOptions)
        : doc(JsonDocument::parse(text.data(), text.size(), options).valueOr(nullptr))
    {
    }
    ~Doc() { JsonDocument::destroy(doc); }
    JsonDocument* doc;
    const JsonNode& root() const { return doc->root(); }
};

TEST(JsonDocument, RejectsBadText)
{
    const char* bad[] = {
        "",
        " ",
        "}",
        "01",
        "-",
        "+",
        "[1,,2]",
        "[,]",
        "{\"a\" 1}",
        "{\"a\":}",
        "[1 2]",
        "\"abc",
        "'abc\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\u{110000}\"",
        "\"\\u{}\"",
        "1 2",
        "[1] x",
        "nul",
        "nullx",
        "truefalse",
        "0x",
        "0x1234567890ABCDEF",
        "1e",
        "1.2.3",
        "{a:1",
        "[",
        "/* open",
        "{1:2}",
        "[1]/",
        "{\"a\":1,,}",
        "Inf",
        "-x",
    };
    for (const char* text : bad)
        EXPECT_EQ(KivoTest::failureCode(JsonDocument::parse(text, std::strlen(text))), KErrorCode::Corrupt) << text;
    // A null pointer is a caller's mistake and has its own code, while the empty text in the table
    // counts as Corrupt.
    EXPECT_EQ(KivoTest::failureCode(JsonDocument::parse(nullptr, 0)), KErrorCode::InvalidArgument);
}

TEST(JsonDocument, RelaxedDialect)
{
    // The text starts with a UTF-8 byte order mark, which is skipped. The comma after the last
    // member adds nothing, so the count stays 7.
    Doc d("\xEF\xBB\xBF{a: 1, 'b': 0x1F, c: .5, /* note */ d: undefined, e: 5., // end\n f: -0X10, g: +3,}");
    ASSERT_NE(d.doc, nullptr);
    const JsonNode& r = d.root();
    ASSERT_EQ(r.type, JsonNode::Object);
    ASSERT_EQ(r.length, 7u);
    EXPECT_STREQ(r.members[0].name, "a");
    EXPECT_EQ(r.members[0].value.type, JsonNode::Integer);
    EXPECT_EQ(r.members[0].value.integer, 1);
    EXPECT_EQ(r.members[1].value.integer, 31);
    EXPECT_EQ(r.members[2].value.type, JsonNode::Double);
    EXPECT_EQ(r.members[2].value.number, 0.5);
    // undefined is kept as a member of type None, not dropped and not turned into Null.
    EXPECT_EQ(r.members[3].value.type, JsonNode::None);
    EXPECT_EQ(r.members[4].value.number, 5.0);
    EXPECT_EQ(r.members[5].value.integer, -16);
    EXPECT_EQ(r.members[6].value.integer, 3);
}

TEST(JsonDocument, OptionBitsSwitchRelaxationsOff)
{
    EXPECT_EQ(Doc("[1 /* c */]", 0).doc, nullptr);
    EXPECT_EQ(Doc("[undefined]", 0).doc, nullptr);
    EXPECT_EQ(Doc("{a:1}", 0).doc, nullptr);
    EXPECT_EQ(Doc("[.5]", 0).doc, nullptr);
    // Always on: single quotes, hex, Infinity, trailing commas.
    EXPECT_NE(Doc("['a', 0x10, -Infinity, NaN,]", 0).doc, nullptr);
}

TEST(JsonDocument, Numbers)
{
    // Whole numbers stay Integer while they fit 64 signed bits, so 9223372036854775807 does and
    // one more becomes Double. A fraction or exponent gives Double too. Too large a number becomes
    // infinity and too small a one 0, without an error.
    struct Case {
        const char* text;
        uint32_t type;
        double value;
    } cases[] = {
        {"9223372036854775807", JsonNode::Integer, 9223372036854775807.0},
        {"-9223372036854775808", JsonNode::Integer, -9223372036854775808.0},
        {"9223372036854775808", JsonNode::Double, 9223372036854775808.0},
        {"123456789012345678901234567890", JsonNode::Double, 1.2345678901234568e29},
        {"1e999", JsonNode::Double, INFINITY},
        {"-1e999", JsonNode::Double, -INFINITY},
        {"1e-999", JsonNode::Double, 0.0},
        {"0.1", JsonNode::Double, 0.1},
        {"2.2250738585072014e-308", JsonNode::Double, 2.2250738585072014e-308},
        {"-Infinity", JsonNode::Double, -INFINITY},
        {"1.5E+2", JsonNode::Double, 150},
        {"0", JsonNode::Integer, 0},
        {"-0", JsonNode::Integer, 0},
        {"-0.0", JsonNode::Double, 0},
    };
    for (const Case& c : cases) {
        Doc d(c.text);
        ASSERT_NE(d.doc, nullptr) << c.text;
        EXPECT_EQ(d.root().type, c.type) << c.text;
        // As a double, the largest integer rounds up to 9223372036854775808, the same value as the
        // next case. Only the type check above tells the two apart.
        const double v = d.root().type == JsonNode::Integer ? double(d.root().integer) : d.root().number;
        EXPECT_EQ(v, c.value) << c.text;
    }
    Doc nan("-NaN");
    ASSERT_NE(nan.doc, nullptr);
    // NaN is unequal to itself, so it can't be a row of the table.
    EXPECT_TRUE(std::isnan(nan.root().number));
}

TEST(JsonDocument, StringEscapes)
{
    struct Case {
        const char* text;
        std::string value;
    } cases[] = {
        {R"("a\tb\n\"\\\/\q")", "a\tb\n\"\\/q"},
        {R"('it"s')", "it\"s"},
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
        {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
        {R"("\uDE00")", "\xEF\xBF\xBD"},
        {R"("\uD83D\u0041")",
            "\xEF\xBF\xBD"
            "A"},
        {"\"line\\\ncontinued\\\r\nhere\"", "linecontinuedhere"},
        {R"("")", ""},
    };
    for (const Case& c : cases) {
        Doc d(c.text);
        ASSERT_NE(d.doc, nullptr) << c.text;
        ASSERT_EQ(d.root().type, JsonNode::String);
        EXPECT_EQ(std::string(d.root().string, d.root().length), c.value) << c.text;
        // A zero byte follows the text and isn't counted in length, so the string can be used as a
        // C string.
        EXPECT_EQ(d.root().string[d.root().length], 0);
    }
    // An embedded zero byte keeps its place in the stored length.
    Doc z(std::string("\"a\0b\"", 5));
    // The 5 is the length of the text with both quotes. Without it the std::string would end at
    // the zero byte.
    ASSERT_NE(z.doc, nullptr);
    EXPECT_EQ(z.root().length, 3u);
}

TEST(JsonDocument, DuplicateKeysAndOrderAreKept)
{
    Doc d(R"({"k": 1, "k": 2, "\u00e9": [true, false, null, {}, []]})");
    ASSERT_NE(d.doc, nullptr);
    const JsonNode& r = d.root();
    ASSERT_EQ(r.length, 3u);
    EXPECT_EQ(r.members[0].value.integer, 1);
    EXPECT_EQ(r.members[1].value.integer, 2);
    EXPECT_EQ(r.members[2].nameLength, 2u);
    const JsonNode& a = r.members[2].value;
    ASSERT_EQ(a.length, 5u);
    EXPECT_EQ(a.elements[0].boolean, 1);
    EXPECT_EQ(a.elements[2].type, JsonNode::Null);
    EXPECT_EQ(a.elements[3].type, JsonNode::Object);
    EXPECT_EQ(a.elements[3].length, 0u);
    EXPECT_EQ(a.elements[4].type, JsonNode::Array);
}

// The parser takes short cuts for plain integers, exact decimals, short
// strings and repeated member names; each must read as the general path
// does, also at its edges (lengths, digit counts, the end of the text).
TEST(JsonDocument, ShortCutsReadAsTheGeneralPath)
{
    // The values sit at the edges of the short cuts. 9007199254740993 is 2^53 + 1, the first whole
    // number a double can't hold. 1e22 is the last power of ten that a double holds exactly, and
    // 1e23 has to be rounded. The rows with 18, 19 and 20 digits run up to and past the 64-bit
    // integer range.
    const struct {
        const char* text;
        double number;
    } numbers[] = {
        {"7", 7},
        {"123456789012345678", 123456789012345678.0},
        {"1234567890123456789", 1234567890123456789.0},
        {"12345678901234567890", 12345678901234567890.0},
        {"9007199254740993", 9007199254740993.0},
        {"9007199254740993.0", 9007199254740992.0},
        {"0.1", 0.1},
        {"0.3", 0.3},
        {"1.5e-3", 1.5e-3},
        {"123456789012345.6", 123456789012345.6},
        {"0.1234567895", 0.1234567895},
        {"1e22", 1e22},
        {"1e23", 1e23},
        {"-2.5", -2.5},
        {"-0.0", -0.0},
        {"8.98846567431158e307", 8.98846567431158e307},
        {"[5] ", 5},
        {"[5] // note", 5},
        {"123.25", 123.25},
        {"3.14159", 3.14159},
        {"[7.5]", 7.5},
        {"9007199254740992.5", 9007199254740992.5},
        {"900719925474099.25", 900719925474099.25},
        {"1.0000000000000000000001", 1.0000000000000000000001},
        {"5.0000000000000000000000", 5.0},
        {"12.5e2", 1250},
        {"12.5E-1", 1.25},
        {"4.", 4},
    };
    for (const auto& c : numbers) {
        const JsonValue v = JsonValue::parse(c.text);
        const JsonValue n = v.isArray() ? v[0u] : v;
        ASSERT_TRUE(n.isNumber()) << c.text;
        EXPECT_EQ(n.toNumber(), c.number) << c.text;
        // -0.0 equals 0.0, so a lost sign would pass the comparison above.
        EXPECT_EQ(std::signbit(n.toNumber()), std::signbit(c.number)) << c.text;
    }
    // This number is above 2^53 and would lose its last digits as a double, so writing it back
    // unchanged shows it was kept as an integer.
    EXPECT_EQ(JsonValue::parse("123456789012345678").toJson(), KString("123456789012345678"));
    EXPECT_TRUE(JsonValue::parse("[1 ]  ").isArray());
    EXPECT_TRUE(JsonValue::parse("12x").isUndefined());

    // Strings of 14 to 17 bytes and longer ones across 16-byte blocks, far
    // from and close to the end of the text, plain and with an escape in or
    // past the first 16 bytes.
    for (int length : {14, 15, 16, 17, 31, 32, 33, 47, 64}) {
        const std::string plain(size_t(length), 'a');
        for (const std::string& body : {plain, plain + "\\n", "\\t" + plain}) {
            // The 40 spaces put more than two 16-byte blocks between the string and the end of the
            // text. Without them the closing quote is next to last, where reading a full block
            // would run past the end.
            for (const std::string& tail : {std::string(), std::string(40, ' ')}) {
                const std::string text = "[\"" + body + "\"" + tail + "]";
                const JsonValue v = JsonValue::parse(text.c_str());
                // The expected text is the body with its escape replaced by the real character.
                // The checks look for the backslash, which a body of plain letters doesn't
                // contain.
                std::string expected = body;
                if (expected.size() > 2 && expected.compare(expected.size() - 2, 2, "\\n") == 0)
                    expected.replace(expected.size() - 2, 2, "\n");
                if (expected.compare(0, 2, "\\t") == 0)
                    expected.replace(0, 2, "\t");
                EXPECT_EQ(v[0u].toString(), KString(expected.c_str())) << text;
            }
        }
    }

    // Names that share bytes, lengths or nothing keep their own text.
    const JsonValue o = JsonValue::parse("{\"ab\":1,\"abc\":2,\"ab\":3,\"b\":4,\"abcdefghijklmno\":5,"
                                         "\"abcdefghijklmnop\":6,\"abcdefghijklmno\":7,\"\":8}");
    // "ab" returns after the longer "abc", so a name matched only by its first bytes would get the
    // wrong text. The names of 15 and 16 bytes lie on either side of a full block.
    const char* names[] = {"ab", "abc", "ab", "b", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmno", ""};
    ASSERT_EQ(o.memberCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(o.keyAt(i), KString(names[i])) << i;
        EXPECT_EQ(o.valueAt(i).toNumber(), double(i + 1)) << i;
    }
}

TEST(JsonDocument, DepthLimit)
{
    const int limit = JsonDocument::maxDepth;
    // Exactly maxDepth nested arrays must still parse, and one level more must fail.
    std::string ok = std::string(size_t(limit), '[') + std::string(size_t(limit), ']');
    EXPECT_NE(Doc(ok).doc, nullptr);
    std::string deep = std::string(size_t(limit) + 1, '[') + std::string(size_t(limit) + 1, ']');
    EXPECT_EQ(Doc(deep).doc, nullptr);
    std::string huge(1000000, '[');
    EXPECT_EQ(Doc(huge).doc, nullptr);
    // The text is well formed, so the code is TooLarge and not Corrupt.
    EXPECT_EQ(KivoTest::failureCode(JsonDocument::parse(deep.data(), deep.size())), KErrorCode::TooLarge);
}

TEST(JsonDocument, FailuresSayWhereReadingStopped)
{
    // Offsets count from 0 and name the first character that doesn't fit: in "[1, 2] x" the x is
    // at 7. Text that simply ends too early gets a message of its own without an offset.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\"a\": [1, 2", "JSON: the text ends before the value is complete"},
        {"[1, 2] x", "JSON: malformed text at offset 7"},
        {"{\"a\" 1}", "JSON: malformed text at offset 5"},
    };
    for (const auto& c : cases) {
        const KResult<JsonDocument*> doc = JsonDocument::parse(c.text, std::strlen(c.text));
        ASSERT_FALSE(doc.ok()) << c.text;
        EXPECT_EQ(doc.error().code(), KErrorCode::Corrupt) << c.text;
        EXPECT_EQ(doc.error().message().toStdString(), c.message);
    }
    const KResult<JsonValue> value = JsonValue::tryParse(KString("[true, fals"));
    EXPECT_EQ(KivoTest::failureCode(value), KErrorCode::Corrupt);
    // parse drops the reason and returns undefined, where tryParse reports the error.
    EXPECT_TRUE(JsonValue::parse(KString("[true, fals")).isUndefined());
    const KResult<JsonValue> parsed = JsonValue::tryParse("[true]");
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed.value()[0u].toBool());
}

} // namespace

#include "core/json/json_value.h"

#include <random>

namespace {

TEST(JsonDocument, MutatedTextNeverBreaksTheParser)
{
    const std::string seed =
        "{a: [1, -2.5e3, 0x1F, 'x\\u00e9\\uD83D\\uDE00', null, true, undefined, {b: \"\\\"q\\\\\"}],"
        " /* c */ 'k': [[], {}, .5, 5., -Infinity, NaN], // end\n z: \"\\u{1F600}\"}";
    // The seed itself must parse, or the rounds below would mostly test refusals.
    ASSERT_FALSE(JsonValue::parse(seed.c_str()).isUndefined());
    std::mt19937 rng(2024);
    // Mostly characters that mean something in this dialect, so edits often hit the structure. The
    // - 1 where it is used keeps the closing zero byte out of the choice.
    const char alphabet[] = "{}[]:,'\"\\/*\n u{}0x1e.-+aNI";
    for (int i = 0; i < 4000; ++i) {
        std::string text = seed;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0:
                text[at] = alphabet[rng() % (sizeof alphabet - 1)];
                break;
            case 1:
                text.erase(at, 1 + rng() % 3);
                break;
            case 2:
                text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
                break;
            default:
                // Cuts the text off at a random place, possibly at 0.
                text.resize(at);
                break;
            }
            // The next edit takes a remainder by text.size(), which would divide by zero for an
            // empty text.
            if (text.empty())
                text = "[";
        }
        const JsonValue v = JsonValue::parse(text.data(), int(text.size()));
        if (v.isUndefined())
            continue;
        // Whatever parses writes text that parses to an equal value.
        const KString written = v.toJson(JsonValue::WriteUndefined);
        const JsonValue back = JsonValue::parse(written);
        ASSERT_FALSE(back.isUndefined()) << text;
        // Equality has to hold for the seed's NaN and -Infinity as well, not only for ordinary
        // numbers.
        EXPECT_EQ(back, v) << text << "\n" << written.toStdString();
    }
}

} // namespace
