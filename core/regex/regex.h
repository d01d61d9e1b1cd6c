#pragma once

#include "core/regex/regex_match.h"
#include "core/string/kstring.h"

#include <memory>
#include <vector>

// A compiled regular expression (RE2). Immutable and shareable across threads.
class Regex {
public:
    enum Flag {
        CaseInsensitive = 1, // letter i
        MultiLine = 2, // letter m: ^ and $ also match at line breaks
    };

    // The empty pattern: one process-wide instance.
    Regex();
    explicit Regex(const KString& pattern, int flags = 0);
    // Flag letters: i and m, in any order and repeated; other letters are
    // reported through the error description of a working expression.
    Regex(const KString& pattern, const KString& flagLetters);

    KString pattern() const;
    int flags() const;
    KString errorDescription() const;
    bool hasError() const { return !errorDescription().isEmpty(); }

    bool test(const KString& text) const;
    RegexMatch match(const KString& text) const;
    std::vector<RegexMatch> matches(const KString& text, int maxMatches = -1) const;

    KString toString() const;

    bool operator==(const Regex& other) const;
    bool operator!=(const Regex& other) const { return !(*this == other); }

    struct Private;

private:
    std::shared_ptr<const Private> d;
};
