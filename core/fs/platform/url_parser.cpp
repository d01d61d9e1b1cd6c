/*
 * Checks a whole URL text and then cuts it into parts from the outside in: fragment, query,
 * scheme, host and path. The valid flag is set only at the end, so a refused text returns without
 * it. Host and path are percent-decoded after the cuts, so an escaped separator cannot move a
 * boundary; query and fragment stay as written. User info and port are dropped.
 */
#include "core/fs/platform/url_parser.h"
#include "core/string/kchar.h"

namespace Platform {

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(char c)
{
    return KChar::hexDigitValue(static_cast<unsigned char>(c));
}

// Characters that may appear in a URL as written (RFC 3986 reserved and
// unreserved characters, and '%' when it starts an escape).
bool isUrlCharacter(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return false;
    default:
        return true;
    }
}

std::string percentDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the '/'. Skipping both digits makes this a single
            // pass: "%2541" becomes "%41" and is not decoded again.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

UrlComponents parseUrl(const std::string& text)
{
    UrlComponents url;
    if (text.empty())
        return url;
    int hashes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '#' && ++hashes > 1)
            return url;
        if (!isUrlCharacter(c))
            return url;
        // An escape needs two hex digits after it: "%41" passes, "%4" at the end is refused. The
        // length test must come before the reads.
        if (c == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return url;
    }

    std::string rest = text;
    // The fragment goes first because it may contain a '?': "a#b?c" has the fragment "b?c" and no
    // query.
    const size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        url.fragment = rest.substr(hash + 1);
        rest.erase(hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string::npos) {
        url.query = rest.substr(question + 1);
        rest.erase(question);
    }
    // A scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
    const size_t colon = rest.find(':');
    if (colon != std::string::npos && colon > 0 && isAlpha(rest[0])) {
        bool isScheme = true;
        for (size_t i = 1; i < colon; ++i) {
            const char c = rest[i];
            if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
                isScheme = false;
        }
        if (isScheme) {
            url.scheme = rest.substr(0, colon);
            rest.erase(0, colon + 1);
        }
    }
    if (rest.compare(0, 2, "//") == 0) {
        // The search starts after the leading "//". Without a further '/' the rest is all
        // authority and the path is empty.
        const size_t end = rest.find('/', 2);
        std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        // The last '@' ends the user info, so an earlier one does not become part of the host.
        const size_t at = authority.rfind('@');
        if (at != std::string::npos)
            authority.erase(0, at + 1);
        if (!authority.empty() && authority[0] == '[') {
            // The colons inside brackets belong to the address: "[::1]:80" gives the host "::1".
            const size_t close = authority.find(']');
            if (close == std::string::npos)
                return UrlComponents();
            url.host = authority.substr(1, close - 1);
        } else {
            url.host = authority.substr(0, authority.find(':'));
        }
        url.host = percentDecoded(url.host);
    }
    url.path = percentDecoded(rest);
    // Runs after decoding, so "/a/" and "/a%2F" both end as "/a"; a lone "/" stays.
    if (url.path.size() > 1 && url.path.back() == '/')
        url.path.pop_back();
    url.valid = true;
    return url;
}

} // namespace Platform
