#pragma once

#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class JsonValue;
class KDateTime;
struct HttpResponsePrivate;

// What one HTTP exchange brought back: written once by the connection, then
// only read. An HTTP error status is an ordinary response; isError marks
// transport failures and locally refused requests, whose body is the message.
class HttpResponse {
public:
    using HeaderList = std::vector<std::pair<KString, KString>>;

    HttpResponse() = default;
    explicit HttpResponse(std::shared_ptr<HttpResponsePrivate> d) : d(std::move(d)) { }

    bool isError() const;
    int statusCode() const;
    int statusCategory() const { return statusCode() / 100; }
    KString url() const;
    KDateTime requestTime() const;
    KDateTime responseTime() const;
    // Set once by the connection when it takes the response over.
    void setRequestTime(const KDateTime& time);

    // The bytes as received, one per 8-bit code unit.
    KString rawBody() const;
    // The body decoded by the charset the server declared (UTF-8 when none).
    // Fails with Unsupported for an unknown charset, Corrupt for bytes that
    // do not decode and Network for a transport error (the message is its
    // text).
    KResult<KString> tryBody() const;
    // The same with the empty string for a failure, and the message as the
    // body of an error response.
    KString body() const;
    // The parsed body when the content type is JSON; else undefined.
    JsonValue bodyJson() const;
    // The body parsed now: fails with Unsupported when the content type is
    // not JSON, with tryBody's errors, or with the parse error.
    KResult<JsonValue> tryBodyJson() const;
    // The charset the server declared, or empty.
    KString encoding() const;

    // The first header of that name, ignoring ASCII case.
    KString header(const KString& name) const;
    const HeaderList& headers() const;

    // Cookies set by the response's Set-Cookie headers for its URL; the
    // first cookie of a name wins.
    KString cookie(const KString& name) const;
    std::map<KString, KString> cookies() const;

    // An error response: isError, status 0, the message as body, answered
    // now.
    static HttpResponse error(const KString& url, const KDateTime& requestTime, const KString& message);
    // "application/json" or a type ending in "+json", compared with case.
    static bool isJsonContentType(const KString& contentType);

    // "Http.Response(" [url [", " status]] | [status] ")".
    KString toString() const;

    // Never equal, not even to itself: every assignment counts as a change.
    bool operator==(const HttpResponse&) const { return false; }
    bool operator!=(const HttpResponse&) const { return true; }

    const std::shared_ptr<HttpResponsePrivate>& privatePart() const { return d; }

private:
    std::shared_ptr<HttpResponsePrivate> d;
};
