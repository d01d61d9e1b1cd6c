/*
 * Checks JSON values from both of their sources, text that was parsed and containers built in
 * code, and expects the two to behave alike. Most tests change or convert a value and compare its
 * written text through the small json() helper, so the default output format is part of what they
 * pin down. A seeded generator feeds the round trip of writing, parsing and comparing, and the
 * number formatter is measured against printf. The last tests cover values shared by several
 * threads and texts too long for a string.
 */
#include "core/json/json_document.h"
#include "core/json/json_value.h"
#include "support/huge_string.h"
#include "support/result_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// Goes through std::string so that a failed comparison prints readable text. With flags 0
// undefined members are left out and names are quoted.
std::string json(const JsonValue& v, int flags = 0)
{
    return v.toJson(flags).toStdString();
}

KString k(const char* s)
{
    return KString::fromCString(s);
}

TEST(JsonValue, ConstructionAndTypes)
{
    EXPECT_TRUE(JsonValue().isUndefined());
    // A type number outside the enum falls back to undefined.
    EXPECT_TRUE(JsonValue(JsonValue::Type(9)).isUndefined());
    const JsonValue zero(JsonValue::Number);
    // The tag word tells number forms apart although all are of type Number: 49 for the zero made
    // from the type, 81 for a double, 65 for an unsigned.
    EXPECT_EQ(zero.tagWord(), 49u);
    EXPECT_EQ(zero.toInt(), 0);
    EXPECT_EQ(JsonValue(JsonValue::Null).tagWord(), 17u);
    EXPECT_EQ(JsonValue(true).tagWord(), 33u);
    EXPECT_EQ(JsonValue(2.5).tagWord(), 81u);
    EXPECT_EQ(JsonValue(7u).tagWord(), 65u);
    EXPECT_TRUE(JsonValue(JsonValue::String).isString());
    EXPECT_TRUE(JsonValue(JsonValue::Dictionary).isObject());
    EXPECT_TRUE(JsonValue(JsonValue::Array).isArray());
    EXPECT_TRUE(JsonValue("text").isString());
    EXPECT_EQ(JsonValue(std::vector<KString>{k("a"), k("b")}).toStringList()[1], k("b"));

    const JsonValue undef = JsonValue::parse("undefined");
    // The parsed literal is not the same state as an absent value: isUndefined() is false while
    // type() is still Undefined, and its text is "undefined" where a default value gives an empty
    // string.
    EXPECT_FALSE(undef.isUndefined());
    EXPECT_EQ(undef.type(), JsonValue::Undefined);
    EXPECT_EQ(undef.toString(), k("undefined"));
}

TEST(JsonValue, LengthKeyAndIndexAccess)
{
    JsonValue arr = JsonValue::parse("[1, 2, 3]");
    // An array answers the key "length" with its element count, in the same number form as the
    // zero above. A dictionary has no such built-in key: there "length" is an ordinary member, and
    // length() stays 0 whatever memberCount() says.
    EXPECT_EQ(arr["length"].tagWord(), 49u);
    EXPECT_EQ(arr["length"].toInt(), 3);
    EXPECT_EQ(arr[2u].toInt(), 3);
    // Reading outside the array, on either side, gives undefined; keyAt does the same with an
    // empty key.
    EXPECT_TRUE(arr[3u].isUndefined());
    EXPECT_TRUE(arr[-1].isUndefined());
    JsonValue dict = JsonValue::parse("{\"length\": 10, \"x\": 1}");
    EXPECT_EQ(dict["length"].toInt(), 10);
    EXPECT_EQ(dict.memberCount(), 2);
    EXPECT_EQ(dict.length(), 0);
    EXPECT_EQ(dict.keyAt(1), k("x"));
    EXPECT_TRUE(dict.keyAt(2).isEmpty());
    EXPECT_TRUE(dict.keyAt(-1).isEmpty());
    // Unlike the literal on its own, an undefined element read through an index does report
    // isUndefined().
    EXPECT_TRUE(JsonValue::parse("[undefined]")[0u].isUndefined());
}

TEST(JsonValue, ArrayMutations)
{
    JsonValue a;
    // Setting an index on an undefined value turns it into an array and fills the gap with nulls:
    // index 5 gives five nulls and then the 7. A negative index is refused.
    EXPECT_TRUE(a.set(5, JsonValue(7)));
    EXPECT_EQ(json(a), "[null,null,null,null,null,7]");
    EXPECT_FALSE(a.set(-1, JsonValue(1)));
    JsonValue b;
    b.append(JsonValue(2));
    b.prepend(JsonValue(1));
    // Insert positions are clamped to the ends: -4 puts the 0 in front of [1,2], and 99 puts the 3
    // after [0,1,2]. Inserting at 2 then moves the old third element up.
    b.insert(-4, JsonValue(0));
    b.insert(99, JsonValue(3));
    b.insert(2, JsonValue("x"));
    EXPECT_EQ(json(b), "[0,1,\"x\",2,3]");
    b.removeAt(2);
    // Removing past the end changes nothing, whereas inserting there appends.
    b.removeAt(9);
    EXPECT_EQ(json(b), "[0,1,2,3]");
    JsonValue s("text");
    // A value that already holds something else is not converted: append leaves the string alone
    // and set returns false.
    s.append(JsonValue(1));
    EXPECT_TRUE(s.isString());
    EXPECT_FALSE(s.set(0, JsonValue(1)));

    // An index far past the end is refused with one log line instead of
    // padding the array towards it; up to the bound it pads.
    struct FarCase {
        JsonValue array;
        int index;
        bool accepted;
    };
    // The bound applies to the nulls needed, not to the index itself. With three elements, index 3
    // + MaxSetPadding needs exactly MaxSetPadding nulls and is accepted; one further is refused.
    const FarCase far[] = {
        {JsonValue(), 2000000000, false},
        {JsonValue(), JsonValue::MaxSetPadding + 1, false},
        {JsonValue(), JsonValue::MaxSetPadding, true},
        {JsonValue::parse("[1, 2, 3]"), 3 + JsonValue::MaxSetPadding + 1, false},
        {JsonValue::parse("[1, 2, 3]"), 3 + JsonValue::MaxSetPadding, true},
        {JsonValue::parse("[1, 2, 3]"), std::numeric_limits<int>::max(), false},
    };
    for (const FarCase& c : far) {
        // Works on a copy, so that a refused call can be compared with the untouched array of the
        // case.
        JsonValue v = c.array;
        const int before = v.length();
        testing::internal::CaptureStdout();
        EXPECT_EQ(v.set(c.index, JsonValue(9)), c.accepted) << c.index;
        const std::string log = testing::internal::GetCapturedStdout();
        if (c.accepted) {
            EXPECT_EQ(v.length(), c.index + 1);
            EXPECT_EQ(v[unsigned(c.index)].toInt(), 9);
            EXPECT_TRUE(v[unsigned(c.index - 1)].isNull());
            EXPECT_TRUE(log.empty());
        } else {
            EXPECT_EQ(v, c.array);
            EXPECT_EQ(v.length(), before);
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find("JsonValue::set"), std::string::npos) << log;
        }
    }
    // Appending a value to itself takes a copy of the value first.
    b.append(b);
    EXPECT_EQ(json(b), "[0,1,2,3,[0,1,2,3]]");
}

TEST(JsonValue, DictionaryMutations)
{
    JsonValue d;
    // An empty key is refused before the value changes type, so it is still undefined; the first
    // accepted insert makes it a dictionary.
    EXPECT_FALSE(d.insert(KString(), JsonValue(1)));
    EXPECT_TRUE(d.isUndefined());
    EXPECT_TRUE(d.insert(k("a"), JsonValue(1)));
    EXPECT_TRUE(d.insert(k("b"), JsonValue(2)));
    // Inserting a present key replaces its value in place, which is why "a" is still written
    // before "b".
    EXPECT_TRUE(d.insert(k("a"), JsonValue(3)));
    EXPECT_EQ(json(d), "{\"a\":3,\"b\":2}");
    // The undefined member is stored, not dropped: only the default output hides it, and
    // WriteUndefined shows it.
    EXPECT_TRUE(d.insert(k("u"), JsonValue()));
    EXPECT_EQ(json(d), "{\"a\":3,\"b\":2}");
    EXPECT_EQ(json(d, JsonValue::WriteUndefined), "{\"a\":3,\"b\":2,\"u\":undefined}");
    EXPECT_FALSE(d.hasNoDefinedMembers());

    JsonValue parsed = JsonValue::parse("{\"k\": 1, \"x\": 2, \"k\": 3}");
    JsonValue other = parsed;
    // Removal takes out every entry with the key. If it stopped at the first, the second "k" would
    // surface with the value 3. The copy in other keeps both.
    parsed.remove(k("k"));
    EXPECT_EQ(json(parsed), "{\"x\":2}");
    EXPECT_EQ(json(other), "{\"k\":1,\"x\":2,\"k\":3}");

    JsonValue arr(JsonValue::Array);
    EXPECT_FALSE(arr.insert(k("a"), JsonValue(1)));
    JsonValue undef;
    // Removing from an undefined value does not make it a dictionary, unlike inserting.
    undef.remove(k("a"));
    EXPECT_TRUE(undef.isUndefined());
}

TEST(JsonValue, CopyOnWriteKeepsOthersUnchanged)
{
    JsonValue a;
    a.insert(k("x"), JsonValue(1));
    JsonValue b = a;
    b.insert(k("y"), JsonValue(2));
    EXPECT_EQ(json(a), "{\"x\":1}");
    EXPECT_EQ(json(b), "{\"x\":1,\"y\":2}");

    JsonValue doc = JsonValue::parse("{\"list\": [1, 2], \"name\": \"n\"}");
    JsonValue list = doc["list"];
    JsonValue changed = list;
    // Three handles see the same list here: the document, list and changed. Only the one appended
    // to may show the 3.
    changed.append(JsonValue(3));
    EXPECT_EQ(json(changed), "[1,2,3]");
    EXPECT_EQ(json(list), "[1,2]");
    EXPECT_EQ(json(doc), "{\"list\":[1,2],\"name\":\"n\"}");
    EXPECT_EQ(json(doc["list"]), "[1,2]");

    // A non-ASCII member name survives materialising.
    JsonValue named = JsonValue::parse("{\"\\u00e9t\\u00e9\": 1}");
    named.insert(k("z"), JsonValue(2));
    EXPECT_EQ(named[KString::fromUtf8(std::string("\xC3\xA9t\xC3\xA9"))].toInt(), 1);
    EXPECT_EQ(json(named), "{\"\\u00E9t\\u00E9\":1,\"z\":2}");
    EXPECT_TRUE(JsonValue::parse("{}").hasNoDefinedMembers());
}

TEST(JsonValue, Conversions)
{
    // Each row holds a value and its signed, unsigned and text forms. Integers clamp instead of
    // wrapping: 4000000000 gives 2147483647 as int, and -5 gives 0 as unsigned. Strings are read
    // as numbers and cut towards zero, "12.9" to 12; NaN gives 0. A parsed integer such as
    // 9007199254740993123 keeps all its digits although a double could not hold it, while twenty
    // nines fall back to 1e+20.
    struct Case {
        JsonValue value;
        int32_t toInt;
        uint32_t toUInt;
        const char* text;
    } cases[] = {
        {JsonValue(4000000000u), 2147483647, 4000000000u, "4000000000"},
        {JsonValue(-1e10), -2147483647 - 1, 0, "-10000000000"},
        {JsonValue("12.9"), 12, 12, "12.9"},
        {JsonValue("abc"), 0, 0, "abc"},
        {JsonValue(-5), -5, 0, "-5"},
        {JsonValue(3.0), 3, 3, "3"},
        {JsonValue(0.1), 0, 0, "0.1"},
        {JsonValue(-0.0), 0, 0, "0"},
        {JsonValue(NAN), 0, 0, "NaN"},
        {JsonValue(-INFINITY), -2147483647 - 1, 0, "-Infinity"},
        {JsonValue(1e21), 2147483647, 4294967295u, "1e+21"},
        {JsonValue::parse("99999999999999999999"), 2147483647, 4294967295u, "1e+20"},
        {JsonValue::parse("9007199254740993123"), 2147483647, 4294967295u, "9007199254740993123"},
        {JsonValue::parse("-99999999999"), -2147483647 - 1, 0, "-99999999999"},
        {JsonValue::parse("[1,2]"), 0, 0, "array(2)"},
        {JsonValue::parse("{\"a\":1}"), 0, 0, "dictionary(1)"},
        {JsonValue(JsonValue::Null), 0, 0, "null"},
        {JsonValue(true), 1, 1, "true"},
        {JsonValue(), 0, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toInt(), c.toInt) << c.text;
        EXPECT_EQ(c.value.toUInt(), c.toUInt) << c.text;
        EXPECT_EQ(c.value.toString().toStdString(), c.text);
    }
    // NaN counts as true here, unlike in JavaScript. Negative zero and the empty string are false,
    // and an array is true even when empty.
    EXPECT_TRUE(JsonValue(NAN).toBool());
    EXPECT_FALSE(JsonValue(-0.0).toBool());
    EXPECT_FALSE(JsonValue("").toBool());
    EXPECT_TRUE(JsonValue(JsonValue::Array).toBool());
    // Text that is no number gives NaN from toNumber, though toInt gives 0 for such text.
    EXPECT_TRUE(std::isnan(JsonValue("x1").toNumber()));
    EXPECT_EQ(JsonValue("2.5").toNumber(), 2.5);
    EXPECT_EQ(JsonValue::parse("\"-7\"").toInt(), -7);
}

TEST(JsonValue, Equality)
{
    // Numbers compare by value, whichever form holds them. NaN equals NaN, against the IEEE rule,
    // which lets the round trip tests compare whole values.
    EXPECT_EQ(JsonValue(2), JsonValue(2.0));
    EXPECT_EQ(JsonValue(1u), JsonValue::parse("1"));
    EXPECT_EQ(JsonValue(NAN), JsonValue(NAN));
    EXPECT_EQ(JsonValue(), JsonValue::parse("undefined"));
    // Member order does not matter for dictionaries, but element order does for arrays.
    EXPECT_EQ(JsonValue::parse("{\"a\":1,\"b\":2}"), JsonValue::parse("{\"b\":2,\"a\":1}"));
    EXPECT_NE(JsonValue::parse("[1,2]"), JsonValue::parse("[2,1]"));
    EXPECT_NE(JsonValue::parse("{\"a\":1}"), JsonValue::parse("{\"b\":1}"));
    EXPECT_NE(JsonValue(1), JsonValue("1"));
    EXPECT_EQ(JsonValue("x"), JsonValue::parse("'x'"));
    // A member present with an undefined value equals itself in another document.
    EXPECT_EQ(JsonValue::parse("{a: undefined, b: 1}"), JsonValue::parse("{b: 1, a: undefined}"));
    // Both sides have two members, and looking up "a" on the right also gives undefined. Comparing
    // looked-up values alone would call them equal, so presence of the name has to count.
    EXPECT_NE(JsonValue::parse("{a: undefined, b: 1}"), JsonValue::parse("{b: 1, c: undefined}"));
    // Duplicate keys compare as lookups see them: the first one counts.
    EXPECT_EQ(JsonValue::parse("{a: 1, a: 2}"), JsonValue::parse("{a: 1, a: 2}"));
    EXPECT_EQ(JsonValue::parse("{a: 1, a: 2}"), JsonValue::parse("{a: 1, a: 3}"));
    EXPECT_NE(JsonValue::parse("{a: 1, a: 2}"), JsonValue::parse("{a: 2, a: 1}"));
    EXPECT_NE(JsonValue::parse("{a: 1, a: 2}"), JsonValue::parse("{a: 1, b: 2}"));
    JsonValue own;
    own.insert(k("a"), JsonValue::parse("[1, {\"x\": null}]"));
    EXPECT_EQ(own, JsonValue::parse("{\"a\": [1, {\"x\": null}]}"));
}

TEST(JsonValue, EveryMemberNameFindsItsOwnEntry)
{
    // Names that are not clean UTF-8, or that hold non-characters, are found
    // by the key keyAt gives for them, and the document equals its re-parse.
    struct Case {
        const char* text;
        std::u16string key;
    };
    // Each bad byte becomes one U+FFFD. In the cut-short case the lead byte must not swallow the
    // quote after it, or the name would never end. Non-characters such as U+FFFF are valid and
    // stay as they are.
    const Case cases[] = {
        {"{\"\xAB\":1}", u"\uFFFD"}, // a stray continuation byte
        {"{\"a\xC3\":1}", u"a\uFFFD"}, // a sequence cut short
        {"{\"\xED\xA0\x80\":1}", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate: three bad bytes
        {"{\"\\uFFFF\":1}", u"\uFFFF"},
        {"{\"\\uFDD0x\":1}", u"\uFDD0x"},
        {"{\"\xEF\xBF\xBE\":1}", u"\uFFFE"},
        {"{\"\xF0\x9F\x98\x80\":1}", u"\U0001F600"},
        {"{\"\xC3\xA9t\xC3\xA9\":1}", u"\u00E9t\u00E9"},
    };
    for (const Case& c : cases) {
        const JsonValue v = JsonValue::parse(c.text);
        ASSERT_TRUE(v.isObject()) << c.text;
        const KString key = v.keyAt(0);
        EXPECT_TRUE(key == KString::fromUtf16(c.key.data(), int(c.key.size()))) << c.text;
        EXPECT_EQ(v[key].toInt(), 1) << c.text;
        EXPECT_EQ(v, JsonValue::parse(c.text)) << c.text;
        EXPECT_EQ(v, JsonValue::parse(v.toJson())) << c.text;
        JsonValue changed = v;
        changed.insert(key, JsonValue(2)); // replaces the entry, as a lookup sees it
        // A count of 1 shows that insert found the decoded name; a failed match would have added a
        // second entry.
        EXPECT_EQ(changed.memberCount(), 1) << c.text;
        EXPECT_EQ(changed[key].toInt(), 2) << c.text;
    }
    // An 8-bit key with units above ASCII matches the name it decodes to.
    EXPECT_EQ(JsonValue::parse("{\"\xC3\xA9\":1}")[KString("\xE9")].toInt(), 1);
    // A lone E9 byte is not valid UTF-8, so this name decodes to U+FFFD and the key U+00E9 must
    // miss it.
    EXPECT_TRUE(JsonValue::parse("{\"\xE9\":1}")[KString("\xE9")].isUndefined());
    // A key that is only the beginning of a name, or the other way round, is no match.
    EXPECT_TRUE(JsonValue::parse("{\"ab\":1}")[KString("a")].isUndefined());
    EXPECT_TRUE(JsonValue::parse("{\"a\":1}")[KString("ab")].isUndefined());
}

TEST(JsonValue, Serialisation)
{
    // The parser takes more than strict JSON: bare and single-quoted names, hex numbers (0x1F is
    // 31), a leading point, comments and undefined.
    const JsonValue v = JsonValue::parse("{a: 1, 'b': 0x1F, c: .5, /* note */ d: undefined}");
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v["d"].isUndefined(), true);
    // The entry for "d" still has its place, so it can be reached by position although a lookup
    // reads as undefined.
    EXPECT_EQ(v.valueAt(3).type(), JsonValue::Undefined);
    EXPECT_EQ(json(v), "{\"a\":1,\"b\":31,\"c\":0.5}");
    EXPECT_EQ(json(v, JsonValue::WriteUndefined), "{\"a\":1,\"b\":31,\"c\":0.5,\"d\":undefined}");
    // A trailing comma adds no element.
    EXPECT_EQ(json(JsonValue::parse("[1, 2,]")), "[1,2]");
    EXPECT_EQ(json(JsonValue::parse("{'a': 1,}")), "{\"a\":1}");
    // Undefined alone writes an empty text, but inside an array it becomes null, since leaving it
    // out would shift the elements after it.
    EXPECT_EQ(json(JsonValue()), "");
    EXPECT_EQ(json(JsonValue(), JsonValue::WriteUndefined), "undefined");
    EXPECT_EQ(json(JsonValue(std::vector<JsonValue>{JsonValue(), JsonValue(1)})), "[null,1]");
    EXPECT_EQ(json(JsonValue(1e21)), "1e+21");
    EXPECT_EQ(json(JsonValue(-0.0)), "0");
    EXPECT_EQ(json(JsonValue(0.1 + 0.2)), "0.30000000000000004"); // reads back exactly

    // NaN and the infinities keep their literals, so they read back as they were.
    const JsonValue inf = JsonValue::parse("[-Infinity, NaN, Infinity]");
    EXPECT_EQ(json(inf), "[-Infinity,NaN,Infinity]");
    EXPECT_EQ(json(inf, JsonValue::WriteUndefined), "[-Infinity,NaN,Infinity]");
    JsonValue own;
    own.insert(k("n"), JsonValue(std::nan("")));
    own.insert(k("i"), JsonValue(-HUGE_VAL));
    EXPECT_EQ(json(own), "{\"n\":NaN,\"i\":-Infinity}");
    for (const JsonValue& v : {inf, own}) {
        const JsonValue back = JsonValue::parse(v.toJson());
        EXPECT_EQ(back, v) << json(v);
        EXPECT_EQ(json(back), json(v));
    }

    JsonValue s(KString::fromUtf16(u"\t\u00e9\U0001F600\"\\/"));
    // A character beyond the BMP is one \u{...} escape, from own and parsed text
    // alike, and reads back unchanged; a lone surrogate stays a \uXXXX unit.
    EXPECT_EQ(json(s), "\"\\t\\u00E9\\u{1F600}\\\"\\\\/\"");
    EXPECT_EQ(json(JsonValue::parse("\"\\u{1F600}\"")), "\"\\u{1F600}\"");
    // Two escapes that form a surrogate pair are joined into one character and come out as a
    // single escape.
    EXPECT_EQ(json(JsonValue::parse("\"\\uD83D\\uDE00x\"")), "\"\\u{1F600}x\"");
    const JsonValue lone(KString::fromUtf16(u"a\xD83D"));
    EXPECT_EQ(json(lone), "\"a\\uD83D\"");
    EXPECT_EQ(JsonValue::parse(s.toJson()), s);
    EXPECT_EQ(json(JsonValue::parse("{\"\\u00e9\": 1}")), "{\"\\u00E9\":1}");

    JsonValue keys;
    keys.insert(k("my_key"), JsonValue(1));
    keys.insert(k("2nd"), JsonValue(2));
    // BareKeys drops the quotes only where the name can stand without them: "2nd" starts with a
    // digit and "a b" holds a space, so both stay quoted.
    EXPECT_EQ(json(keys, JsonValue::BareKeys), "{my_key:1,\"2nd\":2}");
    EXPECT_EQ(json(JsonValue::parse("{my_key: 1, 'a b': 2}"), JsonValue::BareKeys), "{my_key:1,\"a b\":2}");
    EXPECT_EQ(JsonValue::parse("{my_key: 1}").keyAt(0), k("my_key"));
    // A text that does not parse gives undefined: empty, a stray bracket, a number with a leading
    // zero, or a null pointer.
    EXPECT_TRUE(JsonValue::parse("").isUndefined());
    EXPECT_TRUE(JsonValue::parse("}").isUndefined());
    EXPECT_TRUE(JsonValue::parse("01").isUndefined());
    EXPECT_TRUE(JsonValue::parse(nullptr).isUndefined());
    EXPECT_TRUE(JsonValue::parse(KString::fromUtf16(u"[\"\u00e9\"]"))[0u].isString());
}

// Builds a random value with strings that include characters beyond the BMP.
JsonValue randomValue(std::mt19937& rng, int depth)
{
    // Beyond depth 3 only the five scalar kinds remain, so recursion ends at depth 4 at the
    // latest. Undefined is not among the kinds, because the default output drops or replaces it
    // and the text would not read back equal.
    const int kind = int(rng() % (depth > 3 ? 5 : 7));
    switch (kind) {
    case 0:
        return JsonValue(JsonValue::Null);
    case 1:
        return JsonValue(bool(rng() & 1));
    case 2:
        return JsonValue(int(rng()));
    case 3: {
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        const double x = d(rng);
        // About a third of the numbers are scaled down to 1e-294 or less, which brings the
        // exponent form into the test.
        return JsonValue(rng() % 3 == 0 ? x * 1e-300 : x);
    }
    case 4: {
        std::u16string s;
        const int n = int(rng() % 8);
        for (int i = 0; i < n; ++i) {
            switch (rng() % 5) {
            case 0:
                s += char16_t(32 + rng() % 95);
                break;
            case 1:
                // Control characters include U+0000, so the string below has to be made with an
                // explicit length; a terminator search would cut it short.
                s += char16_t(rng() % 32);
                break;
            case 2:
                s += char16_t(0xA0 + rng() % 0x700);
                break;
            case 3:
                s += u"\U0001F600";
                break;
            default:
                s += u"\"\\\u2028";
                break;
            }
        }
        return JsonValue(KString::fromUtf16(s.data(), int(s.size())));
    }
    case 5: {
        JsonValue a(JsonValue::Array);
        const int n = int(rng() % 5);
        for (int i = 0; i < n; ++i)
            a.append(randomValue(rng, depth + 1));
        return a;
    }
    default: {
        JsonValue d(JsonValue::Dictionary);
        const int n = int(rng() % 5);
        for (int i = 0; i < n; ++i) {
            // Keys start with "k" so that none is empty, which insert would refuse. A repeated key
            // just replaces the earlier member.
            std::u16string key = u"k";
            key += char16_t('a' + rng() % 26);
            if (rng() % 4 == 0)
                key += u"\U0001F600";
            d.insert(KString::fromUtf16(key.data(), int(key.size())), randomValue(rng, depth + 1));
        }
        return d;
    }
    }
}

TEST(JsonValue, WrittenTextReadsBack)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(12345);
    for (int i = 0; i < 300; ++i) {
        const JsonValue v = randomValue(rng, 0);
        const KString text = v.toJson();
        const JsonValue back = JsonValue::parse(text);
        ASSERT_EQ(back, v) << text.toStdString();
        // Equality alone would not notice a change of number form or member order; writing the
        // parsed value again must give the same text.
        EXPECT_EQ(back.toJson(), text);
        EXPECT_EQ(back.toJson(JsonValue::BareKeys), v.toJson(JsonValue::BareKeys));
    }
}

TEST(JsonValue, DeepNestingIsSafe)
{
    // Parsed: within the depth limit.
    const int depth = 10000;
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    JsonValue parsed = JsonValue::parse(text.c_str());
    ASSERT_TRUE(parsed.isArray());
    // Each level adds only its two brackets, with the innermost array empty.
    EXPECT_EQ(parsed.toJson().length(), 2 * depth);
    EXPECT_EQ(parsed, JsonValue::parse(text.c_str()));

    // Built in code: no limit, and writing, comparing and freeing still work.
    JsonValue deep;
    for (int i = 0; i < 200000; ++i) {
        // Each round wraps the previous value in a new array. The first puts the number 1 in the
        // middle, the extra character in the length checked below.
        JsonValue outer(JsonValue::Array);
        outer.append(deep.isUndefined() ? JsonValue(1) : deep);
        deep = std::move(outer);
    }
    const KString out = deep.toJson();
    EXPECT_EQ(out.length(), 2 * 200000 + 1);
    JsonValue copy = deep;
    EXPECT_EQ(copy, deep);
    // The copy still holds the chain after this. Releasing it too drops all 200000 levels at once,
    // where one nested call per level could exhaust the stack.
    deep = JsonValue();
    copy = JsonValue();
}

} // namespace

#include "core/json/json_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

TEST(JsonText, NumbersMatchPrintfAndReadBack)
{
    // These are the texts for the flag false: sixteen significant digits, as "%.16g" prints them.
    // 8.7 therefore shows its binary error, 0.1 + 0.2 hides it, and 1e15 + 0.5 loses its half.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {8.7, "8.699999999999999"},
        {9.3, "9.300000000000001"},
        {123.45, "123.45"},
        {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"},
        {-0.5, "-0.5"},
        {1e15 + 0.5, "1000000000000000"},
        {12345678901234.5, "12345678901234.5"},
        {0.1 + 0.2, "0.3"},
    };
    for (const Case& c : cases) {
        char buf[32];
        // The returned length marks the end of the text; the test does not rely on a terminator.
        EXPECT_EQ(std::string(buf, size_t(JsonText::formatDouble(c.value, buf, false))), c.text);
    }

    std::mt19937_64 rng(99);
    std::vector<double> values = {0.1, 1.5, 100, 1e15, 1e16, 1e17, 123456789012345678.0, 1e-4, 1e-5, 0.000123,
        -2.5e-300, 1.7976931348623157e308, 4.9e-324, 0.30000000000000004, 2.0 / 3};
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach every exponent, subnormals included; NaN and infinities are
        // skipped. The quotients added as well give everyday numbers of modest size.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d))
            values.push_back(d);
        values.push_back(double(int64_t(rng() % 2000000) - 1000000) / double(1 + rng() % 1000));
    }
    for (double d : values) {
        char ours[32];
        const std::string text(ours, size_t(JsonText::formatDouble(d, ours, true)));
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, d) << text;
        char printed[40];
        std::snprintf(printed, sizeof printed, "%.16g", d);
        double printedBack = 0;
        std::from_chars(printed, printed + std::strlen(printed), printedBack);
        // With the flag true, sixteen digits are kept whenever they read back exactly. Where they
        // do not, as for 0.30000000000000004, the text may differ from printf but must still read
        // back.
        if (printedBack == d && d != 0) {
            EXPECT_EQ(text, printed);
        }
        char plain[32];
        // Zero is singled out because printf writes negative zero as "-0", while the formatter
        // gives "0" for both.
        EXPECT_EQ(std::string(plain, size_t(JsonText::formatDouble(d, plain, false))),
            d == 0 ? std::string("0") : std::string(printed));
    }
}

} // namespace

#include <thread>

namespace {

TEST(JsonValue, SharedDocumentsAcrossThreads)
{
    // Values that share one document and one container are copied and
    // released on several threads at once; the last release frees them.
    JsonValue doc = JsonValue::parse("{\"list\": [1, 2, 3], \"name\": \"n\"}");
    JsonValue own(JsonValue::Array);
    // The array now holds a value of the parsed document, so it has to keep that document alive by
    // itself.
    own.append(doc["list"]);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda captures by value, so each thread owns its handles. The main thread can then
        // drop its own while the others run, and the final release may fall on any thread.
        threads.emplace_back([doc, own] {
            for (int i = 0; i < 2000; ++i) {
                JsonValue a = doc["list"];
                JsonValue b = own;
                JsonValue c = b[0u];
                EXPECT_EQ(c.length(), 3);
            }
        });
    }
    doc = JsonValue();
    own = JsonValue();
    for (auto& t : threads)
        t.join();
}

} // namespace

// Texts past the largest string: reading refuses them before a byte is read,
// writing stops as soon as the text cannot fit, before it reads the string
// that would not fit (the huge strings take address space only).
TEST(JsonLimit, TextsPastTheLargestStringAreRefused)
{
    // Only three characters exist behind the claimed lengths, so the refusal has to come from the
    // length alone.
    static const char small[] = "[1]";
    EXPECT_EQ(KivoTest::failureCode(JsonValue::tryParse(small, KString::MaxLength + 1)), KErrorCode::TooLarge);
    // The length is 2^32 + 3. Cut to 32 bits it would be 3, exactly the real length, and the text
    // would parse, so the check must come before any narrowing.
    EXPECT_EQ(KivoTest::failureCode(JsonDocument::parse(small, size_t(1) << 32 | 3)), KErrorCode::TooLarge);

    for (const bool utf16 : {false, true}) {
        // Declared ahead of the cases, so it is destroyed after the values made from its text.
        const KivoTest::HugeString huge(utf16);
        if (!huge.ok())
            GTEST_SKIP() << "no address space for a string of 2^30 units";
        const struct {
            const char* what;
            JsonValue value;
        } cases[] = {
            {"string", JsonValue(huge.text())},
            {"string in an array", JsonValue(std::vector<JsonValue>{JsonValue(1), JsonValue(huge.text())})},
            {"key",
                [&] {
                    JsonValue object(JsonValue::Dictionary);
                    object.insert(huge.text(), JsonValue(1));
                    return object;
                }()},
        };
        for (const auto& c : cases) {
            testing::internal::CaptureStderr();
            const KString text = c.value.toJson();
            const std::string err = testing::internal::GetCapturedStderr();
            // The result is a null string, not the part that would have fitted, and the message
            // appears exactly once.
            EXPECT_TRUE(text.isNull()) << c.what;
            EXPECT_EQ(err, "JSON: the text would be longer than the largest string; nothing written\n") << c.what;
        }
    }
}
