// The find bar's matching in the open file: the case rule, counting,
// stepping with wrap-around targets, replace all's edits and regex mode.
#include "ide/editor/find_matcher.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using IdeTest::k;
using IdeTest::s;

namespace {

std::vector<int> starts(const FindMatcher& m, const std::string& text)
{
    std::vector<int> out;
    for (const FindMatcher::Match& hit : m.all(k(text)))
        out.push_back(hit.start);
    return out;
}

std::string replaceAll(const FindMatcher& m, const std::string& text, const std::string& with)
{
    std::string out = text;
    const std::vector<FindMatcher::Edit> edits = m.replaceAllEdits(k(text), k(with));
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        out.replace(size_t(it->match.start), size_t(it->match.length), s(it->text));
    return out;
}

} // namespace

TEST(FindMatcher, LiteralCaseRuleAndOverlappingCounts)
{
    struct Case {
        const char* find;
        const char* text;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {"ab", "xAbyab", {1, 4}}, // no capital: letters without case
        {"Ab", "xAbyab", {1}}, // a capital: exact
        {"aa", "aaaa", {0, 1, 2}}, // overlapping hits all count
        {"a.b", "axb a.b", {4}}, // literal: the dot is a dot
        {"\xC3\xA9", "E\xC3\xA9\xC3\x89", {1}}, // only ASCII letters fold
    };
    for (const Case& c : cases) {
        const FindMatcher m(KString::fromUtf8(std::string(c.find)), false);
        std::vector<int> got;
        for (const FindMatcher::Match& hit : m.all(KString::fromUtf8(std::string(c.text))))
            got.push_back(hit.start);
        EXPECT_EQ(got, c.starts) << c.find << " in " << c.text;
    }
}

TEST(FindMatcher, NextAndPreviousBoundaries)
{
    const FindMatcher m(k("ab"), false);
    const KString text = k("ab-ab-ab");
    EXPECT_EQ(m.next(text, 0).start, 0);
    EXPECT_EQ(m.next(text, 1).start, 3);
    EXPECT_FALSE(m.next(text, 7).isValid()); // the caller wraps
    EXPECT_EQ(m.previous(text, -1).start, 6); // from the end
    EXPECT_EQ(m.previous(text, 100).start, 6); // clamped to the last start
    EXPECT_EQ(m.previous(text, 5).start, 3);
    EXPECT_FALSE(m.previous(text, -2).isValid());
    EXPECT_FALSE(FindMatcher(KString(), false).next(text, 0).isValid());
}

TEST(FindMatcher, ReplaceAllTakesNonOverlappingHitsLeftToRight)
{
    EXPECT_EQ(replaceAll(FindMatcher(k("a"), false), "banana", "b"), "bbnbnb");
    EXPECT_EQ(replaceAll(FindMatcher(k("aa"), false), "aaa", "b"), "ba");
    EXPECT_EQ(replaceAll(FindMatcher(k("AA"), false), "aaAAAA", "b"), "aabb");
}

TEST(FindMatcher, RegexGroupsCaseRuleAndEmptyMatches)
{
    const FindMatcher pairs(k("(\\w+): (\\d+)"), true);
    ASSERT_TRUE(pairs.canSearch());
    EXPECT_EQ(replaceAll(pairs, "width: 10\nheight: 20\n", "\\2: \\1"), "10: width\n20: height\n");
    EXPECT_EQ(replaceAll(pairs, "a: 1", "\\\\1=\\0"), "\\1=a: 1");
    // \S is an escape, not a capital: the pattern still ignores case.
    EXPECT_EQ(starts(FindMatcher(k("x\\S"), true), "XY xy"), (std::vector<int>{0, 3}));
    EXPECT_EQ(starts(FindMatcher(k("X\\s"), true), "x X "), (std::vector<int>{2}));
    EXPECT_FALSE(FindMatcher::patternHasUpperCase(k("\\p{Lu}\\W")));
    // An empty match steps one character; ^ and $ work per line.
    EXPECT_EQ(starts(FindMatcher(k("x*"), true), "ab"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(starts(FindMatcher(k("^a"), true), "ab\nab"), (std::vector<int>{0, 3}));
    // The replacement of one match sees its own groups.
    const KString text = k("k: 1, j: 2");
    EXPECT_EQ(s(pairs.replacement(text, pairs.next(text, 1), k("\\2\\1"))), "2j");
}

TEST(FindMatcher, InvalidPatternsSearchNothing)
{
    struct Case {
        std::string pattern;
        const char* error;
    };
    const Case cases[] = {
        {"(a)\\1", "Invalid escape sequence"},
        {"(", "Missing )"},
        {"a{1001}", "Invalid repetition size"},
        {std::string(FindMatcher::MaxPatternLength + 1, 'a'), "Pattern too long"},
    };
    for (const Case& c : cases) {
        const FindMatcher m(k(c.pattern), true);
        EXPECT_EQ(s(m.error()), c.error) << c.pattern.substr(0, 20);
        EXPECT_FALSE(m.canSearch());
        EXPECT_TRUE(m.all(k("aaaa((")).empty());
        EXPECT_FALSE(m.next(k("aaaa(("), 0).isValid());
    }
}

TEST(FindMatcher, BacktrackingPatternOnALongLineIsLinear)
{
    const KString line = k(std::string(1000000, 'a') + "b");
    const FindMatcher m(k("(a+)+$"), true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m.all(line).empty());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 2000.0);
}
