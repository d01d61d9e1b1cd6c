/*
 * Checks the regex class from error messages and flags to match positions, groups and text forms.
 * Patterns and texts come as 8-bit or UTF-16 strings, and positions are counted in the units of
 * the searched string, whatever form the engine works on inside. A pattern that does not compile
 * gives an object that matches nothing and describes its error, while a bad flag is reported but
 * leaves the pattern usable.
 */
#include "core/regex/regex.h"

#include <gtest/gtest.h>

namespace {

KString k(const char* s)
{
    return KString::fromCString(s);
}

KString u16(const char16_t* s)
{
    return KString::fromUtf16(s);
}

TEST(Regex, ErrorsAndFlags)
{
    struct Case {
        const char* pattern;
        const char* error;
    } cases[] = {
        {"(", "Missing )"},
        {")", "Unexpected )"},
        {"[a", "Missing ]"},
        {"a**", "Bad repetition operator"},
        {"*", "No argument for repetition operator"},
        {"\\", "Trailing \\"},
        {"\\q", "Invalid escape sequence"},
        {"[z-a]", "Invalid character class range"},
        {"a{2,1}", "Invalid repetition size"},
        {"(?P<n!>a)", "Invalid named capture group"},
        {"a", ""},
    };
    for (const Case& c : cases) {
        const Regex re(k(c.pattern));
        EXPECT_EQ(re.errorDescription().toStdString(), c.error) << c.pattern;
        if (*c.error) {
            // The text contains both a letter and a bracket, so a broken pattern that was searched
            // for literally or in part could show up as a match.
            EXPECT_FALSE(re.test(k("a(")));
            EXPECT_TRUE(re.matches(k("a(")).empty());
        }
    }
    const Regex bad(k("a"), k("xy"));
    // The message names the first unknown flag, x, and the pattern goes on working without it. A
    // known flag given twice is no error, and an error in the pattern takes precedence over one in
    // the flags.
    EXPECT_EQ(bad.errorDescription(), k("Invalid regular expression flag 'x'"));
    EXPECT_TRUE(bad.test(k("a")));
    EXPECT_FALSE(Regex(k("a"), k("ii")).hasError());
    EXPECT_EQ(Regex(k("("), k("x")).errorDescription(), k("Missing )"));
    EXPECT_TRUE(Regex(k("A"), k("i")).test(k("a")));
    EXPECT_FALSE(Regex(k("A")).test(k("a")));
}

TEST(Regex, EmptyPatternAndEmptyText)
{
    EXPECT_TRUE(Regex().test(k("abc")));
    EXPECT_TRUE(Regex(KString()).test(k("abc")));
    // The empty text matches nothing, whatever the pattern.
    for (const char* pattern : {"", "^$", "x*", "a"}) {
        const Regex re{k(pattern)};
        EXPECT_FALSE(re.test(KString())) << pattern;
        EXPECT_FALSE(re.match(k("")).isValid()) << pattern;
        EXPECT_TRUE(re.matches(KString()).empty()) << pattern;
    }
    // On a text that is not empty, a match of length 0 is a valid result, so validity must be
    // tested with isValid and not by the length.
    const RegexMatch m = Regex(k("x*")).match(k("y"));
    ASSERT_TRUE(m.isValid());
    EXPECT_EQ(m.length(), 0);
    EXPECT_EQ(Regex(), Regex(KString()));
    EXPECT_NE(Regex(k("a")), Regex(k("a"), Regex::CaseInsensitive));
}

TEST(Regex, RepeatedMatches)
{
    const Regex re(k("a*"));
    const auto all = re.matches(k("aaa"));
    // The greedy match takes units 0 to 3, and the search then finds one more empty match at the
    // end, position 3. The second argument limits the number of matches, and 0 means none at all.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].start(), 0);
    EXPECT_EQ(all[0].length(), 3);
    EXPECT_EQ(all[1].start(), 3);
    EXPECT_EQ(all[1].length(), 0);
    EXPECT_TRUE(re.matches(k("aaa"), 0).empty());
    EXPECT_EQ(re.matches(k("aaa"), 1).size(), 1u);

    // Empty matches step over whole characters.
    const auto wide = Regex(k("x*")).matches(u16(u"\u00e9\U0001F600"));
    // The first character takes one unit and the second two, so the empty matches are at 0, 1 and
    // 3. A match at 2 would split the surrogate pair.
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[1].start(), 1);
    EXPECT_EQ(wide[2].start(), 3);
    const auto words = Regex(k("\\bb")).matches(k("ab b bb"));
    // The matches start at 3 and 5. The b at 1 follows a letter, and so does the one at 6, which
    // shows that a repeated search still sees the text before its starting point.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].start(), 3);
}

TEST(Regex, GroupsAndTextForms)
{
    const RegexMatch m = Regex(k("(a)|(b)")).match(k("xb"));
    ASSERT_TRUE(m.isValid());
    const auto g = m.groups();
    // Group 0 is the whole match. A group on the branch not taken keeps its place in the list but
    // is invalid, so indexes still fit the pattern.
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].string(), k("b"));
    EXPECT_FALSE(g[1].isValid());
    EXPECT_EQ(g[1].string(), KString());
    EXPECT_EQ(g[2].start(), 1);
    EXPECT_EQ(g[2].length(), 1);
    EXPECT_EQ(m.toString(), k("Regex.Match(string: \"b\", start: 1, length: 1)"));
    EXPECT_EQ(g[2].toString(), k("Regex.Group(string: \"b\", start: 1, length: 1)"));
    EXPECT_EQ(g[1].toString(), k("Regex.Group()"));
    EXPECT_EQ(RegexMatch().toString(), k("Regex.Match()"));
    EXPECT_EQ(Regex(k("a"), k("im")).toString(), k("/a/im"));
    EXPECT_EQ(Regex(k("(")).toString(), k("Regex(/(/, errorDescription: Missing ))"));
    // The text form is plain ASCII; a character outside it is shown as a question mark.
    EXPECT_EQ(Regex(u16(u"\u4e00")).toString(), k("/?/"));

    // Equality looks at the matched text and its position, not at the string searched: b at 1 in
    // both here, but at 0 in "bc" below.
    EXPECT_EQ(Regex(k("b")).match(k("abc")), Regex(k("b")).match(k("xbz")));
    EXPECT_NE(Regex(k("b")).match(k("abc")), Regex(k("b")).match(k("bc")));
    EXPECT_FALSE(Regex(k("q")).match(k("abc")).isValid());
}

TEST(Regex, PositionsInCodeUnits)
{
    // A character beyond the BMP counts two units.
    const RegexMatch m = Regex(k("x")).match(u16(u"\U0001F600x"));
    ASSERT_TRUE(m.isValid());
    EXPECT_EQ(m.start(), 2);
    EXPECT_EQ(m.length(), 1);
    // 8-bit text that is not ASCII is searched as the characters it holds.
    const KString latin("caf\xE9 au lait", 12);
    // The checks below mean something only if the string really is stored with 8 bits per
    // character.
    ASSERT_FALSE(latin.isUtf16());
    const RegexMatch e = Regex(u16(u"\u00e9")).match(latin);
    ASSERT_TRUE(e.isValid());
    EXPECT_EQ(e.start(), 3);
    EXPECT_EQ(e.length(), 1);
    const RegexMatch word = Regex(k("l(a)it")).match(latin);
    // The accented letter counts as one unit here. Offsets into a UTF-8 form, where it takes two
    // bytes, would give 9 and 10 instead of 8 and 9.
    EXPECT_EQ(word.start(), 8);
    EXPECT_EQ(word.groups()[1].start(), 9);
    // An 8-bit pattern that is not ASCII compiles and matches.
    const Regex latinPattern(KString("\xE9", 1));
    EXPECT_FALSE(latinPattern.hasError());
    EXPECT_TRUE(latinPattern.test(latin));
    EXPECT_TRUE(latinPattern.test(u16(u"\u00e9")));
    EXPECT_TRUE(Regex(k("^b"), k("m")).test(k("a\nb")));
    EXPECT_FALSE(Regex(k("^b")).test(k("a\nb")));
}

} // namespace
