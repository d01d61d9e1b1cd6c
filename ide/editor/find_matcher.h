#pragma once

#include "core/regex/regex.h"
#include "core/string/kstring.h"

#include <vector>

// What the find bar looks for in a text: a literal text, or in regex mode an
// RE2 pattern. Both follow one case rule: ASCII letters match without case
// unless the find text holds an ASCII capital (in a pattern, one that stands
// outside an escape, so \S and \W do not count).
class FindMatcher {
public:
    // Longer patterns are refused with an error.
    static constexpr int MaxPatternLength = 64 * 1024;

    struct Match {
        int start = -1;
        int length = 0;
        bool isValid() const { return start >= 0; }
        friend bool operator==(const Match& a, const Match& b) { return a.start == b.start && a.length == b.length; }
    };

    FindMatcher() = default;
    FindMatcher(const KString& text, bool regex);

    const KString& text() const { return m_text; }
    bool isRegex() const { return m_isRegex; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // Why a pattern cannot be searched ("Missing )", ...); empty otherwise.
    const KString& error() const { return m_error; }
    // A non-empty text that can be searched.
    bool canSearch() const { return !m_text.isEmpty() && m_error.isEmpty(); }
    // Whether letters compare exactly.
    bool isExact() const { return m_exact; }

    // An ASCII capital (65 to 90) anywhere in the text.
    static bool hasUpperCase(const KString& text);
    // An ASCII capital outside an escape of a pattern: the letter after a
    // backslash, and the braces of \p{...} and \P{...}, do not count.
    static bool patternHasUpperCase(const KString& pattern);

    // The first match starting at or after from.
    Match next(const KString& text, int from) const;
    // The last match starting at or before from; -1 means from the end, and
    // a from beyond the last possible start is clamped to it.
    Match previous(const KString& text, int from) const;
    // The matches the counter counts: literal occurrences may overlap (each
    // search starts one unit after the previous hit); regex matches do not
    // (an empty match steps one character).
    std::vector<Match> all(const KString& text) const;
    // What replace all does: the matches left to right, none overlapping,
    // each with its replacement text.
    struct Edit {
        Match match;
        KString text;
    };
    std::vector<Edit> replaceAllEdits(const KString& text, const KString& replace) const;
    // The text that replaces one match: the replace text itself, or in regex
    // mode the replace text with \0 to \9 standing for the whole match and
    // its groups, and a doubled backslash for one; other backslashes stay.
    KString replacement(const KString& text, const Match& match, const KString& replace) const;

private:
    static KString expand(const std::vector<KString>& groups, const KString& replace);
    static std::vector<KString> groupsOf(const RegexMatch& match);

    KString m_text;
    KString m_error;
    Regex m_regex;
    bool m_isRegex = false;
    bool m_exact = false;
};
