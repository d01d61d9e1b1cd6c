/*
 * Checks the operations on whole strings: slicing, search, editing, case and width conversion,
 * escaping, splitting, joining, placeholders, ordering and unique names. The tests are independent
 * of each other and share just the small helpers below, which build UTF-16 strings and turn
 * results into std::string for comparison. Two themes run through them. One is storage width: a
 * text may be held in 8-bit or UTF-16 units, and the tests pin down when an operation keeps,
 * widens or narrows it. The other is sharing: comparing constData() pointers shows where an
 * operation hands back the same data instead of a copy.
 */
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "core/string/utf.h"
#include "core/tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives UTF-16 storage even when the text is plain ASCII, which lets a test compare the same text
// in both widths.
KString wide(const char16_t* text)
{
    return KString::fromUtf16(text);
}
std::string text(const KString& s)
{
    return KivoTest::stdText(s);
}

// Null and empty strings both turn into "", so a list compared this way does not tell them apart.
std::vector<std::string> texts(const std::vector<KString>& list)
{
    std::vector<std::string> out;
    for (const KString& s : list)
        out.push_back(text(s));
    return out;
}

} // namespace

// A start at or past the end, or a length of 0, gives the null string. A negative length means up
// to the end, and a length that is too large is clipped. A slice that covers the whole text
// returns the same data.
TEST(StringOperations, SlicingKeepsWidthAndShares)
{
    const KString s("hello");
    EXPECT_TRUE(s.mid(5).isNull());
    EXPECT_TRUE(s.mid(9).isNull());
    EXPECT_TRUE(s.mid(2, 0).isNull());
    EXPECT_EQ(s.mid(0, -1).constData(), s.constData());
    EXPECT_EQ(s.mid(0, 99).constData(), s.constData());
    EXPECT_EQ(text(s.mid(1, 3)), "ell");
    EXPECT_EQ(text(s.mid(3, 99)), "lo");
    EXPECT_EQ(text(s.left(2)), "he");
    EXPECT_EQ(s.left(9).constData(), s.constData());
    EXPECT_TRUE(s.left(0).isNull());
    EXPECT_EQ(text(s.right(3)), "llo");
    // The slice is pure ASCII and would fit in 8 bits, yet it keeps the width of its source.
    EXPECT_TRUE(wide(u"hello").mid(1, 2).isUtf16());
    EXPECT_FALSE(s.mid(1, 2).isUtf16());
}

// Positions in the text: "abc" at 0, "ABC" at 3, "abc" at 6, 9 units in all. The start of a
// forward search is the first place tried; for a backward search it is the last place at which a
// match may begin.
TEST(StringOperations, Search)
{
    const KString s("abcABCabc");
    EXPECT_EQ(s.indexOf(KChar('c')), 2);
    EXPECT_EQ(s.indexOf(KChar('c'), 3), 8);
    // A unit above 0xFF cannot occur in an 8-bit text. It must not be cut to its low byte and
    // searched for as that.
    EXPECT_EQ(s.indexOf(KChar(u'\u0100')), -1);
    EXPECT_EQ(s.lastIndexOf(KChar('a')), 6);
    EXPECT_EQ(s.lastIndexOf(KChar('a'), 100), 6); // beyond the end: from the last unit
    // From 5 backwards the text holds 'A' at 3, which does not match, and so the answer is 0.
    EXPECT_EQ(s.lastIndexOf(KChar('a'), 5), 0);
    // A negative start is not counted from the end. Counted that way, -2 would mean 7 and the
    // answer would be 6.
    EXPECT_EQ(s.lastIndexOf(KChar('a'), -2), -1);

    EXPECT_EQ(s.indexOf(KString("ABC")), 3);
    EXPECT_EQ(s.indexOf(KString("abc"), 1), 6);
    EXPECT_EQ(s.indexOf(KString("abc"), 1, KString::CaseMode::Smart), 3); // smart case: no capital, insensitive
    EXPECT_EQ(s.indexOf(KString("Abc"), 1, KString::CaseMode::Smart), -1); // a capital: exact
    EXPECT_EQ(s.indexOf(KString("aBc"), 1, KString::CaseMode::AsciiInsensitive), 3);
    // An empty needle is found at the start position itself, up to and including the length, 9.
    // One past that there is no place left.
    EXPECT_EQ(s.indexOf(KString(), 4), 4);
    EXPECT_EQ(s.indexOf(KString(), 9), 9);
    EXPECT_EQ(s.indexOf(KString(), 10), -1);
    EXPECT_EQ(s.indexOf(wide(u"cAB")), 2); // across widths
    EXPECT_EQ(wide(u"xx\u0100abc").indexOf(KString("abc")), 3);
    EXPECT_EQ(s.lastIndexOf(KString("abc")), 6);
    // The match at 6 begins after the start of 5 and is left out. Exact search then falls back to
    // 0, while the insensitive one below accepts "ABC" at 3.
    EXPECT_EQ(s.lastIndexOf(KString("abc"), 5), 0);
    EXPECT_EQ(s.lastIndexOf(KString("abc"), 5, KString::CaseMode::AsciiInsensitive), 3);
    EXPECT_EQ(s.lastIndexOf(KString("abc"), 100), 6);
    EXPECT_EQ(KString("ab").lastIndexOf(KString("abc")), -1);
}

TEST(StringOperations, PrefixTests)
{
    const KString s("Hello.txt");
    EXPECT_TRUE(s.startsWith(KChar('H')));
    // An empty text has no first unit, so the test is false and nothing may be read.
    EXPECT_FALSE(KString().startsWith(KChar('H')));
    EXPECT_TRUE(s.endsWith(KChar('t')));
    EXPECT_TRUE(s.startsWith(KString("Hell")));
    EXPECT_TRUE(s.startsWith(KString()));
    EXPECT_FALSE(KString("He").startsWith(KString("Hell")));
    EXPECT_TRUE(s.startsWith(wide(u"Hel")));
    EXPECT_TRUE(s.endsWith(KString(".txt")));
    EXPECT_TRUE(s.startsWith(KString("hello"), KString::CaseMode::AsciiInsensitive));
    EXPECT_TRUE(s.startsWith(KString("hello"), KString::CaseMode::Smart));
    // The capital E switches smart case to an exact comparison, and "hEllo" is not how the text
    // begins.
    EXPECT_FALSE(s.startsWith(KString("hEllo"), KString::CaseMode::Smart));
    EXPECT_TRUE(s.endsWith(KString(".TXT"), KString::CaseMode::AsciiInsensitive));
    EXPECT_TRUE(s.startsWithFollowedBy(KString("Hello"), KChar('.')));
    // The prefix matches, but the text ends there and has no unit left to compare with the dot.
    EXPECT_FALSE(KString("Hello").startsWithFollowedBy(KString("Hello"), KChar('.')));
    EXPECT_TRUE(s.equalsLiteral("Hello.txt"));
    // The literal has to match in full: one that is a unit shorter fails just as one that is a
    // unit longer.
    EXPECT_FALSE(s.equalsLiteral("Hello.tx"));
    EXPECT_FALSE(s.equalsLiteral("Hello.txt!"));
    // Bytes of a literal are read as Latin-1, so the byte 0xE9 equals U+00E9 in a UTF-16 text.
    EXPECT_TRUE(wide(u"\u00E9").equalsLiteral("\xE9"));
    const KString extensions[] = {KString::fromLiteral("png"), KString::fromLiteral("txt")};
    EXPECT_TRUE(KString("txt").equalsAnyLiteral(extensions, 2));
    EXPECT_FALSE(KString("jpg").equalsAnyLiteral(extensions, 2));
    EXPECT_TRUE(KString::listContains({KString("a"), KString("b")}, wide(u"b")));
    EXPECT_EQ(cStringIndexOf("a.b.c", '.'), 1);
    EXPECT_EQ(cStringIndexOf("abc", '.'), -1);
    // isLatin1 accepts units up to 0xFF, isAscii only up to 0x7F; 0xE9 lies between the two.
    EXPECT_TRUE(KString("\xE9").isLatin1());
    EXPECT_FALSE(KString("\xE9").isAscii());
    EXPECT_FALSE(wide(u"\u0100").isLatin1());
    EXPECT_TRUE(KString("abC").hasAsciiUpper());
}

// Every length up to a few words past the test's early stop, with one byte
// at or above 0x80 at each place in turn (and nothing read outside the
// bytes: the buffer ends where the text does).
TEST(StringOperations, IsAsciiSeesAHighByteAtEveryPlace)
{
    for (int n = 0; n <= 80; ++n) {
        // For n = 0 the vector is empty and data() may be null. Zero bytes count as ASCII.
        std::vector<unsigned char> bytes(size_t(n), 'a');
        EXPECT_TRUE(KUtf::isAscii(bytes.data(), n)) << n;
        for (int at = 0; at < n; ++at) {
            for (unsigned char high : {0x80, 0xE9, 0xFF}) {
                bytes[size_t(at)] = high;
                EXPECT_FALSE(KUtf::isAscii(bytes.data(), n)) << n << " " << at;
                // 0x7F is the largest ASCII value, so the same place goes from failing to passing
                // and fixes the boundary at 0x80.
                bytes[size_t(at)] = 0x7F;
                EXPECT_TRUE(KUtf::isAscii(bytes.data(), n)) << n << " " << at;
                // Restored so that the next place is tested with a single unusual byte in the
                // buffer.
                bytes[size_t(at)] = 'a';
            }
        }
    }
}

// Gives the length of the line break that begins at an index, or 0 if none does. For "\r\n" at 1
// and 2 the carriage return reports 2 and the line feed, asked on its own, reports 1. A caller
// walking the text has to step by the returned length, or it counts the pair as two breaks.
// Indexes outside the text give 0.
TEST(StringOperations, LineBreakLength)
{
    const KString s("a\r\nb\rc\n");
    const int expected[] = {0, 2, 1, 0, 1, 0, 1};
    for (int i = 0; i < s.length(); ++i)
        EXPECT_EQ(s.lineBreakLength(i), expected[i]) << i;
    EXPECT_EQ(s.lineBreakLength(-1), 0);
    EXPECT_EQ(s.lineBreakLength(7), 0);
}

TEST(StringOperations, AppendAcrossWidths)
{
    KString u = wide(u"x");
    // Where char is signed, '\xE9' is negative. It has to arrive as 0x00E9 and not sign-extended
    // as 0xFFE9.
    u.append('\xE9');
    EXPECT_TRUE(u.isUtf16());
    EXPECT_EQ(u.at(1).ucs, 0xE9);

    KString n("x");
    // One unit above 0xFF turns the whole string into UTF-16; the 'x' already there is widened
    // with it.
    n.append(KChar(u'\u0100'));
    EXPECT_TRUE(n.isUtf16());
    EXPECT_EQ(n.at(1).ucs, 0x100);

    KString bytes("ab");
    bytes.append("\xE9z", 2);
    EXPECT_EQ(text(bytes), "ab\xE9z");

    KString w = wide(u"a");
    w += KString("\xE9");
    EXPECT_EQ(w.at(1).ucs, 0xE9);

    // A view of low UTF-16 units keeps an 8-bit string 8-bit.
    const KString source = wide(u"\u00E9t\u00E9");
    KString narrow("x");
    narrow.append(source.midRef(0));
    EXPECT_FALSE(narrow.isUtf16());
    EXPECT_TRUE(narrow == KString("x\xE9t\xE9"));
    KString fromEmpty;
    fromEmpty.append(wide(u"abc").midRef(1));
    EXPECT_FALSE(fromEmpty.isUtf16());
    EXPECT_EQ(text(fromEmpty), "bc");

    // Appending a string to itself or a view of itself.
    KString self("abc");
    // The source is the string being grown, so its units must still be readable after the buffer
    // has been extended or replaced.
    self += self;
    EXPECT_EQ(text(self), "abcabc");
    // The view points into the target itself: units 1 and 2 of "abcabc" are "bc", which then go at
    // the end.
    self.append(self.midRef(1, 2));
    EXPECT_EQ(text(self), "abcabcbc");

    KString empty;
    const KString other("shared");
    empty += other;
    EXPECT_EQ(empty.constData(), other.constData()); // an assignment
}

TEST(StringOperations, PrependInsertRemove)
{
    KString s("world");
    s.prepend('_');
    s.prepend(KString("hello"));
    EXPECT_EQ(text(s), "hello_world");
    s.prepend(wide(u"\u0100"));
    EXPECT_TRUE(s.isUtf16());
    // "world" becomes "_world", then "hello_world" with 11 units. The U+0100 in front makes 12 and
    // widens the rest.
    EXPECT_EQ(s.length(), 12);

    KString t("ac");
    t.insert(1, KString("b"));
    // Positions outside the text are clipped: -5 means the front and 99 the end, so "abc" becomes
    // "<abc" and then "<abc>".
    t.insert(-5, KString("<"));
    t.insert(99, KString(">"));
    EXPECT_EQ(text(t), "<abc>");
    // The argument is a 16-bit unit, but its value fits in 8 bits, so the string stays narrow. The
    // U+0101 after it does not fit and widens the string.
    t.insert(1, KChar('a'));
    EXPECT_FALSE(t.isUtf16());
    t.insert(1, wide(u"\u0101"));
    EXPECT_TRUE(t.isUtf16());
    EXPECT_EQ(t.at(1).ucs, 0x101);
    KString w = wide(u"ab");
    w.insert(1, KString("\xE9"));
    EXPECT_EQ(w.at(1).ucs, 0xE9);
    KString selfInsert("ab");
    // Splits "ab" after the 'a' and puts the old "ab" between the halves: a + ab + b.
    selfInsert.insert(1, selfInsert);
    EXPECT_EQ(text(selfInsert), "aabb");

    KString r("abcdef");
    const int capacity = r.capacity();
    // Removal closes the gap and leaves the capacity alone, so later growth can use the room
    // again.
    r.remove(1, 2);
    EXPECT_EQ(text(r), "adef");
    EXPECT_EQ(r.capacity(), capacity);
    // Without a count, everything from the position on is removed.
    r.remove(2);
    EXPECT_EQ(text(r), "ad");
    // None of these changes the text: a negative start, a start at the length, and a count of 0.
    // Each call returns the string, which allows the chain.
    r.remove(-1, 1).remove(2, 1).remove(0, 0);
    EXPECT_EQ(text(r), "ad");
    KString all("a-b-c");
    all.removeAll(KChar('-'));
    EXPECT_EQ(text(all), "abc");
    KString narrowSet("ab");
    // setAt does not widen the string, unlike append and insert with the same kind of unit: 0x141
    // is cut to 0x41.
    narrowSet.setAt(0, KChar(u'\u0141'));
    EXPECT_EQ(narrowSet.at(0).ucs, 0x41); // an 8-bit string keeps the low byte
}

TEST(StringOperations, Replace)
{
    // Matches are taken from left to right without overlap, and replaced text is not searched
    // again. "aaaa" holds two pairs, each turned into one "a". In the next case the new "bb" is
    // not matched a second time, which would never end.
    EXPECT_EQ(text(KString("aaaa").replaced(KString("aa"), KString("a"))), "aa");
    EXPECT_EQ(text(KString("abab").replaced(KString("b"), KString("bb"))), "abbabb");
    EXPECT_EQ(text(KString("a.b.c").replaced(KChar('.'), KChar('/'))), "a/b/c");
    EXPECT_EQ(text(KString("a--b").replaced(KString("--"), KChar('+'))), "a+b");
    // An empty pattern matches nothing here, so the text comes back unchanged.
    EXPECT_EQ(text(KString("abc").replaced(KString(), KString("x"))), "abc");
    EXPECT_TRUE(KString("aa").replaced(KString("a"), KString()).isEmpty());
    // The range form takes a position and a count: "ell" goes out and "ipp" comes in. A count of 0
    // at the end appends, and -1 replaces everything up to the end.
    EXPECT_EQ(text(KString("hello").replaced(1, 3, KString("ipp"))), "hippo");
    EXPECT_EQ(text(KString("hello").replaced(5, 0, KString("!"))), "hello!");
    EXPECT_EQ(text(KString("hello").replaced(2, -1, KString("y"))), "hey");
    const KString wideResult = KString("a-b").replaced(KString("-"), wide(u"\u2013"));
    EXPECT_TRUE(wideResult.isUtf16());
    EXPECT_EQ(wideResult.at(1).ucs, 0x2013);
    KString inPlace("x+y");
    // The copy may share its data with inPlace, so the in-place replacement has to leave that
    // shared data untouched.
    const KString shared = inPlace;
    inPlace.replace(KString("+"), KString("plus"));
    EXPECT_EQ(text(inPlace), "xplusy");
    EXPECT_EQ(text(shared), "x+y");
}

TEST(StringOperations, TrimCaseAndNarrowing)
{
    EXPECT_TRUE(KString(" \t\n").trimmed().isNull());
    EXPECT_EQ(text(KString("\v x y\f\r").trimmed()), "x y");
    EXPECT_EQ(text(KString("  x  ").trimmed(KString::TrimSides::Start)), "x  ");
    EXPECT_EQ(text(KString("  x  ").trimmed(KString::TrimSides::End)), "  x");
    // The no-break space is not trimmed, so all 3 units remain.
    const KString nbsp = wide(u"\u00A0x\u00A0");
    EXPECT_EQ(nbsp.trimmed().length(), 3);
    KString t("  y ");
    t.trim();
    EXPECT_EQ(text(t), "y");

    // Case conversion changes ASCII letters only. 0xC9 and 0xE9 are the two cases of one Latin-1
    // letter, and both stay as they are.
    EXPECT_EQ(text(KString("Ab\xC9z").toLower()), "ab\xC9z");
    EXPECT_EQ(text(KString("Ab\xE9z").toUpper()), "AB\xE9Z");
    EXPECT_TRUE(KString().toLower().isNull());
    EXPECT_TRUE(wide(u"ABC").toLower().isUtf16());

    // toLatin1 turns units above 0xFF into 0xFF, which makes them look the same as a real U+00FF.
    // The replacing form writes '?' for them and keeps U+00FF apart.
    const KString mixed = wide(u"a\u00FF\u0100\u2013");
    const KString latin = mixed.toLatin1();
    EXPECT_FALSE(latin.isUtf16());
    EXPECT_EQ(text(latin), "a\xFF\xFF\xFF");
    EXPECT_EQ(text(mixed.toLatin1Replacing()), "a\xFF??");
    EXPECT_FALSE(wide(u"abc").toNarrowIfAscii().isUtf16());
    // The accented letter would fit in 8 bits, but narrowing asks for pure ASCII.
    EXPECT_TRUE(wide(u"ab\u00E9").toNarrowIfAscii().isUtf16());

    // The terminator counts in the length, so "ab" gives 3 units and the null string 1. A text
    // that already ends in a zero is returned with the same data and gets no second one.
    const KString terminated = KString("ab").nullTerminated();
    EXPECT_EQ(terminated.length(), 3);
    EXPECT_EQ(terminated.at(2).ucs, 0);
    EXPECT_EQ(terminated.nullTerminated().constData(), terminated.constData());
    EXPECT_EQ(KString().nullTerminated().length(), 1);

    // Above 0xFFFF a code point takes a surrogate pair. 0x1F600 - 0x10000 is 0xF600; its upper ten
    // bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    const KString pair = KString::fromCodePoint(0x1F600);
    EXPECT_EQ(pair.length(), 2);
    EXPECT_EQ(pair.at(0).ucs, 0xD83D);
    EXPECT_EQ(pair.at(1).ucs, 0xDE00);
    EXPECT_TRUE(KString::fromCodePoint('a').isUtf16());
}

TEST(StringOperations, Escaping)
{
    // A complete surrogate pair is written as one code point in braces. A lone surrogate has none
    // and is written as its own four hex digits.
    EXPECT_EQ(text(wide(u"\xD83D\xDE00").escaped()), "\\u{1F600}");
    EXPECT_EQ(text(wide(u"\xD83D").escaped()), "\\uD83D");
    EXPECT_EQ(text(KString("a\"b\\c\n\t\b\f\r").escaped()), "a\\\"b\\\\c\\n\\t\\b\\f\\r");
    EXPECT_EQ(text(KString("\x01\x7F\xE9").escaped()), "\\u0001\\u007F\\u00E9");
    // The debug form writes octal bytes, and they depend on the storage: the 8-bit text gives its
    // one byte, 0xE9 = 351, while the UTF-16 text is first turned into UTF-8, 0xC3 0xA9 = 303 251.
    EXPECT_EQ(text(KString("\xE9").debugEscaped()), "\\351");
    EXPECT_EQ(text(wide(u"\u00E9").debugEscaped()), "\\303\\251");
    EXPECT_EQ(text(KString("q\"\n\x01").debugEscaped()), "q\\\"\\n\\001");
}

// The expected text is a std::u16string rather than a pointer because one case holds a zero unit
// in the middle.
struct UnescapeCase {
    const char* source;
    std::u16string expected;
};

TEST(StringOperations, UnescapeStringLiterals)
{
    const UnescapeCase cases[] = {
        {R"(a\"b\'c\\d)", u"a\"b'c\\d"},
        {R"(\b\f\n\r\t\v)", u"\b\f\n\r\t\v"},
        {R"(x\0y)", std::u16string(u"x\0y", 3)},
        {R"(\x41\x4a)", u"AJ"},
        {R"(\xG1)", u"xG1"},
        {R"(\x4)", u"x4"},
        {R"(\u00e9)", u"\u00E9"},
        {R"(\u20AC)", u"\u20AC"},
        {R"(\u{1F600})", u"\xD83D\xDE00"},
        {R"(\u{41}!)", u"A!"},
        {R"(\u{})", u"u{}"},
        {R"(\u{1234567})", u"u{1234567}"},
        {R"(\u{110000})", u"u{110000}"},
        {R"(\u{41)", u"u{41"},
        {R"(\u12)", u"u12"},
        {R"(\q\%)", u"q%"},
        {R"(end\)", u"end\\"},
    };
    for (const UnescapeCase& c : cases) {
        const KString result = KString(c.source).unescaped();
        // The length is passed explicitly, since a search for the terminator would stop at the
        // zero inside "x\0y".
        EXPECT_TRUE(result == KString::fromUtf16(c.expected.data(), static_cast<int>(c.expected.size())))
            << c.source << " gave " << result.toStdString();
    }
    const KString plain("no escapes");
    // With nothing to unescape, the same data is returned.
    EXPECT_EQ(plain.unescaped().constData(), plain.constData());
    EXPECT_TRUE(wide(u"\\n\u0100").unescaped().isUtf16());
}

TEST(StringOperations, SplitAndJoin)
{
    const KString s("a,,b");
    // Two separators in a row have an empty part between them; the flag in the next check drops
    // such parts.
    EXPECT_EQ(texts(s.split(KChar(','))), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(texts(s.split(KChar(','), true)), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(KString().split(KChar(','), true).empty());
    // An empty text still splits into one empty part. With empty parts dropped, as just above, the
    // list is empty.
    EXPECT_EQ(KString().split(KChar(',')).size(), 1u);
    EXPECT_EQ(texts(s.split(KChar(u'\u2013'))), (std::vector<std::string>{"a,,b"}));
    EXPECT_EQ(texts(KString("a::b::").split(KString("::"))), (std::vector<std::string>{"a", "b", ""}));
    // An empty separator does not split into single units; the whole text is the one part.
    EXPECT_EQ(texts(KString("ab").split(KString())), (std::vector<std::string>{"ab"}));
    EXPECT_TRUE(KString().split(KString(), true).empty());
    // The parts are views into s, so their positions are those of s: "b" is at 3.
    const std::vector<KStringRef> refs = s.splitRef(KChar(','), true);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].position(), 3);
    EXPECT_TRUE(refs[1] == KString("b"));

    const std::vector<KString> parts = {KString("a"), KString(), KString("b")};
    // The last three arguments are where to start, -1 for all the remaining parts, and whether to
    // drop empty ones. Without dropping, the null part in the middle leaves two separators side by
    // side.
    EXPECT_EQ(text(KString::join(parts, KChar(','), 0, -1, true)), "a,b");
    EXPECT_EQ(text(KString::join(parts, KChar(','))), "a,,b");
    EXPECT_EQ(text(KString::join(parts, KString(", "), 1)), ", b");
    EXPECT_EQ(text(KString::join(parts, KString(", "), -3, 1)), "a");
    // Joining a single part needs no separator, and the part's own data is returned. A start past
    // the last part, or an empty list, gives the null string.
    EXPECT_EQ(KString::join(parts, KString(","), 0, 1).constData(), parts[0].constData());
    EXPECT_TRUE(KString::join(parts, KString(","), 3).isNull());
    EXPECT_TRUE(KString::join(std::vector<KString>{}, KChar(',')).isNull());
    const KString dashed = KString::join(parts, KChar(u'\u2013'), 0, -1, true);
    EXPECT_TRUE(dashed.isUtf16());
    EXPECT_EQ(dashed.length(), 3);
    EXPECT_EQ(text(KString::join(refs, KChar('+'))), "a+b");
    // Null pointers in a list of C strings count as empty parts: dropped here with the "", kept as
    // an empty place in the next check.
    EXPECT_EQ(text(KString::join(std::vector<const char*>{"x", nullptr, "", "y"}, KString("/"), 0, -1, true)), "x/y");
    EXPECT_EQ(text(KString::join(std::vector<const char*>{"x", nullptr, "y"}, KChar('/'))), "x//y");
}

TEST(StringOperations, Concatenation)
{
    EXPECT_EQ(text(KString("a") + KString("b")), "ab");
    EXPECT_EQ(text("lit" + KString("eral")), "literal");
    EXPECT_EQ(text(KString("a") + 'b'), "ab");
    EXPECT_EQ(text('a' + KString("b")), "ab");
    EXPECT_TRUE((KString("a") + wide(u"\u0100")).isUtf16());
    std::ostringstream out;
    // A stream gets one byte per unit, with '?' for units above 0xFF. This differs from
    // toStdString, which gives UTF-8. A view writes only the units it covers.
    out << wide(u"a\u00E9\u0100") << KString("|") << KString("xyz").midRef(1);
    EXPECT_EQ(out.str(), "a\xE9?|yz");
}

TEST(StringOperations, ArgReplacesTheSmallestPlaceholder)
{
    // Each call fills one placeholder, the one with the lowest number, wherever it stands. The
    // first call fills {0} with "a" and the second {1} with "b". Numbers compare by value, so {9}
    // goes before {10}, and of two equal placeholders only the first is filled.
    EXPECT_EQ(text(KString("{1} and {0}").arg(KString("a")).arg(KString("b"))), "b and a");
    EXPECT_EQ(text(KString("{0}{0}").arg(KString("x"))), "x{0}");
    EXPECT_EQ(text(KString("{10} {9}").arg(KString("n"))), "{10} n");
    EXPECT_EQ(text(KString("{002} {1}").arg(KString("n"))), "{002} n");
    // Braces without a closed number between them are plain text.
    EXPECT_EQ(text(KString("{ {x} {} {3").arg(KString("n"))), "{ {x} {} {3");
    const KString none("plain");
    EXPECT_EQ(none.arg(KString("n")).constData(), none.constData());
}

TEST(StringOperations, NaturalOrderAndEditDistance)
{
    EXPECT_TRUE(KString::naturalLess(KString("file2"), KString("file10")));
    EXPECT_FALSE(KString::naturalLess(KString("file10"), KString("file2")));
    EXPECT_TRUE(KString::naturalLess(KString("a"), KString("a1")));
    // Equal names are not less than each other, which std::sort requires of its comparison.
    EXPECT_FALSE(KString::naturalLess(KString("same"), KString("same")));
    EXPECT_TRUE(KString::naturalLess(KString("1x"), KString("ax")));
    EXPECT_TRUE(KString::naturalLess(KString("ab"), KString("abc")));
    // Both numbers have the value 1, so the one with fewer leading zeros comes first.
    EXPECT_TRUE(KString::naturalLess(KString("x01"), KString("x001")));
    // Three edits: k to s, e to i, and a g added at the end.
    EXPECT_EQ(KString::editDistance(KString("kitten"), KString("sitting")), 3);
    EXPECT_EQ(KString::editDistance(KString(), KString("abc")), 3);
    EXPECT_EQ(KString::editDistance(KString("abc"), wide(u"abc")), 0);
}

TEST(StringOperations, UniqueNames)
{
    const std::set<std::string> taken = {"name7", "file", "file2", "icon@2x", "icon2@2x", "n0"};
    auto isFree = [&](const KString& candidate) { return !taken.count(candidate.toStdString()); };
    // A free name is returned as it is; otherwise a number at its end is counted up until isFree
    // accepts the result. A name without a number starts at 2, so "file" passes the taken "file2"
    // and gets "file3". A trailing "@2x" stays last, with the number in front of it. "n0" goes
    // straight to "n2" although "n1" is free.
    EXPECT_EQ(text(makeUniqueName(KString("name7"), isFree)), "name8");
    EXPECT_EQ(text(makeUniqueName(KString("file"), isFree)), "file3");
    EXPECT_EQ(text(makeUniqueName(KString("icon@2x"), isFree)), "icon3@2x");
    EXPECT_EQ(text(makeUniqueName(KString("n0"), isFree)), "n2");
    EXPECT_EQ(text(makeUniqueName(KString("free"), isFree)), "free");
}

TEST(StringOperations, WideSearchAcrossBlocks)
{
    std::u16string text(40, u'x');
    // Moves the needle through each place from 0 to 37, so it also lies across any block boundary
    // a search that compares several units at once may have.
    for (int at = 0; at + 3 <= 40; ++at) {
        std::u16string hay = text;
        // Three units replace three, so the text keeps its 40 units and the needle lies wholly
        // inside it.
        hay.replace(static_cast<size_t>(at), 3, u"y\u0100z");
        const KString s = KString::fromUtf16(hay.data(), static_cast<int>(hay.size()));
        EXPECT_EQ(s.indexOf(KString::fromUtf16(u"y\u0100z")), at);
        EXPECT_EQ(s.indexOf(KChar(u'\u0100')), at + 1);
        EXPECT_EQ(s.indexOf(KChar(u'\u0100'), at + 2), -1);
        // Both units occur in the text, but 'y' is followed by U+0100, so a match on the first
        // unit alone must not count.
        EXPECT_EQ(s.indexOf(KString("yx")), -1);
    }
}
