#pragma once

#include "core/string/kstring.h"

#include <vector>

// One cookie of a Set-Cookie header, read by the rules of RFC 6265.
struct HttpCookie {
    KString name;
    KString value;
    KString domain; // the host the cookie belongs to, lower case
    KString path;
    bool hostOnly = true;
    bool secure = false;
    bool httpOnly = false;

    // The cookie of one Set-Cookie value received from url; false when the
    // header is to be ignored (no name-value pair, an empty name, a Domain
    // attribute that does not cover the URL's host).
    static bool parse(const KString& setCookie, const KString& url, HttpCookie& out);
    // The cookies of every Set-Cookie header, in header order.
    static std::vector<HttpCookie> fromHeaders(
        const std::vector<std::pair<KString, KString>>& headers, const KString& url);
};

// The host of an absolute URL in lower case (IPv6 without brackets), or empty.
KString httpUrlHost(const KString& url);
