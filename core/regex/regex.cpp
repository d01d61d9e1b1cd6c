#include "core/regex/regex.h"

#include <re2/re2.h>

#include <algorithm>

struct Regex::Private {
    std::unique_ptr<RE2> re;
    KString pattern;
    KString error;
    int flags = 0;
};

struct RegexMatch::Private {
    KString text;
    int start = 0;
    int length = 0;
    std::vector<std::pair<int, int>> spans; // start, length of each capture group
};

namespace {

KString errorText(RE2::ErrorCode code)
{
    switch (code) {
    case RE2::NoError:
        return KString();
    case RE2::ErrorInternal:
        return KString::fromLiteral("Unexpected error");
    case RE2::ErrorBadEscape:
        return KString::fromLiteral("Invalid escape sequence");
    case RE2::ErrorBadCharClass:
        return KString::fromLiteral("Invalid character class");
    case RE2::ErrorBadCharRange:
        return KString::fromLiteral("Invalid character class range");
    case RE2::ErrorMissingBracket:
        return KString::fromLiteral("Missing ]");
    case RE2::ErrorMissingParen:
        return KString::fromLiteral("Missing )");
    case RE2::ErrorUnexpectedParen:
        return KString::fromLiteral("Unexpected )");
    case RE2::ErrorTrailingBackslash:
        return KString::fromLiteral("Trailing \\");
    case RE2::ErrorRepeatArgument:
        return KString::fromLiteral("No argument for repetition operator");
    case RE2::ErrorRepeatSize:
        return KString::fromLiteral("Invalid repetition size");
    case RE2::ErrorRepeatOp:
        return KString::fromLiteral("Bad repetition operator");
    case RE2::ErrorBadPerlOp:
        return KString::fromLiteral("Invalid perl operator");
    case RE2::ErrorBadUTF8:
        return KString::fromLiteral("Invalid UTF-8");
    case RE2::ErrorBadNamedCapture:
        return KString::fromLiteral("Invalid named capture group");
    case RE2::ErrorPatternTooLarge:
        return KString::fromLiteral("Internal error");
    }
    // A pattern that fails always says so.
    return KString::fromLiteral("Unexpected error");
}

std::shared_ptr<const Regex::Private> compile(const KString& pattern, int flags, const KString& flagError)
{
    auto p = std::make_shared<Regex::Private>();
    p->pattern = pattern;
    p->flags = flags & (Regex::CaseInsensitive | Regex::MultiLine);
    std::string source = pattern.isEmpty() ? std::string("(?:)") : pattern.toUtf8().toStdString();
    if (flags & Regex::MultiLine)
        source.insert(0, "(?m)");
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(!(flags & Regex::CaseInsensitive));
    p->re = std::make_unique<RE2>(source, options);
    if (!p->re->ok())
        p->error = errorText(p->re->error_code());
    else
        p->error = flagError;
    return p;
}

// Text as RE2 sees it: the bytes, and for a text that is not plain ASCII the
// UTF-8 offset of each code unit so that positions map back.
struct SearchText {
    KString utf8;
    std::vector<int> offsets;
    bool direct = false;
    int units = 0;

    explicit SearchText(const KString& text) : units(text.length())
    {
        if (!text.isUtf16() && text.isAscii()) {
            utf8 = text;
            direct = true;
        } else {
            utf8 = text.toUtf8WithOffsets(offsets);
        }
    }

    re2::StringPiece piece() const
    {
        return re2::StringPiece(utf8.constData() ? utf8.constData() : "", size_t(utf8.length()));
    }

    int toUnit(size_t byte) const
    {
        if (direct)
            return int(byte);
        const auto it = std::lower_bound(offsets.begin(), offsets.end(), int(byte));
        if (it == offsets.end())
            return units;
        const int i = int(it - offsets.begin());
        if (*it == int(byte))
            return i;
        return std::max(0, i - 1);
    }
};

std::shared_ptr<RegexMatch::Private> makeMatch(
    const KString& text, const SearchText& st, const std::vector<re2::StringPiece>& sub)
{
    auto m = std::make_shared<RegexMatch::Private>();
    m->text = text;
    const char* base = st.piece().data();
    auto span = [&](const re2::StringPiece& s) -> std::pair<int, int> {
        if (!s.data())
            return {-1, 0};
        const size_t b = size_t(s.data() - base);
        const int start = st.toUnit(b);
        return {start, st.toUnit(b + s.size()) - start};
    };
    const auto whole = span(sub[0]);
    m->start = whole.first;
    m->length = whole.second;
    m->spans.reserve(sub.size() - 1);
    for (size_t i = 1; i < sub.size(); ++i)
        m->spans.push_back(span(sub[i]));
    return m;
}

KString latinText(const KString& s)
{
    // One code unit per character; units above 255 as a question mark.
    KString out;
    const int n = s.length();
    std::string bytes(size_t(n), '\0');
    for (int i = 0; i < n; ++i) {
        const uint16_t u = s.at(i).ucs;
        bytes[size_t(i)] = u > 255 ? '?' : char(u);
    }
    return KString(bytes.data(), n);
}

} // namespace

Regex::Regex()
{
    static const std::shared_ptr<const Private> empty = compile(KString(), 0, KString());
    d = empty;
}

Regex::Regex(const KString& pattern, int flags) : d(compile(pattern, flags, KString()))
{
}

Regex::Regex(const KString& pattern, const KString& flagLetters)
{
    int flags = 0;
    KString flagError;
    for (int i = 0; i < flagLetters.length(); ++i) {
        const KChar c = flagLetters.at(i);
        if (c == KChar('m')) {
            flags |= MultiLine;
        } else if (c == KChar('i')) {
            flags |= CaseInsensitive;
        } else if (flagError.isEmpty()) {
            flagError = KString::fromLiteral("Invalid regular expression flag '");
            flagError += c;
            flagError += '\'';
        }
    }
    d = compile(pattern, flags, flagError);
}

KString Regex::pattern() const
{
    return d->pattern;
}
int Regex::flags() const
{
    return d->flags;
}
KString Regex::errorDescription() const
{
    return d->error;
}

bool Regex::operator==(const Regex& other) const
{
    return d == other.d || (d->pattern == other.d->pattern && d->flags == other.d->flags);
}

// An empty text matches no pattern, not even one that matches the empty string.
bool Regex::test(const KString& text) const
{
    if (!d->re->ok() || text.isEmpty())
        return false;
    const SearchText st(text);
    const re2::StringPiece piece = st.piece();
    return d->re->Match(piece, 0, piece.size(), RE2::UNANCHORED, nullptr, 0);
}

RegexMatch Regex::match(const KString& text) const
{
    if (!d->re->ok() || text.isEmpty())
        return RegexMatch();
    const SearchText st(text);
    const re2::StringPiece piece = st.piece();
    std::vector<re2::StringPiece> sub(size_t(d->re->NumberOfCapturingGroups()) + 1);
    if (!d->re->Match(piece, 0, piece.size(), RE2::UNANCHORED, sub.data(), int(sub.size())))
        return RegexMatch();
    return RegexMatch(makeMatch(text, st, sub));
}

std::vector<RegexMatch> Regex::matches(const KString& text, int maxMatches) const
{
    std::vector<RegexMatch> out;
    if (!d->re->ok() || text.isEmpty())
        return out;
    const SearchText st(text);
    const re2::StringPiece piece = st.piece();
    std::vector<re2::StringPiece> sub(size_t(d->re->NumberOfCapturingGroups()) + 1);
    size_t p = 0;
    while (maxMatches < 0 || int(out.size()) < maxMatches) {
        if (p > piece.size())
            break;
        if (!d->re->Match(piece, p, piece.size(), RE2::UNANCHORED, sub.data(), int(sub.size())))
            break;
        out.emplace_back(makeMatch(text, st, sub));
        const size_t start = size_t(sub[0].data() - piece.data());
        if (sub[0].size()) {
            p = start + sub[0].size();
        } else {
            // Past an empty match by one whole character, never into its middle.
            p = start + 1;
            while (p < piece.size() && (static_cast<unsigned char>(piece[p]) & 0xC0) == 0x80)
                ++p;
        }
    }
    return out;
}

KString Regex::toString() const
{
    KString form = KString::fromLiteral("/");
    form += latinText(d->pattern);
    form += '/';
    if (d->flags & CaseInsensitive)
        form += 'i';
    if (d->flags & MultiLine)
        form += 'm';
    if (d->error.isEmpty())
        return form;
    KString out = KString::fromLiteral("Regex(");
    out += form;
    out += KString::fromLiteral(", errorDescription: ");
    out += latinText(d->error);
    out += ')';
    return out;
}

// --- matches and groups -----------------------------------------------------------

KString RegexMatch::string() const
{
    return d ? d->text.mid(d->start, d->length) : KString();
}
int RegexMatch::start() const
{
    return d ? d->start : 0;
}
int RegexMatch::length() const
{
    return d ? d->length : 0;
}

std::vector<RegexMatch::Group> RegexMatch::groups() const
{
    // Built for each call: a list kept inside the match would hold the match
    // through its own groups and never be freed.
    std::vector<Group> out;
    if (!d)
        return out;
    out.reserve(d->spans.size() + 1);
    out.emplace_back(d, 0);
    for (size_t i = 0; i < d->spans.size(); ++i) {
        if (d->spans[i].first < 0)
            out.emplace_back();
        else
            out.emplace_back(d, int(i) + 1);
    }
    return out;
}

namespace {

KString matchForm(const char* name, bool valid, const KString& part, int start, int length)
{
    KString out = KString::fromCString(name);
    out += '(';
    if (valid) {
        out += KString::fromLiteral("string: \"");
        out += part;
        out += KString::fromLiteral("\", start: ");
        out += KString::number(start);
        out += KString::fromLiteral(", length: ");
        out += KString::number(length);
    }
    out += ')';
    return out;
}

} // namespace

KString RegexMatch::toString() const
{
    return matchForm("Regex.Match", isValid(), string(), start(), length());
}

bool RegexMatch::operator==(const RegexMatch& other) const
{
    if (d == other.d)
        return true;
    if (!d || !other.d || d->spans.size() != other.d->spans.size())
        return false;
    if (d->start != other.d->start || d->length != other.d->length || string() != other.string())
        return false;
    for (size_t i = 0; i < d->spans.size(); ++i) {
        const Group a(d, int(i) + 1), b(other.d, int(i) + 1);
        if (a.start() != b.start() || a.length() != b.length() || a.string() != b.string())
            return false;
    }
    return true;
}

KString RegexMatch::Group::string() const
{
    if (!m_match)
        return KString();
    const int s = start();
    return s < 0 ? KString() : m_match->text.mid(s, length());
}

int RegexMatch::Group::start() const
{
    if (!m_match)
        return 0;
    if (m_index == 0)
        return m_match->start;
    return m_match->spans[size_t(m_index - 1)].first;
}

int RegexMatch::Group::length() const
{
    if (!m_match)
        return 0;
    if (m_index == 0)
        return m_match->length;
    return m_match->spans[size_t(m_index - 1)].second;
}

KString RegexMatch::Group::toString() const
{
    return matchForm("Regex.Group", isValid(), string(), start(), length());
}

bool RegexMatch::Group::operator==(const Group& other) const
{
    if (m_match == other.m_match && m_index == other.m_index)
        return true;
    return start() == other.start() && length() == other.length() && string() == other.string();
}
