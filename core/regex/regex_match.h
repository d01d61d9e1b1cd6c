#pragma once

#include "core/string/kstring.h"

#include <memory>
#include <vector>

// The result of a regular-expression search: the match and its capture
// groups, with positions in code units of the searched text. A null match
// means that nothing matched.
class RegexMatch {
public:
    struct Private;

    class Group {
    public:
        Group() = default;
        Group(std::shared_ptr<Private> match, int index) : m_match(std::move(match)), m_index(index) { }

        bool isValid() const { return m_match != nullptr; }
        KString string() const;
        int start() const;
        int length() const;
        int index() const { return m_index; }
        KString toString() const;

        bool operator==(const Group& other) const;
        bool operator!=(const Group& other) const { return !(*this == other); }

    private:
        std::shared_ptr<Private> m_match;
        int m_index = 0;
    };

    RegexMatch() = default;
    explicit RegexMatch(std::shared_ptr<Private> d) : d(std::move(d)) { }

    bool isValid() const { return d != nullptr; }
    KString string() const;
    int start() const;
    int length() const;
    // Entry 0 is the whole match, then one per capture group of the pattern;
    // a group that took no part in the match is a null group. Each group
    // keeps the match alive.
    std::vector<Group> groups() const;
    KString toString() const;

    bool operator==(const RegexMatch& other) const;
    bool operator!=(const RegexMatch& other) const { return !(*this == other); }

private:
    std::shared_ptr<Private> d;
};
