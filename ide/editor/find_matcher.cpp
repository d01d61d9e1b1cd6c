/*
 * Finds literal or regex matches in a text and works out what each one is replaced with. The
 * constructor settles the case rule and compiles the pattern once; next, previous, all and
 * replaceAllEdits then start from canSearch, so an empty find text or a pattern with an error
 * gives no match. Literal searches step through the text with indexOf or lastIndexOf, while regex
 * searches list the matches of the whole text on each call and pick from that list.
 */
#include "ide/editor/find_matcher.h"

#include <algorithm>

namespace {

bool isAsciiCapital(uint16_t u)
{
    return u >= 'A' && u <= 'Z';
}

KString::CaseMode caseModeFor(bool exact)
{
    return exact ? KString::CaseMode::Exact : KString::CaseMode::AsciiInsensitive;
}

} // namespace

FindMatcher::FindMatcher(const KString& text, bool regex) : m_text(text), m_isRegex(regex)
{
    if (!regex) {
        m_exact = hasUpperCase(text);
        return;
    }
    m_exact = patternHasUpperCase(text);
    if (text.isEmpty())
        return;
    // Tested before compiling, so an overlong pattern never reaches the regex engine; a pattern of
    // exactly 65536 units still passes.
    if (text.length() > MaxPatternLength) {
        m_error = KString::fromLiteral("Pattern too long");
        return;
    }
    // ^ and $ match at line breaks: the editor's text is lines.
    m_regex = Regex(text, Regex::MultiLine | (m_exact ? 0 : Regex::CaseInsensitive));
    // An empty description leaves the matcher searchable; any other text makes canSearch false.
    m_error = m_regex.errorDescription();
}

bool FindMatcher::hasUpperCase(const KString& text)
{
    for (int i = 0; i < text.length(); ++i) {
        if (isAsciiCapital(text.at(i).unicode()))
            return true;
    }
    return false;
}

// Steps over each escape as a pair: \Sfoo holds no capital, but in \\S the two backslashes form
// the pair and the S counts.
bool FindMatcher::patternHasUpperCase(const KString& pattern)
{
    const int n = pattern.length();
    for (int i = 0; i < n; ++i) {
        const uint16_t u = pattern.at(i).unicode();
        if (u == '\\') {
            if (i + 1 >= n)
                break;
            const uint16_t e = pattern.at(i + 1).unicode();
            ++i;
            if ((e == 'p' || e == 'P') && i + 1 < n && pattern.at(i + 1).unicode() == '{') {
                // A class name such as \p{Lu}: up to its closing brace.
                while (i + 1 < n && pattern.at(i + 1).unicode() != '}')
                    ++i;
                // Moves onto the closing brace, which the loop's own step then passes. Without a
                // closing brace this runs past the end and the scan stops.
                ++i;
            }
            continue;
        }
        if (isAsciiCapital(u))
            return true;
    }
    return false;
}

FindMatcher::Match FindMatcher::next(const KString& text, int from) const
{
    if (!canSearch())
        return {};
    from = std::max(from, 0);
    if (!m_isRegex) {
        const int at = text.indexOf(m_text, from, caseModeFor(m_exact));
        return at < 0 ? Match() : Match{at, m_text.length()};
    }
    // Matching starts at the beginning of the text, not at from, so the result is one of those
    // all() lists: for the pattern aa in aaaa with from 1 it is the match at 2, where a literal
    // search gives 1.
    for (const Match& m : all(text)) {
        if (m.start >= from)
            return m;
    }
    return {};
}

FindMatcher::Match FindMatcher::previous(const KString& text, int from) const
{
    if (!canSearch() || from < -1)
        return {};
    if (!m_isRegex) {
        const int at = text.lastIndexOf(m_text, from, caseModeFor(m_exact));
        return at < 0 ? Match() : Match{at, m_text.length()};
    }
    const std::vector<Match> matches = all(text);
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (from == -1 || it->start <= from)
            return *it;
    }
    return {};
}

std::vector<FindMatcher::Match> FindMatcher::all(const KString& text) const
{
    std::vector<Match> out;
    if (!canSearch())
        return out;
    if (m_isRegex) {
        for (const RegexMatch& m : m_regex.matches(text))
            out.push_back({m.start(), m.length()});
        return out;
    }
    const KString::CaseMode mode = caseModeFor(m_exact);
    // Steps by one unit, so aa in aaa is found at 0 and at 1.
    for (int at = text.indexOf(m_text, 0, mode); at >= 0; at = text.indexOf(m_text, at + 1, mode))
        out.push_back({at, m_text.length()});
    return out;
}

std::vector<FindMatcher::Edit> FindMatcher::replaceAllEdits(const KString& text, const KString& replace) const
{
    std::vector<Edit> out;
    if (!canSearch())
        return out;
    if (m_isRegex) {
        const bool plain = replace.indexOf(KChar('\\')) < 0;
        // Match positions refer to the text as passed in; applying one edit shifts the places of
        // those after it unless they are applied from the last to the first.
        for (const RegexMatch& m : m_regex.matches(text))
            out.push_back({{m.start(), m.length()}, plain ? replace : expand(groupsOf(m), replace)});
        return out;
    }
    const KString::CaseMode mode = caseModeFor(m_exact);
    // Steps past the whole hit, so aa in aaa gives one edit, at 0. The find text is not empty
    // here, so the search moves on.
    for (int at = text.indexOf(m_text, 0, mode); at >= 0; at = text.indexOf(m_text, at + m_text.length(), mode))
        out.push_back({{at, m_text.length()}, replace});
    return out;
}

std::vector<KString> FindMatcher::groupsOf(const RegexMatch& match)
{
    // The groups start with the whole match.
    std::vector<KString> groups;
    // A group that took no part in the match has a negative start; it stays in the list as empty
    // text so that later groups keep their numbers.
    for (const RegexMatch::Group& g : match.groups())
        groups.push_back(g.start() >= 0 ? g.string() : KString());
    return groups;
}

KString FindMatcher::replacement(const KString& text, const Match& match, const KString& replace) const
{
    if (!m_isRegex || replace.indexOf(KChar('\\')) < 0)
        return replace;
    // A Match holds only its range, so the groups are found by matching again; the list is in
    // order, and a start beyond the wanted one ends the search.
    for (const RegexMatch& m : m_regex.matches(text)) {
        if (m.start() == match.start)
            return expand(groupsOf(m), replace);
        if (m.start() > match.start)
            break;
    }
    // With no regex match at that start, only \0 has text and \1 to \9 give nothing.
    return expand({text.mid(match.start, match.length)}, replace);
}

// With the groups ab and b, \1-\0 becomes b-ab. Only one digit is read, so \12 is group 1 followed
// by a 2; a number beyond the groups adds nothing, and a backslash at the end is kept.
KString FindMatcher::expand(const std::vector<KString>& groups, const KString& replace)
{
    KString out;
    const int n = replace.length();
    for (int i = 0; i < n; ++i) {
        const KChar c = replace.at(i);
        if (c.unicode() == '\\' && i + 1 < n) {
            const uint16_t e = replace.at(i + 1).unicode();
            if (e >= '0' && e <= '9') {
                const size_t g = size_t(e - '0');
                if (g < groups.size())
                    out += groups[g];
                ++i;
                continue;
            }
            if (e == '\\') {
                out += KChar('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
