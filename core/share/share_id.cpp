/*
 * Recognises share links and extracts the id they name. shareIdFromUrl tries a bare id, then the
 * kivo scheme, then an http or https link, and passes each candidate through isShareId, so a
 * non-empty result has the right form. The host it compares with comes from the same
 * function-local statics that ShareService::set replaces and that start out with the build's
 * defaults.
 */
#include "core/share/share_id.h"

#include "core/fs/kurl.h"

namespace {

bool isAsciiAlphanumeric(uint16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allAlphanumeric(const KString& text, int from)
{
    for (int i = from; i < text.length(); ++i) {
        if (!isAsciiAlphanumeric(text.at(i).ucs))
            return false;
    }
    return true;
}

} // namespace

bool isShareId(const KString& text)
{
    if (text.length() == 64)
        return allAlphanumeric(text, 0);
    // The prefix is compared case-sensitively and skipped by index 6, which leaves 64 characters
    // to check.
    if (text.length() == 70 && text.startsWith(KString("cached")))
        return allAlphanumeric(text, 6);
    return false;
}

// The build's share service (CMake: KIVO_SHARE_SERVICE_URL and
// KIVO_SHARE_SERVICE_HOST).
#ifndef KIVO_SHARE_SERVICE_URL
#define KIVO_SHARE_SERVICE_URL "https://share.kivodarove.com"
#endif
#ifndef KIVO_SHARE_SERVICE_HOST
#define KIVO_SHARE_SERVICE_HOST "share.kivodarove.com"
#endif

namespace {

KString& serviceBase()
{
    static KString base = KString::fromLiteral(KIVO_SHARE_SERVICE_URL);
    return base;
}

KString& serviceHost()
{
    static KString host = KString::fromLiteral(KIVO_SHARE_SERVICE_HOST);
    return host;
}

bool isLoopbackHost(const KString& host)
{
    return host == KString("127.0.0.1") || host == KString("localhost") || host == KString("[::1]");
}

} // namespace

KString ShareService::baseUrl()
{
    return serviceBase();
}

KString ShareService::host()
{
    return serviceHost();
}

bool ShareService::set(const KString& baseUrl, const KString& host)
{
    const KString scheme = KUrl::scheme(baseUrl).toLower();
    const bool secure = scheme == KString("https");
    const bool loopback = scheme == KString("http") && isLoopbackHost(KUrl::host(baseUrl).toLower());
    if (host.isEmpty() || (!secure && !loopback))
        return false;
    // Trailing slashes are cut so that a path starting with "/" can be appended without doubling
    // it.
    KString base = baseUrl;
    while (base.endsWith(KChar('/')))
        base = base.left(base.length() - 1);
    serviceBase() = base;
    serviceHost() = host.toLower();
    return true;
}

KString shareIdFromUrl(const KString& text, bool acceptBareId)
{
    if (acceptBareId && isShareId(text))
        return text;
    const KString host = serviceHost();
    const KString www = KString("www.") + host;
    KString url = text;
    // The lower-cased copy is for comparing only; url is built from the original text, because the
    // letters of an id keep their case.
    const KString lower = text.toLower();
    if (lower.startsWith(host + KString("/")) || lower.startsWith(www + KString("/")))
        url = KString("http://") + text;
    const KString scheme = KUrl::scheme(url).toLower();
    if (scheme == KString("kivo")) {
        if (!url.toLower().startsWith(KString("kivo://")))
            return KString();
        KString rest = url.mid(7);
        if (rest.endsWith(KChar('/')))
            rest = rest.left(rest.length() - 1);
        return isShareId(rest) ? rest : KString();
    }
    if (scheme != KString("http") && scheme != KString("https"))
        return KString();
    const KString urlHost = KUrl::host(url).toLower();
    if (urlHost != host && urlHost != www)
        return KString();
    const KString path = KUrl::path(url);
    if (!path.startsWith(KString("/share/")))
        return KString();
    // Segments between "/share/" and the id are ignored, while a path ending in "/" yields an
    // empty id and is refused.
    const KString id = path.mid(path.lastIndexOf(KChar('/')) + 1);
    return isShareId(id) ? id : KString();
}

bool isShareUrl(const KString& text, bool acceptBareId)
{
    return !shareIdFromUrl(text, acceptBareId).isEmpty();
}
