#include "core/http/http_cookie.h"

#include "core/http/http_request.h"

namespace {

// White space of RFC 6265's parsing: space and horizontal tab.
KString trimWs(const KString& text)
{
    int start = 0, end = text.length();
    while (start < end && (text.at(start).unicode() == ' ' || text.at(start).unicode() == '\t'))
        ++start;
    while (end > start && (text.at(end - 1).unicode() == ' ' || text.at(end - 1).unicode() == '\t'))
        --end;
    return text.mid(start, end - start);
}

bool isIpAddress(const KString& host)
{
    if (host.contains(KChar(':')))
        return true;
    for (int i = 0; i < host.length(); ++i) {
        char16_t c = host.at(i).unicode();
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    }
    return !host.isEmpty();
}

bool domainMatches(const KString& host, const KString& domain)
{
    if (host == domain)
        return true;
    return !isIpAddress(host) && host.length() > domain.length() && host.endsWith("." + domain);
}

// The default path of RFC 6265 5.1.4 for the URL's path.
KString defaultPath(const KString& url)
{
    const int scheme = url.indexOf(KString("://"));
    if (scheme < 0)
        return KString("/");
    int slash = url.indexOf(KChar('/'), scheme + 3);
    if (slash < 0)
        return KString("/");
    int end = url.length();
    for (char c : {'?', '#'}) {
        int at = url.indexOf(KChar(c), slash);
        if (at >= 0 && at < end)
            end = at;
    }
    const KString path = url.mid(slash, end - slash);
    const int last = path.lastIndexOf(KChar('/'));
    return last <= 0 ? KString("/") : path.left(last);
}

} // namespace

KString httpUrlHost(const KString& url)
{
    const int scheme = url.indexOf(KString("://"));
    if (scheme < 0)
        return KString();
    int start = scheme + 3;
    int end = url.length();
    for (char c : {'/', '?', '#'}) {
        int at = url.indexOf(KChar(c), start);
        if (at >= 0 && at < end)
            end = at;
    }
    KString authority = url.mid(start, end - start);
    const int at = authority.lastIndexOf(KChar('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(KChar('['))) {
        const int close = authority.indexOf(KChar(']'));
        return close < 0 ? KString() : authority.mid(1, close - 1).toLower();
    }
    const int colon = authority.indexOf(KChar(':'));
    if (colon >= 0)
        authority = authority.left(colon);
    return authority.toLower();
}

bool HttpCookie::parse(const KString& setCookie, const KString& url, HttpCookie& out)
{
    std::vector<KString> parts = setCookie.split(KChar(';'));
    if (parts.empty())
        return false;
    const KString& pair = parts[0];
    const int eq = pair.indexOf(KChar('='));
    if (eq < 0)
        return false;
    HttpCookie cookie;
    cookie.name = trimWs(pair.left(eq));
    cookie.value = trimWs(pair.mid(eq + 1));
    if (cookie.name.isEmpty())
        return false;
    const KString host = httpUrlHost(url);
    cookie.domain = host;
    cookie.path = defaultPath(url);
    for (size_t i = 1; i < parts.size(); ++i) {
        const int aeq = parts[i].indexOf(KChar('='));
        const KString name = trimWs(aeq < 0 ? parts[i] : parts[i].left(aeq));
        const KString value = aeq < 0 ? KString() : trimWs(parts[i].mid(aeq + 1));
        if (httpNamesEqual(name, KString("domain"))) {
            KString domain = value.startsWith(KChar('.')) ? value.mid(1) : value;
            domain = domain.toLower();
            if (domain.isEmpty())
                continue;
            if (!domainMatches(host, domain))
                return false;
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else if (httpNamesEqual(name, KString("path"))) {
            if (value.startsWith(KChar('/')))
                cookie.path = value;
        } else if (httpNamesEqual(name, KString("secure"))) {
            cookie.secure = true;
        } else if (httpNamesEqual(name, KString("httponly"))) {
            cookie.httpOnly = true;
        }
    }
    out = cookie;
    return true;
}

std::vector<HttpCookie> HttpCookie::fromHeaders(
    const std::vector<std::pair<KString, KString>>& headers, const KString& url)
{
    std::vector<HttpCookie> cookies;
    for (const auto& h : headers) {
        if (!httpNamesEqual(h.first, KString("set-cookie")))
            continue;
        HttpCookie cookie;
        if (parse(h.second, url, cookie))
            cookies.push_back(cookie);
    }
    return cookies;
}
